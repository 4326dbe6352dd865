// The star's level follow as a host runs the plug-in with its window closed: no editor is ever made, the
// analysis thread runs on its own, and only the message loop drives the processor. What the phone shows
// (the "offsets" events and the frames' level match) and what the project saves must follow the live
// level at the follow's own pace, and a processor a host destroys on its own thread must leave no tick
// behind.

#include "LiveProcessor.h"
#include "PluginProcessor.h"
#include "RemoteTestSupport.h"
#include "remote/FrameDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace juce
{
// The message loop's single step, as a host's loop runs it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace gvtest;

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

double starOffset(GrivoAudioProcessor& p)
{
    return p.traces().trace({0, -1}).offset;
}

/** What the phone was told last: the offsets event's value and the level match of the latest frame. */
struct PhoneView
{
    std::vector<double> offsets;
    std::optional<double> matched;

    void take(const std::pair<std::string, std::string>& event)
    {
        if (event.first == "offsets")
        {
            const auto json = juce::JSON::parse(juce::String(event.second));
            if (const auto* list = json["off"].getArray(); list != nullptr && list->size() == 1)
                offsets.push_back((double) list->getFirst());
        }
        else if (event.first == "frame")
        {
            juce::MemoryOutputStream bytes;
            if (!juce::Base64::convertFromBase64(bytes, juce::String(event.second)))
                return;
            const auto* data = static_cast<const uint8_t*>(bytes.getData());
            const auto frame = decodeFrame(std::vector<uint8_t>(data, data + bytes.getDataSize()));
            if (frame.hasStrip)
                matched = frame.matched / 100.0;
        }
    }
};
} // namespace

TEST(StarLevelFollow, TheStarFollowsTheLiveLevelForThePhoneAndTheProjectWithoutAnEditor)
{
    RemoteHome home;
    juce::SharedResourcePointer<gvr::RemoteServer> server;
    int port = 0;
    {
        const std::lock_guard<std::mutex> guard(server->lock);
        port = server->port();
    }
    LiveProcessor live(kRate, true, Clock::Wall);
    auto& p = *live.processor;

    // Three and a half seconds of pink noise make a live average; the star is that very curve, so it
    // starts matched.
    const gv::Snapshot quiet = live.feed(3.5, {kPink, -26.0}, {kPink, -26.0});
    ASSERT_GE(quiet.liveSeconds, 3.0);
    gv::Trace star;
    star.name = "Master";
    star.reference = true;
    star.db = quiet.liveAvg;
    p.traces().setTrace(0, star);

    EventStream stream(port, p.registryId());
    PhoneView phone;
    const auto run = [&](double ms)
    {
        const double end = nowMs() + ms;
        while (nowMs() < end)
        {
            while (juce::dispatchNextMessageOnSystemQueue(true))
            {
            }
            while (const auto e = stream.next(5))
                phone.take(*e);
        }
    };
    run(500);
    EXPECT_EQ(starOffset(p), 0.0);

    // The mix gets 6 dB louder for six and a half seconds; the ten-second live average ends up
    // 10 log10((3.5 + 6.5 * 3.98) / 10) = 4.7 dB above the star. The message loop stands still meanwhile.
    live.feed(6.5, {kPink, -20.0}, {kPink, -20.0});

    const double start = nowMs();
    std::vector<std::pair<double, double>> path; // seconds since start, offset
    double changedAt = start;
    while (nowMs() - start < 20000.0)
    {
        run(20);
        const double offset = starOffset(p);
        const double t = (nowMs() - start) / 1000.0;
        if (path.empty() || offset != path.back().second)
            changedAt = nowMs();
        path.emplace_back(t, offset);
        // Settled: no step for a second, long enough for the phone's 250 ms offsets refresh.
        if (offset > 1.0 && nowMs() - changedAt > 1000.0)
            break;
    }

    const double target = path.back().second;
    EXPECT_NEAR(target, 4.7, 0.5);
    EXPECT_NEAR(target * 10.0, std::round(target * 10.0), 1e-9) << "the follow settles on a rounded mean";
    // Never faster than 3 dB per second (one step of at most 0.3 dB may come at once after the message
    // loop stood still), whatever else steps it.
    for (const auto& [t, offset] : path)
        if (offset > 0.35 + 3.0 * t)
        {
            ADD_FAILURE() << offset << " dB after " << t << " s: faster than 3 dB per second";
            break;
        }
    double reached = -1.0;
    for (const auto& [t, offset] : path)
        if (reached < 0.0 && offset == target)
            reached = t;
    ASSERT_GE(reached, 0.0) << "the star never followed";
    EXPECT_LE(reached, target / 3.0 + 5.0);

    ASSERT_GE(phone.offsets.size(), 3u) << "the phone saw the star on its way";
    for (size_t i = 1; i < phone.offsets.size(); ++i)
        EXPECT_GE(phone.offsets[i], phone.offsets[i - 1]);
    EXPECT_DOUBLE_EQ(phone.offsets.back(), target);
    ASSERT_TRUE(phone.matched);
    EXPECT_NEAR(*phone.matched, target, 0.006) << "the phone's strip says B matched " << target << " dB";

    juce::MemoryBlock state;
    p.getStateInformation(state);
    GrivoAudioProcessor restored;
    restored.setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_DOUBLE_EQ(starOffset(restored), target);
}

