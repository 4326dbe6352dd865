#include "AllocationGuard.h"
#include "PinkFilter.h"
#include "analysis/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

std::vector<float> sine(double hz, double amplitude, int count, double rate = kRate, double phase = 0.3)
{
    std::vector<float> x((size_t) count);
    for (int n = 0; n < count; ++n)
        x[(size_t) n] = (float) (amplitude * std::sin(2.0 * kPi * hz * n / rate + phase));
    return x;
}

void configure(gv::Spectrum& s, int sizeIndex, int window, double overlap, double rate = kRate)
{
    s.sizeIndex = sizeIndex;
    s.window = window;
    s.overlap = overlap;
    s.prepare(rate);
}

void push(gv::Spectrum& s, const std::vector<float>& x)
{
    s.push(x.data(), (int) x.size());
}

int bandOf(const gv::Spectrum& s, double hz)
{
    for (size_t j = 0; j < s.bands.size(); ++j)
        if (hz >= s.bands[j].low && hz < s.bands[j].high)
            return (int) j;
    return -1;
}

/** The highest reading among the bands within two of the one holding hz. */
double highestAround(const gv::Spectrum& s, double hz, gv::SpecType type = gv::SpecType::RT)
{
    const int centre = bandOf(s, hz);
    double best = -1000.0;
    for (int j = centre - 2; j <= centre + 2; ++j)
        best = std::max(best, s.value(type, j));
    return best;
}

std::vector<float> whiteNoise(double sigma, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, sigma);
    std::vector<float> x((size_t) count);
    for (auto& v : x)
        v = (float) dist(rng);
    return x;
}

/** Pink noise (Kellet's refined filter: within 0.05 dB of -3 dB/octave above 9.2 Hz at 44.1 kHz). */
std::vector<float> pinkNoise(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, 0.05);
    gvtest::PinkFilter pink;
    std::vector<float> x((size_t) count);
    for (auto& v : x)
        v = (float) pink(dist(rng));
    return x;
}

/** Least-squares slope of y over x. */
double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        mx += x[i];
        my += y[i];
    }
    mx /= (double) x.size();
    my /= (double) y.size();
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxy / sxx;
}
} // namespace

TEST(SpectrumTest, BandLayoutFollowsTheTraceGrid)
{
    const std::pair<double, size_t> cases[] = {{32000.0, 279}, {44100.0, 290}, {48000.0, 293},
                                               {88200.0, 294}, {96000.0, 294}, {192000.0, 294}};
    for (const auto& [rate, count] : cases)
    {
        gv::Spectrum s;
        s.prepare(rate);
        ASSERT_EQ(s.bands.size(), count) << rate;
        for (size_t j = 0; j < count; ++j)
        {
            const double grid = 5.0 * std::pow(2.0, (double) j / 24.0);
            EXPECT_NEAR(s.bands[j].centre / grid, 1.0, 1e-12);
            EXPECT_NEAR(s.bands[j].low, grid * std::pow(2.0, -1.0 / 48.0), grid * 1e-12);
            EXPECT_NEAR(s.bands[j].high, grid * std::pow(2.0, 1.0 / 48.0), grid * 1e-12);
        }
    }

    gv::Spectrum none;
    none.prepare(8.0);
    EXPECT_TRUE(none.bands.empty());
    const auto x = sine(1.0, 1.0, 5000, 8.0);
    push(none, x);
    EXPECT_EQ(none.value(gv::SpecType::RT, 0), -200.0);
}

TEST(SpectrumTest, BinCentredSineReadsZeroDbForEveryWindowAndSize)
{
    for (int window = 0; window < gv::kNumWindows; ++window)
        for (int sizeIndex = 0; sizeIndex < 6; ++sizeIndex)
        {
            gv::Spectrum s;
            configure(s, sizeIndex, window, 0.0);
            const int n = s.blockSize();
            ASSERT_EQ(n, gv::Spectrum::kSizes[(size_t) sizeIndex]);
            // One bin in a band narrower than a bin (near 1 kHz at 1024 points) and one in a wider band.
            for (const double target : {1031.25, 5000.0})
            {
                const int k = (int) std::lround(target * n / kRate);
                const double hz = k * kRate / n;
                s.clear();
                push(s, sine(hz, 1.0, n));
                ASSERT_EQ(s.avgFrames, 1);
                EXPECT_NEAR(s.binLevel(k), 0.0, 0.01) << window << " " << n << " " << hz;
                EXPECT_NEAR(s.value(gv::SpecType::RT, bandOf(s, hz)), 0.0, 0.01)
                    << window << " " << n << " " << hz;
            }
        }
}

