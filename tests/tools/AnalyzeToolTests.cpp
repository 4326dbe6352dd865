// Runs the built grivo-analyze on files written here and checks its output line by line.

#include "AnalyzeToolFixture.h"
#include "Themes.h"
#include "traces/TraceFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace gvtest;

namespace
{
// The exact key order of every analysis line: the first test compares the parsed property names
// with this list in order, and the help test requires each key to appear in --help. Lines run with
// --timeline or --against carry further keys after these, as later tests show.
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

// Three formats, rates and channel counts in one run, so the tool must print one line per file in
// argument order.
TEST_F(AnalyzeTool, MeasuresWavAiffAndFlacFiles)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // Every file holds the same -20 dBFS 997 Hz sine on each channel, so only format, rate and
    // channel count differ.
    const auto a = writeSine("tone.wav", wav, 48000.0, 2, 5.0, -20.0);
    const auto b = writeSine("tone.aiff", aiff, 44100.0, 2, 5.0, -20.0);
    const auto c = writeSine("mono.flac", flac, 96000.0, 1, 5.0, -20.0);

    // Only absolute paths are passed, so the tool's working folder does not matter here.
    const auto r = run({a.getFullPathName(), b.getFullPathName(), c.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // ASSERT rather than EXPECT: the loop below indexes three lines and must not run on fewer.
    ASSERT_EQ(r.lines.size(), 3) << r.lines.joinIntoString("\n");

    struct Expected
    {
        double rate;
        int channels;
        double lufs;
    };
    // The mono file is expected 3 dB below the stereo ones: one channel carries half the summed
    // power of two identical channels, and 10·log10(0.5) ≈ -3 dB.
    const Expected expected[] = {{48000.0, 2, -20.0}, {44100.0, 2, -20.0}, {96000.0, 1, -23.0}};
    for (int i = 0; i < 3; ++i)
    {
        const auto json = juce::JSON::parse(r.lines[i]);
        ASSERT_TRUE(json.isObject()) << r.lines[i];
        auto* object = json.getDynamicObject();
        juce::StringArray keys;
        // JUCE's parsed object keeps properties in the order they appear in the text, so this
        // collects the printed key order and not merely the set of keys.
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
        // Checks the raw text rather than the parsed value: a minus sign must follow the colon
        // directly, so the value is printed as a bare negative number.
        EXPECT_TRUE(r.lines[i].contains("\"integratedLufs\":-")) << r.lines[i];
        // PLR is the sample peak minus integrated loudness: -20 - (-20) = 0 for stereo and -20 -
        // (-23) = 3 for mono.
        EXPECT_NEAR((double) json["plr"], -20.0 - expected[i].lufs, 0.15);
        EXPECT_NEAR((double) json["correlation"], 1.0, 0.001);
        EXPECT_NEAR((double) json["dr"], 0.0, 0.05); // a steady sine: peak equals the method's RMS
        EXPECT_TRUE(json["warnings"].isArray());
        // Even a 5 s file must produce at least one snapshot.
        EXPECT_GE((int) json["snapshots"], 1);
    }
}

TEST_F(AnalyzeTool, SilenceReportsTheSentinels)
{
    juce::WavAudioFormat wav;
    // -1000 dBFS gives an amplitude of 10^-50, far below the smallest float, so the cast yields 0
    // and the file is digital silence.
    const auto f = writeSine("silence.wav", wav, 48000.0, 2, 1.0, -1000.0);
    const auto r = run({f.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 1);
    // These use contains() on the raw line, which pins both the sentinel values and their
    // two-decimal formatting.
    EXPECT_TRUE(r.lines[0].contains("\"integratedLufs\":-100.00")) << r.lines[0];
    EXPECT_TRUE(r.lines[0].contains("\"momentaryMaxLufs\":-100.00"));
    EXPECT_TRUE(r.lines[0].contains("\"truePeakMaxDbtp\":-240.00"));
    EXPECT_TRUE(r.lines[0].contains("\"samplePeakDbfs\":-240.00"));
    // With no measurable loudness there is nothing to subtract from the peak, so PLR is printed as
    // null rather than a number.
    EXPECT_TRUE(r.lines[0].contains("\"plr\":null"));
    EXPECT_TRUE(r.lines[0].contains("\"dr\":-100.00"));
}

TEST_F(AnalyzeTool, BadFilesAreReportedAndTheOthersStillAnalysed)
{
    juce::WavAudioFormat wav;
    const auto good = writeSine("good.wav", wav, 48000.0, 2, 1.0, -20.0);
    // Three channels is a file the tool refuses, as the third error line shows, though it is a
    // valid WAV.
    const auto three = writeSine("three.wav", wav, 48000.0, 3, 1.0, -20.0);
    // Text under a .wav name: the extension must not be enough for the tool to accept it.
    const auto text = folder.getChildFile("notes.wav");
    text.replaceWithText("this is not audio");
    // Only a name: the file is never created.
    const auto missing = folder.getChildFile("missing.flac");

    const auto r = run(
        {missing.getFullPathName(), text.getFullPathName(), good.getFullPathName(), three.getFullPathName()});
    // Status 2 when any file fails, even though the good file is still measured and printed.
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_TRUE(r.lines[0].contains("good.wav"));
    const auto errors = juce::StringArray::fromLines(r.errors.trim());
    // Errors go to stderr one line per failed file, in argument order, while stdout holds only the
    // successful line.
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
        // 8 s at 48 kHz is 384000 frames per channel.
        juce::AudioBuffer<float> buffer(2, 8 * 48000);
        buffer.clear();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = (float) std::sin(2.0 * kPi * 1000.0 * i / rate);
            buffer.setSample(0, i, x);
            // The right channel is the negated left, so L+R cancels to zero and the correlation
            // reads -1.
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
    // 8 s divided by 33 ms is about 242.4, rounded up to 243 snapshots because the last one covers
    // a partial interval.
    EXPECT_EQ((int) json["snapshots"], 243); // one every 33 ms of audio, the last one partial
    const auto* warnings = json["warnings"].getArray();
    ASSERT_NE(warnings, nullptr);
    juce::StringArray ids;
    for (const auto& w : *warnings)
    {
        ids.add(w["id"].toString());
        EXPECT_GE((double) w["time"], 0.0);
        // Warning times must fall inside the audio; the upper bound leaves half a second of slack
        // past 8 s.
        EXPECT_LE((double) w["time"], 8.5);
    }
    EXPECT_TRUE(ids.contains("truePeak")) << r.lines[0];
    EXPECT_TRUE(ids.contains("monoLoss")) << r.lines[0];
}

TEST_F(AnalyzeTool, TraceOptionWritesTheLongTermAverageAsARowFile)
{
    juce::WavAudioFormat wav;
    const auto song = writeSine("song.wav", wav, 44100.0, 2, 10.0, -6.0);
    // 0.05 s at 44.1 kHz is 2205 frames, fewer than the 8192-frame block this trace format
    // records, so the tool refuses this trace.
    const auto shortOne = writeSine("blip.wav", wav, 44100.0, 2, 0.05, -6.0);
    const auto out = folder.getChildFile("song.gvh");
    const auto refused = folder.getChildFile("blip.gvh");

    // Each --trace OUT applies to the FILE that follows it, so the two pairs write to different
    // row files.
    const auto r = run({"--trace", out.getFullPathName(), song.getFullPathName(), "--trace",
                        refused.getFullPathName(), shortOne.getFullPathName()});
    // The refused trace makes the run fail with status 2, yet the song's line is still printed.
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 1) << r.errors;
    EXPECT_TRUE(r.lines[0].contains("song.wav"));
    EXPECT_TRUE(r.errors.contains("blip.wav: Audio too short")) << r.errors;
    // A refused trace must leave no partial row file behind.
    EXPECT_FALSE(refused.exists());

    const auto traces = gv::readTraceFile(out);
    ASSERT_EQ(traces.size(), 1u);
    const auto& t = traces[0];
    EXPECT_EQ(t.name, "song");
    // Reading maps any stored origin to File, so the AUDIO origin the tool writes is checked in
    // the file's text instead.
    EXPECT_EQ(t.meta.origin, gv::TraceOrigin::File); // what any trace read from a file is
    EXPECT_TRUE(out.loadFileAsString().contains("origin: AUDIO"));
    EXPECT_EQ(t.meta.channel, "L+R");
    EXPECT_EQ(t.meta.block, 8192);
    EXPECT_NEAR(t.meta.seconds, 10.0, 0.05);
    ASSERT_EQ(t.db.size(), 294u);
    double peak = -1000.0;
    for (double v : t.db)
        peak = std::max(peak, v);
    // The long-term average's loudest bin should sit near the sine's -6 dBFS level; one decibel of
    // tolerance absorbs windowing and bin spread.
    EXPECT_NEAR(peak, -6.0, 1.0);
}

TEST_F(AnalyzeTool, HelpDocumentsTheKeysAndDemoRuns)
{
    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    const auto text = help.lines.joinIntoString("\n");
    // Starts from every JSON key, then adds each option and nested key name the help text must
    // mention.
    juce::StringArray documented = kKeys;
    documented.addArray({"--jobs N",
                         "--demo",
                         "--trace OUT FILE",
                         "--timeline DIR",
                         "--against ROWFILE",
                         "--png OUT.png",
                         "--size WxH",
                         "--theme N",
                         "--lang en|es",
                         "--reference ROWFILE",
                         "timeline",
                         "against",
                         "reference",
                         "levelMatchDb",
                         "bands",
                         "rmsDb",
                         "largest",
                         "--check SPEC",
                         "--json",
                         "--files-from LIST",
                         "--files0-from LIST",
                         "--resume DONE.jsonl",
                         "check",
                         "spec",
                         "pass",
                         "failed",
                         "targetGainDb",
                         "ebu-r128",
                         "atsc-a85",
                         "streaming",
                         "againstRmsDb",
                         "parallel --pipe"});
    // Every column of a real timeline.
    juce::WavAudioFormat wav;
    const auto tone = writeSine("tone.wav", wav, 48000.0, 2, 0.5, -20.0);
    // A real timeline is written first so that its header columns can join the terms the help must
    // document; a new CSV column then fails this test until the help names it.
    ASSERT_EQ(run({"--timeline", folder.getFullPathName(), tone.getFullPathName()}).exitCode, 0);
    // linesOf drops empty lines, so element 0 is the CSV header, split on commas into column
    // names.
    documented.addTokens(linesOf(folder.getChildFile("tone.wav.csv"))[0], ",", "");
    for (const auto& term : documented)
        EXPECT_TRUE(text.contains(term)) << term;
    // Help lines are kept to 100 characters for terminal display.
    for (const auto& line : help.lines)
        EXPECT_LE(line.length(), 100) << line;

    // --demo analyses built-in audio, reported under the file name "demo".
    const auto demo = run({"--demo"});
    EXPECT_EQ(demo.exitCode, 0);
    ASSERT_EQ(demo.lines.size(), 1);
    const auto json = juce::JSON::parse(demo.lines[0]);
    EXPECT_EQ(json["file"].toString(), "demo");
    EXPECT_GT((double) json["integratedLufs"], -20.0);
    EXPECT_LT((double) json["integratedLufs"], -10.0);
    // What a newcomer reads first: a DR of a dynamic mix, and no warning.
    EXPECT_GT((double) json["dr"], 8.0) << demo.lines[0];
    EXPECT_LT((double) json["dr"], 14.0) << demo.lines[0];
    // An empty warnings array, checked in the raw text.
    EXPECT_TRUE(demo.lines[0].contains("\"warnings\":[]")) << demo.lines[0];
}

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
    // Takes the first truePeak entry in case the tool reports it more than once.
    const juce::var* truePeak = nullptr;
    for (const auto& w : *warnings)
        if (truePeak == nullptr && w["id"].toString() == "truePeak")
            truePeak = &w;
    ASSERT_NE(truePeak, nullptr) << first.lines[0];
    EXPECT_GE((double) (*truePeak)["time"], 2.0);
    EXPECT_LE((double) (*truePeak)["time"], 2.1);
    // 8 s again gives 243 snapshots, as in the anti-phase test.
    EXPECT_EQ((int) json["snapshots"], 243);

    // Two more runs of the same file must print byte-identical lines, so nothing in the output may
    // depend on timing or thread scheduling.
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
    // An exact comparison: a 1 s file has too little audio for a loudness range and reports the
    // -100 sentinel.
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
    // Walks RIFF chunks starting after the 12-byte header; each chunk has a 4-byte id and a
    // little-endian 4-byte size, and the walk stops at the first "data" chunk.
    size_t dataStart = 0;
    for (size_t pos = 12; pos + 8 <= bytes.getSize() && dataStart == 0;)
    {
        const auto size = juce::ByteOrder::littleEndianInt(data + pos + 4);
        if (std::memcmp(data + pos, "data", 4) == 0)
            dataStart = pos + 8;
        // Chunks are padded to an even length, so an odd size skips one extra byte.
        pos += 8 + size + (size & 1);
    }
    ASSERT_GT(dataStart, 0u);

    const auto cut = folder.getChildFile("cut.wav");
    // 48000 frames × 2 channels × 3 bytes = 288000 bytes, one second of this 24-bit stereo audio;
    // the header still claims 6 s.
    ASSERT_TRUE(cut.replaceWithData(data, dataStart + 48000 * 6)); // one second of 24-bit stereo
    const auto header = folder.getChildFile("header.wav");
    // Header only: the file claims 6 s but holds zero frames.
    ASSERT_TRUE(header.replaceWithData(data, dataStart));
    // A third file with the same one second of data but with the data chunk's size field
    // rewritten.
    juce::MemoryBlock huge(data, dataStart + 48000 * 6);
    auto* hugeBytes = static_cast<unsigned char*>(huge.getData());
    const juce::uint32 claimed = 0x90000000u; // more than 2^31 bytes
    // The size field is the 4 bytes just before dataStart, written least significant byte first to
    // match the little-endian header.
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
        // Each damaged file is followed by the intact one, which must still be analysed and not
        // marked truncated.
        const auto r = run({c.file.getFullPathName(), whole.getFullPathName()});
        const auto name = c.file.getFileName();
        // The damaged file is still reported on stdout, but the run's status is 2.
        EXPECT_EQ(r.exitCode, 2) << name;
        ASSERT_EQ(r.lines.size(), 2) << name << r.errors;
        const auto json = juce::JSON::parse(r.lines[0]);
        EXPECT_NEAR((double) json["seconds"], c.seconds, 0.001) << name;
        EXPECT_TRUE((bool) json["truncated"]) << name;
        EXPECT_FALSE((bool) juce::JSON::parse(r.lines[1])["truncated"]);
        // Loudness is only checked when audio is present, since the header-only file has none.
        if (c.seconds > 0.0)
            EXPECT_NEAR((double) json["momentaryMaxLufs"], -20.0, 0.1) << name;
        // The error must name the file, the duration its header claims, and the duration actually
        // read with three decimals, such as "1.000 s".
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
    // An unopenable file gives an invalid, zero-sized image, so the size checks fail instead of
    // crashing.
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
    // Default size and dark theme; a size, a light theme and Spanish; and an out-of-range size,
    // expected to come back as 3000×480, the width lowered and the height raised.
    const Case cases[] = {
        {{}, 1000, 640, false},
        {{"--size", "1500x960", "--theme", "4", "--lang", "es"}, 1500, 960, true},
        {{"--size", "5000x100"}, 3000, 480, false},
    };
    for (const auto& c : cases)
    {
        // The same output name is reused and deleted after each case, so a stale picture cannot
        // pass the next one.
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
        // A pixel at mid-width, three rows from the top, is taken as the window background;
        // brightness above 0.5 means a light theme.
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
    // Each case pairs arguments with a substring expected on stderr; options may come before or
    // after --png and the audio file.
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
        // No failed request may leave a picture at the output path, including cases that name a
        // different one.
        EXPECT_FALSE(juce::File(out).exists()) << c.args.joinIntoString(" ");
    }
}

namespace
{
/** Pixels of an area within `tolerance` of a colour in each of r, g and b. */
int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance = 24)
{
    int n = 0;
    // Clipping keeps getPixelAt inside the image; an invalid image has empty bounds and counts
    // zero.
    const auto clipped = area.getIntersection(image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            // Each comparison's bool adds 0 or 1, so n counts pixels where all three channels are
            // within tolerance.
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
    // No clipping here: the area must lie within both images, which the callers pass as same-sized
    // renders.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return n;
}
} // namespace

TEST_F(AnalyzeTool, PngShowsTheSpectrumOfNoiseNothingForSilenceAndTheReferencesInTheLegend)
{
    const double rate = 48000.0;
    // Two seconds at 48 kHz is 96000 frames per channel.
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
    // The reference row comes from a 3 s sine, run through the tool's own --trace.
    ASSERT_EQ(run({"--trace", row.getFullPathName(), song.getFullPathName()}).exitCode, 0);

    // Forces theme 0 so pixel colours can be compared with gv::themeColours(0), and deletes the
    // picture after reading so the next call starts clean.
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
    // Digital silence must draw no live curve at all, not even a flat line in the curve's colour.
    EXPECT_EQ(countNear(quiet, spectrumArea, theme.live), 0) << "no curve for digital silence";

    const auto withReference = picture(silenceFile, {"--reference", row.getFullPathName()});
    const juce::Rectangle<int> legend(600, 52, 380, 24);
    // Compared with the same silent picture without a reference, the legend area changes only
    // because of the reference's entry.
    EXPECT_GT(countDifferent(withReference, quiet, legend), 50) << "a legend entry";
    EXPECT_GT(countNear(withReference, legend, theme.trace[0], 30), 0) << "in the row's colour";
    // The stored curve appears in the spectrum area even though the analysed audio is silent.
    EXPECT_GT(countNear(withReference, spectrumArea, theme.trace[0], 30), 300) << "the stored curve";
}

TEST_F(AnalyzeTool, AFlacCutInTheMiddleIsAnalysedAsFarAsItGoesAndFails)
{
    juce::FlacAudioFormat flac;
    // 16-bit FLAC, as in the jobs test.
    const auto whole = writeSine("whole.flac", flac, 48000.0, 2, 6.0, -20.0, 16);
    const auto cut = folder.getChildFile("cut.flac");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    // Half the bytes cut the stream mid-frame, so decoding stops partway through the 6 s.
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() / 2));

    const auto r = run({cut.getFullPathName(), whole.getFullPathName()});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 2) << r.errors;
    const auto json = juce::JSON::parse(r.lines[0]);
    const double seconds = json["seconds"];
    // Half of the bytes gives somewhere between 2 and 4 s of audio, not an exact figure.
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 4.0);
    EXPECT_TRUE((bool) json["truncated"]);
    // Loudness stays at the tone's level, so the missing part is not counted as silence.
    EXPECT_NEAR((double) json["momentaryMaxLufs"], -20.0, 0.1); // no made-up silence in the level
    EXPECT_FALSE((bool) juce::JSON::parse(r.lines[1])["truncated"]);
    EXPECT_NEAR((double) juce::JSON::parse(r.lines[1])["seconds"], 6.0, 0.001);
    EXPECT_TRUE(r.errors.contains(cut.getFullPathName())) << r.errors;
    // The error gives the 6 s the stream header claims, then the seconds actually decoded.
    EXPECT_TRUE(r.errors.contains("6.000 s")) << r.errors;
    EXPECT_TRUE(r.errors.contains(juce::String(seconds, 3) + " s")) << r.errors;
    // Only the damaged file may be named in the errors.
    EXPECT_FALSE(r.errors.contains("whole.flac")) << r.errors;
}

