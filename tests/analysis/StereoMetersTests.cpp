#include "analysis/StereoMeters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kChunk = 1024;

using Generator = std::function<std::pair<double, double>(long)>;

/** Feeds seconds of a generated stereo signal in analysis-sized chunks. */
void feed(gv::StereoMeters& meters, double sampleRate, double seconds, const Generator& generator,
          long& position)
{
    std::vector<float> left(kChunk), right(kChunk);
    const long total = std::lround(seconds * sampleRate);
    for (long done = 0; done < total;)
    {
        const int n = (int) std::min<long>(kChunk, total - done);
        for (int i = 0; i < n; ++i)
        {
            const auto [l, r] = generator(position++);
            left[(size_t) i] = (float) l;
            right[(size_t) i] = (float) r;
        }
        meters.process(left.data(), right.data(), n);
        done += n;
    }
}

double tone(double amplitude, double frequency, double sampleRate, long i, double phase = 0.0)
{
    return amplitude * std::sin(2.0 * kPi * frequency * (double) i / sampleRate + phase);
}

std::vector<gv::StereoMeters::Reading> readAll(const gv::StereoMeters& meters)
{
    return {meters.whole(), meters.band(0), meters.band(1), meters.band(2)};
}
} // namespace

// White noise reaches all three bands, so every meter must agree with the channel relation: identical
// channels read correlation 1 and no mono loss, opposite channels -1 and the full -60 dB loss (clamped,
// since their sum is exactly 0), independent channels of equal level about 0 and -3 dB, silence the
// no-signal values. The low band holds few independent samples per 300 ms, hence its looser bounds.
TEST(StereoMeters, ChannelRelationsReadTheSameInEveryBand)
{
    enum class Relation
    {
        identical,
        opposite,
        independent,
        silent
    };
    struct Case
    {
        const char* name;
        Relation relation;
        double correlation, corrTolerance, monoLossDb, lossTolerance;
    };
    const Case cases[] = {
        {"identical", Relation::identical, 1.0, 1e-9, 0.0, 1e-9},
        {"opposite", Relation::opposite, -1.0, 1e-9, -60.0, 0.0},
        {"independent", Relation::independent, 0.0, 0.3, -3.01, 2.0},
        {"silent", Relation::silent, 0.0, 0.0, 0.0, 0.0},
    };

    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string((int) rate));
            gv::StereoMeters meters;
            meters.prepare(rate);

            std::mt19937 random(7);
            std::normal_distribution<double> noise(0.0, 0.1);
            long position = 0;
            feed(
                meters, rate, 2.0,
                [&](long) -> std::pair<double, double>
                {
                    const double l = noise(random);
                    switch (c.relation)
                    {
                        case Relation::identical:
                            return {l, l};
                        case Relation::opposite:
                            return {l, -l};
                        case Relation::independent:
                            return {l, noise(random)};
                        case Relation::silent:
                            break;
                    }
                    return {0.0, 0.0};
                },
                position);

            const auto readings = readAll(meters);
            for (size_t m = 0; m < readings.size(); ++m)
            {
                SCOPED_TRACE("meter " + std::to_string(m));
                EXPECT_NEAR(readings[m].correlation, c.correlation, c.corrTolerance);
                EXPECT_NEAR(readings[m].monoLossDb, c.monoLossDb, c.lossTolerance);
                if (c.relation == Relation::silent)
                    EXPECT_EQ(readings[m].levelDb, gv::StereoMeters::kNoLevelDb);
                else
                    EXPECT_GT(readings[m].levelDb, -60.0);
            }
            if (c.relation == Relation::independent)
            {
                // The whole signal averages over the full bandwidth and must be close.
                EXPECT_NEAR(readings[0].correlation, 0.0, 0.05);
                EXPECT_NEAR(readings[0].monoLossDb, -3.01, 0.3);
            }
        }
}

