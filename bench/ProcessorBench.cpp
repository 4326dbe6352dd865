#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
/** The whole audio callback for 48 kHz stereo noise in blocks of state.range(0) samples, with the
    analysis thread draining the FIFO beside it as in a host. "realtime_x" is seconds of audio handled
    per CPU second of the calling thread. */
void processBlock(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int block = (int) state.range(0);
    GrivoAudioProcessor processor;
    processor.prepareToPlay(rate, block);

    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            buffer.setSample(ch, i, noise(random));
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }

    const double samples = (double) state.iterations() * block;
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["dropped"] = (double) processor.analysis.droppedSamples.load();
}
} // namespace

BENCHMARK(processBlock)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
