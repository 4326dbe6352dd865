// TAKE, TAKE 2ND and CAPTURE served by the running analysis thread, with generated audio.

#include "LiveProcessor.h"

#include <gtest/gtest.h>

using namespace gvtest;

namespace
{
// Every request targets kRow3, so each result's ref and each pending-state ref can be checked
// against this one value. The tests drive a LiveProcessor harness with generated stereo or mono
// signals: each test feeds seconds of audio, changes view settings, posts trace requests for a row
// and reads back results. Each result carries a ref and two traces, first and second, which hold
// the curve, its meta and its capture sections. Take, Take2 and Capture requests are covered, each
// with its completion condition, followed by a threaded run that overlaps requests, setting
// changes, audio and destruction.
const gv::TraceRef kRow3{3, -1};

// The first Channel field is 0.0 here and kPink in pinkAt; the second is the level in dBFS.
Channel noiseAt(double dbfs)
{
    return {0.0, dbfs};
}

Channel pinkAt(double dbfs)
{
    return {kPink, dbfs};
}
} // namespace

TEST(TraceCapture, TakeOfTheViewStoresTheShownCurveAndWhileFrozenTheFrozenOne)
{
    LiveProcessor live;
    // Unsmoothed, so the stored curve peaks at the fed level and can be checked to within 1 dB.
    live.changeView([](gv::ViewSettings& v) { v.smoothing = 0; });
    live.feed(1.0, {1000.0, -10.0}, {1000.0, -10.0});
    // The frozen snapshot is read before the level drops to -40 dB, so the Take must return the
    // earlier -10 dB curve.
    live.changeView([](gv::ViewSettings& v) { v.freeze = true; });
    const auto frozen = live.next();
    live.feed(2.0, {1000.0, -40.0}, {1000.0, -40.0});

    live.request(kRow3, gv::TraceRequest::Take);
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    const auto& t = got[0].first;
    EXPECT_EQ(got[0].ref, kRow3);
    EXPECT_EQ(t.meta.origin, gv::TraceOrigin::Take);
    EXPECT_EQ(t.meta.type, "RTAVG");
    EXPECT_EQ(t.meta.channel, "L+R");
    EXPECT_EQ(t.meta.block, 8192);
    ASSERT_EQ(t.db.size(), 294u);
    // The band index comes from the frozen snapshot, the same band layout the taken curve uses.
    const size_t k = bandAt(frozen, 1000.0);
    EXPECT_NEAR(peakNear(t.db, k), -10.0, 1.0); // from before the level dropped
    EXPECT_EQ(t.db[293], gv::kNoData);          // above the last band at 48 kHz
    // A Take fills only the first trace; the second stays empty.
    EXPECT_TRUE(got[0].second.db.empty());
}

TEST(TraceCapture, TakeOfAnotherSourceArrivesAfterWarmUpAndHalfASecond)
{
    LiveProcessor live;
    live.feed(0.5, {1000.0, -10.0}, {2000.0, -20.0});
    live.request(kRow3, gv::TraceRequest::Take, 1); // L while L+R is shown

    // A short feed after the request shows it pending in the state while no result exists yet.
    auto s = live.feed(0.1, {1000.0, -10.0}, {2000.0, -20.0});
    EXPECT_EQ(s.takeRef, kRow3);
    EXPECT_TRUE(live.processor->analysis.takeTraceResults().empty());

    live.feed(0.7, {1000.0, -10.0}, {2000.0, -20.0}); // 8192 samples of warm-up plus 0.5 s have passed
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    const auto& t = got[0].first;
    EXPECT_EQ(t.meta.channel, "L");
    EXPECT_EQ(t.meta.type, "AVG");
    EXPECT_NEAR(t.meta.seconds, 0.5, 0.1);
    EXPECT_NEAR(peakNear(t.db, 183), -10.0, 1.0);
    EXPECT_LT(peakNear(t.db, 207), -60.0); // R's tone is not in L
    // A row of -1 in the state's takeRef means nothing is pending after delivery.
    EXPECT_EQ(live.next().takeRef.row, -1);
}