// One tone per band with its own relation: 60 Hz opposite (band 0), 1 kHz identical (band 1), 10 kHz in
// quadrature (band 2, correlation 0, mono loss -3.01 dB). Each tone has amplitude 0.5, so each band
// carries a mean power of 0.125 (-9.03 dB) less what the crossover slopes take off its tone. The slopes
// also let a little of the neighbours in: band 1 gets 1/17 of the 10 kHz amplitude, which keeps its
// correlation just under 1.
TEST(StereoMeters, BandsSeparateTonesPlacedInThem)
{
    const double rate = 48000.0;
    gv::StereoMeters meters;
    meters.prepare(rate);

    long position = 0;
    feed(
        meters, rate, 2.0,
        [&](long i) -> std::pair<double, double>
        {
            const double low = tone(0.5, 60.0, rate, i);
            const double mid = tone(0.5, 1000.0, rate, i);
            const double highL = tone(0.5, 10000.0, rate, i);
            const double highR = tone(0.5, 10000.0, rate, i, kPi / 2.0);
            return {low + mid + highL, -low + mid + highR};
        },
        position);

    const auto low = meters.band(0);
    const auto mid = meters.band(1);
    const auto high = meters.band(2);
    EXPECT_LT(low.correlation, -0.999);
    EXPECT_LT(low.monoLossDb, -40.0);
    EXPECT_GT(mid.correlation, 0.99);
    EXPECT_NEAR(mid.monoLossDb, 0.0, 0.05);
    EXPECT_NEAR(high.correlation, 0.0, 0.02);
    EXPECT_NEAR(high.monoLossDb, -3.01, 0.1);
    for (const auto& band : {low, mid, high})
        EXPECT_NEAR(band.levelDb, -9.03, 0.7);

    // Whole signal: L*R sums to -0.125 + 0.125 + 0 and M^2 to 0 + 0.125 + 0.0625 of a power of 0.375.
    const auto whole = meters.whole();
    EXPECT_NEAR(whole.correlation, 0.0, 0.01);
    EXPECT_NEAR(whole.monoLossDb, 10.0 * std::log10(0.1875 / 0.375), 0.05);
    EXPECT_NEAR(whole.levelDb, 10.0 * std::log10(0.375), 0.05);
}

// A fourth-order Linkwitz-Riley split is down 6.02 dB on both sides at its edge, so a tone at an edge
// shows half its amplitude in each of the two bands. The upper edge is 5 kHz unless 0.45 * rate is lower.
TEST(StereoMeters, TonesAtTheCrossoverEdgesSplitInHalf)
{
    struct Case
    {
        double rate, bassCutHz, toneHz;
        int lowerBand;
    };
    const Case cases[] = {
        {48000.0, 150.0, 150.0, 0},  {44100.0, 300.0, 300.0, 0}, {96000.0, 40.0, 40.0, 0},
        {48000.0, 150.0, 5000.0, 1}, {8000.0, 150.0, 3600.0, 1}, {96000.0, 150.0, 5000.0, 1},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", tone " + std::to_string(c.toneHz));
        gv::StereoMeters meters;
        meters.prepare(c.rate);
        meters.setCrossover(c.bassCutHz);

        long position = 0;
        feed(
            meters, c.rate, 3.0,
            [&](long i) -> std::pair<double, double>
            {
                const double x = tone(0.5, c.toneHz, c.rate, i);
                return {x, x};
            },
            position);

        const double full = meters.whole().levelDb;
        EXPECT_NEAR(full, 10.0 * std::log10(0.125), 0.02);
        EXPECT_NEAR(meters.band(c.lowerBand).levelDb, full - 6.02, 0.05);
        EXPECT_NEAR(meters.band(c.lowerBand + 1).levelDb, full - 6.02, 0.05);
    }
}

// A 200 Hz tone in opposite phase and a 2 kHz tone in phase, equal amplitudes. With the bass cut at
// 300 Hz the 200 Hz tone sits in band 0 and band 1 is nearly pure 2 kHz; moved to 100 Hz, band 0 keeps only
// the 200 Hz tone's slope remainder (1/17, -24.6 dB instead of -1.6 dB) and band 1 holds both tones at
// nearly equal power: correlation about 0, mono loss about -3 dB. The move restarts every meter.
TEST(StereoMeters, MovingTheBassCutRedesignsAndRestarts)
{
    const double rate = 48000.0;
    gv::StereoMeters meters;
    meters.prepare(rate);
    meters.setCrossover(300.0);

    long position = 0;
    const Generator signal = [&](long i) -> std::pair<double, double>
    {
        const double opposite = tone(0.5, 200.0, rate, i);
        const double same = tone(0.5, 2000.0, rate, i);
        return {opposite + same, -opposite + same};
    };
    feed(meters, rate, 2.0, signal, position);

    EXPECT_LT(meters.band(0).correlation, -0.999);
    EXPECT_GT(meters.band(1).correlation, 0.9);
    const double lowAt300 = meters.band(0).levelDb;

    meters.setCrossover(100.0);
    for (const auto& reading : readAll(meters))
    {
        EXPECT_EQ(reading.correlation, 0.0);
        EXPECT_EQ(reading.levelDb, gv::StereoMeters::kNoLevelDb);
        EXPECT_EQ(reading.monoLossDb, 0.0);
    }

    feed(meters, rate, 2.0, signal, position);
    EXPECT_NEAR(meters.band(1).correlation, 0.0, 0.1);
    EXPECT_NEAR(meters.band(1).monoLossDb, -3.0, 0.3);
    EXPECT_NEAR(lowAt300 - meters.band(0).levelDb, 24.6 - 1.6, 0.5);
}

