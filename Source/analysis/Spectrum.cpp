#include "Spectrum.h"

#include "Decibels.h"
#include "QuadDouble.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <utility>

namespace gv
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kFloorDb = -200.0;
constexpr double kBandStep = 1.029302236643492;  // 2^(1/24)
constexpr double kBandLow = 0.9856631986401876;  // 2^(-1/48)
constexpr double kBandHigh = 1.0145453349375237; // 2^(1/48)
constexpr double kSilencePower = 1e-14;          // -140 dB
constexpr double kLiveCapSeconds = 30.0;
constexpr double kLiveTimeConstant = 10.0;

/** Modified Bessel function I0 from the first 50 terms of its power series. */
double besselI0(double z)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        const double f = z / (2.0 * k);
        term *= f * f;
        sum += term;
    }
    return sum;
}

double kaiser(double t, double beta)
{
    const double q = 1.0 - t * t;
    return besselI0(beta * (q > 0.0 ? std::sqrt(q) : 0.0)) / besselI0(beta);
}

double windowValue(int shape, int n, int size)
{
    const double x = 2.0 * kPi * n / (size - 1);
    const double t = 2.0 * n / (size - 1) - 1.0;
    switch (shape)
    {
        case 1:
            return 0.21557895 - 0.41663158 * std::cos(x) + 0.277263158 * std::cos(2.0 * x) -
                   0.083578947 * std::cos(3.0 * x) + 0.006947368 * std::cos(4.0 * x);
        case 2:
            return 0.5 - 0.5 * std::cos(x);
        case 3:
            return kaiser(t, 4.0);
        case 4:
            return kaiser(t, 8.0);
        case 5:
            return kaiser(t, 12.0);
        case Spectrum::kSmoothWindow:
            // Periodic form: the denominator is N, not N - 1.
            return kaiser(2.0 * n / size - 1.0, 5.0);
        default:
            return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) -
                   0.01168 * std::cos(3.0 * x);
    }
}

/** Level in dB of the continuous transform of the Kaiser window with beta 5, nu bins from its centre. */
double smoothKernelDb(double nu)
{
    const double x = kPi * nu;
    const double q = 25.0 - x * x;
    const double s = std::sqrt(std::abs(q));
    if (s < 1e-9)
        return 0.0;
    const double ratio = q > 0.0 ? std::sinh(s) / s : std::sin(s) / s;
    return 20.0 * std::log10(std::max(1e-12, std::abs(ratio)));
}

struct PeakFix
{
    double offset = 0.0;
    double correction = 0.0;
};

using PeakFixTable = std::array<PeakFix, 65>;

/** What the parabola through three bin levels misses of the true peak of the Smooth window, by the
    vertex offset it reports, for true offsets 0 .. 0.5 bin. */
PeakFixTable makePeakFixTable()
{
    constexpr double kPeakDb = 23.42905384259394; // smoothKernelDb(0) = 20 log10(sinh 5 / 5)
    PeakFixTable table;
    for (int j = 0; j <= 64; ++j)
    {
        const double m = j / 128.0;
        const double l = smoothKernelDb(1.0 + m);
        const double c0 = smoothKernelDb(m);
        const double r = smoothKernelDb(m - 1.0);
        const double h = l - 2.0 * c0 + r;
        table[(size_t) j].offset = j == 0 ? 0.0 : 0.5 * (l - r) / h;
        table[(size_t) j].correction = kPeakDb - (c0 - 0.125 * (l - r) * (l - r) / h);
    }
    return table;
}

/** The windowed block as the transform's complex points: point m is (sample 2 r, sample 2 r + 1) times
    their window values, r being m in bit-reversed order; pointSample holds 2 r. The reads follow the
    bit-reversed order, so that the writes run in order (scattered writes across the two arrays cost more
    than the whole transform). Four points at a time, each pair of samples in one read; the products are
    those of one point after another. Built for AVX and for plain x86-64. */
