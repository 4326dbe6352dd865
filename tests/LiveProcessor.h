#pragma once

// A GrivoAudioProcessor fed with generated audio the way an offline render feeds a plug-in, and the
// snapshots it publishes: by default with its analysis loop on the audio clock (a publication every
// 33 ms of audio, deterministic and without waiting), or with its thread running as in a host.

#include "PinkFilter.h"
#include "PluginProcessor.h"

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace gvtest
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

/** A signal per channel at an RMS-ish level: a sine (hz > 0), white noise (hz == 0) or pink noise
    (hz < 0); silence by default. */
struct Channel
{
    double hz = 0.0;
    double dbfs = -1000.0;
    double sign = 1.0;
};

constexpr double kPink = -1.0;

/** What drives the analysis loop: the audio itself, or the thread on wall time. */
enum class Clock
{
    Audio,
    Wall
};

class LiveProcessor
{
public:
    /** Waits of 2 ms before a wait on the thread gives up: 20 s, a deadline that a loaded machine meets.
        A wait that is met ends at once. */
    static constexpr int kWaits = 10000;

    explicit LiveProcessor(double rate = kRate, bool stereo = true, Clock clock = Clock::Audio)
        : rate(rate), audioClock(clock == Clock::Audio)
    {
        const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor->setBusesLayout(layout);
        processor->analysis.useAudioClock(audioClock);
        processor->prepareToPlay(rate, 512);
    }

    /** Feeds `seconds` of audio, waiting for FIFO room like an offline render, then waits until the
        thread has analysed everything and published a snapshot that covers it. */
    const gv::Snapshot& feed(double seconds, Channel left, Channel right = {})
    {
        lastLeft = left;
        lastRight = right;
        const int channels = processor->getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer(channels, 512);
        juce::MidiBuffer midi;
        const auto total = (int64_t) std::llround(seconds * rate);
        for (int64_t done = 0; done < total; done += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const double t = (double) (position + i) / rate;
                buffer.setSample(0, i, sample(left, t));
                if (channels > 1)
                    buffer.setSample(1, i, sample(right, t));
            }
            while (processor->analysis.fifo.getFreeSpace() < 512)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            processor->processBlock(buffer, midi);
            position += 512;
            fed += 512;
            if (audioClock)
                while (processor->analysis.stepOnAudioClock())
                    processor->analysis.readSnapshot(latest, -1);
        }
        return settle();
    }

    /** Waits for a publication that covers every sample fed so far (on the audio clock: the newest,
        which covers all but the last 33 ms at most). */
    const gv::Snapshot& settle()
    {
        if (audioClock)
        {
            processor->analysis.readSnapshot(latest, -1);
            return latest;
        }
        for (int i = 0; i < kWaits && processor->analysis.samplesAnalysed() < fed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return next();
    }

    /** Waits for the next publication; on the audio clock, feeds one more publication interval of the
        signal fed last. */
    const gv::Snapshot& next()
    {
        if (audioClock)
            return feed((double) processor->analysis.audioClockInterval() / rate, lastLeft, lastRight);
        const int seq = latest.seq;
        for (int i = 0; i < kWaits; ++i)
        {
            processor->analysis.readSnapshot(latest, -1);
            if (latest.seq != seq)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A publication may have started before the last chunk arrived; the one after it covers all.
        const int first = latest.seq;
        for (int i = 0; i < kWaits && latest.seq == first; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            processor->analysis.readSnapshot(latest, -1);
        }
        return latest;
    }

    /** Waits up to `ms` for finished traces and returns them. */
    std::vector<gv::TraceResult> results(int ms = 2 * kWaits)
    {
        std::vector<gv::TraceResult> out;
        if (audioClock)
        {
            next();
            return processor->analysis.takeTraceResults();
        }
        for (int waited = 0; waited <= ms && out.empty(); waited += 5)
        {
            out = processor->analysis.takeTraceResults();
            if (out.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }

    void request(gv::TraceRef ref, gv::TraceRequest request, int source = -1, gv::SectionPlan plan = {})
    {
        processor->analysis.requestTrace(ref, request, source, plan);
        next();
    }

    void changeView(const std::function<void(gv::ViewSettings&)>& change)
    {
        auto v = processor->currentView();
        change(v);
        processor->setView(v);
        next();
    }

    std::unique_ptr<GrivoAudioProcessor> processor = std::make_unique<GrivoAudioProcessor>();
    gv::Snapshot latest;
    double rate;
    bool audioClock;
    Channel lastLeft, lastRight;
    int64_t position = 0;
    int64_t fed = 0;

private:
    float sample(const Channel& c, double t)
    {
        const double amp = c.sign * std::pow(10.0, c.dbfs / 20.0);
        if (c.hz > 0.0)
            return (float) (amp * std::sin(2.0 * kPi * c.hz * t));
        const double white = noise(rng) * std::sqrt(3.0);
        if (c.hz == 0.0)
            return (float) (amp * white);
        return (float) (amp * 0.11 * pink(white));
    }

    PinkFilter pink;

    std::mt19937 rng{42};
    std::uniform_real_distribution<double> noise{-1.0, 1.0};
};

/** Index of the band nearest to a frequency. */
inline size_t bandAt(const gv::Snapshot& s, double hz)
{
    size_t best = 0;
    for (size_t j = 0; j < s.hz.size(); ++j)
        if (std::abs(std::log(s.hz[j] / hz)) < std::abs(std::log(s.hz[best] / hz)))
            best = j;
    return best;
}

inline double peakNear(const std::vector<double>& curve, size_t band)
{
    double best = -1000.0;
    for (size_t j = band > 3 ? band - 3 : 0; j < std::min(curve.size(), band + 4); ++j)
        best = std::max(best, curve[j]);
    return best;
}
} // namespace gvtest
