/*
 * Evaluates the six warnings once per publication from measured loudness, true peak, correlation
 * and band levels, and logs each off-to-on switch in a bounded history. update() snapshots which
 * warnings were active, runs step() once per warning with its condition and on/off times, then
 * compares against the snapshot to find new activations. step() is the only place that changes a
 * warning's timers and active flag; reset() clears all of that shared state together.
 */
#include "Warnings.h"

namespace gv
{

namespace
{
/** Displayed frequency range of the warnings' bands, Hz. */
constexpr double kLowestHz = 20.0;
// Together with the bass cutoff from the settings, these split the display into bands 0..2: lowest
// to cutoff, cutoff to 5 kHz, 5 kHz to highest.
constexpr double kMidTopHz = 5000.0;
constexpr double kHighestHz = 20000.0;

/** A band carries real signal when it is above this level and not this far below the whole signal. */
constexpr double kPresentLevelDb = -70.0;
// Example: a band at -50 dB with the whole signal at -15 dB passes the first test but fails the
// second (-50 is not above -45), so it counts as carrying no signal.
constexpr double kPresentBelowWholeDb = 30.0;

/** At or below this the integrated loudness holds no programme (-100 means none), so no PLR exists. */
constexpr double kCrushedMinIntegrated = -70.0;

/** TruePeak and Loudness stay on this long after their condition last held. */
constexpr double kHoldOffSec = 2.0;

/** Durations are sums of many publication lengths; this keeps "held for T" true when the sum lands a
    rounding error short of T. */
constexpr double kTimeAllowance = 1e-9;

bool carriesSignal(double level, double wholeLevel)
{
    return level > kPresentLevelDb && level > wholeLevel - kPresentBelowWholeDb;
}

// Warn values double as positions in every per-warning array here.
std::size_t index(Warn w)
{
    return (std::size_t) w;
}
} // namespace

// Reserving the full capacity here is what lets update() append events without allocating.
Warnings::Warnings()
{
    events.reserve(kMaxHistory);
}

void Warnings::reset() noexcept
{
    warnStates.fill(WarnState{});
    onTimers.fill(0.0);
    offTimers.fill(0.0);
    warnClock = 0.0;
    events.clear();
}

// Scans bands 0, 1 and 2 in order and keeps a band only when its loss is strictly lower, so on a
// tie the lower band wins. Example: losses {-1, -6, -2} with all bands carrying signal select band
// 1.
int Warnings::selectMonoLossBand(const WarnInputs& in) noexcept
{
    int selected = -1;
    for (int b = 0; b < 3; ++b)
        if (carriesSignal(in.bandLevels[(std::size_t) b], in.wholeLevel) &&
            (selected < 0 || in.monoLoss[(std::size_t) b] < in.monoLoss[(std::size_t) selected]))
            selected = b;
    return selected;
}

void Warnings::step(Warn w, bool enabled, bool condition, double onTime, double offTime, double dt) noexcept
{
    const std::size_t i = index(w);
    if (!enabled)
    {
        warnStates[i].active = false;
        onTimers[i] = 0.0;
        offTimers[i] = 0.0;
        return;
    }
    if (condition)
    {
        offTimers[i] = 0.0;
        onTimers[i] += dt;
        // With onTime 0 the test passes on the first call where the condition holds, so TruePeak,
        // Loudness and Crushed switch on in the same evaluation; with offTime 0 Crushed likewise
        // switches off at once.
        if (onTimers[i] >= onTime - kTimeAllowance)
            warnStates[i].active = true;
    }
    else
    {
        onTimers[i] = 0.0;
        offTimers[i] += dt;
        if (offTimers[i] >= offTime - kTimeAllowance)
            warnStates[i].active = false;
    }
}

void Warnings::update(const WarnInputs& in, const WarningSettings& s, double seconds) noexcept
{
    warnClock += seconds;
    // Snapshot taken before any step(), so the loop at the end sees only switches that happened in
    // this call.
    std::array<bool, kNumWarnings> wasActive{};
    for (std::size_t i = 0; i < warnStates.size(); ++i)
        wasActive[i] = warnStates[i].active;

    const auto enabled = [&s](Warn w) { return s.warnOn[index(w)]; };

    // The band warnings need two channels and a momentary loudness at or above the silence
    // threshold; TruePeak and Crushed do not use this gate.
    const bool gate = in.stereo && in.momentary >= s.silenceLufs;
    const bool lowsPresent = carriesSignal(in.bandLevels[0], in.wholeLevel);

    for (Warn w : {Warn::BassWide, Warn::BassPhase})
    {
        warnStates[index(w)].lo = kLowestHz;
        warnStates[index(w)].hi = s.bassCutHz;
    }
    step(Warn::BassWide, enabled(Warn::BassWide), gate && lowsPresent && in.lowsCorrelation < s.bassWideCorr,
         s.bassWideSec, s.bassWideSec, seconds);
    step(Warn::BassPhase, enabled(Warn::BassPhase),
         gate && lowsPresent && in.lowsCorrelation < s.bassPhaseCorr, s.bassPhaseSec, s.bassPhaseSec,
         seconds);

    const int band = selectMonoLossBand(in);
    const bool monoLossHolds = gate && band >= 0 && in.monoLoss[(std::size_t) band] < -s.monoLossDb;
    // Band and edges are updated only while the condition holds, so a warning that is counting
    // down its off time keeps showing the last band that triggered it.
    if (monoLossHolds)
    {
        const std::array<double, 4> edges{{kLowestHz, s.bassCutHz, kMidTopHz, kHighestHz}};
        WarnState& m = warnStates[index(Warn::MonoLoss)];
        m.band = band;
        m.lo = edges[(std::size_t) band];
        m.hi = edges[(std::size_t) band + 1];
    }
    step(Warn::MonoLoss, enabled(Warn::MonoLoss), monoLossHolds, s.monoLossSec, s.monoLossSec, seconds);

    step(Warn::TruePeak, enabled(Warn::TruePeak), in.recentTruePeak > s.tpCeilingDb, 0.0, kHoldOffSec,
         seconds);
    step(Warn::Loudness, enabled(Warn::Loudness),
         in.momentary >= s.silenceLufs && in.shortTerm > s.lufsTarget, 0.0, kHoldOffSec, seconds);

    // Example: a maximum true peak of -1 dBTP with -9 LUFS integrated gives a PLR of 8 dB; with no
    // programme (-100) the integrated test below keeps Crushed off.
    const double plr = in.maxTruePeak - in.integrated;
    step(Warn::Crushed, enabled(Warn::Crushed), in.integrated > kCrushedMinIntegrated && plr < s.minPlrDb,
         0.0, 0.0, seconds);

    // One entry per warning in Warn order; the MonoLoss entry reads the band last stored for it,
    // which is 0 until a band has been selected.
    const std::array<double, kNumWarnings> logged{
        {in.lowsCorrelation, in.lowsCorrelation,
         in.monoLoss[(std::size_t) warnStates[index(Warn::MonoLoss)].band], in.recentTruePeak, in.shortTerm,
         plr}};
    for (std::size_t i = 0; i < warnStates.size(); ++i)
    {
        if (!warnStates[i].active || wasActive[i])
            continue;
        // Erasing the oldest entry keeps the size at kMaxHistory and leaves the reserved capacity,
        // so the push_back below never reallocates.
        if ((int) events.size() >= kMaxHistory)
            events.erase(events.begin());
        events.push_back(WarnEvent{(int32_t) i, warnClock, logged[i]});
    }
}

} // namespace gv