GRIVO_AVX_CLONES void windowedPoints(const float* samples, const int32_t* pointSample,
                                     const double* evenWindow, const double* oddWindow, double* re,
                                     double* im, int count)
{
    using Quad = QuadDouble;
    typedef float SamplePair __attribute__((vector_size(8), aligned(4), may_alias));
    int m = 0;
    for (; m + 4 <= count; m += 4)
    {
        const SamplePair p0 = *(const SamplePair*) (samples + pointSample[m]);
        const SamplePair p1 = *(const SamplePair*) (samples + pointSample[m + 1]);
        const SamplePair p2 = *(const SamplePair*) (samples + pointSample[m + 2]);
        const SamplePair p3 = *(const SamplePair*) (samples + pointSample[m + 3]);
        const QuadValue even{p0[0], p1[0], p2[0], p3[0]};
        const QuadValue odd{p0[1], p1[1], p2[1], p3[1]};
        *(Quad*) (re + m) = even * *(const Quad*) (evenWindow + m);
        *(Quad*) (im + m) = odd * *(const Quad*) (oddWindow + m);
    }
    for (; m < count; ++m)
    {
        re[m] = (double) samples[pointSample[m]] * evenWindow[m];
        im[m] = (double) samples[pointSample[m] + 1] * oddWindow[m];
    }
}

/** Writes the power of bins 1 .. last, (re^2 + im^2) gain2 floored at 1e-20, and returns the largest
    power. Four bins at a time; the floor and the maximum are exact, so the results are those of one bin
    after another. Built for AVX and for plain x86-64. */
GRIVO_AVX_CLONES double takeBinPowers(const double* re, const double* im, double gain2, double* powers,
                                      int last)
{
    using Quad = QuadDouble;
    const Quad floor = Quad{} + 1e-20;
    Quad loudest = Quad{};
    int k = 1;
    for (; k + 3 <= last; k += 4)
    {
        const Quad r = *(const Quad*) (re + k), i = *(const Quad*) (im + k);
        const Quad x = (r * r + i * i) * gain2;
        const Quad power = floor < x ? x : floor;
        *(Quad*) (powers + k) = power;
        loudest = loudest < power ? power : loudest;
    }
    double result = std::max({loudest[0], loudest[1], loudest[2], loudest[3]});
    for (; k <= last; ++k)
    {
        powers[k] = std::max(1e-20, (re[k] * re[k] + im[k] * im[k]) * gain2);
        result = std::max(result, powers[k]);
    }
    return result;
}

/** The first of the bins first .. last with the largest power: the largest power four bins at a time,
    then the first bin that has it. Built for AVX and for plain x86-64. */
GRIVO_AVX_CLONES int loudestBin(const double* powers, int first, int last)
{
    using Quad = QuadDouble;
    Quad largest = Quad{} + powers[first];
    int i = first + 1;
    for (; i + 3 <= last; i += 4)
    {
        const Quad x = *(const Quad*) (powers + i);
        largest = largest < x ? x : largest;
    }
    double m = std::max({largest[0], largest[1], largest[2], largest[3]});
    for (; i <= last; ++i)
        m = std::max(m, powers[i]);
    int k = first;
    while (powers[k] < m)
        ++k;
    return k;
}
} // namespace

void Spectrum::prepare(double newSampleRate)
{
    const bool keep = newSampleRate == sampleRate && !bands.empty();
    std::vector<Band> kept;
    if (keep)
        kept = bands;

    sampleRate = newSampleRate;
    ring.assign((size_t) kRingSize, 0.0f);
    writeIndex = 0;
    hopCounter = 0;
    taken = takenAlike = 0;

    bands.clear();
    const double limit = std::min(0.49 * sampleRate, 24000.0);
    for (double centre = 5.0; centre <= limit; centre *= kBandStep)
    {
        Band band;
        band.centre = centre;
        band.low = centre * kBandLow;
        band.high = centre * kBandHigh;
        bands.push_back(band);
    }

    if (keep)
    {
        for (size_t j = 0; j < bands.size() && j < kept.size(); ++j)
        {
            bands[j].accA = kept[j].accA;
            bands[j].accB = kept[j].accB;
            bands[j].liveAvg = kept[j].liveAvg;
        }
    }
    else
    {
        accCountA = accCountB = 0;
        accSecondsA = accSecondsB = 0.0;
        liveSeconds = 0.0;
        accumulating = false;
    }

    buildWindow();
    for (auto& band : bands)
    {
        band.max = kFloorDb;
        band.avgSum = 0.0;
    }
    avgFrames = 0;
    totalSeconds = 0.0;
}

