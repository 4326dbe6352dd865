#include "StarLevelFollow.h"

#include "TraceGrid.h"

#include <memory>
#include <mutex>

namespace gv
{

/** The timer of a follow. It outlives its follow until the message thread deletes it, and reaches the
    follow only under its lock, which the follow's destructor takes to let it go. */
class StarLevelFollow::Ticker : private juce::Timer
{
public:
    explicit Ticker(StarLevelFollow& f) : follow(&f) { startTimer(kIntervalMs); }

    /** Ends the ticks and forgets the follow; a tick under way ends first. Then deletes the ticker on
        the message thread, after any tick already taken from the timer list. Any thread. */
    static void retire(Ticker* t)
    {
        {
            const std::lock_guard<std::mutex> guard(t->lock);
            t->follow = nullptr;
        }
        t->stopTimer();

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            delete t;
            return;
        }
        // Deleted when the message runs, or when a message manager shutting down drops it.
        juce::MessageManager::callAsync([owned = std::shared_ptr<Ticker>(t)] {});
    }

private:
    void timerCallback() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (follow == nullptr)
            return;
        const int interval =
            follow->tick(juce::Time::getMillisecondCounterHiRes()) ? kIntervalMs : kRestingIntervalMs;
        if (getTimerInterval() != interval)
            startTimer(interval);
    }

    std::mutex lock;
    StarLevelFollow* follow;
};

StarLevelFollow::StarLevelFollow(TraceStore& s, const AnalysisThread& a) : store(s), analysis(a)
{
    liveAvg.reserve(static_cast<size_t>(kGridPoints));
    incoming.reserve(static_cast<size_t>(kGridPoints));
}

StarLevelFollow::~StarLevelFollow()
{
    if (ticker != nullptr)
        Ticker::retire(ticker);
}

void StarLevelFollow::start()
{
    if (ticker == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        ticker = new Ticker(*this);
}

bool StarLevelFollow::tick(double nowMs)
{
    // The follow moves the star at 3 dB per second of wall time: a tick that steps uses the time since
    // the tick before it, stepped or not. A tick that had nothing to do would not have moved anything.
    const double dt = lastTickMs > 0.0 ? (nowMs - lastTickMs) / 1000.0 : 0.0;
    lastTickMs = nowMs;

    // Publications go on while the transport stands; only a live average that changed is news.
    double seconds = liveSeconds;
    bool fresh = analysis.readLiveAverage(incoming, seconds, seq);
    if (fresh)
    {
        fresh = seconds != liveSeconds || incoming != liveAvg;
        liveSeconds = seconds;
        liveAvg.swap(incoming);
    }

    const auto rowsNow = store.tracesVersion.load();
    const auto offsetsNow = store.offsetVersion.load();
    if (!fresh && !moving && rowsNow == tracesVersion && offsetsNow == offsetVersion)
        return false;

    tracesVersion = rowsNow;
    // A step over some time that leaves the star where it is found it settled (or nothing to follow);
    // a step over no time (the first tick) tells nothing, so the next tick steps again.
    moving = store.followStarLevel(liveAvg, liveSeconds, dt).has_value() || !(dt > 0.0);
    // The step's own move is not news for the next tick; `moving` carries it on.
    offsetVersion = store.offsetVersion.load();
    return true;
}

} // namespace gv
