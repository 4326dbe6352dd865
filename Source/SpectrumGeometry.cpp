/*
 * Pure geometry for the spectrum plot, with no state of its own: every function works on the
 * PlotAxes window and sizes it is given. It maps frequency and level to pixels on a logarithmic
 * frequency axis and back, and picks the grid steps and labels. clampZoom keeps zoom windows
 * inside the settings' range, and zoomAround and panZoom build their windows and then pass them
 * through it. The rest serves the curves: snapping a pointer to a nearby peak, interpolating a
 * curve at any frequency, and monotone tangents for drawing smooth curves.
 */
#include "SpectrumGeometry.h"

#include <algorithm>
#include <cmath>

namespace gv
{

double axisX(const PlotAxes& a, double hz, double x, double width)
{
    // The fraction along the axis is ln(hz/lo)/ln(hi/lo); on 20..20000, 632.5 Hz gives 0.5. It is
    // not clamped, so frequencies outside lo..hi land outside the given width.
    return x + width * std::log(hz / a.lo) / std::log(a.hi / a.lo);
}

double axisHz(const PlotAxes& a, double x, double left, double width)
{
    return a.lo * std::pow(a.hi / a.lo, (x - left) / width);
}

double axisY(const PlotAxes& a, double level, double hz, double slope, double y, double height)
{
    // The tilt adds slope times octaves from 1 kHz: at 4 kHz with slope 3 the level rises by 6 dB.
    // The clamp pins off-scale levels to the top or bottom edge.
    const double tilted = level + slope * std::log2(hz / 1000.0);
    return y + height * std::clamp((a.top - tilted) / (a.top - a.bottom), 0.0, 1.0);
}

// Spans above 96 dB use 12/24 dB steps, spans of 30 dB or less use 3/6, and everything between
// uses 6/12; an 80 dB span gets 6/12.
LevelSteps levelSteps(double span)
{
    if (span > 96.0)
        return {12.0, 24.0};
    if (span <= 30.0)
        return {3.0, 6.0};
    return {6.0, 12.0};
}

bool narrowAxis(double lo, double hi)
{
    return hi / lo < 5.0;
}

bool labelledMultiple(int m, bool narrow)
{
    return narrow || m == 1 || m == 2 || m == 5;
}

std::string frequencyLabel(double hz)
{
    // The small offset stops a value just below an integer from truncating one step down. The kHz
    // part is truncated, so 1500 Hz reads "1k".
    if (hz >= 1000.0)
        return std::to_string(static_cast<long long>(hz / 1000.0 + 1e-9)) + "k";
    return std::to_string(static_cast<long long>(hz + 1e-9));
}

PlotAxes clampZoom(const PlotAxes& wanted, const PlotAxes& range)
{
    // A window that already obeys the limits is kept exactly, so zooming one axis never nudges the other.
    PlotAxes z = wanted;
    // Widths are compared as log frequency ratios; minSigma is a third of an octave unless the
    // range itself is narrower.
    const double maxSigma = std::log(range.hi / range.lo);
    const double minSigma = std::min(maxSigma, std::log(2.0) / 3.0);
    const double wantedSigma = std::log(wanted.hi / wanted.lo);
    if (!(wanted.lo >= range.lo && wanted.hi <= range.hi && wantedSigma >= minSigma &&
          wantedSigma <= maxSigma))
    {
        const double sigma = std::clamp(wantedSigma, minSigma, maxSigma);
        // The max keeps the clamp's upper bound at or above range.lo when sigma equals the whole
        // range, as std::clamp requires. Example: range 20..20000 and wanted 10..40 keep a width
        // of ln 4 but move to 20..80.
        z.lo = std::clamp(wanted.lo, range.lo, std::max(range.lo, range.hi / std::exp(sigma)));
        z.hi = z.lo * std::exp(sigma);
    }

    const double maxSpan = range.top - range.bottom;
    const double minSpan = std::min(maxSpan, 12.0);
    const double wantedSpan = wanted.top - wanted.bottom;
    if (!(wanted.bottom >= range.bottom && wanted.top <= range.top && wantedSpan >= minSpan &&
          wantedSpan <= maxSpan))
    {
        const double span = std::clamp(wantedSpan, minSpan, maxSpan);
        // The min keeps the lower bound at or below range.top, so the window of span dB ends up
        // fully inside the range.
        z.top = std::clamp(wanted.top, std::min(range.bottom + span, range.top), range.top);
        z.bottom = z.top - span;
    }
    return z;
}

PlotAxes zoomAround(double fx, double fy, double kf, double kl, const PlotAxes& start, const PlotAxes& range)
{
    fx = std::clamp(fx, 0.0, 1.0);
    fy = std::clamp(fy, 0.0, 1.0);
    const double maxSigma = std::log(range.hi / range.lo);
    const double sigma0 = std::log(start.hi / start.lo);
    const double sigma = std::clamp(sigma0 / kf, std::min(maxSigma, std::log(2.0) / 3.0), maxSigma);
    // The log frequency under the pointer. Placing the new lo at under - fx * sigma keeps that
    // frequency at the same fraction. On 20..20000 with fx 0.5 and kf 2, 632.5 Hz stays centred
    // and the window becomes about 112.5..3557 Hz.
    const double under = std::log(start.lo) + fx * sigma0;

    const double maxSpan = range.top - range.bottom;
    const double span0 = start.top - start.bottom;
    const double span = std::clamp(span0 / kl, std::min(maxSpan, 12.0), maxSpan);
    const double level = start.top - fy * span0;

    PlotAxes z = start;
    // A factor of exactly 1 leaves that axis as start, so zooming one axis does not move the other
    // through rounding.
    if (kf != 1.0)
    {
        z.lo = std::exp(under - fx * sigma);
        z.hi = z.lo * std::exp(sigma);
    }
    if (kl != 1.0)
    {
        z.top = level + fy * span;
        z.bottom = z.top - span;
    }
    return clampZoom(z, range);
}

PlotAxes panZoom(double dx, double dy, double width, double height, const PlotAxes& start,
                 const PlotAxes& range)
{
    PlotAxes z;
    // Dragging right (positive dx) gives k below 1, so the window moves to lower frequencies and
    // the content follows the pointer. On 20..20000 at width 800, dx 80 halves lo, and clampZoom
    // then pushes the window back to 20 Hz. The max guards against a zero size.
    const double k = std::pow(start.hi / start.lo, -dx / std::max(width, 1.0));
    z.lo = start.lo * k;
    z.hi = start.hi * k;
    const double r = (start.top - start.bottom) * dy / std::max(height, 1.0);
    z.bottom = start.bottom + r;
    z.top = start.top + r;
    return clampZoom(z, range);
}

bool sameAxes(const PlotAxes& a, const PlotAxes& b)
{
    // Values are compared absolutely when below magnitude 1 and relatively above it.
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(y)); };
    return same(a.lo, b.lo) && same(a.hi, b.hi) && same(a.bottom, b.bottom) && same(a.top, b.top);
}

