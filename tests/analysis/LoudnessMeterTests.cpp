#include "analysis/LoudnessMeter.h"
#include "analysis/LoudnessRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
constexpr double kSilence = -1000.0;

/** A sine that continues its phase across level changes, fed to both channels (or the left only). */
struct ToneFeeder
{
    gv::LoudnessMeter& meter;
    double sampleRate;
    double frequency = 997.0;
    bool stereo = true;
    double phase = 0.0;

    void feed(double dbfs, double seconds)
    {
        const double amplitude = dbfs <= kSilence ? 0.0 : std::pow(10.0, dbfs / 20.0);
        const double step = 2.0 * kPi * frequency / sampleRate;
        const long n = std::lround(seconds * sampleRate);
        for (long i = 0; i < n; ++i)
        {
            const double x = amplitude * std::sin(phase);
            meter.push(x, stereo ? x : 0.0);
            phase = std::fmod(phase + step, 2.0 * kPi);
        }
    }

    void feedBlocks(double dbfs, int blocks)
    {
        feed(dbfs, blocks * std::round(0.1 * sampleRate) / sampleRate);
    }
};

/** K-weighting magnitude in dB at 48 kHz from the coefficient tables published in ITU-R BS.1770-4. */
double referenceKWeightingDb(double frequency)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * frequency / 48000.0);
    const std::complex<double> z2 = z1 * z1;
    const auto shelf = (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z2) /
                       (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z2);
    const auto highPass = (1.0 - 2.0 * z1 + z2) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z2);
    return 20.0 * std::log10(std::abs(shelf * highPass));
}
} // namespace

// BS.1770-4: a 997 Hz sine at -20 dBFS on both channels reads -20 LUFS (K-weighting adds +0.691 dB at
// 997 Hz, which the -0.691 offset takes back); on one channel half the power, -23.01 LUFS.
// EBU Tech 3341 cases 1 and 2: 1 kHz stereo sines at -23 and -33 dBFS read -23.0 and -33.0 LUFS for M, S, I.
TEST(LoudnessMeter, SteadyTonesReadTheirLevel)
{
    struct Case
    {
        double frequency, dbfs;
        bool stereo;
        double expected;
    };
    const Case cases[] = {{997.0, -20.0, true, -20.0},
                          {997.0, -20.0, false, -20.0 - 10.0 * std::log10(2.0)},
                          {1000.0, -23.0, true, -23.0},
                          {1000.0, -33.0, true, -33.0}};

    for (double rate : kRates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << c.frequency << " Hz at " << c.dbfs
                                              << (c.stereo ? " stereo" : " left only"));
            gv::LoudnessMeter meter;
            meter.prepare(rate);
            ToneFeeder tone{meter, rate, c.frequency, c.stereo};

            tone.feedBlocks(c.dbfs, 4);
            EXPECT_NEAR(meter.momentary(), c.expected, 0.1);

            tone.feed(c.dbfs, 20.0);
            EXPECT_NEAR(meter.momentary(), c.expected, 0.1);
            EXPECT_NEAR(meter.shortTerm(), c.expected, 0.1);
            EXPECT_NEAR(meter.integrated(), c.expected, 0.1);
        }
}

// At 48 kHz the filters must reproduce the published coefficients, so the reading matches the table's
// response closely; at other rates, from 32 to 192 kHz, the re-derived filters land within a few
// hundredths of a dB (the un-normalised high-pass numerator of the standard gives a rate-dependent gain
// of 1 + K/Q + K^2).
TEST(LoudnessMeter, FrequencyResponseFollowsTheKWeightingCurve)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double frequency : {50.0, 100.0, 500.0, 1500.0, 2000.0, 5000.0, 10000.0})
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, tone " << frequency << " Hz");
            gv::LoudnessMeter meter;
            meter.prepare(rate);
            ToneFeeder tone{meter, rate, frequency};
            tone.feed(-20.0, 4.0);

            const double expected = -20.0 + referenceKWeightingDb(frequency) - 0.691;
            EXPECT_NEAR(meter.shortTerm(), expected, rate == 48000.0 ? 0.002 : 0.05);
        }
}

TEST(LoudnessMeter, MomentaryWaitsForFourBlocksWhileShortTermStartsAtOnce)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::LoudnessMeter meter;
        meter.prepare(rate);
        ToneFeeder tone{meter, rate};
        const long blockLength = std::lround(0.1 * rate);

        EXPECT_EQ(meter.shortTerm(), -100.0);
        tone.feed(-20.0, (blockLength - 1) / rate);
        EXPECT_EQ(meter.shortTerm(), -100.0);
        tone.feed(-20.0, 1.0 / rate);
        EXPECT_NEAR(meter.shortTerm(), -20.0, 0.2);

        tone.feed(-20.0, (3 * blockLength - 1) / rate);
        EXPECT_EQ(meter.momentary(), -100.0);
        EXPECT_EQ(meter.integrated(), -100.0);
        tone.feed(-20.0, 1.0 / rate);
        EXPECT_NEAR(meter.momentary(), -20.0, 0.1);
        EXPECT_NEAR(meter.integrated(), -20.0, 0.1);
    }
}