TEST(SpectrumTest, SineHalfwayBetweenBinsOvershootsByTheParabolaError)
{
    const std::pair<int, double> cases[] = {{0, 0.03}, {1, 0.16}, {2, 0.32}};
    for (const auto& [window, overshoot] : cases)
        for (int sizeIndex = 0; sizeIndex < 6; ++sizeIndex)
        {
            gv::Spectrum s;
            configure(s, sizeIndex, window, 0.0);
            const int n = s.blockSize();
            const double hz = (std::floor(3000.0 * n / kRate) + 0.5) * kRate / n;
            push(s, sine(hz, 1.0, n));
            EXPECT_NEAR(highestAround(s, hz), overshoot, 0.01) << window << " " << n;
        }
}

TEST(SpectrumTest, SmoothWindowReadsAnySineWithinATenthOfADecibel)
{
    for (int sizeIndex = 0; sizeIndex < 6; ++sizeIndex)
    {
        gv::Spectrum s;
        configure(s, sizeIndex, gv::Spectrum::kSmoothWindow, 0.0);
        const int n = s.blockSize();
        double worst = 0.0;
        // From bands narrower than a bin to bands many bins wide, 23 steps between two band centres.
        for (const int band : {100, 150, 170, 200, 230, 260})
            for (int step = 0; step < 23; ++step)
            {
                const double hz = s.bands[(size_t) band].centre * std::pow(2.0, step / 23.0 / 24.0);
                s.clear();
                push(s, sine(hz, 0.5, n));
                worst = std::max(worst, std::abs(highestAround(s, hz) - 20.0 * std::log10(0.5)));
            }
        EXPECT_LT(worst, 0.1) << n;
    }
}

TEST(SpectrumTest, WhiteNoiseInNarrowBandsReadsTheWindowsNoiseBandwidth)
{
    // A cosine-sum window w = a0 - a1 cos x + a2 cos 2x - ... has sum(w) = N a0 and
    // sum(w^2) = N (a0^2 + (a1^2 + a2^2 + ...) / 2), so its equivalent noise bandwidth is
    // ENBW = N sum(w^2) / sum(w)^2 = (a0^2 + (a1^2 + ...) / 2) / a0^2 bins. White noise of variance
    // sigma^2 gives E|X_k|^2 = sigma^2 sum(w^2); scaled by gain^2 = (2 / sum(w))^2 each bin reads
    // 10 log10(4 sigma^2 ENBW / N). A band narrower than a bin interpolates between two bin levels in
    // dB, which reads random powers slightly below their mean; the tolerance allows for it.
    const std::vector<std::vector<double>> windows = {
        {0.35875, 0.48829, 0.14128, 0.01168},
        {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368},
        {0.5, 0.5}};
    const double sigma = 0.1;
    const int sizeIndex = 0;
    const auto noise = whiteNoise(sigma, (int) kRate * 30, 7);
    for (int window = 0; window < 3; ++window)
    {
        const auto& c = windows[(size_t) window];
        double squares = c[0] * c[0];
        for (size_t i = 1; i < c.size(); ++i)
            squares += 0.5 * c[i] * c[i];
        const double enbw = squares / (c[0] * c[0]);

        gv::Spectrum s;
        configure(s, sizeIndex, window, 50.0);
        s.avgTime = 5.0;
        push(s, noise);
        const int n = s.blockSize();
        const double expected = 10.0 * std::log10(4.0 * sigma * sigma * enbw / n);
        const double binWidth = kRate / n;

        double avg = 0.0, rtAvg = 0.0;
        int count = 0;
        for (size_t j = 0; j < s.bands.size(); ++j)
        {
            const auto& b = s.bands[j];
            if (b.centre < 20.0 || (b.high - b.low) / binWidth >= 1.0)
                continue;
            avg += std::pow(10.0, s.value(gv::SpecType::Avg, (int) j) / 10.0);
            rtAvg += std::pow(10.0, s.value(gv::SpecType::RTAvg, (int) j) / 10.0);
            ++count;
        }
        ASSERT_GT(count, 50);
        EXPECT_NEAR(10.0 * std::log10(avg / count), expected, 0.3) << window;
        EXPECT_NEAR(10.0 * std::log10(rtAvg / count), expected, 0.3) << window;
    }
}

