#include "StereoMeters.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace gv
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTimeConstantSec = 0.3;
constexpr double kUpperEdgeRatio = 0.45;
constexpr double kSilentProduct = 1e-24;
constexpr double kSilentLevel = 1e-20;
constexpr double kSilentPower = 1e-24;
constexpr double kSmallestMonoRatio = 1e-6;

/** Filter states at or below this are at rest. Flushing denormals keeps a ringing section from ever
    reaching zero: its states end up circling around the smallest normal double. Any sample that is not
    silence is a float of at least 1e-38, whose contribution to every state exceeds such a value by far
    more than the precision of a double, so states this small change no result and count as zeros. */
constexpr double kRestLevel = 1e-300;
} // namespace

bool StereoMeters::SectionPair::atRest() const noexcept
{
    return std::abs(s1) <= kRestLevel && std::abs(s2) <= kRestLevel && std::abs(t1) <= kRestLevel &&
           std::abs(t2) <= kRestLevel;
}

void StereoMeters::prepare(double newSampleRate, Instructions instructions)
{
    // prepare() may run from a static constructor, before the runtime has read the CPU features itself.
    __builtin_cpu_init();
    avx = instructions == Instructions::best && __builtin_cpu_supports("avx");
    sampleRate = newSampleRate > 0.0 && std::isfinite(newSampleRate) ? newSampleRate : 0.0;
    design();
}

void StereoMeters::setCrossover(double newBassCutHz)
{
    bassCutHz = newBassCutHz > 0.0 && std::isfinite(newBassCutHz) ? newBassCutHz : kDefaultBassCutHz;
    design();
}

void StereoMeters::design() noexcept
{
    leftChannel = {};
    rightChannel = {};
    wholeMeter = {};
    bandMeters = {};

    if (sampleRate <= 0.0)
    {
        alpha = 0.0;
        return;
    }

    alpha = 1.0 - std::exp(-1.0 / (kTimeConstantSec * sampleRate));

    // Both edges stay below the Nyquist frequency, where the bilinear sections would turn unstable.
    const double limit = kUpperEdgeRatio * sampleRate;
    const double cut = std::min(bassCutHz, limit);
    const double upper = std::min(kUpperEdgeHz, limit);
    lowCutCoeffs = butterworth(cut, sampleRate, false);
    highCutCoeffs = butterworth(cut, sampleRate, true);
    lowUpperCoeffs = butterworth(upper, sampleRate, false);
    highUpperCoeffs = butterworth(upper, sampleRate, true);
}

StereoMeters::Coefficients StereoMeters::butterworth(double frequency, double rate, bool highPass) noexcept
{
    const double w = 2.0 * kPi * frequency / rate;
    const double cosW = std::cos(w);
    const double alphaS = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1.0 + alphaS;

    Coefficients c;
    const double edge = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
    c.b0 = edge / a0;
    c.b1 = (highPass ? -2.0 * edge : 2.0 * edge) / a0;
    c.b2 = edge / a0;
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alphaS) / a0;
    return c;
}

namespace
{
// The left and right channels run side by side in the two lanes of one register, through the same
// operations in the same order as the scalar filter and meter code, so every value is the same.

/** One filter's coefficients in both lanes. */
struct LaneCoefficients
{
    __m128d b0, b1, b2, a1, a2;
};

/** One section pair of both channels: lane 0 left, lane 1 right. */
struct LaneSections
{
    __m128d s1, s2, t1, t2;
};

inline __m128d processSections(LaneSections& st, __m128d x, const LaneCoefficients& c) noexcept
{
    const __m128d u = _mm_add_pd(_mm_mul_pd(c.b0, x), st.s1);
    st.s1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c.b1, x), _mm_mul_pd(c.a1, u)), st.s2);
    st.s2 = _mm_sub_pd(_mm_mul_pd(c.b2, x), _mm_mul_pd(c.a2, u));
    const __m128d y = _mm_add_pd(_mm_mul_pd(c.b0, u), st.t1);
    st.t1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c.b1, u), _mm_mul_pd(c.a1, y)), st.t2);
    st.t2 = _mm_sub_pd(_mm_mul_pd(c.b2, u), _mm_mul_pd(c.a2, y));
    return y;
}

