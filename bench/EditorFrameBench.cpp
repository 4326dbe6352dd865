// The whole editor of a real processor: one frame painted into an image at the design size and at 2x
// with a busy spectrum (eight traces of three sections, MULTI with all five sources) and busy meters,
// and the editor's 33 ms refresh with and without a new snapshot, also while the star follows the live
// level (a step of the processor's follow, then the refresh that shows it). Targets on one core: a
// frame within 4 ms at 1x and 10 ms at 2x, also with a following star; a refresh that finds nothing new
// within 20 us, one that moves the star (with the follow's step) within 100 us.

#include "BusyEditorData.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

struct BusyEditor
{
    explicit BusyEditor(int width)
    {
        auto v = processor.currentView();
        v.multi = true;
        v.multiSrc = 31;
        v.filled = true;
        processor.setView(v);
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(processor.createEditor()));
        editor->setSize(width, width * 640 / 1000);

        auto& content = editor->getContent();
        content.refresh();
        gv::TraceView tv;
        tv.filled = true;
        content.spectrum.setTraces(gvbench::busyRows(), gv::DeltaPair{}, tv, 1);
        content.spectrum.setWarningBand(2000.0, 5000.0);
        for (unsigned seed : {0u, 1000u})
        {
            auto s = gvbench::busySnapshot(true, seed);
            s.peakDb = -6.2;
            s.rmsDb = -17.5;
            s.maxTruePeakDb = -0.4;
            s.integrated = -11.3;
            s.shortTerm = -10.8;
            s.dr = 8.4;
            s.corr = 0.62;
            s.bandCorr = {{0.91, 0.6, 0.4}};
            for (int i = 0; i < 1200; ++i)
                s.scope.push_back({0.3f * std::sin(0.05f * (float) i), 0.2f * std::cos(0.031f * (float) i)});
            s.radar.assign(720, -100.0f);
            for (int i = 0; i < 500; ++i)
                s.radar[(size_t) i] = -12.0f + 3.0f * std::sin(0.02f * (float) i);
            s.radarPos = 500;
            s.warns[3].active = true;
            s.warns[5].active = true;
            for (int i = 0; i < 30; ++i)
                s.history.push_back({i % 6, 4.0 * i, -0.3});
            snapshots.push_back(std::move(s));
        }
    }

    /** Hands the next snapshot to the views as the refresh does. */
    void nextSnapshot()
    {
        auto& content = editor->getContent();
        const auto& s = snapshots[++turn % snapshots.size()];
        content.spectrum.setSnapshot(s);
        content.scope.points = s.scope;
        content.scope.correlation = s.corr;
        content.scope.updateGain();
        content.meterStrip.snapshot = s;
        content.meterStrip.radar.slots = s.radar;
        content.meterStrip.radar.position = s.radarPos;
        content.chips.states = s.warns;
        content.chips.history = s.history;
        content.chips.layoutChips();
    }

    /** Puts the busy rows into the processor's store, the star far below the live mix, and analyses
        four seconds of stereo noise, so that from the next step of the processor's follow on the star
        climbs towards the live level on every step (3 dB per second) without reaching it during the
        run. */
    void followStar()
    {
        auto& store = processor.traces();
        auto rows = gvbench::busyRows();
        for (auto& v : rows[0].db)
            v -= 60.0;
        for (size_t r = 0; r < rows.size(); ++r)
            store.setTrace((int) r, rows[r]);
        store.toggleView(&gv::TraceView::filled);

        processor.analysis.useAudioClock(true);
        processor.prepareToPlay(48000.0, 1600);
        juce::AudioBuffer<float> buffer(2, 1600);
        juce::MidiBuffer midi;
        juce::Random random(1);
        for (int block = 0; block < 120; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 1600; ++i)
                    buffer.setSample(ch, i, 0.25f * (random.nextFloat() - 0.5f));
            processor.processBlock(buffer, midi);
            while (processor.analysis.stepOnAudioClock())
            {
            }
        }
        auto& content = editor->getContent();
        stepStar();
        content.refresh();
        stepStar();
        content.refresh();
        startOffset = starOffset();
    }

    double starOffset() { return processor.traces().trace({0, -1}).offset; }

    /** The processor's follow takes a step, as its timer has it do on the message thread. */
    void stepStar() { processor.starLevelFollow().tick(juce::Time::getMillisecondCounterHiRes()); }

    GrivoAudioProcessor processor;
    std::unique_ptr<GrivoAudioProcessorEditor> editor;
    std::vector<gv::Snapshot> snapshots;
    size_t turn = 0;
    double startOffset = 0.0;
};

