#include "TraceText.h"

#include "SourceTokens.h"
#include "TraceFunctions.h"
#include "TraceGrid.h"
#include "TraceOrigin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace gv
{

namespace
{

/** A (Hz, dB) pair read from a data line. */
using Point = std::pair<double, double>;

constexpr double kMaxSeconds = 10000000.0;
constexpr double kMaxBlock = 1000000.0;
constexpr double kMinPointDb = -300.0;
constexpr double kMaxPointDb = 50.0;

void appendFixed(std::string& out, double value, int decimals)
{
    // Wide enough for the largest finite double in fixed notation with a few decimals.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);

    if (result.ec == std::errc())
        out.append(buffer.data(), result.ptr);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);

    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);

    return s;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

bool parseNum(std::string_view text, double& out)
{
    const bool plus = !text.empty() && text.front() == '+';

    if (plus)
        text.remove_prefix(1);

    // from_chars reads a minus sign itself; "+-5" has one sign too many and is not a number.
    if (text.empty() || (plus && text.front() == '-'))
        return false;

    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);

    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return false;

    out = value;
    return true;
}

/** The points resampled onto the grid: linear in log-frequency between neighbours, the end values held
    up to 0.1 % beyond the outermost points, no data further out. Empty with fewer than two points or
    when no grid point falls inside. */
std::vector<double> resample(std::vector<Point>& points)
{
    if (points.size() < 2)
        return {};

    std::sort(points.begin(), points.end());

    const double lo = points.front().first;
    const double hi = points.back().first;
    std::vector<double> db(static_cast<size_t>(kGridPoints), kNoData);
    bool any = false;

    for (int j = 0; j < kGridPoints; ++j)
    {
        const double f = gridFrequency(j);

        if (f < 0.999 * lo || f > 1.001 * hi)
            continue;

        const auto above = std::lower_bound(points.begin(), points.end(), f,
                                            [](const Point& p, double hz) { return p.first < hz; });
        double value = 0.0;

        if (above == points.begin())
            value = above->second;
        else if (above == points.end())
            value = points.back().second;
        else
        {
            const auto& [h, a] = *(above - 1);
            const auto& [hTop, b] = *above;
            // Working with differences of logarithms keeps the ratio finite for extreme frequencies;
            // neighbours too close to tell apart count as the upper one.
            double t = (std::log(f) - std::log(h)) / (std::log(hTop) - std::log(h));

            if (!std::isfinite(t))
                t = 1.0;

            value = a + (b - a) * std::clamp(t, 0.0, 1.0);
        }

        db[static_cast<size_t>(j)] = value;
        any = true;
    }

    if (!any)
        db.clear();

    return db;
}

int sourceIndex(std::string_view token)
{
    for (size_t i = 0; i < kSourceTokens.size(); ++i)
        if (token == kSourceTokens[i])
            return static_cast<int>(i);

    return -1;
}

/** The row or section being read, with the points of its data lines. */
struct Item
{
    Trace trace;
    std::vector<Point> points;
    bool content = false;
    bool section = false;
};

void finishItem(Item& item, std::vector<Trace>& result)
{
    if (item.content)
    {
        Trace& t = item.trace;
        t.db = resample(item.points);
        t.meta.origin = TraceOrigin::File;

        if (!item.section)
            result.push_back(std::move(t));
        else if (!t.db.empty())
        {
            if (t.source > 4)
                t.source = -1;

            if (result.empty())
                result.push_back(std::move(t));
            else if (result.back().sections.size() < static_cast<size_t>(kMaxSections))
            {
                t.fullPass = false;
                result.back().sections.push_back(std::move(t));
            }
        }
    }

    item = Item();
}

/** Applies a key line to the item; false when the line is not a key line. */
bool readKey(std::string_view line, Item& item)
{
    const auto colon = line.find(':');

    if (colon == std::string_view::npos)
        return false;

    const std::string_view key = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    Trace& t = item.trace;
    double number = 0.0;

    if (key == "name")
        t.name = clipName(std::string(value), kMaxNameChars);
    else if (key == "type")
        t.meta.type = std::string(value);
    else if (key == "window")
        t.meta.window = std::string(value);
    else if (key == "channel")
        t.meta.channel = std::string(value);
    else if (key == "seconds")
    {
        if (parseNum(value, number))
            t.meta.seconds = std::clamp(number, 0.0, kMaxSeconds);
    }
    else if (key == "block")
    {
        if (parseNum(value, number))
            t.meta.block = static_cast<int32_t>(std::clamp(number, 0.0, kMaxBlock));
    }
    else if (key == "samplerate")
    {
        if (parseNum(value, number))
            t.meta.samplerate = number;
    }
    else if (key == "fullpass")
        t.fullPass = value == "1";
    else if (key == "source")
        t.source = sourceIndex(value);
    else if (key != "origin" && key != "offset")
        return false;

    item.content = true;
    return true;
}

