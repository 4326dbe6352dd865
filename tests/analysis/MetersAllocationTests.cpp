#include "AllocationGuard.h"
#include "analysis/DynamicRange.h"
#include "analysis/LevelWindow.h"
#include "analysis/RecentTruePeak.h"
#include "analysis/StereoMeters.h"
#include "analysis/Vectorscope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The analysis thread feeds the meters between publications without allocating: ten seconds of noise
// complete three DR blocks, fill the level window and wrap the vectorscope, and a bass-cut change, a
// RESET and the per-publication take happen in between, as they do in the running thread.
TEST(MetersAllocation, FeedingNeverAllocates)
{
    const double rate = 48000.0;
    const int chunk = 1024;
    const int chunks = (int) (10.0 * rate / chunk);

    gv::StereoMeters stereo;
    gv::LevelWindow window;
    gv::DynamicRange dr;
    gv::RecentTruePeak truePeak;
    gv::Vectorscope scope;
    stereo.prepare(rate);
    window.prepare(rate);
    dr.prepare(rate);
    truePeak.prepare(rate);

    std::vector<float> left(chunk), right(chunk);
    unsigned seed = 1;
    for (int i = 0; i < chunk; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        left[(size_t) i] = (float) (seed >> 8) / 16777216.0f - 0.5f;
        right[(size_t) i] = 0.5f * left[(size_t) i];
    }

    double sink = 0.0;
    long made = 0;
    {
        const gvtest::AllocationGuard guard;
        for (int c = 0; c < chunks; ++c)
        {
            stereo.process(left.data(), right.data(), chunk);
            window.process(left.data(), right.data(), chunk);
            dr.process(left.data(), right.data(), chunk);
            truePeak.process(left.data(), right.data(), chunk);
            scope.process(left.data(), right.data(), chunk);

            if (c % 3 == 0)
                sink += truePeak.take() + stereo.band(0).correlation + window.read().rmsDb;
            if (c == chunks / 2)
                stereo.setCrossover(80.0);
            if (c == chunks / 3)
                dr.reset();
        }
        made = guard.allocations();
    }

    EXPECT_EQ(made, 0);
    EXPECT_NE(dr.value(), gv::DynamicRange::kNoValue);
    EXPECT_TRUE(std::isfinite(sink));
}
