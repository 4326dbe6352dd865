// Runs the built grivo-analyze on files written here and checks its output line by line.

#include "Themes.h"
#include "traces/TraceFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct RunResult
{
    int exitCode = -1;
    juce::StringArray lines;
    juce::String errors;
};

class AnalyzeTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("grivo-analyze");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** Writes `seconds` of a sine at `dbfs` on every channel with the given format. */
    juce::File writeSine(const juce::String& name, juce::AudioFormat& format, double rate, int channels,
                         double seconds, double dbfs, int bits = 24)
    {
        const auto file = folder.getChildFile(name);
        const int n = (int) std::lround(seconds * rate);
        juce::AudioBuffer<float> buffer(channels, n);
        const double amp = std::pow(10.0, dbfs / 20.0);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, (float) (amp * std::sin(2.0 * kPi * 997.0 * i / rate)));

        auto stream = file.createOutputStream();
        EXPECT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer == nullptr)
            return file;
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, n);
        return file;
    }

    /** Writes a buffer as a 24-bit WAV file. */
    juce::File writeWav(const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate)
    {
        const auto file = folder.getChildFile(name);
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        EXPECT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, (unsigned) buffer.getNumChannels(), 24, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer == nullptr)
            return file;
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        return file;
    }

    RunResult run(const juce::StringArray& args)
    {
        const auto errFile = folder.getChildFile("stderr.txt");
        // The processor inside reads the per-user settings file: a developer's saved defaults stay out.
        juce::String command =
            "HOME=" + folder.getFullPathName().quoted() + " " + juce::String(GRIVO_ANALYZE_BINARY).quoted();
        for (const auto& a : args)
            command << " " << a.quoted();
        command << " 2>" << errFile.getFullPathName().quoted();

        juce::ChildProcess process;
        RunResult result;
        if (!process.start(juce::StringArray{"/bin/sh", "-c", command}))
            return result;
        const auto out = process.readAllProcessOutput();
        process.waitForProcessToFinish(120000);
        result.exitCode = (int) process.getExitCode();
        result.lines = juce::StringArray::fromLines(out.trim());
        result.lines.removeEmptyStrings();
        result.errors = errFile.loadFileAsString();
        return result;
    }

    juce::File folder;
};

const juce::StringArray kKeys{"file",
                              "sampleRate",
                              "channels",
                              "seconds",
                              "integratedLufs",
                              "momentaryMaxLufs",
                              "shortTermMaxLufs",
                              "loudnessRangeLu",
                              "truePeakMaxDbtp",
                              "samplePeakDbfs",
                              "dr",
                              "plr",
                              "correlation",
                              "warnings",
                              "snapshots",
                              "truncated"};
} // namespace

