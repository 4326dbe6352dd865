/*
 * Benchmarks painting the editor's meter views with Google Benchmark, each at window scale 1 and 2
 * (the benchmark argument). One BusyViews object holds every view, already filled with busy data,
 * and all the benchmarks share it. paintView repaints a single view into an image it reuses.
 * BM_AllMeterViews paints the three top-level views in turn for each iteration. The views are
 * built on the first call to views(), which happens inside RunSpecifiedBenchmarks, so they are
 * created after main's JUCE GUI initialiser.
 */
#include "GrivoLookAndFeel.h"
#include "MeterStrip.h"
#include "ScopeView.h"
#include "WarnChips.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{

/** The four meter views at their editor sizes, filled as on a busy tick: 2048 scope points, a full radar,
    all six warnings active and 100 history entries (nothing selected, so the history is drawn). */
struct BusyViews
{
    BusyViews()
    {
        // A fixed seed, so every run paints the same scope points and radar slots.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        for (int i = 0; i < 2048; ++i)
        {
            // r is 0.6 l plus independent noise, so the channels are partly correlated; each point
            // is stored as mid and side, half the sum and half the difference.
            const float l = noise(random), r = 0.6f * l + noise(random);
            scope.points.push_back({0.5f * (l + r), 0.5f * (l - r)});
        }
        scope.correlation = 0.62;
        scope.lowsCorrelation = -0.18;
        scope.updateGain();
        scope.setSize(170, 150);

        // lnf is declared before strip, so it outlives it; the destructor still detaches it before
        // any member is destroyed.
        strip.setLookAndFeel(&lnf);
        strip.resetButton.setButtonText("RESET");
        strip.resetButton.setToggleState(true, juce::dontSendNotification);
        auto& s = strip.snapshot;
        s.peakDb = -0.8;
        s.maxTruePeakDb = 0.2;
        s.rmsDb = -11.3;
        s.integrated = -9.4;
        s.shortTerm = -8.1;
        s.dr = 7.6;
        auto& radar = strip.radar;
        // The radar shows the same integrated and dr figures as the snapshot above.
        radar.integrated = s.integrated;
        radar.dr = s.dr;
        radar.target = -9.0;
        radar.position = 250;
        for (int i = 0; i < 720; ++i)
            radar.slots.push_back(-9.0f + 6.0f * std::sin((float) i * 0.05f) + noise(random));
        strip.setSize(480, 150);

        chips.setSize(302, 150);
        for (auto& w : chips.states)
            w.active = true;
        for (int i = 0; i < 100; ++i)
            chips.history.push_back({i % 6, 4.0 * i, -0.4 + 0.01 * i});
        // Called after the size and the states are set.
        chips.layoutChips();
    }

    ~BusyViews() { strip.setLookAndFeel(nullptr); }

    GrivoLookAndFeel lnf;
    ScopeView scope;
    MeterStrip strip;
    WarnChips chips;
};

/** Paints a view with its children into one reused image, as a repaint at `scale` would. */
void paintView(benchmark::State& state, juce::Component& view, float scale)
{
    // Allocated once, outside the timed loop; for example the 170 x 150 scope becomes 340 x 300 at
    // scale 2.
    juce::Image image(juce::Image::ARGB, juce::roundToInt((float) view.getWidth() * scale),
                      juce::roundToInt((float) view.getHeight() * scale), true);
    for (auto _ : state)
    {
        // Each paint starts from transparent pixels, so no paint draws over the one before.
        image.clear(image.getBounds());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        view.paintEntireComponent(g, true);
    }
}

BusyViews& views()
{
    // Built once and shared, so the set-up cost stays outside every benchmark's timing.
    static BusyViews v;
    return v;
}

void BM_Scope(benchmark::State& state)
{
    paintView(state, views().scope, (float) state.range(0));
}

void BM_MeterStripWithRadar(benchmark::State& state)
{
    paintView(state, views().strip, (float) state.range(0));
}

void BM_Radar(benchmark::State& state)
{
    // The radar alone; BM_MeterStripWithRadar paints it again as one of the strip's children.
    paintView(state, views().strip.radar, (float) state.range(0));
}

void BM_WarnChips(benchmark::State& state)
{
    paintView(state, views().chips, (float) state.range(0));
}

/** All four in one frame: the figure that counts against the frame budget. */
void BM_AllMeterViews(benchmark::State& state)
{
    const float scale = (float) state.range(0);
    auto& v = views();
    // The radar is left out here because painting the strip already paints it as a child.
    juce::Component* all[] = {&v.scope, &v.strip, &v.chips};
    std::unique_ptr<juce::Image> images[3];
    for (int i = 0; i < 3; ++i)
        images[i] = std::make_unique<juce::Image>(
            juce::Image::ARGB, juce::roundToInt((float) all[i]->getWidth() * scale),
            juce::roundToInt((float) all[i]->getHeight() * scale), true);
    for (auto _ : state)
        for (int i = 0; i < 3; ++i)
        {
            images[i]->clear(images[i]->getBounds());
            juce::Graphics g(*images[i]);
            g.addTransform(juce::AffineTransform::scale(scale));
            all[i]->paintEntireComponent(g, true);
        }
}

// Arg(1) and Arg(2) reach paintView as the scale through state.range(0).
BENCHMARK(BM_Scope)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Radar)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterStripWithRadar)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarnChips)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllMeterViews)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before any component is created, and views are only created once the benchmarks
    // run.
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