TEST(TraceCapture, TakeSecondFollowsTheSecondLine)
{
    LiveProcessor live;
    live.changeView([](gv::ViewSettings& v) { v.type2 = 0; });
    live.feed(1.0, {1000.0, -10.0}, {3000.0, -10.0});
    live.request(kRow3, gv::TraceRequest::Take2);
    // With the second line off, the Take2 request yields no result at all.
    EXPECT_TRUE(live.results(200).empty()); // NONE: nothing to take

    live.changeView([](gv::ViewSettings& v) { v.type2 = 2; }); // MAX
    live.feed(1.0, {1000.0, -10.0}, {3000.0, -10.0});
    live.request(kRow3, gv::TraceRequest::Take2);
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    const auto& t = got[0].first;
    EXPECT_EQ(t.meta.origin, gv::TraceOrigin::Take2);
    EXPECT_EQ(t.meta.type, "MAX");
    EXPECT_NEAR(peakNear(t.db, 183), -10.0, 1.0); // the larger of L's and R's maxima per band
    EXPECT_NEAR(peakNear(t.db, 221), -10.0, 1.0);
}

TEST(TraceCapture, MidSideCaptureDeliversBothHalvesInOneResult)
{
    LiveProcessor live;
    live.feed(0.3, noiseAt(-20.0), noiseAt(-30.0));
    // Source 5 gives a mid/side capture: the state reports captureMS, and the result holds MID
    // first and SIDE second.
    live.request(kRow3, gv::TraceRequest::Capture, 5);
    auto s = live.feed(2.0, noiseAt(-20.0), noiseAt(-30.0));
    EXPECT_EQ(s.captureRef, kRow3);
    EXPECT_TRUE(s.captureMS);
    EXPECT_EQ(s.capture.size(), 294u);
    // The running length is reported while the capture is still in progress.
    EXPECT_GT(s.captureSeconds, 1.0);

    live.request(kRow3, gv::TraceRequest::Stop);
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.meta.channel, "MID");
    EXPECT_EQ(got[0].second.meta.channel, "SIDE");
    EXPECT_EQ(got[0].first.meta.origin, gv::TraceOrigin::Capture);
    EXPECT_EQ(got[0].first.db.size(), 294u);
    EXPECT_EQ(got[0].second.db.size(), 294u);
    EXPECT_EQ(live.next().captureRef.row, -1);
}

TEST(TraceCapture, SixteenNextSectionsGiveSixteenSections)
{
    LiveProcessor live;
    live.request(kRow3, gv::TraceRequest::Capture);
    for (int i = 0; i < 16; ++i)
    {
        live.feed(0.25, noiseAt(-20.0 - i), noiseAt(-20.0 - i));
        // Each section is closed after 0.25 s of a level 1 dB lower than the last.
        live.request(kRow3, gv::TraceRequest::PassSection);
    }
    live.feed(0.25, noiseAt(-40.0), noiseAt(-40.0));
    auto s = live.next();
    // After 16 section requests the state reports passCount 15 alongside 16 stored sections.
    EXPECT_EQ(s.passCount, 15);
    EXPECT_EQ(s.passSections.size(), 16u);

    live.request(kRow3, gv::TraceRequest::Stop);
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].first.sections.size(), 16u);
    // Seventeen feeds of 0.25 s make 4.25 s, hence more than 4.
    EXPECT_GT(got[0].first.meta.seconds, 4.0);
    for (const auto& section : got[0].first.sections)
        EXPECT_EQ(section.db.size(), 294u);
}

TEST(TraceCapture, ResolutionChangeEndsTheCaptureWithWhatItHas)
{
    LiveProcessor live;
    live.request(kRow3, gv::TraceRequest::Capture);
    live.feed(1.0, noiseAt(-20.0), noiseAt(-20.0));
    // The resolution change ends the capture without a Stop; the result keeps the 8192 block it
    // was captured with.
    live.changeView([](gv::ViewSettings& v) { v.resolution = 2; });
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.meta.block, 8192);
    EXPECT_GT(got[0].first.meta.seconds, 0.5);
    EXPECT_EQ(live.next().captureRef.row, -1);
}

