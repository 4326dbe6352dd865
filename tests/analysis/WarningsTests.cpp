/*
 * Tests the warning state machine through its public interface only. Each update takes one
 * publication's measurements, the settings and the publication's length in seconds, and advances a
 * clock by that length. A warning turns on and off once its condition has held or been absent for
 * its set time, or at once for the immediate ones. Each activation is appended to a bounded
 * history with the clock time and the value that tripped it. Most tests start from cleanStereo,
 * change one field so that a single condition holds, and step time with feed; the last test checks
 * the text table.
 */
#include "AllocationGuard.h"
#include "analysis/WarningTexts.h"
#include "analysis/Warnings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using gv::Warn;

/** A loud stereo programme with real lows that are perfectly centred: it trips no warning. */
gv::WarnInputs cleanStereo()
{
    // Every value sits on the safe side of a default threshold: short-term -12 is under the
    // loudness target -7, and recent true peak -3 is under the -0.1 ceiling. PLR is 13 (-1 - -14),
    // above the minimum 8, and correlation 1 with zero mono loss gives the band warnings nothing
    // to report.
    gv::WarnInputs in;
    in.momentary = -12.0;
    in.shortTerm = -12.0;
    in.integrated = -14.0;
    in.recentTruePeak = -3.0;
    in.maxTruePeak = -1.0;
    in.stereo = true;
    in.lowsCorrelation = 1.0;
    // Band order is low, middle, high, matching the mono-loss edges 20, bass cut, 5000 and 20000
    // Hz. All three bands are above -70 and within 30 dB of the whole level -13, so each counts as
    // carrying signal.
    in.bandLevels = {{-18.0, -16.0, -24.0}};
    in.wholeLevel = -13.0;
    in.monoLoss = {{0.0, 0.0, 0.0}};
    return in;
}

/** Feeds `count` equal publications of `dt` seconds. */
void feed(gv::Warnings& w, const gv::WarnInputs& in, const gv::WarningSettings& s, double dt, int count)
{
    // The clock advances by dt on each call, so count publications of 1/30 s add up to count/30 s
    // of both condition and history time.
    for (int i = 0; i < count; ++i)
        w.update(in, s, dt);
}

bool on(const gv::Warnings& w, Warn which)
{
    return w.state(which).active;
}
} // namespace

// Durations arrive as sums of publication lengths that are not exact in binary (1/30, 0.1, 1470 samples
// at 44.1 kHz). A condition held for exactly the set time must turn the warning on, one publication
// less must not, and the same holds for clearing.
TEST(Warnings, BandWarningTurnsOnAndOffAfterItsTimeWhateverThePublicationLength)
{
    // Each length times an integer count is nominally one second, but none of these sums is exact
    // in binary. This exercises the comparison of accumulated time against bassWideSec.
    const double lengths[] = {1.0 / 30.0, 1470.0 / 44100.0, 1600.0 / 48000.0, 0.01, 0.05, 0.1, 1.0 / 3.0,
                              0.25};
    gv::WarningSettings s;
    s.bassWideSec = 1.0;

    for (double dt : lengths)
    {
        SCOPED_TRACE(::testing::Message() << "publication " << dt << " s");
        // lround gives the whole count that makes one second: 30 for 1/30, 100 for 0.01, 3 for
        // 1/3, 4 for 0.25.
        const int perSecond = (int) std::lround(1.0 / dt);
        gv::WarnInputs wide = cleanStereo();
        // A correlation of 0.3 trips BassWide and 0.6 does not, so the wide threshold lies between
        // them.
        wide.lowsCorrelation = 0.3;
        gv::WarnInputs narrow = cleanStereo();
        narrow.lowsCorrelation = 0.6;

        gv::Warnings w;
        // One publication short adds up to 1 s minus dt, which must still be off; the next
        // publication reaches exactly 1 s.
        feed(w, wide, s, dt, perSecond - 1);
        EXPECT_FALSE(on(w, Warn::BassWide));
        feed(w, wide, s, dt, 1);
        EXPECT_TRUE(on(w, Warn::BassWide));
        ASSERT_EQ(w.history().size(), 1u);
        EXPECT_EQ(w.history()[0].warning, (int32_t) Warn::BassWide);
        // The logged time is the clock at the activating publication, and the logged value is the
        // correlation that tripped it.
        EXPECT_NEAR(w.history()[0].time, 1.0, 1e-9);
        EXPECT_EQ(w.history()[0].value, 0.3);

        // Clearing is timed like turning on: the warning stays active until a full bassWideSec
        // without the condition.
        feed(w, narrow, s, dt, perSecond - 1);
        EXPECT_TRUE(on(w, Warn::BassWide));
        feed(w, narrow, s, dt, 1);
        EXPECT_FALSE(on(w, Warn::BassWide));

        // A break in the condition restarts the count from zero.
        feed(w, wide, s, dt, perSecond - 1);
        // A single narrow publication splits the run into two runs of 1 s minus dt, and neither
        // reaches the hold time.
        feed(w, narrow, s, dt, 1);
        feed(w, wide, s, dt, perSecond - 1);
        EXPECT_FALSE(on(w, Warn::BassWide));
        EXPECT_FALSE(on(w, Warn::BassPhase)) << "0.3 is above the phase threshold 0";
    }
}