/** One frame: the preparation, then the whole editor painted. Apart so that a profiler can take it. */
template <typename Prepare>
__attribute__((noinline)) void measuredFrame(BusyEditor& busy, juce::Image& image, Prepare& prepare)
{
    prepare();
    juce::Graphics g(image);
    busy.editor->paintEntireComponent(g, true);
}

/** Paints one frame after the given preparation, leaving out the first frames, which load glyphs and
    build the spectrum's backdrop once for the hours the window stays open. */
template <typename Prepare>
void paintFrames(benchmark::State& state, BusyEditor& busy, Prepare&& prepare)
{
    auto& editor = *busy.editor;
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (int i = 0; i < 4; ++i)
    {
        prepare();
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
    }
    const double start = juce::Time::getMillisecondCounterHiRes();
    for (auto _ : state)
        measuredFrame(busy, image, prepare);
    const double perFrame =
        (juce::Time::getMillisecondCounterHiRes() - start) / static_cast<double>(state.iterations());
    state.counters["shareOf33ms"] = perFrame / 33.0;
}

void BM_EditorFrame(benchmark::State& state)
{
    BusyEditor busy((int) state.range(0));
    paintFrames(state, busy, [&busy] { busy.nextSnapshot(); });
}

/** The busy frame while the star follows the live level: every frame a refresh moves the star. */
void BM_EditorFrameFollowingStar(benchmark::State& state)
{
    BusyEditor busy((int) state.range(0));
    busy.followStar();
    auto& content = busy.editor->getContent();
    paintFrames(state, busy,
                [&]
                {
                    busy.nextSnapshot();
                    busy.stepStar();
                    content.refresh();
                });
    if (!(busy.starOffset() > busy.startOffset))
        state.SkipWithError("the star did not follow");
}

/** The tick when the analysis published nothing and no setting changed: no copies, no repaint. */
void BM_RefreshNothingNew(benchmark::State& state)
{
    BusyEditor busy(1000);
    auto& content = busy.editor->getContent();
    content.refresh();
    const auto repaints = content.repaintCount();
    for (auto _ : state)
        content.refresh();
    if (content.repaintCount() != repaints)
        state.SkipWithError("a refresh without anything new repainted");
}

/** The tick while the star follows the live level and nothing else is new: the processor's follow
    takes a step and the refresh shows the new star level. */
void BM_RefreshFollowingStar(benchmark::State& state)
{
    BusyEditor busy(1000);
    busy.followStar();
    auto& content = busy.editor->getContent();
    for (auto _ : state)
    {
        busy.stepStar();
        content.refresh();
    }
    if (!(busy.starOffset() > busy.startOffset))
        state.SkipWithError("the star did not follow");
}

/** The tick after a publication: a real snapshot of stereo noise is read, copied and handed out. */
void BM_RefreshNewSnapshot(benchmark::State& state)
{
    BusyEditor busy(1000);
    auto& processor = busy.processor;
    processor.analysis.useAudioClock(true);
    processor.prepareToPlay(48000.0, 1600);
    auto& content = busy.editor->getContent();
    juce::AudioBuffer<float> buffer(2, 1600);
    juce::MidiBuffer midi;
    juce::Random random(1);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1600; ++i)
                buffer.setSample(ch, i, 0.25f * (random.nextFloat() - 0.5f));
        processor.processBlock(buffer, midi);
        while (processor.analysis.stepOnAudioClock())
        {
        }
        state.ResumeTiming();
        content.refresh();
    }
}

} // namespace

BENCHMARK(BM_EditorFrame)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameFollowingStar)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshNothingNew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshFollowingStar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshNewSnapshot)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