TEST_F(AnalyzeTool, MeasuresWavAiffAndFlacFiles)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto a = writeSine("tone.wav", wav, 48000.0, 2, 5.0, -20.0);
    const auto b = writeSine("tone.aiff", aiff, 44100.0, 2, 5.0, -20.0);
    const auto c = writeSine("mono.flac", flac, 96000.0, 1, 5.0, -20.0);

    const auto r = run({a.getFullPathName(), b.getFullPathName(), c.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 3) << r.lines.joinIntoString("\n");

    struct Expected
    {
        double rate;
        int channels;
        double lufs;
    };
    const Expected expected[] = {{48000.0, 2, -20.0}, {44100.0, 2, -20.0}, {96000.0, 1, -23.0}};
    for (int i = 0; i < 3; ++i)
    {
        const auto json = juce::JSON::parse(r.lines[i]);
        ASSERT_TRUE(json.isObject()) << r.lines[i];
        auto* object = json.getDynamicObject();
        juce::StringArray keys;
        for (const auto& p : object->getProperties())
            keys.add(p.name.toString());
        EXPECT_EQ(keys, kKeys);
        EXPECT_EQ((double) json["sampleRate"], expected[i].rate);
        EXPECT_EQ((int) json["channels"], expected[i].channels);
        EXPECT_NEAR((double) json["seconds"], 5.0, 0.001);
        EXPECT_NEAR((double) json["integratedLufs"], expected[i].lufs, 0.1);
        EXPECT_NEAR((double) json["momentaryMaxLufs"], expected[i].lufs, 0.1);
        EXPECT_NEAR((double) json["shortTermMaxLufs"], expected[i].lufs, 0.1);
        EXPECT_NEAR((double) json["loudnessRangeLu"], 0.0, 0.05); // a steady tone has no range
        EXPECT_NEAR((double) json["truePeakMaxDbtp"], -20.0, 0.1);
        EXPECT_NEAR((double) json["samplePeakDbfs"], -20.0, 0.05);
        EXPECT_TRUE(r.lines[i].contains("\"integratedLufs\":-")) << r.lines[i];
        EXPECT_NEAR((double) json["plr"], -20.0 - expected[i].lufs, 0.15);
        EXPECT_NEAR((double) json["correlation"], 1.0, 0.001);
        EXPECT_NEAR((double) json["dr"], 0.0, 0.05); // a steady sine: peak equals the method's RMS
        EXPECT_TRUE(json["warnings"].isArray());
        EXPECT_GE((int) json["snapshots"], 1);
    }
}

TEST_F(AnalyzeTool, SilenceReportsTheSentinels)
{
    juce::WavAudioFormat wav;
    const auto f = writeSine("silence.wav", wav, 48000.0, 2, 1.0, -1000.0);
    const auto r = run({f.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_TRUE(r.lines[0].contains("\"integratedLufs\":-100.00")) << r.lines[0];
    EXPECT_TRUE(r.lines[0].contains("\"momentaryMaxLufs\":-100.00"));
    EXPECT_TRUE(r.lines[0].contains("\"truePeakMaxDbtp\":-240.00"));
    EXPECT_TRUE(r.lines[0].contains("\"samplePeakDbfs\":-240.00"));
    EXPECT_TRUE(r.lines[0].contains("\"plr\":null"));
    EXPECT_TRUE(r.lines[0].contains("\"dr\":-100.00"));
}

TEST_F(AnalyzeTool, BadFilesAreReportedAndTheOthersStillAnalysed)
{
    juce::WavAudioFormat wav;
    const auto good = writeSine("good.wav", wav, 48000.0, 2, 1.0, -20.0);
    const auto three = writeSine("three.wav", wav, 48000.0, 3, 1.0, -20.0);
    const auto text = folder.getChildFile("notes.wav");
    text.replaceWithText("this is not audio");
    const auto missing = folder.getChildFile("missing.flac");

    const auto r = run(
        {missing.getFullPathName(), text.getFullPathName(), good.getFullPathName(), three.getFullPathName()});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_TRUE(r.lines[0].contains("good.wav"));
    const auto errors = juce::StringArray::fromLines(r.errors.trim());
    ASSERT_EQ(errors.size(), 3) << r.errors;
    EXPECT_TRUE(errors[0].contains("missing.flac"));
    EXPECT_TRUE(errors[1].contains("notes.wav"));
    EXPECT_TRUE(errors[2].contains("three.wav"));
}

TEST_F(AnalyzeTool, WarningsRunOnAudioTime)
{
    // 8 s of a 0 dBFS tone in anti-phase: the true peak is over the ceiling at once and the middle band
    // cancels in the mono sum. Warning times are audio seconds within the file.
    juce::WavAudioFormat wav;
    const auto file = folder.getChildFile("antiphase.wav");
    {
        const double rate = 48000.0;
        juce::AudioBuffer<float> buffer(2, 8 * 48000);
        buffer.clear();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = (float) std::sin(2.0 * kPi * 1000.0 * i / rate);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, -x);
        }
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    const auto r = run({file.getFullPathName()});
    ASSERT_EQ(r.lines.size(), 1) << r.errors;
    const auto json = juce::JSON::parse(r.lines[0]);
    EXPECT_NEAR((double) json["correlation"], -1.0, 0.05);
    EXPECT_EQ((int) json["snapshots"], 243); // one every 33 ms of audio, the last one partial
    const auto* warnings = json["warnings"].getArray();
    ASSERT_NE(warnings, nullptr);
    juce::StringArray ids;
    for (const auto& w : *warnings)
    {
        ids.add(w["id"].toString());
        EXPECT_GE((double) w["time"], 0.0);
        EXPECT_LE((double) w["time"], 8.5);
    }
    EXPECT_TRUE(ids.contains("truePeak")) << r.lines[0];
    EXPECT_TRUE(ids.contains("monoLoss")) << r.lines[0];
}

TEST_F(AnalyzeTool, TraceOptionWritesTheLongTermAverageAsARowFile)
{
    juce::WavAudioFormat wav;
    const auto song = writeSine("song.wav", wav, 44100.0, 2, 10.0, -6.0);
    const auto shortOne = writeSine("blip.wav", wav, 44100.0, 2, 0.05, -6.0);
    const auto out = folder.getChildFile("song.gvh");
    const auto refused = folder.getChildFile("blip.gvh");

    const auto r = run({"--trace", out.getFullPathName(), song.getFullPathName(), "--trace",
                        refused.getFullPathName(), shortOne.getFullPathName()});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 1) << r.errors;
    EXPECT_TRUE(r.lines[0].contains("song.wav"));
    EXPECT_TRUE(r.errors.contains("blip.wav: Audio too short")) << r.errors;
    EXPECT_FALSE(refused.exists());

    const auto traces = gv::readTraceFile(out);
    ASSERT_EQ(traces.size(), 1u);
    const auto& t = traces[0];
    EXPECT_EQ(t.name, "song");
    EXPECT_EQ(t.meta.origin, gv::TraceOrigin::File); // what any trace read from a file is
    EXPECT_TRUE(out.loadFileAsString().contains("origin: AUDIO"));
    EXPECT_EQ(t.meta.channel, "L+R");
    EXPECT_EQ(t.meta.block, 8192);
    EXPECT_NEAR(t.meta.seconds, 10.0, 0.05);
    ASSERT_EQ(t.db.size(), 294u);
    double peak = -1000.0;
    for (double v : t.db)
        peak = std::max(peak, v);
    EXPECT_NEAR(peak, -6.0, 1.0);
}

