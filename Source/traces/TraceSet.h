#pragma once

#include "Trace.h"

#include <cstdint>
#include <vector>

namespace gv
{

/** How many traces of a set file went into rows and how many the file held. Packs into one 64-bit word
    with loaded in the low and found in the high 32 bits. */
struct SetLoadCount
{
    int32_t loaded = 0;
    int32_t found = 0;

    constexpr uint64_t pack() const
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(loaded)) |
               (static_cast<uint64_t>(static_cast<uint32_t>(found)) << 32);
    }

    static constexpr SetLoadCount unpack(uint64_t word)
    {
        return {static_cast<int32_t>(static_cast<uint32_t>(word & 0xffffffffu)),
                static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
    }
};

/** True when row r does not exist yet, or has no curve, no sections, an empty name and source -1. */
bool isBlankRow(const std::vector<Trace>& rows, int r);

/** Puts traces, in order, into the blank rows 0-63 in order, skipping busyA and busyB (the rows a running
    capture or take writes to; -1 for none). Rows are created as needed with colour = index mod 8; a
    receiving row keeps its colour and otherwise takes the trace as it is. Returns the receiving rows in
    ascending order. The caller holds the trace lock. */
std::vector<int> placeTraceSet(std::vector<Trace>& rows, std::vector<Trace> traces, int busyA, int busyB);

} // namespace gv