TEST(SpectrumTest, PinkNoiseFallsThreeDecibelsPerOctaveAgainstWhite)
{
    // Wide bands take their loudest bin, which lifts any noise by the same amount for the same band
    // width; the difference between pink and white noise analysed alike is the pink slope alone.
    const double rate = 44100.0;
    const int count = (int) rate * 20;
    gv::Spectrum pink, white;
    configure(pink, 3, 0, 75.0, rate);
    configure(white, 3, 0, 75.0, rate);
    push(pink, pinkNoise(count, 3));
    push(white, whiteNoise(0.1, count, 4));

    std::vector<double> octaves, difference;
    for (size_t j = 0; j < pink.bands.size(); ++j)
    {
        const double hz = pink.bands[j].centre;
        if (hz < 50.0 || hz > 16000.0)
            continue;
        octaves.push_back(std::log2(hz / 1000.0));
        difference.push_back(pink.value(gv::SpecType::Avg, (int) j) -
                             white.value(gv::SpecType::Avg, (int) j));
    }
    EXPECT_NEAR(slope(octaves, difference), -3.01, 0.1);
}

namespace
{
/** A 1024-point analyser at 48 kHz without overlap, so that every pushed block is one analysis of
    exactly that block, with a tone on bin 22 (1031.25 Hz) that reads 0 dB at amplitude 1. */
class SpectrumClocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configure(s, 0, 0, 0.0);
        band = bandOf(s, hz);
    }

    void blocks(double amplitude, int count)
    {
        const auto x = sine(hz, amplitude, 1024 * count);
        push(s, x);
    }

    double read(gv::SpecType type) const { return s.value(type, band); }

    static constexpr double hz = 1031.25;
    static constexpr double dt = 1024.0 / kRate;
    gv::Spectrum s;
    int band = 0;
};
} // namespace

TEST_F(SpectrumClocks, RealTimeFallsAtTheFallRateUntilItMeetsTheSignal)
{
    s.fall = 12.0;
    blocks(1.0, 10);
    EXPECT_NEAR(read(gv::SpecType::RT), 0.0, 0.01);
    for (int m = 1; m <= 250; ++m)
    {
        blocks(0.01, 1);
        const double expected = std::max(-12.0 * dt * m, -40.0);
        ASSERT_NEAR(read(gv::SpecType::RT), expected, 0.01) << m;
    }
}

TEST_F(SpectrumClocks, MaximumAndAverageCoverEveryFrameSinceTheRestart)
{
    blocks(1.0, 20);
    blocks(0.5, 20);
    EXPECT_NEAR(read(gv::SpecType::Max), 0.0, 0.01);
    EXPECT_NEAR(read(gv::SpecType::Avg), 10.0 * std::log10((20 * 1.0 + 20 * 0.25) / 40.0), 0.01);
    EXPECT_NEAR(read(gv::SpecType::RT), 20.0 * std::log10(0.5), 0.01);
    EXPECT_EQ(s.avgFrames, 40);
    EXPECT_NEAR(s.totalSeconds, 40 * dt, 1e-12);
}

TEST_F(SpectrumClocks, RealTimeAverageStartsAtTheFirstFrameAndFollowsItsTimeConstant)
{
    s.avgTime = 0.5;
    blocks(1.0, 1);
    EXPECT_NEAR(read(gv::SpecType::RTAvg), 0.0, 0.01);
    blocks(1.0, 50);
    const int m = 47;
    blocks(0.5, m);
    const double power = 0.25 + 0.75 * std::exp(-m * dt / 0.5);
    EXPECT_NEAR(read(gv::SpecType::RTAvg), 10.0 * std::log10(power), 0.01);
}

