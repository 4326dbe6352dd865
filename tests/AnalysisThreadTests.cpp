// The analysis thread driven through the real processor: audio in through processBlock, snapshots out
// through readSnapshot, with the thread running as in a host.

#include "LiveProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>

using namespace gvtest;

TEST(AnalysisThread, ReadSnapshotCopiesOnlyANewPublication)
{
    LiveProcessor live;
    const auto& s = live.feed(0.5, {1000.0, -20.0}, {1000.0, -20.0});
    ASSERT_GT(s.seq, 0);
    EXPECT_EQ(s.hz.size(), 293u);

    auto& analysis = live.processor->analysis;
    analysis.stopThread(2000); // no publication can slip in between the reads below
    gv::Snapshot copy;
    ASSERT_TRUE(analysis.readSnapshot(copy, -1));
    const int seq = copy.seq;

    gv::Snapshot untouched;
    untouched.corr = 12345.0;
    EXPECT_FALSE(analysis.readSnapshot(untouched, seq));
    EXPECT_EQ(untouched.corr, 12345.0);
    EXPECT_EQ(untouched.seq, 0);
    EXPECT_TRUE(analysis.readSnapshot(untouched, seq - 1));
    EXPECT_EQ(untouched.seq, seq);
}

TEST(AnalysisThread, PartnerCurveAndMaxLineFollowTheSource)
{
    LiveProcessor live;
    live.changeView([](gv::ViewSettings& v) { v.smoothing = 0; });
    const Channel left{1000.0, -10.0}, right{4000.0, -10.0};

    auto s = live.feed(1.0, left, right);
    const size_t k1 = bandAt(s, 1000.0), k4 = bandAt(s, 4000.0);
    ASSERT_EQ(s.db2.size(), s.db.size());
    EXPECT_NEAR(peakNear(s.db, k1), -10.0, 1.0); // db is L
    EXPECT_LT(peakNear(s.db, k4), -60.0);
    EXPECT_NEAR(peakNear(s.db2, k4), -10.0, 1.0);    // db2 is R
    EXPECT_NEAR(peakNear(s.second, k1), -10.0, 1.0); // MAX of both channels
    EXPECT_NEAR(peakNear(s.second, k4), -10.0, 1.0);

    live.changeView([](gv::ViewSettings& v) { v.source = 1; });
    s = live.feed(1.0, left, right);
    EXPECT_TRUE(s.db2.empty());
    EXPECT_NEAR(peakNear(s.second, k1), -10.0, 1.0);
    EXPECT_LT(peakNear(s.second, k4), -60.0); // the MAX line of L alone
}

TEST(AnalysisThread, MultiBuildsOneCurvePerSelectedSource)
{
    LiveProcessor live;
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.multi = true;
            v.multiSrc = 25; // L+R, MID, SIDE
            v.smoothing = 0;
        });
    auto s = live.feed(1.0, {1000.0, -10.0}, {1000.0, -10.0, -1.0});
    ASSERT_EQ(s.multi.size(), 3u);
    EXPECT_EQ(s.multi[0].source, 0);
    EXPECT_EQ(s.multi[1].source, 3);
    EXPECT_EQ(s.multi[2].source, 4);
    ASSERT_EQ(s.db2.size(), s.db.size()); // the main source is L+R: both spectra run
    const size_t k = bandAt(s, 1000.0);
    const double powerMean =
        10.0 * std::log10(0.5 * (std::pow(10.0, s.db[k] / 10.0) + std::pow(10.0, s.db2[k] / 10.0)));
    EXPECT_NEAR(s.multi[0].main[k], powerMean, 1e-6);
    EXPECT_NEAR(peakNear(s.multi[2].main, k), -10.0, 1.0); // anti-phase: everything is SIDE
    EXPECT_LT(peakNear(s.multi[1].main, k), -60.0);
    EXPECT_TRUE(s.multi[1].second.empty()); // multiTypes off

    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.multiSrc = 6; // L and R
            v.source = 4;   // ignored while MULTI is on
            v.multiTypes = true;
        });
    s = live.feed(1.0, {1000.0, -10.0}, {3000.0, -20.0});
    ASSERT_EQ(s.multi.size(), 2u);
    EXPECT_EQ(s.multi[0].source, 1);
    EXPECT_EQ(s.multi[1].source, 2);
    EXPECT_TRUE(s.db2.empty()); // main source L
    EXPECT_NEAR(peakNear(s.db, k), -10.0, 1.0);
    EXPECT_NEAR(peakNear(s.multi[1].main, bandAt(s, 3000.0)), -20.0, 1.0);
    EXPECT_EQ(s.multi[1].second.size(), s.db.size());
}

