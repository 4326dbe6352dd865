// The offline analysis divides its work in several ways: one thread or two (three with the long-term
// average), everything the plug-in computes or only what the report needs. Every way must print the
// same report and the same timeline, byte for byte. The built-in demo is held to what it promises.

#include "DemoSignal.h"
#include "OfflineAnalysis.h"
#include "PluginProcessor.h"
#include "Timeline.h"
#include "traces/AudioJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

/** The JSON line and the timeline of a run. */
std::pair<std::string, std::string> reportOf(const Programme& p, bool pipelined, bool everything)
{
    BufferReader reader(make(p.channels, p.rate, p.seconds, p.signal), p.rate);
    gvtool::OfflineOptions options;
    options.pipelined = pipelined;
    options.everything = everything;
    std::string timeline;
    options.onPublication = [&timeline](const gvtool::Publication& publication)
    { timeline += gvtool::TimelineFile::row(publication) + "\n"; };
    return {gvtool::toJson(gvtool::analyse(reader, p.name, options)), timeline};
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
        const auto [reference, timeline] = reportOf(p, false, true);
        EXPECT_NE(reference.find(p.shows), std::string::npos) << reference;
        EXPECT_EQ(std::count(timeline.begin(), timeline.end(), '\n'),
                  std::stoi(reference.substr(reference.find("\"snapshots\":") + 12)));
        for (const auto& [pipelined, everything] : {std::pair{true, true}, {false, false}, {true, false}})
        {
            const auto again = reportOf(p, pipelined, everything);
            const auto label = std::string(p.name) + (pipelined ? " on two threads" : " on one thread") +
                               (everything ? ", everything" : ", only what the report needs");
            EXPECT_EQ(again.first, reference) << label;
            EXPECT_EQ(again.second, timeline) << label;
        }
    }
}

TEST(OfflineAnalysis, AnEmptyFileGivesNoSnapshotOnEveryPath)
{
    const Programme empty{"empty", 2, 48000.0, 0.0, [](int, double, float*) {}};
    const auto reference = reportOf(empty, false, true);
    EXPECT_NE(reference.first.find("\"snapshots\":0"), std::string::npos) << reference.first;
    EXPECT_TRUE(reference.second.empty());
    EXPECT_EQ(reportOf(empty, true, false), reference);
}

TEST(OfflineAnalysis, TheLongTermAverageIsLoadAudiosOnEveryPath)
{
    // Stereo programme material and a mono file at another rate, each read as LOAD AUDIO reads it.
    const Programme programmes[] = {
        {"stereo", 2, 48000.0, 3.3,
         [](int i, double t, float* f)
         {
             const double tone = 0.2 * std::sin(2.0 * kPi * 440.0 * t);
             f[0] = (float) tone + noise(i, 0);
             f[1] = (float) (0.5 * tone) + noise(i, 1);
         }},
        {"mono", 1, 44100.0, 2.0, [](int i, double, float* f) { f[0] = i % 5003 == 3 ? NAN : noise(i, 0); }},
    };
    for (const auto& p : programmes)
    {
        BufferReader forJob(make(p.channels, p.rate, p.seconds, p.signal), p.rate);
        const auto loadAudio = gv::AudioJob::analyse(forJob, gv::ViewSettings(), [](double) { return true; });
        ASSERT_TRUE(loadAudio.has_value());
        ASSERT_EQ(loadAudio->db.size(), 294u);
        for (const bool pipelined : {true, false})
        {
            BufferReader reader(make(p.channels, p.rate, p.seconds, p.signal), p.rate);
            gvtool::OfflineOptions options;
            options.pipelined = pipelined;
            options.longTermAverage = true;
            const auto report = gvtool::analyse(reader, p.name, options);
            EXPECT_EQ(report.average.db, loadAudio->db) << p.name << pipelined;
            EXPECT_EQ(report.average.meta.seconds, loadAudio->meta.seconds) << p.name;
            EXPECT_EQ(report.average.meta.channel, p.channels == 2 ? "L+R" : "MONO");
        }
    }
}

TEST(OfflineAnalysis, TheDemoShowsDynamicsWidthAndAnAudibleResonanceWithoutAWarning)
{
    const auto demo = gvtool::makeDemoReader();
    gvtool::OfflineOptions options;
    options.everything = true;
    options.atStart = [](GrivoAudioProcessor& processor)
    {
        auto view = processor.currentView();
        view.earModel = true;
        processor.setView(view);
    };
    gv::Snapshot last;
    options.atEnd = [&last](GrivoAudioProcessor& processor, const gvtool::OfflineReport&)
    { processor.analysis.readSnapshot(last, -1); };
    const auto report = gvtool::analyse(*demo, "demo", options);
    const auto json = gvtool::toJson(report);

    EXPECT_GE(report.seconds, 30.0) << "at least ten 3 s blocks for the DR";
    EXPECT_GE(report.dr, 8.0) << json;
    EXPECT_LE(report.dr, 14.0) << json;
    EXPECT_TRUE(report.warnings.empty()) << json; // no crushed dynamics, nor any other warning
    EXPECT_GE(report.truePeakMaxDbtp - report.integratedLufs, 10.0) << json;
    EXPECT_LT(report.truePeakMaxDbtp, -1.0) << json;
    EXPECT_GE(report.integratedLufs, -20.0) << json;
    EXPECT_LE(report.integratedLufs, -14.0) << json;
    EXPECT_GE(report.loudnessRangeLu, 3.0) << json << " a quieter verse and break";
    EXPECT_GE(report.correlation, 0.5) << json << " wide, but not hollow in mono";
    EXPECT_LE(report.correlation, 0.95) << json << " not mono either";

    const gv::Resonance* ring = nullptr;
    for (const auto& r : last.resonances)
        if (std::abs(r.hz / gvtool::kDemoResonanceHz - 1.0) < 0.03)
            ring = &r;
    ASSERT_NE(ring, nullptr) << last.resonances.size() << " resonances, none at the demo's";
    EXPECT_TRUE(ring->audible);
    EXPECT_LE(last.resonances.size(), 4u) << "a few marks, not a forest";
}
