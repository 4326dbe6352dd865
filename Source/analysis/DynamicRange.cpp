#include "DynamicRange.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
constexpr double kBlockSec = 3.0;
constexpr double kLoudestShare = 0.2;

void insertSorted(std::vector<double>& list, double x) noexcept
{
    list.insert(std::upper_bound(list.begin(), list.end(), x), x);
}
} // namespace

void DynamicRange::prepare(double sampleRate)
{
    const bool valid = sampleRate > 0.0 && std::isfinite(sampleRate);
    // Very low rates would round to an empty block, which would never end.
    blockLength = valid ? std::max(1, (int) std::lround(kBlockSec * sampleRate)) : 0;

    leftChannel.sortedRms.reserve(kMaxBlocks);
    leftChannel.sortedPeaks.reserve(kMaxBlocks);
    rightChannel.sortedRms.reserve(kMaxBlocks);
    rightChannel.sortedPeaks.reserve(kMaxBlocks);
    reset();
}

void DynamicRange::reset() noexcept
{
    blockSamples = 0;
    leftChannel.clear();
    rightChannel.clear();
    dr = kNoValue;
}

void DynamicRange::process(const float* left, const float* right, int numSamples) noexcept
{
    if (blockLength == 0)
        return;

    for (int i = 0; i < numSamples;)
    {
        // Up to the end of the block the sums and peaks live in locals, which the compiler keeps in
        // registers; sample by sample, in order, so the values never depend on the calls' lengths.
        const int end = i + std::min(numSamples - i, blockLength - blockSamples);
        blockSamples += end - i;
        double sumLeft = leftChannel.sum, peakLeft = leftChannel.peak;
        double sumRight = rightChannel.sum, peakRight = rightChannel.peak;
        for (; i < end; ++i)
        {
            const double l = left[i];
            const double r = right[i];
            sumLeft += l * l;
            peakLeft = std::max(peakLeft, std::abs(l));
            sumRight += r * r;
            peakRight = std::max(peakRight, std::abs(r));
        }
        leftChannel.sum = sumLeft;
        leftChannel.peak = peakLeft;
        rightChannel.sum = sumRight;
        rightChannel.peak = peakRight;
        if (blockSamples >= blockLength)
            finishBlock();
    }
}

void DynamicRange::processSilence(int numSamples) noexcept
{
    if (blockLength == 0)
        return;
    // Zeros add nothing to a block's sums and never raise its peaks.
    for (int i = 0; i < numSamples;)
    {
        const int take = std::min(numSamples - i, blockLength - blockSamples);
        blockSamples += take;
        i += take;
        if (blockSamples >= blockLength)
            finishBlock();
    }
}

void DynamicRange::finishBlock() noexcept
{
    blockSamples = 0;

    // Both lists grow together, so one count decides for both; a full meter keeps its value.
    if ((int) leftChannel.sortedRms.size() >= kMaxBlocks)
    {
        leftChannel.sum = leftChannel.peak = 0.0;
        rightChannel.sum = rightChannel.peak = 0.0;
        return;
    }

    leftChannel.storeBlock(blockLength);
    rightChannel.storeBlock(blockLength);

    double l = 0.0, r = 0.0;
    const bool hasLeft = leftChannel.value(l);
    const bool hasRight = rightChannel.value(r);
    if (hasLeft && hasRight)
        dr = 0.5 * (l + r);
    else if (hasLeft)
        dr = l;
    else if (hasRight)
        dr = r;
    else
        dr = kNoValue;
}

void DynamicRange::Channel::clear() noexcept
{
    sum = 0.0;
    peak = 0.0;
    sortedRms.clear();
    sortedPeaks.clear();
}

void DynamicRange::Channel::storeBlock(int length) noexcept
{
    // The factor 2 makes a full-scale sine read an RMS of 1, as the method defines it.
    insertSorted(sortedRms, std::sqrt(2.0 * sum / length));
    insertSorted(sortedPeaks, peak);
    sum = 0.0;
    peak = 0.0;
}

bool DynamicRange::Channel::value(double& out) const noexcept
{
    const int count = (int) sortedRms.size();
    if (count == 0)
        return false;

    const int loudest = std::max(1, (int) std::floor(kLoudestShare * count));
    double squares = 0.0;
    for (int k = count - loudest; k < count; ++k)
        squares += sortedRms[(size_t) k] * sortedRms[(size_t) k];
    const double r20 = std::sqrt(squares / loudest);

    // The second largest peak keeps a single stray overshoot from deciding the value.
    const double p = sortedPeaks[(size_t) (count >= 2 ? count - 2 : 0)];

    if (!(r20 > 0.0 && p > 0.0))
        return false;
    out = 20.0 * std::log10(p / r20);
    return true;
}

} // namespace gv