// Level steps: M and S settle on the new level once their windows hold only it; I is the energy mean of
// both parts (both pass the relative gate, which lies 10 LU under the mean).
TEST(LoudnessMeter, LevelStepsAreFollowed)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::LoudnessMeter meter;
        meter.prepare(rate);
        ToneFeeder tone{meter, rate};

        tone.feed(-30.0, 10.0);
        EXPECT_NEAR(meter.shortTerm(), -30.0, 0.1);
        tone.feedBlocks(-20.0, 4);
        EXPECT_NEAR(meter.momentary(), -20.0, 0.1);
        EXPECT_GT(meter.shortTerm(), -30.0);
        EXPECT_LT(meter.shortTerm(), -20.5);
        tone.feedBlocks(-20.0, 26);
        EXPECT_NEAR(meter.shortTerm(), -20.0, 0.1);
        tone.feedBlocks(-20.0, 70);

        EXPECT_NEAR(meter.integrated(), 10.0 * std::log10((1e-3 + 1e-2) / 2.0), 0.1);
    }
}

// EBU Tech 3341 case 9 style: a 3 s window always holds one full period of 1.66 s at -20 dBFS and
// 1.34 s at -30 dBFS, so short-term is their time-weighted energy mean.
TEST(LoudnessMeter, ShortTermAveragesTheLastThreeSeconds)
{
    const double expected = 10.0 * std::log10((1.66 * 1e-2 + 1.34 * 1e-3) / 3.0);
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::LoudnessMeter meter;
        meter.prepare(rate);
        ToneFeeder tone{meter, rate};

        for (int period = 0; period < 5; ++period)
        {
            tone.feed(-20.0, 1.66);
            if (period > 0)
            {
                EXPECT_NEAR(meter.shortTerm(), expected, 0.1);
            }
            tone.feed(-30.0, 1.34);
            if (period > 0)
            {
                EXPECT_NEAR(meter.shortTerm(), expected, 0.1);
            }
        }
    }
}

// EBU Tech 3341 cases 3 to 5: the quiet parts fall under the relative gate (case 3, 5) or, at -72 dBFS,
// under the absolute gate (case 4), so the integrated value is that of the loud part.
TEST(LoudnessMeter, IntegratedGatesQuietParts)
{
    struct Segment
    {
        double dbfs, seconds;
    };
    const std::vector<std::vector<Segment>> programmes = {
        {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}},
        {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}},
        {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}};

    for (double rate : kRates)
        for (size_t p = 0; p < programmes.size(); ++p)
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, programme " << p);
            gv::LoudnessMeter meter;
            meter.prepare(rate);
            ToneFeeder tone{meter, rate, 1000.0};
            for (const auto& s : programmes[p])
                tone.feed(s.dbfs, s.seconds);

            EXPECT_NEAR(meter.integrated(), -23.0, 0.1);
        }
}

TEST(LoudnessMeter, SilenceEmptiesMomentaryAndShortTermButKeepsIntegrated)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::LoudnessMeter meter;
        meter.prepare(rate);
        ToneFeeder tone{meter, rate};

        tone.feedBlocks(kSilence, 10);
        EXPECT_EQ(meter.momentary(), -100.0);
        EXPECT_EQ(meter.shortTerm(), -100.0);
        EXPECT_EQ(meter.integrated(), -100.0);

        tone.feed(-23.0, 20.0);
        EXPECT_NEAR(meter.integrated(), -23.0, 0.1);

        // The first silent block still holds the decay of the K-weighting filters; the blocks after it are
        // digital silence in the weighted signal.
        tone.feedBlocks(kSilence, 4);
        EXPECT_GT(meter.momentary(), -100.0);
        tone.feedBlocks(kSilence, 1);
        EXPECT_EQ(meter.momentary(), -100.0);
        EXPECT_GT(meter.shortTerm(), -100.0);
        const double integrated = meter.integrated();

        tone.feedBlocks(kSilence, 25);
        EXPECT_GT(meter.shortTerm(), -100.0);
        tone.feedBlocks(kSilence, 1);
        EXPECT_EQ(meter.shortTerm(), -100.0);

        tone.feed(kSilence, 20.0);
        EXPECT_EQ(meter.momentary(), -100.0);
        EXPECT_EQ(meter.shortTerm(), -100.0);
        EXPECT_EQ(meter.integrated(), integrated);
    }
}

