#include "StereoMeters.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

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
} // namespace

void StereoMeters::prepare(double newSampleRate)
{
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
