#include "analysis/Vectorscope.h"

#include <gtest/gtest.h>

#include <vector>

// Each point is mid = (L + R) / 2, side = (L - R) / 2, handed out oldest first. Feeding 3000 ramp
// samples in uneven chunks keeps exactly the last 2048, in order across the ring's wrap.
TEST(Vectorscope, KeepsTheNewestPointsOldestFirst)
{
    gv::Vectorscope scope;
    std::vector<gv::ScopePoint> points{{9.0f, 9.0f}};
    scope.copyTo(points);
    EXPECT_TRUE(points.empty());

    std::vector<float> left(3000), right(3000);
    for (int i = 0; i < 3000; ++i)
    {
        left[(size_t) i] = (float) i;
        right[(size_t) i] = 0.5f * (float) i;
    }

    scope.process(left.data(), right.data(), 700);
    scope.copyTo(points);
    ASSERT_EQ(points.size(), 700u);
    EXPECT_EQ(points.front().mid, 0.0f);
    EXPECT_EQ(points.back().mid, 0.75f * 699.0f);
    EXPECT_EQ(points.back().side, 0.25f * 699.0f);

    for (int start = 700; start < 3000; start += 1000)
        scope.process(left.data() + start, right.data() + start, std::min(1000, 3000 - start));
    scope.copyTo(points);
    ASSERT_EQ(points.size(), (size_t) gv::Vectorscope::kPoints);
    for (int k = 0; k < gv::Vectorscope::kPoints; ++k)
    {
        const float x = (float) (3000 - gv::Vectorscope::kPoints + k);
        ASSERT_EQ(points[(size_t) k].mid, 0.75f * x) << k;
        ASSERT_EQ(points[(size_t) k].side, 0.25f * x) << k;
    }
}

// Identical channels draw a vertical line (side 0); opposite channels a horizontal one (mid 0).
TEST(Vectorscope, MonoAndOppositeChannelsDrawStraightLines)
{
    const float values[] = {0.9f, -0.3f, 0.5f, -1.0f};
    const float negated[] = {-0.9f, 0.3f, -0.5f, 1.0f};

    gv::Vectorscope mono, opposite;
    mono.process(values, values, 4);
    opposite.process(values, negated, 4);

    std::vector<gv::ScopePoint> points;
    mono.copyTo(points);
    ASSERT_EQ(points.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(points[k].mid, values[k]);
        EXPECT_EQ(points[k].side, 0.0f);
    }

    opposite.copyTo(points);
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(points[k].mid, 0.0f);
        EXPECT_EQ(points[k].side, values[k]);
    }
}
