#pragma once

#include <string>
#include <vector>

namespace gv
{

/** The frequency and level window of the spectrum plot: what is shown, zoomed or not. */
struct PlotAxes
{
    double lo = 20.0;
    double hi = 20000.0;
    double bottom = -80.0;
    double top = 0.0;
};

/** The x of frequency hz on a logarithmic axis lo..hi mapped onto x..x + width. */
double axisX(const PlotAxes& a, double hz, double x, double width);

/** The frequency under x on the same axis (not clamped to lo..hi). */
double axisHz(const PlotAxes& a, double x, double left, double width);

/** The y of a level at frequency hz, tilted by slope dB per octave around 1 kHz and clamped into
    y..y + height (top at y). */
double axisY(const PlotAxes& a, double level, double hz, double slope, double y, double height);

/** Minor and major steps of the level grid for a span of top - bottom dB. */
struct LevelSteps
{
    double minor = 6.0;
    double major = 12.0;
};

LevelSteps levelSteps(double span);

/** True when the frequency axis is narrow (hi / lo below 5): then every multiple 1..9 of every decade
    from 1 Hz gets its grid line and label; otherwise the decades start at 10 Hz and only 1, 2 and 5
    are labelled. */
bool narrowAxis(double lo, double hi);

/** True when multiple m (1..9) of a decade carries a frequency label. */
bool labelledMultiple(int m, bool narrow);

/** The frequency label: "2k" for 2000, "500" for 500. */
std::string frequencyLabel(double hz);

/** Clamps a zoom window to the settings' range: at least a third of an octave and 12 dB unless the
    range itself is narrower, never beyond the range. */
PlotAxes clampZoom(const PlotAxes& wanted, const PlotAxes& range);

/** A zoom window that narrows start by kf in frequency and kl in level around the point at fractions
    fx (from the left) and fy (from the top) of the plot, keeping what lies under that point in place,
    clamped as clampZoom does. */
PlotAxes zoomAround(double fx, double fy, double kf, double kl, const PlotAxes& start, const PlotAxes& range);

/** A zoom window moved by dx, dy pixels of a plot of the given size from start, clamped. */
PlotAxes panZoom(double dx, double dy, double width, double height, const PlotAxes& start,
                 const PlotAxes& range);

/** True when the window equals the range within 1e-6 (relative above a magnitude of 1). */
bool sameAxes(const PlotAxes& a, const PlotAxes& b);

/** The frequency of the nearest peak of curve db (over bins hz) within a sixth of an octave of f,
    refined by a parabola through its neighbours; f itself when there is none. */
double snapToPeak(const std::vector<double>& hz, const std::vector<double>& db, double f);

/** The curve's value at h, linear in log frequency between the two bins around h; -200 when the
    arrays differ in length or hold fewer than two points. */
double valueAtFrequency(const std::vector<double>& hz, const std::vector<double>& db, double h);

/** The listening Q after one wheel step up or down, within 5..60. */
double nextListenQ(double q, bool up);

/** Tangents of a monotone cubic through n points (x ascending), written to t: each segment k is then
    the Bezier with controls (x(k) + h, y(k) + t(k) h) and (x(k+1) - h, y(k+1) - t(k+1) h), h being a
    third of the segment's width. Never overshoots a point's neighbours. */
void monotoneTangents(const float* x, const float* y, int n, float* t);

/** The level on the delta strip's curve area (top y, height h) of v on a scale of +-r dB. */
double stripY(double v, double r, double y, double h);

} // namespace gv
