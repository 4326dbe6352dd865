/*
 * Measures how fast the analysis-side meters process audio, all together and one by one. Signal
 * builds 64 chunks of stereo noise. run() hands consecutive 1024-sample chunks of it to a
 * callback, wrapping round at the end, and then turns the iteration count into samples and a
 * "realtime_x" rate. allMeters prepares every meter at 48 kHz, feeds each chunk to all of them,
 * and at the publication interval reads each one out the way a publisher would. Each of the other
 * functions does the same for one meter, with the result read after the loop so the work cannot be
 * optimised away.
 */
#include "analysis/DynamicRange.h"
#include "analysis/LevelWindow.h"
#include "analysis/RecentTruePeak.h"
#include "analysis/StereoMeters.h"
#include "analysis/Vectorscope.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// 1024 × 64 = 65536 samples per channel.
constexpr int kChunk = 1024;
constexpr int kChunks = 64;

/** 64 chunks (1.4 s) of partly correlated noise, cycled, so that the loop does not replay one chunk. */
struct Signal
{
    std::vector<float> left, right;

    Signal() : left((size_t) kChunk * kChunks), right((size_t) kChunk * kChunks)
    {
        // A fixed seed, so every run feeds identical audio.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise(random);
            // 0.7 × 0.5 + 0.3 × 0.5 = 0.5, so right stays inside the same -0.5..0.5 range as left.
            right[i] = 0.7f * left[i] + 0.3f * noise(random);
        }
    }
};

template <typename Feed>
void run(benchmark::State& state, double rate, Feed&& feed)
{
    // Built before the timed loop, so generating the noise is not measured.
    const Signal signal;
    int c = 0;
    for (auto _ : state)
    {
        const size_t offset = (size_t) c * kChunk;
        feed(signal.left.data() + offset, signal.right.data() + offset);
        // After chunk 63 the index returns to 0.
        c = (c + 1) % kChunks;
    }
    // Samples per channel: each iteration feeds exactly one chunk.
    const double samples = (double) state.iterations() * kChunk;
    // Dividing by the rate converts samples into seconds of audio; kIsRate then divides that by
    // the benchmark's measured time.
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed((int64_t) samples);
}

/** "realtime_x" is seconds of 48 kHz stereo audio the whole analysis-side meter set handles per CPU
    second, fed in analysis-thread chunks of 1024 samples, with one publication read-out per 33 ms. */
void allMeters(benchmark::State& state)
{
    const double rate = 48000.0;
    gv::StereoMeters stereo;
    gv::LevelWindow window;
    gv::DynamicRange dr;
    gv::RecentTruePeak truePeak;
    gv::Vectorscope scope;
    stereo.prepare(rate);
    window.prepare(rate);
    dr.prepare(rate);
    truePeak.prepare(rate);

    std::vector<gv::ScopePoint> points;
    // (int) (0.033 × 48000) = 1584 samples between read-outs.
    const int samplesPerPublication = (int) (0.033 * rate);
    int sincePublication = 0;
    run(state, rate,
        [&](const float* l, const float* r)
        {
            stereo.process(l, r, kChunk);
            window.process(l, r, kChunk);
            dr.process(l, r, kChunk);
            truePeak.process(l, r, kChunk);
            scope.process(l, r, kChunk);

            sincePublication += kChunk;
            if (sincePublication >= samplesPerPublication)
            {
                // Subtracting instead of zeroing carries the remainder: 1024 → 2048 triggers a
                // read-out and leaves 464, then 1488, then 2512 triggers another and leaves 928,
                // so read-outs average one per 1584 samples.
                sincePublication -= samplesPerPublication;
                // DoNotOptimize keeps each read-out from being dropped as unused.
                benchmark::DoNotOptimize(stereo.whole());
                for (int b = 0; b < gv::StereoMeters::kBands; ++b)
                    benchmark::DoNotOptimize(stereo.band(b));
                benchmark::DoNotOptimize(window.read());
                benchmark::DoNotOptimize(dr.value());
                benchmark::DoNotOptimize(truePeak.take());
                // points is declared outside the lambda, so every copy reuses the same vector.
                scope.copyTo(points);
                benchmark::DoNotOptimize(points.data());
            }
        });
}

/** The same figure for each meter alone, to show where the time goes; the stereo meters with either
    kernel. */
void stereoMeters(benchmark::State& state, gv::StereoMeters::Instructions instructions)
{
    gv::StereoMeters meters;
    // The second argument chooses the kernel that process runs.
    meters.prepare(48000.0, instructions);
    run(state, 48000.0, [&](const float* l, const float* r) { meters.process(l, r, kChunk); });
    // Reading the result after the loop ties the timed work to an observed value.
    benchmark::DoNotOptimize(meters.whole());
}

void levelWindow(benchmark::State& state)
{
    gv::LevelWindow window;
    window.prepare(48000.0);
    run(state, 48000.0, [&](const float* l, const float* r) { window.process(l, r, kChunk); });
    benchmark::DoNotOptimize(window.read());
}

void dynamicRange(benchmark::State& state)
{
    gv::DynamicRange dr;
    dr.prepare(48000.0);
    run(state, 48000.0, [&](const float* l, const float* r) { dr.process(l, r, kChunk); });
    benchmark::DoNotOptimize(dr.value());
}

void recentTruePeak(benchmark::State& state)
{
    gv::RecentTruePeak truePeak;
    truePeak.prepare(48000.0);
    run(state, 48000.0, [&](const float* l, const float* r) { truePeak.process(l, r, kChunk); });
    benchmark::DoNotOptimize(truePeak.take());
}

void vectorscope(benchmark::State& state)
{
    gv::Vectorscope scope;
    run(state, 48000.0, [&](const float* l, const float* r) { scope.process(l, r, kChunk); });
    std::vector<gv::ScopePoint> points;
    scope.copyTo(points);
    benchmark::DoNotOptimize(points.data());
}
} // namespace

BENCHMARK(allMeters);
// BENCHMARK_CAPTURE registers stereoMeters twice, with the names best and sse2, one for each
// Instructions value.
BENCHMARK_CAPTURE(stereoMeters, best, gv::StereoMeters::Instructions::best);
BENCHMARK_CAPTURE(stereoMeters, sse2, gv::StereoMeters::Instructions::sse2);
BENCHMARK(levelWindow);
BENCHMARK(dynamicRange);
BENCHMARK(recentTruePeak);
BENCHMARK(vectorscope);
