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

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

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

/** An instance on the audio clock: its audio callback and its analysis run on the calling thread. */
struct ClockedInstance
{
    explicit ClockedInstance(const std::function<void(gv::ViewSettings&)>& settings)
    {
        auto view = processor.currentView();
        settings(view);
        processor.setView(view);
        processor.analysis.useAudioClock(true);
        processor.prepareToPlay(kRate, 512);
    }

    void feed(double seconds)
    {
        for (int b = 0; b < (int) (seconds * kRate / 512); ++b)
        {
            processor.processBlock(buffer, midi);
            while (processor.analysis.stepOnAudioClock())
            {
            }
        }
    }

    /** One second of silence, apart so that a profiler can take it alone. */
    __attribute__((noinline)) void feedSilentSecond() { feed(1.0); }

    GrivoAudioProcessor processor;
    juce::AudioBuffer<float> buffer{2, 512};
    juce::MidiBuffer midi;
};

/** A second of digital silence through the audio callback and the analysis, both on the calling thread,
    after four seconds of noise and a minute of silence have settled every meter, warning, hold and
    curve (the slowest, the real-time average, reaches its floor after about 40 s). The time
    is the thread's CPU time per second of audio, so it gives the share of one core that an instance fed
    silence in real time takes ("percent_of_core"). */
void silence(benchmark::State& state, std::function<void(gv::ViewSettings&)> settings)
{
    auto instance = std::make_unique<ClockedInstance>(settings);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            instance->buffer.setSample(ch, i, noise(random));
    instance->feed(4.0);
    instance->buffer.clear();
    instance->feed(60.0);

    double used = 0.0;
    for (auto _ : state)
    {
        const double before = threadCpuSeconds();
        instance->feedSilentSecond();
        const double after = threadCpuSeconds();
        state.SetIterationTime(after - before);
        used += after - before;
    }
    state.counters["percent_of_core"] = 100.0 * used / (double) state.iterations();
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
BENCHMARK_CAPTURE(silence, defaults, defaults)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(silence, heavy, heavy)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
