#include "analysis/DynamicRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kChunk = 1024;

/** Feeds samples [first, first + count) of a generated stereo signal in analysis-sized chunks. */
void feed(gv::DynamicRange& meter, long first, long count,
          const std::function<std::pair<double, double>(long)>& generator)
{
    std::vector<float> left(kChunk), right(kChunk);
    for (long done = 0; done < count;)
    {
        const int n = (int) std::min<long>(kChunk, count - done);
        for (int i = 0; i < n; ++i)
        {
            const auto [l, r] = generator(first + done + i);
            left[(size_t) i] = (float) l;
            right[(size_t) i] = (float) r;
        }
        meter.process(left.data(), right.data(), n);
        done += n;
    }
}
} // namespace

// A full-scale sine over whole periods has the method's RMS of exactly 1 (sqrt(2 * mean square)) and a
// peak of 1, so one 3 s block reads 20 * log10(1 / 1) = 0 dB; one sample short of the block there is no
// value yet. A silent right channel has no DR of its own and does not drag the mean down.
TEST(DynamicRange, OneBlockOfAFullScaleSineReadsZero)
{
    struct Case
    {
        double rate, frequency;
        bool stereo;
    };
    const Case cases[] = {
        {48000.0, 1000.0, true}, {44100.0, 441.0, true}, {96000.0, 1000.0, true}, {48000.0, 1000.0, false}};

    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string((int) c.rate) + (c.stereo ? " stereo" : " left only"));
        gv::DynamicRange meter;
        meter.prepare(c.rate);
        const long block = std::lround(3.0 * c.rate);
        const auto sine = [&](long i) -> std::pair<double, double>
        {
            const double x = std::sin(2.0 * kPi * c.frequency * (double) i / c.rate);
            return {x, c.stereo ? x : 0.0};
        };

        feed(meter, 0, block - 1, sine);
        EXPECT_EQ(meter.value(), gv::DynamicRange::kNoValue);
        feed(meter, block - 1, 1, sine);
        EXPECT_NEAR(meter.value(), 0.0, 1e-4);
    }
}

// Ten 3 s blocks at 8 kHz (N = 24000 samples per block), worked by hand.
//
// Left: block k (k = 1..10) is a 1 kHz sine of amplitude A = 0.05 k with one sample at a zero crossing
// replaced by a spike of 2A. Its sum of squares is N A^2 / 2 + 4 A^2, so
//   RMS_k = sqrt(2 (N A^2 / 2 + 4 A^2) / N) = A sqrt(1 + 8 / N),   peak_k = 2A.
// The loudest 20 % are floor(0.2 * 10) = 2 blocks, k = 10 and 9 (A = 0.5 and 0.45):
//   r20 = sqrt(1 + 8 / N) * sqrt((0.25 + 0.2025) / 2) = 0.475737
// The second largest peak is 2 * 0.45 = 0.9:
//   DR_L = 20 log10(0.9 / 0.475737) = 5.5375 dB
//
// Right: a sine of amplitude 0.25 in every block, with a spike of 1.0 in block 3 and of 0.5 in block 7.
// Those two blocks are the loudest (0.0625 + 2 / N and 0.0625 + 0.5 / N as mean squares):
//   r20 = sqrt(0.0625 + 1.25 / N) = 0.250104
// The peaks are 1.0, 0.5 and eight times 0.25; the second largest is 0.5, not the stray 1.0:
//   DR_R = 20 log10(0.5 / 0.250104) = 6.0170 dB
//
// DR = (5.5375 + 6.0170) / 2 = 5.7772 dB, unrounded. Half a further block does not change it.
TEST(DynamicRange, MatchesTheMethodWorkedByHand)
{
    const double rate = 8000.0;
    const long n = 24000;
    gv::DynamicRange meter;
    meter.prepare(rate);

    const auto signal = [&](long i) -> std::pair<double, double>
    {
        const long k = i / n + 1;
        const long offset = i % n;
        const double sine = std::sin(2.0 * kPi * 1000.0 * (double) i / rate);
        const double a = 0.05 * (double) k;
        const double l = offset == 4 ? 2.0 * a : a * sine;
        double r = 0.25 * sine;
        if (offset == 4 && k == 3)
            r = 1.0;
        if (offset == 4 && k == 7)
            r = 0.5;
        return {l, r};
    };
    feed(meter, 0, 10 * n, signal);

    const double nd = (double) n;
    const double drLeft =
        20.0 * std::log10(0.9 / (std::sqrt(1.0 + 8.0 / nd) * std::sqrt((0.25 + 0.2025) / 2.0)));
    const double drRight = 20.0 * std::log10(0.5 / std::sqrt(0.0625 + 1.25 / nd));
    EXPECT_NEAR(drLeft, 5.5375, 1e-4);
    EXPECT_NEAR(drRight, 6.0170, 1e-4);
    EXPECT_NEAR(meter.value(), 5.7772, 1e-4);

    const double complete = meter.value();
    feed(meter, 10 * n, n / 2, signal);
    EXPECT_EQ(meter.value(), complete);
}

