#pragma once

#include "../analysis/AnalysisThread.h"
#include "TraceStore.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace gv
{

/** Drives the star level follow of one plug-in instance, whether or not an editor is open, so that the
    star's offset, the saved state and the remote display's level match are right with the window
    closed. A step takes the trace lock, which the analysis thread never takes, so the follow runs on
    the message thread, on a timer of its own. A tick that finds nothing new analysed, no change of the
    rows and no offset moved, while the star stands still, costs a comparison of counters and of the
    live average; editors only show the offset it leaves.

    Hosts may make and destroy the processor on a thread of their own (LV2 hosts do): the timer then
    learns under a lock of its own that its follow is gone, and is deleted on the message thread, so
    no tick ever reaches a follow being destroyed. */
class StarLevelFollow
{
public:
    /** 20 ticks a second: a step moves the star by 0.15 dB at most, and a tick that comes late still
        stays within the follow's limit of 0.1 s per step. */
    static constexpr int kIntervalMs = 50;
    /** While nothing new comes and the star stands (a standing transport, or no star), 4 ticks a second
        are enough to notice what comes next. */
    static constexpr int kRestingIntervalMs = 250;

    StarLevelFollow(TraceStore& store, const AnalysisThread& analysis);
    /** Any thread; waits for a tick under way to end. */
    ~StarLevelFollow();

    /** Starts the ticks on the message thread. Without a message manager (an offline caller) there is
        no message thread and nothing runs. Once, any thread. */
    void start();

    /** One tick at `nowMs` of the high-resolution millisecond counter: a step of the follow over the
        time since the previous tick when the analysis brought a new live average, the rows changed,
        an offset was moved or the star is still on its way; nothing otherwise. Returns whether it
        stepped. Message thread. */
    bool tick(double nowMs);

private:
    class Ticker;

    TraceStore& store;
    const AnalysisThread& analysis;
    Ticker* ticker = nullptr;

    std::vector<double> liveAvg, incoming;
    double liveSeconds = 0.0;
    int seq = -1;
    int32_t tracesVersion = -1;
    int32_t offsetVersion = -1;
    double lastTickMs = 0.0;
    bool moving = false;

    JUCE_DECLARE_NON_COPYABLE(StarLevelFollow)
};

} // namespace gv