TEST_F(SpectrumClocks, SilentFramesLeaveAccumulatorsAndLiveAverageAlone)
{
    s.accumulating = true;
    blocks(0.0, 10);
    EXPECT_EQ(s.accCountA, 0);
    EXPECT_EQ(s.accSecondsA, 0.0);
    EXPECT_EQ(s.liveSeconds, 0.0);
    EXPECT_EQ(s.bands[(size_t) band].accA, 0.0);
    EXPECT_EQ(s.frames, 10);

    blocks(0.5, 10);
    blocks(0.0, 10);
    EXPECT_EQ(s.accCountA, 10);
    EXPECT_EQ(s.accCountB, 10);
    EXPECT_NEAR(s.accSecondsA, 10 * dt, 1e-12);
    EXPECT_NEAR(s.accSecondsB, 10 * dt, 1e-12);
    EXPECT_NEAR(s.liveSeconds, 10 * dt, 1e-12);
    const auto& b = s.bands[(size_t) band];
    EXPECT_NEAR(10.0 * std::log10(b.accA / s.accCountA), 20.0 * std::log10(0.5), 0.01);
    EXPECT_EQ(b.accA, b.accB);
    EXPECT_NEAR(10.0 * std::log10(b.liveAvg), 20.0 * std::log10(0.5), 0.01);
    EXPECT_EQ(s.frames, 30);
}

TEST_F(SpectrumClocks, LiveAverageIsAPlainMeanAtFirstThenTenSecondExponential)
{
    blocks(1.0, 200);
    blocks(0.5, 200);
    EXPECT_NEAR(s.liveSeconds, 400 * dt, 1e-9);
    EXPECT_NEAR(10.0 * std::log10(s.bands[(size_t) band].liveAvg), 10.0 * std::log10(0.625), 0.01);

    blocks(1.0, (int) (60.0 / dt));
    EXPECT_EQ(s.liveSeconds, 30.0);
    EXPECT_NEAR(10.0 * std::log10(s.bands[(size_t) band].liveAvg), 0.0, 0.01);
    const int m = (int) std::lround(10.0 / dt);
    blocks(0.5, m);
    const double power = 0.25 + 0.75 * std::exp(-m * dt / 10.0);
    EXPECT_NEAR(10.0 * std::log10(s.bands[(size_t) band].liveAvg), 10.0 * std::log10(power), 0.01);
}

TEST_F(SpectrumClocks, ClearAndPrepareKeepCapturesOnlyAtTheSameRate)
{
    s.accumulating = true;
    blocks(1.0, 10);
    const auto kept = s.bands[(size_t) band];

    s.clear();
    for (const auto type : {gv::SpecType::RT, gv::SpecType::RTAvg, gv::SpecType::Max, gv::SpecType::Avg})
        EXPECT_EQ(read(type), -200.0);
    EXPECT_EQ(s.avgFrames, 0);
    EXPECT_EQ(s.totalSeconds, 0.0);
    EXPECT_EQ(s.frames, 10);
    EXPECT_EQ(s.bands[(size_t) band].accA, kept.accA);
    EXPECT_EQ(s.bands[(size_t) band].liveAvg, kept.liveAvg);
    EXPECT_EQ(s.accCountA, 10);

    // The ring and the hop restart too: no analysis until a whole block has arrived.
    const auto almost = sine(hz, 1.0, 1023);
    push(s, almost);
    EXPECT_EQ(read(gv::SpecType::Avg), -200.0);
    const float sample = 0.0f;
    s.push(&sample, 1);
    EXPECT_GT(read(gv::SpecType::Avg), -1.0);

    const auto before = s.bands[(size_t) band];
    const double liveSeconds = s.liveSeconds;
    s.prepare(kRate);
    EXPECT_EQ(read(gv::SpecType::Max), -200.0);
    EXPECT_EQ(read(gv::SpecType::RT), -200.0);
    EXPECT_EQ(s.avgFrames, 0);
    EXPECT_TRUE(s.accumulating);
    EXPECT_EQ(s.accCountA, 11);
    EXPECT_EQ(s.bands[(size_t) band].accA, before.accA);
    EXPECT_EQ(s.bands[(size_t) band].accB, before.accB);
    EXPECT_EQ(s.bands[(size_t) band].liveAvg, before.liveAvg);
    EXPECT_EQ(s.liveSeconds, liveSeconds);

    s.prepare(44100.0);
    EXPECT_FALSE(s.accumulating);
    EXPECT_EQ(s.accCountA, 0);
    EXPECT_EQ(s.accCountB, 0);
    EXPECT_EQ(s.accSecondsA, 0.0);
    EXPECT_EQ(s.liveSeconds, 0.0);
    for (const auto& b : s.bands)
        EXPECT_TRUE(b.accA == 0.0 && b.accB == 0.0 && b.liveAvg == 0.0);
}