/** A meter's averages as (L², R²) and (L·R, M²). */
struct LaneMeter
{
    __m128d squares, products;
};

inline void updateMeter(LaneMeter& meter, __m128d lr, __m128d alpha) noexcept
{
    const __m128d sum = _mm_add_pd(lr, _mm_shuffle_pd(lr, lr, 1));
    const __m128d mid = _mm_mul_pd(_mm_set1_pd(0.5), sum);
    const __m128d lm = _mm_unpacklo_pd(lr, mid);
    const __m128d rm = _mm_unpackhi_pd(lr, mid);
    meter.squares =
        _mm_add_pd(meter.squares, _mm_mul_pd(alpha, _mm_sub_pd(_mm_mul_pd(lr, lr), meter.squares)));
    meter.products =
        _mm_add_pd(meter.products, _mm_mul_pd(alpha, _mm_sub_pd(_mm_mul_pd(lm, rm), meter.products)));
}

/** Rounds both lanes to float precision and back. */
inline __m128d asFloats(__m128d v) noexcept
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
}
} // namespace

void StereoMeters::process(const float* left, const float* right, int numSamples) noexcept
{
    if (alpha <= 0.0 || numSamples <= 0)
        return;
    if (avx)
        processAvx(left, right, numSamples);
    else
        processSse2(left, right, numSamples);
}

void StereoMeters::processSilence(int numSamples) noexcept
{
    if (alpha <= 0.0 || numSamples <= 0)
        return;
    if (leftChannel.atRest() && rightChannel.atRest())
    {
        leftChannel = {};
        rightChannel = {};
        decayAverages(numSamples);
        return;
    }
    // Filters still ringing give more than zeros: the silence goes through them as samples.
    static constexpr std::array<float, 256> zeros{};
    for (int i = 0; i < numSamples; i += (int) zeros.size())
        process(zeros.data(), zeros.data(), std::min(numSamples - i, (int) zeros.size()));
}

void StereoMeters::decayAverages(int numSamples) noexcept
{
    // Zeros through filters at rest give zeros to every meter, whose averages then each move by
    // alpha · (0 − average) per sample. 0 − v is −v and alpha · −v is −(alpha · v) exactly, so
    // v − alpha · v rounds as the kernels do.
    auto& [low, middle, high] = bandMeters;
    __m128d w0 = _mm_set_pd(wholeMeter.rr, wholeMeter.ll), w1 = _mm_set_pd(wholeMeter.mm, wholeMeter.lr);
    __m128d l0 = _mm_set_pd(low.rr, low.ll), l1 = _mm_set_pd(low.mm, low.lr);
    __m128d m0 = _mm_set_pd(middle.rr, middle.ll), m1 = _mm_set_pd(middle.mm, middle.lr);
    __m128d h0 = _mm_set_pd(high.rr, high.ll), h1 = _mm_set_pd(high.mm, high.lr);
    const __m128d a = _mm_set1_pd(alpha);
    const auto step = [a](__m128d v) { return _mm_sub_pd(v, _mm_mul_pd(a, v)); };
    const auto moved = [](__m128d x, __m128d y) { return _mm_movemask_pd(_mm_cmpneq_pd(x, y)) != 0; };
    constexpr int kRun = 64;
    for (int i = 0; i < numSamples;)
    {
        const __m128d w0b = w0, w1b = w1, l0b = l0, l1b = l1, m0b = m0, m1b = m1, h0b = h0, h1b = h1;
        for (const int end = std::min(numSamples, i + kRun); i < end; ++i)
        {
            w0 = step(w0);
            w1 = step(w1);
            l0 = step(l0);
            l1 = step(l1);
            m0 = step(m0);
            m1 = step(m1);
            h0 = step(h0);
            h1 = step(h1);
        }
        // Flushing denormals stops each average where alpha times it would be one; once a whole run
        // moved nothing, nothing moves again.
        if (!(moved(w0, w0b) || moved(w1, w1b) || moved(l0, l0b) || moved(l1, l1b) || moved(m0, m0b) ||
              moved(m1, m1b) || moved(h0, h0b) || moved(h1, h1b)))
            break;
    }
    const auto keep = [](__m128d squares, __m128d products, Meter& m)
    {
        m.ll = _mm_cvtsd_f64(squares);
        m.rr = _mm_cvtsd_f64(_mm_unpackhi_pd(squares, squares));
        m.lr = _mm_cvtsd_f64(products);
        m.mm = _mm_cvtsd_f64(_mm_unpackhi_pd(products, products));
    };
    keep(w0, w1, wholeMeter);
    keep(l0, l1, low);
    keep(m0, m1, middle);
    keep(h0, h1, high);
}