TEST(Warnings, OutOfPhaseLowsTripBothBassWarningsEachAfterItsOwnTime)
{
    // With dt 0.1, five publications give 0.5 s, enough for BassPhase but not BassWide. Ten give 1
    // s, enough for both.
    gv::WarningSettings s; // bassPhaseSec 0.5, bassWideSec 1
    s.bassCutHz = 120.0;
    gv::WarnInputs in = cleanStereo();
    in.lowsCorrelation = -0.4;
    gv::Warnings w;

    feed(w, in, s, 0.1, 5);
    EXPECT_TRUE(on(w, Warn::BassPhase));
    EXPECT_FALSE(on(w, Warn::BassWide));
    feed(w, in, s, 0.1, 5);
    EXPECT_TRUE(on(w, Warn::BassWide));
    for (Warn b : {Warn::BassWide, Warn::BassPhase})
    {
        // Both bass warnings report the range from 20 Hz up to the configured bass cut.
        EXPECT_EQ(w.state(b).lo, 20.0);
        EXPECT_EQ(w.state(b).hi, 120.0);
    }
    // History entries appear in activation order, so the faster BassPhase comes first.
    ASSERT_EQ(w.history().size(), 2u);
    EXPECT_EQ(w.history()[0].warning, (int32_t) Warn::BassPhase);
    EXPECT_EQ(w.history()[1].warning, (int32_t) Warn::BassWide);
    EXPECT_EQ(w.history()[1].value, -0.4);
}

