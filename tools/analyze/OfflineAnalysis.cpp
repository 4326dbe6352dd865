#include "OfflineAnalysis.h"

#include "Numbers.h"
#include "PluginProcessor.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/LoudnessRange.h"
#include "analysis/RecentTruePeak.h"
#include "traces/LongTermAverage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <emmintrin.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace gvtool
{

namespace
{
/** Frames decoded at once, straight into the buffer the processor then reads in blocks. */
constexpr int kReadFrames = 16384;

using Boundary = gv::AnalysisThread::BoundaryMeters;

/** Processors are made and destroyed one at a time: each one joins process-wide registries and reads
    the per-user settings on the way. */
std::mutex& processorLifetime()
{
    static std::mutex lifetime;
    return lifetime;
}

struct ProcessorDeleter
{
    void operator()(GrivoAudioProcessor* processor) const
    {
        const std::lock_guard<std::mutex> lock(processorLifetime());
        delete processor;
    }
};

using OfflineProcessor = std::unique_ptr<GrivoAudioProcessor, ProcessorDeleter>;

OfflineProcessor makeProcessor(int channels, double rate, bool everything)
{
    const std::lock_guard<std::mutex> lock(processorLifetime());
    OfflineProcessor processor(new GrivoAudioProcessor());
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor->setBusesLayout(layout);
    processor->analysis.useAudioClock(true);
    processor->analysis.useMetersOnly(!everything);
    processor->prepareToPlay(rate, kReadFrames);
    return processor;
}

/** Largest finite sample magnitude of the first n frames of every channel, and `peak`. */
float samplePeakOf(const juce::AudioBuffer<float>& buffer, int n, float peak)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer(ch);
        __m128 peaks = _mm_set1_ps(peak);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            // NaN and the infinities fail the comparison and count as 0.
            const __m128 x = _mm_and_ps(_mm_loadu_ps(data + i), magnitude);
            peaks = _mm_max_ps(peaks, _mm_and_ps(x, _mm_cmple_ps(x, largest)));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, peaks);
        peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
        for (; i < n; ++i)
        {
            const float x = std::abs(data[i]);
            peak = x <= std::numeric_limits<float>::max() && x > peak ? x : peak;
        }
    }
    return peak;
}

/** Collects what every publication of the analysis loop says about the whole run. */
class SnapshotLog
{
public:
    /** Takes a new publication; false when there is none. */
    bool take(const gv::AnalysisThread& analysis)
    {
        if (!analysis.readSnapshot(last, last.seq))
            return false;
        ++count;
        if (last.peakDb > -240.0)
        {
            correlationSum += last.corr;
            ++withSignal;
        }
        return true;
    }

    gv::Snapshot last;
    int count = 0;
    int withSignal = 0;
    double correlationSum = 0.0;
};

/** The loudness values that need whole 3 s windows: the largest short-term value and the loudness
    range, taken from the audio path's meter at the end of every 100 ms block. Its own short-term value
    also counts the partial windows of the first 3 s, as the live display must. */
class WindowLoudness
{
public:
    /** Looks at the meter after a block of audio no longer than one of its 100 ms blocks. */
    void observe(const gv::LoudnessMeter& meter)
    {
        if (meter.blocksEnded() == blocks)
            return;
        blocks = meter.blocksEnded();
        if (meter.shortTermFull())
        {
            shortTermMax = std::max(shortTermMax, meter.shortTerm());
            range.add(meter.shortTerm());
        }
    }

    /** The largest short-term value of a full window; for audio shorter than one window, the value at
        its end. */
    double shortTermMaxLufs(const gv::LoudnessMeter& meter) const
    {
        return meter.shortTermFull() ? shortTermMax : meter.shortTerm();
    }
    double loudnessRangeLu() const { return range.value(); }

private:
    gv::LoudnessRange range;
    int64_t blocks = 0;
    double shortTermMax = -100.0;
};

/** The analysis loop's side of a run: takes the meters of each boundary, in order, and publishes. */
class AnalysisSide
{
public:
    AnalysisSide(gv::AnalysisThread& a, const std::function<void(const Publication&)>& onPublication)
        : analysis(a), announce(onPublication)
    {
    }

    /** The samples up to the boundary are in the FIFO: analyses them and publishes. */
    void boundary(const Boundary& meters)
    {
        const bool published = analysis.stepOnAudioClock(meters);
        jassert(published);
        if (published)
            took(analysis.audioClockInterval(), meters);
    }

