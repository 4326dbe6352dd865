#pragma once

#include "../traces/MultiCurve.h"
#include "../traces/Trace.h"
#include "../traces/TraceRef.h"
#include "Vectorscope.h"
#include "Warnings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gv
{

/** A prominent resonance of the displayed curve, marked audible or probably masked. */
struct Resonance
{
    double hz = 0.0;
    double db = 0.0;
    bool audible = false;
};

/** Everything one publication of the analysis thread shows: copies only, read by copy. Curves are in
    dB per band of the main analyser, vectors may be empty. */
struct Snapshot
{
    std::vector<double> hz;
    std::vector<double> db;
    std::vector<double> db2;
    std::vector<double> second;
    std::vector<double> third;
    std::vector<double> mask;
    std::vector<Resonance> resonances;
    std::vector<ScopePoint> scope;
    double corr = 0.0;
    std::array<double, 3> bandCorr{{0.0, 0.0, 0.0}};
    std::array<double, 3> monoLoss{{0.0, 0.0, 0.0}};
    double peakDb = -240.0;
    double rmsDb = -240.0;
    double crestDb = 0.0;
    double truePeakDb = -240.0;
    double maxTruePeakDb = -240.0;
    double momentary = -100.0;
    double shortTerm = -100.0;
    double integrated = -100.0;
    bool stereo = true;
    std::array<WarnState, kNumWarnings> warns{};
    double dr = -100.0;
    std::vector<WarnEvent> history;
    std::vector<float> radar;
    int32_t radarPos = 0;
    int64_t dropped = 0;
    int32_t seq = 0;
    TraceRef captureRef{-1, -1};
    int32_t captureGeneration = 0;
    double captureSeconds = 0.0;
    std::vector<double> capture;
    TraceMeta captureMeta;
    bool captureMS = false;
    /** Source a section capture gives a section it appends (-1 for none and for row captures). */
    int32_t captureSource = -1;
    int32_t passCount = -1;
    std::vector<Trace> passSections;
    std::vector<double> liveAvg;
    double liveSeconds = 0.0;
    std::vector<MultiCurve> multi;
    TraceRef takeRef{-1, -1};
};

} // namespace gv