TEST(AnalysisThread, ResolutionChangeRestartsLinesButFallAndAverageTimeDoNot)
{
    LiveProcessor live;
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.smoothing = 0;
            v.type3 = 3; // AVERAGE as third line
        });
    const size_t k = 186; // about 1 kHz
    live.feed(1.0, {1000.0, -6.0}, {1000.0, -6.0});
    auto s = live.feed(1.0, {1000.0, -40.0}, {1000.0, -40.0});
    const double liveSeconds = s.liveSeconds;
    EXPECT_NEAR(peakNear(s.second, k), -6.0, 0.5); // MAX remembers the loud second

    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.fall = 60.0;
            v.avgSec = 2.0;
        });
    s = live.feed(0.5, {1000.0, -40.0}, {1000.0, -40.0});
    EXPECT_NEAR(peakNear(s.second, k), -6.0, 0.5);
    EXPECT_GT(s.liveSeconds, liveSeconds);

    live.changeView([](gv::ViewSettings& v) { v.resolution = 2; });
    s = live.feed(1.0, {1000.0, -40.0}, {1000.0, -40.0});
    EXPECT_NEAR(peakNear(s.second, bandAt(s, 1000.0)), -40.0, 0.6); // MAX restarted
    EXPECT_NEAR(peakNear(s.third, bandAt(s, 1000.0)), -40.0, 0.6);  // AVERAGE restarted
    EXPECT_LT(s.liveSeconds, 1.5);                                  // live average restarted
}

TEST(AnalysisThread, ResetClearsMaxAndAverageWhileRestartClearsEveryCurve)
{
    LiveProcessor live(kRate, true, Clock::Wall); // publications after RESET without new audio
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.smoothing = 0;
            v.type = 0;  // REAL TIME
            v.type2 = 2; // MAX
        });
    auto s = live.feed(1.0, {1000.0, -6.0}, {1000.0, -6.0});
    const size_t k = bandAt(s, 1000.0);
    live.processor->resetMeters();
    s = live.next();
    EXPECT_NEAR(peakNear(s.db, k), -6.0, 0.5); // RT keeps its value
    EXPECT_LE(peakNear(s.second, k), -199.0);  // MAX emptied

    live.feed(0.5, {1000.0, -6.0}, {1000.0, -6.0});
    live.processor->analysis.restartRequest.exchange(true);
    s = live.next();
    EXPECT_LE(peakNear(s.db, k), -199.0); // RT restarted too
    EXPECT_LE(peakNear(s.second, k), -199.0);
}

TEST(AnalysisThread, FreezeHoldsTheCurvesWhileTheMetersMove)
{
    LiveProcessor live;
    live.changeView([](gv::ViewSettings& v) { v.smoothing = 0; });
    auto s = live.feed(1.0, {1000.0, -10.0}, {1000.0, -10.0});
    live.changeView([](gv::ViewSettings& v) { v.freeze = true; });
    const auto frozen = live.next().db;
    s = live.feed(4.0, {1000.0, -30.0}, {1000.0, -30.0});
    EXPECT_EQ(s.db, frozen);
    EXPECT_NEAR(s.shortTerm, -30.0, 0.2);
    EXPECT_NEAR(s.peakDb, -30.0, 0.1);

    live.changeView([](gv::ViewSettings& v) { v.freeze = false; });
    s = live.feed(1.0, {1000.0, -30.0}, {1000.0, -30.0});
    EXPECT_NE(s.db, frozen);
}