TEST_F(AnalyzeTool, JobsKeepTheArgumentOrderAndPrintTheSameLines)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // Five inputs: a level step, a mono AIFF, a missing file, a 96 kHz FLAC and a 20 ms WAV, in a
    // fixed order that the batch output must keep.
    const juce::StringArray files{
        writeWav("peaks.wav", toneBuffer(48000.0, 3.0, [](double t) { return t < 1.0 ? -20.0 : 0.0; }),
                 48000.0)
            .getFullPathName(),
        writeSine("mono.aiff", aiff, 44100.0, 1, 2.0, -12.0).getFullPathName(),
        folder.getChildFile("missing.wav").getFullPathName(),
        writeSine("tone.flac", flac, 96000.0, 2, 1.5, -6.0, 16).getFullPathName(),
        writeSine("blip.wav", wav, 48000.0, 2, 0.02, -30.0).getFullPathName()};

    const auto row = folder.getChildFile("peaks.gvh");
    // A trace of the first file becomes the --against reference in the second round.
    ASSERT_EQ(run({"--trace", row.getFullPathName(), files[0]}).exitCode, 0);
    const auto dir = folder.getChildFile("timelines");
    // Reads the four expected timeline texts; the missing file never gets one.
    const auto timelines = [&dir]
    {
        juce::StringArray texts;
        for (const auto& name : {"peaks.wav.csv", "mono.aiff.csv", "tone.flac.csv", "blip.wav.csv"})
            texts.add(dir.getChildFile(name).loadFileAsString());
        return texts;
    };

    // Round one uses no options; round two also writes timelines and compares each file with the
    // row.
    for (const auto& extras : {juce::StringArray{}, juce::StringArray{"--timeline", dir.getFullPathName(),
                                                                      "--against", row.getFullPathName()}})
    {
        // Each file alone is the reference; the missing one only fails, the blip is too short to compare.
        juce::StringArray alone, aloneTimelines;
        for (const auto& f : files)
        {
            auto args = extras;
            args.add(f);
            const auto r = run(args);
            // The missing file always fails; the blip fails only when it must be compared, being
            // too short for a long-term average.
            const bool fails = f.endsWith("missing.wav") || (!extras.isEmpty() && f.endsWith("blip.wav"));
            EXPECT_EQ(r.exitCode, fails ? 2 : 0) << f << r.errors;
            alone.addArray(r.lines);
        }
        // Four lines, because the missing file prints nothing.
        ASSERT_EQ(alone.size(), 4);
        if (!extras.isEmpty())
        {
            aloneTimelines = timelines();
            // The first file is compared with its own trace, named after the row file without its
            // extension.
            EXPECT_TRUE(alone[0].contains("\"against\":{\"reference\":\"peaks\""));
            for (const auto& text : aloneTimelines)
                EXPECT_TRUE(text.startsWith("time,")) << text.substring(0, 100);
            // Deleted so that each batch run below must write the timelines itself instead of
            // leaving old ones to be compared.
            dir.deleteRecursively();
        }

        // One worker, four workers and the default count must all give the same result.
        for (const auto& jobs :
             {juce::StringArray{"--jobs", "1"}, juce::StringArray{"--jobs", "4"}, juce::StringArray{}})
        {
            auto args = jobs;
            args.addArray(extras);
            args.addArray(files);
            const auto r = run(args);
            const auto label = (jobs.joinIntoString(" ") + " " + extras.joinIntoString(" ")).trim();
            EXPECT_EQ(r.exitCode, 2) << label;
            // The batch prints exactly the lines of the single-file runs, in argument order,
            // whatever the worker count.
            EXPECT_EQ(r.lines, alone) << label;
            // One error line for the missing file, plus one for the blip when it is compared.
            EXPECT_EQ(juce::StringArray::fromLines(r.errors.trim()).size(), extras.isEmpty() ? 1 : 2)
                << label << r.errors;
            EXPECT_TRUE(r.errors.contains("missing.wav: no such file")) << label << r.errors;
            if (!extras.isEmpty())
            {
                // Timelines from parallel runs must match the single-file ones byte for byte.
                EXPECT_EQ(timelines(), aloneTimelines) << label << ": the same timelines, byte for byte";
                dir.deleteRecursively();
            }
        }
    }

    // The empty string is passed as an empty quoted argument, so --jobs gets a value that is
    // empty.
    for (const auto& bad : {"0", "-2", "two", ""})
    {
        const auto r = run({"--jobs", bad, files[0]});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.lines.isEmpty()) << bad;
        EXPECT_TRUE(r.errors.contains("--jobs")) << bad;
    }
    // Options without a file to apply them to are no clean batch.
    const auto nothing = run({"--jobs", "2", "--timeline", folder.getChildFile("t").getFullPathName()});
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_TRUE(nothing.lines.isEmpty());
    EXPECT_TRUE(nothing.errors.contains("no FILE given")) << nothing.errors;
}