    /** Every sample is in the FIFO: analyses the rest and gives it a publication of its own. */
    void end(const Boundary& meters)
    {
        while (analysis.stepOnAudioClock(meters))
            took(analysis.audioClockInterval(), meters);
        const int64_t pending = analysis.samplesPending();
        analysis.publishPending(meters);
        took(pending, meters);
    }

    SnapshotLog log;

private:
    /** Logs a publication of `samples` of audio, if there was one, and announces it. */
    void took(int64_t samples, const Boundary& meters)
    {
        if (!log.take(analysis))
            return;
        // The same sum as the warning clock's, so that the times agree to the last bit.
        clock += (double) samples / analysis.getSampleRate();
        if (announce)
            announce({clock, log.last, gv::RecentTruePeak::toDb(meters.recentTruePeak)});
    }

    gv::AnalysisThread& analysis;
    const std::function<void(const Publication&)>& announce;
    double clock = 0.0;
};

/** The long-term average's side of a run. The decoding side reads each block straight into a buffer
    this side lends it, runs the processor on it, then hands it over. With threads of its own, one per
    channel, the buffers are a few slots: the decoding side waits while every slot is full, a channel's
    thread while it has analysed every slot handed over, and each is woken only when it waits; a slot is
    free again once every channel has analysed it. Without them there is a single buffer, analysed on the
    caller's thread as it is handed over. The processor passes its audio through untouched, so the
    average sees the decoded samples. */
class AverageSide
{
public:
    AverageSide(gv::LongTermAverage& a, int channelCount, bool ownThreads)
        : average(a), channels((size_t) std::clamp(channelCount, 1, 2))
    {
        if (!ownThreads)
        {
            single.setSize(channelCount, kReadFrames);
            return;
        }
        for (auto& slot : slots)
            slot.buffer.setSize(channelCount, kReadFrames);
        for (int c = 0; c < (int) channels; ++c)
            workers.emplace_back([this, c] { drain(c); });
    }

    ~AverageSide() { finish(); }

    /** The buffer for the next block, once one is free. */
    juce::AudioBuffer<float>& next()
    {
        if (workers.empty())
            return single;
        std::unique_lock<std::mutex> lock(mutex);
        if (filled == kSlots)
        {
            writerWaiting = true;
            changed.wait(lock, [this] { return filled < kSlots; });
            writerWaiting = false;
        }
        return slots[(first + filled) % kSlots].buffer;
    }

    /** The first n frames of the buffer next() gave are the next audio. */
    void add(int n)
    {
        if (workers.empty())
        {
            average.push(single.getArrayOfReadPointers(), n);
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        slots[(first + filled) % kSlots].frames = n;
        ++filled;
        if (readersWaiting > 0)
            changed.notify_all();
    }

    /** Waits until every block added is analysed. */
    void finish()
    {
        if (workers.empty())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            changed.notify_all();
        }
        for (auto& worker : workers)
            worker.join();
        workers.clear();
    }

private:
    static constexpr size_t kSlots = 8;
    static constexpr int kAverageNice = 10;

    struct Slot
    {
        juce::AudioBuffer<float> buffer;
        int frames = 0;
    };

    void drain(int channel)
    {
        // The average needs about half of what the audio path takes, so it has time to spare on the other
        // core; at a lower priority it only runs where the audio path and the analysis loop leave room,
        // and never takes their core from them. A thread per channel lets what is left of it when the
        // audio ends run on both cores.
        setpriority(PRIO_PROCESS, (id_t) gettid(), kAverageNice);
        auto& done = analysed[(size_t) channel];
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (done == filled && !ended)
            {
                ++readersWaiting;
                changed.wait(lock, [&] { return done < filled || ended; });
                --readersWaiting;
            }
            if (done == filled)
                return;
            const auto& slot = slots[(first + done) % kSlots];
            lock.unlock();
            average.pushChannel(channel, slot.buffer.getReadPointer(channel), slot.frames);
            lock.lock();
            ++done;
            const auto last = analysed.begin() + (long) channels;
            if (std::all_of(analysed.begin(), last, [](size_t d) { return d > 0; }))
            {
                first = (first + 1) % kSlots;
                --filled;
                std::for_each(analysed.begin(), last, [](size_t& d) { --d; });
                if (writerWaiting)
                    changed.notify_all();
            }
        }
    }

    gv::LongTermAverage& average;
    const size_t channels;
    juce::AudioBuffer<float> single;
    std::array<Slot, kSlots> slots;
    std::mutex mutex;
    std::condition_variable changed;
    // Slots first .. first + filled - 1 hold audio handed over; channel c has analysed the first
    // analysed[c] of them.
    size_t first = 0, filled = 0;
    std::array<size_t, 2> analysed{};
    int readersWaiting = 0;
    bool ended = false, writerWaiting = false;
    std::vector<std::thread> workers;
};