// Each case presents, for 5 s, a signal whose lows are out of phase and whose every band loses 20 dB in
// mono, but lacks one prerequisite of the band warnings.
TEST(Warnings, BandWarningsNeedStereoSoundAndRealLows)
{
    struct Case
    {
        // change adjusts the shared bad inputs to remove one prerequisite. The two flags give the
        // expected outcome for the bass pair and for MonoLoss.
        const char* name;
        void (*change)(gv::WarnInputs&);
        bool lowsTrip;
        bool monoLossTrips;
    };
    // The silence comparison is inclusive: momentary exactly -60 still counts as sound, while
    // -60.5 does not. Low-band cases block only the bass warnings, since mid and high still carry
    // signal for MonoLoss.
    const Case cases[] = {
        {"all prerequisites met", [](gv::WarnInputs&) {}, true, true},
        {"mono input", [](gv::WarnInputs& in) { in.stereo = false; }, false, false},
        {"momentary below silence", [](gv::WarnInputs& in) { in.momentary = -60.5; }, false, false},
        {"momentary at silence level", [](gv::WarnInputs& in) { in.momentary = -60.0; }, true, true},
        {"no lows", [](gv::WarnInputs& in) { in.bandLevels[0] = -70.0; }, false, true},
        {"lows 30 dB under the whole", [](gv::WarnInputs& in) { in.bandLevels[0] = in.wholeLevel - 30.0; },
         false, true},
        {"no band carries signal",
         [](gv::WarnInputs& in) {
             in.bandLevels = {{-80.0, -75.0, -71.0}};
         },
         false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gv::WarnInputs in = cleanStereo();
        in.lowsCorrelation = -0.5;
        in.monoLoss = {{-20.0, -20.0, -20.0}};
        c.change(in);
        gv::Warnings w;
        // 150 publications of 1/30 s give 5 s, past every default hold time.
        feed(w, in, gv::WarningSettings{}, 1.0 / 30.0, 150);
        EXPECT_EQ(on(w, Warn::BassWide), c.lowsTrip);
        EXPECT_EQ(on(w, Warn::BassPhase), c.lowsTrip);
        EXPECT_EQ(on(w, Warn::MonoLoss), c.monoLossTrips);
    }
}

TEST(Warnings, IdenticalChannelsNeverTripBandWarnings)
{
    gv::Warnings w;
    // Ten seconds of clean input must leave the history empty as well as every band warning off.
    feed(w, cleanStereo(), gv::WarningSettings{}, 1.0 / 30.0, 300);
    for (Warn b : {Warn::BassWide, Warn::BassPhase, Warn::MonoLoss})
        EXPECT_FALSE(on(w, b));
    EXPECT_TRUE(w.history().empty());
}

TEST(Warnings, TruePeakTurnsOnAtOnceAndClearsTwoSecondsAfterTheLastOver)
{
    // The true-peak warning has no on-time: the first publication strictly over the ceiling
    // activates it, here at 11 × dt.
    gv::WarningSettings s; // ceiling -0.1
    gv::WarnInputs over = cleanStereo();
    over.recentTruePeak = -0.05;
    gv::WarnInputs atCeiling = cleanStereo();
    atCeiling.recentTruePeak = -0.1;
    const double dt = 1.0 / 30.0;

    gv::Warnings w;
    feed(w, atCeiling, s, dt, 10);
    EXPECT_FALSE(on(w, Warn::TruePeak)) << "a peak at the ceiling is not over it";
    feed(w, over, s, dt, 1);
    EXPECT_TRUE(on(w, Warn::TruePeak));
    ASSERT_EQ(w.history().size(), 1u);
    EXPECT_EQ(w.history()[0].value, -0.05);
    EXPECT_NEAR(w.history()[0].time, 11.0 * dt, 1e-12);

    // 59 publications give 59/30 s, under 2 s, so the warning holds. After a new over, the 60th
    // quiet publication reaches 2 s and clears it.
    feed(w, atCeiling, s, dt, 59);
    EXPECT_TRUE(on(w, Warn::TruePeak));
    feed(w, over, s, dt, 1); // a new over restarts the 2 s
    feed(w, atCeiling, s, dt, 59);
    EXPECT_TRUE(on(w, Warn::TruePeak));
    feed(w, atCeiling, s, dt, 1);
    EXPECT_FALSE(on(w, Warn::TruePeak));
    // Retriggering while already active adds no history entry.
    EXPECT_EQ(w.history().size(), 1u) << "staying on is logged once";
}

// The thread presents idle publications as momentary and short-term -100 and a true peak of -240.
TEST(Warnings, LoudnessTurnsOnAtOnceAndClearsTwoSecondsAfterSilenceOrDroppingBelow)
{
    gv::WarningSettings s; // target -7, silence -60
    gv::WarnInputs loud = cleanStereo();
    loud.momentary = -5.0;
    loud.shortTerm = -6.0;
    // Momentary -62 is under the -60 silence level, which ends the condition although short-term
    // -6 is still over the target.
    gv::WarnInputs pause = loud; // short-term still remembers the loud part
    pause.momentary = -62.0;
    gv::WarnInputs idle = loud;
    idle.momentary = -100.0;
    idle.shortTerm = -100.0;
    idle.recentTruePeak = -240.0;
    gv::WarnInputs belowTarget = loud;
    // Short-term equal to the target -7 is not over it, so this also ends the condition.
    belowTarget.shortTerm = -7.0;

    for (const gv::WarnInputs& after : {pause, idle, belowTarget})
    {
        gv::Warnings w;
        feed(w, loud, s, 0.04, 1);
        EXPECT_TRUE(on(w, Warn::Loudness));
        ASSERT_EQ(w.history().size(), 1u);
        EXPECT_EQ(w.history()[0].value, -6.0);
        // 49 × 0.04 = 1.96 s keeps the warning on, and the 50th publication reaches 2 s and clears
        // it.
        feed(w, after, s, 0.04, 49);
        EXPECT_TRUE(on(w, Warn::Loudness));
        feed(w, after, s, 0.04, 1);
        EXPECT_FALSE(on(w, Warn::Loudness));
    }
}

TEST(Warnings, CrushedFollowsAStrictPlrComparison)
{
    struct Case
    {
        double integrated;
        double maxTruePeak;
        bool crushed;
    };
    // PLR is maxTruePeak minus integrated, and Crushed requires it strictly below 8. It also
    // requires integrated above -70: the -70 case has PLR 1 and stays off, while -69.9 trips.
    const Case cases[] = {
        {-9.0, -1.0, false},                            // PLR exactly 8
        {-9.0, -1.1, true},                             // PLR 7.9
        {-9.0, -0.9, false},                            // PLR 8.1
        {-70.0, -69.0, false},                          // integrated not above -70
        {-69.9, -69.0, true},  {-100.0, -240.0, false}, // nothing measured
    };
    gv::WarningSettings s; // minPlrDb 8
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.integrated << " LUFS, " << c.maxTruePeak << " dBTP");
        gv::WarnInputs in = cleanStereo();
        in.integrated = c.integrated;
        in.maxTruePeak = c.maxTruePeak;
        gv::Warnings w;
        w.update(in, s, 1.0 / 30.0);
        EXPECT_EQ(on(w, Warn::Crushed), c.crushed);
        ASSERT_EQ(w.history().size(), c.crushed ? 1u : 0u);
        if (c.crushed)
        {
            EXPECT_DOUBLE_EQ(w.history()[0].value, c.maxTruePeak - c.integrated);
        }
        // Crushed has no off-time, so even a zero-length update with clean input clears it.
        w.update(cleanStereo(), s, 0.0);
        EXPECT_FALSE(on(w, Warn::Crushed)) << "clears at the next evaluation";
    }
}