void Spectrum::buildWindow()
{
    const int index = std::clamp(sizeIndex, 0, (int) kSizes.size() - 1);
    const int size = kSizes[(size_t) index];
    const int shape = std::clamp(window, 0, kSmoothWindow);

    std::vector<double> windowTable((size_t) size);
    double sum = 0.0;
    for (int n = 0; n < size; ++n)
    {
        windowTable[(size_t) n] = windowValue(shape, n, size);
        sum += windowTable[(size_t) n];
    }
    gain = 2.0 / sum;

    // The block is transformed as half as many complex points, even samples real, odd imaginary.
    int order = 0;
    while ((1 << order) < size)
        ++order;
    fft.prepare(order - 1);
    const size_t half = (size_t) size / 2;
    evenWindow.resize(half);
    oddWindow.resize(half);
    pointSample.resize(half);
    for (size_t m = 0; m < half; ++m)
    {
        const auto n = (size_t) (2 * fft.reversed((int) m));
        pointSample[m] = (int32_t) n;
        evenWindow[m] = windowTable[n];
        oddWindow[m] = windowTable[n + 1];
    }
    block.assign((size_t) size, 0.0f);

    workRe.assign(half, 0.0);
    workIm.assign(half, 0.0);
    binLevels.assign(half, kFloorDb);
    binPowers.assign(half, 1e-20);
    previousRe.assign(half, 0.0);
    previousIm.assign(half, 0.0);
    beforeRe.assign(half, 0.0);
    beforeIm.assign(half, 0.0);
    magnitude.assign(half, 0.0);
    previousMagnitude.assign(half, 0.0);
    beforeMagnitude.assign(half, 0.0);
    unpredictability.assign(half, 1.0);
    historyCount = 0;
    silentAnalyses = 0;
    zeroFrames = 0;
    historySettled = false;
    placeBands();
}

template <typename Write>
void Spectrum::append(int count, Write&& write)
{
    const int size = blockSize();
    if (size == 0 || ring.empty())
        return;

    const double percent = std::isfinite(overlap) ? std::clamp(overlap, 0.0, 95.0) : 75.0;
    const int hop = std::max(1, (int) std::lround(size * (1.0 - percent / 100.0)));
    // In runs up to the next analysis or the ring's end, whichever comes first.
    for (int i = 0; i < count;)
    {
        // At least one sample: a smaller hop after an overlap change must not stall the analysis.
        const int run = std::min({count - i, std::max(1, hop - hopCounter), kRingSize - writeIndex});
        write(i, run);
        writeIndex = (writeIndex + run) & (kRingSize - 1);
        hopCounter += run;
        clock += run;
        taken = std::min<int64_t>(kRingSize, taken + run);
        takenAlike = std::min<int64_t>(kRingSize, takenAlike + run);
        i += run;
        if (hopCounter >= hop)
        {
            hopCounter = 0;
            analyse(hop);
        }
    }
}

void Spectrum::push(const float* samples, int count)
{
    append(count,
           [this, samples](int from, int run)
           {
               std::copy(samples + from, samples + from + run, ring.begin() + writeIndex);
               zerosInRing = 0;
           });
}

void Spectrum::pushSilence(int count)
{
    append(count,
           [this](int, int run)
           {
               std::fill(ring.begin() + writeIndex, ring.begin() + writeIndex + run, 0.0f);
               zerosInRing = std::min(kRingSize, zerosInRing + run);
           });
}