TEST(TraceCapture, SideOfAMonoInputDeliversNothing)
{
    // Mono input; source 4 is the side half named by the test, which a mono signal cannot supply.
    LiveProcessor live(kRate, false);
    live.request(kRow3, gv::TraceRequest::Capture, 4);
    live.feed(1.5, noiseAt(-20.0));
    live.request(kRow3, gv::TraceRequest::Stop);
    EXPECT_TRUE(live.results(200).empty());
}

TEST(TraceCapture, CapturedPinkNoiseMatchesTheAverageOfTheSameAnalyser)
{
    LiveProcessor live;
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.source = 1; // L alone: the capture and the AVERAGE line read the same spectrum
            v.type = 3;   // AVERAGE, unsmoothed below
            v.smoothing = 0;
        });
    live.feed(0.5, pinkAt(-20.0), pinkAt(-20.0));
    // The analysis restart is requested together with the capture, so the AVERAGE line and the
    // capture cover the same audio.
    live.processor->analysis.restartRequest.exchange(true);
    live.request(kRow3, gv::TraceRequest::Capture);
    auto s = live.feed(6.0, pinkAt(-20.0), pinkAt(-20.0));
    live.request(kRow3, gv::TraceRequest::Stop);
    const auto got = live.results();
    ASSERT_EQ(got.size(), 1u);
    const auto& captured = got[0].first.db;
    ASSERT_EQ(captured.size(), 294u);

    int compared = 0;
    // With 294 bands this compares bands 40 to 289, that is 250 bands, each within 0.1 dB.
    for (size_t j = 40; j < s.db.size() - 4; ++j)
    {
        EXPECT_NEAR(captured[j], s.db[j], 0.1) << "band " << j;
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

TEST(TraceCapture, RequestsWhileSettingsChangeAndTheProcessorGoesAway)
{
    // Requests from one thread, settings from another, audio from a third, then destruction: the
    // thread sanitizer build runs this to show the locks never nest the wrong way round.
    for (int round = 0; round < 2; ++round)
    {
        auto processor = std::make_unique<GrivoAudioProcessor>();
        processor->prepareToPlay(kRate, 512);
        std::atomic<bool> stop{false};
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, 512);
                juce::MidiBuffer midi;
                for (int i = 0; !stop.load(); ++i)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < 512; ++k)
                            buffer.setSample(ch, k, (float) std::sin(0.01 * (i * 512 + k)));
                    // The audio thread feeds the same 512-sample sine block on both channels until
                    // stopped.
                    processor->processBlock(buffer, midi);
                }
            });
        std::thread settings(
            [&]
            {
                for (int i = 0; !stop.load(); ++i)
                {
                    auto v = processor->currentView();
                    // Cycles source through 0 to 5 and resolution through 0 to 2 every 3 ms.
                    v.source = i % 6;
                    v.resolution = i % 3;
                    processor->setView(v);
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
            });
        std::thread requests(
            [&]
            {
                const gv::TraceRequest kinds[] = {gv::TraceRequest::Capture, gv::TraceRequest::Take,
                                                  gv::TraceRequest::PassSection, gv::TraceRequest::Take2,
                                                  gv::TraceRequest::Stop};
                for (int i = 0; !stop.load(); ++i)
                {
                    // Rows cycle 0 to 3, request kinds through all five, and the third argument
                    // through -1 to 5.
                    processor->requestTrace({i % 4, -1}, kinds[i % 5], i % 7 - 1, {});
                    processor->traces().collectTraceResults();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        stop.store(true);
        audio.join();
        settings.join();
        requests.join();
        // The processor is destroyed only after all three threads have joined; two rounds repeat
        // the whole sequence.
        processor.reset();
    }
}