TEST(Warnings, DisabledWarningIsOffWithItsTimersCleared)
{
    // Every condition holds: correlation -0.5, 20 dB mono loss, true peak over the ceiling,
    // short-term over target and PLR 6.
    gv::WarnInputs bad = cleanStereo();
    bad.lowsCorrelation = -0.5;
    bad.monoLoss = {{-20.0, -20.0, -20.0}};
    bad.recentTruePeak = 0.5;
    bad.shortTerm = -5.0;
    bad.maxTruePeak = 0.0;
    bad.integrated = -6.0;

    gv::WarningSettings s;
    gv::WarningSettings off;
    off.warnOn.fill(false);
    gv::Warnings w;
    // At 0.4 s the three immediate warnings are logged, while BassPhase (0.5 s), BassWide and
    // MonoLoss (1 s) are still timing.
    feed(w, bad, s, 0.1, 4);
    EXPECT_EQ(w.history().size(), 3u) << "TruePeak, Loudness and Crushed at once, the band warnings timing";
    feed(w, bad, off, 0.1, 1);
    for (const gv::WarnState& st : w.states())
        EXPECT_FALSE(st.active);
    EXPECT_EQ(w.history().size(), 3u);

    // Enabling starts the timers from zero, even though the condition held all along.
    feed(w, bad, s, 0.1, 4);
    EXPECT_TRUE(on(w, Warn::TruePeak));
    EXPECT_TRUE(on(w, Warn::Loudness));
    EXPECT_TRUE(on(w, Warn::Crushed));
    EXPECT_FALSE(on(w, Warn::BassPhase));
    EXPECT_FALSE(on(w, Warn::BassWide));
    EXPECT_FALSE(on(w, Warn::MonoLoss));
    feed(w, bad, s, 0.1, 6);
    for (const gv::WarnState& st : w.states())
        EXPECT_TRUE(st.active);
    // Re-enabling logs the three immediate warnings again (6), then the three band warnings once 1
    // s is reached (9).
    EXPECT_EQ(w.history().size(), 9u);

    // Disabling clears at once, and re-enabling logs anew.
    s.warnOn[(std::size_t) Warn::TruePeak] = false;
    w.update(bad, s, 0.1);
    EXPECT_FALSE(on(w, Warn::TruePeak));
    s.warnOn[(std::size_t) Warn::TruePeak] = true;
    w.update(bad, s, 0.1);
    EXPECT_TRUE(on(w, Warn::TruePeak));
    ASSERT_EQ(w.history().size(), 10u);
    EXPECT_EQ(w.history().back().warning, (int32_t) Warn::TruePeak);
    EXPECT_EQ(w.history().back().value, 0.5);
}

