#pragma once

#include <array>
#include <cstdint>

namespace gv
{

/** Momentary, short-term and integrated loudness after ITU-R BS.1770 with EBU R128 gating.

    Runs sample by sample on the audio thread: push() never allocates or locks, and the integrated value
    comes from a fixed 800-bin histogram of 0.1 LU so its cost does not grow with programme length. All
    values are in LUFS, with kNoValue meaning nothing measured. */
class LoudnessMeter
{
public:
    static constexpr double kNoValue = -100.0;
    static constexpr int kRingBlocks = 30;
    static constexpr int kBins = 800;

    LoudnessMeter();

    /** Sets up the K-weighting for the sample rate and resets. A rate at or below 0 (or not finite) leaves
        the meter unprepared: push() is ignored and every value stays at kNoValue. */
    void prepare(double sampleRate);

    /** Empties the filters, the current block, the block ring and the histogram; every value becomes
        kNoValue. */
    void reset();

    /** Adds one stereo sample (right = 0 for a mono input). The values update every 100 ms block. */
    void push(double left, double right) noexcept
    {
        if (blockLength == 0)
            return;

        accumulate(left, right);
        if (++blockSamples >= blockLength)
            finishBlock();
    }

    /** As push() with count samples of silence on both channels. Once the filters have rung out,
        silence adds nothing to a block: the blocks then only end on time. */
    void pushSilence(int count) noexcept;

    /** Loudness of the last 400 ms; kNoValue until four blocks have ended or when they are silent. */
    double momentary() const noexcept { return momentaryLufs; }

    /** Loudness of the last 3 s (of fewer blocks while the ring fills); kNoValue when silent. */
    double shortTerm() const noexcept { return shortTermLufs; }

    /** Gated programme loudness since the last reset; kNoValue until a block above -70 LUFS exists. */
    double integrated() const noexcept { return integratedLufs; }

    /** True once the short-term value covers a whole 3 s window (30 blocks since the last reset). */
    bool shortTermFull() const noexcept { return ringFilled >= kRingBlocks; }

    /** 100 ms blocks ended since the last reset; the values change only when it grows. */
    int64_t blocksEnded() const noexcept { return blockCount; }

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct Channel
    {
        double shelfS1 = 0.0, shelfS2 = 0.0, highS1 = 0.0, highS2 = 0.0;

        /** All four states far below any value a sample can bring (see kRestLevel). */
        bool atRest() const noexcept;

        double process(double x, const Biquad& s, const Biquad& h) noexcept
        {
            const double u = s.b0 * x + shelfS1;
            shelfS1 = s.b1 * x - s.a1 * u + shelfS2;
            shelfS2 = s.b2 * x - s.a2 * u;

            const double y = h.b0 * u + highS1;
            highS1 = h.b1 * u - h.a1 * y + highS2;
            highS2 = h.b2 * u - h.a2 * y;
            return y;
        }
    };

    void accumulate(double left, double right) noexcept
    {
        const double yl = leftState.process(left, shelf, highPass);
        const double yr = rightState.process(right, shelf, highPass);
        blockSum += yl * yl + yr * yr;
    }

    /** True, with the states set to zero, when both channels' filters are at rest. */
    bool filtersAtRest() noexcept;
    void finishBlock() noexcept;
    void updateIntegrated() noexcept;
    static double toLufs(double meanSquare) noexcept;

    Biquad shelf, highPass;
    Channel leftState, rightState;

    int blockLength = 0;
    int blockSamples = 0;
    double blockSum = 0.0;

    std::array<double, kRingBlocks> ring{};
    int ringWrite = 0;
    int ringFilled = 0;
    int64_t blockCount = 0;

    std::array<uint64_t, kBins> histogram{};
    std::array<double, kBins> binEnergy{};

    double momentaryLufs = kNoValue;
    double shortTermLufs = kNoValue;
    double integratedLufs = kNoValue;
};

} // namespace gv