TEST(AnalysisThread, IdlePublicationsKeepHoldsAndWarningsRunningOnWallTime)
{
    LiveProcessor live(kRate, true, Clock::Wall); // idle publications need wall time
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.type2 = 1; // RT MAX
            v.peakHold = 0.5;
            v.smoothing = 0;
            v.type = 0;
        });
    auto w = live.processor->currentWarnings();
    w.lufsTarget = -24.0;
    live.processor->setWarnings(w);

    using Clock = std::chrono::steady_clock;
    const auto beforeTheLastAudio = Clock::now();
    gv::Snapshot s = live.feed(4.0, {1000.0, -3.0}, {1000.0, -3.0});
    ASSERT_TRUE(s.warns[(size_t) gv::Warn::Loudness].active);
    const int seq = s.seq;

    // The transport stops: publications go on, the loudness warning clears 2 s later. The waits have
    // deadlines a loaded machine meets; how late the warning clears is judged from before the last
    // audio, which the thread cannot have analysed earlier.
    const auto waitFor = [&](const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline)
        {
            if (live.processor->analysis.readSnapshot(s, s.seq) && done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return s.seq > seq + 20; })) << "publications without audio";
    ASSERT_TRUE(waitFor([&] { return !s.warns[(size_t) gv::Warn::Loudness].active; }));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - beforeTheLastAudio).count(), 1.9)
        << "not before 2 s without audio";
    EXPECT_EQ(s.second, s.db); // the RT MAX hold expired and follows the frozen RT curve
}

TEST(AnalysisThread, AStandingTransportSettlesAndTheFirstSoundWakesIt)
{
    LiveProcessor live(kRate, true, Clock::Wall);
    auto& analysis = live.processor->analysis;
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point since)
    { return std::chrono::duration<double>(Clock::now() - since).count(); };
    const auto waitFor = [](const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && !done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };

    for (const bool hostStops : {false, true})
    {
        SCOPED_TRACE(hostStops ? "the host stops calling" : "the host sends digital silence");
        live.feed(1.0, {1000.0, -20.0}, {1000.0, -20.0});
        EXPECT_FALSE(analysis.isSettled());

        // The meters fall for a few seconds before the thread settles; the deadlines are a loaded
        // machine's, how early it settles is judged from after the sound was analysed.
        const auto quiet = Clock::now();
        std::atomic<bool> feeding{!hostStops};
        std::thread silence(
            [&]
            {
                while (feeding)
                    live.feed(0.1, {}, {});
            });
        EXPECT_TRUE(waitFor([&] { return analysis.isSettled(); }));
        EXPECT_GE(seconds(quiet), 3.4);

        // Settled, about ten publications a second instead of thirty.
        const int seq = analysis.publishedSeq();
        const auto counting = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double rate = (analysis.publishedSeq() - seq) / seconds(counting);
        EXPECT_LE(rate, 14.0);
        EXPECT_GE(rate, 5.0);

        feeding = false;
        silence.join();
        // The first sound wakes it at once.
        live.feed(0.2, {1000.0, -20.0}, {1000.0, -20.0});
        EXPECT_FALSE(analysis.isSettled());
    }
}

TEST(AnalysisThread, StereoMetersSeeTheSignalThroughTheThread)
{
    struct Case
    {
        const char* name;
        bool stereo;
        double rightSign;
        double corr;
        double monoLoss;
    };
    for (const auto& c : {Case{"anti-phase", true, -1.0, -1.0, -60.0}, Case{"in phase", true, 1.0, 1.0, 0.0},
                          Case{"mono layout", false, 1.0, 1.0, 0.0}})
    {
        LiveProcessor live(kRate, c.stereo);
        const auto& s = live.feed(2.0, {1000.0, -10.0}, {1000.0, -10.0, c.rightSign});
        EXPECT_NEAR(s.corr, c.corr, 0.01) << c.name;
        EXPECT_NEAR(s.bandCorr[1], c.corr, 0.01) << c.name;
        EXPECT_NEAR(s.monoLoss[1], c.monoLoss, 0.1) << c.name;
        EXPECT_EQ(s.stereo, c.stereo) << c.name;
        EXPECT_NEAR(s.peakDb, -10.0, 0.05) << c.name;
        EXPECT_NEAR(s.crestDb, 3.01, 0.05) << c.name;
        EXPECT_FALSE(s.scope.empty()) << c.name;
        // The radar holds the short-term loudness of the slots written so far, newest last.
        ASSERT_GT(s.radarPos, 0) << c.name;
        EXPECT_NEAR(s.radar[(size_t) s.radarPos - 1], s.shortTerm, 0.5) << c.name;
        EXPECT_EQ(s.radar[(size_t) s.radarPos], -100.0f) << c.name;
    }
}