// The first block with tone makes a momentary window of about -26 LUFS, above the -70 LUFS gate.
TEST(LoudnessMeter, IntegratedStaysEmptyUntilABlockPassesTheAbsoluteGate)
{
    gv::LoudnessMeter meter;
    meter.prepare(48000.0);
    ToneFeeder tone{meter, 48000.0};

    tone.feed(-75.0, 5.0);
    EXPECT_NEAR(meter.momentary(), -75.0, 0.1);
    EXPECT_EQ(meter.integrated(), -100.0);

    tone.feedBlocks(-20.0, 1);
    EXPECT_NEAR(meter.integrated(), -26.0, 0.2);
    tone.feed(-20.0, 20.0);
    EXPECT_NEAR(meter.integrated(), -20.0, 0.1);
}

TEST(LoudnessMeter, ResetForgetsEverything)
{
    gv::LoudnessMeter meter;
    meter.prepare(48000.0);
    ToneFeeder tone{meter, 48000.0};
    tone.feed(-10.0, 10.0);

    meter.reset();
    EXPECT_EQ(meter.momentary(), -100.0);
    EXPECT_EQ(meter.shortTerm(), -100.0);
    EXPECT_EQ(meter.integrated(), -100.0);

    tone.feed(-30.0, 5.0);
    EXPECT_NEAR(meter.shortTerm(), -30.0, 0.1);
    EXPECT_NEAR(meter.integrated(), -30.0, 0.1);
}

TEST(LoudnessMeter, UnpreparedMeterStaysEmpty)
{
    for (double rate : {0.0, -48000.0, std::nan("")})
    {
        gv::LoudnessMeter meter;
        meter.prepare(rate);
        for (int i = 0; i < 100000; ++i)
            meter.push(0.5, 0.5);
        EXPECT_EQ(meter.momentary(), -100.0);
        EXPECT_EQ(meter.shortTerm(), -100.0);
        EXPECT_EQ(meter.integrated(), -100.0);
    }
}

TEST(LoudnessMeter, NonFiniteInputSpoilsOnlyItsOwnBlock)
{
    gv::LoudnessMeter meter;
    meter.prepare(48000.0);
    ToneFeeder tone{meter, 48000.0};
    tone.feed(-23.0, 5.0);

    meter.push(std::nan(""), HUGE_VAL);
    tone.feed(-23.0, 5.0);

    EXPECT_NEAR(meter.momentary(), -23.0, 0.1);
    EXPECT_NEAR(meter.shortTerm(), -23.0, 0.1);
    EXPECT_NEAR(meter.integrated(), -23.0, 0.1);
}

// EBU Tech 3342 cases 1 to 4: steady 1 kHz stereo tones in sequence, 20 s each; the range is the
// spread of the short-term loudness of full 3 s windows taken every 100 ms, gated.
TEST(LoudnessRange, EbuTech3342StepsReadTheirRange)
{
    struct Case
    {
        std::vector<double> levels;
        double expected;
    };
    const Case cases[] = {{{-20.0, -30.0}, 10.0},
                          {{-20.0, -15.0}, 5.0},
                          {{-40.0, -20.0}, 20.0},
                          {{-50.0, -35.0, -20.0, -35.0, -50.0}, 15.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "expected " << c.expected << " LU");
        gv::LoudnessMeter meter;
        meter.prepare(48000.0);
        gv::LoudnessRange range;
        EXPECT_EQ(range.value(), -100.0);
        ToneFeeder tone{meter, 48000.0, 1000.0};
        int64_t blocks = 0;
        for (double level : c.levels)
            for (int b = 0; b < 200; ++b)
            {
                tone.feedBlocks(level, 1);
                ASSERT_EQ(meter.blocksEnded(), ++blocks);
                if (meter.shortTermFull())
                    range.add(meter.shortTerm());
            }
        EXPECT_NEAR(range.value(), c.expected, 0.2);
    }
}

TEST(LoudnessRange, SilenceAndQuietWindowsAreGatedOut)
{
    gv::LoudnessRange range;
    for (int i = 0; i < 100; ++i)
        range.add(-100.0); // silence: below the absolute gate
    EXPECT_EQ(range.value(), -100.0);
    for (int i = 0; i < 100; ++i)
        range.add(-20.0);
    for (int i = 0; i < 100; ++i)
        range.add(-45.0); // more than 20 LU below the mean: gated
    EXPECT_NEAR(range.value(), 0.0, 1e-9);
}
