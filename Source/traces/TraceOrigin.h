#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gv
{

/** How a trace's curve was made. Stored as its token in files and in the state tree. */
enum class TraceOrigin : int32_t
{
    None = 0,
    Capture = 1,
    Take = 2,
    Take2 = 3,
    File = 4,
    Audio = 5
};

/** Tokens of the origins, indexed by their values. */
inline constexpr std::array<const char*, 6> kOriginTokens{
    {"NONE", "CAPTURE", "TAKE", "TAKE2", "FILE", "AUDIO"}};

/** The origin a stored number stands for; anything outside 0-5 reads as None. */
constexpr TraceOrigin originFromInt(int32_t value)
{
    return value >= 0 && value < static_cast<int32_t>(kOriginTokens.size()) ? static_cast<TraceOrigin>(value)
                                                                            : TraceOrigin::None;
}

/** The token of an origin; a value outside the enumeration gives "NONE". */
constexpr const char* originToken(TraceOrigin origin)
{
    return kOriginTokens[static_cast<std::size_t>(originFromInt(static_cast<int32_t>(origin)))];
}

/** The origin whose token matches exactly; any other text gives None. */
constexpr TraceOrigin originFromToken(std::string_view token)
{
    for (std::size_t i = 0; i < kOriginTokens.size(); ++i)
        if (token == kOriginTokens[i])
            return static_cast<TraceOrigin>(i);

    return TraceOrigin::None;
}

} // namespace gv
