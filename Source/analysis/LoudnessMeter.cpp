#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
constexpr double kGateAbsolute = -70.0;
constexpr double kOffset = 0.691;
constexpr double kSilentMeanSquare = 1e-12;
constexpr double kBinWidth = 0.1;
constexpr int kMomentaryBlocks = 4;

/** Filter states at or below this are at rest. Flushing denormals keeps a ringing filter from ever
    reaching zero: its states end up circling around the smallest normal double. Any sample that is not
    silence is a float of at least 1e-38, whose contribution to every state exceeds such a value by far
    more than the precision of a double, and the square of such a state vanishes in a block's sum: states
    this small change no result and count as zeros. */
constexpr double kRestLevel = 1e-300;
} // namespace

bool LoudnessMeter::Channel::atRest() const noexcept
{
    return std::abs(shelfS1) <= kRestLevel && std::abs(shelfS2) <= kRestLevel &&
           std::abs(highS1) <= kRestLevel && std::abs(highS2) <= kRestLevel;
}

LoudnessMeter::LoudnessMeter()
{
    for (int j = 0; j < kBins; ++j)
        binEnergy[(size_t) j] = std::pow(10.0, ((j + 0.5) * kBinWidth + kGateAbsolute + kOffset) / 10.0);
}

void LoudnessMeter::prepare(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
    {
        blockLength = 0;
        reset();
        return;
    }

    {
        const double k = std::tan(5284.078578647628 / sampleRate);
        const double vh = 1.5848647011308556;
        const double vb = 1.2587209302325617;
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan(119.8061151453059 / sampleRate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }

    // Very low rates would round to an empty block, which would never end.
    blockLength = std::max(1, (int) std::lround(0.1 * sampleRate));
    reset();
}

void LoudnessMeter::reset()
{
    leftState = {};
    rightState = {};
    blockSum = 0.0;
    blockSamples = 0;
    ring.fill(0.0);
    ringWrite = 0;
    ringFilled = 0;
    blockCount = 0;
    histogram.fill(0);
    momentaryLufs = kNoValue;
    shortTermLufs = kNoValue;
    integratedLufs = kNoValue;
}

bool LoudnessMeter::filtersAtRest() noexcept
{
    if (!leftState.atRest() || !rightState.atRest())
        return false;
    leftState = {};
    rightState = {};
    return true;
}

void LoudnessMeter::pushSilence(int count) noexcept
{
    if (blockLength == 0)
        return;
    for (int i = 0; i < count;)
    {
        const int take = std::min(count - i, blockLength - blockSamples);
        // Zeros through filters at rest come out as zeros, which leave the block's sum as it is.
        if (filtersAtRest())
            blockSamples += take;
        else
            for (int k = 0; k < take; ++k, ++blockSamples)
                accumulate(0.0, 0.0);
        i += take;
        if (blockSamples >= blockLength)
            finishBlock();
    }
}

double LoudnessMeter::toLufs(double meanSquare) noexcept
{
    return meanSquare > kSilentMeanSquare ? 10.0 * std::log10(meanSquare) - kOffset : kNoValue;
}

void LoudnessMeter::finishBlock() noexcept
{
    double meanSquare = blockSum / blockLength;

    // A non-finite sample would otherwise stay in the filter states for good and silence the meter;
    // such a block counts as silence and the filters start afresh.
    if (!std::isfinite(meanSquare))
    {
        leftState = {};
        rightState = {};
        meanSquare = 0.0;
    }

    ring[(size_t) ringWrite] = meanSquare;
    ringWrite = (ringWrite + 1) % kRingBlocks;
    if (ringFilled < kRingBlocks)
        ++ringFilled;
    ++blockCount;
    blockSum = 0.0;
    blockSamples = 0;

    // Unfilled ring slots hold 0, so summing the whole ring gives the sum of the filled blocks.
    double shortSum = 0.0;
    for (double v : ring)
        shortSum += v;
    shortTermLufs = toLufs(shortSum / ringFilled);

    if (ringFilled < kMomentaryBlocks)
        return;

    double momentarySum = 0.0;
    for (int i = 1; i <= kMomentaryBlocks; ++i)
        momentarySum += ring[(size_t) ((ringWrite - i + kRingBlocks) % kRingBlocks)];
    momentaryLufs = toLufs(momentarySum / kMomentaryBlocks);

    if (momentaryLufs > kGateAbsolute)
    {
        const int bin = std::min(kBins - 1, (int) (10.0 * (momentaryLufs - kGateAbsolute)));
        ++histogram[(size_t) bin];
    }

    updateIntegrated();
}

void LoudnessMeter::updateIntegrated() noexcept
{
    double countAll = 0.0;
    double energyAll = 0.0;
    for (int j = 0; j < kBins; ++j)
    {
        const double count = (double) histogram[(size_t) j];
        countAll += count;
        energyAll += count * binEnergy[(size_t) j];
    }

    int first = 0;
    if (countAll >= 1.0 && energyAll / countAll > kSilentMeanSquare)
    {
        const double gate = 10.0 * std::log10(energyAll / countAll) - kOffset - 10.0;
        first = std::max(0, (int) std::ceil(10.0 * (gate - kGateAbsolute)));
        if (first >= kBins)
        {
            integratedLufs = kNoValue;
            return;
        }
    }

    double count = 0.0;
    double energy = 0.0;
    for (int j = first; j < kBins; ++j)
    {
        count += (double) histogram[(size_t) j];
        energy += (double) histogram[(size_t) j] * binEnergy[(size_t) j];
    }

    integratedLufs = count > 0.0 ? toLufs(energy / count) : kNoValue;
}

} // namespace gv
