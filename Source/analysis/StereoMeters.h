#pragma once

#include <array>
#include <cstddef>

namespace gv
{

/** Correlation, level and mono loss of a stereo signal, for the whole signal and for three bands split by
    fourth-order Linkwitz-Riley crossovers at the bass cut and at min(5000 Hz, 0.45 * sample rate).

    Each of the four meters keeps exponential averages of L^2, R^2, L*R and M^2 (M = (L + R) / 2) with a
    300 ms time constant. process() never allocates or locks. */
class StereoMeters
{
public:
    static constexpr int kBands = 3;
    static constexpr double kDefaultBassCutHz = 150.0;
    static constexpr double kUpperEdgeHz = 5000.0;
    static constexpr double kNoLevelDb = -200.0;
    static constexpr double kFullMonoLossDb = -60.0;

    /** What one meter shows at the moment it is read. */
    struct Reading
    {
        double correlation = 0.0;    ///< -1..1, 0 without signal
        double levelDb = kNoLevelDb; ///< mean power of L and R, kNoLevelDb without signal
        double monoLossDb = 0.0;     ///< level change when summed to mono, kFullMonoLossDb..0
    };

    /** Which vector instructions process() may use. Both give exactly the same values. */
    enum class Instructions
    {
        best, ///< AVX where the CPU has it, SSE2 otherwise
        sse2  ///< SSE2 only, which every x86-64 CPU has
    };

    /** Designs the filters for the sample rate at the current bass cut and restarts every meter. A rate at
        or below 0 (or not finite) leaves the meters unprepared: process() is ignored and every reading
        stays at its default. */
    void prepare(double sampleRate, Instructions instructions = Instructions::best);

    /** True when process() runs the AVX kernel. */
    bool usesAvx() const noexcept { return avx; }

    /** Moves the lower crossover to bassCutHz (a value that is not finite or not above 0 becomes
        kDefaultBassCutHz), redesigns the filters and restarts every meter. */
    void setCrossover(double bassCutHz);

    /** Feeds numSamples stereo samples. */
    void process(const float* left, const float* right, int numSamples) noexcept;

    /** As process() with numSamples of silence on both channels. Once the filters have rung out only the
        averages move, each towards 0 as the kernels move it; once they are all 0 nothing is left to do. */
    void processSilence(int numSamples) noexcept;

    /** The meter of the whole signal. */
    Reading whole() const noexcept { return wholeMeter.read(); }

    /** The meter of band 0 (below the bass cut), 1 (up to the upper edge) or 2 (above it). */
    Reading band(int index) const noexcept { return bandMeters[(std::size_t) index].read(); }

private:
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** State of two identical Butterworth sections in series, transposed direct form II: per input x,
        u = b0·x + s1, s1 = b1·x − a1·u + s2, s2 = b2·x − a2·u, then the same from u to the output y
        with t1, t2. */
    struct SectionPair
    {
        double s1 = 0.0, s2 = 0.0, t1 = 0.0, t2 = 0.0;

        /** All four states far below any value a sample can bring (see kRestLevel). */
        bool atRest() const noexcept;
    };

    struct Channel
    {
        SectionPair lowCut, highCut, lowUpper, highUpper;

        bool atRest() const noexcept
        {
            return lowCut.atRest() && highCut.atRest() && lowUpper.atRest() && highUpper.atRest();
        }
    };

    /** Exponential averages; per sample, with M = (L + R) / 2, each average v of a product p moves by
        v += alpha · (p − v). */
    struct Meter
    {
        double ll = 0.0, rr = 0.0, lr = 0.0, mm = 0.0;

        Reading read() const noexcept;
        bool empty() const noexcept { return ll == 0.0 && rr == 0.0 && lr == 0.0 && mm == 0.0; }
    };

    void design() noexcept;
    void decayAverages(int numSamples) noexcept;
    void processSse2(const float* left, const float* right, int numSamples) noexcept;
    void processAvx(const float* left, const float* right, int numSamples) noexcept; ///< only with AVX
    static Coefficients butterworth(double frequency, double sampleRate, bool highPass) noexcept;

    double sampleRate = 0.0;
    double bassCutHz = kDefaultBassCutHz;
    double alpha = 0.0;
    bool avx = false;

    Coefficients lowCutCoeffs, highCutCoeffs, lowUpperCoeffs, highUpperCoeffs;
    Channel leftChannel, rightChannel;

    Meter wholeMeter;
    std::array<Meter, kBands> bandMeters;
};

} // namespace gv