TEST(AnalysisThread, FullScaleSineHasDrZeroAndTruePeakWarnsAtOnce)
{
    LiveProcessor live;
    auto s = live.feed(10.0, {997.0, 0.0}, {997.0, 0.0});
    EXPECT_NEAR(s.dr, 0.0, 0.01); // the method's RMS is scaled so that a sine's equals its peak
    EXPECT_TRUE(s.warns[(size_t) gv::Warn::TruePeak].active);
    ASSERT_FALSE(s.history.empty());
    EXPECT_EQ(s.history.front().warning, (int32_t) gv::Warn::TruePeak);
    EXPECT_EQ(s.dropped, 0);
}

TEST(AnalysisThread, NewRateBetweenBlocksLosesOnlyTheFifoContent)
{
    LiveProcessor live;
    live.changeView([](gv::ViewSettings& v) { v.smoothing = 0; });
    const double bandCentre = 5.0 * std::pow(2.0, 186.0 / 24.0); // a tone on a band centre reads its level
    live.feed(1.0, {bandCentre, -20.0}, {bandCentre, -20.0});
    live.processor->prepareToPlay(96000.0, 512);
    live.rate = 96000.0;
    live.fed = 0;
    const auto& s = live.feed(1.0, {bandCentre, -20.0}, {bandCentre, -20.0});
    EXPECT_EQ(live.processor->analysis.samplesAnalysed(), live.fed);
    EXPECT_EQ(s.hz.size(), 294u);
    EXPECT_EQ(s.dropped, 0);
    EXPECT_NEAR(peakNear(s.db, bandAt(s, bandCentre)), -20.0, 1.0);
}

TEST(AnalysisThread, DestroyingTheProcessorWhileAudioFlowsStopsTheThreadQuickly)
{
    for (int round = 0; round < 3; ++round)
    {
        auto processor = std::make_unique<GrivoAudioProcessor>();
        processor->prepareToPlay(kRate, 512);
        std::atomic<bool> stop{false};
        std::thread host(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, 512);
                juce::MidiBuffer midi;
                std::mt19937 rng(1);
                std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
                while (!stop.load())
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 512; ++i)
                            buffer.setSample(ch, i, noise(rng));
                    processor->processBlock(buffer, midi);
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 100 * round));
        stop.store(true);
        host.join();
        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    }
}

TEST(AnalysisThread, EarModelPublishesTheMaskAndAudibleResonances)
{
    LiveProcessor live;
    auto s = live.feed(1.0, {1000.0, -10.0}, {1000.0, -10.0});
    EXPECT_TRUE(s.mask.empty());
    EXPECT_TRUE(s.resonances.empty());

    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.earModel = true;
            v.smoothing = 0;
        });
    s = live.feed(1.0, {1000.0, -10.0}, {1000.0, -10.0});
    ASSERT_EQ(s.mask.size(), s.db.size());
    ASSERT_FALSE(s.resonances.empty());
    EXPECT_NEAR(s.resonances.front().hz, 1000.0, 40.0);
    EXPECT_TRUE(s.resonances.front().audible);
    EXPECT_LE(s.resonances.size(), 24u);

    // Frozen curves keep their marks.
    live.changeView([](gv::ViewSettings& v) { v.freeze = true; });
    const auto frozen = live.next();
    s = live.feed(0.5, {3000.0, -10.0}, {3000.0, -10.0});
    EXPECT_EQ(s.mask, frozen.mask);
    ASSERT_EQ(s.resonances.size(), frozen.resonances.size());
    EXPECT_EQ(s.resonances.front().hz, frozen.resonances.front().hz);
}