/** The hand-off between the two threads of a pipelined run: the meters of each boundary, queued once
    the samples up to it are in the FIFO, and the waits of both sides. The audio side waits while the
    FIFO lacks room for its next block, the analysis side while no boundary is queued; a waiting
    analysis side is woken once a few boundaries have gathered, not for each one. */
class Pipe
{
public:
    explicit Pipe(juce::AbstractFifo& f) : fifo(f) {}

    void push(const Boundary& meters, bool last)
    {
        bool wake;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            queue.push_back({meters, last});
            ended = ended || last;
            wake = analysisWaiting && (ended || queue.size() >= kWakeAfter);
        }
        if (wake)
            changed.notify_all();
    }

    /** The next boundary; waits for it. */
    std::pair<Boundary, bool> pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (queue.empty())
        {
            analysisWaiting = true;
            changed.wait(
                lock, [this]
                { return !queue.empty() && (ended || queue.size() >= kWakeAfter || audioWaiting.load()); });
            analysisWaiting = false;
        }
        const auto front = queue.front();
        queue.pop_front();
        return front;
    }

    /** The analysis side has taken samples out of the FIFO. */
    void drained()
    {
        // Pairs with waitForRoom: either this sees the flag, or the audio side sees the room.
        if (!audioWaiting.load())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
        }
        changed.notify_all();
    }

    /** Waits until the FIFO has room for n samples. */
    void waitForRoom(int n)
    {
        if (fifo.getFreeSpace() >= n)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        audioWaiting.store(true);
        // At high rates a full FIFO may hold fewer boundaries than a wake-up waits for.
        if (analysisWaiting)
            changed.notify_all();
        changed.wait(lock, [this, n] { return fifo.getFreeSpace() >= n; });
        audioWaiting.store(false);
    }

private:
    static constexpr size_t kWakeAfter = 16;

    juce::AbstractFifo& fifo;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Boundary, bool>> queue;
    bool ended = false;
    bool analysisWaiting = false;
    std::atomic<bool> audioWaiting{false};
};
} // namespace

OfflineReport analyse(juce::AudioFormatReader& reader, const std::string& name, OfflineOptions options)
{
    OfflineReport report;
    report.file = name;
    report.sampleRate = reader.sampleRate;
    report.channels = (int) reader.numChannels;
    report.seconds = reader.sampleRate > 0.0 ? (double) reader.lengthInSamples / reader.sampleRate : 0.0;

    const auto processor = makeProcessor(report.channels, reader.sampleRate, options.everything);
    if (options.atStart)
        options.atStart(*processor);
    auto& analysis = processor->analysis;
    const auto& mailbox = analysis.meterMailbox;
    const int64_t interval = analysis.audioClockInterval();

    std::optional<gv::LongTermAverage> average;
    if (options.longTermAverage)
        average.emplace(gv::ViewSettings(), reader.sampleRate, report.channels);
    std::optional<AverageSide> averageSide;
    if (average.has_value())
        averageSide.emplace(*average, report.channels, options.pipelined);

    AnalysisSide analysisSide(analysis, options.onPublication);
    Pipe pipe(analysis.fifo);
    std::thread analysisThread;
    if (options.pipelined)
        analysisThread = std::thread(
            [&]
            {
                for (;;)
                {
                    const auto [meters, last] = pipe.pop();
                    if (last)
                    {
                        analysisSide.end(meters);
                        return;
                    }
                    analysisSide.boundary(meters);
                    pipe.drained();
                }
            });
    const auto handOver = [&](const Boundary& meters, bool last)
    {
        if (options.pipelined)
            pipe.push(meters, last);
        else if (last)
            analysisSide.end(meters);
        else
            analysisSide.boundary(meters);
    };

    // The processor gets blocks that end on every publication boundary, so each publication shows the
    // meters of exactly the audio it covers; none is longer than a loudness block, so every loudness
    // value is seen.
    juce::AudioBuffer<float> ownBlock(report.channels, averageSide.has_value() ? 0 : kReadFrames);
    juce::MidiBuffer midi;
    float samplePeak = 0.0f;
    float intervalPeak = 0.0f;
    int64_t sinceBoundary = 0;
    WindowLoudness windows;
    const auto& loudness = processor->loudnessMeter();
    for (juce::int64 pos = 0; pos < reader.lengthInSamples;)
    {
        const int n = (int) std::min<juce::int64>(kReadFrames, reader.lengthInSamples - pos);
        auto& block = averageSide.has_value() ? averageSide->next() : ownBlock;
        reader.read(&block, 0, n, pos, true, report.channels > 1);
        samplePeak = samplePeakOf(block, n, samplePeak);

        for (int start = 0; start < n;)
        {
            const int length = (int) std::min<int64_t>(n - start, interval - sinceBoundary);
            juce::AudioBuffer<float> part(block.getArrayOfWritePointers(), report.channels, start, length);
            if (options.pipelined)
                pipe.waitForRoom(length);
            processor->processBlock(part, midi);
            report.momentaryMaxLufs =
                juce::jmax(report.momentaryMaxLufs, (double) mailbox.momentaryLufs.load());
            windows.observe(loudness);
            intervalPeak = juce::jmax(intervalPeak, processor->lastBlockTruePeak());

            start += length;
            sinceBoundary += length;
            if (sinceBoundary == interval)
            {
                handOver({mailbox.read(), intervalPeak}, false);
                intervalPeak = 0.0f;
                sinceBoundary = 0;
            }
        }
        if (averageSide.has_value())
            averageSide->add(n);
        pos += n;
    }
    handOver({mailbox.read(), intervalPeak}, true);
    if (analysisThread.joinable())
        analysisThread.join();
    if (averageSide.has_value())
    {
        averageSide->finish();
        report.average = average->trace();
    }

    const auto& log = analysisSide.log;
    report.integratedLufs = mailbox.integratedLufs.load();
    report.shortTermMaxLufs = windows.shortTermMaxLufs(loudness);
    report.loudnessRangeLu = windows.loudnessRangeLu();
    report.truePeakMaxDbtp = mailbox.maxPeakDb.load();
    report.samplePeakDbfs = samplePeak > 0.0f ? 20.0 * std::log10((double) samplePeak) : -240.0;
    report.dr = log.last.dr;
    report.correlation = log.withSignal > 0 ? log.correlationSum / log.withSignal : 0.0;
    report.snapshots = log.count;
    for (const auto& event : log.last.history)
        report.warnings.push_back(
            {gv::kWarnIds[(size_t) juce::jlimit(0, gv::kNumWarnings - 1, (int) event.warning)], event.time,
             event.value});
    if (options.atEnd)
        options.atEnd(*processor, report);
    return report;
}

