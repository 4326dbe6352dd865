#pragma once

namespace gv
{

/** True-peak detector for one channel: oversamples the input 8 times up to 100 kHz (a half-sample
    interpolator followed by four-phase interpolation) and 2 times above, and refines each local maximum of
    the oversampled stream with a parabola through its neighbours.

    All buffers are fixed-size members, so push() runs on the audio thread without allocating or locking.
    The reported peaks lag the input by about half the interpolator length plus eight samples. */
class TruePeakDetector
{
public:
    static constexpr int kMaxTaps = 256;
    static constexpr int kPhaseTaps = 16;
    static constexpr int kMaxPhases = 4;

    /** Which vector instructions push() may use. Both give the same results up to float rounding. */
    enum class Instructions
    {
        best, ///< AVX2 with FMA where the CPU has them, SSE otherwise
        sse   ///< SSE only, which every x86-64 CPU has
    };

    TruePeakDetector();

    /** Chooses the oversampling for the sample rate and clears all state. */
    void prepare(double sampleRate, Instructions instructions = Instructions::best);

    /** Feeds one input sample and returns the largest absolute value (linear) among the oversampled points
        examined for it. A non-finite input is taken as 0. */
    float push(float x) noexcept;

    /** As push() with count zeros, returning the largest of their results. Once every value the
        interpolators read is zero, zeros change nothing and give 0: the rest of them is not run. */
    float pushSilence(int count) noexcept;

    /** True when push() runs the AVX2 kernel. */
    bool usesAvx2() const noexcept { return avx2; }

private:
    /** The newest ring samples, kept apart so that push() never reads a vector that overlaps a sample it
        has just stored, which would stall the load until the store has retired. */
    static constexpr int kNewest = 8;

    /** Writes x into the half-band ring and returns the start of the window of its taps newest values. */
    const float* writeRing(float x) noexcept;

    float pushTwoStageSse(float x) noexcept;
    float pushTwoStageAvx2(float x) noexcept; ///< only when the CPU has AVX2 and FMA
    float pushOneStage(float x) noexcept;

    void clear() noexcept;
    bool quiet() const noexcept;

    /** The half-band taps are symmetric, so only the older half is kept: halfTaps[i] weighs both window
        samples i and taps - 1 - i. */
    alignas(32) float halfTaps[kMaxTaps / 2];
    alignas(32) float ring[2 * kMaxTaps];
    alignas(32) float newest[kNewest];
    alignas(32) float phaseTaps[kMaxPhases - 1][kPhaseTaps];

    /** The last 16 values fed to the phase interpolators, oldest first, moved along as whole vectors. */
    alignas(32) float history[kPhaseTaps];

    /** Stream points of the previous call, stored as a whole vector; entries 6 and 7 always hold the last
        two, from which the parabola test continues. */
    alignas(32) float lastPoints[8];

    bool twoStage = true;
    bool avx2 = false;
    int taps = kMaxTaps;
    int ringPos = 0;
    /** Every value the interpolators read is zero. */
    bool atRest = true;
};

} // namespace gv
