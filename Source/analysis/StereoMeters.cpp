#include "StereoMeters.h"

#include <algorithm>
#include <cmath>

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

void StereoMeters::process(const float* left, const float* right, int numSamples) noexcept
{
    if (alpha <= 0.0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const double l = left[i];
        const double r = right[i];
        wholeMeter.update(l, r, alpha);

        // The split signals are kept at float precision, as the rest of the analysis stores its samples.
        const double hl = leftChannel.highCut.process(l, highCutCoeffs);
        const double hr = rightChannel.highCut.process(r, highCutCoeffs);
        const float lowL = (float) leftChannel.lowCut.process(l, lowCutCoeffs);
        const float lowR = (float) rightChannel.lowCut.process(r, lowCutCoeffs);
        const float midL = (float) leftChannel.lowUpper.process(hl, lowUpperCoeffs);
        const float midR = (float) rightChannel.lowUpper.process(hr, lowUpperCoeffs);
        const float highL = (float) leftChannel.highUpper.process(hl, highUpperCoeffs);
        const float highR = (float) rightChannel.highUpper.process(hr, highUpperCoeffs);

        bandMeters[0].update(lowL, lowR, alpha);
        bandMeters[1].update(midL, midR, alpha);
        bandMeters[2].update(highL, highR, alpha);
    }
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
