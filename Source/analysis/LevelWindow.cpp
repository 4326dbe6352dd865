#include "LevelWindow.h"

#include <algorithm>
#include <cmath>

namespace gv
{

void LevelWindow::prepare(double sampleRate)
{
    const bool valid = sampleRate > 0.0 && std::isfinite(sampleRate);
    // Very low rates would round to an empty block, which would never end.
    blockLength = valid ? std::max(1, (int) std::lround(0.01 * sampleRate)) : 0;
    blockSamples = 0;
    blockEnergy = 0.0;
    blockPeak = 0.0;
    energies.fill(0.0);
    peaks.fill(0.0);
    writePos = 0;
    filled = 0;
}

void LevelWindow::process(const float* left, const float* right, int numSamples) noexcept
{
    if (blockLength == 0)
        return;

    for (int i = 0; i < numSamples;)
    {
        // Up to the end of the block the energy and peak live in locals, which the compiler keeps in
        // registers; sample by sample, in order, so the values never depend on the calls' lengths.
        const int end = i + std::min(numSamples - i, blockLength - blockSamples);
        blockSamples += end - i;
        double energy = blockEnergy, peak = blockPeak;
        for (; i < end; ++i)
        {
            const double l = left[i];
            const double r = right[i];
            energy += 0.5 * (l * l + r * r);
            peak = std::max(peak, std::max(std::abs(l), std::abs(r)));
        }
        blockEnergy = energy;
        blockPeak = peak;
        if (blockSamples >= blockLength)
            finishBlock();
    }
}

void LevelWindow::processSilence(int numSamples) noexcept
{
    if (blockLength == 0)
        return;
    // Zeros add nothing to a block's energy and never raise its peak.
    for (int i = 0; i < numSamples;)
    {
        const int take = std::min(numSamples - i, blockLength - blockSamples);
        blockSamples += take;
        i += take;
        if (blockSamples >= blockLength)
            finishBlock();
    }
}

void LevelWindow::finishBlock() noexcept
{
    energies[(size_t) writePos] = blockEnergy;
    peaks[(size_t) writePos] = blockPeak;
    writePos = (writePos + 1) % kBlocks;
    filled = std::min(filled + 1, kBlocks);
    blockSamples = 0;
    blockEnergy = 0.0;
    blockPeak = 0.0;
}

LevelWindow::Reading LevelWindow::read() const noexcept
{
    Reading reading;
    if (filled == 0)
        return reading;

    double energy = 0.0;
    double peak = 0.0;
    for (int k = 0; k < filled; ++k)
    {
        energy += energies[(size_t) k];
        peak = std::max(peak, peaks[(size_t) k]);
    }
    const double rms = std::sqrt(energy / ((double) blockLength * filled));

    if (peak > 0.0)
        reading.peakDb = 20.0 * std::log10(peak);
    if (rms > 0.0)
    {
        reading.rmsDb = 20.0 * std::log10(rms);
        reading.crestDb = 20.0 * std::log10(peak / rms);
    }
    return reading;
}

} // namespace gv