TEST(AnalysisThread, RtMaxHoldsForPeakHoldSecondsOfAudio)
{
    LiveProcessor live;
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.type = 0;  // REAL TIME
            v.type2 = 1; // RT MAX
            v.peakHold = 1.0;
            v.smoothing = 0;
            v.fall = 1000.0;  // RT follows a level drop at once
            v.resolution = 0; // short blocks
        });
    const double bandCentre = 5.0 * std::pow(2.0, 186.0 / 24.0);
    auto s = live.feed(1.0, {bandCentre, -6.0}, {bandCentre, -6.0});
    const size_t k = bandAt(s, bandCentre);
    s = live.feed(0.6, {bandCentre, -20.0}, {bandCentre, -20.0});
    EXPECT_NEAR(peakNear(s.db, k), -20.0, 1.0);
    EXPECT_NEAR(peakNear(s.second, k), -6.0, 1.0); // held
    s = live.feed(0.6, {bandCentre, -20.0}, {bandCentre, -20.0});
    EXPECT_NEAR(peakNear(s.second, k), -20.0, 1.0); // released after a second of audio
}

TEST(AnalysisThread, LiveAverageIsThePowerMeanOfBothChannelsOnTheTraceGrid)
{
    LiveProcessor live;
    live.changeView([](gv::ViewSettings& v) { v.smoothing = 0; });
    const double bandCentre = 5.0 * std::pow(2.0, 186.0 / 24.0);
    const auto& s = live.feed(2.0, {bandCentre, -10.0}, {bandCentre, -20.0});
    ASSERT_EQ(s.liveAvg.size(), (size_t) gv::kGridPoints);
    EXPECT_NEAR(s.liveSeconds, 2.0, 0.2);
    ASSERT_EQ(s.hz.size(), 293u); // at 48 kHz the last grid point lies above the last band
    EXPECT_EQ(s.liveAvg[293], gv::kNoData);
    const double powerMean = 10.0 * std::log10(0.5 * (std::pow(10.0, -1.0) + std::pow(10.0, -2.0)));
    EXPECT_NEAR(s.liveAvg[186], powerMean, 0.5);
}

TEST(AnalysisThread, AWindowBeyondTheListIsTheLastWindowWithItsCorrection)
{
    // The last window, Smooth, carries a peak correction: a tone reads its level wherever it lies
    // between two bins, where the other windows' parabolas over- or undershoot by a few hundredths.
    const double bin = 48000.0 / 8192.0;
    for (const double hz : {171.0 * bin, 171.25 * bin, 171.5 * bin})
    {
        std::vector<double> curves[2];
        size_t band = 0;
        for (int i = 0; i < 2; ++i)
        {
            LiveProcessor live;
            auto v = live.processor->currentView();
            v.smoothing = 0;
            v.window = i == 0 ? gv::kNumWindows - 1 : gv::kNumWindows + 2;
            live.processor->analysis.postView(v); // bypasses the processor's own clamping
            // Long enough for the real-time average to forget the first, partly empty blocks.
            const auto& s = live.feed(4.0, {hz, -10.0}, {hz, -10.0});
            curves[i] = s.db;
            band = bandAt(s, hz);
        }
        EXPECT_EQ(curves[0], curves[1]) << hz;
        EXPECT_NEAR(peakNear(curves[1], band), -10.0, 0.01) << hz;
    }
}

TEST(AnalysisThread, TheAudioClockPublishesEvery33MsOfAudio)
{
    LiveProcessor live;
    auto& analysis = live.processor->analysis;
    EXPECT_FALSE(analysis.isThreadRunning());
    EXPECT_EQ(analysis.audioClockInterval(), 1584);
    const auto& s = live.feed(3.0, {1000.0, -10.0}, {1000.0, -10.0}); // 144384 samples: more than the FIFO
    EXPECT_EQ(s.seq, (int) (live.fed / 1584));
    EXPECT_EQ(s.dropped, 0);
    EXPECT_EQ(analysis.samplesAnalysed(), live.fed);
    EXPECT_EQ(analysis.samplesPending(), live.fed % 1584);
    EXPECT_FALSE(analysis.stepOnAudioClock()); // nothing left to publish until more audio comes
}

