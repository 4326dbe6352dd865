#pragma once

#include <array>

namespace gv
{

/** Tokens written into trace metadata for the window index and the spectrum value type. */
inline constexpr std::array<const char*, 7> kWindowTokens{
    {"Blackman-Harris", "Flat-Top", "Hann", "Kaiser-4", "Kaiser-8", "Kaiser-12", "Smooth"}};
inline constexpr std::array<const char*, 4> kSpecTypeTokens{{"RT", "RTAVG", "MAX", "AVG"}};

} // namespace gv
