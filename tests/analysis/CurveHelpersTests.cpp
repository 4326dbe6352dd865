/*
 * These tests check gv::smoothGauss, smoothLive, smoothRuns and combineEnergy against a direct
 * copy-based smoothing and hand-worked values. The checks cover the kernel width for each octave
 * fraction, flat, empty and non-positive-width inputs, the difference between averaging decibels
 * and averaging power, runs smoothed apart across gap values, and the power mean of two curves.
 */
#include "analysis/CurveHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

/** Straightforward smoothing from a full copy of the input, to check the in-place version against. */
std::vector<double> gaussReference(const std::vector<double>& x, int n)
{
    // The full width at half maximum is 24/n points, and 2.35482 is 2*sqrt(2 ln 2), which turns
    // that width into sigma; for n = 3, sigma is 8 / 2.35482 = 3.397 and w = floor(10.19) = 10.
    const double sigma = (24.0 / n) / 2.3548200450309493;
    const int w = static_cast<int>(std::floor(3.0 * sigma));
    const int size = static_cast<int>(x.size());
    std::vector<double> out(x.size());

    for (int i = 0; i < size; ++i)
    {
        double sum = 0.0;
        double norm = 0.0;

        // The window is clipped at both ends and norm renormalises, so edge points average only
        // the neighbours that exist.
        for (int j = std::max(0, i - w); j <= std::min(size - 1, i + w); ++j)
        {
            const double g = std::exp(-0.5 * ((i - j) / sigma) * ((i - j) / sigma));
            sum += g * x[static_cast<size_t>(j)];
            norm += g;
        }

        out[static_cast<size_t>(i)] = sum / norm;
    }

    return out;
}

std::vector<double> noiseCurve(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> level(-90.0, 0.0);
    std::vector<double> c(size);
    for (auto& v : c)
        v = level(rng);
    return c;
}

/** Index span of the points an impulse at the centre reaches, i.e. the kernel's half width. */
int impulseReach(int n)
{
    // An impulse at 50 in 101 points leaves room for the widest reach of 30, at n = 1.
    std::vector<double> c(101, 0.0);
    c[50] = 1.0;
    gv::smoothGauss(c, n);

    int reach = 0;
    for (int i = 0; i < 101; ++i)
        if (c[static_cast<size_t>(i)] > 0.0)
            reach = std::max(reach, std::abs(i - 50));
    return reach;
}

} // namespace

TEST(CurveHelpers, GaussHalfWidthAndHalfMaximumFollowTheOctaveFraction)
{
    struct Case
    {
        int n;
        int halfWidth;
    };

    // Each half width is floor(3 sigma): n = 6 gives floor(5.10) = 5, n = 9 gives floor(3.40) = 3,
    // and n = 12 gives floor(2.55) = 2.
    for (const auto& c : {Case{1, 30}, Case{3, 10}, Case{6, 5}, Case{9, 3}, Case{12, 2}})
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(impulseReach(c.n), c.halfWidth);
    }

    // Full width at half maximum is 24/n points: half a width away the response has halved.
    for (int n : {3, 6})
    {
        std::vector<double> c(101, 0.0);
        c[50] = 1.0;
        gv::smoothGauss(c, n);
        // Half the full width is 12/n points: 4 points away for n = 3 and 2 points away for n = 6.
        EXPECT_NEAR(c[static_cast<size_t>(50 + 12 / n)] / c[50], 0.5, 1e-9) << n;
    }
}

TEST(CurveHelpers, GaussMatchesACopyBasedSmoothingAtEveryWidthAndLength)
{
    for (size_t size : {1u, 2u, 7u, 29u, 61u, 294u, 1500u})
        for (int n : {1, 2, 3, 6, 9, 12, 24})
        {
            SCOPED_TRACE(testing::Message() << "size " << size << " n " << n);
            // The seed mixes size and n, so each case smooths a different but repeatable curve.
            const auto input = noiseCurve(size, static_cast<unsigned>(size * 100 + static_cast<size_t>(n)));
            auto smoothed = input;
            gv::smoothGauss(smoothed, n);
            const auto expected = gaussReference(input, n);

            for (size_t i = 0; i < size; ++i)
                ASSERT_NEAR(smoothed[i], expected[i], 1e-9) << i;
        }
}

