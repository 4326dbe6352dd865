#pragma once

#include "../ViewSettings.h"

#include <array>
#include <cstddef>

namespace gv
{

/** Tokens of the analysed sources, indexed by a trace's source (the gv::Source values). */
inline constexpr std::array<const char*, 6> kSourceTokens{{"L+R", "L", "R", "MID", "SIDE", "M+S"}};

static_assert(kSourceTokens.size() == static_cast<std::size_t>(kNumSources));

/** Name suffix of the mid row of an M+S capture: space, U+00B7, space, "M" (5 bytes of UTF-8). */
inline constexpr const char* kSufM = " \xC2\xB7 M";

/** Name suffix of the side row of an M+S capture. */
inline constexpr const char* kSufS = " \xC2\xB7 S";

} // namespace gv
