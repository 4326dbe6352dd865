#include "AnalysisThread.h"

#include "ScopedFlushDenormals.h"

#include <cmath>
#include <limits>

namespace gv
{

namespace
{
constexpr int kStopTimeoutMs = 2000;
constexpr int kPassWaitMs = 10;

float finiteOrZero(float x) noexcept
{
    // NaN fails the comparison, so it is caught together with the infinities.
    return std::abs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}
} // namespace

AnalysisThread::AnalysisThread()
    : juce::Thread("Grivo analisis"), fifoLeft((size_t) kFifoCapacity, 0.0f),
      fifoRight((size_t) kFifoCapacity, 0.0f), chunkLeft((size_t) kChunkSize, 0.0f),
      chunkRight((size_t) kChunkSize, 0.0f)
{
    clearRadar();
}

AnalysisThread::~AnalysisThread()
{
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
    settingsChanged.exchange(true);
    notify();
}

void AnalysisThread::postWarnings(const WarningSettings& warnings)
{
    {
        const juce::SpinLock::ScopedLockType lock(settingsLock);
        pendingWarnings = warnings;
    }
    settingsChanged.exchange(true);
    notify();
}

void AnalysisThread::prepareToPlay(double newSampleRate)
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    stopThread(kStopTimeoutMs);

    sampleRate.store(newSampleRate, std::memory_order_relaxed);
    settingsChanged.exchange(true);
    analysedCount.store(0, std::memory_order_relaxed);
    fifo.reset();

    startThread(juce::Thread::Priority::low);
}

void AnalysisThread::applySettings()
{
    if (!settingsChanged.exchange(false))
        return;

    const juce::SpinLock::ScopedLockType lock(settingsLock);
    activeView = pendingView;
    activeWarnings = pendingWarnings;
}

void AnalysisThread::run()
{
    const ScopedFlushDenormals noDenormals;

    while (!threadShouldExit())
    {
        applySettings();
        resetRequest.exchange(false);
        restartRequest.exchange(false);
        drainFifo();
        wait(kPassWaitMs);
    }
}

void AnalysisThread::drainFifo()
{
    while (!threadShouldExit())
    {
        const int n = juce::jmin(fifo.getNumReady(), kChunkSize);
        if (n <= 0)
            return;

        int start1, size1, start2, size2;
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

        processChunk(size1 + size2);
        fifo.finishedRead(size1 + size2);
    }
}

void AnalysisThread::processChunk(int numSamples)
{
    analysedCount.fetch_add(numSamples, std::memory_order_relaxed);
}

} // namespace gv
