#include "analysis/RecentTruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

// A sine at a quarter of the rate with a 45 degree phase never has a sample above 0.707 of its amplitude,
// so only the oversampled peak reaches the amplitude. Each take() covers only the samples since the last
// one, takes the larger channel, and reads no signal when nothing arrived. The detectors lag their input
// by a few hundred samples at most, so a stretch of silence lets the loud sine ring out before a take.
TEST(RecentTruePeak, HandsOutTheLargestTruePeakOncePerTake)
{
    const double rate = 48000.0;
    gv::RecentTruePeak peak;
    peak.prepare(rate);
    EXPECT_EQ(peak.take(), gv::RecentTruePeak::kNoSignalDb);

    const int n = 4800;
    std::vector<float> silent((size_t) n, 0.0f), loud((size_t) n), soft((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double s = std::sin(2.0 * kPi * 0.25 * i + kPi / 4.0);
        loud[(size_t) i] = (float) (0.5 * s);
        soft[(size_t) i] = (float) (0.1 * s);
    }

    peak.process(silent.data(), loud.data(), n);
    peak.process(silent.data(), silent.data(), n);
    EXPECT_NEAR(peak.take(), 20.0 * std::log10(0.5), 0.1);
    EXPECT_EQ(peak.take(), gv::RecentTruePeak::kNoSignalDb);

    peak.process(soft.data(), silent.data(), n);
    EXPECT_NEAR(peak.take(), -20.0, 0.1);
}
