#include "analysis/Decibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
/** How many units in the last place of the exact value v lies from it. */
double ulpsFrom(double v, long double exact)
{
    const long double ulp = std::nextafter(std::abs((double) exact), INFINITY) - std::abs((double) exact);
    return (double) (std::abs((long double) v - exact) / ulp);
}

/** Powers from the spectrum's floor to far above full scale, log-uniform, with the edges of the
    mantissa ranges the logarithm splits at and exact decades among them. */
std::vector<double> testPowers()
{
    std::vector<double> p{1.0,
                          1e-20,
                          1e-10,
                          10.0,
                          100.0,
                          1e30,
                          2.0,
                          0.5,
                          std::sqrt(2.0),
                          std::sqrt(0.5),
                          std::nextafter(std::sqrt(2.0), 2.0),
                          std::nextafter(1.0, 2.0),
                          std::nextafter(1.0, 0.0),
                          2.2250738585072014e-308,
                          1.7976931348623157e308};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> exponent(-21.0, 31.0);
    for (int i = 0; i < 20000; ++i)
        p.push_back(std::pow(10.0, exponent(rng)));
    return p;
}
} // namespace

TEST(Decibels, LevelsOfPowersAreWithinThreeUlpsOfTheExactOnes)
{
    const auto powers = testPowers();
    std::vector<double> db(powers.size());
    gv::decibelsOfPowers(powers.data(), db.data(), (int) powers.size());
    EXPECT_EQ(db[0], 0.0);
    double worst = 0.0;
    for (size_t i = 1; i < powers.size(); ++i)
    {
        const long double exact = 10.0L * std::log10((long double) powers[i]);
        // Near 0 dB the level is small and its own last place tiny, so the error is held to that of 1 dB.
        const double err = std::abs(exact) < 1.0L
                               ? std::abs((long double) db[i] - exact) / 2.220446049250313e-16
                               : ulpsFrom(db[i], exact);
        worst = std::max(worst, err);
        ASSERT_LE(err, 3.0) << powers[i];
    }
    RecordProperty("worstUlps", std::to_string(worst));
}

TEST(Decibels, PowersOfLevelsAreWithinThreeUlpsOfTheExactOnes)
{
    std::vector<double> db{0.0, -200.0, 10.0, -10.0, 3.0103, -3000.0, 3000.0};
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> level(-400.0, 300.0);
    for (int i = 0; i < 20000; ++i)
        db.push_back(level(rng));
    std::vector<double> p(db.size());
    gv::powersOfDecibels(db.data(), p.data(), (int) db.size());
    EXPECT_EQ(p[0], 1.0);
    EXPECT_NEAR(p[2], 10.0, 1e-14);
    // The level in nepers is rounded to a double first (as any exp() of it would be); the rest is exact.
    for (size_t i = 0; i < db.size(); ++i)
        ASSERT_LE(ulpsFrom(p[i], std::exp((long double) (db[i] * 0.23025850929940458))), 3.0) << db[i];

    // Levels beyond +-3000 dB are taken as those.
    const double beyond[] = {-1e9, 1e9};
    double clamped[2];
    gv::powersOfDecibels(beyond, clamped, 2);
    EXPECT_EQ(clamped[0], p[5]);
    EXPECT_EQ(clamped[1], p[6]);
}

// The last values of an array that is not a multiple of four go through the same arithmetic as the
// others, so a value converts the same wherever it stands.
TEST(Decibels, AValueConvertsTheSameWhereverItStands)
{
    const std::vector<double> powers{3.7e-5, 0.81, 12.5, 2.0e-19, 4.4e3, 0.3, 7.0};
    std::vector<double> all(powers.size()), back(powers.size());
    gv::decibelsOfPowers(powers.data(), all.data(), (int) powers.size());
    gv::powersOfDecibels(all.data(), back.data(), (int) all.size());
    for (size_t i = 0; i < powers.size(); ++i)
    {
        double one = 0.0, oneBack = 0.0;
        gv::decibelsOfPowers(&powers[i], &one, 1);
        gv::powersOfDecibels(&all[i], &oneBack, 1);
        EXPECT_EQ(one, all[i]) << i;
        EXPECT_EQ(oneBack, back[i]) << i;
        EXPECT_NEAR(back[i], powers[i], 1e-14 * powers[i]) << i;
    }
}