TEST_F(AnalyzeTool, HelpDocumentsTheKeysAndDemoRuns)
{
    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    const auto text = help.lines.joinIntoString("\n");
    for (const auto& key : kKeys)
        EXPECT_TRUE(text.contains(key)) << key.toStdString();
    EXPECT_TRUE(text.contains("--jobs N"));

    const auto demo = run({"--demo"});
    EXPECT_EQ(demo.exitCode, 0);
    ASSERT_EQ(demo.lines.size(), 1);
    const auto json = juce::JSON::parse(demo.lines[0]);
    EXPECT_EQ(json["file"].toString(), "demo");
    EXPECT_GT((double) json["integratedLufs"], -20.0);
    EXPECT_LT((double) json["integratedLufs"], -10.0);
}

namespace
{
/** A stereo 997 Hz tone whose level in dBFS is given by `level` at every time t (s). */
juce::AudioBuffer<float> toneBuffer(double rate, double seconds, const std::function<double(double)>& level)
{
    const int n = (int) std::lround(seconds * rate);
    juce::AudioBuffer<float> buffer(2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const auto x = (float) (std::pow(10.0, level(t) / 20.0) * std::sin(2.0 * kPi * 997.0 * t));
        buffer.setSample(0, i, x);
        buffer.setSample(1, i, x);
    }
    return buffer;
}
} // namespace