void Spectrum::analyse(int hop)
{
    const int size = blockSize();
    if (size == 0 || ring.empty())
        return;
    const int half = size / 2;
    const int last = half - 1;
    hop = std::max(hop, 1);

    // A block of zeros after another leaves the bins and bands as that one left them: only the running
    // values below move on.
    const bool zeroBlock = zerosInRing >= size;
    double loudestPower = silentLoudest;
    if (!zeroBlock || silentAnalyses == 0)
    {
        // A block that wraps around the ring's end is copied out of it first.
        const int start = (writeIndex - size + kRingSize) & (kRingSize - 1);
        const int firstPart = std::min(size, kRingSize - start);
        const float* samples = ring.data() + start;
        if (firstPart < size)
        {
            std::copy(ring.begin() + start, ring.begin() + start + firstPart, block.begin());
            std::copy(ring.begin(), ring.begin() + (size - firstPart), block.begin() + firstPart);
            samples = block.data();
        }
        if (canCopyTransform())
        {
            std::copy(twin->workRe.begin(), twin->workRe.begin() + half, workRe.begin());
            std::copy(twin->workIm.begin(), twin->workIm.begin() + half, workIm.begin());
            ++copies;
        }
        else
        {
            windowedPoints(samples, pointSample.data(), evenWindow.data(), oddWindow.data(), workRe.data(),
                           workIm.data(), half);
            fft.performRealReordered(workRe.data(), workIm.data());
        }
        transformedAt = clock;
        takenWhenTransformed = taken;

        loudestPower = takeBinPowers(workRe.data(), workIm.data(), gain * gain, binPowers.data(), last);
        takeBandLevels();
    }
    silentAnalyses = zeroBlock ? std::min(silentAnalyses + 1, 2) : 0;
    silentLoudest = loudestPower;

    if (tonalityOn)
        updateUnpredictability(half, zeroBlock);

    const double dt = hop / sampleRate;
    const double a = 1.0 - std::exp(-dt / avgTime);
    // Wraps instead of overflowing after years of analyses; readers look at its increase.
    frames = (int32_t) ((uint32_t) frames + 1u);
    ++avgFrames;
    totalSeconds += dt;
    const double fallStep = fall * dt;

    const bool silent = loudestPower < kSilencePower;
    double s = 0.0;
    if (!silent)
    {
        if (accumulating)
        {
            ++accCountA;
            ++accCountB;
            accSecondsA += dt;
            accSecondsB += dt;
        }
        liveSeconds = std::min(kLiveCapSeconds, liveSeconds + dt);
        s = std::max(dt / liveSeconds, 1.0 - std::exp(-dt / kLiveTimeConstant));
    }

    for (size_t j = 0; j < bands.size(); ++j)
    {
        Band& band = bands[j];
        // Bins without power (all of them after a block of zeros) rate as noise.
        if (tonalityOn)
            band.tonality +=
                ((zeroBlock ? 1.0 : bandTonality(bandBins[j].first, bandBins[j].last)) - band.tonality) * 0.5;

        const double b = bandLevels[j];
        const double h = bandPowers[j];
        band.rt = std::max(band.rt - fallStep, b);
        band.rtAvg = band.rtAvg <= 0.0 ? h : band.rtAvg + (h - band.rtAvg) * a;
        band.max = std::max(band.max, b);
        band.avgSum += h;

        if (!silent)
        {
            if (accumulating)
            {
                band.accA += h;
                band.accB += h;
            }
            band.liveAvg += (h - band.liveAvg) * s;
        }
    }
}

void Spectrum::shareFrom(const Spectrum* newTwin) noexcept
{
    if (newTwin != twin)
        takenAlike = 0;
    twin = newTwin;
}

void Spectrum::analyseInStepWith(const Spectrum& other) noexcept
{
    if (other.blockSize() == blockSize() && other.overlap == overlap)
        hopCounter = other.hopCounter;
}