namespace
{
/** The bands of a line's "against" object as (nominal Hz, dB), skipping bands without a value. */
std::vector<std::pair<double, double>> againstBands(const juce::var& json)
{
    std::vector<std::pair<double, double>> bands;
    // Bands whose dB value is absent are skipped, so the counts below cover only bands that have a
    // value.
    if (const auto* array = json["against"]["bands"].getArray())
        for (const auto& band : *array)
            if (!band["db"].isVoid())
                bands.emplace_back((double) band["hz"], (double) band["db"]);
    return bands;
}
} // namespace

TEST_F(AnalyzeTool, TimelineFollowsTheBurstAndItsWarningTimers)
{
    // 2 s of silence, a 3 s burst well over the loudness ceiling (-7 LUFS short-term), 4 s of silence.
    const auto file = writeWav(
        "burst.wav", toneBuffer(48000.0, 9.0, [](double t) { return t >= 2.0 && t < 5.0 ? -1.0 : -1000.0; }),
        48000.0);
    const auto dir = folder.getChildFile("timelines");
    // A trailing slash on the folder must still lead to the same CSV path.
    const auto r = run({"--timeline", dir.getFullPathName() + "/", file.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 1) << r.errors;
    const auto json = juce::JSON::parse(r.lines[0]);
    const auto csv = dir.getChildFile("burst.wav.csv");
    EXPECT_EQ(json["timeline"].toString(), csv.getFullPathName());
    // The timeline key is appended last, after all the keys in kKeys.
    EXPECT_TRUE(r.lines[0].endsWith(",\"timeline\":" + juce::JSON::toString(csv.getFullPathName()) + "}"));

    const auto lines = linesOf(csv);
    // One row per snapshot plus the header.
    ASSERT_EQ(lines.size(), (int) json["snapshots"] + 1);
    EXPECT_EQ(lines[0], "time,momentaryLufs,shortTermLufs,integratedLufs,truePeakDbtp,truePeakMaxDbtp,"
                        "correlation,warnings");
    // The first row is at 0.033 s, during the leading silence, and carries the same sentinels as
    // the JSON with an empty warnings cell.
    EXPECT_EQ(lines[1], "0.033,-100.00,-100.00,-100.00,-240.00,-240.00,0.000,") << "the JSON's sentinels";
    // The last row is stamped with the audio's end, 9.000, rather than the next 33 ms step.
    EXPECT_TRUE(lines[lines.size() - 1].startsWith("9.000,")) << "the last row ends with the audio";

    double rise = -1.0, peakRise = -1.0, lastCondition = -1.0, firstWarned = -1.0, lastWarned = -1.0;
    double previous = 0.0;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens(lines[i], ",", "");
        ASSERT_EQ(cells.size(), 8) << lines[i];
        const double time = cells[0].getDoubleValue();
        // Steps are 0.033 s within ±1.1 ms, except before the last row, which is partial.
        if (i + 1 < lines.size())
            EXPECT_NEAR(time - previous, 0.033, 0.0011) << lines[i];
        previous = time;
        const double momentary = cells[1].getDoubleValue();
        if (rise < 0.0 && momentary > -100.0)
            rise = time;
        if (peakRise < 0.0 && cells[4].getDoubleValue() > -240.0)
            peakRise = time;
        // The warning's condition, from the row's own values: on at once, off after 2 s without it.
        if (momentary >= -60.0 && cells[2].getDoubleValue() > -7.0)
            lastCondition = time;
        // The warning should be shown from the first row meeting the condition until 2 s after the
        // last one.
        const bool allowed = lastCondition >= 0.0 && time - lastCondition < 2.0;
        const bool warned = juce::StringArray::fromTokens(cells[7], " ", "").contains("loudness");
        EXPECT_EQ(warned, allowed) << lines[i];
        if (warned)
        {
            firstWarned = firstWarned < 0.0 ? time : firstWarned;
            lastWarned = time;
        }
    }
    // The true peak shows in the first row that holds the burst; momentary loudness ends its first
    // 100 ms block with the burst at 2.1 s and shows in the row that covers that moment.
    EXPECT_NEAR(peakRise, 2.013, 0.0005);
    EXPECT_GT(rise, 2.1) << "nothing before the burst";
    // Only the row at 64 × 0.033 = 2.112 satisfies both bounds, since the next is 2.145.
    EXPECT_LE(rise, 2.1 + 0.034);
    // On once the 3 s window holds enough of the burst; off 2 s after the burst (and the K-weighting
    // filter's ringing) left the 400 ms momentary window.
    EXPECT_GT(firstWarned, 2.5);
    EXPECT_LT(firstWarned, 3.0);
    EXPECT_GT(lastCondition, 5.37);
    EXPECT_LT(lastCondition, 5.54);
    // Within one row of 2 s after the condition last held.
    EXPECT_NEAR(lastWarned, lastCondition + 2.0, 0.034);

    // The warning's time in the JSON is the time of the row where it turned on.
    const auto* warnings = json["warnings"].getArray();
    ASSERT_NE(warnings, nullptr);
    juce::StringArray loudnessTimes;
    for (const auto& w : *warnings)
        if (w["id"].toString() == "loudness")
            loudnessTimes.add(juce::String((double) w["time"], 3));
    // Exactly one loudness warning, with its time equal to the first warned row, compared at three
    // decimals.
    EXPECT_EQ(loudnessTimes, juce::StringArray(juce::String(firstWarned, 3))) << r.lines[0];
}