// The ties below show that the selected band has the most negative loss and that a tie keeps the
// lower band. Bands at or below -70, or 30 dB or more under the whole level, are skipped, and the
// loss must be below -3 dB to trip.
TEST(Warnings, MonoLossConcernsTheWorstBandThatCarriesSignal)
{
    struct Case
    {
        const char* name;
        std::array<double, 3> levels;
        std::array<double, 3> loss;
        // When no band is expected, band stays 0 and both edges 0, as after reset.
        int band; // -1: no band selected or the selected one is within the allowance
    };
    // In the allowance case the high band at -60 is 45 dB under the whole -15, so only the low and
    // middle bands are compared. The worst loss -3 is not beyond the 3 dB allowance.
    const Case cases[] = {
        {"middle worst", {{-20, -20, -20}}, {{-4, -9, -5}}, 1},
        {"high worst", {{-20, -20, -20}}, {{-4, -5, -9}}, 2},
        {"low worst", {{-20, -20, -20}}, {{-9, -5, -4}}, 0},
        {"tie of low and middle keeps low", {{-20, -20, -20}}, {{-9, -9, -4}}, 0},
        {"tie of middle and high keeps middle", {{-20, -20, -20}}, {{-4, -9, -9}}, 1},
        {"worst band too quiet", {{-20, -20, -71}}, {{-4, -5, -60}}, 1},
        {"worst band 30 dB under the whole", {{-20, -45, -20}}, {{-4, -60, -5}}, 2},
        {"worst band within the allowance", {{-20, -20, -60}}, {{-1, -3, -60}}, -1},
        {"selected band within the allowance", {{-20, -20, -71}}, {{-1, -2.9, -60}}, -1},
    };
    gv::WarningSettings s; // monoLossDb 3, monoLossSec 1
    s.bassCutHz = 200.0;
    const double edges[] = {20.0, 200.0, 5000.0, 20000.0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gv::WarnInputs in = cleanStereo();
        in.wholeLevel = -15.0;
        in.bandLevels = c.levels;
        in.monoLoss = c.loss;
        gv::Warnings w;

        // The band is marked from the first evaluation, while the warning is still timing.
        w.update(in, s, 0.5);
        // st refers to the detector's stored state, so it shows the second update's result below.
        const gv::WarnState& st = w.state(Warn::MonoLoss);
        EXPECT_FALSE(st.active);
        EXPECT_EQ(st.band, c.band < 0 ? 0 : c.band);
        EXPECT_EQ(st.lo, c.band < 0 ? 0.0 : edges[c.band]);
        EXPECT_EQ(st.hi, c.band < 0 ? 0.0 : edges[c.band + 1]);

        // The second half second completes monoLossSec, so the warning is active exactly when a
        // band was marked.
        w.update(in, s, 0.5);
        EXPECT_EQ(st.active, c.band >= 0);
        if (c.band >= 0)
        {
            ASSERT_EQ(w.history().size(), 1u);
            EXPECT_EQ(w.history()[0].warning, (int32_t) Warn::MonoLoss);
            EXPECT_EQ(w.history()[0].value, c.loss[(std::size_t) c.band]);
        }
    }
}

TEST(Warnings, MonoLossBandIsMarkedWhenDisabledAndKeptWhenTheConditionFails)
{
    gv::WarningSettings s;
    s.warnOn[(std::size_t) Warn::MonoLoss] = false;
    gv::WarnInputs in = cleanStereo();
    in.monoLoss = {{-1.0, -2.0, -8.0}};
    gv::Warnings w;
    // Disabled, the warning stays off but still marks the worst band, the high one at -8.
    w.update(in, s, 0.1);
    EXPECT_FALSE(on(w, Warn::MonoLoss));
    EXPECT_EQ(w.state(Warn::MonoLoss).band, 2);

    in.stereo = false;
    in.monoLoss = {{-10.0, 0.0, 0.0}};
    s.bassCutHz = 80.0;
    // Mono input removes the condition, yet the band and its edges stay from the last selection.
    w.update(in, s, 0.1);
    const gv::WarnState& st = w.state(Warn::MonoLoss);
    EXPECT_EQ(st.band, 2);
    EXPECT_EQ(st.lo, 5000.0);
    EXPECT_EQ(st.hi, 20000.0);
}