bool Spectrum::canCopyTransform() const noexcept
{
    // The newest block is the last blockSize samples pushed: the same in both rings where both took them
    // alike since either was last emptied.
    const int size = blockSize();
    return twin != nullptr && twin->transformedAt == clock && twin->blockSize() == size &&
           twin->window == window && taken >= size && twin->takenWhenTransformed >= size &&
           takenAlike >= size;
}

double Spectrum::binLevel(int k) const
{
    double dB = kFloorDb;
    decibelsOfPowers(&binPowers[(size_t) k], &dB, 1);
    return dB;
}

void Spectrum::placeBands()
{
    const int size = blockSize();
    const int half = size / 2;
    const int v = half - 1;
    const double binWidth = sampleRate / size;
    bandBins.resize(bands.size());
    sharedLevels = 0;
    firstWide = bands.size();
    for (size_t j = 0; j < bands.size(); ++j)
    {
        const Band& band = bands[j];
        BandBins& bins = bandBins[j];
        bins.lo = band.low / binWidth;
        bins.hi = band.high / binWidth;
        bins.wide = bins.hi - bins.lo >= 1.0;
        if (bins.wide)
        {
            // Bands widen with their centre, so every band after the first wide one is wide too.
            firstWide = std::min(firstWide, j);
            bins.first = std::clamp((int) std::ceil(bins.lo), 1, v);
            bins.last = std::max(bins.first, std::min((int) std::floor(bins.hi), v));
            continue;
        }

        const double p = band.centre / binWidth;
        bins.fraction = 0.0;
        if (p < 1.0)
            bins.k = 1;
        else if (p > half - 2)
            bins.k = half - 2;
        else
        {
            bins.k = (int) std::floor(p);
            bins.fraction = p - bins.k;
        }
        bins.first = bins.last = std::clamp((int) std::lround(p), 1, v);
        // The band reads bins k - 1 .. k + 2.
        sharedLevels = std::max(sharedLevels, std::min(bins.k + 3, half));
    }
    const size_t wide = bands.size() - firstWide;
    loudestBins.assign(wide, 1);
    peakPowers.assign(3 * wide, 1e-20);
    peakLevels.assign(3 * wide, kFloorDb);
    bandLevels.assign(bands.size(), kFloorDb);
    bandPowers.assign(bands.size(), 0.0);
}

void Spectrum::takeBandLevels()
{
    // Levels in dB are taken only of the bins a band looks at, all at once: the bins narrow bands share,
    // and three around each wide band's loudest bin, which is found on the powers (they order the bins
    // as their levels do).
    const int v = blockSize() / 2 - 1;
    decibelsOfPowers(binPowers.data() + 1, binLevels.data() + 1, std::max(0, sharedLevels - 1));
    const size_t count = bands.size();
    for (size_t j = firstWide; j < count; ++j)
    {
        const BandBins& bins = bandBins[j];
        const int k = loudestBin(binPowers.data(), bins.first, bins.last);
        loudestBins[j - firstWide] = k;
        double* around = peakPowers.data() + 3 * (j - firstWide);
        around[0] = binPowers[(size_t) std::max(k - 1, 1)];
        around[1] = binPowers[(size_t) k];
        around[2] = binPowers[(size_t) std::min(k + 1, v)];
    }
    decibelsOfPowers(peakPowers.data(), peakLevels.data(), 3 * (int) (count - firstWide));

    for (size_t j = 0; j < count; ++j)
    {
        const double level =
            j < firstWide ? narrowLevel(bandBins[j])
                          : wideLevel(loudestBins[j - firstWide], peakLevels.data() + 3 * (j - firstWide));
        bandLevels[j] = std::isfinite(level) ? level : kFloorDb;
    }
    powersOfDecibels(bandLevels.data(), bandPowers.data(), (int) count);
}

