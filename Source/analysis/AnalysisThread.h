#pragma once

#include "../ViewSettings.h"
#include "../WarningSettings.h"
#include "DynamicRange.h"
#include "LevelWindow.h"
#include "MaskingModel.h"
#include "Memo.h"
#include "MeterMailbox.h"
#include "RecentTruePeak.h"
#include "Snapshot.h"
#include "Spectrum.h"
#include "StereoMeters.h"
#include "TraceMessages.h"
#include "Vectorscope.h"
#include "Warnings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gv
{

/** The worker that turns the samples handed over by the audio thread into everything the plug-in
    shows, published about 30 times a second as one Snapshot. The audio-facing block (mailbox, radar
    ring, sample FIFO, request flags) is written by the audio thread without locks; settings arrive
    under a spin lock; readers copy the published snapshot under another. */
class AnalysisThread : public juce::Thread
{
public:
    static constexpr int kFifoCapacity = 131072;
    static constexpr int kRadarSlots = 720;
    static constexpr int kChunkSize = 1024;
    static constexpr int kNumExtras = 4;
    static constexpr int kMaxQueued = 16;

    /** A further analysed source: the MULTI extras, and later the capture analysers. */
    struct Extra
    {
        Spectrum a, b;
        int32_t source = 0;
        bool active = false;
        int64_t samples = 0;
    };

    /** RT MAX state of a 2nd and a 3rd line: per band the held value (dB) and its age (s). */
    struct Hold
    {
        std::vector<double> value2, age2, value3, age3;
        void clear();
    };

    AnalysisThread();
    ~AnalysisThread() override;

    //==================================================================================================
    // Audio-facing block.

    MeterMailbox meterMailbox;

    /** Short-term loudness history of the radar, -100 = empty slot. Relaxed atomics: a slot is an
        independent value and a reader only ever needs some recent value of it. */
    std::array<std::atomic<float>, kRadarSlots> radarRing;
    std::atomic<int32_t> radarWrite{0};

    /** Index bookkeeping of the sample hand-off: single producer (audio thread), single consumer. */
    juce::AbstractFifo fifo{kFifoCapacity};
    std::vector<float> fifoLeft, fifoRight;

    /** Samples that did not fit into the FIFO since construction. Never reset. */
    std::atomic<int64_t> droppedSamples{0};

    std::atomic<bool> resetRequest{false};
    std::atomic<bool> restartRequest{false};

    /** Fills the radar ring with empty slots and rewinds it. */
    void clearRadar() noexcept;

    //==================================================================================================
    /** Copies a view record for the thread to pick up on its next pass. */
    void postView(const ViewSettings& view);
    /** Copies a warning record for the thread to pick up on its next pass. */
    void postWarnings(const WarningSettings& warnings);

    /** Stops the thread, re-prepares every analyser and meter for the sample rate, empties the FIFO
        and starts the thread again at low priority. Message thread only; the audio thread is idle. */
    void prepareToPlay(double sampleRate);

    /** Drives the loop from the caller instead of its thread, on the clock of the audio itself: from
        then on prepareToPlay leaves the thread stopped and the owner calls stepOnAudioClock(). Set it
        before prepareToPlay. */
    void useAudioClock(bool on) noexcept { audioClock = on; }

    /** One pass of the loop on the calling thread, with publications on audio time: applies settings,
        serves trace requests, RESET and restart, then drains the FIFO until it is empty or a
        publication interval of audio (audioClockInterval() samples) has been analysed since the last
        publication, and publishes then. Returns true when it published; call it again until it returns
        false to analyse everything the FIFO holds. Only with useAudioClock(true). The FIFO may be
        written meanwhile by another thread (the single producer); the meter mailbox is read as it is at
        publication, so a producer that stops at each boundary (see audioClockInterval) hands over the
        meter values of exactly the audio published. */
    bool stepOnAudioClock();

    /** What the audio side measured up to one publication boundary on the audio clock: the mailbox as
        it stood there and the largest true peak (linear) of the audio since the previous boundary. A
        producer that runs ahead of the loop hands these over beside its samples, so that each
        publication shows the meters of exactly the audio it covers. */
    struct BoundaryMeters
    {
        MeterReadings meters;
        float recentTruePeak = 0.0f;
    };

    /** As stepOnAudioClock(), but a publication takes its meters from `atBoundary` instead of the
        mailbox and of the loop's own true-peak detectors. */
    bool stepOnAudioClock(const BoundaryMeters& atBoundary);

    /** Publishes what was analysed since the last publication with the meters of `atEnd`: the end of
        an offline run whose audio stops between two boundaries. Does nothing when nothing is pending. */
    void publishPending(const BoundaryMeters& atEnd);

    /** Offline, where only meters, warnings, DR and correlation are read: the loop then prepares and
        feeds no spectrum, vectorscope or true-peak detector of its own (the meters come with each step,
        see BoundaryMeters) and publishes no curves, previews, scope or radar; everything it does publish
        is computed exactly as in a full pass. Only with useAudioClock(true) and the BoundaryMeters steps;
        set it before prepareToPlay. */
    void useMetersOnly(bool on) noexcept { metersOnly = on; }

    /** Chunks of digital silence take the shortcuts every analyser and meter has for zeros (on by
        default); off, they go through like any other samples. The results are the same either way. */
    void useSilenceShortcuts(bool on) noexcept { silenceShortcuts.store(on, std::memory_order_relaxed); }
    bool usesSilenceShortcuts() const noexcept { return silenceShortcuts.load(std::memory_order_relaxed); }

    /** Samples of audio between two publications on the audio clock: 33 ms at the prepared rate. */
    int64_t audioClockInterval() const noexcept;

    /** Samples analysed since the last publication. */
    int64_t samplesPending() const noexcept { return samplesSincePublish; }

    /** Sample rate of the last prepareToPlay, 0 before the first. */
    double getSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }

    /** Samples taken out of the FIFO and analysed since the last prepareToPlay. */
    int64_t samplesAnalysed() const noexcept { return analysedCount.load(std::memory_order_relaxed); }

    /** True while neither sound nor a change of settings came for a few seconds: the meters have come
        to rest and publications come at a slower pace. Any thread. */
    bool isSettled() const noexcept { return settled.load(std::memory_order_relaxed); }

    /** Copies the published snapshot into `out` and returns true when its seq differs from `lastSeq`;
        otherwise leaves `out` alone and returns false. Pass -1 to always get a copy. */
    bool readSnapshot(Snapshot& out, int lastSeq) const;

    /** The seq of the published snapshot. What a request or a settings change made before this call
        does is in the snapshot of seq + 2 at the latest: the publication under way may have been built
        before the request was served. */
    int32_t publishedSeq() const;

    /** The part of the published snapshot the star level follow needs: when its seq differs from `seq`,
        copies `liveAvg` and `liveSeconds`, stores the new seq in `seq` and returns true; otherwise
        touches nothing and returns false. Never allocates once `liveAvg` has room for the grid. */
    bool readLiveAverage(std::vector<double>& liveAvg, double& liveSeconds, int& seq) const;

    void run() override;

    /** Takes over changed settings and reconfigures the analysers; top of every pass of the loop. */
    void applySettings();

    /** Builds one snapshot covering `seconds` of audio (or of wall time when `idle`) and publishes it. */
    void publish(double seconds, bool idle);

    /** Empties every RT MAX hold. */
    void clearPeaks();

    //==================================================================================================
    // Trace capture and take.

    /** Generation copied into every queued request; the trace store increments it whenever results
        asked for earlier must no longer land. */
    std::atomic<int32_t> requestGeneration{0};

    /** Queues a request from any thread; a request arriving at a full queue is dropped. `Abort` first
        empties the queue. `source` is -1 for VIEW or a Source value. */
    void requestTrace(TraceRef ref, TraceRequest request, int source, const SectionPlan& plan);

    /** Moves every finished trace out of the result queue, oldest first. */
    std::vector<TraceResult> takeTraceResults();

    /** Serves the queued requests; analysis thread, once per pass. */
    void handleTraceRequests();

    /** One 2nd- or 3rd-type line of analysers a (and b when `twoSpectra`); `held` and `ages` are the
        RT MAX hold of that line, `mainA`/`mainB` the displayed curves. */
    std::vector<double> secondLine(Second type, const Spectrum& a, const Spectrum& b,
                                   const std::vector<double>& mainA, const std::vector<double>& mainB,
                                   bool twoSpectra, double seconds, std::vector<double>& held,
                                   std::vector<double>& ages) const;

private:
    /** secondLine() with the memo that keeps its smoothed curve. */
    std::vector<double> line(Second type, const Spectrum& a, const Spectrum& b,
                             const std::vector<double>& lineA, const std::vector<double>& lineB, bool two,
                             double seconds, std::vector<double>& held, std::vector<double>& ages,
                             Memo<std::vector<double>>& memo) const;

    /** RT MAX hold rule shared by the displayed lines and the raw holds of TAKE 2ND. */
    void updateHold(const std::vector<double>& values, const std::vector<double>* partner, double seconds,
                    std::vector<double>& held, std::vector<double>& ages) const;

    // Capture and take, one step each.
    Trace makeTake(bool second, Trace* side) const;
    TraceMeta liveMeta(TraceOrigin origin) const;
    Trace avgTrace(const Spectrum& a, const Spectrum& b, const TraceMeta& meta, bool two, bool ms,
                   bool sectionAccumulator, bool side) const;
    Trace passSection(bool side) const;
    std::vector<Trace> passSections(bool side) const;
    void startPassSection();
    void startExtra(Extra& record, int source);
    void finishCapture();
    void pushResult(TraceRef ref, Trace first, int32_t generation, Trace second);
    void abortTraceWork();
    void resetCapture();
    void serve(const TraceMsg& msg);
    void warmUp(Extra& record, int n);
    void completePendingTake();
    void adjustCaptureToSettings();
    void fillCaptureFields(Snapshot& s) const;
    bool capturing() const noexcept { return capture.ref.row >= 0; }
    const float* partnerSignalFor(int source) const noexcept;

    /** The top of every pass: settings, trace requests, RESET and restart. */
    void beginPass();
    /** Drains up to the next boundary of the audio clock; true when it has been reached. */
    bool drainToAudioBoundary();
    /** publish() with the meters given: the mailbox readings and the recent true peak, dBTP. */
    void publishWith(double seconds, bool idle, const MeterReadings& meters, double recentPeakDb);
    /** The curves, previews, capture fields and live average of a publication. */
    void publishCurves(Snapshot& s, double seconds);
    /** Analyses FIFO content in chunks until it is empty, `limit` samples have been taken or the
        high-resolution clock has reached `deadlineMs`. */
    void drainFifo(int64_t limit, double deadlineMs);
    void processChunk(int numSamples);
    /** Pushes the chunk's samples of one signal into a spectrum, or silence when the chunk is silent. */
    void feed(Spectrum& spectrum, const float* samples, int numSamples);
    /** Feeds the chunk to the spectra, the extras and the capture and take analysers. */
    void processSpectra(int numSamples);
    void applyReset();
    /** Sources, spectrum sizes, windows and the capture follow the active view. */
    void applyViewToSpectra();
    void configure(Spectrum& s, bool isMainA) const;
    void restartExtra(int index);
    /** A value type of a spectrum per band of main A, before smoothing (kept while the bands stay as
        they are). */
    const std::vector<double>& valuesOf(const Spectrum& s, SpecType type) const;
    /** values smoothed for display as the view says (kept while values and settings stay the same). */
    const std::vector<double>& smoothed(Memo<std::vector<double>>& memo,
                                        const std::vector<double>& values) const;
    /** The power mean of two curves (kept while both stay the same). */
    const std::vector<double>& combined(Memo<std::vector<double>>& memo, const std::vector<double>& a,
                                        const std::vector<double>& b) const;
    const std::vector<double>& liveAverageCurve(const Spectrum& s) const;
    void computeCurves(Snapshot& s, double seconds);
    const float* signalFor(int source) const noexcept;
    bool twoSpectra() const noexcept { return mainSource == 0 || mainSource == 5; }

    juce::SpinLock settingsLock;
    ViewSettings pendingView;
    WarningSettings pendingWarnings;
    std::atomic<bool> settingsChanged{false};

    ViewSettings activeView;
    WarningSettings activeWarnings;
    ViewSettings lastApplied;
    bool forceApply = true;
    int32_t mainSource = 0;
    bool multiActive = false;
    std::array<int32_t, 3> liveKey{{-1, -1, -1}};
    double crossoverKey = -1.0;

    std::atomic<double> sampleRate{0.0};
    std::mutex stateMutex;

    Spectrum mainA, mainB;
    std::array<Extra, kNumExtras> extras;
    Hold hold;
    std::array<Hold, kNumExtras> extraHolds;
    std::vector<double> rawHoldA, rawAgeA, rawHoldB, rawAgeB;

    juce::SpinLock queueLock;
    std::vector<TraceMsg> requests, serving;
    juce::SpinLock resultLock;
    std::vector<TraceResult> results;

    Extra capturePair, takePair;
    std::array<Extra, 5> sectionPairs;

    struct Capture
    {
        TraceRef ref{-1, -1};
        int32_t generation = 0;
        bool view = false, ms = false, two = false, inMain = false;
        TraceMeta meta;
        int32_t source = 0, resolution = 0, window = 0;
        int targetPlanByte = -1;
        SectionPlan plan;
        int position = 0;
        int currentSection = -1;
        bool passesActive = false;
        std::vector<Trace> passMain, passSide;
    };
    Capture capture;
    Spectrum* captureA = &mainA;
    Spectrum* captureB = &mainB;

    struct PendingTake
    {
        bool pending = false;
        TraceRef ref{-1, -1};
        int32_t generation = 0;
        bool second = false;
        int32_t source = 0;
        int planByte = -1;
    };
    PendingTake take;

    Trace previewTake, previewTakeSide, previewTake2, previewTake2Side;
    bool previewsValid = false;

    /** The curves of the last live publication, shown while the display is frozen. */
    struct Frozen
    {
        bool valid = false;
        std::vector<double> hz, db, db2, second, third, mask;
        std::vector<Resonance> resonances;
        std::vector<MultiCurve> multi;

        void keep(const Snapshot& s);
        void showIn(Snapshot& s) const;
    };
    Frozen frozen;

    MaskingModel masking;
    StereoMeters stereoMeters;
    LevelWindow levelWindow;
    DynamicRange dynamicRange;
    RecentTruePeak recentTruePeak;
    Vectorscope vectorscope;
    Warnings warnings;

    std::vector<float> chunkLeft, chunkRight, chunkMid, chunkSide;
    bool chunkSilent = false;
    std::atomic<bool> silenceShortcuts{true};
    int64_t samplesSincePublish = 0;
    int64_t spectraClock = 0; // samples pushed to the main spectra and the extras
    double lastAudioMs = 0.0;
    /** When sound (not digital silence) or new settings last came. */
    double lastStirMs = 0.0;
    std::atomic<bool> settled{false};
    bool audioClock = false;
    bool metersOnly = false;
    std::atomic<int64_t> analysedCount{0};

    /** The curves of the last publications with what they were computed from, one per place they are
        computed in: main A, main B and the extras' value types, smoothed curves, power means. */
    struct Memos
    {
        static constexpr int kSpectra = 2 + kNumExtras;
        std::array<Memo<std::vector<double>>, kSpectra * 4> values;
        std::array<Memo<std::vector<double>>, kSpectra> smoothedMain, smoothedSecond, smoothedThird;
        std::array<Memo<std::vector<double>>, 2> live;
        Memo<std::vector<double>> liveMean, multiMean, takeMean, scratch;

        struct Model
        {
            std::vector<double> mask;
            std::vector<Resonance> resonances;
        };
        Memo<Model> model;
    };
    mutable Memos memos;
    /** Which of main A (0), main B (1) and the extras (2 ..) s is; -1 for the capture analysers. */
    int spectrumIndex(const Spectrum& s) const noexcept;

    mutable juce::SpinLock snapshotLock;
    Snapshot published;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AnalysisThread)
};

} // namespace gv
