/*
 * Loads one audio file at a time and turns it into a long-term average trace on a background
 * worker thread. open() checks the file and load() and start() hand the checked reader to the
 * Worker while its thread is stopped. run() then reads the file through analyse() in chunks,
 * publishing progress atomically and the finished Result under a spin lock for takeResult(). A
 * worker whose thread outlives the destructor's wait goes to a process-wide orphan list, and a
 * later destructor deletes it once it has finished.
 */
#include "AudioJob.h"

#include "../analysis/Spectrum.h"
#include "LongTermAverage.h"
#include "TraceFunctions.h"
#include "TraceGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace gv
{

namespace
{
// Integer samples arrive full-scale in 32 bits, so 1073741824 scales to 0.5.
constexpr double kIntScale = 1.0 / 2147483648.0; // 2^-31

int sizeIndexOf(const ViewSettings& settings)
{
    // A resolution outside the size table picks its nearest end, the same clamp LongTermAverage
    // applies.
    return std::clamp(settings.resolution, 0, (int) Spectrum::kSizes.size() - 1);
}
} // namespace

const AudioJobText& refusalText(AudioRefusal refusal)
{
    switch (refusal)
    {
        case AudioRefusal::None:
            return kAnalyzingText;
        case AudioRefusal::MonoOrStereo:
            return kMonoOrStereoText;
        case AudioRefusal::TooShort:
            return kAudioTooShortText;
        case AudioRefusal::TooLong:
            return kAudioTooLongText;
        case AudioRefusal::NoFreeRows:
            return kNoFreeRowsText;
        case AudioRefusal::StillAnalyzing:
            return kStillAnalyzingText;
        case AudioRefusal::CouldNotRead:
            // Breaking out lets the final return cover CouldNotRead and any value outside the
            // enumerators.
            break;
    }
    return kCouldNotReadAudioText;
}

namespace
{
/** Workers whose read did not stop in time. Reachable from here until a later destructor finds them
    finished and frees them; one that never finishes stays for the life of the process. The list exists
    only while it holds one: a host may unload the plug-in and load it again, and a list made for every
    load would be left behind by each. */
std::mutex orphansLock;
// Created on the first orphan and deleted when the last one is freed.
std::vector<juce::Thread*>* orphans = nullptr;

void freeFinishedOrphans()
{
    std::vector<juce::Thread*> finished;
    {
        const std::lock_guard<std::mutex> lock(orphansLock);
        if (orphans == nullptr)
            return;
        // Running threads move to the front, so everything from `running` to the end has finished.
        auto running = std::partition(orphans->begin(), orphans->end(),
                                      [](juce::Thread* t) { return t->isThreadRunning(); });
        // Finished workers are deleted after the lock is released, so their destructors never run
        // while the list is locked.
        finished.assign(running, orphans->end());
        orphans->erase(running, orphans->end());
        if (orphans->empty())
        {
            delete orphans;
            orphans = nullptr;
        }
    }
    for (auto* t : finished)
        delete t;
}
} // namespace

AudioJob::AudioJob() : worker(std::make_unique<Worker>()) {}

AudioJob::~AudioJob()
{
    worker->signalThreadShouldExit();
    // On timeout the worker is released rather than destroyed. It keeps the reader it still reads
    // from until a later destructor finds it finished.
    if (!worker->waitForThreadToExit(kStopTimeoutMs))
    {
        const std::lock_guard<std::mutex> lock(orphansLock);
        if (orphans == nullptr)
            orphans = new std::vector<juce::Thread*>();
        orphans->push_back(worker.release());
    }
    // This also sweeps workers orphaned by earlier jobs, and this one too if it ended meanwhile.
    freeFinishedOrphans();
}

void AudioJob::registerFormats(juce::AudioFormatManager& formats)
{
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
}

AudioJob::Opened AudioJob::open(const juce::AudioFormatManager& formats, const juce::File& file,
                                const ViewSettings& settings)
{
    Opened opened;
    // Any early return below leaves the default refusal, CouldNotRead.
    auto reader = openAudioFile(formats, file).reader;
    if (reader == nullptr)
        return opened;

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    // The negated comparison also rejects a NaN rate.
    if (!(rate > 0.0) || !std::isfinite(rate) || reader->numChannels < 1 || length <= 0)
        return opened;
    // Checks run in this order, so a six-channel file that is too short reports MonoOrStereo. At
    // 48 kHz, 86,400,000 frames is exactly 1800 s and passes, while one frame more gives TooLong.
    if (reader->numChannels > 2)
        opened.refusal = AudioRefusal::MonoOrStereo;
    else if (length < Spectrum::kSizes[(size_t) sizeIndexOf(settings)])
        opened.refusal = AudioRefusal::TooShort;
    else if ((double) length / rate > kMaxSeconds)
        opened.refusal = AudioRefusal::TooLong;
    else
    {
        opened.refusal = AudioRefusal::None;
        opened.reader = std::move(reader);
    }
    return opened;
}

std::string AudioJob::nameFor(const juce::File& file)
{
    return clipName(file.getFileNameWithoutExtension().toStdString(), kMaxNameChars);
}

std::optional<Trace> AudioJob::analyse(juce::AudioFormatReader& reader, const ViewSettings& settings,
                                       const std::function<bool(double)>& carryOn)
{
    // Only the first two channels are read, since open() refuses files with more.
    const int channels = reader.numChannels > 1 ? 2 : 1;
    LongTermAverage average(settings, reader.sampleRate, channels);

    std::array<std::vector<int>, 2> raw;
    std::array<std::vector<float>, 2> samples;
    for (int c = 0; c < channels; ++c)
    {
        raw[(size_t) c].resize((size_t) kChunkSamples);
        samples[(size_t) c].resize((size_t) kChunkSamples);
    }
    // For mono the second pointers are null and unused, because read() is asked for one channel.
    int* destinations[2] = {raw[0].data(), raw[1].data()};
    const float* sources[2] = {samples[0].data(), samples[1].data()};

    const juce::int64 total = reader.lengthInSamples;
    for (juce::int64 position = 0; position < total;)
    {
        const int count = (int) std::min<juce::int64>(kChunkSamples, total - position);
        // For floating-point formats JUCE writes float bit patterns into these int buffers, which
        // is why they are copied bitwise below rather than scaled.
        if (!reader.read(destinations, channels, position, count, false))
        {
            // A failed read still returns the header with no curve and zero seconds, which the
            // owner takes as "could not read".
            auto unread = average.trace();
            unread.db.clear();
            unread.meta.seconds = 0.0;
            return unread;
        }
        for (int c = 0; c < channels; ++c)
        {
            const int* in = raw[(size_t) c].data();
            float* out = samples[(size_t) c].data();
            if (reader.usesFloatingPointData)
                std::memcpy(out, in, (size_t) count * sizeof(float));
            else
                for (int i = 0; i < count; ++i)
                    out[i] = (float) (in[i] * kIntScale);
        }
        average.push(sources, count);
        position += count;
        // Returning false cancels the analysis, so no partial trace is produced.
        if (!carryOn((double) position / (double) total))
            return std::nullopt;
    }
    return average.trace();
}

AudioRefusal AudioJob::load(const juce::AudioFormatManager& formats, const juce::File& file, int row,
                            const ViewSettings& viewSettings, bool blankRowFree)
{
    auto opened = open(formats, file, viewSettings);
    if (opened.refusal != AudioRefusal::None)
        return opened.refusal;

    // Any row outside 0-63 means the first blank row, so that case needs one to be free.
    const bool firstBlank = row < 0 || row >= kMaxTraces;
    if (firstBlank && !blankRowFree)
        return AudioRefusal::NoFreeRows;

    if (!start(std::move(opened.reader), viewSettings, row, nameFor(file)))
        return AudioRefusal::StillAnalyzing;
    return AudioRefusal::None;
}

bool AudioJob::start(std::unique_ptr<juce::AudioFormatReader> newReader, const ViewSettings& viewSettings,
                     int row, const std::string& newName)
{
    // If the old analysis does not stop, the new reader is dropped when this parameter goes out of
    // scope.
    if (newReader == nullptr || !stop())
        return false;

    // The worker's fields are written only here, after stop() has confirmed the thread is not
    // running.
    auto& w = *worker;
    w.reader = std::move(newReader);
    w.settings = viewSettings;
    w.targetRow = row >= 0 && row < kMaxTraces ? row : -1;
    w.name = newName;
    w.progressValue = 0.0;
    if (w.startThread(juce::Thread::Priority::low))
        return true;

    // If the thread failed to start, the job is put back to idle so progress() reports -1.
    w.reader.reset();
    w.progressValue = -1.0;
    return false;
}

bool AudioJob::stop(int timeoutMs)
{
    auto& w = *worker;
    w.signalThreadShouldExit();
    if (!w.waitForThreadToExit(timeoutMs))
        return false;

    w.reader.reset();
    w.progressValue = -1.0;
    // Clearing the slot discards a result of the stopped analysis that was never taken, so it
    // cannot be mistaken for the next file's.
    const juce::SpinLock::ScopedLockType lock(w.resultLock);
    w.ready = false;
    w.result = Result();
    return true;
}

bool AudioJob::takeResult(Result& out)
{
    auto& w = *worker;
    const juce::SpinLock::ScopedLockType lock(w.resultLock);
    if (!w.ready)
        return false;
    // The slot is reset after the move so it is left empty in a known state.
    out = std::move(w.result);
    w.result = Result();
    w.ready = false;
    return true;
}

void AudioJob::Worker::run()
{
    if (reader == nullptr)
        return;

    auto trace = analyse(*reader, settings,
                         [this](double fraction)
                         {
                             // Every chunk stores its fraction, which progress() reads from the
                             // message thread.
                             progressValue = fraction;
                             return !threadShouldExit();
                         });
    // The reader is freed as soon as reading ends, closing the file before the result is
    // published.
    reader.reset();
    // A cancelled run publishes nothing, and stop() then resets progress.
    if (!trace.has_value() || threadShouldExit())
        return;

    trace->name = name;
    {
        const juce::SpinLock::ScopedLockType lock(resultLock);
        result.trace = std::move(*trace);
        result.row = targetRow;
        ready = true;
    }
    // The result is in the slot before progress drops back to -1.
    progressValue = -1.0;
}

} // namespace gv
