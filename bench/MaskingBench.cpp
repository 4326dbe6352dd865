#include "analysis/MaskingModel.h"
#include "analysis/Spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// The auditory model's work in one publication with earModel on, at 48 kHz (293 bands): both
// thresholds and the resonance search, into fresh result vectors as a new snapshot has them. The
// main analyser has heard pink-ish noise with a few tones, so partitions mask and peaks exist.
// periodShare is the time taken over the 33 ms between publications.
static void maskingPublication(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;
    constexpr double period = 0.033;
    gv::Spectrum spectrum;
    spectrum.sizeIndex = 3;
    spectrum.tonalityOn = true;
    spectrum.prepare(rate);

    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> x((size_t) rate);
    double lowPassed = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        lowPassed += 0.1 * (noise(rng) - lowPassed);
        const double t = (double) n / rate;
        x[n] = (float) (lowPassed + 0.3 * std::sin(twoPi * 110.0 * t) + 0.1 * std::sin(twoPi * 1250.0 * t) +
                        0.02 * std::sin(twoPi * 5200.0 * t));
    }
    spectrum.push(x.data(), (int) x.size());

    std::vector<double> centres, db;
    for (size_t j = 0; j < spectrum.bands.size(); ++j)
    {
        centres.push_back(spectrum.bands[j].centre);
        db.push_back(spectrum.value(gv::SpecType::RT, (int) j));
    }
    gv::MaskingModel model;
    model.prepare(centres);
    const std::vector<double> noPartner;

    for (auto _ : state)
    {
        std::vector<double> mask;
        std::vector<gv::Resonance> resonances;
        model.evaluate(db, noPartner, spectrum, 83.0, mask, resonances);
        benchmark::DoNotOptimize(mask.data());
        benchmark::DoNotOptimize(resonances.data());
    }
    state.counters["bands"] = (double) centres.size();
    state.counters["periodShare"] = benchmark::Counter(
        (double) state.iterations() * period, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(maskingPublication)->Unit(benchmark::kMicrosecond);
