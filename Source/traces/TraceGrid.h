#pragma once

#include <cmath>

namespace gv
{

/** Points of every stored curve: 24 per octave from 5 Hz, point 293 at about 23 662 Hz. */
constexpr int kGridPoints = 294;

/** The value of a curve point without data. Test with hasData(), never by equality. */
constexpr double kNoData = -1000.0;

/** Rows of the trace store (indices 0-63). */
constexpr int kMaxTraces = 64;

/** Sections of one row (indices 0-15). */
constexpr int kMaxSections = 16;

/** Characters (code points) a stored trace name may hold. */
constexpr int kMaxNameChars = 32;

/** The frequency of grid point j in Hz: 5 * 2^(j / 24). */
inline double gridFrequency(int j)
{
    return 5.0 * std::pow(2.0, j / 24.0);
}

/** True when a curve value holds data (is above -999 dB); false for kNoData and NaN. */
constexpr bool hasData(double v)
{
    return v > -999.0;
}

} // namespace gv