TEST_F(AnalyzeTool, TheTimelineIsTheAudiosAndTheOutputNeverChanges)
{
    // A quiet tone whose true peak rises over the ceiling from 2.0 s on.
    const auto file = writeWav(
        "excursion.wav", toneBuffer(48000.0, 8.0, [](double t) { return t < 2.0 ? -20.0 : 0.0; }), 48000.0);
    const auto first = run({file.getFullPathName()});
    ASSERT_EQ(first.lines.size(), 1) << first.errors;
    const auto json = juce::JSON::parse(first.lines[0]);
    const auto* warnings = json["warnings"].getArray();
    ASSERT_NE(warnings, nullptr);
    const juce::var* truePeak = nullptr;
    for (const auto& w : *warnings)
        if (truePeak == nullptr && w["id"].toString() == "truePeak")
            truePeak = &w;
    ASSERT_NE(truePeak, nullptr) << first.lines[0];
    EXPECT_GE((double) (*truePeak)["time"], 2.0);
    EXPECT_LE((double) (*truePeak)["time"], 2.1);
    EXPECT_EQ((int) json["snapshots"], 243);

    for (int again = 0; again < 2; ++again)
    {
        const auto next = run({file.getFullPathName()});
        ASSERT_EQ(next.lines.size(), 1);
        EXPECT_EQ(next.lines[0], first.lines[0]);
    }
}

TEST_F(AnalyzeTool, ShortTermMaximumCountsOnlyWholeWindows)
{
    // EBU Tech 3341 case 9: 20 times 1.34 s at -20 dBFS then 1.66 s at -30 dBFS reads -23.0 short-term.
    const auto case9 =
        writeWav("case9.wav",
                 toneBuffer(48000.0, 60.0, [](double t) { return std::fmod(t, 3.0) < 1.34 ? -20.0 : -30.0; }),
                 48000.0);
    // Shorter than one window: the value over the whole file.
    const auto brief = writeWav("brief.wav", toneBuffer(48000.0, 1.0, [](double) { return -20.0; }), 48000.0);
    const auto r = run({case9.getFullPathName(), brief.getFullPathName()});
    ASSERT_EQ(r.lines.size(), 2) << r.errors;
    EXPECT_NEAR((double) juce::JSON::parse(r.lines[0])["shortTermMaxLufs"], -23.0, 0.1) << r.lines[0];
    EXPECT_NEAR((double) juce::JSON::parse(r.lines[1])["shortTermMaxLufs"], -20.0, 0.1) << r.lines[1];
    EXPECT_EQ((double) juce::JSON::parse(r.lines[1])["loudnessRangeLu"], -100.0);
}

TEST_F(AnalyzeTool, LoudnessRangeOfTwoLevels)
{
    // EBU Tech 3342 case 1: 20 s at -20 dBFS then 20 s at -30 dBFS is a range of 10 LU.
    const auto file = writeWav(
        "case1.wav", toneBuffer(48000.0, 40.0, [](double t) { return t < 20.0 ? -20.0 : -30.0; }), 48000.0);
    const auto r = run({file.getFullPathName()});
    ASSERT_EQ(r.lines.size(), 1) << r.errors;
    EXPECT_NEAR((double) juce::JSON::parse(r.lines[0])["loudnessRangeLu"], 10.0, 0.2) << r.lines[0];
}

