#pragma once

#include "TruePeakDetector.h"

namespace gv
{

/** The largest true peak of a stereo signal since it was last taken: one detector per channel, and a
    held maximum that each take() hands out and clears, so that every reader sees only its own interval.

    process() never allocates or locks. */
class RecentTruePeak
{
public:
    static constexpr double kNoSignalDb = -240.0;

    /** Prepares both detectors for the sample rate and clears the held maximum. */
    void prepare(double sampleRate);

    /** Feeds numSamples stereo samples. */
    void process(const float* left, const float* right, int numSamples) noexcept;

    /** As process() with numSamples of silence on both channels. */
    void processSilence(int numSamples) noexcept;

    /** The largest true peak since the previous call, dBTP (kNoSignalDb when it was 0); clears the held
        maximum. */
    double take() noexcept;

    /** A linear peak as take() reports it: dBTP, kNoSignalDb for 0. */
    static double toDb(float peak) noexcept;

private:
    TruePeakDetector leftDetector, rightDetector;
    float held = 0.0f;
};

} // namespace gv
