#pragma once

#include <array>
#include <vector>

namespace gv
{

/** One vectorscope point: mid = (L + R) / 2, side = (L - R) / 2. */
struct ScopePoint
{
    float mid = 0.0f;
    float side = 0.0f;
};

/** The last kPoints stereo samples as mid/side points, for the vectorscope display.

    The ring is a fixed member, so process() never allocates or locks. */
class Vectorscope
{
public:
    static constexpr int kPoints = 2048;

    /** Feeds numSamples stereo samples; beyond kPoints the oldest points are overwritten. */
    void process(const float* left, const float* right, int numSamples) noexcept;

    /** As process() with numSamples of silence: points at the centre. */
    void processSilence(int numSamples) noexcept;

    /** Replaces the contents of out with the stored points, oldest first (at most kPoints). Allocates
        only when out has less capacity. */
    void copyTo(std::vector<ScopePoint>& out) const;

private:
    std::array<ScopePoint, kPoints> ring{};
    int writePos = 0;
    int filled = 0;
    int zeroPoints = 0; // points at the centre written in a row, up to kPoints
};

} // namespace gv