TEST(StarLevelFollow, AProcessorMadeAndDestroyedOnAHostThreadLeavesNoTickBehind)
{
    // LV2 hosts make and destroy the plug-in on threads of their own while the message thread ticks.
    RemoteHome home("127.0.0.1", kTestKey, false);
    juce::SharedResourcePointer<gvr::RemoteServer> server;
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> done{false};
        std::thread host(
            [&done, round]
            {
                auto p = std::make_unique<GrivoAudioProcessor>();
                gv::Trace star;
                star.reference = true;
                star.db.assign(gv::kGridPoints, -30.0);
                for (int i = 0; i < 10; ++i)
                {
                    star.offset = i; // every change wakes the follow's next tick
                    p->traces().setTrace(0, star);
                    std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
                }
                p.reset();
                done = true;
            });
        while (!done)
            juce::dispatchNextMessageOnSystemQueue(true);
        host.join();
    }
    // The timers left behind are deleted by the message loop.
    const double end = nowMs() + 200.0;
    while (nowMs() < end)
        juce::dispatchNextMessageOnSystemQueue(true);
}

TEST(StarLevelFollow, TicksMoveTheStarWhileTheTransportStandsAndLeaveASettledStarAlone)
{
    // Ticked by hand on a 50 ms clock, with nothing analysed between ticks: a star set, or an offset
    // dragged, while the transport stands still goes to the live level at 3 dB per second.
    LiveProcessor live;
    auto& p = *live.processor;
    const gv::Snapshot analysed = live.feed(4.0, {kPink, -20.0}, {kPink, -20.0});
    gv::Trace star;
    star.reference = true;
    star.db = analysed.liveAvg;
    for (auto& v : star.db)
        if (v > -999.0)
            v -= 6.0;
    p.traces().setTrace(0, star);

    auto& follow = p.starLevelFollow();
    double clock = 1000.0;
    const auto ticks = [&](int n)
    {
        for (int i = 0; i < n; ++i)
            follow.tick(clock += gv::StarLevelFollow::kIntervalMs);
    };
    ticks(1);
    EXPECT_EQ(starOffset(p), 0.0) << "the first tick has no time to step over";
    ticks(20);
    EXPECT_NEAR(starOffset(p), 3.0, 1e-9) << "one second, 3 dB";
    ticks(40);
    EXPECT_EQ(starOffset(p), 6.0);

    const int32_t moves = p.traces().offsetVersion.load();
    ticks(40);
    EXPECT_EQ(p.traces().offsetVersion.load(), moves) << "a settled star is left alone";

    p.traces().moveOffset({0, -1}, 1.5);
    ticks(10);
    EXPECT_NEAR(starOffset(p), 3.0, 1e-9) << "a dragged star goes back at the same pace";
}
