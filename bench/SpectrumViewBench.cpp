// Painting the spectrum view under a busy, realistic load, at the design size (972 x 418) and at 2x.
// The figure that matters is the time per paint against the editor's 33 ms refresh: one paint should
// cost at most about a tenth of it at 1x.

#include "BusyEditorData.h"
#include "SpectrumView.h"
#include "Themes.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kWidth = 972;
constexpr int kHeight = 418;

void paintView(benchmark::State& state, bool multi, float scale)
{
    SpectrumView view;
    view.setSize(kWidth, kHeight);
    gv::ViewSettings v;
    v.filled = true;
    view.setSettings(v);
    // Two snapshots in turn, as new analysis arrives on every refresh.
    const gv::Snapshot snapshots[2] = {gvbench::busySnapshot(multi, 0), gvbench::busySnapshot(multi, 1000)};
    view.setSnapshot(snapshots[0]);
    gv::TraceView tv;
    tv.filled = true;
    tv.guide3 = true;
    tv.guide6 = true;
    view.setTraces(gvbench::busyRows(), gv::DeltaPair{}, tv, 1);
    view.setWarningBand(2000.0, 5000.0);

    juce::Image image(juce::Image::ARGB, juce::roundToInt(kWidth * scale), juce::roundToInt(kHeight * scale),
                      true);
    size_t turn = 0;
    const auto paint = [&]
    {
        view.setSnapshot(snapshots[++turn % 2]);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        view.paintEntireComponent(g, false);
    };
    // The first paints load glyphs and build the backdrop, once for the hours the view stays open: they
    // are left out of the figure.
    for (int i = 0; i < 4; ++i)
        paint();
    const double start = juce::Time::getMillisecondCounterHiRes();
    for (auto _ : state)
        paint();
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