void readDataLine(std::string_view line, Item& item)
{
    line = line.substr(0, line.find('#'));

    std::array<double, 2> numbers{};
    size_t count = 0;
    size_t pos = 0;

    while (pos < line.size())
    {
        const size_t start = line.find_first_not_of(" \t,;", pos);

        if (start == std::string_view::npos)
            break;

        const size_t end = std::min(line.find_first_of(" \t,;", start), line.size());
        double value = 0.0;

        if (!parseNum(line.substr(start, end - start), value))
            return;

        if (count < numbers.size())
            numbers[count] = value;

        ++count;
        pos = end;
    }

    const auto [hz, db] = numbers;

    if (count == 2 && hz > 0.0 && db >= kMinPointDb && db <= kMaxPointDb)
    {
        item.points.emplace_back(hz, db);
        item.content = true;
    }
}

bool rowHasData(const Trace& t)
{
    return !t.db.empty() || hasCurve(t);
}

} // namespace

std::string traceToText(const char* header, const Trace& t)
{
    std::string name = clipName(t.name, kMaxNameChars);
    std::replace(name.begin(), name.end(), '\r', ' ');
    std::replace(name.begin(), name.end(), '\n', ' ');

    std::string s = header;
    s += "\nname: " + name;
    s += "\norigin: ";
    s += originToken(t.meta.origin);
    s += "\ntype: " + t.meta.type;
    s += "\nseconds: ";
    appendFixed(s, t.meta.seconds, 1);
    s += "\nblock: " + std::to_string(t.meta.block);
    s += "\nwindow: " + t.meta.window;
    s += "\nsamplerate: ";
    appendFixed(s, t.meta.samplerate, 0);
    s += "\nchannel: " + t.meta.channel;
    s += "\noffset: ";
    appendFixed(s, t.offset, 2);

    if (t.fullPass)
        s += "\nfullpass: 1";

    if (t.source >= 0 && t.source < static_cast<int32_t>(kSourceTokens.size()))
    {
        s += "\nsource: ";
        s += kSourceTokens[static_cast<size_t>(t.source)];
    }

    s += "\n# hz dB\n";

    const size_t points = std::min(t.db.size(), static_cast<size_t>(kGridPoints));

    for (size_t j = 0; j < points; ++j)
    {
        if (!hasData(t.db[j]))
            continue;

        appendFixed(s, gridFrequency(static_cast<int>(j)), 3);
        s += ' ';
        appendFixed(s, t.db[j], 2);
        s += '\n';
    }

    return s;
}

std::string rowText(const Trace& row)
{
    if (!rowHasData(row))
        return {};

    std::string s = traceToText(kTraceHeader, row);

    for (const auto& section : row.sections)
        if (!section.db.empty())
            s += traceToText(kSectionHeader, section);

    return s;
}

std::string setText(const std::vector<Trace>& rows)
{
    std::string s;

    for (const auto& row : rows)
        s += rowText(row);

    return s;
}

bool parseNum(const std::string& text, double& out)
{
    return parseNum(std::string_view(text), out);
}

std::vector<Trace> parseTraces(const std::string& text)
{
    std::string_view rest(text);

    if (startsWith(rest, "\xEF\xBB\xBF"))
        rest.remove_prefix(3);

    std::vector<Trace> result;
    Item item;

    while (!rest.empty())
    {
        const size_t lf = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, lf));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);

        if (startsWith(line, kTracePrefix))
        {
            finishItem(item, result);

            if (result.size() >= static_cast<size_t>(kMaxTraces))
                break;

            item.content = true;
        }
        else if (startsWith(line, kSectionHeader))
        {
            finishItem(item, result);
            item.content = true;
            item.section = true;
        }
        else if (!readKey(line, item))
            readDataLine(line, item);
    }

    finishItem(item, result);

    for (auto& t : result)
        if (t.db.empty())
            refreshParent(t);

    result.erase(std::remove_if(result.begin(), result.end(), [](const Trace& t) { return !rowHasData(t); }),
                 result.end());
    return result;
}

} // namespace gv
