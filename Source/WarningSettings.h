#pragma once

#include <array>
#include <cstdint>

namespace gv
{

/** The six warnings, in the order of every list that shows or stores them. */
enum class Warn : int32_t
{
    BassWide = 0,
    BassPhase = 1,
    MonoLoss = 2,
    TruePeak = 3,
    Loudness = 4,
    Crushed = 5
};

constexpr int kNumWarnings = 6;

/** Ids of the warnings in `Warn` order; "on_" + id is the key of the enable flag. */
constexpr std::array<const char*, kNumWarnings> kWarnIds{
    {"bassWide", "bassPhase", "monoLoss", "truePeak", "loudness", "crushed"}};

/** Loudness presets: index 0..3 sets `lufsTarget`, 4 means no preset. */
constexpr int kNumLufsPresets = 5;
constexpr int kNoLufsPreset = 4;
constexpr std::array<const char*, kNumLufsPresets - 1> kLufsPresetLabels{
    {"SPOTIFY", "YOUTUBE", "APPLE", "CD / CLUB"}};
constexpr std::array<double, kNumLufsPresets - 1> kLufsPresetTargets{{-14.0, -14.0, -16.0, -9.0}};

/** Which warnings are enabled and their thresholds. A default-constructed record holds the factory
    settings. */
struct WarningSettings
{
    std::array<bool, kNumWarnings> warnOn{{true, true, true, true, true, true}};
    double bassCutHz = 150.0;
    double bassWideCorr = 0.5;
    double bassWideSec = 1.0;
    double bassPhaseCorr = 0.0;
    double bassPhaseSec = 0.5;
    double monoLossDb = 3.0;
    double monoLossSec = 1.0;
    double tpCeilingDb = -0.1;
    int32_t lufsPreset = kNoLufsPreset;
    double lufsTarget = -7.0;
    double lufsTolerance = 1.0;
    double minPlrDb = 8.0;
    double silenceLufs = -60.0;
};

/** Returns a copy with non-finite thresholds replaced by their defaults and every threshold clamped to
    its range; `warnOn` and `lufsPreset` are copied as they are. */
WarningSettings clamped(const WarningSettings& w);

/** Chooses loudness preset `index` (0..3): sets `lufsPreset` and `lufsTarget`, nothing else. */
void applyLufsPreset(WarningSettings& w, int index);

/** Sets the loudness ceiling by hand, which leaves any preset. */
void setLufsTargetByHand(WarningSettings& w, double lufs);

} // namespace gv