double Spectrum::wideLevel(int k, const double* around) const
{
    // Where the loudest bin is also a peak of the spectrum, the band takes the vertex of the parabola
    // through it and its neighbours.
    const int v = blockSize() / 2 - 1;
    const double a = around[0], b = around[1], c = around[2];
    if (k > 1 && k < v && b >= a && b >= c)
    {
        const double d = a - 2.0 * b + c;
        if (d < 0.0)
            return peakDb(a, b, c, d);
    }
    return b;
}

double Spectrum::narrowLevel(const BandBins& bins) const
{
    const int v = blockSize() / 2 - 1;
    const auto at = [this](int k) { return binLevels[(size_t) k]; };
    const int k = bins.k;
    double result = at(k) + (at(k + 1) - at(k)) * bins.fraction;

    // A spectral peak whose interpolated vertex falls inside this band lifts the band to it.
    for (int c = k; c <= k + 1; ++c)
    {
        if (c <= 1 || c >= v || at(c) < at(c - 1) || at(c) < at(c + 1))
            continue;
        const double d = at(c - 1) - 2.0 * at(c) + at(c + 1);
        if (d >= 0.0)
            continue;
        const double vertex = c + 0.5 * (at(c - 1) - at(c + 1)) / d;
        if (vertex >= bins.lo && vertex <= bins.hi)
            result = std::max(result, peakDb(at(c - 1), at(c), at(c + 1), d));
    }
    return result;
}

void Spectrum::updateUnpredictability(int half, bool zeroBlock)
{
    // Zeros after zeros with the history full rate every bin 1 (no magnitude to predict from) and leave
    // zeros in the history: once that has happened, further zeros change nothing.
    if (zeroBlock && historySettled && historyCount >= 2)
        return;
    historySettled = zeroBlock && historyCount >= 2 && zeroFrames >= 1;
    zeroFrames = zeroBlock ? std::min(zeroFrames + 1, 2) : 0;

    // Each frame's magnitudes are kept for the next two frames' predictions: the same square roots as
    // taking them again from the kept points. The bins come in pairs (the block sizes are powers of two).
    for (size_t i = 0; i + 2 <= (size_t) half; i += 2)
    {
        const __m128d re = _mm_loadu_pd(&workRe[i]), im = _mm_loadu_pd(&workIm[i]);
        _mm_storeu_pd(&magnitude[i], _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im))));
    }

    if (historyCount >= 2)
        rateBins(half);

    std::swap(previousRe, beforeRe);
    std::swap(previousIm, beforeIm);
    std::swap(previousMagnitude, beforeMagnitude);
    std::copy(workRe.begin(), workRe.begin() + half, previousRe.begin());
    std::copy(workIm.begin(), workIm.begin() + half, previousIm.begin());
    std::swap(previousMagnitude, magnitude);
    historyCount = std::min(historyCount + 1, 2);
}