TEST_F(AnalyzeTool, TruncatedFilesAreAnalysedAsFarAsTheyGoAndFail)
{
    const auto whole = writeWav("whole.wav", toneBuffer(48000.0, 6.0, [](double) { return -20.0; }), 48000.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const auto* data = static_cast<const char*>(bytes.getData());
    size_t dataStart = 0;
    for (size_t pos = 12; pos + 8 <= bytes.getSize() && dataStart == 0;)
    {
        const auto size = juce::ByteOrder::littleEndianInt(data + pos + 4);
        if (std::memcmp(data + pos, "data", 4) == 0)
            dataStart = pos + 8;
        pos += 8 + size + (size & 1);
    }
    ASSERT_GT(dataStart, 0u);

    const auto cut = folder.getChildFile("cut.wav");
    ASSERT_TRUE(cut.replaceWithData(data, dataStart + 48000 * 6)); // one second of 24-bit stereo
    const auto header = folder.getChildFile("header.wav");
    ASSERT_TRUE(header.replaceWithData(data, dataStart));
    juce::MemoryBlock huge(data, dataStart + 48000 * 6);
    auto* hugeBytes = static_cast<unsigned char*>(huge.getData());
    const juce::uint32 claimed = 0x90000000u; // more than 2^31 bytes
    for (int b = 0; b < 4; ++b)
        hugeBytes[dataStart - 4 + (size_t) b] = (unsigned char) (claimed >> (8 * b));
    const auto big = folder.getChildFile("big.wav");
    ASSERT_TRUE(big.replaceWithData(huge.getData(), huge.getSize()));

    const struct
    {
        juce::File file;
        double seconds;
        const char* claimed;
    } cases[]{{cut, 1.0, "6.000 s"}, {header, 0.0, "6.000 s"}, {big, 1.0, "8388.608 s"}};
    for (const auto& c : cases)
    {
        const auto r = run({c.file.getFullPathName(), whole.getFullPathName()});
        const auto name = c.file.getFileName();
        EXPECT_EQ(r.exitCode, 2) << name;
        ASSERT_EQ(r.lines.size(), 2) << name << r.errors;
        const auto json = juce::JSON::parse(r.lines[0]);
        EXPECT_NEAR((double) json["seconds"], c.seconds, 0.001) << name;
        EXPECT_TRUE((bool) json["truncated"]) << name;
        EXPECT_FALSE((bool) juce::JSON::parse(r.lines[1])["truncated"]);
        if (c.seconds > 0.0)
            EXPECT_NEAR((double) json["momentaryMaxLufs"], -20.0, 0.1) << name;
        EXPECT_TRUE(r.errors.contains(c.file.getFullPathName())) << r.errors;
        EXPECT_TRUE(r.errors.contains(c.claimed)) << r.errors;
        EXPECT_TRUE(r.errors.contains(juce::String(c.seconds, 3) + " s")) << r.errors;
    }
}

namespace
{
juce::Image readPng(const juce::File& file)
{
    juce::FileInputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() ? png.decodeImage(stream) : juce::Image();
}
} // namespace

TEST_F(AnalyzeTool, PngDrawsThePluginWindowAtTheRequestedSize)
{
    juce::WavAudioFormat wav;
    const auto song = writeSine("song.wav", wav, 48000.0, 2, 1.0, -12.0);

    struct Case
    {
        juce::StringArray options;
        int width, height;
        bool light;
    };
    const Case cases[] = {
        {{}, 1000, 640, false},
        {{"--size", "1500x960", "--theme", "4", "--lang", "es"}, 1500, 960, true},
        {{"--size", "5000x100"}, 3000, 480, false},
    };
    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile("picture.png");
        auto args = c.options;
        args.addArray({"--png", out.getFullPathName(), song.getFullPathName()});
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        ASSERT_EQ(r.lines.size(), 1);
        EXPECT_TRUE(r.lines[0].contains("\"integratedLufs\""));
        const auto image = readPng(out);
        EXPECT_EQ(image.getWidth(), c.width) << c.options.joinIntoString(" ");
        EXPECT_EQ(image.getHeight(), c.height) << c.options.joinIntoString(" ");
        if (image.isValid())
            EXPECT_EQ(image.getPixelAt(image.getWidth() / 2, 3).getPerceivedBrightness() > 0.5f, c.light)
                << "background of theme " << c.options.joinIntoString(" ");
        out.deleteFile();
    }

    // Theme and language hold for the run only: the user's settings file is not written.
    EXPECT_FALSE(folder.getChildFile("Orlenfold").getChildFile("Grivo.settings").exists());
}

