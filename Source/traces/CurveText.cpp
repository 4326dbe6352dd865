#include "CurveText.h"

#include "TraceGrid.h"
#include "TraceText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace gv
{

namespace
{

constexpr double kMinCurveDb = -300.0;
constexpr double kMaxCurveDb = 50.0;

/** "x" and at most this many characters of a number are all a valid token can hold; anything longer is
    rejected before it is copied. */
constexpr std::size_t kMaxTokenChars = 64;

bool parseToken(std::string_view token, double& out)
{
    if (token == "x")
    {
        out = kNoData;
        return true;
    }

    double value = 0.0;

    if (token.size() > kMaxTokenChars || !parseNum(std::string(token), value))
        return false;

    if (value < kMinCurveDb || value > kMaxCurveDb)
        return false;

    out = value;
    return true;
}

} // namespace

std::string fixedText(double value, int decimals)
{
    // Wide enough for the largest finite double in fixed notation with a few decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);

    return result.ec == std::errc() ? std::string(buffer.data(), result.ptr) : std::string();
}

std::string curveText(const std::vector<double>& db)
{
    std::string text;
    text.reserve(db.size() * 8);

    for (std::size_t i = 0; i < db.size(); ++i)
    {
        if (i > 0)
            text += ' ';

        // A level outside the readable range would make the reader reject the whole curve.
        const double v = db[i];
        text += hasData(v) ? fixedText(std::clamp(v, kMinCurveDb, kMaxCurveDb), 2) : std::string("x");
    }

    return text;
}

bool parseCurveText(std::string_view text, bool emptyAllowed, std::vector<double>& out)
{
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(kGridPoints));
    std::size_t tokens = 0;
    bool anyData = false;
    std::size_t start = 0;

    while (!text.empty())
    {
        const std::size_t space = text.find(' ', start);
        const auto token =
            text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        double value = 0.0;

        if (!parseToken(token, value))
            return false;

        ++tokens;
        anyData = anyData || hasData(value);

        // With data the token count must match the grid, so a longer text is rejected without reading on.
        if (anyData && tokens > static_cast<std::size_t>(kGridPoints))
            return false;

        if (tokens <= static_cast<std::size_t>(kGridPoints))
            values.push_back(value);

        if (space == std::string_view::npos)
            break;

        start = space + 1;
    }

    if (!anyData)
    {
        if (!emptyAllowed)
            return false;

        out.clear();
        return true;
    }

    if (tokens != static_cast<std::size_t>(kGridPoints))
        return false;

    out = std::move(values);
    return true;
}

} // namespace gv