// RESET forgets every block and the block in progress: the value is gone, and a full-scale sine block
// afterwards reads 0 as if nothing came before it.
TEST(DynamicRange, ResetStartsAfresh)
{
    const double rate = 48000.0;
    const long block = 144000;
    gv::DynamicRange meter;
    meter.prepare(rate);

    const auto quietWithSpike = [](long i) -> std::pair<double, double>
    {
        const double x = i % 1000 == 0 ? 1.0 : 0.01;
        return {x, x};
    };
    feed(meter, 0, 2 * block + block / 2, quietWithSpike);
    EXPECT_GT(meter.value(), 20.0);

    meter.reset();
    EXPECT_EQ(meter.value(), gv::DynamicRange::kNoValue);

    feed(meter, 0, block,
         [&](long i) -> std::pair<double, double>
         {
             const double x = std::sin(2.0 * kPi * 1000.0 * (double) i / rate);
             return {x, x};
         });
    EXPECT_NEAR(meter.value(), 0.0, 1e-4);
}

// The block lists stop at 4096 entries: loud blocks arriving later leave the value alone, while the same
// blocks before the limit move it. A rate of 1 Hz makes 3-sample blocks, so the limit is quick to reach.
TEST(DynamicRange, StopsGrowingAtTheBlockLimit)
{
    const long block = 3;
    const auto steady = [](long) -> std::pair<double, double> {
        return {0.5, 0.5};
    };
    const auto loud = [](long i) -> std::pair<double, double>
    {
        const double x = i % 3 == 0 ? 1.0 : 0.0;
        return {x, x};
    };
    // Constant 0.5: RMS sqrt(2 * 0.25) = 0.7071 and peak 0.5, DR = -3.0103 dB.
    const double steadyDr = 20.0 * std::log10(0.5 / std::sqrt(0.5));

    gv::DynamicRange full;
    full.prepare(1.0);
    feed(full, 0, gv::DynamicRange::kMaxBlocks * block, steady);
    EXPECT_NEAR(full.value(), steadyDr, 1e-9);
    feed(full, 0, 1000 * block, loud);
    EXPECT_NEAR(full.value(), steadyDr, 1e-9);

    gv::DynamicRange filling;
    filling.prepare(1.0);
    feed(filling, 0, (gv::DynamicRange::kMaxBlocks - 1000) * block, steady);
    feed(filling, 0, 1000 * block, loud);
    EXPECT_GT(std::abs(filling.value() - steadyDr), 1.0);
}

// The block sums and peaks carry over between calls: however the samples are cut into calls, one at a
// time, in odd pieces ending inside and on block edges, or all at once, the value is bit for bit the same.
TEST(DynamicRange, ChunkingNeverChangesTheValue)
{
    const double rate = 1000.0; // 3000-sample blocks
    const int total = 20 * 3000 + 1234;
    std::vector<float> left((size_t) total), right((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const double envelope = 0.2 + 0.7 * std::abs(std::sin(0.0003 * i));
        left[(size_t) i] = (float) (envelope * std::sin(0.37 * i));
        right[(size_t) i] = (float) (0.5 * envelope * std::sin(0.11 * i + 1.0));
    }

    double reference = 0.0;
    for (int piece : {total, 1, 7, 1000, 2999, 3000, 3001})
    {
        gv::DynamicRange meter;
        meter.prepare(rate);
        for (int done = 0; done < total; done += piece)
            meter.process(left.data() + done, right.data() + done, std::min(piece, total - done));
        if (piece == total)
            reference = meter.value();
        EXPECT_EQ(meter.value(), reference) << "pieces of " << piece;
    }
    EXPECT_GT(reference, 0.0);
}
