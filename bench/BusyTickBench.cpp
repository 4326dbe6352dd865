// What the open window costs while busy audio plays: each iteration analyses 33 ms of a busy mix
// through a real processor (untimed), then times the editor's refresh and the painting of what it asked
// to repaint, as the window's peer would paint it (the editor's invalidated areas as the clip). It uses
// only what the editor offered at the start of the work on its cost (8d702c6) too, so
// bench/compare-editor.sh can build it against that commit and time both builds side by side.

#include "BusyEditorData.h"
#include "BusyProcessor.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{

/** Collects what a component and its children ask to repaint, in the component's coordinates: the
    region the window's peer would paint on its next frame. */
class RepaintedRegion : public juce::CachedComponentImage
{
public:
    explicit RepaintedRegion(juce::Component& c) : component(c) {}

    void paint(juce::Graphics& g) override { component.paintEntireComponent(g, false); }
    bool invalidateAll() override
    {
        region.add(component.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        region.add(area.getIntersection(component.getLocalBounds()));
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> region;

private:
    juce::Component& component;
};

/** An editor with everything on: MULTI with every line, the auditory model, eight traces of three
    sections with the star and the delta strip, warnings that fire, a one-minute radar. A minute of busy
    audio has filled the radar, the DR and the warning history before the first tick. */
struct BusyTicks
{
    explicit BusyTicks(int width)
    {
        gvbench::setBusy(processor);
        processor.analysis.useAudioClock(true);
        processor.prepareToPlay(kRate, kTick);
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(processor.createEditor()));
        editor->setSize(width, width * 640 / 1000);
        editor->setVisible(true);
        editor->setCachedComponentImage(repainted = new RepaintedRegion(*editor));
        image = juce::Image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        for (int i = 0; i < (int) (60.0 * kRate / kTick); ++i)
            play();
        for (int i = 0; i < 8; ++i)
        {
            play();
            tick();
        }
    }

    /** 33 ms of a busy mix through the processor and its analysis: pink-ish noise, partly correlated,
        its level swelling by 12 dB every five seconds, with a snare-like burst twice a second. */
    void play()
    {
        for (int i = 0; i < kTick; ++i, ++sample)
        {
            const double t = (double) sample / kRate;
            const double swell = std::pow(10.0, (-18.0 + 6.0 * std::sin(0.4 * kPi * t)) / 20.0);
            const double burst = std::fmod(t, 0.5) < 0.03 ? 4.0 * std::exp(-std::fmod(t, 0.5) * 80.0) : 0.0;
            const double common = noise(random), left = noise(random), right = noise(random);
            pinkL = 0.97 * pinkL + 0.03 * (common + 0.6 * left);
            pinkR = 0.97 * pinkR + 0.03 * (common + 0.6 * right);
            const double tone = 0.3 * std::sin(2.0 * kPi * 220.0 * t);
            buffer.setSample(0, i, (float) (swell * (6.0 * pinkL + tone + burst * left)));
            buffer.setSample(1, i, (float) (swell * (6.0 * pinkR + tone + burst * right)));
        }
        processor.processBlock(buffer, midi);
        while (processor.analysis.stepOnAudioClock())
        {
        }
    }

    /** The editor's refresh and the painting of what it asked to repaint. */
    void tick()
    {
        repainted->region.clear();
        editor->getContent().refresh();
        if (repainted->region.isEmpty())
            return;
        juce::Graphics g(image);
        g.reduceClipRegion(repainted->region);
        editor->paintEntireComponent(g, true);
    }

    /** tick() on its own, for a profiler to count: the timed part of each iteration. */
    __attribute__((noinline)) void measuredTick() { tick(); }

    static constexpr double kRate = 48000.0;
    static constexpr int kTick = 1584;
    static constexpr double kPi = 3.14159265358979323846;

    GrivoAudioProcessor processor;
    std::unique_ptr<GrivoAudioProcessorEditor> editor;
    RepaintedRegion* repainted = nullptr;
    juce::Image image;
    juce::AudioBuffer<float> buffer{2, kTick};
    juce::MidiBuffer midi;
    std::mt19937 random{11};
    std::normal_distribution<double> noise{0.0, 1.0};
    double pinkL = 0.0, pinkR = 0.0;
    int64_t sample = 0;
};

/** One tick of the open window while busy audio plays, at 1000 x 640 and 2000 x 1280. */
void BM_BusyTick(benchmark::State& state)
{
    BusyTicks busy((int) state.range(0));
    double timed = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        busy.play();
        state.ResumeTiming();
        const double start = juce::Time::getMillisecondCounterHiRes();
        busy.measuredTick();
        timed += juce::Time::getMillisecondCounterHiRes() - start;
    }
    state.counters["shareOf33ms"] = timed / (double) state.iterations() / 33.0;
}

} // namespace

BENCHMARK(BM_BusyTick)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
// The same sixteen ticks every run, for counting instructions under a profiler: a run timed to a
// duration takes as many ticks as fit, and the ticks of a busy mix differ from one another.
BENCHMARK(BM_BusyTick)
    ->Name("BM_BusyTickCounted")
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(16)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