TEST(CurveHelpers, FlatCurvesStayFlatAndNonPositiveWidthsDoNothing)
{
    for (double level : {-200.0, -60.0, 0.0, 12.5})
        for (int n : {1, 3, 12})
        {
            std::vector<double> gauss(294, level);
            gv::smoothGauss(gauss, n);
            std::vector<double> calm(294, level);
            gv::smoothLive(calm, n, gv::SmoothShape::Calm);
            std::vector<double> power(294, level);
            gv::smoothLive(power, n, gv::SmoothShape::True);

            for (size_t i = 0; i < 294; ++i)
            {
                ASSERT_NEAR(gauss[i], level, 1e-9);
                ASSERT_NEAR(calm[i], level, 1e-9);
                ASSERT_NEAR(power[i], level, 1e-9);
            }
        }

    const auto input = noiseCurve(50, 7);
    // Widths of 0 and below must leave the input bit for bit unchanged.
    for (int n : {0, -3})
    {
        auto a = input;
        gv::smoothGauss(a, n);
        auto b = input;
        gv::smoothLive(b, n, gv::SmoothShape::True);
        EXPECT_EQ(a, input);
        EXPECT_EQ(b, input);
        EXPECT_EQ(gv::smoothRuns(input, n), input);
    }

    std::vector<double> empty;
    gv::smoothGauss(empty, 3);
    gv::smoothLive(empty, 3, gv::SmoothShape::True);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(gv::smoothRuns(empty, 3).empty());
}

TEST(CurveHelpers, LiveShapesAverageDecibelsOrPower)
{
    // A loud band among quiet ones: averaging power keeps the neighbours far louder than averaging dB.
    std::vector<double> curve(61, -200.0);
    curve[30] = 0.0;

    auto calm = curve;
    gv::smoothLive(calm, 6, gv::SmoothShape::Calm);
    auto gauss = curve;
    gv::smoothGauss(gauss, 6);
    EXPECT_EQ(calm, gauss);

    auto power = curve;
    gv::smoothLive(power, 6, gv::SmoothShape::True);

    // -200 dB is a power of 1e-20, so smoothing this linear curve and converting back gives the
    // expected power-shaped result.
    std::vector<double> linear(61, 1e-20);
    linear[30] = 1.0;
    gv::smoothGauss(linear, 6);

    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_NEAR(power[i], 10.0 * std::log10(std::max(1e-20, linear[i])), 1e-9) << i;
        EXPECT_GE(power[i], -200.0) << i;
        EXPECT_GE(power[i], calm[i] - 1e-9) << i;
    }
    EXPECT_NEAR(power[28], 10.0 * std::log10(linear[28]), 1e-9);
    // Two bands from the loud one, power averaging stays above -30 dB while decibel averaging
    // falls below -100 dB.
    EXPECT_GT(power[28], -30.0);
    EXPECT_LT(calm[28], -100.0);
}

TEST(CurveHelpers, RunsAreSmoothedSeparatelyAndGapsKeepTheirValues)
{
    const double x = -1200.0;
    // The values -1000 and x act as gaps, leaving the runs [1,2], [4] and [6..9] to be smoothed on
    // their own.
    const std::vector<double> input{-1000.0, -20.0, -20.0, -1000.0, -30.0, x, -10.0, 0.0, -40.0, -5.0};
    const auto out = gv::smoothRuns(input, 3);

    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(out[0], -1000.0);
    EXPECT_EQ(out[3], -1000.0);
    EXPECT_EQ(out[5], x);
    EXPECT_NEAR(out[1], -20.0, 1e-12);
    EXPECT_NEAR(out[2], -20.0, 1e-12);
    // A single-point run has no neighbours, so it keeps its value exactly.
    EXPECT_EQ(out[4], -30.0);

    std::vector<double> lastRun{-10.0, 0.0, -40.0, -5.0};
    gv::smoothGauss(lastRun, 3);
    for (size_t i = 0; i < lastRun.size(); ++i)
        EXPECT_NEAR(out[6 + i], lastRun[i], 1e-12) << i;
}

TEST(CurveHelpers, CombineEnergyIsThePowerMean)
{
    struct Case
    {
        double a;
        double b;
        double expected;
    };

    // A -1000 side counts as absent, so the other value passes through; -1200 and -1100 together
    // give -1000; 0 and -20 dB give the dB of (1 + 0.01) / 2.
    const Case cases[] = {
        {-10.0, -10.0, -10.0},       {-10.0, -1000.0, -10.0},
        {-1000.0, -10.0, -10.0},     {-1000.0, -1000.0, -1000.0},
        {-1200.0, -1100.0, -1000.0}, {0.0, -20.0, 10.0 * std::log10((1.0 + 0.01) * 0.5)},
        {-200.0, -200.0, -200.0},    {6.0, 6.0, 6.0},
    };

    std::vector<double> a, b;
    for (const auto& c : cases)
    {
        a.push_back(c.a);
        b.push_back(c.b);
    }
    // b is one longer than a; the output takes a's size either way round, and an empty first curve
    // gives an empty output.
    b.push_back(-3.0);

    const auto out = gv::combineEnergy(a, b);
    ASSERT_EQ(out.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(out[i], cases[i].expected, 1e-9) << i;

    EXPECT_EQ(gv::combineEnergy(b, a).size(), a.size());
    EXPECT_TRUE(gv::combineEnergy({}, b).empty());
}