TEST(SpectrumTest, HopFollowsSizeAndOverlap)
{
    gv::Spectrum s;
    configure(s, 0, 0, 95.0);
    const std::vector<float> x(51 * 10 + 50, 0.0f);
    push(s, x);
    EXPECT_EQ(s.frames, 10);
    s.push(x.data(), 1);
    EXPECT_EQ(s.frames, 11);

    s.overlap = 0.0;
    const std::vector<float> block(1024, 0.0f);
    push(s, block);
    EXPECT_EQ(s.frames, 12);
    push(s, std::vector<float>(1000, 0.0f));
    EXPECT_EQ(s.frames, 12);

    // A shorter hop while a longer one is under way analyses at once instead of stalling.
    s.overlap = 95.0;
    s.push(x.data(), 1);
    EXPECT_EQ(s.frames, 13);
    push(s, std::vector<float>(51, 0.0f));
    EXPECT_EQ(s.frames, 14);
}

TEST(SpectrumTest, TonalityTellsASteadyToneFromNoise)
{
    gv::Spectrum s;
    configure(s, 1, 0, 75.0);
    s.tonalityOn = true;
    const double hz = 2000.0;
    auto x = sine(hz, 0.5, 48000);
    const auto noise = whiteNoise(0.1, 48000, 11);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += 0.1f * noise[i];
    push(s, x);
    EXPECT_LT(s.bands[(size_t) bandOf(s, hz)].tonality, 0.1);
    EXPECT_GT(s.bands[(size_t) bandOf(s, 8000.0)].tonality, 0.5);

    s.tonalityOn = false;
    s.clear();
    push(s, x);
    for (const auto& b : s.bands)
        EXPECT_EQ(b.tonality, 1.0);
}

TEST(SpectrumTest, NonFiniteInputNeverReachesTheRunningValues)
{
    gv::Spectrum s;
    configure(s, 0, 0, 50.0);
    std::vector<float> x = sine(1031.25, 1.0, 4096);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[200] = std::numeric_limits<float>::infinity();
    push(s, x);
    for (int j = 0; j < (int) s.bands.size(); ++j)
        for (const auto type : {gv::SpecType::RT, gv::SpecType::RTAvg, gv::SpecType::Max, gv::SpecType::Avg})
        {
            const double v = s.value(type, j);
            ASSERT_TRUE(std::isfinite(v) && v >= -200.0) << j;
        }
    EXPECT_NEAR(s.value(gv::SpecType::RT, bandOf(s, 1031.25)), 0.0, 0.01);
    EXPECT_EQ(s.value(gv::SpecType::RT, -1), -200.0);
    EXPECT_EQ(s.value(gv::SpecType::RT, 293), -200.0);
}

TEST(SpectrumTest, PushNeverAllocates)
{
    struct Case
    {
        int sizeIndex;
        int window;
        double overlap;
        bool tonality;
    };
    const Case cases[] = {{0, 6, 95.0, true}, {3, 0, 77.1, false}, {5, 4, 50.0, true}};
    const auto noise = whiteNoise(0.3, 96000, 5);
    for (const auto& c : cases)
    {
        gv::Spectrum s;
        configure(s, c.sizeIndex, c.window, c.overlap);
        s.tonalityOn = c.tonality;
        s.accumulating = true;
        long allocations = 0;
        {
            const gvtest::AllocationGuard guard;
            for (size_t i = 0; i + 1024 <= noise.size(); i += 1024)
                s.push(noise.data() + i, 1024);
            allocations = guard.allocations();
        }
        EXPECT_EQ(allocations, 0) << c.sizeIndex;
        EXPECT_GT(s.frames, 2);
    }
}

