/*
 * Repairs a view record against a default-constructed one. Every double that is NaN or infinite
 * takes its factory value, the frequency axis is widened or capped, and a radar period outside the
 * four offered ones is reset. Integer fields other than the radar period pass through unchanged.
 */
#include "ViewSettings.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
void finiteOrDefault(double& value, double fallback)
{
    if (!std::isfinite(value))
        value = fallback;
}
} // namespace

bool isRadarMinutes(int32_t minutes)
{
    return minutes == 1 || minutes == 5 || minutes == 15 || minutes == 60;
}

ViewSettings sanitised(const ViewSettings& v)
{
    const ViewSettings factory;
    ViewSettings s = v;

    finiteOrDefault(s.overlap, factory.overlap);
    finiteOrDefault(s.avgSec, factory.avgSec);
    finiteOrDefault(s.fall, factory.fall);
    finiteOrDefault(s.peakHold, factory.peakHold);
    finiteOrDefault(s.slope, factory.slope);
    finiteOrDefault(s.freqLo, factory.freqLo);
    finiteOrDefault(s.freqHi, factory.freqHi);
    finiteOrDefault(s.rangeLo, factory.rangeLo);
    finiteOrDefault(s.rangeHi, factory.rangeHi);
    // Doubles are repaired before the axis rule, so it never compares non-finite values; freqLo
    // 15000 with freqHi 20000 ends as 15000..30000.
    finiteOrDefault(s.earSpl, factory.earSpl);

    // The axis always shows at least one octave, even if that takes it past 24 kHz.
    if (2.0 * s.freqLo > s.freqHi)
        s.freqHi = 2.0 * s.freqLo;
    else
        s.freqHi = std::min(s.freqHi, 24000.0);

    if (!isRadarMinutes(s.radarMin))
        s.radarMin = factory.radarMin;

    return s;
}

} // namespace gv