void StereoMeters::processSse2(const float* left, const float* right, int numSamples) noexcept
{
    const auto coefficients = [](const Coefficients& c) -> LaneCoefficients {
        return {_mm_set1_pd(c.b0), _mm_set1_pd(c.b1), _mm_set1_pd(c.b2), _mm_set1_pd(c.a1),
                _mm_set1_pd(c.a2)};
    };
    const auto sections = [](const SectionPair& l, const SectionPair& r) -> LaneSections {
        return {_mm_set_pd(r.s1, l.s1), _mm_set_pd(r.s2, l.s2), _mm_set_pd(r.t1, l.t1),
                _mm_set_pd(r.t2, l.t2)};
    };
    const auto keep = [](const LaneSections& st, SectionPair& l, SectionPair& r)
    {
        l.s1 = _mm_cvtsd_f64(st.s1);
        r.s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(st.s1, st.s1));
        l.s2 = _mm_cvtsd_f64(st.s2);
        r.s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(st.s2, st.s2));
        l.t1 = _mm_cvtsd_f64(st.t1);
        r.t1 = _mm_cvtsd_f64(_mm_unpackhi_pd(st.t1, st.t1));
        l.t2 = _mm_cvtsd_f64(st.t2);
        r.t2 = _mm_cvtsd_f64(_mm_unpackhi_pd(st.t2, st.t2));
    };
    const auto meterLanes = [](const Meter& m) -> LaneMeter {
        return {_mm_set_pd(m.rr, m.ll), _mm_set_pd(m.mm, m.lr)};
    };
    const auto keepMeter = [](const LaneMeter& lanes, Meter& m)
    {
        m.ll = _mm_cvtsd_f64(lanes.squares);
        m.rr = _mm_cvtsd_f64(_mm_unpackhi_pd(lanes.squares, lanes.squares));
        m.lr = _mm_cvtsd_f64(lanes.products);
        m.mm = _mm_cvtsd_f64(_mm_unpackhi_pd(lanes.products, lanes.products));
    };

    const auto lowCut = coefficients(lowCutCoeffs), highCut = coefficients(highCutCoeffs);
    const auto lowUpper = coefficients(lowUpperCoeffs), highUpper = coefficients(highUpperCoeffs);
    auto lowCutState = sections(leftChannel.lowCut, rightChannel.lowCut);
    auto highCutState = sections(leftChannel.highCut, rightChannel.highCut);
    auto lowUpperState = sections(leftChannel.lowUpper, rightChannel.lowUpper);
    auto highUpperState = sections(leftChannel.highUpper, rightChannel.highUpper);
    auto whole = meterLanes(wholeMeter);
    std::array<LaneMeter, kBands> bands{
        {meterLanes(bandMeters[0]), meterLanes(bandMeters[1]), meterLanes(bandMeters[2])}};
    const __m128d a = _mm_set1_pd(alpha);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d x = _mm_set_pd((double) right[i], (double) left[i]);
        updateMeter(whole, x, a);

        // The split signals are kept at float precision, as the rest of the analysis stores its samples.
        const __m128d high = processSections(highCutState, x, highCut);
        updateMeter(bands[0], asFloats(processSections(lowCutState, x, lowCut)), a);
        updateMeter(bands[1], asFloats(processSections(lowUpperState, high, lowUpper)), a);
        updateMeter(bands[2], asFloats(processSections(highUpperState, high, highUpper)), a);
    }

    keep(lowCutState, leftChannel.lowCut, rightChannel.lowCut);
    keep(highCutState, leftChannel.highCut, rightChannel.highCut);
    keep(lowUpperState, leftChannel.lowUpper, rightChannel.lowUpper);
    keep(highUpperState, leftChannel.highUpper, rightChannel.highUpper);
    keepMeter(whole, wholeMeter);
    for (int b = 0; b < kBands; ++b)
        keepMeter(bands[(size_t) b], bandMeters[(size_t) b]);
}

