#include "SpectrumGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

const gv::PlotAxes kRange{20.0, 20000.0, -80.0, 0.0};

TEST(SpectrumGeometry, TiltPivotsAtOneKilohertzAndClampsIntoThePlot)
{
    // Plot 0..300 in y for -80..0 dB: 3.75 px per dB.
    EXPECT_NEAR(gv::axisY(kRange, -20.0, 1000.0, 4.5, 0.0, 300.0), 75.0, 1e-9);
    // 100 Hz lies log2(0.1) octaves below the pivot: the curve drops by 4.5 dB per octave there.
    const double at100 = -20.0 + 4.5 * std::log2(0.1);
    EXPECT_NEAR(gv::axisY(kRange, -20.0, 100.0, 4.5, 0.0, 300.0), -at100 * 3.75, 1e-9);
    const double at10k = -20.0 + 4.5 * std::log2(10.0);
    EXPECT_NEAR(gv::axisY(kRange, -20.0, 10000.0, 4.5, 0.0, 300.0), -at10k * 3.75, 1e-9);
    EXPECT_EQ(gv::axisY(kRange, 30.0, 1000.0, 0.0, 10.0, 300.0), 10.0);
    EXPECT_EQ(gv::axisY(kRange, -1000.0, 1000.0, 0.0, 10.0, 300.0), 310.0);

    EXPECT_NEAR(gv::axisX(kRange, 20.0, 34.0, 900.0), 34.0, 1e-9);
    EXPECT_NEAR(gv::axisX(kRange, 20000.0, 34.0, 900.0), 934.0, 1e-9);
    EXPECT_NEAR(gv::axisHz(kRange, gv::axisX(kRange, 1234.0, 34.0, 900.0), 34.0, 900.0), 1234.0, 1e-6);
}

TEST(SpectrumGeometry, LevelGridStepsFollowTheSpan)
{
    struct Case
    {
        double span, minor, major;
    };
    for (const Case c : {Case{12, 3, 6}, Case{30, 3, 6}, Case{31, 6, 12}, Case{96, 6, 12}, Case{97, 12, 24}})
    {
        EXPECT_EQ(gv::levelSteps(c.span).minor, c.minor) << c.span;
        EXPECT_EQ(gv::levelSteps(c.span).major, c.major) << c.span;
    }
}

TEST(SpectrumGeometry, FrequencyLabelsAndNarrowAxes)
{
    EXPECT_EQ(gv::frequencyLabel(2000.0), "2k");
    EXPECT_EQ(gv::frequencyLabel(10000.0), "10k");
    EXPECT_EQ(gv::frequencyLabel(500.0), "500");
    EXPECT_EQ(gv::frequencyLabel(3.0), "3");

    EXPECT_TRUE(gv::narrowAxis(1000.0, 4999.0));
    EXPECT_FALSE(gv::narrowAxis(1000.0, 5000.0));
    for (int m = 1; m <= 9; ++m)
    {
        EXPECT_TRUE(gv::labelledMultiple(m, true));
        EXPECT_EQ(gv::labelledMultiple(m, false), m == 1 || m == 2 || m == 5);
    }
}

