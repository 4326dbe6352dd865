#pragma once

#include "../ViewSettings.h"
#include "Fft.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gv
{

/** Spectrum of one signal on 1/24-octave bands from 5 Hz, with every running value per band that the
    display and the trace captures need.

    Samples go in through push(); every hop an analysis windows the newest block, transforms it and
    updates the bands. prepare() must run before push(); after changing sizeIndex or window call
    buildWindow(). The public tuning fields (fall, avgTime, overlap, sizeIndex, window, tonalityOn,
    accumulating) are set directly by the owner. Everything is allocated by prepare() and
    buildWindow(); push() and analyse() never allocate. A level of -200 dB means nothing measured. */
class Spectrum
{
public:
    /** FFT block sizes, indexed by sizeIndex (the view's resolution). */
    static constexpr std::array<int, 6> kSizes{{1024, 2048, 4096, 8192, 16384, 32768}};

    /** Length of the input ring: the largest block size. */
    static constexpr int kRingSize = 32768;

    /** Window index of the "Smooth" window (Kaiser, beta 5), the one peakDb() corrects. */
    static constexpr int32_t kSmoothWindow = 6;

    /** One 1/24-octave band and its running values. */
    struct Band
    {
        double centre = 0.0;   // Hz
        double low = 0.0;      // centre * 2^(-1/48)
        double high = 0.0;     // centre * 2^(1/48)
        double rt = -200.0;    // real-time level with limited fall, dB
        double rtAvg = 0.0;    // exponential average power
        double max = -200.0;   // maximum level since the last restart, dB
        double avgSum = 0.0;   // power sum since the last restart
        double tonality = 1.0; // smoothed unpredictability, 1 = noise-like
        double accA = 0.0;     // power sum of capture accumulator A
        double accB = 0.0;     // power sum of capture accumulator B
        double liveAvg = 0.0;  // long-term live average power
    };

    /** Rebuilds bands, ring and window for a sample rate. An unchanged rate keeps the accumulators and
        the live average with their clocks; a new rate restarts them. MAX and AVG always restart. */
    void prepare(double newSampleRate);

    /** Rebuilds window, gain, FFT tables, bin vectors and previous frames for the current sizeIndex
        and window, and forgets the frame history. Allocates. */
    void buildWindow();

    /** Appends samples to the ring and runs analyse() after every hop. Never allocates. */
    void push(const float* samples, int count);

    /** As push() with count zeros. Once a whole block of zeros is in the ring its transform and band
        levels are known, so the analyses that follow only advance the running values. */
    void pushSilence(int count);

    /** One analysis of the newest block; hop is the number of samples since the previous one. */
    void analyse(int hop);

    /** Restarts the displayed curves (ring, RT, RTAVG, MAX, AVG, tonality); the accumulators, the live
        average and their clocks keep running. */
    void clear();

    /** Level of a band for a value type, in dB, never below -200 (also for a band that does not exist). */
    double value(SpecType type, int band) const;

    /** Peak level interpolated from three neighbouring bin levels a, b, c (b the largest) with
        d = a - 2b + c < 0: the vertex of the parabola, plus the table correction for the Smooth window. */
    double peakDb(double a, double b, double c, double d) const;

    /** Block size the window was last built for, 0 before the first buildWindow(). */
    int blockSize() const { return 2 * fft.size(); }

    /** Level of FFT bin k (1 .. N/2 - 1) of the last analysis in dB, floored at -200. */
    double binLevel(int k) const;

    /** Lets the analyses of the next pushes copy twin's transform instead of working it out: twin is
        another spectrum the owner pushes the very same samples to, at the same clock, just before this
        one (nullptr when there is none). A transform is copied only where twin transformed the very
        block this one is about to (at the same clock, with the same block size and window, each having
        taken a block of samples since it restarted, and both having taken the same twin's samples for a
        block): the copy is the transform this one would compute, bit for bit. Changing the twin starts
        the count of samples taken alike again. */
    void shareFrom(const Spectrum* twin) noexcept;

    /** Where other analyses every hop as this one does, moves this one's next analysis (once, by less
        than a hop) to the sample where other's falls, so that the two transform the same blocks: a
        spectrum restarted alone would otherwise stay a part of a hop apart from its twin. */
    void analyseInStepWith(const Spectrum& other) noexcept;

    double sampleRate = 48000.0;
    double fall = 24.0;    // dB per second
    double avgTime = 2.0;  // RTAVG time constant, seconds
    int32_t window = 0;    // 0 Blackman-Harris, 1 flat top, 2 Hann, 3-5 Kaiser 4/8/12, 6 Smooth
    double overlap = 75.0; // percent
    int32_t sizeIndex = 2;
    int32_t frames = 0;    // analyses done, never reset
    int32_t copies = 0;    // transforms copied from a twin (shareFrom), never reset
    int32_t avgFrames = 0; // analyses since the last restart
    int32_t accCountA = 0; // non-silent analyses in accumulator A
    int32_t accCountB = 0;
    double accSecondsA = 0.0; // seconds of audio behind accumulator A
    double accSecondsB = 0.0;
    double totalSeconds = 0.0; // seconds analysed since the last restart
    double liveSeconds = 0.0;  // age of the live average, at most 30
    bool accumulating = false;
    std::vector<double> unpredictability; // per bin, N/2 values
    bool tonalityOn = false;
    int32_t historyCount = 0; // previous frames held, 0..2
    double gain = 0.0;        // 2 / sum of the window
    std::vector<Band> bands;
    /** The owner's count of samples, moved on by every sample pushed: spectra the owner pushes the same
        samples to at the same counts can share their transforms (shareFrom). */
    int64_t clock = 0;

private:
    /** Where a band reads the bins; depends on the bands and the block size alone. */
    struct BandBins
    {
        double lo = 0.0;   // lower band edge, in bins
        double hi = 0.0;   // upper band edge, in bins
        bool wide = false; // at least one bin wide: the band takes its loudest bin
        int first = 1;     // the bins the band covers, or the one nearest its centre
        int last = 1;
        int k = 1;             // a narrow band interpolates between bins k and k + 1 ...
        double fraction = 0.0; // ... this far from k
    };

    /** Works out every band's bins for the current block size (after the bands and the FFT). */
    void placeBands();
    /** Every band's level and power of the last analysis, into bandLevels and bandPowers. */
    void takeBandLevels();
    /** Level of a wide band from the levels around its loudest bin k (k - 1, k, k + 1). */
    double wideLevel(int k, const double* around) const;
    /** Level of a narrow band from the shared bin levels. */
    double narrowLevel(const BandBins& bins) const;
    /** Moves the frame history on by the last transform and rates every bin's unpredictability;
        zeroBlock tells that the transform was of a block of zeros. */
    void updateUnpredictability(int half, bool zeroBlock);
    /** Every bin's unpredictability from this frame and the two before it (both held). */
    void rateBins(int half);
    double bandTonality(int first, int last) const;
    /** Whether twin's last transform is of the block this one is about to transform. */
    bool canCopyTransform() const noexcept;

    template <typename Write>
    void append(int count, Write&& write);

    std::vector<float> ring;
    int32_t writeIndex = 0;
    int32_t hopCounter = 0;
    int32_t zerosInRing = 0;        // zeros pushed since the last push of samples, up to kRingSize
    int32_t silentAnalyses = 0;     // analyses in a row of a block of zeros since the last buildWindow()
    double silentLoudest = 0.0;     // the loudest bin power of such an analysis
    const Spectrum* twin = nullptr; // whose transforms this one may copy (shareFrom)
    int64_t takenAlike = 0;         // samples pushed since twin was set or the ring emptied, up to kRingSize
    int64_t taken = 0;              // samples pushed since the ring was last emptied, up to kRingSize
    int64_t transformedAt = -1;     // the clock of the last transform worked out or copied ...
    int64_t takenWhenTransformed = 0; // ... and what taken was then
    int32_t zeroFrames = 0;           // transforms of zeros in a row that the history has taken in
    bool historySettled = false;      // the last history step saw zeros after zeros: the next changes nothing
    std::vector<double> evenWindow, oddWindow; // window values of the samples at each position
    std::vector<int32_t> pointSample;          // the first sample of each position
    std::vector<float> block;                  // the newest block in time order, when it wraps in the ring
    std::vector<double> binPowers;             // floored power per FFT bin of the last analysis
    std::vector<double> binLevels;             // levels in dB of the bins narrow bands share ...
    int sharedLevels = 0;                      // ... bins 1 .. sharedLevels - 1
    size_t firstWide = 0;                      // the bands from this one on are wide
    std::vector<int> loudestBins;              // per wide band, its loudest bin
    std::vector<double> peakPowers,
        peakLevels; // per wide band, the bins around its loudest, and their levels
    std::vector<double> bandLevels, bandPowers; // per band, its level in dB and as a power
    std::vector<BandBins> bandBins;             // one per band
    std::vector<double> previousRe, previousIm, beforeRe, beforeIm;
    std::vector<double> magnitude, previousMagnitude, beforeMagnitude; // of this frame's bins, and before
    AlignedVector<double> workRe, workIm; // the transform's N/2 points: bins 0 .. N/2 - 1
    Fft fft;                              // of N/2 points, for blocks of N real samples
};

} // namespace gv
