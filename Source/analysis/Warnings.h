#pragma once

#include "../WarningSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gv
{

/** State of one warning as published in the snapshot. */
struct WarnState
{
    bool active = false;
    int32_t band = 0; ///< MonoLoss: the band 0..2 concerned; 0 for the other warnings
    double lo = 0.0;  ///< lower edge of the frequency range concerned, Hz (0 when none)
    double hi = 0.0;  ///< upper edge, Hz (0 when none)
};

/** One activation in the warning history. */
struct WarnEvent
{
    int32_t warning = 0; ///< a `Warn` value
    double time = 0.0;   ///< seconds on the warning clock
    double value = 0.0;  ///< the measurement that triggered it
};

/** Everything one evaluation of the warnings looks at. The defaults are the no-signal values. */
struct WarnInputs
{
    double momentary = -100.0;      ///< LUFS, -100 = none
    double shortTerm = -100.0;      ///< LUFS, -100 = none
    double integrated = -100.0;     ///< LUFS, -100 = none
    double recentTruePeak = -240.0; ///< dBTP, largest true peak since the previous evaluation
    double maxTruePeak = -240.0;    ///< dBTP, maximum since RESET
    bool stereo = true;             ///< the input has two channels
    double lowsCorrelation = 0.0;   ///< correlation of band 0
    std::array<double, 3> bandLevels{{-200.0, -200.0, -200.0}}; ///< dB, 10·log10((<L²> + <R²>) / 2)
    double wholeLevel = -200.0;                                 ///< dB, same measure over the whole signal
    std::array<double, 3> monoLoss{{0.0, 0.0, 0.0}};            ///< dB lost per band in the mono sum
};

/** The six warnings with their timers, clock and history.

    Band warnings (BassWide, BassPhase, MonoLoss) turn on after their condition has held for their
    time in a row and off after it has failed for that long; TruePeak and Loudness turn on at once and
    off 2 s after their condition last held; Crushed follows its condition. Every switch from off to
    on is logged; the history keeps the newest 100 activations.

    update() never allocates: the history's storage is reserved at construction. */
class Warnings
{
public:
    static constexpr int kMaxHistory = 100;

    Warnings();

    /** Evaluates all six warnings once for a publication that covers `seconds` of time, then logs
        every warning that has just turned on. */
    void update(const WarnInputs& in, const WarningSettings& settings, double seconds) noexcept;

    /** Turns every warning off and clears the timers, the clock and the history. */
    void reset() noexcept;

    const std::array<WarnState, kNumWarnings>& states() const noexcept { return warnStates; }
    const WarnState& state(Warn w) const noexcept { return warnStates[(std::size_t) w]; }

    /** Activations, oldest first, at most kMaxHistory. */
    const std::vector<WarnEvent>& history() const noexcept { return events; }

    /** Seconds of evaluations since construction or the last reset(). */
    double clock() const noexcept { return warnClock; }

private:
    /** Advances warning w by dt: it turns on once `condition` has held for onTime and off once it has
        failed for offTime (both with a 1e-9 s allowance for the rounding of summed durations). A
        disabled warning is off with both timers at 0. */
    void step(Warn w, bool enabled, bool condition, double onTime, double offTime, double dt) noexcept;

    /** The band with real signal whose mono loss is lowest, or -1 when no band carries signal. */
    static int selectMonoLossBand(const WarnInputs& in) noexcept;

    std::array<WarnState, kNumWarnings> warnStates{};
    std::array<double, kNumWarnings> onTimers{};
    std::array<double, kNumWarnings> offTimers{};
    double warnClock = 0.0;
    std::vector<WarnEvent> events;
};

} // namespace gv
