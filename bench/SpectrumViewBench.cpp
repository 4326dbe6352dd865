// Painting the spectrum view under a busy, realistic load, at the design size (972 x 418) and at 2x.
// The figure that matters is the time per paint against the editor's 33 ms refresh: one paint should
// cost at most about a tenth of it at 1x.

#include "SpectrumView.h"
#include "Themes.h"
#include "analysis/CurveHelpers.h"
#include "traces/TraceGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{

constexpr int kWidth = 972;
constexpr int kHeight = 418;

/** Pink noise as the analysis shows it on the 1/24-octave grid: -3 dB per octave around level at 1 kHz,
    with the seeded scatter of a measured band (wide where a band holds few FFT bins, at the bottom),
    smoothed at the factory display smoothing as the analysis thread does before publishing. */
std::vector<double> pink(double level, unsigned seed, size_t n)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> scatter(0.0, 1.0);
    std::vector<double> out;
    for (size_t j = 0; j < n; ++j)
    {
        const double f = gv::gridFrequency(static_cast<int>(j));
        const double spread = std::clamp(6.0 / std::sqrt(f / 20.0), 0.4, 6.0);
        out.push_back(level - 3.0 * std::log2(f / 1000.0) + spread * scatter(rng));
    }
    gv::smoothLive(out, gv::ViewSettings{}.smoothing, gv::SmoothShape::True);
    return out;
}

gv::Snapshot busySnapshot(bool multi, unsigned seed)
{
    gv::Snapshot s;
    const size_t n = static_cast<size_t>(gv::kGridPoints);
    for (size_t j = 0; j < n; ++j)
        s.hz.push_back(gv::gridFrequency(static_cast<int>(j)));
    s.db = pink(-30.0, seed + 1, n);
    s.db2 = pink(-33.0, seed + 2, n);
    s.second = pink(-26.0, seed + 3, n);
    s.third = pink(-28.0, seed + 4, n);
    s.mask = pink(-60.0, seed + 5, n);
    for (int i = 0; i < 24; ++i)
    {
        const double f = 40.0 * std::pow(2.0, i / 3.0);
        s.resonances.push_back({f, -30.0 - 3.0 * std::log2(f / 1000.0) + 4.0, i % 2 == 0});
    }
    if (multi)
        for (int k = 0; k < 5; ++k)
            s.multi.push_back({k, pink(-30.0 - k, seed + 10u + static_cast<unsigned>(k), n),
                               pink(-26.0 - k, seed + 20u + static_cast<unsigned>(k), n),
                               pink(-28.0 - k, seed + 30u + static_cast<unsigned>(k), n)});
    s.liveAvg = pink(-31.0, 6, n);
    s.liveSeconds = 20.0;
    return s;
}

std::vector<gv::Trace> busyRows()
{
    std::vector<gv::Trace> rows;
    for (int r = 0; r < 8; ++r)
    {
        gv::Trace t;
        t.colour = r;
        t.reference = r == 0;
        t.db = pink(-36.0 - r, 100u + static_cast<unsigned>(r), static_cast<size_t>(gv::kGridPoints));
        for (int s = 0; s < 3; ++s)
        {
            gv::Trace sec;
            sec.db = pink(-40.0 - r - s, 200u + static_cast<unsigned>(r * 3 + s),
                          static_cast<size_t>(gv::kGridPoints));
            t.sections.push_back(sec);
        }
        rows.push_back(t);
    }
    return rows;
}

void paintView(benchmark::State& state, bool multi, float scale)
{
    SpectrumView view;
    view.setSize(kWidth, kHeight);
    gv::ViewSettings v;
    v.filled = true;
    view.setSettings(v);
    // Two snapshots in turn, as new analysis arrives on every refresh.
    const gv::Snapshot snapshots[2] = {busySnapshot(multi, 0), busySnapshot(multi, 1000)};
    view.setSnapshot(snapshots[0]);
    gv::TraceView tv;
    tv.filled = true;
    tv.guide3 = true;
    tv.guide6 = true;
    view.setTraces(busyRows(), gv::DeltaPair{}, tv, 1);
    view.setWarningBand(2000.0, 5000.0);

    juce::Image image(juce::Image::ARGB, juce::roundToInt(kWidth * scale), juce::roundToInt(kHeight * scale),
                      true);
    size_t turn = 0;
    const double start = juce::Time::getMillisecondCounterHiRes();
    for (auto _ : state)
    {
        view.setSnapshot(snapshots[++turn % 2]);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        view.paintEntireComponent(g, false);
    }
    // The editor refreshes every 33 ms: the share of that period one paint takes (wall clock).
    const double perPaint =
        (juce::Time::getMillisecondCounterHiRes() - start) / static_cast<double>(state.iterations());
    state.counters["shareOf33ms"] = perPaint / 33.0;
}

void BM_SpectrumViewStereo1x(benchmark::State& state)
{
    paintView(state, false, 1.0f);
}

void BM_SpectrumViewStereo2x(benchmark::State& state)
{
    paintView(state, false, 2.0f);
}

void BM_SpectrumViewMulti1x(benchmark::State& state)
{
    paintView(state, true, 1.0f);
}

void BM_SpectrumViewMulti2x(benchmark::State& state)
{
    paintView(state, true, 2.0f);
}

} // namespace

BENCHMARK(BM_SpectrumViewStereo1x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumViewStereo2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumViewMulti1x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumViewMulti2x)->Unit(benchmark::kMillisecond);
