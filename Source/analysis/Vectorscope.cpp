#include "Vectorscope.h"

#include <algorithm>

namespace gv
{

void Vectorscope::process(const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double l = left[i];
        const double r = right[i];
        ring[(size_t) writePos] = {(float) (0.5 * (l + r)), (float) (0.5 * (l - r))};
        writePos = (writePos + 1) % kPoints;
    }
    zeroPoints = 0;
    filled = std::min(kPoints, filled + std::max(0, numSamples));
}

void Vectorscope::processSilence(int numSamples) noexcept
{
    // Once the ring holds only centre points, more of them only move the write position.
    int i = 0;
    for (; i < numSamples && zeroPoints < kPoints; ++i, ++zeroPoints)
    {
        ring[(size_t) writePos] = {};
        writePos = (writePos + 1) % kPoints;
    }
    writePos = (writePos + std::max(0, numSamples - i)) % kPoints;
    filled = std::min(kPoints, filled + std::max(0, numSamples));
}

void Vectorscope::copyTo(std::vector<ScopePoint>& out) const
{
    out.clear();
    out.reserve((size_t) filled);
    if (filled < kPoints)
    {
        out.insert(out.end(), ring.begin(), ring.begin() + filled);
        return;
    }
    // A full ring has its oldest point where the next one will be written.
    out.insert(out.end(), ring.begin() + writePos, ring.end());
    out.insert(out.end(), ring.begin(), ring.begin() + writePos);
}

} // namespace gv
