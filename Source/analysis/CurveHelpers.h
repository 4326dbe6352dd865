#pragma once

#include "../ViewSettings.h"

#include <vector>

namespace gv
{

/** Smooths a curve on the 24-points-per-octave band grid with a Gaussian whose full width at half
    maximum is 1/n octave (24/n points). The kernel is renormalised where it meets the curve's ends,
    so a flat curve stays flat. Does nothing when n <= 0 or the curve is empty. Never allocates. */
void smoothGauss(std::vector<double>& curve, int n);

/** Smooths a live spectrum curve at 1/n octave: Calm averages the dB values, True averages power and
    floors the result at -200 dB. Does nothing when n <= 0 or the curve is empty. Never allocates. */
void smoothLive(std::vector<double>& curve, int n, SmoothShape shape);

/** Returns the curve with every maximal run of points holding data (above -999 dB) smoothed on its
    own at 1/n octave; points without data keep their values. n <= 0 returns the curve unchanged. */
std::vector<double> smoothRuns(std::vector<double> curve, int n);

/** Returns the power mean of two curves, as long as the shorter one. A point where only one curve
    holds data takes that value; a point where neither does is -1000 (no data). */
std::vector<double> combineEnergy(const std::vector<double>& a, const std::vector<double>& b);

} // namespace gv