TEST_F(AnalyzeTool, PngRefusesBadRequestsWithStatusTwo)
{
    juce::WavAudioFormat wav;
    const auto song = writeSine("song.wav", wav, 48000.0, 2, 0.5, -12.0);
    const auto out = folder.getChildFile("p.png").getFullPathName();
    const auto notes = folder.getChildFile("notes.txt");
    notes.replaceWithText("no curve here");

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        {{"--png", out, folder.getChildFile("missing.wav").getFullPathName()}, "missing.wav: no such file"},
        {{"--png", folder.getChildFile("no/such/folder/p.png").getFullPathName(), song.getFullPathName()},
         "cannot write the picture"},
        {{"--png", folder.getFullPathName(), song.getFullPathName()}, "cannot write the picture"},
        {{"--png", out, "--size", "big", song.getFullPathName()}, "--size wants"},
        {{"--png", out, "--size", "0x640", song.getFullPathName()}, "--size wants"},
        {{"--png", out, "--theme", "7", song.getFullPathName()}, "--theme wants"},
        {{"--png", out, "--lang", "fr", song.getFullPathName()}, "--lang wants"},
        {{"--png", out, "--colour", "red", song.getFullPathName()}, "unknown option --colour"},
        {{"--png", out, song.getFullPathName(), song.getFullPathName()}, "exactly one FILE"},
        {{"--png", out, "--reference", notes.getFullPathName(), song.getFullPathName()},
         "no trace could be read"},
        {{"--png", out, "--size"}, "--size needs a value"},
        {{"--png", out, notes.getFullPathName()}, "not a readable WAV"},
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.joinIntoString(" ");
        EXPECT_TRUE(r.errors.contains(c.says)) << r.errors;
        EXPECT_FALSE(juce::File(out).exists()) << c.args.joinIntoString(" ");
    }
}

namespace
{
/** Pixels of an area within `tolerance` of a colour in each of r, g and b. */
int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance = 24)
{
    int n = 0;
    const auto clipped = area.getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            n += std::abs(p.getRed() - c.getRed()) <= tolerance &&
                 std::abs(p.getGreen() - c.getGreen()) <= tolerance &&
                 std::abs(p.getBlue() - c.getBlue()) <= tolerance;
        }
    return n;
}

/** Pixels that differ between two images of one size within an area. */
int countDifferent(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return n;
}
} // namespace

TEST_F(AnalyzeTool, PngShowsTheSpectrumOfNoiseNothingForSilenceAndTheReferencesInTheLegend)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> noise(2, (int) (2 * rate)), silence(2, (int) (2 * rate));
    silence.clear();
    juce::Random random(3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    const auto noiseFile = writeWav("noise.wav", noise, rate);
    const auto silenceFile = writeWav("silence.wav", silence, rate);

    juce::WavAudioFormat wav;
    const auto song = writeSine("reference song.wav", wav, rate, 2, 3.0, -10.0);
    const auto row = folder.getChildFile("reference.gvh");
    ASSERT_EQ(run({"--trace", row.getFullPathName(), song.getFullPathName()}).exitCode, 0);

    const auto picture = [&](const juce::File& audio, const juce::StringArray& extra)
    {
        const auto out = folder.getChildFile("p.png");
        auto args = extra;
        args.addArray({"--theme", "0", "--png", out.getFullPathName(), audio.getFullPathName()});
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        auto image = readPng(out);
        out.deleteFile();
        return image;
    };

    const auto& theme = gv::themeColours(0);
    const juce::Rectangle<int> spectrumArea(14, 48, 972, 418);
    const auto noisy = picture(noiseFile, {});
    const auto quiet = picture(silenceFile, {});
    ASSERT_TRUE(noisy.isValid() && quiet.isValid());
    EXPECT_GT(countNear(noisy, spectrumArea, theme.live), 500) << "the live curve of noise";
    EXPECT_EQ(countNear(quiet, spectrumArea, theme.live), 0) << "no curve for digital silence";

    const auto withReference = picture(silenceFile, {"--reference", row.getFullPathName()});
    const juce::Rectangle<int> legend(600, 52, 380, 24);
    EXPECT_GT(countDifferent(withReference, quiet, legend), 50) << "a legend entry";
    EXPECT_GT(countNear(withReference, legend, theme.trace[0], 30), 0) << "in the row's colour";
    EXPECT_GT(countNear(withReference, spectrumArea, theme.trace[0], 30), 300) << "the stored curve";
}