TEST(SpectrumTest, ASpectrumTakingItsTwinsSamplesReadsAsIfItTransformedThemItself)
{
    // MULTI's L beside L+R's left: the copy (pushed after its twin at the same clock) must read bit for bit
    // as the same spectrum working alone, through restarts of either, silence, chunks longer than a hop,
    // a window change and a stretch where the twin takes other samples.
    gv::Spectrum twin, copy, alone;
    for (auto* s : {&twin, &copy, &alone})
        configure(*s, 1, 0, 75.0);
    twin.tonalityOn = true;
    const auto noise = whiteNoise(0.2, 200000, 21);
    const auto other = pinkNoise(200000, 22);
    size_t at = 0;
    int64_t clock = 0;

    bool shared = true;
    const auto step = [&](int n, bool silent = false, bool twinTakesOther = false)
    {
        // As the owner does; the spectrum alone is moved in step as the copy is, to read the same.
        if (shared)
            for (auto* s : {&copy, &alone})
                s->analyseInStepWith(twin);
        copy.shareFrom(shared ? &twin : nullptr);
        twin.clock = copy.clock = clock;
        if (silent)
            for (auto* s : {&twin, &copy, &alone})
                s->pushSilence(n);
        else
        {
            twin.push((twinTakesOther ? other : noise).data() + at, n);
            copy.push(noise.data() + at, n);
            alone.push(noise.data() + at, n);
        }
        at += (size_t) n;
        clock += n;
        for (size_t j = 0; j < alone.bands.size(); ++j)
        {
            const auto &c = copy.bands[j], &a = alone.bands[j];
            ASSERT_TRUE(c.rt == a.rt && c.rtAvg == a.rtAvg && c.max == a.max && c.avgSum == a.avgSum)
                << "band " << j << " at " << clock;
        }
        for (int k = 1; k < copy.blockSize() / 2; k += 97)
            ASSERT_EQ(copy.binLevel(k), alone.binLevel(k)) << "bin " << k << " at " << clock;
    };
    const auto copiesDuring = [&](const std::function<void()>& steps)
    {
        const int before = copy.copies;
        steps();
        return copy.copies - before;
    };

    // Until both hold a block of samples taken alike each works alone; then each analysis is a copy,
    // also where a chunk spans several hops (only the twin's last transform is at the copy's clock).
    EXPECT_EQ(copiesDuring([&] { step(300), step(700), step(1000); }), 0);
    EXPECT_EQ(copiesDuring([&] { step(512), step(1024), step(700), step(2600), step(333); }), 5);
    EXPECT_GT(copiesDuring([&] { step(4000, true), step(3000); }), 0);

    // The copy restarts (its extra turned off and on), its hops a part of one apart from the twin's until
    // it is moved in step: it copies again once it holds a block.
    copy.clear();
    alone.clear();
    EXPECT_EQ(copiesDuring([&] { step(1024), step(1000); }), 0);
    EXPECT_GT(copiesDuring([&] { step(1024); }), 0);

    // The twin restarts alone: its newest blocks hold zeros the copy's do not, also in a chunk that ends
    // a block after the restart but whose last analysis (a hop of 469 samples) came before that.
    for (auto* s : {&twin, &copy, &alone})
        s->overlap = 77.1;
    twin.clear();
    EXPECT_EQ(copiesDuring([&] { step(1800), step(300); }), 0);
    EXPECT_GT(copiesDuring([&] { step(1024); }), 0);
    for (auto* s : {&twin, &copy, &alone})
        s->overlap = 75.0;

    // Another window on the twin alone, then on all.
    twin.window = 2;
    twin.buildWindow();
    EXPECT_EQ(copiesDuring([&] { step(2048); }), 0);
    for (auto* s : {&copy, &alone})
    {
        s->window = 2;
        s->buildWindow();
    }
    EXPECT_GT(copiesDuring([&] { step(2048); }), 0);

    // The twin takes other samples for a while (the owner sets no twin then); set again, the copy waits
    // for a block taken alike.
    shared = false;
    EXPECT_EQ(copiesDuring([&] { step(3000, false, true); }), 0);
    shared = true;
    EXPECT_EQ(copiesDuring([&] { step(1024), step(1000); }), 0);
    EXPECT_GT(copiesDuring([&] { step(1024), step(5000); }), 0);
}