namespace
{
// The AVX kernel runs two filters, or two meters, of both channels in the four lanes of one register:
// the cut pair (lanes 0-1 the low-pass below the bass cut, 2-3 the high-pass above it), the upper pair
// fed by that high-pass (0-1 low-pass, 2-3 high-pass at the upper edge), the meters of the whole signal
// and the low band, and those of the middle and high bands. Each lane goes through the operations of
// the SSE2 kernel in the same order, without fused multiply-adds, so every value is the same.

struct QuadCoefficients
{
    __m256d b0, b1, b2, a1, a2;
};

struct QuadSections
{
    __m256d s1, s2, t1, t2;
};

/** A pair of meters' averages as (L², R², L², R²) and (L·R, M², L·R, M²). */
struct QuadMeter
{
    __m256d squares, products;
};

__attribute__((target("avx"))) inline __m256d lanesOf(double l0, double l1, double l2, double l3) noexcept
{
    return _mm256_set_pd(l3, l2, l1, l0);
}

__attribute__((target("avx"))) inline __m256d pairOf(double low, double high) noexcept
{
    return lanesOf(low, low, high, high);
}

__attribute__((target("avx"))) inline void keepLanes(__m256d v, double& l0, double& l1, double& l2,
                                                     double& l3) noexcept
{
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    l0 = lanes[0];
    l1 = lanes[1];
    l2 = lanes[2];
    l3 = lanes[3];
}

__attribute__((target("avx"))) inline __m256d processQuad(QuadSections& st, __m256d x,
                                                          const QuadCoefficients& c) noexcept
{
    const __m256d u = _mm256_add_pd(_mm256_mul_pd(c.b0, x), st.s1);
    st.s1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c.b1, x), _mm256_mul_pd(c.a1, u)), st.s2);
    st.s2 = _mm256_sub_pd(_mm256_mul_pd(c.b2, x), _mm256_mul_pd(c.a2, u));
    const __m256d y = _mm256_add_pd(_mm256_mul_pd(c.b0, u), st.t1);
    st.t1 = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c.b1, u), _mm256_mul_pd(c.a1, y)), st.t2);
    st.t2 = _mm256_sub_pd(_mm256_mul_pd(c.b2, u), _mm256_mul_pd(c.a2, y));
    return y;
}

__attribute__((target("avx"))) inline void updateQuadMeter(QuadMeter& meter, __m256d lr,
                                                           __m256d alpha) noexcept
{
    const __m256d rl = _mm256_shuffle_pd(lr, lr, 0x5);
    const __m256d mid = _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_add_pd(lr, rl));
    // Both lanes of mid hold the same value: L + R and R + L round alike.
    const __m256d lm = _mm256_blend_pd(lr, mid, 0xa);
    const __m256d rm = _mm256_blend_pd(rl, mid, 0xa);
    meter.squares = _mm256_add_pd(meter.squares,
                                  _mm256_mul_pd(alpha, _mm256_sub_pd(_mm256_mul_pd(lr, lr), meter.squares)));
    meter.products = _mm256_add_pd(
        meter.products, _mm256_mul_pd(alpha, _mm256_sub_pd(_mm256_mul_pd(lm, rm), meter.products)));
}
} // namespace

