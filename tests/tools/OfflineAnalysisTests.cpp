// The offline analysis divides its work in several ways: one thread or two, everything the plug-in
// computes or only what the report needs. Every way must print the same report, byte for byte.

#include "OfflineAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** Reads a buffer held in memory as a file would be read. */
class BufferReader : public juce::AudioFormatReader
{
public:
    BufferReader(juce::AudioBuffer<float> b, double rate)
        : juce::AudioFormatReader(nullptr, "buffer"), buffer(std::move(b))
    {
        sampleRate = rate;
        bitsPerSample = 32;
        lengthInSamples = buffer.getNumSamples();
        numChannels = (unsigned int) buffer.getNumChannels();
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
            {
                auto* out = reinterpret_cast<float*>(destChannels[ch]) + startOffsetInDestBuffer;
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto index = startSampleInFile + i;
                    out[i] = index < lengthInSamples ? buffer.getSample(ch, (int) index) : 0.0f;
                }
            }
        return true;
    }

private:
    juce::AudioBuffer<float> buffer;
};

using Signal = std::function<void(int i, double t, float* frame)>;

/** Repeatable noise of about 0.1 RMS, a hash of the frame and channel: the same on every run. */
float noise(int i, int channel)
{
    auto h = (uint32_t) i * 2654435761u ^ (uint32_t) (channel * 40503 + 0x9e3779b9);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (float) (((double) (h & 0xffff) / 32767.5 - 1.0) * 0.17);
}

/** A programme of `seconds` at `rate`, one or two channels, filled frame by frame. */
juce::AudioBuffer<float> make(int channels, double rate, double seconds, const Signal& signal)
{
    const int n = (int) std::lround(seconds * rate);
    juce::AudioBuffer<float> buffer(channels, n);
    float frame[2] = {};
    for (int i = 0; i < n; ++i)
    {
        signal(i, i / rate, frame);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample(ch, i, frame[ch]);
    }
    return buffer;
}

struct Programme
{
    const char* name;
    int channels;
    double rate;
    double seconds;
    Signal signal;
    const char* shows = "";
};

std::string reportOf(const Programme& p, bool pipelined, bool everything)
{
    BufferReader reader(make(p.channels, p.rate, p.seconds, p.signal), p.rate);
    gvtool::OfflineOptions options;
    options.pipelined = pipelined;
    options.everything = everything;
    return gvtool::toJson(gvtool::analyse(reader, p.name, options));
}
} // namespace

TEST(OfflineAnalysis, EveryDivisionOfTheWorkPrintsTheSameReport)
{
    const Programme programmes[] = {
        // Wide, partly anti-phase lows and a true peak over the ceiling from 1.5 s on: band, true-peak
        // and loudness warnings, all on the audio clock; the length ends between two publications.
        {"warnings", 2, 48000.0, 2.11,
         [](int i, double t, float* f)
         {
             const double level = t < 1.5 ? 0.1 : 1.0;
             const double low = 0.3 * std::sin(2.0 * kPi * 60.0 * t);
             const double tone = level * std::sin(2.0 * kPi * 997.0 * t + 0.3);
             f[0] = (float) (0.5 * tone + low) + noise(i, 0);
             f[1] = (float) (0.5 * tone - low) + noise(i, 1);
         },
         "{\"id\":\"truePeak\",\"time\":1.518"},
        // A mono file at 44.1 kHz with steps of level: loudness range, DR and the short-term maximum.
        {"mono", 1, 44100.0, 3.3,
         [](int, double t, float* f)
         { f[0] = (float) ((std::fmod(t, 2.0) < 1.0 ? 0.5 : 0.05) * std::sin(2.0 * kPi * 440.0 * t)); },
         "\"channels\":1"},
        // Non-finite samples and a rate of 96 kHz, whose true peak runs at 2x.
        {"odd", 2, 96000.0, 1.4,
         [](int i, double t, float* f)
         {
             f[0] = i % 10007 == 5 ? NAN : (float) (0.7 * std::sin(2.0 * kPi * 5000.0 * t));
             f[1] = i % 20011 == 7 ? INFINITY : noise(i, 1);
         },
         "\"samplePeakDbfs\":-3.10"},
    };

    for (const auto& p : programmes)
    {
        // The single-threaded run of everything is the reference.
        const auto reference = reportOf(p, false, true);
        EXPECT_NE(reference.find(p.shows), std::string::npos) << reference;
        for (const auto& [pipelined, everything] : {std::pair{true, true}, {false, false}, {true, false}})
            EXPECT_EQ(reportOf(p, pipelined, everything), reference)
                << p.name << (pipelined ? " on two threads" : " on one thread")
                << (everything ? ", everything" : ", only what the report needs");
    }
}

TEST(OfflineAnalysis, AnEmptyFileGivesNoSnapshotOnEveryPath)
{
    const Programme empty{"empty", 2, 48000.0, 0.0, [](int, double, float*) {}};
    const auto reference = reportOf(empty, false, true);
    EXPECT_NE(reference.find("\"snapshots\":0"), std::string::npos) << reference;
    EXPECT_EQ(reportOf(empty, true, false), reference);
}
