// The star level follow each processor runs 20 times a second on the message thread, editor or not:
// a tick when nothing new was analysed (the transport stands, with the analysis still publishing on
// wall time or not), and a tick that moves the star. "shareOfPeriod" is one tick's time over the 50 ms
// between two ticks: the share of a core the follow takes.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double kRate = 48000.0;

/** A processor on the audio clock with four seconds of stereo noise analysed and a star 20 dB under
    the live average, its follow ticked by hand on a clock of 50 ms steps. */
struct Following
{
    Following()
    {
        processor.analysis.useAudioClock(true);
        processor.prepareToPlay(kRate, 512);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < (int) (4.0 * kRate / 512); ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, noise(random));
            processor.processBlock(buffer, midi);
            while (processor.analysis.stepOnAudioClock())
            {
            }
        }
        gv::Snapshot snapshot;
        processor.analysis.readSnapshot(snapshot, -1);
        gv::Trace star;
        star.reference = true;
        star.db = snapshot.liveAvg;
        for (auto& v : star.db)
            if (v > -999.0)
                v -= 20.0;
        processor.traces().setTrace(0, star);
    }

    void tick()
    {
        clockMs += gv::StarLevelFollow::kIntervalMs;
        processor.starLevelFollow().tick(clockMs);
    }

    double offset() { return processor.traces().trace({0, -1}).offset; }

    GrivoAudioProcessor processor;
    double clockMs = 1000.0;
};

void shareOfPeriod(benchmark::State& state)
{
    state.counters["shareOfPeriod"] =
        benchmark::Counter(gv::StarLevelFollow::kIntervalMs / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** The star has reached the live level and nothing new comes: the tick compares and leaves. */
void BM_StarFollowSettled(benchmark::State& state)
{
    Following f;
    for (int i = 0; i < 400; ++i)
        f.tick();
    if (f.offset() != 20.0)
        state.SkipWithError("the star did not settle");
    for (auto _ : state)
        f.tick();
    shareOfPeriod(state);
}

/** The transport stands and the analysis publishes on wall time: every tick finds a publication whose
    live average has not changed. */
void BM_StarFollowIdlePublication(benchmark::State& state)
{
    Following f;
    for (int i = 0; i < 400; ++i)
        f.tick();
    for (auto _ : state)
    {
        state.PauseTiming();
        f.processor.analysis.publish(0.05, true);
        state.ResumeTiming();
        f.tick();
    }
    if (f.offset() != 20.0)
        state.SkipWithError("an unchanged live average moved the star");
    shareOfPeriod(state);
}

/** The star on its way to the live level: every tick takes a step. */
void BM_StarFollowStep(benchmark::State& state)
{
    Following f;
    int64_t ticks = 0;
    for (auto _ : state)
    {
        // 100 steps of 0.15 dB stay short of the 20 dB: then the star starts over.
        if (++ticks % 100 == 0)
        {
            state.PauseTiming();
            f.processor.traces().moveOffset({0, -1}, 0.0);
            state.ResumeTiming();
        }
        f.tick();
    }
    shareOfPeriod(state);
}
} // namespace

BENCHMARK(BM_StarFollowSettled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarFollowIdlePublication)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarFollowStep)->Unit(benchmark::kMicrosecond);