__attribute__((target("avx"))) void StereoMeters::processAvx(const float* left, const float* right,
                                                             int numSamples) noexcept
{
    auto& l = leftChannel;
    auto& r = rightChannel;
    const QuadCoefficients cut{
        pairOf(lowCutCoeffs.b0, highCutCoeffs.b0), pairOf(lowCutCoeffs.b1, highCutCoeffs.b1),
        pairOf(lowCutCoeffs.b2, highCutCoeffs.b2), pairOf(lowCutCoeffs.a1, highCutCoeffs.a1),
        pairOf(lowCutCoeffs.a2, highCutCoeffs.a2)};
    const QuadCoefficients upper{
        pairOf(lowUpperCoeffs.b0, highUpperCoeffs.b0), pairOf(lowUpperCoeffs.b1, highUpperCoeffs.b1),
        pairOf(lowUpperCoeffs.b2, highUpperCoeffs.b2), pairOf(lowUpperCoeffs.a1, highUpperCoeffs.a1),
        pairOf(lowUpperCoeffs.a2, highUpperCoeffs.a2)};
    QuadSections cutState{lanesOf(l.lowCut.s1, r.lowCut.s1, l.highCut.s1, r.highCut.s1),
                          lanesOf(l.lowCut.s2, r.lowCut.s2, l.highCut.s2, r.highCut.s2),
                          lanesOf(l.lowCut.t1, r.lowCut.t1, l.highCut.t1, r.highCut.t1),
                          lanesOf(l.lowCut.t2, r.lowCut.t2, l.highCut.t2, r.highCut.t2)};
    QuadSections upperState{lanesOf(l.lowUpper.s1, r.lowUpper.s1, l.highUpper.s1, r.highUpper.s1),
                            lanesOf(l.lowUpper.s2, r.lowUpper.s2, l.highUpper.s2, r.highUpper.s2),
                            lanesOf(l.lowUpper.t1, r.lowUpper.t1, l.highUpper.t1, r.highUpper.t1),
                            lanesOf(l.lowUpper.t2, r.lowUpper.t2, l.highUpper.t2, r.highUpper.t2)};
    auto& whole = wholeMeter;
    auto& [low, middle, high] = bandMeters;
    QuadMeter wholeAndLow{lanesOf(whole.ll, whole.rr, low.ll, low.rr),
                          lanesOf(whole.lr, whole.mm, low.lr, low.mm)};
    QuadMeter middleAndHigh{lanesOf(middle.ll, middle.rr, high.ll, high.rr),
                            lanesOf(middle.lr, middle.mm, high.lr, high.mm)};
    const __m256d a = _mm256_set1_pd(alpha);

    // What the cut pair gives for one sample: the high-pass output, which feeds the upper pair, and the
    // input of the meters of the whole signal and the low band.
    struct Split
    {
        __m256d above, wholeAndLow;
    };
    const auto cutStage = [&](int i) __attribute__((target("avx")))->Split
    {
        const __m128d x = _mm_set_pd((double) right[i], (double) left[i]);
        const __m256d bands = processQuad(cutState, _mm256_set_m128d(x, x), cut);
        // The split signals are kept at float precision, as the rest of the analysis stores its samples.
        const __m128d below = _mm_cvtps_pd(_mm_cvtpd_ps(_mm256_castpd256_pd128(bands)));
        return {_mm256_permute2f128_pd(bands, bands, 0x11), _mm256_set_m128d(below, x)};
    };
    const auto upperStage = [&](__m256d above) __attribute__((target("avx")))
    {
        return _mm256_cvtps_pd(_mm256_cvtpd_ps(processQuad(upperState, above, upper)));
    };
    const auto meterStage = [&](__m256d wholeAndLowInput, __m256d middleAndHighInput)
        __attribute__((target("avx")))
    {
        updateQuadMeter(wholeAndLow, wholeAndLowInput, a);
        updateQuadMeter(middleAndHigh, middleAndHighInput, a);
    };

    // The three stages run side by side on three samples in a row: the cut pair of sample i, the upper
    // pair of sample i - 1 and the meters of sample i - 2, so that the processor always has independent
    // work at hand while the long chain of one sample completes. Each stage sees its samples in order.
    const Split first = cutStage(0);
    if (numSamples == 1)
        meterStage(first.wholeAndLow, upperStage(first.above));
    else
    {
        __m256d earlierWholeAndLow = first.wholeAndLow;
        __m256d earlierMiddleAndHigh = upperStage(first.above);
        Split previous = cutStage(1);
        for (int i = 2; i < numSamples; ++i)
        {
            const Split current = cutStage(i);
            const __m256d previousMiddleAndHigh = upperStage(previous.above);
            meterStage(earlierWholeAndLow, earlierMiddleAndHigh);
            earlierWholeAndLow = previous.wholeAndLow;
            earlierMiddleAndHigh = previousMiddleAndHigh;
            previous = current;
        }
        const __m256d lastMiddleAndHigh = upperStage(previous.above);
        meterStage(earlierWholeAndLow, earlierMiddleAndHigh);
        meterStage(previous.wholeAndLow, lastMiddleAndHigh);
    }

    keepLanes(cutState.s1, l.lowCut.s1, r.lowCut.s1, l.highCut.s1, r.highCut.s1);
    keepLanes(cutState.s2, l.lowCut.s2, r.lowCut.s2, l.highCut.s2, r.highCut.s2);
    keepLanes(cutState.t1, l.lowCut.t1, r.lowCut.t1, l.highCut.t1, r.highCut.t1);
    keepLanes(cutState.t2, l.lowCut.t2, r.lowCut.t2, l.highCut.t2, r.highCut.t2);
    keepLanes(upperState.s1, l.lowUpper.s1, r.lowUpper.s1, l.highUpper.s1, r.highUpper.s1);
    keepLanes(upperState.s2, l.lowUpper.s2, r.lowUpper.s2, l.highUpper.s2, r.highUpper.s2);
    keepLanes(upperState.t1, l.lowUpper.t1, r.lowUpper.t1, l.highUpper.t1, r.highUpper.t1);
    keepLanes(upperState.t2, l.lowUpper.t2, r.lowUpper.t2, l.highUpper.t2, r.highUpper.t2);
    keepLanes(wholeAndLow.squares, whole.ll, whole.rr, low.ll, low.rr);
    keepLanes(wholeAndLow.products, whole.lr, whole.mm, low.lr, low.mm);
    keepLanes(middleAndHigh.squares, middle.ll, middle.rr, high.ll, high.rr);
    keepLanes(middleAndHigh.products, middle.lr, middle.mm, high.lr, high.mm);
}

StereoMeters::Reading StereoMeters::Meter::read() const noexcept
{
    Reading reading;

    const double product = ll * rr;
    if (product > kSilentProduct)
        reading.correlation = std::clamp(lr / std::sqrt(product), -1.0, 1.0);

    const double power = 0.5 * (ll + rr);
    if (power > kSilentLevel)
        reading.levelDb = 10.0 * std::log10(power);

    if (power > kSilentPower)
    {
        const double ratio = mm / power;
        const double loss = ratio < kSmallestMonoRatio ? kFullMonoLossDb : 10.0 * std::log10(ratio);
        // Rounding can lift the ratio of identical channels a hair above 1.
        reading.monoLossDb = std::min(0.0, std::max(kFullMonoLossDb, loss));
    }
    return reading;
}

} // namespace gv
