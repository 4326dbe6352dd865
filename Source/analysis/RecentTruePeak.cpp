/*
 * Folds the outputs of two per-channel true-peak detectors into one held linear maximum, which
 * only rises until take() converts it to dB and clears it; prepare() clears it too.
 */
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
    // Starting from held carries the maximum across calls; a numSamples of 0 leaves it unchanged.
    float peak = held;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max(peak, std::max(leftDetector.push(left[i]), rightDetector.push(right[i])));
    held = peak;
}

void RecentTruePeak::processSilence(int numSamples) noexcept
{
    held =
        std::max(held, std::max(leftDetector.pushSilence(numSamples), rightDetector.pushSilence(numSamples)));
}

double RecentTruePeak::take() noexcept
{
    const float peak = held;
    held = 0.0f;
    return toDb(peak);
}

double RecentTruePeak::toDb(float peak) noexcept
{
    return peak > 0.0f ? 20.0 * std::log10((double) peak) : kNoSignalDb;
}

} // namespace gv
