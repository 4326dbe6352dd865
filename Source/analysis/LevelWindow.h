#pragma once

#include <array>

namespace gv
{

/** Sample peak, RMS and crest factor of the last 300 ms of a stereo signal, kept as a ring of thirty
    10 ms blocks so that a reading costs a pass over the ring and no history of samples.

    process() never allocates or locks. */
class LevelWindow
{
public:
    static constexpr int kBlocks = 30;
    static constexpr double kNoSignalDb = -240.0;

    /** What the window shows at the moment it is read. */
    struct Reading
    {
        double peakDb = kNoSignalDb; ///< largest |L| or |R| of the window, dBFS
        double rmsDb = kNoSignalDb;  ///< RMS of the mean power of L and R, dBFS
        double crestDb = 0.0;        ///< peak over RMS, dB; 0 without signal
    };

    /** Sets the block length for the sample rate and empties the window. A rate at or below 0 (or not
        finite) leaves the window unprepared: process() is ignored and the reading stays at its default. */
    void prepare(double sampleRate);

    /** Feeds numSamples stereo samples. Only completed blocks count in the reading. */
    void process(const float* left, const float* right, int numSamples) noexcept;

    /** As process() with numSamples of silence: the blocks end on time without anything added. */
    void processSilence(int numSamples) noexcept;

    /** The window's values over the completed blocks (fewer than thirty while it fills). */
    Reading read() const noexcept;

private:
    void finishBlock() noexcept;

    int blockLength = 0;
    int blockSamples = 0;
    double blockEnergy = 0.0;
    double blockPeak = 0.0;

    std::array<double, kBlocks> energies{};
    std::array<double, kBlocks> peaks{};
    int writePos = 0;
    int filled = 0;
};

} // namespace gv
