#pragma once

#include "AlignedVector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gv
{

/** Forward radix-2 decimation-in-time FFT of one power-of-two size on separate real and imaginary
    arrays. The bit-reversal and twiddle tables are built by prepare(); the transforms touch only
    the caller's arrays and never allocate. */
class Fft
{
public:
    /** Builds the tables for 2^order points (order 1..20); allocates. */
    void prepare(int order);

    /** Number of points, 0 before prepare(). */
    int size() const { return n; }

    /** log2 of the number of points. */
    int order() const { return log2n; }

    /** Position of input sample i in bit-reversed order. */
    int reversed(int i) const { return bitReverse[(std::size_t) i]; }

    /** Unscaled forward transform X[k] = sum x[n] e^(-2 pi i k n / N) of N points in natural order
        into N points of output; the input and output arrays must not overlap. */
    void perform(const double* inRe, const double* inIm, double* outRe, double* outIm) const;

    /** The butterflies alone, for data that the caller has already placed in bit-reversed order. */
    void performReordered(double* re, double* im) const;

    /** The transform of 2N real samples x held as N complex points z[n] = x[2n] + i x[2n+1], which the
        caller has placed in bit-reversed order: the N-point butterflies, then the split into
        X[k] = sum x[m] e^(-2 pi i k m / 2N) for k = 0 .. N - 1, written over the input. X[0] is real;
        im[0] receives X[N], the real value at half the rate. Half the work of the 2N-point
        transform of the same samples with imaginary parts 0, and the same values but for rounding. */
    void performRealReordered(double* re, double* im) const;

private:
    // Blocks of 2^8 points: 4 KiB of real and 4 KiB of imaginary parts, with the twiddles of their
    // stages, leave room in a 32 KiB first-level cache (2^9 where the parity of the order asks).
    static constexpr int kBlockOrder = 8;

    /** Every stage up to the block's own length, on one block of 2^blockOrder points. */
    void stagesWithinBlock(double* re, double* im, int blockOrder) const;

    int n = 0;
    int log2n = 0;
    std::vector<int32_t> bitReverse;
    // Twiddles of every stage laid out contiguously: stage length L uses entries L/2 .. L - 1, entry
    // L/2 + j being e^(-2 pi i j / L), so that each stage's table from length 8 on starts on a 32-byte
    // boundary; entry 0 is unused. The last N/2 entries are the full table e^(-2 pi i k / N), k < N/2,
    // from which the others are copied.
    AlignedVector<double> twiddleRe;
    AlignedVector<double> twiddleIm;
    // The third twiddles of the paired stages: the pair of lengths L and 2L uses entries L/2 .. L - 1,
    // entry L/2 + j being e^(-2 pi i 3j / 2L). The pairs of one size start at 8 or at 16 and step by 4,
    // so their ranges never meet.
    AlignedVector<double> thirdRe;
    AlignedVector<double> thirdIm;
    // e^(-2 pi i k / 2N), k = 0 .. N/2: the split of the real transform.
    std::vector<double> splitRe;
    std::vector<double> splitIm;
};

} // namespace gv
