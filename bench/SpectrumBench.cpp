#include "analysis/Fft.h"
#include "analysis/Spectrum.h"
#include "traces/LongTermAverage.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace
{
std::vector<double> randomSignal(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, 0.3);
    std::vector<double> x((size_t) count);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

/** A second of stereo noise at 48 kHz, two independent channels, handed out piece by piece round and
    round without running past the end. */
struct StereoNoise
{
    StereoNoise(unsigned leftSeed, unsigned rightSeed)
    {
        const auto l = randomSignal(48000, leftSeed), r = randomSignal(48000, rightSeed);
        left.assign(l.begin(), l.end());
        right.assign(r.begin(), r.end());
    }

    /** The start of the next `frames` of each channel. */
    std::array<const float*, 2> next(size_t frames)
    {
        const std::array<const float*, 2> piece{left.data() + position, right.data() + position};
        position = position + 2 * frames <= left.size() ? position + frames : 0;
        return piece;
    }

    std::vector<float> left, right;
    size_t position = 0;
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Our transform of a real block (imaginary parts zero), out of place, next to FFTW's out-of-place
// complex double transform of the same size (FFTW_MEASURE plan). Both run in alternating batches in
// the same loop, so that a busy machine slows both alike; fftwRatio is our time over FFTW's.
static void BM_FftAgainstFftw(benchmark::State& state)
{
    const int order = (int) state.range(0);
    const int n = 1 << order;
    const int batch = std::max(1, 65536 / n);

    gv::Fft fft;
    fft.prepare(order);
    const auto re = randomSignal(n, 1);
    const std::vector<double> im((size_t) n, 0.0);
    gv::AlignedVector<double> outRe((size_t) n), outIm((size_t) n);

    fftw_complex* in = fftw_alloc_complex((size_t) n);
    fftw_complex* out = fftw_alloc_complex((size_t) n);
    const fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
    for (int i = 0; i < n; ++i)
    {
        in[i][0] = re[(size_t) i];
        in[i][1] = 0.0;
    }

    double ours = 0.0, theirs = 0.0;
    for (auto _ : state)
    {
        const double t0 = wallSeconds();
        for (int b = 0; b < batch; ++b)
        {
            fft.perform(re.data(), im.data(), outRe.data(), outIm.data());
            benchmark::DoNotOptimize(outRe.data());
            benchmark::ClobberMemory();
        }
        const double t1 = wallSeconds();
        for (int b = 0; b < batch; ++b)
        {
            fftw_execute(plan);
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
        theirs += wallSeconds() - t1;
        ours += t1 - t0;
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);

    const double runs = (double) state.iterations() * batch;
    state.counters["oursUs"] = 1e6 * ours / runs;
    state.counters["fftwUs"] = 1e6 * theirs / runs;
    state.counters["fftwRatio"] = ours / theirs;
}
BENCHMARK(BM_FftAgainstFftw)->DenseRange(10, 15);

// One analysis (window, FFT, bin levels, bands and running values) at 48 kHz, Blackman-Harris.
static void BM_Analyse(benchmark::State& state)
{
    gv::Spectrum s;
    s.sizeIndex = (int) state.range(0);
    s.overlap = 0.0;
    s.prepare(48000.0);
    s.accumulating = true;
    const int n = s.blockSize();
    const auto x = randomSignal(n, 3);
    std::vector<float> block(x.begin(), x.end());
    s.push(block.data(), n);
    for (auto _ : state)
    {
        s.analyse(n);
        benchmark::ClobberMemory();
    }
    state.counters["blockSize"] = n;
}
BENCHMARK(BM_Analyse)->DenseRange(0, 5);

// The factory analysis: 8192 points, 77.1 % overlap, L+R as two spectra, at 48 kHz, with and
// without the tonality estimate. corePercent is CPU time per second of audio, in percent of one core.
static void BM_DefaultAnalysisLoad(benchmark::State& state)
{
    const bool tonality = state.range(0) != 0;
    gv::Spectrum left, right;
    for (auto* s : {&left, &right})
    {
        s->sizeIndex = 3;
        s->overlap = 77.1;
        s->avgTime = 0.538;
        s->fall = 12.0;
        s->prepare(48000.0);
        s->tonalityOn = tonality;
    }
    const int chunk = 1024;
    StereoNoise noise(4, 5);
    const double start = cpuSeconds();
    for (auto _ : state)
    {
        const auto channels = noise.next(chunk);
        left.push(channels[0], chunk);
        right.push(channels[1], chunk);
    }
    const double audioSeconds = (double) state.iterations() * chunk / 48000.0;
    state.counters["corePercent"] = 100.0 * (cpuSeconds() - start) / audioSeconds;
}
BENCHMARK(BM_DefaultAnalysisLoad)->Arg(0)->Arg(1);

// The long-term average of a stereo programme as grivo-analyze --against and LOAD AUDIO take it: factory
// settings (8192 points, 77.1 % overlap, Blackman-Harris), pieces of 4096 frames at 48 kHz.
// realTimeRatio is seconds of audio per second of CPU; usPerAnalysis is one channel's analysis.
static void BM_LongTermAverage(benchmark::State& state)
{
    const gv::ViewSettings settings;
    gv::LongTermAverage average(settings, 48000.0, 2);
    const int piece = 4096;
    StereoNoise noise(6, 7);
    const double start = cpuSeconds();
    for (auto _ : state)
        average.push(noise.next(piece).data(), piece);
    const double cpu = cpuSeconds() - start;
    const double audioSeconds = (double) state.iterations() * piece / 48000.0;
    const double hop = std::lround(8192 * (1.0 - settings.overlap / 100.0));
    state.counters["realTimeRatio"] = audioSeconds / cpu;
    state.counters["usPerAnalysis"] = 1e6 * cpu / (2.0 * audioSeconds * 48000.0 / hop);
}
BENCHMARK(BM_LongTermAverage);
