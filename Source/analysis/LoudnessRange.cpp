/*
 * Keeps each short-term value that passes the absolute gate. value() recomputes the range from all
 * of them on every call: their power mean less 20 LU sets a relative gate, and the values above it
 * are sorted so two interpolated percentiles can be read off.
 */
#include "LoudnessRange.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -20.0;
constexpr double kLow = 0.10;
constexpr double kHigh = 0.95;

/** The value below which a fraction p of the sorted values lie, interpolated between neighbours. */
double percentile(const std::vector<double>& sorted, double p)
{
    // With eleven values, p = 0.95 lands at 9.5, halfway between the last two; a single value
    // gives position 0 and a range of 0.
    const double position = p * (double) (sorted.size() - 1);
    const size_t below = (size_t) position;
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (position - (double) below) * (sorted[above] - sorted[below]);
}
} // namespace

void LoudnessRange::add(double shortTermLufs)
{
    if (shortTermLufs > kAbsoluteGate)
        windows.push_back(shortTermLufs);
}

double LoudnessRange::value() const
{
    if (windows.empty())
        return -100.0;

    double energy = 0.0;
    for (const double l : windows)
        energy += std::pow(10.0, l / 10.0);
    const double gate = 10.0 * std::log10(energy / (double) windows.size()) + kRelativeGate;

    std::vector<double> kept;
    kept.reserve(windows.size());
    for (const double l : windows)
        if (l > gate)
            kept.push_back(l);
    if (kept.empty())
        return -100.0;

    std::sort(kept.begin(), kept.end());
    return percentile(kept, kHigh) - percentile(kept, kLow);
}

} // namespace gv
