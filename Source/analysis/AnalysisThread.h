#pragma once

#include "../ViewSettings.h"
#include "../WarningSettings.h"
#include "MeterMailbox.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gv
{

/** The worker that turns the samples handed over by the audio thread into everything the plug-in
    shows. The audio-facing block (mailbox, radar ring, sample FIFO, request flags) is written by the
    audio thread without locks; everything else belongs to the thread itself or is handed over under
    a spin lock. */
class AnalysisThread : public juce::Thread
{
public:
    static constexpr int kFifoCapacity = 131072;
    static constexpr int kRadarSlots = 720;
    static constexpr int kChunkSize = 1024;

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
    // Settings hand-off.

    /** Copies a view record for the thread to pick up on its next pass. Never blocks for long. */
    void postView(const ViewSettings& view);
    /** Copies a warning record for the thread to pick up on its next pass. */
    void postWarnings(const WarningSettings& warnings);

    /** Stops the thread, re-prepares everything for the sample rate, empties the FIFO and starts the
        thread again at low priority. Message thread only; the audio thread must be idle. */
    void prepareToPlay(double sampleRate);

    /** Sample rate of the last prepareToPlay, 0 before the first. */
    double getSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }

    /** Samples taken out of the FIFO and analysed since the last prepareToPlay. */
    int64_t samplesAnalysed() const noexcept { return analysedCount.load(std::memory_order_relaxed); }

    void run() override;

    /** Takes over changed settings; called at the top of every pass of the loop. */
    void applySettings();

private:
    void drainFifo();
    void processChunk(int numSamples);

    juce::SpinLock settingsLock;
    ViewSettings pendingView;
    WarningSettings pendingWarnings;
    std::atomic<bool> settingsChanged{false};

    ViewSettings activeView;
    WarningSettings activeWarnings;

    std::atomic<double> sampleRate{0.0};
    std::mutex stateMutex;

    std::vector<float> chunkLeft, chunkRight;
    std::atomic<int64_t> analysedCount{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AnalysisThread)
};

} // namespace gv
