#pragma once

#include <vector>

namespace gv
{

/** The DR value of the Pleasurize Music Foundation method: the signal is cut into 3 s blocks; per channel
    the DR is the ratio of the second largest block peak to the RMS of the loudest 20 % of the blocks,
    and the value is the mean over the channels that have one.

    At most kMaxBlocks blocks are kept (about 3 h 25 min); later blocks are ignored. The block lists are
    allocated by prepare(), so process() and reset() never allocate or lock. */
class DynamicRange
{
public:
    static constexpr int kMaxBlocks = 4096;
    static constexpr double kNoValue = -100.0;

    /** Sets the block length for the sample rate and empties the meter. A rate at or below 0 (or not
        finite) leaves the meter unprepared: process() is ignored and the value stays kNoValue. */
    void prepare(double sampleRate);

    /** Empties the block lists and the current block; the value becomes kNoValue. */
    void reset() noexcept;

    /** Feeds numSamples stereo samples; the value is recomputed whenever a block completes. */
    void process(const float* left, const float* right, int numSamples) noexcept;

    /** As process() with numSamples of silence: the blocks end on time without anything added. */
    void processSilence(int numSamples) noexcept;

    /** The DR value in dB, unrounded, or kNoValue before the first block (or for silence). */
    double value() const noexcept { return dr; }

private:
    struct Channel
    {
        double sum = 0.0;
        double peak = 0.0;

        /** Block RMS values and block peaks, each kept in ascending order: the method only ever needs
            the largest values, and inserting in order costs less than sorting after every block. */
        std::vector<double> sortedRms, sortedPeaks;

        void clear() noexcept;
        void storeBlock(int blockLength) noexcept;

        /** Writes the channel's DR in dB into out; false when it has no usable block. */
        bool value(double& out) const noexcept;
    };

    void finishBlock() noexcept;

    int blockLength = 0;
    int blockSamples = 0;
    Channel leftChannel, rightChannel;
    double dr = kNoValue;
};

} // namespace gv
