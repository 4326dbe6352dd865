// Runs the built grivo-analyze on files written here and checks its output line by line.

#include "traces/TraceFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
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

    RunResult run(const juce::StringArray& args)
    {
        const auto errFile = folder.getChildFile("stderr.txt");
        juce::String command = juce::String(GRIVO_ANALYZE_BINARY).quoted();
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
                              "truePeakMaxDbtp",
                              "samplePeakDbfs",
                              "dr",
                              "plr",
                              "correlation",
                              "warnings",
                              "snapshots"};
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
    // cancels in the mono sum. Publications come every 33 ms of wall time, each covering the audio
    // analysed since the previous one, so times are audio seconds within the file.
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
    EXPECT_GE((int) json["snapshots"], 2);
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

    const auto demo = run({"--demo"});
    EXPECT_EQ(demo.exitCode, 0);
    ASSERT_EQ(demo.lines.size(), 1);
    const auto json = juce::JSON::parse(demo.lines[0]);
    EXPECT_EQ(json["file"].toString(), "demo");
    EXPECT_GT((double) json["integratedLufs"], -20.0);
    EXPECT_LT((double) json["integratedLufs"], -10.0);
}