void Spectrum::rateBins(int half)
{
    // Two bins at a time in the lanes, each with the operations of one bin alone and so its result to the
    // bit; a bin without magnitudes to predict from takes 1 where the lanes computed it regardless. The
    // DC bin, rated with the first pair, is never predicted and keeps 1.
    const __m128d two = _mm_set1_pd(2.0), signBit = _mm_set1_pd(-0.0);
    const __m128d tiny = _mm_set1_pd(1e-12), silent = _mm_set1_pd(1e-30), one = _mm_set1_pd(1.0);
    for (size_t i = 0; i + 2 <= (size_t) half; i += 2)
    {
        const __m128d xr = _mm_loadu_pd(&workRe[i]), xi = _mm_loadu_pd(&workIm[i]);
        const __m128d r1 = _mm_loadu_pd(&previousRe[i]), i1 = _mm_loadu_pd(&previousIm[i]);
        const __m128d r2 = _mm_loadu_pd(&beforeRe[i]), i2 = _mm_loadu_pd(&beforeIm[i]);
        const __m128d m1 = _mm_loadu_pd(&previousMagnitude[i]), m2 = _mm_loadu_pd(&beforeMagnitude[i]);
        const __m128d predicted = _mm_sub_pd(_mm_mul_pd(two, m1), m2);
        const __m128d denominator =
            _mm_add_pd(_mm_loadu_pd(&magnitude[i]), _mm_andnot_pd(signBit, predicted));
        const __m128d unrated = _mm_or_pd(_mm_cmple_pd(denominator, tiny),
                                          _mm_or_pd(_mm_cmple_pd(m1, silent), _mm_cmple_pd(m2, silent)));
        const __m128d u1r = _mm_div_pd(r1, m1), u1i = _mm_div_pd(i1, m1);
        const __m128d u2r = _mm_div_pd(r2, m2), u2i = _mm_div_pd(_mm_xor_pd(i2, signBit), m2);
        const __m128d sqr = _mm_sub_pd(_mm_mul_pd(u1r, u1r), _mm_mul_pd(u1i, u1i));
        const __m128d sqi = _mm_mul_pd(_mm_mul_pd(two, u1r), u1i);
        const __m128d pr = _mm_mul_pd(predicted, _mm_sub_pd(_mm_mul_pd(sqr, u2r), _mm_mul_pd(sqi, u2i)));
        const __m128d pi = _mm_mul_pd(predicted, _mm_add_pd(_mm_mul_pd(sqr, u2i), _mm_mul_pd(sqi, u2r)));
        const __m128d er = _mm_sub_pd(xr, pr), ei = _mm_sub_pd(xi, pi);
        const __m128d rated =
            _mm_div_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(er, er), _mm_mul_pd(ei, ei))), denominator);
        _mm_storeu_pd(&unpredictability[i],
                      _mm_or_pd(_mm_and_pd(unrated, one), _mm_andnot_pd(unrated, rated)));
    }
    unpredictability[0] = 1.0;
}

double Spectrum::bandTonality(int first, int last) const
{
    double power = 0.0;
    double weighted = 0.0;
    for (int k = first; k <= last; ++k)
    {
        const auto i = (size_t) k;
        const double p = workRe[i] * workRe[i] + workIm[i] * workIm[i];
        power += p;
        weighted += p * unpredictability[i];
    }
    return power <= 1e-30 ? 1.0 : weighted / power;
}

void Spectrum::clear()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    taken = takenAlike = 0;
    hopCounter = 0;
    for (auto& band : bands)
    {
        band.rt = kFloorDb;
        band.rtAvg = 0.0;
        band.tonality = 1.0;
        band.max = kFloorDb;
        band.avgSum = 0.0;
    }
    historyCount = 0;
    avgFrames = 0;
    totalSeconds = 0.0;
}

double Spectrum::value(SpecType type, int band) const
{
    if (band < 0 || band >= (int) bands.size())
        return kFloorDb;
    const Band& b = bands[(size_t) band];
    double result = kFloorDb;
    switch (type)
    {
        case SpecType::RT:
            result = b.rt;
            break;
        case SpecType::RTAvg:
            result = b.rtAvg > 0.0 ? 10.0 * std::log10(b.rtAvg) : kFloorDb;
            break;
        case SpecType::Max:
            result = b.max;
            break;
        case SpecType::Avg:
            result = avgFrames > 0 && b.avgSum > 0.0 ? 10.0 * std::log10(b.avgSum / avgFrames) : kFloorDb;
            break;
    }
    return std::max(kFloorDb, result);
}

double Spectrum::peakDb(double a, double b, double c, double d) const
{
    const double e = b - 0.125 * (a - c) * (a - c) / d;
    if (window != kSmoothWindow)
        return e;

    static const PeakFixTable fix = makePeakFixTable();
    const double o = std::abs(0.5 * (a - c) / d);
    size_t j = 1;
    while (j < fix.size() - 1 && fix[j].offset < o)
        ++j;
    const double span = std::max(fix[j].offset - fix[j - 1].offset, 1e-12);
    const double t = std::clamp((o - fix[j - 1].offset) / span, 0.0, 1.0);
    return e + fix[j - 1].correction + t * (fix[j].correction - fix[j - 1].correction);
}

} // namespace gv
