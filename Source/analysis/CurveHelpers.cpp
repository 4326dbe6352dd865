#include "CurveHelpers.h"

#include "../traces/TraceGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gv
{

namespace
{

/** Full width at half maximum of a Gaussian in units of its sigma: 2 * sqrt(2 ln 2). */
constexpr double kFwhmPerSigma = 2.3548200450309493;

/** Widest half width a positive n can ask for (n = 1: floor(3 * 24 / 2.3548...) = 30). */
constexpr int kMaxHalfWidth = 30;

/** Gaussian-smooths count values in place. Output i is the weighted mean of the original values up to W
    points on either side, summed from left to right; a point whose window lies wholly within the span
    divides by the same sum of weights as every other such point, taken once. */
void smoothSpan(double* x, int count, int n)
{
    if (n <= 0 || count <= 0)
        return;

    const double sigma = (24.0 / n) / kFwhmPerSigma;
    const int halfWidth = std::min(kMaxHalfWidth, static_cast<int>(std::floor(3.0 * sigma)));

    if (halfWidth == 0)
        return;

    // The window's weights from its left end to its right.
    const int taps = 2 * halfWidth + 1;
    std::array<double, 2 * kMaxHalfWidth + 1> weight{};
    for (int k = 0; k <= halfWidth; ++k)
        weight[static_cast<size_t>(halfWidth - k)] = weight[static_cast<size_t>(halfWidth + k)] =
            std::exp(-0.5 * (k / sigma) * (k / sigma));
    double wholeNorm = 0.0;
    for (int t = 0; t < taps; ++t)
        wholeNorm += weight[static_cast<size_t>(t)];

    // Called for every live curve of every publication and frame: the originals of a curve of the band
    // grid are copied onto the stack, only longer spans into the heap.
    constexpr int kOnStack = 1024;
    std::array<double, kOnStack> stacked;
    std::vector<double> heaped;
    double* original = stacked.data();
    if (count > kOnStack)
    {
        heaped.assign(x, x + count);
        original = heaped.data();
    }
    else
        std::copy(x, x + count, original);
    for (int i = 0; i < count; ++i)
    {
        const int first = std::max(0, i - halfWidth);
        const int last = std::min(count - 1, i + halfWidth);
        const double* g = weight.data() + (first - i + halfWidth);
        const double* v = original + first;
        const int reach = last - first + 1;
        double sum = 0.0;
        if (reach == taps)
        {
            for (int t = 0; t < taps; ++t)
                sum += g[t] * v[t];
            x[i] = sum / wholeNorm;
            continue;
        }
        double norm = 0.0;
        for (int t = 0; t < reach; ++t)
        {
            sum += g[t] * v[t];
            norm += g[t];
        }
        x[i] = sum / norm;
    }
}

} // namespace

void smoothGauss(std::vector<double>& curve, int n)
{
    smoothSpan(curve.data(), static_cast<int>(curve.size()), n);
}

void smoothLive(std::vector<double>& curve, int n, SmoothShape shape)
{
    if (n <= 0 || curve.empty())
        return;

    if (shape == SmoothShape::Calm)
    {
        smoothGauss(curve, n);
        return;
    }

    // A drawn curve: exp and log are several times faster than pow and log10 and differ from them in the
    // last bits only, far below anything a pixel shows. Stored curves keep the exact forms.
    constexpr double kPowerPerDb = 0.23025850929940458; // ln 10 / 10
    constexpr double kDbPerPower = 4.3429448190325175;  // 10 / ln 10
    for (auto& v : curve)
        v = std::exp(v * kPowerPerDb);

    smoothGauss(curve, n);

    for (auto& p : curve)
        p = std::log(std::max(1e-20, p)) * kDbPerPower;
}

std::vector<double> smoothRuns(std::vector<double> curve, int n)
{
    if (n <= 0)
        return curve;

    const int size = static_cast<int>(curve.size());
    int i = 0;

    while (i < size)
    {
        if (!hasData(curve[static_cast<size_t>(i)]))
        {
            ++i;
            continue;
        }

        const int start = i;
        while (i < size && hasData(curve[static_cast<size_t>(i)]))
            ++i;

        smoothSpan(curve.data() + start, i - start, n);
    }

    return curve;
}

std::vector<double> combineEnergy(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out(std::min(a.size(), b.size()), kNoData);

    for (size_t i = 0; i < out.size(); ++i)
    {
        const bool inA = hasData(a[i]);
        const bool inB = hasData(b[i]);

        if (inA && inB)
            out[i] = 10.0 * std::log10((std::pow(10.0, a[i] / 10.0) + std::pow(10.0, b[i] / 10.0)) * 0.5);
        else if (inA)
            out[i] = a[i];
        else if (inB)
            out[i] = b[i];
    }

    return out;
}

} // namespace gv