double snapToPeak(const std::vector<double>& hz, const std::vector<double>& db, double f)
{
    const size_t n = std::min(hz.size(), db.size());
    size_t best = 0;
    // Only peaks strictly closer than a sixth of an octave can win. Index 0 works as the not-found
    // marker because the loop never tests the first bin.
    double bestDistance = 1.0 / 6.0;
    for (size_t k = 1; k + 1 < n; ++k)
    {
        // A peak needs a strict rise on its left but allows a flat right side, so on a flat top
        // the first bin counts.
        if (!(db[k - 1] < db[k] && db[k] >= db[k + 1]))
            continue;
        const double distance = std::abs(std::log2(hz[k] / f));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = k;
        }
    }
    if (best == 0)
        return f;
    const double c = db[best - 1] - 2.0 * db[best] + db[best + 1];
    // The vertex offset of the parabola through the three bins, limited to half a bin and applied
    // as a ratio of log frequency. For dB values -10, -4, -6: c is -8 and delta is 0.25, a quarter
    // bin towards the higher neighbour. A non-negative c leaves the bin centre.
    const double delta = c < 0.0 ? std::clamp((db[best - 1] - db[best + 1]) * 0.5 / c, -0.5, 0.5) : 0.0;
    return hz[best] * std::pow(hz[best + 1] / hz[best], delta);
}

double valueAtFrequency(const std::vector<double>& hz, const std::vector<double>& db, double h)
{
    if (hz.size() != db.size() || hz.size() < 2)
        return -200.0;
    const auto above = std::upper_bound(hz.begin(), hz.end(), h);
    // The upper bound is clamped into 1..size-1, so h below the first bin or above the last uses
    // the end segment, and the clamp on t then returns the end value. This relies on hz being
    // ascending.
    const size_t i1 = std::clamp<size_t>(static_cast<size_t>(above - hz.begin()), 1, hz.size() - 1);
    const size_t i0 = i1 - 1;
    const double span = std::log(hz[i1] / hz[i0]);
    const double t = span > 0.0 ? std::clamp(std::log(h / hz[i0]) / span, 0.0, 1.0) : 0.0;
    // For hz 100 and 200 with db -10 and -20, h 141.4 gives t 0.5 and -15.
    return db[i0] + (db[i1] - db[i0]) * t;
}

double nextListenQ(double q, bool up)
{
    // Each step scales Q by 1.15: Q 10 becomes 11.5 going up and about 8.7 going down.
    return std::clamp(up ? q * 1.15 : q / 1.15, 5.0, 60.0);
}

void monotoneTangents(const float* x, const float* y, int n, float* t)
{
    // With no points nothing is written; a single point gets a flat tangent.
    if (n <= 0)
        return;
    if (n == 1)
    {
        t[0] = 0.0f;
        return;
    }
    const auto secant = [x, y](int k)
    { return x[k + 1] > x[k] ? (y[k + 1] - y[k]) / (x[k + 1] - x[k]) : 0.0f; };
    // One pass, each secant worked out once: a point's tangent is the mean of its two secants, then
    // limited by the segment on its left and the segment on its right in turn (Fritsch-Carlson).
    float s = secant(0);
    t[0] = s;
    for (int k = 0; k + 1 < n; ++k)
    {
        const float next = k + 2 < n ? secant(k + 1) : 0.0f;
        // An inner point takes the mean of its two secants when they share a sign, and 0 at a
        // local extreme or next to a flat segment. The last point takes the last secant. Example:
        // y of 0, 1, 1 gives the middle point tangent 0, and the flat second segment then also
        // zeroes its right end.
        t[k + 1] = k + 2 < n ? (s * next > 0.0f ? 0.5f * (s + next) : 0.0f) : s;
        if (s == 0.0f)
        {
            t[k] = 0.0f;
            t[k + 1] = 0.0f;
        }
        else
        {
            // t[k] may already have been limited by the previous segment and is limited again
            // here, so a point satisfies the segments on both its sides.
            if (t[k] / s > 3.0f)
                t[k] = 3.0f * s;
            if (t[k + 1] / s > 3.0f)
                t[k + 1] = 3.0f * s;
        }
        s = next;
    }
}

double stripY(double v, double r, double y, double h)
{
    // Maps -r..r onto the bottom..top of the area, with zero in the middle and values beyond the
    // scale pinned to an edge. For r 12 and h 72, 6 dB lands 18 pixels below y.
    return y + h / 2.0 - std::clamp(v, -r, r) / r * h / 2.0;
}

} // namespace gv
