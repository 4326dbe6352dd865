#pragma once

#include "TraceGrid.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace gv
{

/** The source each section index is to capture: 0-4 (L+R to SIDE), or -1 (byte 255) for what the
    analyser shows. A byte outside 0-4 always reads as -1. A new plan is -1 everywhere. */
struct SectionPlan
{
    std::array<int8_t, kMaxSections> bytes{{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

    /** The source of a section: 0-4, or -1 for VIEW, for a byte outside 0-4 and for an index outside
        0-15. */
    constexpr int sourceAt(int section) const
    {
        if (section < 0 || section >= kMaxSections)
            return -1;

        const int v = bytes[static_cast<std::size_t>(section)];
        return v >= 0 && v <= 4 ? v : -1;
    }

    /** Sets a section's source, storing -1 for anything outside 0-4; an index outside 0-15 is
        ignored. */
    constexpr void setSource(int section, int source)
    {
        if (section >= 0 && section < kMaxSections)
            bytes[static_cast<std::size_t>(section)] =
                static_cast<int8_t>(source >= 0 && source <= 4 ? source : -1);
    }
};

} // namespace gv