// After the signal stops, each average decays by e^-1 per 300 ms: the level falls by 4.34 dB.
TEST(StereoMeters, AveragesDecayWithA300MsTimeConstant)
{
    const double rate = 48000.0;
    gv::StereoMeters meters;
    meters.prepare(rate);

    long position = 0;
    feed(
        meters, rate, 2.0,
        [&](long i) -> std::pair<double, double> {
            return {tone(0.5, 1000.0, rate, i), tone(0.5, 1000.0, rate, i)};
        },
        position);
    const double before = meters.whole().levelDb;
    feed(
        meters, rate, 0.3,
        [](long) -> std::pair<double, double> {
            return {0.0, 0.0};
        },
        position);

    EXPECT_NEAR(before - meters.whole().levelDb, 10.0 * std::log10(std::exp(1.0)), 0.01);
}

// An unusable rate leaves the meters inert instead of dividing by zero; an unusable bass cut falls back
// to the default instead of producing unstable filters.
TEST(StereoMeters, UnusableSettingsStaySafe)
{
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (double rate : {0.0, -48000.0, std::nan("")})
    {
        gv::StereoMeters meters;
        meters.prepare(rate);
        meters.process(ones, ones, 4);
        EXPECT_EQ(meters.whole().levelDb, gv::StereoMeters::kNoLevelDb);
    }

    for (double cut : {0.0, -5.0, std::nan(""), HUGE_VAL})
    {
        gv::StereoMeters meters;
        meters.prepare(48000.0);
        meters.setCrossover(cut);
        long position = 0;
        feed(
            meters, 48000.0, 2.0,
            [](long i) -> std::pair<double, double> {
                return {tone(0.5, 150.0, 48000.0, i), tone(0.5, 150.0, 48000.0, i)};
            },
            position);
        EXPECT_NEAR(meters.band(0).levelDb, meters.whole().levelDb - 6.02, 0.05);
    }
}

namespace
{
/** The meters written out one channel and one operation at a time: the vectorised code must give
    exactly these values. */
class ScalarStereoMeters
{
public:
    ScalarStereoMeters(double rate, double bassCut)
    {
        alpha = 1.0 - std::exp(-1.0 / (0.3 * rate));
        const double limit = 0.45 * rate;
        lowCut = butterworth(std::min(bassCut, limit), rate, false);
        highCut = butterworth(std::min(bassCut, limit), rate, true);
        lowUpper = butterworth(std::min(5000.0, limit), rate, false);
        highUpper = butterworth(std::min(5000.0, limit), rate, true);
    }

    void process(float left, float right)
    {
        const double l = left, r = right;
        meters[0].update(l, r, alpha);
        const double hl = channels[0][1].process(l, highCut);
        const double hr = channels[1][1].process(r, highCut);
        const float lowL = (float) channels[0][0].process(l, lowCut);
        const float lowR = (float) channels[1][0].process(r, lowCut);
        const float midL = (float) channels[0][2].process(hl, lowUpper);
        const float midR = (float) channels[1][2].process(hr, lowUpper);
        const float highL = (float) channels[0][3].process(hl, highUpper);
        const float highR = (float) channels[1][3].process(hr, highUpper);
        meters[1].update(lowL, lowR, alpha);
        meters[2].update(midL, midR, alpha);
        meters[3].update(highL, highR, alpha);
    }