std::string toJson(const OfflineReport& r)
{
    std::string json = "{\"file\":";
    json += juce::JSON::toString(juce::var(juce::String::fromUTF8(r.file.c_str())), true).toStdString();
    json += ",\"sampleRate\":" + fixed(r.sampleRate, 0);
    json += ",\"channels\":" + std::to_string(r.channels);
    json += ",\"seconds\":" + fixed(r.seconds, 3);
    json += ",\"integratedLufs\":" + fixed(r.integratedLufs, 2);
    json += ",\"momentaryMaxLufs\":" + fixed(r.momentaryMaxLufs, 2);
    json += ",\"shortTermMaxLufs\":" + fixed(r.shortTermMaxLufs, 2);
    json += ",\"loudnessRangeLu\":" + fixed(r.loudnessRangeLu, 2);
    json += ",\"truePeakMaxDbtp\":" + fixed(r.truePeakMaxDbtp, 2);
    json += ",\"samplePeakDbfs\":" + fixed(r.samplePeakDbfs, 2);
    json += ",\"dr\":" + fixed(r.dr, 2);
    json +=
        ",\"plr\":" + (r.integratedLufs > -100.0 ? fixed(r.truePeakMaxDbtp - r.integratedLufs, 2) : "null");
    json += ",\"correlation\":" + fixed(r.correlation, 3);
    json += ",\"warnings\":[";
    for (size_t i = 0; i < r.warnings.size(); ++i)
    {
        const auto& w = r.warnings[i];
        json += (i > 0 ? ",{\"id\":\"" : "{\"id\":\"") + w.id + "\",\"time\":" + fixed(w.time, 3) +
                ",\"value\":" + fixed(w.value, 2) + "}";
    }
    json += "],\"snapshots\":" + std::to_string(r.snapshots);
    json += std::string(",\"truncated\":") + (r.truncated ? "true" : "false");
    if (r.timeline)
        json +=
            ",\"timeline\":" +
            juce::JSON::toString(juce::var(juce::String::fromUTF8(r.timeline->c_str())), true).toStdString();
    if (r.against)
        json += ",\"against\":" + toJson(*r.against);
    if (r.check)
        json += ",\"check\":" + toJson(*r.check);
    json += "}";
    return json;
}

} // namespace gvtool
