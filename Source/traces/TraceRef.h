#pragma once

#include "TraceGrid.h"

#include <cstdint>

namespace gv
{

/** Names a row (section -1) or one of its sections. For the delta pair only, row -1 with section -1
    stands for the reference row, whichever holds the star, and row -2 for the live mix. Packs into
    one 64-bit word with the row in the low and the section in the high 32 bits. */
struct TraceRef
{
    int32_t row = -1;
    int32_t section = -1;

    /** The 64-bit word: row in bits 0-31, section in bits 32-63, both as two's complement. */
    constexpr uint64_t pack() const
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(row)) |
               (static_cast<uint64_t>(static_cast<uint32_t>(section)) << 32);
    }

    /** The reference a word made by pack() stands for. */
    static constexpr TraceRef unpack(uint64_t word)
    {
        return {static_cast<int32_t>(static_cast<uint32_t>(word & 0xffffffffu)),
                static_cast<int32_t>(static_cast<uint32_t>(word >> 32))};
    }

    /** True when the reference addresses stored data: row 0-63 and section -1 to 15. */
    constexpr bool isStorage() const
    {
        return row >= 0 && row < kMaxTraces && section >= -1 && section < kMaxSections;
    }

    constexpr bool isLive() const { return row == -2 && section == -1; }
    constexpr bool isStar() const { return row == -1 && section == -1; }
};

static_assert(sizeof(TraceRef) == 8);

constexpr bool operator==(TraceRef a, TraceRef b)
{
    return a.row == b.row && a.section == b.section;
}

constexpr bool operator!=(TraceRef a, TraceRef b)
{
    return !(a == b);
}

/** The live mix as a delta operand. */
inline constexpr TraceRef kRefLive{-2, -1};

/** The reference (star) row as a delta operand. */
inline constexpr TraceRef kRefStar{-1, -1};

/** The operands of the delta strip, which shows A - B. Starts at the reset pair: live minus star. */
struct DeltaPair
{
    TraceRef a = kRefLive;
    TraceRef b = kRefStar;
};

} // namespace gv