namespace
{
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer slows every memory access of both threads several times over, so the analysis of one
// publication interval and the publication itself take several times longer: the bounds scale with it.
constexpr double kSlowdown = 10.0;
#else
constexpr double kSlowdown = 1.0;
#endif
} // namespace

TEST(AnalysisThread, KeepsPublishingWhileAudioArrivesFasterThanItIsAnalysed)
{
    LiveProcessor live(kRate, true, Clock::Wall);
    auto& p = *live.processor;
    auto& analysis = p.analysis;
    // Heavy settings, so that analysis is slower than the producer: the largest blocks at the largest
    // overlap, for all five sources at once, with the auditory model.
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.resolution = 5;
            v.overlap = 95.0;
            v.type2 = 0;
            v.multi = true;
            v.multiSrc = 31;
            v.earModel = true;
        });

    std::atomic<bool> stop{false};
    std::thread producer(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            uint32_t noise = 1;
            // Many times real time, more than these settings can analyse, while leaving the analysis a
            // core of its own on a two-core machine.
            for (int block = 0; !stop.load(); ++block)
            {
                if (block % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (int i = 0; i < 512; ++i)
                {
                    noise = noise * 1664525u + 1013904223u;
                    const float x = 0.5f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
                    buffer.setSample(0, i, x);
                    buffer.setSample(1, i, -x);
                }
                p.processBlock(buffer, midi);
            }
        });
    // The producer stops however the test ends.
    const struct Join
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop.store(true);
            if (thread.joinable())
                thread.join();
        }
    } join{stop, producer};

    // What the thread is asked shows in a snapshot of at most two publications later (publishedSeq): the
    // promptness is counted in publications, and the waits for them have deadlines of seconds, which a
    // loaded machine meets however it shares its cores. A drain that ran on while audio kept coming
    // would publish nothing more and run into the deadlines.
    using Clock = std::chrono::steady_clock;
    const double deadlineMs = 20000.0 * kSlowdown;
    gv::Snapshot s;
    /** Polls until `done` holds for a fresh snapshot, at most the deadline. */
    const auto waitFor = [&](const std::function<bool()>& done)
    {
        const auto from = Clock::now();
        while (std::chrono::duration<double, std::milli>(Clock::now() - from).count() < deadlineMs)
        {
            if (analysis.readSnapshot(s, s.seq) && done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    };
    /** The first snapshot that must show what was asked just before. */
    const auto shown = [&]
    {
        const int due = analysis.publishedSeq() + 2;
        return waitFor([&] { return s.seq >= due; });
    };

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.requestTrace({0, -1}, gv::TraceRequest::Capture, -1, {});
    ASSERT_TRUE(shown());
    EXPECT_EQ(s.captureRef.row, 0) << "capture started";
    const int64_t droppedEarly = s.dropped;

    auto v = p.currentView();
    v.type2 = 2; // MAX
    p.setView(v);
    ASSERT_TRUE(shown());
    EXPECT_FALSE(s.second.empty()) << "settings change";

    // RESET empties the DR meter, which takes 3 s of audio to show a value again.
    ASSERT_TRUE(waitFor([&] { return s.dr != -100.0; })) << "a DR value to reset";
    p.resetMeters();
    ASSERT_TRUE(shown());
    EXPECT_EQ(s.dr, -100.0) << "RESET";

    p.requestTrace({0, -1}, gv::TraceRequest::Stop, -1, {});
    ASSERT_TRUE(shown());
    EXPECT_EQ(s.captureRef.row, -1) << "capture STOP";
    EXPECT_EQ(analysis.takeTraceResults().size(), 1u);

    // And it goes on publishing while the audio keeps coming faster than it is analysed.
    const int from = s.seq;
    EXPECT_TRUE(waitFor([&] { return s.seq >= from + 40; })) << "40 more snapshots";
    const int64_t droppedLate = s.dropped;

    // Under ThreadSanitizer the producer's own metering slows as much as the analysis does, so it need
    // not outrun it; the uninstrumented build checks the overload.
    if (kSlowdown == 1.0)
        EXPECT_GT(droppedLate, droppedEarly) << "dropped samples reach the snapshots during the overload";
}
