#include "TruePeakDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <immintrin.h>

namespace gv
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** Hann-windowed sinc: the window reaches zero at |x| = span. */
inline double windowedSinc(double x, double span)
{
    return (0.5 + 0.5 * std::cos(x / span)) * std::sin(x) / x;
}

bool cpuHasAvx2AndFma() noexcept
{
    // prepare() may run from a static constructor, before the runtime has read the CPU features itself.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// SSE kernels. Every x86-64 CPU has SSE and SSE2, so these need no check; they are also inlined into the
// AVX2 kernels, which then encode them with VEX.

inline float horizontalSum(__m128 v) noexcept
{
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

inline float horizontalMax(__m128 v) noexcept
{
    const __m128 pairs = _mm_max_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_max_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

/** Lane j holds the horizontal sum of sj: four dot products finish with one transpose. */
inline __m128 horizontalSums(__m128 s0, __m128 s1, __m128 s2, __m128 s3) noexcept
{
    const __m128 s01 = _mm_add_ps(_mm_unpacklo_ps(s0, s1), _mm_unpackhi_ps(s0, s1));
    const __m128 s23 = _mm_add_ps(_mm_unpacklo_ps(s2, s3), _mm_unpackhi_ps(s2, s3));
    return _mm_add_ps(_mm_movelh_ps(s01, s23), _mm_movehl_ps(s23, s01));
}

inline __m128 reversed(__m128 v) noexcept
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

/** [a1, a2, a3, b0]: the four values after a0 when b follows a. */
inline __m128 shifted(__m128 a, __m128 b) noexcept
{
    const __m128 rotated = _mm_move_ss(a, b);
    return _mm_shuffle_ps(rotated, rotated, _MM_SHUFFLE(0, 3, 2, 1));
}

/** Moves the values held in v (oldest first, four per register) on by one, appending x. */
template <std::size_t N>
inline void shiftIn(__m128 (&v)[N], float x) noexcept
{
    for (std::size_t k = 0; k + 1 < N; ++k)
        v[k] = shifted(v[k], v[k + 1]);
    v[N - 1] = shifted(v[N - 1], _mm_set_ss(x));
}

template <std::size_t N>
inline void load(__m128 (&v)[N], const float* source) noexcept
{
    for (std::size_t k = 0; k < N; ++k)
        v[k] = _mm_load_ps(source + 4 * k);
}

template <std::size_t N>
inline void store(float* destination, const __m128 (&v)[N]) noexcept
{
    for (std::size_t k = 0; k < N; ++k)
        _mm_store_ps(destination + 4 * k, v[k]);
}

/** window[i + j] + window[n - 1 - i - j] for lanes j, where top = window + n - 4. */
inline __m128 foldedSse(const float* window, const float* top, int i) noexcept
{
    return _mm_add_ps(_mm_loadu_ps(window + i), reversed(_mm_loadu_ps(top - i)));
}

/** Dot product of a symmetric n-tap filter with an n-sample window, given the older half of its taps
    (16-byte aligned; n / 2 a multiple of 16) and the window's newest eight samples in registers. Tap i also
    weighs sample n - 1 - i, so the two samples are added first and the multiplies halve. Four accumulators
    keep the adds from waiting on each other. */
inline float foldedDotSse(const float* taps, const float* window, int n, const __m128 (&newest)[2]) noexcept
{
    const float* top = window + n - 4;
    __m128 s0 = _mm_mul_ps(_mm_load_ps(taps), _mm_add_ps(_mm_loadu_ps(window), reversed(newest[1])));
    __m128 s1 = _mm_mul_ps(_mm_load_ps(taps + 4), _mm_add_ps(_mm_loadu_ps(window + 4), reversed(newest[0])));
    __m128 s2 = _mm_mul_ps(_mm_load_ps(taps + 8), foldedSse(window, top, 8));
    __m128 s3 = _mm_mul_ps(_mm_load_ps(taps + 12), foldedSse(window, top, 12));
    for (int i = 16; i < n / 2; i += 16)
    {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_load_ps(taps + i), foldedSse(window, top, i)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_load_ps(taps + i + 4), foldedSse(window, top, i + 4)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_load_ps(taps + i + 8), foldedSse(window, top, i + 8)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_load_ps(taps + i + 12), foldedSse(window, top, i + 12)));
    }
    return horizontalSum(_mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
}

/** Lanes of the 16-tap products with a window held in four registers, still to be summed. */
inline __m128 products16(const float* taps, const __m128 (&w)[4]) noexcept
{
    const __m128 s01 =
        _mm_add_ps(_mm_mul_ps(_mm_load_ps(taps), w[0]), _mm_mul_ps(_mm_load_ps(taps + 4), w[1]));
    const __m128 s23 =
        _mm_add_ps(_mm_mul_ps(_mm_load_ps(taps + 8), w[2]), _mm_mul_ps(_mm_load_ps(taps + 12), w[3]));
    return _mm_add_ps(s01, s23);
}

/** The four stream points of a 16-value history window: its sample 7, then the three phase values. The
    sample rides through the same transpose as a product list holding only itself, which sums exactly. */
inline __m128 phasePointsSse(const float (*taps)[TruePeakDetector::kPhaseTaps], const __m128 (&w)[4]) noexcept
{
    const __m128 lastLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return horizontalSums(_mm_and_ps(w[1], lastLane), products16(taps[0], w), products16(taps[1], w),
                          products16(taps[2], w));
}

inline __m128 absolute(__m128 v) noexcept
{
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

/** Raises each lane of peaks to |z| and, where b is the largest of the three neighbouring stream points
    a, b, z in magnitude, to the vertex of the parabola through them. The lanes are independent triples, so
    a whole group of points is tested without a branch. A NaN candidate leaves the lane as it was. */
inline __m128 raisePeaks(__m128 peaks, __m128 a, __m128 b, __m128 z) noexcept
{
    const __m128 absA = absolute(a), absB = absolute(b), absZ = absolute(z);
    const __m128 curvature = _mm_add_ps(_mm_sub_ps(a, _mm_add_ps(b, b)), z);
    const __m128 slope = _mm_sub_ps(z, a);
    const __m128 vertex = absolute(
        _mm_sub_ps(b, _mm_div_ps(_mm_mul_ps(slope, slope), _mm_mul_ps(_mm_set1_ps(8.0f), curvature))));

    // |curvature| > 0 is false both for 0 and for NaN.
    const __m128 valid = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(absB, absA), _mm_cmpge_ps(absB, absZ)),
                                    _mm_cmpgt_ps(absolute(curvature), _mm_setzero_ps()));

    // max(candidate, peaks) returns peaks when the candidate is NaN; a rejected vertex is masked to 0.
    return _mm_max_ps(_mm_and_ps(valid, vertex), _mm_max_ps(absZ, peaks));
}

/** [previous2, previous3, current0, current1]: each lane's point two places earlier in the stream. */
inline __m128 twoBack(__m128 previous, __m128 current) noexcept
{
    return _mm_shuffle_ps(previous, current, _MM_SHUFFLE(1, 0, 3, 2));
}

/** [previous3, current0, current1, current2]: each lane's point one place earlier in the stream. */
inline __m128 oneBack(__m128 previous, __m128 current) noexcept
{
    const __m128 joint = _mm_shuffle_ps(previous, current, _MM_SHUFFLE(0, 0, 3, 3));
    return _mm_shuffle_ps(joint, current, _MM_SHUFFLE(2, 1, 2, 0));
}

/** Peak of the eight stream points first then second, continuing the parabola test from the last two
    lanes of previous, the group before them. */
inline float scanEight(__m128 previous, __m128 first, __m128 second) noexcept
{
    const __m128 peaks =
        raisePeaks(_mm_setzero_ps(), twoBack(previous, first), oneBack(previous, first), first);
    return horizontalMax(raisePeaks(peaks, twoBack(first, second), oneBack(first, second), second));
}

// AVX2 kernels: eight lanes and fused multiply-adds. Compiled for AVX2 and FMA without a global compiler
// flag, and only called once prepare() has found both on the CPU.

__attribute__((target("avx2,fma"))) inline __m256 reversed8(__m256 v) noexcept
{
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

__attribute__((target("avx2,fma"))) inline float horizontalSum8(__m256 v) noexcept
{
    return horizontalSum(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

/** As shiftIn, eight values per register. */
template <std::size_t N>
__attribute__((target("avx2,fma"))) inline void shiftIn8(__m256 (&v)[N], float x) noexcept
{
    const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    for (std::size_t k = 0; k + 1 < N; ++k)
        v[k] = _mm256_blend_ps(_mm256_permutevar8x32_ps(v[k], next), _mm256_permutevar8x32_ps(v[k + 1], next),
                               0x80);
    v[N - 1] = _mm256_blend_ps(_mm256_permutevar8x32_ps(v[N - 1], next), _mm256_set1_ps(x), 0x80);
}

/** As foldedSse, eight lanes; top = window + n - 8. */
__attribute__((target("avx2,fma"))) inline __m256 folded8(const float* window, const float* top,
                                                          int i) noexcept
{
    return _mm256_add_ps(_mm256_loadu_ps(window + i), reversed8(_mm256_loadu_ps(top - i)));
}

/** As foldedDotSse, with 32-byte aligned taps, n / 2 a multiple of 32 and the newest eight samples in one
    register. */
__attribute__((target("avx2,fma"))) inline float foldedDotAvx2(const float* taps, const float* window, int n,
                                                               __m256 newest) noexcept
{
    const float* top = window + n - 8;
    __m256 s0 =
        _mm256_mul_ps(_mm256_load_ps(taps), _mm256_add_ps(_mm256_loadu_ps(window), reversed8(newest)));
    __m256 s1 = _mm256_mul_ps(_mm256_load_ps(taps + 8), folded8(window, top, 8));
    __m256 s2 = _mm256_mul_ps(_mm256_load_ps(taps + 16), folded8(window, top, 16));
    __m256 s3 = _mm256_mul_ps(_mm256_load_ps(taps + 24), folded8(window, top, 24));
    for (int i = 32; i < n / 2; i += 32)
    {
        s0 = _mm256_fmadd_ps(_mm256_load_ps(taps + i), folded8(window, top, i), s0);
        s1 = _mm256_fmadd_ps(_mm256_load_ps(taps + i + 8), folded8(window, top, i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_load_ps(taps + i + 16), folded8(window, top, i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_load_ps(taps + i + 24), folded8(window, top, i + 24), s3);
    }
    return horizontalSum8(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
}

/** Lanes of the 16-tap products with a window held in two registers, still to be summed. */
__attribute__((target("avx2,fma"))) inline __m256 products16Avx2(const float* taps,
                                                                 const __m256 (&w)[2]) noexcept
{
    return _mm256_fmadd_ps(_mm256_load_ps(taps + 8), w[1], _mm256_mul_ps(_mm256_load_ps(taps), w[0]));
}

/** Lane j of each 128-bit half holds the sum of sj over that half. */
__attribute__((target("avx2,fma"))) inline __m256 halfSums(__m256 s0, __m256 s1, __m256 s2,
                                                           __m256 s3) noexcept
{
    return _mm256_hadd_ps(_mm256_hadd_ps(s0, s1), _mm256_hadd_ps(s2, s3));
}

__attribute__((target("avx2,fma"))) inline __m256 absolute8(__m256 v) noexcept
{
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}

/** As raisePeaks, eight lanes. */
__attribute__((target("avx2,fma"))) inline __m256 raisePeaks8(__m256 peaks, __m256 a, __m256 b,
                                                              __m256 z) noexcept
{
    const __m256 absA = absolute8(a), absB = absolute8(b), absZ = absolute8(z);
    const __m256 curvature = _mm256_add_ps(_mm256_sub_ps(a, _mm256_add_ps(b, b)), z);
    const __m256 slope = _mm256_sub_ps(z, a);
    const __m256 vertex = absolute8(_mm256_sub_ps(
        b, _mm256_div_ps(_mm256_mul_ps(slope, slope), _mm256_mul_ps(_mm256_set1_ps(8.0f), curvature))));
    const __m256 valid = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(absB, absA, _CMP_GE_OQ), _mm256_cmp_ps(absB, absZ, _CMP_GE_OQ)),
        _mm256_cmp_ps(absolute8(curvature), _mm256_setzero_ps(), _CMP_GT_OQ));
    return _mm256_max_ps(_mm256_and_ps(valid, vertex), _mm256_max_ps(absZ, peaks));
}

/** As scanEight, with the points and the previous eight in one register each. */
__attribute__((target("avx2,fma"))) inline float scanEight8(__m256 previous, __m256 points) noexcept
{
    // Byte shifts work within 128-bit halves, so each half is shifted against the half before it.
    const __m256i current = _mm256_castps_si256(points);
    const __m256i before = _mm256_castps_si256(_mm256_permute2f128_ps(previous, points, 0x21));
    const __m256 a = _mm256_castsi256_ps(_mm256_alignr_epi8(current, before, 8));
    const __m256 b = _mm256_castsi256_ps(_mm256_alignr_epi8(current, before, 12));
    const __m256 peaks = raisePeaks8(_mm256_setzero_ps(), a, b, points);
    return horizontalMax(_mm_max_ps(_mm256_castps256_ps128(peaks), _mm256_extractf128_ps(peaks, 1)));
}

/** The eight stream points of one input sample: those of the history window ending at its centre value
    (first), then at its half value (second), each as in phasePointsSse. All eight sums finish together. */
__attribute__((target("avx2,fma"))) inline __m256
phasePointsAvx2(const float (*taps)[TruePeakDetector::kPhaseTaps], const __m256 (&first)[2],
                const __m256 (&second)[2]) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 sums1 = halfSums(_mm256_blend_ps(zero, first[0], 0x80), products16Avx2(taps[0], first),
                                  products16Avx2(taps[1], first), products16Avx2(taps[2], first));
    const __m256 sums2 = halfSums(_mm256_blend_ps(zero, second[0], 0x80), products16Avx2(taps[0], second),
                                  products16Avx2(taps[1], second), products16Avx2(taps[2], second));
    return _mm256_add_ps(_mm256_permute2f128_ps(sums1, sums2, 0x20),
                         _mm256_permute2f128_ps(sums1, sums2, 0x31));
}
} // namespace

TruePeakDetector::TruePeakDetector()
{
    prepare(48000.0);
}

void TruePeakDetector::prepare(double sampleRate, Instructions instructions)
{
    twoStage = sampleRate <= 100000.0;
    avx2 = instructions == Instructions::best && cpuHasAvx2AndFma();
    taps = sampleRate <= 50000.0 ? kMaxTaps : 64;
    const int phases = twoStage ? kMaxPhases : 2;

    // Ordered oldest sample first; the point lies halfway between window samples c - 1 and c.
    const int c = taps / 2;
    double sum = 0.0;
    double h[kMaxTaps];
    for (int k = -c; k < c; ++k)
    {
        h[k + c] = windowedSinc((k + 0.5) * kPi, c);
        sum += h[k + c];
    }
    // windowedSinc is even and sample k + c mirrors sample -1 - k + c around the point, so the newer half
    // repeats the older one.
    for (int i = 0; i < c; ++i)
        halfTaps[i] = (float) (h[i] / sum);

    for (int m = 1; m < phases; ++m)
    {
        const double fraction = (double) m / phases;
        double g[kPhaseTaps];
        double gSum = 0.0;
        for (int k = -8; k < 8; ++k)
        {
            g[k + 8] = windowedSinc((k + fraction) * kPi, 9.0);
            gSum += g[k + 8];
        }
        // Entry i weighs history position i (oldest first), which lies 7 - i + fraction before the point.
        for (int i = 0; i < kPhaseTaps; ++i)
            phaseTaps[m - 1][i] = (float) (g[7 - i + 8] / gSum);
    }

    clear();
}

void TruePeakDetector::clear() noexcept
{
    for (float& v : ring)
        v = 0.0f;
    for (float& v : newest)
        v = 0.0f;
    for (float& v : history)
        v = 0.0f;
    for (float& v : lastPoints)
        v = 0.0f;
    ringPos = 0;
    atRest = true;
}

float TruePeakDetector::push(float x) noexcept
{
    if (!(std::fabs(x) <= FLT_MAX))
        x = 0.0f;
    atRest = false;

    if (!twoStage)
        return pushOneStage(x);
    return avx2 ? pushTwoStageAvx2(x) : pushTwoStageSse(x);
}

bool TruePeakDetector::quiet() const noexcept
{
    const auto zeros = [](const float* values, int count)
    {
        for (int i = 0; i < count; ++i)
            if (values[i] != 0.0f)
                return false;
        return true;
    };
    return zeros(ring, 2 * taps) && zeros(newest, kNewest) && zeros(history, kPhaseTaps) &&
           zeros(lastPoints, 8);
}

float TruePeakDetector::pushSilence(int count) noexcept
{
    if (!atRest)
        atRest = quiet();
    if (atRest)
        return 0.0f;
    // Zeros fill the half-band window after `taps` of them, its output and the phase history eight later
    // and the last two points with the next: from then on every value read is zero.
    const int settle = taps + kPhaseTaps / 2 + 1;
    float peak = 0.0f;
    for (int i = 0; i < count && i < settle; ++i)
        peak = std::max(peak, push(0.0f));
    atRest = count >= settle;
    return peak;
}

const float* TruePeakDetector::writeRing(float x) noexcept
{
    ring[ringPos] = x;
    ring[ringPos + taps] = x;
    if (++ringPos == taps)
        ringPos = 0;
    return ring + ringPos;
}

// In the push functions below every vector load reads either samples stored many calls ago or a whole
// vector stored by the previous call, which the CPU forwards; the values of the current call stay in
// registers.

float TruePeakDetector::pushTwoStageSse(float x) noexcept
{
    const float* window = writeRing(x);
    __m128 recent[kNewest / 4];
    load(recent, newest);
    shiftIn(recent, x);
    store(newest, recent);
    const float half = foldedDotSse(halfTaps, window, taps, recent);

    __m128 w[kPhaseTaps / 4];
    load(w, history);
    shiftIn(w, window[taps / 2 - 1]);
    const __m128 first = phasePointsSse(phaseTaps, w);
    shiftIn(w, half);
    store(history, w);
    const __m128 second = phasePointsSse(phaseTaps, w);
    const __m128 previous = _mm_load_ps(lastPoints + 4);
    _mm_store_ps(lastPoints + 4, second);
    return scanEight(previous, first, second);
}

__attribute__((target("avx2,fma"))) float TruePeakDetector::pushTwoStageAvx2(float x) noexcept
{
    const float* window = writeRing(x);
    __m256 recent[1] = {_mm256_load_ps(newest)};
    shiftIn8(recent, x);
    _mm256_store_ps(newest, recent[0]);
    const float half = foldedDotAvx2(halfTaps, window, taps, recent[0]);

    __m256 first[2] = {_mm256_load_ps(history), _mm256_load_ps(history + 8)};
    shiftIn8(first, window[taps / 2 - 1]);
    __m256 second[2] = {first[0], first[1]};
    shiftIn8(second, half);
    _mm256_store_ps(history, second[0]);
    _mm256_store_ps(history + 8, second[1]);

    const __m256 points = phasePointsAvx2(phaseTaps, first, second);
    const __m256 previous = _mm256_load_ps(lastPoints);
    _mm256_store_ps(lastPoints, points);
    return scanEight8(previous, points);
}

float TruePeakDetector::pushOneStage(float x) noexcept
{
    __m128 w[kPhaseTaps / 4];
    load(w, history);
    shiftIn(w, x);
    store(history, w);
    const float y = _mm_cvtss_f32(_mm_shuffle_ps(w[1], w[1], _MM_SHUFFLE(3, 3, 3, 3)));
    const float phase = horizontalSum(products16(phaseTaps[0], w));

    // Lanes 0 and 1 test the triples ending at y and at phase; lanes 2 and 3 hold no real triple.
    const __m128 previous = _mm_load_ps(lastPoints + 4);
    const __m128 points = _mm_setr_ps(y, phase, 0.0f, 0.0f);
    _mm_store_ps(lastPoints + 4, _mm_movelh_ps(points, points));
    const __m128 peaks =
        raisePeaks(_mm_setzero_ps(), twoBack(previous, points), oneBack(previous, points), points);
    return horizontalMax(_mm_and_ps(peaks, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0))));
}

} // namespace gv