// Crushed alternating on and off logs an activation every second evaluation, each with its own PLR;
// dropping the oldest must not reallocate, since this runs on the analysis thread.
TEST(Warnings, HistoryKeepsTheNewestHundredActivations)
{
    gv::WarningSettings s;
    gv::Warnings w;
    const int activations = 250;
    // The guard wraps the whole loop, so an allocation during any update fails the count.
    gvtest::AllocationGuard guard;
    for (int k = 0; k < activations; ++k)
    {
        gv::WarnInputs crushed = cleanStereo();
        crushed.integrated = -10.0;
        // Each pair of half-second updates activates Crushed with PLR 0.01·k and then clears it.
        // Activation k happens at clock k + 0.5.
        crushed.maxTruePeak = -10.0 + 0.01 * k; // PLR 0.01·k
        w.update(crushed, s, 0.5);
        w.update(cleanStereo(), s, 0.5);
    }
    EXPECT_EQ(guard.allocations(), 0) << "the history's storage is reserved up front";
    const auto& h = w.history();
    ASSERT_EQ(h.size(), 100u);
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        // With 250 activations and 100 kept, entry i is activation 150 + i.
        const int k = activations - 100 + (int) i;
        EXPECT_EQ(h[i].warning, (int32_t) Warn::Crushed);
        EXPECT_NEAR(h[i].value, 0.01 * k, 1e-9);
        EXPECT_DOUBLE_EQ(h[i].time, 1.0 * k + 0.5);
    }
}

TEST(Warnings, ResetClearsStatesTimersHistoryAndClock)
{
    gv::WarningSettings s;
    gv::WarnInputs bad = cleanStereo();
    // Correlation 0.2 trips BassWide but not BassPhase, which needs a value under 0. The middle
    // band loses 8 dB, and the true peak 0.3 is over the ceiling.
    bad.lowsCorrelation = 0.2;
    bad.monoLoss = {{0.0, -8.0, 0.0}};
    bad.recentTruePeak = 0.3;
    gv::Warnings w;
    // At 1.5 s TruePeak, BassWide and MonoLoss have activated, one entry each.
    feed(w, bad, s, 0.1, 15);
    EXPECT_TRUE(on(w, Warn::BassWide));
    EXPECT_TRUE(on(w, Warn::MonoLoss));
    EXPECT_EQ(w.history().size(), 3u);

    w.reset();
    EXPECT_TRUE(w.history().empty());
    EXPECT_EQ(w.clock(), 0.0);
    for (const gv::WarnState& st : w.states())
    {
        EXPECT_FALSE(st.active);
        EXPECT_EQ(st.band, 0);
        EXPECT_EQ(st.lo, 0.0);
        EXPECT_EQ(st.hi, 0.0);
    }

    // The on-timers start again from zero, and the clock with them.
    gv::WarnInputs quietPeaks = bad;
    quietPeaks.recentTruePeak = -3.0;
    // 0.9 s of the band conditions is not enough after reset. The tenth publication at 1.0 s turns
    // BassWide and MonoLoss on, logged at time 1.0 on the restarted clock.
    feed(w, quietPeaks, s, 0.1, 9);
    EXPECT_FALSE(on(w, Warn::BassWide));
    EXPECT_FALSE(on(w, Warn::TruePeak));
    feed(w, quietPeaks, s, 0.1, 1);
    EXPECT_TRUE(on(w, Warn::BassWide));
    ASSERT_EQ(w.history().size(), 2u);
    EXPECT_NEAR(w.history()[0].time, 1.0, 1e-9);
}

TEST(Warnings, TextsCoverEveryWarningInBothLanguages)
{
    EXPECT_STREQ(gv::warningText(Warn::BassWide).titleEn, "Wide lows");
    EXPECT_STREQ(gv::warningText(Warn::Crushed).titleEs, "Dinámica aplastada");
    EXPECT_STREQ(
        gv::warningText(Warn::Loudness).descriptionEn,
        "Short-term loudness (3 s) went over the ceiling you set. It clears 2 s after dropping below.");
    // Every entry of the table must have all four strings non-empty, so a warning added without
    // texts fails here.
    for (const gv::WarningText& t : gv::kWarningTexts)
        for (const char* text : {t.titleEn, t.titleEs, t.descriptionEn, t.descriptionEs})
            EXPECT_GT(std::strlen(text), 0u);
}
