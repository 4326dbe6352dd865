#pragma once

// What the tests of grivo-analyze share: a scratch folder with the audio files they write, and runs of
// the built tool as a user runs it, from a shell.

#include "PinkFilter.h"
#include "ScratchFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace gvtest
{

constexpr double kPi = 3.14159265358979323846;

/** Lines of a text file, without empty ones. */
inline juce::StringArray linesOf(const juce::File& file)
{
    auto lines = juce::StringArray::fromLines(file.loadFileAsString());
    lines.removeEmptyStrings(false);
    return lines;
}

struct RunResult
{
    int exitCode = -1;
    juce::StringArray lines;
    juce::String errors;
};

/** A stereo 997 Hz tone whose level in dBFS is given by `level` at every time t (s). */
inline juce::AudioBuffer<float> toneBuffer(double rate, double seconds,
                                           const std::function<double(double)>& level)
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

/** Stereo pink noise (Paul Kellet's filter on repeatable white noise), each side of its own. */
inline juce::AudioBuffer<float> pinkNoise(double rate, double seconds, int seed)
{
    const int n = (int) std::lround(seconds * rate);
    juce::AudioBuffer<float> buffer(2, n);
    juce::Random random(seed);
    for (int ch = 0; ch < 2; ++ch)
    {
        PinkFilter pink;
        for (int i = 0; i < n; ++i)
            buffer.setSample(ch, i, (float) (0.05 * pink(random.nextDouble() * 2.0 - 1.0)));
    }
    return buffer;
}

/** The buffer through an RBJ high shelf of `db` at `hz` with slope 1. */
inline void highShelf(juce::AudioBuffer<float>& buffer, double rate, double hz, double db)
{
    const double a = std::pow(10.0, db / 40.0);
    const double w = 2.0 * kPi * hz / rate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double s = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) - (a - 1) * c + s;
    const double b0 = a * ((a + 1) + (a - 1) * c + s) / a0;
    const double b1 = -2 * a * ((a - 1) + (a + 1) * c) / a0;
    const double b2 = a * ((a + 1) + (a - 1) * c - s) / a0;
    const double a1 = 2 * ((a - 1) - (a + 1) * c) / a0;
    const double a2 = ((a + 1) - (a - 1) * c - s) / a0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double x = buffer.getSample(ch, i);
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            buffer.setSample(ch, i, (float) y);
        }
    }
}

} // namespace gvtest

class AnalyzeTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = gvtest::makeScratchFolder("grivo-analyze");
        ASSERT_TRUE(folder.isDirectory());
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
                buffer.setSample(ch, i, (float) (amp * std::sin(2.0 * gvtest::kPi * 997.0 * i / rate)));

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

    /** The tool's command line, from the scratch folder when `inFolder` (so that relative names are the
        folder's files), with `redirection` (say "< list.txt" or "> out.jsonl") after it. The processor
        inside reads the per-user settings file: HOME is the scratch folder, so a developer's saved
        defaults stay out. */
    juce::String commandLine(const juce::StringArray& args, const juce::String& redirection = {},
                             bool inFolder = false) const
    {
        juce::String command = inFolder ? "cd " + folder.getFullPathName().quoted() + " && " : juce::String();
        command << "HOME=" << folder.getFullPathName().quoted() << " "
                << juce::String(GRIVO_ANALYZE_BINARY).quoted();
        for (const auto& a : args)
            command << " " << a.quoted();
        if (redirection.isNotEmpty())
            command << " " << redirection;
        return command;
    }

    gvtest::RunResult run(const juce::StringArray& args, const juce::String& redirection = {},
                          bool inFolder = false)
    {
        const auto errFile = folder.getChildFile("stderr.txt");
        const auto command =
            commandLine(args, redirection, inFolder) + " 2>" + errFile.getFullPathName().quoted();

        juce::ChildProcess process;
        gvtest::RunResult result;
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
