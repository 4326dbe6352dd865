#include "RecentTruePeak.h"

#include <algorithm>
#include <cmath>

namespace gv
{

void RecentTruePeak::prepare(double sampleRate)
{
    leftDetector.prepare(sampleRate);
    rightDetector.prepare(sampleRate);
    held = 0.0f;
}

void RecentTruePeak::process(const float* left, const float* right, int numSamples) noexcept
{
    float peak = held;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max(peak, std::max(leftDetector.push(left[i]), rightDetector.push(right[i])));
    held = peak;
}

double RecentTruePeak::take() noexcept
{
    const double peak = held;
    held = 0.0f;
    return peak > 0.0 ? 20.0 * std::log10(peak) : kNoSignalDb;
}

} // namespace gv
