/*
 * Runs spectrum and meter analysis off the audio thread and publishes the results as numbered
 * snapshots. Audio waits in a two-channel FIFO. drainFifo copies it out in chunks with non-finite
 * samples zeroed, and processChunk feeds those chunks to the spectra and meters, with a cheap path
 * for all-zero chunks. Settings posted from other threads wait in pending records under a spin
 * lock, and beginPass applies them at the start of each pass, together with reset and restart
 * requests. Publications come from run on a timer, or, in audio-clock mode where no thread runs,
 * from stepOnAudioClock once each 33 ms of audio has been analysed. Readers copy a snapshot under
 * its lock only when its sequence number has moved.
 */
#include "AnalysisThread.h"

#include "../traces/TraceGrid.h"
#include "CurveHelpers.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace gv
{

namespace
{
// Time given to stopThread in prepareToPlay and in the destructor.
constexpr int kStopTimeoutMs = 2000;
// Also sets the audio-clock interval in samples: 33 ms at 48 kHz is 1584 samples.
constexpr double kPublishIntervalMs = 33.0;
// A publication is idle only when no sample arrived since the last one and none has arrived for
// this long.
constexpr double kIdleAfterMs = 300.0;
/** Once neither sound nor a change of settings came for this long, every meter has fallen to rest (the
    short-term loudness window is 3 s) and what a publication shows changes only with the warnings' and
    holds' timers: publications come ten times a second. */
constexpr double kSettleAfterMs = 3500.0;
constexpr double kSettledIntervalMs = 100.0;

/** True when every sample of both channels is zero. */
bool isSilence(const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (left[i] != 0.0f || right[i] != 0.0f)
            return false;
    return true;
}

float finiteOrZero(float x) noexcept
{
    // NaN fails the comparison, so it is caught together with the infinities.
    return std::abs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

bool hasBit(int32_t bits, int k) noexcept
{
    return ((bits >> k) & 1) != 0;
}

/** The main source in MULTI: the lowest selected source below M+S, L+R when none is. */
int32_t multiMainSource(int32_t bits) noexcept
{
    // Only bits 0..4 are checked, so a mask holding nothing but M+S (bit 5) falls back to 0.
    for (int k = 0; k < 5; ++k)
        if (hasBit(bits, k))
            return k;
    return 0;
}

// Forgets the max and average history and its duration, but leaves the realtime values and the
// live average of each band untouched.
void emptyBandsOf(Spectrum& s) noexcept
{
    for (auto& band : s.bands)
    {
        band.max = -200.0;
        band.avgSum = 0.0;
    }
    s.avgFrames = 0;
    s.totalSeconds = 0.0;
}
} // namespace

// Copies only the curve fields, so a frozen display can show them while meters and warnings in the
// same snapshot keep moving.
void AnalysisThread::Frozen::keep(const Snapshot& s)
{
    valid = true;
    hz = s.hz;
    db = s.db;
    db2 = s.db2;
    second = s.second;
    third = s.third;
    mask = s.mask;
    resonances = s.resonances;
    multi = s.multi;
}

void AnalysisThread::Frozen::showIn(Snapshot& s) const
{
    s.hz = hz;
    s.db = db;
    s.db2 = db2;
    s.second = second;
    s.third = third;
    s.mask = mask;
    s.resonances = resonances;
    s.multi = multi;
}

void AnalysisThread::Hold::clear()
{
    value2.clear();
    age2.clear();
    value3.clear();
    age3.clear();
}

AnalysisThread::AnalysisThread()
    : juce::Thread("Grivo analisis"), fifoLeft((size_t) kFifoCapacity, 0.0f),
      fifoRight((size_t) kFifoCapacity, 0.0f), chunkLeft((size_t) kChunkSize, 0.0f),
      chunkRight((size_t) kChunkSize, 0.0f), chunkMid((size_t) kChunkSize, 0.0f),
      chunkSide((size_t) kChunkSize, 0.0f)
{
    clearRadar();
    // Extra k analyses source k+1. Source 0 never needs an extra: when its bit is set it is the
    // lowest bit, so it becomes the main source.
    for (int k = 0; k < kNumExtras; ++k)
        extras[(size_t) k].source = k + 1;
    for (int k = 0; k < (int) sectionPairs.size(); ++k)
        sectionPairs[(size_t) k].source = k;
    // Capacity for kMaxQueued entries is taken up front, so growth up to that many needs no
    // reallocation; results gets one slot more.
    requests.reserve((size_t) kMaxQueued);
    serving.reserve((size_t) kMaxQueued);
    results.reserve((size_t) kMaxQueued + 1);
}

AnalysisThread::~AnalysisThread()
{
    // Stops the loop before the members it reads are destroyed.
    stopThread(kStopTimeoutMs);
}

void AnalysisThread::clearRadar() noexcept
{
    for (auto& slot : radarRing)
        slot.store(-100.0f, std::memory_order_relaxed);
    radarWrite.exchange(0);
}

void AnalysisThread::postView(const ViewSettings& view)
{
    {
        const juce::SpinLock::ScopedLockType lock(settingsLock);
        pendingView = view;
    }
    // The flag is raised after the record is stored, so a pass that sees the flag finds the new
    // values. A post that lands while a pass is copying only leaves the flag set, and the next
    // pass copies again.
    settingsChanged.exchange(true);
}

void AnalysisThread::postWarnings(const WarningSettings& newWarnings)
{
    {
        const juce::SpinLock::ScopedLockType lock(settingsLock);
        pendingWarnings = newWarnings;
    }
    settingsChanged.exchange(true);
}

// Works under stateMutex with the thread stopped, so analysers can be prepared and cleared without
// racing run().
void AnalysisThread::prepareToPlay(double newSampleRate)
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    stopThread(kStopTimeoutMs);

    // A capture measured at the old rate ends with what it has before the analysers restart.
    if (capturing() && newSampleRate != getSampleRate())
        finishCapture();

    sampleRate.store(newSampleRate, std::memory_order_relaxed);
    // A meters-only run never reads a spectrum: its tables and rings are not even set up.
    if (newSampleRate > 0.0 && !metersOnly)
    {
        mainA.prepare(newSampleRate);
        mainB.prepare(newSampleRate);
        for (auto* record : {&capturePair, &takePair})
        {
            record->a.prepare(newSampleRate);
            record->b.prepare(newSampleRate);
        }
        for (auto& record : sectionPairs)
        {
            record.a.prepare(newSampleRate);
            record.b.prepare(newSampleRate);
        }
        // Masking is prepared from main A's band centres; computeCurves uses the model only when
        // the two sizes still agree.
        std::vector<double> centres;
        for (const auto& band : mainA.bands)
            centres.push_back(band.centre);
        masking.prepare(centres);
        for (auto& extra : extras)
            extra.a.prepare(newSampleRate);
    }
    // Meters are prepared in both modes, but only for a positive rate.
    if (newSampleRate > 0.0)
    {
        stereoMeters.prepare(newSampleRate);
        levelWindow.prepare(newSampleRate);
        dynamicRange.prepare(newSampleRate);
        recentTruePeak.prepare(newSampleRate);
    }

    // A take that is still waiting starts again from zero samples with both halves no longer
    // accumulating.
    if (take.pending)
    {
        takePair.samples = 0;
        takePair.a.accumulating = false;
        takePair.b.accumulating = false;
    }

    // Everything measured before is dropped: peaks, frozen curves and previews. forceApply makes
    // the next applyViewToSpectra clear the main spectra even if the view did not change, and the
    // FIFO is reset while no thread reads it.
    clearPeaks();
    frozen = {};
    previewsValid = false;
    forceApply = true;
    settingsChanged.exchange(true);
    samplesSincePublish = 0;
    analysedCount.store(0, std::memory_order_relaxed);
    fifo.reset();

    // In audio-clock mode no thread is started; the caller drives the passes through
    // stepOnAudioClock.
    if (!audioClock)
        startThread(juce::Thread::Priority::low);
}

// A reader that passes the sequence number of its last copy gets each publication at most once and
// skips the copy when nothing is new.
bool AnalysisThread::readSnapshot(Snapshot& out, int lastSeq) const
{
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    if (published.seq == lastSeq)
        return false;
    out = published;
    return true;
}

int32_t AnalysisThread::publishedSeq() const
{
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    return published.seq;
}

// Follows the same sequence rule as readSnapshot, but copies only the live average and its
// duration, and stores the sequence number it copied into seq.
bool AnalysisThread::readLiveAverage(std::vector<double>& liveAvg, double& liveSeconds, int& seq) const
{
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    if (published.seq == seq)
        return false;
    liveAvg.assign(published.liveAvg.begin(), published.liveAvg.end());
    liveSeconds = published.liveSeconds;
    seq = published.seq;
    return true;
}

//======================================================================================================
void AnalysisThread::configure(Spectrum& s, bool isMainA) const
{
    // The window is rebuilt only when the size index or window type changes, or when none was
    // built yet (block size 0). A NaN overlap falls back to 75 %, and fall and averaging time get
    // small positive floors.
    const auto& v = activeView;
    const int sizeIndex = juce::jlimit(0, kNumResolutions - 1, (int) v.resolution);
    const int window = juce::jlimit(0, kNumWindows - 1, (int) v.window);
    if (s.sizeIndex != sizeIndex || s.window != window || s.blockSize() == 0)
    {
        s.sizeIndex = sizeIndex;
        s.window = window;
        s.buildWindow();
    }
    s.overlap = std::isfinite(v.overlap) ? juce::jlimit(0.0, 95.0, v.overlap) : 75.0;
    s.fall = std::max(v.fall, 0.1);
    s.avgTime = std::max(v.avgSec, 0.01);

    // Tonality is tracked only by main A, and only with the ear model on; any switch restarts its
    // history count.
    const bool tonality = v.earModel && isMainA;
    if (s.tonalityOn != tonality)
    {
        s.tonalityOn = tonality;
        s.historyCount = 0;
    }
}

void AnalysisThread::restartExtra(int index)
{
    auto& extra = extras[(size_t) index];
    extra.a.clear();
    extraHolds[(size_t) index].clear();
}

void AnalysisThread::applySettings()
{
    if (settingsChanged.exchange(false))
    {
        const juce::SpinLock::ScopedLockType lock(settingsLock);
        activeView = pendingView;
        activeWarnings = pendingWarnings;
        // A change of settings counts as activity, which keeps publications at the fast rate for
        // the next kSettleAfterMs.
        lastStirMs = juce::Time::getMillisecondCounterHiRes();
    }

    // Meters-only runs skip the spectrum settings but still follow the crossover.
    if (!metersOnly)
        applyViewToSpectra();

    // Compared by exact value, so the crossover is set again only when bassCutHz actually differs
    // from the value last set.
    if (activeWarnings.bassCutHz != crossoverKey)
    {
        stereoMeters.setCrossover(activeWarnings.bassCutHz);
        crossoverKey = activeWarnings.bassCutHz;
    }
}

void AnalysisThread::applyViewToSpectra()
{
    auto& v = activeView;
    multiActive = v.multi;
    // Writing the source actually used back into the view lets lastApplied compare against it, and
    // keeps the published view consistent with MULTI's choice.
    mainSource = multiActive ? multiMainSource(v.multiSrc) : juce::jlimit(0, kNumSources - 1, (int) v.source);
    v.source = mainSource;

    for (int k = 0; k < kNumExtras; ++k)
    {
        // An extra runs only in MULTI, only with its bit set, and only when its source is not the
        // main one; any change of that state clears it. For example, mask 0b00110 gives main
        // source 1 (L): extra 0 (source 1) stays off and extra 1 (source 2, R) runs.
        const bool enabled = multiActive && hasBit(v.multiSrc, k + 1) && k + 1 != mainSource;
        if (enabled != extras[(size_t) k].active)
        {
            extras[(size_t) k].active = enabled;
            restartExtra(k);
        }
    }

    adjustCaptureToSettings();

    configure(mainA, true);
    configure(mainB, false);
    for (auto& extra : extras)
        configure(extra.a, false);
    for (auto* record : {&capturePair, &takePair})
    {
        configure(record->a, false);
        configure(record->b, false);
    }
    for (auto& record : sectionPairs)
    {
        configure(record.a, false);
        configure(record.b, false);
    }

    // A new resolution, window or main source, or a forced apply, drops the peaks and the main and
    // extra spectra, so no data measured under the old settings remains.
    if (forceApply || v.resolution != lastApplied.resolution || v.window != lastApplied.window ||
        mainSource != lastApplied.source)
    {
        clearPeaks();
        mainA.clear();
        mainB.clear();
        for (int k = 0; k < kNumExtras; ++k)
            restartExtra(k);
    }

    // The live average has its own key: it survives changes other than resolution, window and main
    // source, such as smoothing, and forceApply alone does not reset it.
    const std::array<int32_t, 3> key{{v.resolution, v.window, mainSource}};
    if (key != liveKey)
    {
        for (auto* s : {&mainA, &mainB})
        {
            for (auto& band : s->bands)
                band.liveAvg = 0.0;
            s->liveSeconds = 0.0;
        }
        liveKey = key;
    }

    lastApplied = v;
    forceApply = false;
}

void AnalysisThread::clearPeaks()
{
    hold.clear();
    rawHoldA.clear();
    rawAgeA.clear();
    rawHoldB.clear();
    rawAgeB.clear();
    for (auto& h : extraHolds)
        h.clear();
}

// Warnings, peaks, max and average bands and dynamic range start over; realtime bands and the live
// average are kept.
void AnalysisThread::applyReset()
{
    warnings.reset();
    clearPeaks();
    emptyBandsOf(mainA);
    emptyBandsOf(mainB);
    for (auto& extra : extras)
        emptyBandsOf(extra.a);
    dynamicRange.reset();
}

//======================================================================================================
void AnalysisThread::beginPass()
{
    // Order matters: settings first, then trace requests, then reset and restart. Each request
    // flag is cleared as it is read, so a single raise is served once.
    applySettings();
    handleTraceRequests();

    if (resetRequest.exchange(false))
        applyReset();

    if (restartRequest.exchange(false))
    {
        clearPeaks();
        mainA.clear();
        mainB.clear();
        for (auto& extra : extras)
            extra.a.clear();
    }
}

void AnalysisThread::run()
{
    const ScopedFlushDenormals noDenormals;
    double lastPublishMs = juce::Time::getMillisecondCounterHiRes();

    // A first pass applies the settings before any audio is analysed.
    beginPass();
    while (!threadShouldExit())
    {
        // Audio arriving as fast as it is analysed must not keep the loop from publishing, taking new
        // settings or serving a STOP: the drain ends when the next publication is due, and what
        // arrived meanwhile is taken before publishing, so that the publication shows it.
        drainFifo(std::numeric_limits<int64_t>::max(), lastPublishMs + kPublishIntervalMs);
        beginPass();

        const double now = juce::Time::getMillisecondCounterHiRes();
        // settled turns on once nothing has stirred for 3.5 s, and publications then come every
        // 100 ms instead of every 33 ms.
        settled.store(now - lastStirMs > kSettleAfterMs, std::memory_order_relaxed);
        const double interval = isSettled() ? kSettledIntervalMs : kPublishIntervalMs;
        if (now - lastPublishMs >= interval)
        {
            const double rate = getSampleRate();
            // For an idle publication the elapsed wall time is passed as the seconds, so the
            // warnings' timers still advance. Otherwise seconds come from the samples analysed:
            // 1600 samples at 48 kHz give about 0.033 s.
            if (samplesSincePublish == 0 && now - lastAudioMs > kIdleAfterMs)
                publish((now - lastPublishMs) / 1000.0, true);
            else
                publish(rate > 0.0 ? (double) samplesSincePublish / rate : 0.0, false);
            samplesSincePublish = 0;
            lastPublishMs = now;
        }

        // Sleeping a whole pass past the due time would stretch every interval to 40 ms, 25 frames a
        // second on the screen and on the phones. Passes between publications would only take what
        // arrived meanwhile, which the FIFO holds for far longer: the thread sleeps until the next
        // publication is due and takes what waits then, around the publication, a wake-up a
        // publication instead of three or four.
        if (fifo.getNumReady() == 0)
        {
            // The wait lies between 1 ms and one interval: published 10 ms ago with a 33 ms
            // interval, it waits 23 ms, and an overdue publication still waits 1 ms.
            const double due = lastPublishMs + interval - juce::Time::getMillisecondCounterHiRes();
            wait(juce::jlimit(1, (int) interval, (int) std::ceil(due)));
        }
    }
}

int64_t AnalysisThread::audioClockInterval() const noexcept
{
    // A 44.1 kHz rate gives 1455 samples; a zero rate still gives 1.
    return std::max<int64_t>(1, std::llround(kPublishIntervalMs / 1000.0 * getSampleRate()));
}

bool AnalysisThread::drainToAudioBoundary()
{
    // Runs beginPass and the drain on the caller's thread, which is why no analysis thread may be
    // running.
    jassert(audioClock && !isThreadRunning());
    beginPass();
    const int64_t interval = audioClockInterval();
    // Takes at most what completes the current interval, with no time limit. When
    // samplesSincePublish already exceeds the interval the limit is not positive, nothing is read,
    // and the result is true.
    drainFifo(interval - samplesSincePublish, std::numeric_limits<double>::infinity());
    return samplesSincePublish >= interval;
}

bool AnalysisThread::stepOnAudioClock()
{
    // Not for meters-only runs; those use the overload that takes the meter readings measured at
    // the boundary.
    jassert(!metersOnly);
    const ScopedFlushDenormals noDenormals;
    if (!drainToAudioBoundary())
        return false;

    publish((double) samplesSincePublish / getSampleRate(), false);
    samplesSincePublish = 0;
    return true;
}

bool AnalysisThread::stepOnAudioClock(const BoundaryMeters& atBoundary)
{
    const ScopedFlushDenormals noDenormals;
    if (!drainToAudioBoundary())
        return false;

    publishPending(atBoundary);
    return true;
}

// Publishes what has been analysed since the last publication, using meter readings the caller
// measured at the same boundary; with nothing pending it does nothing.
void AnalysisThread::publishPending(const BoundaryMeters& atEnd)
{
    if (samplesSincePublish <= 0)
        return;
    const ScopedFlushDenormals noDenormals;
    // The loop's own detectors measured the same audio; their interval ends here too.
    if (!metersOnly)
        recentTruePeak.take();
    publishWith((double) samplesSincePublish / getSampleRate(), false, atEnd.meters,
                RecentTruePeak::toDb(atEnd.recentTruePeak));
    samplesSincePublish = 0;
}

void AnalysisThread::drainFifo(int64_t limit, double deadlineMs)
{
    // With no thread running in audio-clock mode, threadShouldExit is not consulted.
    while (limit > 0 && (audioClock || !threadShouldExit()))
    {
        // Each chunk is limited by what is ready, by kChunkSize and by limit: with 5000 samples
        // ready and a limit of 1000, at most 1000 are read.
        const int n = (int) std::min<int64_t>(std::min(fifo.getNumReady(), kChunkSize), limit);
        if (n <= 0)
            return;

        int start1, size1, start2, size2;
        // The ready region may wrap around the ring and so arrive as two runs; both are copied
        // into one contiguous chunk.
        fifo.prepareToRead(n, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
        {
            chunkLeft[(size_t) i] = finiteOrZero(fifoLeft[(size_t) (start1 + i)]);
            chunkRight[(size_t) i] = finiteOrZero(fifoRight[(size_t) (start1 + i)]);
        }
        for (int i = 0; i < size2; ++i)
        {
            chunkLeft[(size_t) (size1 + i)] = finiteOrZero(fifoLeft[(size_t) (start2 + i)]);
            chunkRight[(size_t) (size1 + i)] = finiteOrZero(fifoRight[(size_t) (start2 + i)]);
        }
        // A chunk counts as silent only when the shortcuts are in use and every sample of both
        // channels is zero after sanitising.
        chunkSilent = usesSilenceShortcuts() && isSilence(chunkLeft.data(), chunkRight.data(), size1 + size2);

        processChunk(size1 + size2);
        fifo.finishedRead(size1 + size2);
        limit -= size1 + size2;

        // A silent chunk costs next to nothing, so silence never holds a publication back: what waits
        // is taken whole, also when the pass woke only when the publication was due.
        if (!chunkSilent && juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
            return;
    }
}

// 1 is L, 2 is R, 3 and 5 are MID, and 4 is SIDE. 0 and any other value read the left channel,
// which for L+R is main A's half of the pair, with main B taking the right.
const float* AnalysisThread::signalFor(int source) const noexcept
{
    switch (source)
    {
        case 1:
            return chunkLeft.data();
        case 2:
            return chunkRight.data();
        case 3:
        case 5:
            return chunkMid.data();
        case 4:
            return chunkSide.data();
        default:
            return chunkLeft.data();
    }
}

void AnalysisThread::processChunk(int n)
{
    if (!metersOnly)
        processSpectra(n);

    const float* l = chunkLeft.data();
    const float* r = chunkRight.data();
    // A silent chunk advances every meter by n samples without reading any of them.
    if (chunkSilent)
    {
        stereoMeters.processSilence(n);
        levelWindow.processSilence(n);
        dynamicRange.processSilence(n);
        if (!metersOnly)
        {
            recentTruePeak.processSilence(n);
            vectorscope.processSilence(n);
        }
    }
    else
    {
        stereoMeters.process(l, r, n);
        levelWindow.process(l, r, n);
        dynamicRange.process(l, r, n);
        if (!metersOnly)
        {
            recentTruePeak.process(l, r, n);
            vectorscope.process(l, r, n);
        }
    }

    // lastAudioMs moves for every chunk, silent or not, so a publication is idle only when no
    // samples arrive at all. lastStirMs moves only for sound, so steady silence can still settle.
    samplesSincePublish += n;
    lastAudioMs = juce::Time::getMillisecondCounterHiRes();
    if (!chunkSilent)
        lastStirMs = lastAudioMs;
    // A relaxed running count of analysed samples, reset in prepareToPlay.
    analysedCount.fetch_add(n, std::memory_order_relaxed);
}

void AnalysisThread::feed(Spectrum& spectrum, const float* samples, int n)
{
    if (chunkSilent)
        spectrum.pushSilence(n);
    else
        spectrum.push(samples, n);
}

void AnalysisThread::processSpectra(int n)
{
    // MID and SIDE are built only when something running reads source 3 or above: the main source,
    // an active extra, the capture or take pair, or section pairs 3 and 4.
    bool needMidSide = mainSource >= 3;
    for (const auto& extra : extras)
        needMidSide = needMidSide || (extra.active && extra.source >= 3);
    for (const auto* record : {&capturePair, &takePair, &sectionPairs[3], &sectionPairs[4]})
        needMidSide = needMidSide || (record->active && record->source >= 3);

    // Skipped for a silent chunk, because feed then pushes silence and does not read the samples.
    if (needMidSide && !chunkSilent)
        for (int i = 0; i < n; ++i)
        {
            const float l = chunkLeft[(size_t) i];
            const float r = chunkRight[(size_t) i];
            chunkMid[(size_t) i] = 0.5f * (l + r);
            chunkSide[(size_t) i] = 0.5f * (l - r);
        }

    // MULTI's extras that take a main spectrum's own samples (L and R beside L+R, MID beside M+S) copy
    // its transforms instead of working them out again: all take the chunk at the same clock, the main
    // spectra first, and an extra turned on analyses in step with its main one.
    const float* signalA = signalFor(mainSource);
    // Main B runs only for L+R, with the right channel beside the left, and for M+S, with SIDE
    // beside MID; for any other source signalB is null and B is not fed.
    const float* signalB = mainSource == 0 ? chunkRight.data() : mainSource == 5 ? chunkSide.data() : nullptr;
    for (auto& extra : extras)
        if (extra.active)
        {
            const float* signal = signalFor(extra.source);
            // An extra that reads the same buffer as a main spectrum is paired with it. Under main
            // L+R, extra L (source 1) reads the left channel like main A, and extra R reads the
            // right like main B; other extras get null.
            const Spectrum* twin = signal == signalA ? &mainA : signal == signalB ? &mainB : nullptr;
            if (twin != nullptr)
                extra.a.analyseInStepWith(*twin);
            extra.a.shareFrom(twin);
            // Every spectrum fed in this chunk carries the same clock value.
            extra.a.clock = spectraClock;
        }
    mainA.clock = mainB.clock = spectraClock;
    feed(mainA, signalA, n);
    if (signalB != nullptr)
        feed(mainB, signalB, n);

    for (auto& extra : extras)
        if (extra.active)
        {
            feed(extra.a, signalFor(extra.source), n);
            extra.samples += n;
        }
    spectraClock += n;

    for (auto* record : {&capturePair, &takePair})
        if (record->active)
            warmUp(*record, n);
    for (auto& record : sectionPairs)
        if (record.active)
            warmUp(record, n);
    completePendingTake();
}

//======================================================================================================
int AnalysisThread::spectrumIndex(const Spectrum& s) const noexcept
{
    // The spectrum's identity chooses its memo slot: 0 for main A, 1 for main B, 2+k for extra k,
    // and -1 for any other spectrum (capture, take, section), which then uses the scratch memo.
    if (&s == &mainA)
        return 0;
    if (&s == &mainB)
        return 1;
    for (int k = 0; k < kNumExtras; ++k)
        if (&s == &extras[(size_t) k].a)
            return 2 + k;
    return -1;
}

const std::vector<double>& AnalysisThread::valuesOf(const Spectrum& s, SpecType type) const
{
    const int index = spectrumIndex(s);
    // Each spectrum has four slots, one per SpecType, at 4*index + type: extra 1 (index 3) with
    // type 2 uses slot 14.
    auto& memo = index >= 0 ? memos.values[(size_t) (4 * index + (int) type)] : memos.scratch;
    // What Spectrum::value() reads for the type, band by band.
    auto& key = memo.key();
    key.push_back((double) mainA.bands.size());
    key.push_back((double) type);
    if (type == SpecType::Avg)
        key.push_back((double) s.avgFrames);
    for (const auto& band : s.bands)
        key.push_back(type == SpecType::RT      ? band.rt
                      : type == SpecType::RTAvg ? band.rtAvg
                      : type == SpecType::Max   ? band.max
                                                : band.avgSum);
    return memo.get(
        [&]
        {
            // The curve has main A's band count, whichever spectrum s is.
            std::vector<double> curve(mainA.bands.size());
            for (size_t j = 0; j < curve.size(); ++j)
                curve[j] = s.value(type, (int) j);
            return curve;
        });
}

const std::vector<double>& AnalysisThread::smoothed(Memo<std::vector<double>>& memo,
                                                    const std::vector<double>& values) const
{
    auto& key = memo.key();
    // The smoothing amount and shape join the input values in the key.
    key.assign(values.begin(), values.end());
    key.push_back((double) activeView.smoothing);
    key.push_back((double) activeView.smoothShape);
    return memo.get(
        [&]
        {
            auto curve = values;
            smoothLive(curve, activeView.smoothing, (SmoothShape) activeView.smoothShape);
            return curve;
        });
}

const std::vector<double>& AnalysisThread::combined(Memo<std::vector<double>>& memo,
                                                    const std::vector<double>& a,
                                                    const std::vector<double>& b) const
{
    auto& key = memo.key();
    // The size of a is stored first so that a split between a and b changes the key: a = [1, 2], b
    // = [3] and a = [1], b = [2, 3] give different keys.
    key.push_back((double) a.size());
    key.insert(key.end(), a.begin(), a.end());
    key.insert(key.end(), b.begin(), b.end());
    return memo.get([&] { return combineEnergy(a, b); });
}

void AnalysisThread::updateHold(const std::vector<double>& values, const std::vector<double>* partner,
                                double seconds, std::vector<double>& held, std::vector<double>& ages) const
{
    // When the size changes, every hold restarts at -200 dB with age 0.
    if (held.size() != values.size())
    {
        held.assign(values.size(), -200.0);
        ages.assign(values.size(), 0.0);
    }
    for (size_t j = 0; j < held.size(); ++j)
    {
        ages[j] += seconds;
        // With a partner, each band holds the louder of the two curves; a partner shorter than
        // values leaves the remaining bands to values alone.
        const double v =
            partner != nullptr && j < partner->size() ? std::max(values[j], (*partner)[j]) : values[j];
        // A band takes the new value when it reaches the hold, or when the hold has lasted
        // peakHold seconds. With peakHold 2 and 0.033 s steps, a held peak can fall on the 61st
        // update.
        if (v >= held[j] || ages[j] >= activeView.peakHold)
        {
            held[j] = v;
            ages[j] = 0.0;
        }
    }
}

std::vector<double> AnalysisThread::secondLine(Second type, const Spectrum& a, const Spectrum& b,
                                               const std::vector<double>& lineA,
                                               const std::vector<double>& lineB, bool two, double seconds,
                                               std::vector<double>& held, std::vector<double>& ages) const
{
    // Like line, but with the scratch memo.
    return line(type, a, b, lineA, lineB, two, seconds, held, ages, memos.scratch);
}

std::vector<double> AnalysisThread::line(Second type, const Spectrum& a, const Spectrum& b,
                                         const std::vector<double>& lineA, const std::vector<double>& lineB,
                                         bool two, double seconds, std::vector<double>& held,
                                         std::vector<double>& ages, Memo<std::vector<double>>& memo) const
{
    switch (type)
    {
        case Second::RtMax:
            // RT MAX holds the lines it is given, which in computeCurves are already smoothed, and
            // returns a copy of the hold.
            updateHold(lineA, two ? &lineB : nullptr, seconds, held, ages);
            return held;
        case Second::Max:
        case Second::Avg:
        {
            const auto valueType = type == Second::Max ? SpecType::Max : SpecType::Avg;
            // Copied because the partner maximum changes the values in place, and the memoised
            // curve must stay as it was.
            std::vector<double> curve = valuesOf(a, valueType);
            if (two)
            {
                const auto& partner = valuesOf(b, valueType);
                // Both curves come from valuesOf, which sizes them by main A's bands, so the
                // partner is never shorter.
                for (size_t j = 0; j < curve.size(); ++j)
                    curve[j] = std::max(curve[j], partner[j]);
            }
            return smoothed(memo, curve);
        }
        case Second::None:
        default:
            return {};
    }
}

void AnalysisThread::computeCurves(Snapshot& s, double seconds)
{
    const auto& v = activeView;
    // The types from the view are clamped to 0..3 before the casts.
    const auto type = (SpecType) juce::jlimit(0, 3, (int) v.type);
    const auto type2 = (Second) juce::jlimit(0, 3, (int) v.type2);
    const auto type3 = (Second) juce::jlimit(0, 3, (int) v.type3);
    const bool two = twoSpectra();

    // Band centres come from main A, and every curve shares its band count.
    s.hz.resize(mainA.bands.size());
    for (size_t j = 0; j < s.hz.size(); ++j)
        s.hz[j] = mainA.bands[j].centre;
    s.db = smoothed(memos.smoothedMain[0], valuesOf(mainA, type));
    if (two)
        s.db2 = smoothed(memos.smoothedMain[1], valuesOf(mainB, type));

    // Only L+R draws its lines from both channels; M+S lines belong to the MID.
    const bool pairLines = mainSource == 0;
    s.second = line(type2, mainA, mainB, s.db, s.db2, pairLines, seconds, hold.value2, hold.age2,
                    memos.smoothedSecond[0]);
    // The third line's hold is dropped whenever that line is not RT MAX, so switching back starts
    // a fresh hold; the second line's hold is not cleared here.
    if (type3 != Second::RtMax)
    {
        hold.value3.clear();
        hold.age3.clear();
    }
    s.third = line(type3, mainA, mainB, s.db, s.db2, pairLines, seconds, hold.value3, hold.age3,
                   memos.smoothedThird[0]);

    // TAKE 2ND of an RT MAX line stores the held values without the display smoothing.
    if (type2 == Second::RtMax)
    {
        const auto& rawA = valuesOf(mainA, type);
        const std::vector<double> none;
        const auto& rawB = two ? valuesOf(mainB, type) : none;
        // For L+R the raw hold takes the louder of A and B. For M+S, B gets its own raw hold,
        // because SIDE is a separate curve.
        updateHold(rawA, pairLines ? &rawB : nullptr, seconds, rawHoldA, rawAgeA);
        if (mainSource == 5)
            updateHold(rawB, nullptr, seconds, rawHoldB, rawAgeB);
    }

    if (multiActive && !mainA.bands.empty())
    {
        // Curves are listed in source order 0..4 for each set bit; M+S (bit 5) never gets one.
        for (int k = 0; k < 5; ++k)
        {
            if (!hasBit(v.multiSrc, k))
                continue;
            MultiCurve curve;
            curve.source = k;
            if (k == mainSource)
            {
                // An L+R main source shows the energy combination of A and B; any other main
                // source shows A's curve.
                curve.main = k == 0 ? combined(memos.multiMean, s.db, s.db2) : s.db;
                if (v.multiTypes)
                {
                    curve.second = s.second;
                    curve.third = s.third;
                }
            }
            else
            {
                // Source k is served by extra k-1, which is active here because its bit is set and
                // it is not the main source.
                auto& extra = extras[(size_t) k - 1];
                auto& h = extraHolds[(size_t) k - 1];
                curve.main = smoothed(memos.smoothedMain[(size_t) k + 1], valuesOf(extra.a, type));
                if (v.multiTypes)
                {
                    // Extras draw their lines from their own curve alone, with no partner.
                    curve.second = line(type2, extra.a, extra.a, curve.main, {}, false, seconds, h.value2,
                                        h.age2, memos.smoothedSecond[(size_t) k + 1]);
                    curve.third = line(type3, extra.a, extra.a, curve.main, {}, false, seconds, h.value3,
                                       h.age3, memos.smoothedThird[(size_t) k + 1]);
                }
            }
            s.multi.push_back(std::move(curve));
        }
    }

    // The ear model runs only when masking was prepared with main A's band count.
    if (v.earModel && masking.size() == mainA.bands.size())
    {
        // The model reads the curves, main A's tonality and the listening level.
        auto& key = memos.model.key();
        key.push_back(v.earSpl);
        key.push_back((double) s.db.size());
        key.insert(key.end(), s.db.begin(), s.db.end());
        key.insert(key.end(), s.db2.begin(), s.db2.end());
        for (const auto& band : mainA.bands)
            key.push_back(band.tonality);
        const auto& model = memos.model.get(
            [&]
            {
                Memos::Model m;
                masking.evaluate(s.db, s.db2, mainA, v.earSpl, m.mask, m.resonances);
                return m;
            });
        s.mask = model.mask;
        s.resonances = model.resonances;
    }

    // Every computed set is kept, so a freeze shows the curves computed last.
    frozen.keep(s);
}

const std::vector<double>& AnalysisThread::liveAverageCurve(const Spectrum& s) const
{
    // Main B uses slot 1; any other spectrum shares main A's slot 0.
    auto& memo = memos.live[(size_t) (&s == &mainB ? 1 : 0)];
    auto& key = memo.key();
    key.push_back(s.liveSeconds > 0.0 ? 1.0 : 0.0);
    for (const auto& band : s.bands)
        key.push_back(band.liveAvg);
    return memo.get(
        [&]
        {
            std::vector<double> curve((size_t) kGridPoints, kNoData);
            const size_t bands = std::min(s.bands.size(), curve.size());
            for (size_t j = 0; j < bands; ++j)
            {
                const double power = s.bands[j].liveAvg;
                // Mean power becomes dB, floored at -200: a power of 0.01 gives -20 dB. With no
                // live seconds or no power a band gets -200, and grid points past the band count
                // stay kNoData.
                curve[j] =
                    s.liveSeconds > 0.0 && power > 0.0 ? std::max(-200.0, 10.0 * std::log10(power)) : -200.0;
            }
            return curve;
        });
}

void AnalysisThread::publish(double seconds, bool idle)
{
    // The free-running path reads the latest meter readings from the mailbox; the audio-clock path
    // passes readings taken at the boundary instead.
    const auto meters = meterMailbox.read();
    publishWith(seconds, idle, meters, recentTruePeak.take());
}

void AnalysisThread::publishWith(double seconds, bool idle, const MeterReadings& m, double recentPeak)
{
    Snapshot s;
    s.momentary = m.momentaryLufs;
    s.shortTerm = m.shortTermLufs;
    s.integrated = m.integratedLufs;
    s.truePeakDb = m.blockPeakDb;
    s.maxTruePeakDb = m.maxPeakDb;
    s.stereo = m.stereoInput;

    const auto whole = stereoMeters.whole();
    s.corr = whole.correlation;
    WarnInputs in;
    for (int b = 0; b < 3; ++b)
    {
        const auto band = stereoMeters.band(b);
        s.bandCorr[(size_t) b] = band.correlation;
        s.monoLoss[(size_t) b] = band.monoLossDb;
        in.bandLevels[(size_t) b] = band.levelDb;
        in.monoLoss[(size_t) b] = band.monoLossDb;
    }
    const auto levels = levelWindow.read();
    s.peakDb = levels.peakDb;
    s.rmsDb = levels.rmsDb;
    s.crestDb = levels.crestDb;
    s.dr = dynamicRange.value();
    if (!metersOnly)
    {
        vectorscope.copyTo(s.scope);
        s.radar.resize((size_t) kRadarSlots);
        for (size_t i = 0; i < s.radar.size(); ++i)
            s.radar[i] = radarRing[i].load(std::memory_order_relaxed);
        s.radarPos = radarWrite.load();
    }

    // Without audio the short-term values are stale: the warnings must see silence so that they clear.
    in.momentary = idle ? -100.0 : s.momentary;
    in.shortTerm = idle ? -100.0 : s.shortTerm;
    in.integrated = s.integrated;
    in.recentTruePeak = idle ? -240.0 : recentPeak;
    in.maxTruePeak = s.maxTruePeakDb;
    in.stereo = s.stereo;
    in.lowsCorrelation = s.bandCorr[0];
    in.wholeLevel = whole.levelDb;
    // Warning timers advance by the analysed seconds, or by wall time for an idle publication.
    warnings.update(in, activeWarnings, seconds);
    s.warns = warnings.states();
    s.history = warnings.history();

    if (!metersOnly)
        publishCurves(s, seconds);

    s.dropped = droppedSamples.load();

    // The snapshot is built outside the lock and swapped in, so the lock covers only the sequence
    // number and the swap. The old snapshot is destroyed with s, after the lock is released.
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    // Sequence numbers rise by one with each publication; readers compare them with the last one
    // they saw.
    s.seq = published.seq + 1;
    std::swap(published, s);
}

void AnalysisThread::publishCurves(Snapshot& s, double seconds)
{
    // While frozen, curves are not computed: the kept curves go into every snapshot, and the
    // previews are made only once after the freeze.
    if (activeView.freeze && frozen.valid)
    {
        if (!previewsValid)
        {
            previewTake = makeTake(false, &previewTakeSide);
            previewTake2 = makeTake(true, &previewTake2Side);
            previewsValid = true;
        }
        frozen.showIn(s);
    }
    else
    {
        computeCurves(s, seconds);
        previewTake = makeTake(false, &previewTakeSide);
        previewTake2 = makeTake(true, &previewTake2Side);
        previewsValid = true;
    }

    fillCaptureFields(s);

    // With two spectra, the longer-running live average sets the seconds, and the curve is the
    // energy combination of both.
    s.liveSeconds = twoSpectra() ? std::max(mainA.liveSeconds, mainB.liveSeconds) : mainA.liveSeconds;
    if (s.liveSeconds > 0.0)
        s.liveAvg = twoSpectra() ? combined(memos.liveMean, liveAverageCurve(mainA), liveAverageCurve(mainB))
                                 : liveAverageCurve(mainA);
}

} // namespace gv
