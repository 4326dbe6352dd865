// The traces window of a real processor holding 64 rows of 16 sections each, every row unfolded (1088
// lines). Targets on one core: opening the window within 50 ms, `show()` within 20 ms, one repaint of the
// visible panel at scale 1 within 2 ms, and `update()` with a snapshot that changes nothing for the panel
// within 20 us, rebuilding nothing. Each figure is also printed as a share of its target ("ofTarget", from
// the thread's CPU time, since the build machine is shared).
// Opening puts a window on the desktop: run it on a display (xvfb-run works).

#include "BusyEditorData.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "tracesui/TracesWindow.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <dlfcn.h>
#include <memory>

namespace
{

struct FullTraces
{
    FullTraces()
    {
        const auto curve = gvbench::pink(-20.0, 1, gv::kGridPoints);
        for (int r = 0; r < gv::kMaxTraces; ++r)
        {
            gv::Trace t;
            t.name = "Reference " + std::to_string(r + 1);
            t.db = curve;
            t.meta = {gv::TraceOrigin::Capture, "AVG", "Hann", "L+R", 200.0 + r, 8192, 48000.0};
            for (int s = 0; s < gv::kMaxSections; ++s)
            {
                gv::Trace section;
                section.db = gvbench::pink(-22.0 - s, (unsigned) (r * 16 + s), gv::kGridPoints);
                section.meta = t.meta;
                section.meta.seconds = 12.0 + s;
                t.sections.push_back(section);
            }
            processor.traces().setTrace(r, t);
        }
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(processor.createEditor()));
        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(0);
        editor->setVisible(true);
        snapshot = gvbench::busySnapshot(false, 0);
    }

    GrivoContent& content() { return editor->getContent(); }
    TracesPanel& panel() { return content().tracesPanel; }

    /** Opens the window and unfolds every row. */
    void openUnfolded()
    {
        content().openTraces(true);
        const auto menu = panel().rowMenu({0, -1});
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().text == "UNFOLD ALL")
                it.getItem().action();
    }

    GrivoAudioProcessor processor;
    std::unique_ptr<GrivoAudioProcessorEditor> editor;
    gv::Snapshot snapshot;
};

/** CPU time of this thread in milliseconds: the machine may be busy with other work. */
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

void report(benchmark::State& state, double start, double targetMs)
{
    state.counters["ofTarget"] = (cpuMs() - start) / (double) state.iterations() / targetMs;
}

void BM_OpenWindow(benchmark::State& state)
{
    FullTraces traces;
    traces.openUnfolded();
    traces.content().openTraces(false);
    double total = 0.0;
    for (auto _ : state)
    {
        const double start = cpuMs();
        traces.content().openTraces(true);
        total += cpuMs() - start;
        state.PauseTiming();
        traces.content().openTraces(false);
        state.ResumeTiming();
    }
    state.counters["ofTarget"] = total / (double) state.iterations() / 50.0;
}

void BM_ShowAllUnfolded(benchmark::State& state)
{
    FullTraces traces;
    traces.openUnfolded();
    if (traces.panel().lines().size() != (size_t) (gv::kMaxTraces * (1 + gv::kMaxSections)))
        state.SkipWithError("not every section is listed");
    const double start = cpuMs();
    for (auto _ : state)
        traces.panel().show();
    report(state, start, 20.0);
}

void BM_RepaintVisiblePanel(benchmark::State& state)
{
    FullTraces traces;
    traces.openUnfolded();
    auto& panel = traces.panel();
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        // The first paint loads the glyphs, once for as long as the window is open.
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }
    const double start = cpuMs();
    for (auto _ : state)
    {
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }
    report(state, start, 2.0);
    state.counters["panelHeight"] = panel.getHeight();
}

void BM_UpdateNothingNew(benchmark::State& state)
{
    FullTraces traces;
    traces.openUnfolded();
    auto& panel = traces.panel();
    panel.update(traces.snapshot);
    const auto rebuilds = panel.rebuildCount();
    const double start = cpuMs();
    for (auto _ : state)
        panel.update(traces.snapshot);
    report(state, start, 0.020);
    if (panel.rebuildCount() != rebuilds)
        state.SkipWithError("an update that changes nothing rebuilt the list");
}

} // namespace

BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowAllUnfolded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintVisiblePanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateNothingNew)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Without a window manager (a virtual display) some window-manager atoms do not exist, and Xlib's
    // default handler would end the program over the refused property, where a desktop ignores it.
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });

    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
