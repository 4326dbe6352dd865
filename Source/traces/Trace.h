#pragma once

#include "TraceOrigin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gv
{

/** Where a trace's curve came from and how it was measured. Zero and empty mean unset. */
struct TraceMeta
{
    TraceOrigin origin = TraceOrigin::None;
    std::string type;
    std::string window;
    std::string channel;
    double seconds = 0.0;
    int32_t block = 0;
    double samplerate = 0.0;
};

/** A stored reference curve: a row of the store, or one section of a row. The curve is empty or
    holds kGridPoints dB values; the offset is applied when drawn and compared, never folded in. */
struct Trace
{
    std::string name;
    int32_t colour = 0;
    bool visible = true;
    double opacity = 1.0;
    double offset = 0.0;
    bool reference = false;
    int32_t source = -1;
    std::vector<double> db;
    TraceMeta meta;
    bool fullPass = false;
    std::vector<Trace> sections;
};

bool operator==(const TraceMeta& a, const TraceMeta& b);
bool operator!=(const TraceMeta& a, const TraceMeta& b);
bool operator==(const Trace& a, const Trace& b);
bool operator!=(const Trace& a, const Trace& b);

} // namespace gv