TEST_F(AnalyzeTool, AFlacCutInTheMiddleIsAnalysedAsFarAsItGoesAndFails)
{
    juce::FlacAudioFormat flac;
    const auto whole = writeSine("whole.flac", flac, 48000.0, 2, 6.0, -20.0, 16);
    const auto cut = folder.getChildFile("cut.flac");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() / 2));

    const auto r = run({cut.getFullPathName(), whole.getFullPathName()});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 2) << r.errors;
    const auto json = juce::JSON::parse(r.lines[0]);
    const double seconds = json["seconds"];
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 4.0);
    EXPECT_TRUE((bool) json["truncated"]);
    EXPECT_NEAR((double) json["momentaryMaxLufs"], -20.0, 0.1); // no made-up silence in the level
    EXPECT_FALSE((bool) juce::JSON::parse(r.lines[1])["truncated"]);
    EXPECT_NEAR((double) juce::JSON::parse(r.lines[1])["seconds"], 6.0, 0.001);
    EXPECT_TRUE(r.errors.contains(cut.getFullPathName())) << r.errors;
    EXPECT_TRUE(r.errors.contains("6.000 s")) << r.errors;
    EXPECT_TRUE(r.errors.contains(juce::String(seconds, 3) + " s")) << r.errors;
    EXPECT_FALSE(r.errors.contains("whole.flac")) << r.errors;
}

TEST_F(AnalyzeTool, JobsKeepTheArgumentOrderAndPrintTheSameLines)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const juce::StringArray files{
        writeWav("peaks.wav", toneBuffer(48000.0, 3.0, [](double t) { return t < 1.0 ? -20.0 : 0.0; }),
                 48000.0)
            .getFullPathName(),
        writeSine("mono.aiff", aiff, 44100.0, 1, 2.0, -12.0).getFullPathName(),
        folder.getChildFile("missing.wav").getFullPathName(),
        writeSine("tone.flac", flac, 96000.0, 2, 1.5, -6.0, 16).getFullPathName(),
        writeSine("blip.wav", wav, 48000.0, 2, 0.02, -30.0).getFullPathName()};

    // Each file alone is the reference; the missing one only fails.
    juce::StringArray alone;
    for (const auto& f : files)
    {
        const auto r = run({f});
        EXPECT_EQ(r.exitCode, f.endsWith("missing.wav") ? 2 : 0) << f;
        alone.addArray(r.lines);
    }
    ASSERT_EQ(alone.size(), 4);

    for (const auto& jobs :
         {juce::StringArray{"--jobs", "1"}, juce::StringArray{"--jobs", "4"}, juce::StringArray{}})
    {
        auto args = jobs;
        args.addArray(files);
        const auto r = run(args);
        const auto label = jobs.joinIntoString(" ");
        EXPECT_EQ(r.exitCode, 2) << label;
        EXPECT_EQ(r.lines, alone) << label;
        EXPECT_EQ(juce::StringArray::fromLines(r.errors.trim()).size(), 1) << label << r.errors;
        EXPECT_TRUE(r.errors.contains("missing.wav: no such file")) << label << r.errors;
    }

    for (const auto& bad : {"0", "-2", "two", ""})
    {
        const auto r = run({"--jobs", bad, files[0]});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.lines.isEmpty()) << bad;
        EXPECT_TRUE(r.errors.contains("--jobs")) << bad;
    }
}