TEST_F(AnalyzeTool, AgainstItsOwnTraceAFileReadsZero)
{
    // Programme-like material: pink noise with a tone and a low hum of its own.
    auto buffer = pinkNoise(44100.0, 12.0, 5);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.addSample(ch, i,
                             (float) (0.05 * std::sin(2.0 * kPi * 1500.0 * i / 44100.0) +
                                      0.1 * std::sin(2.0 * kPi * 60.0 * i / 44100.0)));
    const auto song = writeWav("song.wav", buffer, 44100.0);
    const auto row = folder.getChildFile("song.gvh");
    ASSERT_EQ(run({"--trace", row.getFullPathName(), song.getFullPathName()}).exitCode, 0);

    const auto r = run({"--against", row.getFullPathName(), song.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 1);
    const auto json = juce::JSON::parse(r.lines[0]);
    EXPECT_EQ(json["against"]["reference"].toString(), "song");
    // Compared exactly: against its own trace, no level correction at all.
    EXPECT_EQ((double) json["against"]["levelMatchDb"], 0.0);
    const auto bands = againstBands(json);
    // Only bands with a value are counted; the first, eighth and last nominal centres are pinned.
    ASSERT_EQ(bands.size(), 29u) << r.lines[0];
    EXPECT_EQ(bands.front().first, 25.0);
    EXPECT_EQ(bands[7].first, 125.0);
    EXPECT_EQ(bands.back().first, 16000.0);
    for (const auto& [hz, db] : bands)
        EXPECT_NEAR(db, 0.0, 0.1) << hz;
    // The overall difference across bands stays under 0.1 dB.
    EXPECT_LT((double) json["against"]["rmsDb"], 0.1);
    EXPECT_TRUE(json["against"]["largest"].isObject());
}

TEST_F(AnalyzeTool, AgainstThePlainNoiseAHighShelfStandsOutAboveTenKilohertz)
{
    const double rate = 48000.0;
    auto noise = pinkNoise(rate, 20.0, 9);
    const auto plain = writeWav("plain.wav", noise, rate);
    // The plain noise is written before the +6 dB shelf at 4 kHz is applied in place, so the two
    // files differ only by the shelf.
    highShelf(noise, rate, 4000.0, 6.0);
    const auto bright = writeWav("bright.wav", noise, rate);
    const auto row = folder.getChildFile("plain.gvh");
    ASSERT_EQ(run({"--trace", row.getFullPathName(), plain.getFullPathName()}).exitCode, 0);

    const auto r = run({"--against", row.getFullPathName(), bright.getFullPathName()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ASSERT_EQ(r.lines.size(), 1);
    const auto json = juce::JSON::parse(r.lines[0]);
    const auto bands = againstBands(json);
    ASSERT_EQ(bands.size(), 29u) << r.lines[0];

    double lowSum = 0.0, lowMin = 1e9, lowMax = -1e9;
    int lows = 0;
    for (const auto& [hz, db] : bands)
        if (hz <= 1000.0)
        {
            lowSum += db;
            lowMin = std::min(lowMin, db);
            lowMax = std::max(lowMax, db);
            ++lows;
        }
    const double lowMean = lowSum / lows;
    // Up to 1 kHz the shelf adds almost nothing, so those bands should agree within 0.5 dB of each
    // other.
    EXPECT_LE(lowMax - lowMin, 0.5) << "every band up to 1 kHz within 0.5 dB of the others: " << r.lines[0];
    for (const auto& [hz, db] : bands)
        if (hz >= 10000.0)
            EXPECT_NEAR(db - lowMean, 6.0, 0.7) << hz << " Hz: " << r.lines[0];

    // The match averages 100 Hz to 10 kHz, part of which the shelf lifts: the plain noise is raised
    // by about a decibel, and the bands below the shelf read that much under it.
    const double matched = json["against"]["levelMatchDb"];
    EXPECT_GT(matched, 0.5);
    EXPECT_LT(matched, 2.5);
    // The low bands read about the level match below zero, so their mean is close to the negated
    // match.
    EXPECT_NEAR(lowMean, -matched, 0.3);
    EXPECT_GE((double) json["against"]["largest"]["hz"], 10000.0);
}

TEST_F(AnalyzeTool, ABadRowFileIsNamedAndTheFilesAreStillReported)
{
    juce::WavAudioFormat wav;
    const auto a = writeSine("a.wav", wav, 48000.0, 2, 1.0, -20.0);
    const auto b = writeSine("b.wav", wav, 48000.0, 1, 1.0, -20.0);
    const auto empty = folder.getChildFile("empty.gvh");
    ASSERT_TRUE(empty.replaceWithText(""));
    const auto notes = folder.getChildFile("notes.txt");
    ASSERT_TRUE(notes.replaceWithText("mix notes: more bass\nless 3k\n"));
    const auto missing = folder.getChildFile("missing.gvh");

    // A missing file, an empty one and plain text must each be reported as a bad row file.
    for (const auto& row : {missing, empty, notes})
    {
        // --against sits between the two audio files; neither line may carry a comparison when the
        // row cannot be read.
        const auto r = run({a.getFullPathName(), "--against", row.getFullPathName(), b.getFullPathName()});
        const auto name = row.getFileName();
        EXPECT_EQ(r.exitCode, 2) << name;
        ASSERT_EQ(r.lines.size(), 2) << name << r.errors;
        EXPECT_TRUE(r.lines[0].contains("a.wav") && r.lines[1].contains("b.wav"));
        for (const auto& line : r.lines)
            EXPECT_FALSE(line.contains("\"against\"")) << line;
        const auto errors = juce::StringArray::fromLines(r.errors.trim());
        // One error line, which names the row file and not the audio files.
        ASSERT_EQ(errors.size(), 1) << r.errors;
        EXPECT_TRUE(errors[0].contains(row.getFullPathName())) << r.errors;
        EXPECT_TRUE(errors[0].contains(row == missing ? "no such file" : "Not a trace file")) << r.errors;
    }

    // A file shorter than one FFT block has no long-term average to compare.
    juce::WavAudioFormat format;
    // 0.1 s at 48 kHz is 4800 frames, shorter than one FFT block.
    const auto blip = writeSine("blip.wav", format, 48000.0, 2, 0.1, -20.0);
    const auto row = folder.getChildFile("a.gvh");
    ASSERT_EQ(run({"--trace", row.getFullPathName(), a.getFullPathName()}).exitCode, 0);
    // The blip fails its comparison, while the file after it is still compared.
    const auto r = run({"--against", row.getFullPathName(), blip.getFullPathName(), a.getFullPathName()});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 2) << r.errors;
    EXPECT_FALSE(r.lines[0].contains("\"against\""));
    EXPECT_TRUE(r.lines[1].contains("\"against\":{\"reference\":\"a\""));
    EXPECT_TRUE(r.errors.contains("blip.wav: Audio too short")) << r.errors;
}

TEST_F(AnalyzeTool, TimelinesOfFilesWithOneNameDoNotOverwriteEachOther)
{
    juce::WavAudioFormat wav;
    ASSERT_TRUE(folder.getChildFile("a").createDirectory() && folder.getChildFile("b").createDirectory());
    const auto first = writeSine("a/take.wav", wav, 48000.0, 2, 1.0, -20.0);
    const auto second = writeSine("b/take.wav", wav, 48000.0, 2, 2.0, -10.0);
    const auto dir = folder.getChildFile("timelines");

    // --demo comes after the files and also gets a timeline, written as demo.csv.
    const auto r = run(
        {"--timeline", dir.getFullPathName(), first.getFullPathName(), second.getFullPathName(), "--demo"});
    // The name clash makes the run fail, though all three lines are printed.
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_EQ(r.lines.size(), 3) << r.errors;
    EXPECT_TRUE(r.lines[0].contains("\"timeline\":"));
    // The second take.wav gets no timeline, so the first one's CSV is not overwritten.
    EXPECT_FALSE(r.lines[1].contains("\"timeline\":")) << r.lines[1];
    EXPECT_TRUE(r.lines[2].contains("\"timeline\":" +
                                    juce::JSON::toString(dir.getChildFile("demo.csv").getFullPathName())));
    EXPECT_TRUE(r.errors.contains(second.getFullPathName() +
                                  ": an earlier file of this run has the timeline name take.wav.csv"))
        << r.errors;
    // The first file's timeline: one second of audio.
    EXPECT_EQ(linesOf(dir.getChildFile("take.wav.csv")).size(), 1 + 31);

    // A folder that cannot be made refuses the run before anything is analysed.
    const auto blocked = folder.getChildFile("plain file");
    // A plain file where a folder is needed, so a subfolder below it cannot be created.
    ASSERT_TRUE(blocked.replaceWithText("x"));
    const auto refused =
        run({"--timeline", blocked.getChildFile("sub").getFullPathName(), first.getFullPathName()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.lines.isEmpty());
    EXPECT_TRUE(refused.errors.contains("cannot write timelines there")) << refused.errors;
    // Giving --timeline or --against twice is refused, whatever the values.
    for (const auto& twice : {"--timeline", "--against"})
    {
        const auto again = run({twice, "x", twice, "y", first.getFullPathName()});
        EXPECT_EQ(again.exitCode, 2) << twice;
        EXPECT_TRUE(again.errors.contains("is given twice")) << again.errors;
    }
}

TEST_F(AnalyzeTool, PngAgainstAReferenceShowsTheStarAndTheDeltaStripOfTheNumbers)
{
    const double rate = 48000.0;
    auto noise = pinkNoise(rate, 6.0, 21);
    const auto plain = writeWav("approved.wav", noise, rate);
    highShelf(noise, rate, 4000.0, 6.0);
    const auto bright = writeWav("bright.wav", noise, rate);
    const auto row = folder.getChildFile("approved.gvh");
    ASSERT_EQ(run({"--trace", row.getFullPathName(), plain.getFullPathName()}).exitCode, 0);

    // Renders with theme 0 and English fixed, passes the printed line back, and keeps a copy of
    // each picture in the render folder for inspection.
    const auto render = [&](const juce::StringArray& extra, juce::String& line)
    {
        const auto out = folder.getChildFile("p.png");
        auto args = extra;
        args.addArray(
            {"--theme", "0", "--lang", "en", "--png", out.getFullPathName(), bright.getFullPathName()});
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        line = r.lines.isEmpty() ? juce::String() : r.lines[0];
        const auto image = readPng(out);
        const juce::File renders(GRIVO_RENDER_DIR);
        renders.createDirectory();
        out.copyFileTo(renders.getChildFile(extra.isEmpty() ? "analyze-plain.png" : "analyze-against.png"));
        out.deleteFile();
        return image;
    };
    juce::String plainLine, againstLine;
    const auto without = render({}, plainLine);
    const auto with = render({"--against", row.getFullPathName()}, againstLine);
    ASSERT_TRUE(without.isValid() && with.isValid());
    // The picture prints the same comparison as a plain run.
    EXPECT_TRUE(againstLine.contains("\"against\":{\"reference\":\"approved\",\"levelMatchDb\":"))
        << againstLine;
    // The picture run prints the same JSON line as a plain --against run of the same file.
    EXPECT_EQ(againstLine, run({"--against", row.getFullPathName(), bright.getFullPathName()}).lines[0]);

    const auto& theme = gv::themeColours(0);
    const juce::Rectangle<int> strip(48, 358, 930, 90);  // the bottom 90 px of the spectrum's plot
    const juce::Rectangle<int> curves(48, 54, 930, 290); // the plot above it
    // The strip's curve area must differ between the two renders by over 2000 pixels.
    EXPECT_GT(countDifferent(without, with, {48, 376, 930, 70}), 2000) << "the strip's curve area";
    EXPECT_GT(countNear(with, curves, theme.trace[1], 30), 300) << "the star's curve";
    // Without --against no pixel near the second trace colour may appear in the plot.
    EXPECT_EQ(countNear(without, curves, theme.trace[1], 30), 0);
    // Above 5 kHz the file has about 5 dB more than the reference: the fill above the zero line in the
    // file's colour; below 1 kHz about a decibel less: a thin fill below it in the reference's colour.
    // Both fills are 45 % over the strip's background, read where nothing is filled.
    const int zeroY = strip.getY() + 18 + (strip.getHeight() - 18) / 2;
    // Read 12 px above the zero line at x = 300, an area left unfilled that gives the strip's
    // background.
    const auto background = with.getPixelAt(300, zeroY - 12);
    // Expected fills are the background blended 45 % toward each trace colour, so the counts below
    // tell the two fills apart.
    const auto fillA = background.interpolatedWith(theme.trace[0], 0.45f);
    const auto fillB = background.interpolatedWith(theme.trace[1], 0.45f);
    // Rows 403 to 408 at the high-frequency end, just above zero: only the file's fill, never the
    // reference's.
    EXPECT_GT(countNear(with, {850, zeroY - 9, 120, 6}, fillA, 16), 500) << "A above zero";
    EXPECT_EQ(countNear(with, {850, zeroY - 9, 120, 6}, fillB, 16), 0);
    // Rows 413 and 414 over the low and middle frequencies, just below zero: only the reference's
    // fill.
    EXPECT_GT(countNear(with, {60, zeroY + 1, 450, 2}, fillB, 16), 600) << "B below zero";
    EXPECT_EQ(countNear(with, {60, zeroY + 1, 450, 2}, fillA, 16), 0);
}
