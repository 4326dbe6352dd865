#pragma once

#include "Trace.h"
#include "TraceRef.h"

#include <optional>
#include <vector>

namespace gv
{

/** Level matching of two curves, shared by the delta strip and the star's level follow: both are
    smoothed at 1/kLevelMatchSmoothing octave first, the live curve counts from kLevelMatchMinSeconds
    of live average on, and a match is limited to +-kMaxLevelMatchDb. */
constexpr int kLevelMatchSmoothing = 3;
constexpr double kLevelMatchMinSeconds = 3.0;
constexpr double kMaxLevelMatchDb = 24.0;

/** The mean of a - b over the points from 100 Hz to 10 kHz where both hold data and a is above
    -90 dB, rounded to 0.1 dB; nothing when no point counts or the mean is not finite. */
std::optional<double> meanLevelDifference(const std::vector<double>& a, const std::vector<double>& b);

/** True when r can be a delta operand now: the live mix always; the star when the row holding it is
    visible and has a curve; a row or section when it exists, is visible (a section's row too) and
    has a curve. */
bool deltaRefOk(const std::vector<Trace>& rows, TraceRef r);

/** The delta curve A - (B + r) at 1/3 octave, where r matches B to A in level: the star row's offset
    when live is compared with the star, otherwise the mean difference from 100 Hz to 10 kHz rounded
    to 0.1 dB and limited to +-24 dB. An unusable pair falls back to live - star. The live curve
    counts only once liveSeconds >= 3. Returns an empty curve when no curve can be made; otherwise
    writes r to matched when it is not null. */
std::vector<double> stripCurve(const std::vector<Trace>& rows, const DeltaPair& pair,
                               const std::vector<double>& live, double liveSeconds, double* matched);

} // namespace gv
