#include "analysis/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Every size from 2 to 4096 points against a direct DFT in long double: covers both the four- and
// the eight-point first pass, the paired stages after them, and the sizes that run their early stages
// block by block with one or two paired passes over the whole.
TEST(FftTest, MatchesTheDirectTransform)
{
    for (int order = 1; order <= 12; ++order)
    {
        gv::Fft fft;
        fft.prepare(order);
        const int n = 1 << order;
        ASSERT_EQ(fft.size(), n);
        ASSERT_EQ(fft.order(), order);

        std::mt19937 rng((unsigned) order);
        std::normal_distribution<double> dist;
        std::vector<double> re((size_t) n), im((size_t) n), outRe((size_t) n), outIm((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = dist(rng);
            im[(size_t) i] = dist(rng);
        }
        fft.perform(re.data(), im.data(), outRe.data(), outIm.data());

        std::vector<long double> c((size_t) n), s((size_t) n);
        for (int m = 0; m < n; ++m)
        {
            const long double a = -2.0L * 3.14159265358979323846264338L * m / n;
            c[(size_t) m] = std::cos(a);
            s[(size_t) m] = std::sin(a);
        }
        double worst = 0.0;
        for (int k = 0; k < n; ++k)
        {
            long double sr = 0.0L, si = 0.0L;
            for (int t = 0; t < n; ++t)
            {
                const auto m = (size_t) ((long) k * t % n);
                sr += re[(size_t) t] * c[m] - im[(size_t) t] * s[m];
                si += re[(size_t) t] * s[m] + im[(size_t) t] * c[m];
            }
            worst = std::max(worst, (double) std::hypot(sr - outRe[(size_t) k], si - outIm[(size_t) k]));
        }
        EXPECT_LT(worst, 1e-12 * std::sqrt((double) n)) << n;
    }
}

TEST(FftTest, ReorderedInputGivesTheSameTransform)
{
    gv::Fft fft;
    fft.prepare(11);
    const int n = fft.size();
    std::vector<double> re((size_t) n), im((size_t) n, 0.0), outRe((size_t) n), outIm((size_t) n);
    for (int i = 0; i < n; ++i)
        re[(size_t) i] = std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i);
    fft.perform(re.data(), im.data(), outRe.data(), outIm.data());

    std::vector<double> placedRe((size_t) n), placedIm((size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
        placedRe[(size_t) fft.reversed(i)] = re[(size_t) i];
    fft.performReordered(placedRe.data(), placedIm.data());
    for (int k = 0; k < n; ++k)
    {
        ASSERT_EQ(placedRe[(size_t) k], outRe[(size_t) k]) << k;
        ASSERT_EQ(placedIm[(size_t) k], outIm[(size_t) k]) << k;
    }
}

// The real transform of 2N samples against the complex transform of the same samples with imaginary
// parts 0, for sizes that take the four- and the eight-point first pass and the smallest ones.
TEST(FftTest, RealTransformMatchesTheComplexOneOfTwiceTheSize)
{
    for (int order = 1; order <= 12; ++order)
    {
        gv::Fft half, full;
        half.prepare(order);
        full.prepare(order + 1);
        const int n = half.size();
        std::mt19937 rng((unsigned) (100 + order));
        std::normal_distribution<double> dist;
        std::vector<double> x((size_t) (2 * n)), zeros((size_t) (2 * n), 0.0);
        for (auto& v : x)
            v = dist(rng);
        std::vector<double> outRe((size_t) (2 * n)), outIm((size_t) (2 * n));
        full.perform(x.data(), zeros.data(), outRe.data(), outIm.data());

        std::vector<double> re((size_t) n), im((size_t) n);
        for (int m = 0; m < n; ++m)
        {
            re[(size_t) half.reversed(m)] = x[(size_t) (2 * m)];
            im[(size_t) half.reversed(m)] = x[(size_t) (2 * m + 1)];
        }
        half.performRealReordered(re.data(), im.data());

        double worst = std::abs(re[0] - outRe[0]) + std::abs(im[0] - outRe[(size_t) n]);
        EXPECT_LT(std::abs(outIm[0]) + std::abs(outIm[(size_t) n]), 1e-12 * n) << "DC and N are real";
        for (int k = 1; k < n; ++k)
            worst = std::max(
                worst, std::hypot(re[(size_t) k] - outRe[(size_t) k], im[(size_t) k] - outIm[(size_t) k]));
        EXPECT_LT(worst, 1e-12 * std::sqrt((double) n)) << 2 * n << " samples";
    }
}
