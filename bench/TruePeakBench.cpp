/*
 * Times the true-peak detector, the loudness meter and both together by pushing one fixed
 * 4096-sample block of noise through them sample by sample. The detector runs at four sample rates
 * with the best kernel and with SSE forced, the meter alone and the stereo pair at 48 kHz. Each
 * benchmark reports audio seconds handled per second and samples processed. The stereo cases use
 * the same block read forwards for the left channel and backwards for the right.
 */
#include "analysis/LoudnessMeter.h"
#include "analysis/TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 4096;

std::vector<float> noiseBlock()
{
    // A fixed seed gives every run and every benchmark the same samples, so figures compare across
    // kernels and rates.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(kBlock);
    for (float& x : block)
        x = noise(random);
    return block;
}

/** "realtime_x" is seconds of audio at the benchmarked rate handled per CPU second (one channel); the label
    names the kernel that ran. */
void runTruePeak(benchmark::State& state, gv::TruePeakDetector::Instructions instructions)
{
    // The rate comes from the Arg of the registration, e.g. 48000.
    const double rate = (double) state.range(0);
    const std::vector<float> block = noiseBlock();
    gv::TruePeakDetector detector;
    detector.prepare(rate, instructions);
    // Read after prepare, so the label names the kernel the detector actually set up, not the one
    // requested.
    state.SetLabel(detector.usesAvx2() ? "AVX2" : "SSE");

    for (auto _ : state)
    {
        float peak = 0.0f;
        for (float x : block)
            peak = std::max(peak, detector.push(x));
        // Keeps the peak alive so the pushes are not dropped as unused work.
        benchmark::DoNotOptimize(peak);
    }

    const double samples = (double) state.iterations() * kBlock;
    // At 48000 Hz one iteration's 4096 samples are about 0.0853 s of audio; kIsRate divides the
    // summed seconds by the measured time.
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed((int64_t) samples);
}

void truePeak(benchmark::State& state)
{
    runTruePeak(state, gv::TruePeakDetector::Instructions::best);
}

void truePeakSse(benchmark::State& state)
{
    runTruePeak(state, gv::TruePeakDetector::Instructions::sse);
}

/** "realtime_x" is seconds of stereo audio at the benchmarked rate handled per CPU second. */
void loudness(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const std::vector<float> left = noiseBlock();
    gv::LoudnessMeter meter;
    meter.prepare(rate);

    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
            meter.push(left[(size_t) i], left[(size_t) (kBlock - 1 - i)]);
        benchmark::DoNotOptimize(meter.integrated());
    }

    const double samples = (double) state.iterations() * kBlock;
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed((int64_t) samples);
}

/** The per-sample metering of the audio callback: the loudness meter and one detector per channel.
    "realtime_x" is seconds of stereo audio handled per CPU second. */
void stereoMetering(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const std::vector<float> left = noiseBlock();
    gv::LoudnessMeter meter;
    meter.prepare(rate);
    // One detector per channel, each keeping its own state across the stereo stream.
    gv::TruePeakDetector detectors[2];
    for (gv::TruePeakDetector& detector : detectors)
        detector.prepare(rate);

    for (auto _ : state)
    {
        float peak = 0.0f;
        for (int i = 0; i < kBlock; ++i)
        {
            const float l = left[(size_t) i], r = left[(size_t) (kBlock - 1 - i)];
            meter.push(l, r);
            peak = std::max(peak, std::max(detectors[0].push(l), detectors[1].push(r)));
        }
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(meter.integrated());
    }

    const double samples = (double) state.iterations() * kBlock;
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed((int64_t) samples);
}
} // namespace

BENCHMARK(truePeak)->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
BENCHMARK(truePeakSse)->ArgName("rate")->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
BENCHMARK(loudness)->ArgName("rate")->Arg(48000);
BENCHMARK(stereoMetering)->ArgName("rate")->Arg(48000);
