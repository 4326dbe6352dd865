// The analysis thread's own CPU time, read from its thread clock, per second of 48 kHz stereo audio
// fed through the real processor. The parts of that cost are measured beside it: the spectra
// (SpectrumBench), the per-sample meters and the analysis-side true peak (MetersBench), and here the
// cost of one publication with no audio to analyse.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;

double threadCpuSeconds(const juce::Thread& thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid((pthread_t) thread.getThreadId(), &clock) != 0)
        return 0.0;
    timespec ts{};
    clock_gettime(clock, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::unique_ptr<GrivoAudioProcessor> makeProcessor(const std::function<void(gv::ViewSettings&)>& settings)
{
    auto processor = std::make_unique<GrivoAudioProcessor>();
    auto view = processor->currentView();
    settings(view);
    processor->setView(view);
    processor->prepareToPlay(kRate, 512);
    return processor;
}

/** Feeds 20 s of noise per iteration as fast as the thread takes it; the iteration time is the
    analysis thread's CPU time, so "realtime_x" is seconds of audio analysed per CPU second. */
void analysisThread(benchmark::State& state, std::function<void(gv::ViewSettings&)> settings)
{
    auto processor = makeProcessor(settings);
    auto& analysis = processor->analysis;

    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(ch, i, noise(random));
    juce::MidiBuffer midi;

    const int blocks = (int) (20.0 * kRate / 512);
    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        const auto target = analysis.samplesAnalysed() + (int64_t) blocks * 512;
        const double before = threadCpuSeconds(analysis);
        for (int b = 0; b < blocks; ++b)
        {
            waitFor([&] { return analysis.fifo.getFreeSpace() >= 512; });
            processor->processBlock(buffer, midi);
        }
        waitFor([&] { return analysis.samplesAnalysed() >= target; });
        state.SetIterationTime(threadCpuSeconds(analysis) - before);
        audioSeconds += blocks * 512 / kRate;
    }
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["dropped"] = (double) analysis.droppedSamples.load();
}

/** Publications without audio: the curves, meters and warnings of one snapshot. */
void publication(benchmark::State& state, std::function<void(gv::ViewSettings&)> settings)
{
    auto processor = makeProcessor(settings);
    auto& analysis = processor->analysis;
    gv::Snapshot snapshot;
    int64_t publications = 0;
    for (auto _ : state)
    {
        analysis.readSnapshot(snapshot, -1);
        const int first = snapshot.seq;
        const double before = threadCpuSeconds(analysis);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double used = threadCpuSeconds(analysis) - before;
        analysis.readSnapshot(snapshot, -1);
        const int count = std::max(1, snapshot.seq - first);
        publications += count;
        state.SetIterationTime(used / count);
    }
    state.counters["publications"] = (double) publications;
}

void defaults(gv::ViewSettings&) {}

void heavy(gv::ViewSettings& v)
{
    v.resolution = 0;
    v.overlap = 95.0;
    v.multi = true;
    v.multiSrc = 31;
    v.multiTypes = true;
    v.type2 = 1;
    v.type3 = 2;
}
} // namespace

BENCHMARK_CAPTURE(analysisThread, defaults, defaults)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysisThread, heavy, heavy)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(publication, defaults, defaults)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(publication, heavy, heavy)->UseManualTime()->Iterations(4)->Unit(benchmark::kMicrosecond);
