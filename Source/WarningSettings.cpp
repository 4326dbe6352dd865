/*
 * Keeps warning settings inside their ranges and the loudness preset in step with its target:
 * clamped repairs a copy threshold by threshold, applyLufsPreset takes a preset's target, and a
 * target set by hand drops the preset.
 */
#include "WarningSettings.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
void limit(double& value, double fallback, double lo, double hi)
{
    // Non-finite values take the factory value, not a bound: a bassCutHz of 500 becomes 300, and a
    // NaN becomes 150.
    value = std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}
} // namespace

WarningSettings clamped(const WarningSettings& w)
{
    const WarningSettings factory;
    WarningSettings c = w;
    limit(c.bassCutHz, factory.bassCutHz, 40.0, 300.0);
    limit(c.bassWideCorr, factory.bassWideCorr, 0.0, 1.0);
    limit(c.bassWideSec, factory.bassWideSec, 0.1, 5.0);
    limit(c.bassPhaseCorr, factory.bassPhaseCorr, -1.0, 0.5);
    limit(c.bassPhaseSec, factory.bassPhaseSec, 0.1, 5.0);
    limit(c.monoLossDb, factory.monoLossDb, 1.0, 12.0);
    limit(c.monoLossSec, factory.monoLossSec, 0.1, 5.0);
    limit(c.tpCeilingDb, factory.tpCeilingDb, -3.0, 0.0);
    limit(c.lufsTarget, factory.lufsTarget, -24.0, -6.0);
    limit(c.lufsTolerance, factory.lufsTolerance, 0.5, 3.0);
    limit(c.minPlrDb, factory.minPlrDb, 4.0, 14.0);
    limit(c.silenceLufs, factory.silenceLufs, -80.0, -40.0);
    return c;
}

void applyLufsPreset(WarningSettings& w, int index)
{
    // kNoLufsPreset is refused too, so the four-entry target table is never read out of range.
    if (index < 0 || index >= kNoLufsPreset)
        return;
    w.lufsPreset = index;
    w.lufsTarget = kLufsPresetTargets[(size_t) index];
}

void setLufsTargetByHand(WarningSettings& w, double lufs)
{
    w.lufsTarget = lufs;
    w.lufsPreset = kNoLufsPreset;
}

} // namespace gv