TEST(SpectrumGeometry, ZoomNeverNarrowerThanAThirdOfAnOctaveOr12Db)
{
    const gv::PlotAxes tiny = gv::clampZoom({1000.0, 1001.0, -30.0, -29.0}, kRange);
    EXPECT_NEAR(std::log2(tiny.hi / tiny.lo), 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(tiny.top - tiny.bottom, 12.0, 1e-9);
    EXPECT_NEAR(tiny.lo, 1000.0, 1e-9);

    // Pushed past the range's ends, the window slides back inside at its own width.
    const gv::PlotAxes pushed = gv::clampZoom({5.0, 50.0, -100.0, -60.0}, kRange);
    EXPECT_NEAR(pushed.lo, 20.0, 1e-9);
    EXPECT_NEAR(pushed.hi, 200.0, 1e-9);
    EXPECT_NEAR(pushed.bottom, -80.0, 1e-9);
    EXPECT_NEAR(pushed.top, -40.0, 1e-9);

    // A range narrower than the floors is the floor.
    const gv::PlotAxes narrowRange{1000.0, 1100.0, -10.0, 0.0};
    const gv::PlotAxes z = gv::clampZoom({1000.0, 1001.0, -5.0, -4.0}, narrowRange);
    EXPECT_TRUE(gv::sameAxes(z, narrowRange));

    // Zooming in over and over stops at the floors.
    gv::PlotAxes deep = kRange;
    for (int i = 0; i < 100; ++i)
        deep = gv::zoomAround(0.5, 0.5, 1.25, 1.25, deep, kRange);
    EXPECT_NEAR(std::log2(deep.hi / deep.lo), 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(deep.top - deep.bottom, 12.0, 1e-9);
}

TEST(SpectrumGeometry, ZoomKeepsWhatIsUnderThePointer)
{
    const double fx = 0.3, fy = 0.6;
    const double hzUnder = gv::axisHz(kRange, fx, 0.0, 1.0);
    const double levelUnder = kRange.top - fy * (kRange.top - kRange.bottom);
    const gv::PlotAxes z = gv::zoomAround(fx, fy, 2.0, 1.5, kRange, kRange);
    EXPECT_NEAR(gv::axisHz(z, fx, 0.0, 1.0), hzUnder, 1e-6);
    EXPECT_NEAR(z.top - fy * (z.top - z.bottom), levelUnder, 1e-9);
    EXPECT_NEAR(std::log(z.hi / z.lo), std::log(1000.0) / 2.0, 1e-9);

    // Level only: the frequency window stays exactly as it was.
    const gv::PlotAxes level = gv::zoomAround(fx, fy, 1.0, 2.0, kRange, kRange);
    EXPECT_TRUE(level.lo == kRange.lo || std::abs(level.lo - kRange.lo) < 1e-9);
    EXPECT_NEAR(level.hi, kRange.hi, 1e-6);
    EXPECT_FALSE(gv::sameAxes(level, kRange));

    // Panning a zoomed window by its own width moves it one window along, inside the range.
    const gv::PlotAxes start{100.0, 1000.0, -40.0, -20.0};
    const gv::PlotAxes panned = gv::panZoom(-500.0, 0.0, 500.0, 100.0, start, kRange);
    EXPECT_NEAR(panned.lo, 1000.0, 1e-6);
    EXPECT_NEAR(panned.hi, 10000.0, 1e-6);
}

TEST(SpectrumGeometry, PeakSnapWithinASixthOfAnOctave)
{
    std::vector<double> hz, db;
    for (int j = 0; j < 294; ++j)
    {
        hz.push_back(5.0 * std::pow(2.0, j / 24.0));
        db.push_back(-60.0);
    }
    // A symmetric peak at bin 150 (about 380 Hz) refines to the bin's own frequency.
    db[149] = -50.0;
    db[150] = -40.0;
    db[151] = -50.0;
    EXPECT_NEAR(gv::snapToPeak(hz, db, hz[150] * std::pow(2.0, 0.15)), hz[150], 1e-9);
    EXPECT_NEAR(gv::snapToPeak(hz, db, hz[150] * std::pow(2.0, -0.15)), hz[150], 1e-9);
    // Just beyond a sixth of an octave the press frequency stays.
    const double far = hz[150] * std::pow(2.0, 0.17);
    EXPECT_EQ(gv::snapToPeak(hz, db, far), far);
    // A lopsided peak moves towards its higher neighbour, at most half a bin.
    db[151] = -42.0;
    const double refined = gv::snapToPeak(hz, db, hz[150]);
    EXPECT_GT(refined, hz[150]);
    EXPECT_LT(refined, hz[150] * std::pow(2.0, 0.5 / 24.0) + 1e-9);
    // Nothing to snap to on a flat curve or a curve of one point.
    EXPECT_EQ(gv::snapToPeak(hz, std::vector<double>(294, -60.0), 400.0), 400.0);
    EXPECT_EQ(gv::snapToPeak({100.0}, {0.0}, 100.0), 100.0);
}

TEST(SpectrumGeometry, ReadoutInterpolatesInLogFrequency)
{
    const std::vector<double> hz{100.0, 400.0, 1600.0};
    const std::vector<double> db{-10.0, -30.0, -20.0};
    EXPECT_NEAR(gv::valueAtFrequency(hz, db, 200.0), -20.0, 1e-9);
    EXPECT_NEAR(gv::valueAtFrequency(hz, db, 800.0), -25.0, 1e-9);
    EXPECT_EQ(gv::valueAtFrequency(hz, db, 50.0), -10.0);
    EXPECT_EQ(gv::valueAtFrequency(hz, db, 5000.0), -20.0);
    EXPECT_EQ(gv::valueAtFrequency(hz, {1.0, 2.0}, 200.0), -200.0);
    EXPECT_EQ(gv::valueAtFrequency({100.0}, {1.0}, 100.0), -200.0);
}

TEST(SpectrumGeometry, ListenQStaysWithin5And60)
{
    EXPECT_NEAR(gv::nextListenQ(30.0, true), 34.5, 1e-12);
    EXPECT_NEAR(gv::nextListenQ(30.0, false), 30.0 / 1.15, 1e-12);
    EXPECT_EQ(gv::nextListenQ(59.0, true), 60.0);
    EXPECT_EQ(gv::nextListenQ(5.2, false), 5.0);
}

/** The Bezier of segment k at parameter u, as the path would draw it. */
float bezierY(const float* y, const float* t, const float* x, int k, float u)
{
    const float h = (x[k + 1] - x[k]) / 3.0f;
    const float p0 = y[k], p1 = y[k] + t[k] * h, p2 = y[k + 1] - t[k + 1] * h, p3 = y[k + 1];
    const float v = 1.0f - u;
    return v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3;
}

TEST(SpectrumGeometry, MonotoneSmoothPathNeverOvershoots)
{
    const float x[] = {0, 10, 20, 30, 40, 50, 60, 70};
    const float y[] = {100, 100, 20, 19, 19, 80, 10, 10};
    float t[8];
    gv::monotoneTangents(x, y, 8, t);
    for (int k = 0; k < 7; ++k)
    {
        const float lo = std::min(y[k], y[k + 1]), hi = std::max(y[k], y[k + 1]);
        for (float u = 0.0f; u <= 1.0f; u += 0.05f)
        {
            const float v = bezierY(y, t, x, k, u);
            EXPECT_GE(v, lo - 1e-3f) << k << " " << u;
            EXPECT_LE(v, hi + 1e-3f) << k << " " << u;
        }
    }
    // Flat stretches stay flat; a point where the direction turns gets a level tangent.
    EXPECT_EQ(t[3], 0.0f);
    EXPECT_EQ(t[4], 0.0f);
    EXPECT_EQ(t[5], 0.0f);
    EXPECT_EQ(t[7], 0.0f);

    // Two points: a straight line; repeated x: a zero secant.
    const float x2[] = {0, 10}, y2[] = {0, 5};
    gv::monotoneTangents(x2, y2, 2, t);
    EXPECT_FLOAT_EQ(t[0], 0.5f);
    EXPECT_FLOAT_EQ(t[1], 0.5f);
    const float x3[] = {5, 5}, y3[] = {0, 5};
    gv::monotoneTangents(x3, y3, 2, t);
    EXPECT_EQ(t[0], 0.0f);
}

TEST(SpectrumGeometry, DeltaStripScale)
{
    // Curve area at y 18 with a height of 72 on a scale of +-12 dB.
    EXPECT_EQ(gv::stripY(12.0, 12.0, 18.0, 72.0), 18.0);
    EXPECT_EQ(gv::stripY(0.0, 12.0, 18.0, 72.0), 54.0);
    EXPECT_EQ(gv::stripY(-12.0, 12.0, 18.0, 72.0), 90.0);
    EXPECT_EQ(gv::stripY(12.1, 12.0, 18.0, 72.0), 18.0);
    EXPECT_EQ(gv::stripY(-30.0, 12.0, 18.0, 72.0), 90.0);
}

} // namespace