    /** Correlation, level (dB) and mono loss (dB) of meter 0 (whole) to 3 (high band). */
    std::array<double, 3> reading(int meter) const
    {
        const auto& m = meters[(size_t) meter];
        std::array<double, 3> r{{0.0, gv::StereoMeters::kNoLevelDb, 0.0}};
        if (m.ll * m.rr > 1e-24)
            r[0] = std::clamp(m.lr / std::sqrt(m.ll * m.rr), -1.0, 1.0);
        const double power = 0.5 * (m.ll + m.rr);
        if (power > 1e-20)
            r[1] = 10.0 * std::log10(power);
        if (power > 1e-24)
        {
            const double ratio = m.mm / power;
            const double loss = ratio < 1e-6 ? -60.0 : 10.0 * std::log10(ratio);
            r[2] = std::min(0.0, std::max(-60.0, loss));
        }
        return r;
    }

private:
    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };
    struct Sections
    {
        double s1 = 0.0, s2 = 0.0, t1 = 0.0, t2 = 0.0;
        double process(double x, const Coefficients& c)
        {
            const double u = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * u + s2;
            s2 = c.b2 * x - c.a2 * u;
            const double y = c.b0 * u + t1;
            t1 = c.b1 * u - c.a1 * y + t2;
            t2 = c.b2 * u - c.a2 * y;
            return y;
        }
    };
    struct Averages
    {
        double ll = 0.0, rr = 0.0, lr = 0.0, mm = 0.0;
        void update(double l, double r, double a)
        {
            const double m = 0.5 * (l + r);
            ll += a * (l * l - ll);
            rr += a * (r * r - rr);
            lr += a * (l * r - lr);
            mm += a * (m * m - mm);
        }
    };

    static Coefficients butterworth(double frequency, double rate, bool highPass)
    {
        const double w = 2.0 * kPi * frequency / rate;
        const double cosW = std::cos(w);
        const double alphaS = std::sin(w) / std::sqrt(2.0);
        const double a0 = 1.0 + alphaS;
        const double edge = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
        return {edge / a0, (highPass ? -2.0 * edge : 2.0 * edge) / a0, edge / a0, -2.0 * cosW / a0,
                (1.0 - alphaS) / a0};
    }

    double alpha = 0.0;
    Coefficients lowCut{}, highCut{}, lowUpper{}, highUpper{};
    std::array<std::array<Sections, 4>, 2> channels{};
    std::array<Averages, 4> meters{};
};
} // namespace

// The two channels (and, with AVX, two filters or two meters, three samples in flight) run side by side
// in vector registers; every reading of either kernel must be bit for bit that of the plain per-channel
// arithmetic, in any chunking (down to calls of one, two and three samples) and with a moved crossover.
TEST(StereoMeters, VectorisedChannelsGiveExactlyTheScalarValues)
{
    using Instructions = gv::StereoMeters::Instructions;
    for (const auto& [rate, cut, instructions] :
         {std::tuple{48000.0, 150.0, Instructions::best}, std::tuple{44100.0, 80.0, Instructions::best},
          std::tuple{8000.0, 300.0, Instructions::best}, std::tuple{48000.0, 150.0, Instructions::sse2},
          std::tuple{96000.0, 250.0, Instructions::sse2}})
    {
        SCOPED_TRACE(instructions == Instructions::best ? "best" : "sse2");
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        gv::StereoMeters meters;
        meters.prepare(rate, instructions);
        if (instructions == Instructions::sse2)
            EXPECT_FALSE(meters.usesAvx());
        meters.setCrossover(cut);
        ScalarStereoMeters reference(rate, cut);

        std::vector<float> left(3000), right(3000);
        for (int round = 0; round < 20; ++round)
        {
            const int n = round < 3 ? round + 1 : 1 + round * 149 % 3000;
            for (int i = 0; i < n; ++i)
            {
                const float common = noise(random);
                left[(size_t) i] = common + noise(random);
                right[(size_t) i] = round % 5 == 0 ? -left[(size_t) i] : common;
                reference.process(left[(size_t) i], right[(size_t) i]);
            }
            meters.process(left.data(), right.data(), n);
        }

        const auto actual = readAll(meters);
        for (int m = 0; m < 4; ++m)
        {
            const auto expected = reference.reading(m);
            EXPECT_EQ(actual[(size_t) m].correlation, expected[0]) << rate << " meter " << m;
            EXPECT_EQ(actual[(size_t) m].levelDb, expected[1]) << rate << " meter " << m;
            EXPECT_EQ(actual[(size_t) m].monoLossDb, expected[2]) << rate << " meter " << m;
        }
    }
}
