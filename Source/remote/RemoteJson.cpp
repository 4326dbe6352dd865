/*
 * Writes the compact JSON texts a remote page reads: the instance list, the view settings with
 * their warning limits and titles, and the warning history. Each builder appends fields with the
 * json helpers. These decode UTF-8 into escaped ASCII and print numbers with trailing zeros
 * trimmed. The local key helper places the comma before every field except the first in an object.
 */
#include "RemoteJson.h"

#include "../analysis/WarningTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gvr
{

namespace json
{
namespace
{
/** Decodes one UTF-8 sequence at text[i], advancing i; malformed input gives U+FFFD and one byte. */
uint32_t nextCodePoint(std::string_view text, size_t& i)
{
    const auto byte = [&](size_t k) { return (uint32_t) (unsigned char) text[k]; };
    const uint32_t b0 = byte(i);
    int length = 0;
    uint32_t cp = 0, minimum = 0;
    // ASCII bytes pass through in one step.
    if (b0 < 0x80)
    {
        ++i;
        return b0;
    }
    // The lead byte sets the sequence length, its payload bits and the smallest code point that
    // length may encode; a stray continuation byte, or 0xF8 and above, leaves the length at 0.
    if ((b0 & 0xe0) == 0xc0)
        length = 2, cp = b0 & 0x1f, minimum = 0x80;
    else if ((b0 & 0xf0) == 0xe0)
        length = 3, cp = b0 & 0x0f, minimum = 0x800;
    else if ((b0 & 0xf8) == 0xf0)
        length = 4, cp = b0 & 0x07, minimum = 0x10000;

    // A sequence cut short by the end of the text is rejected in the same way.
    if (length == 0 || i + (size_t) length > text.size())
    {
        ++i;
        return 0xfffd;
    }
    for (int k = 1; k < length; ++k)
    {
        const uint32_t b = byte(i + (size_t) k);
        if ((b & 0xc0) != 0x80)
        {
            // Only the lead byte is consumed on a bad continuation, so the next byte is examined
            // afresh as a possible start.
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    // Overlong forms such as C0 80 for NUL, values beyond U+10FFFF and UTF-16 surrogate values all
    // become U+FFFD.
    if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    {
        ++i;
        return 0xfffd;
    }
    i += (size_t) length;
    return cp;
}

void appendUnit(std::string& out, uint32_t unit)
{
    char text[8];
    std::snprintf(text, sizeof(text), "\\u%04x", (unsigned) unit);
    out += text;
}
} // namespace

void appendString(std::string& out, std::string_view utf8)
{
    out += '"';
    for (size_t i = 0; i < utf8.size();)
    {
        const uint32_t cp = nextCodePoint(utf8, i);
        if (cp == '"' || cp == '\\')
        {
            out += '\\';
            out += (char) cp;
        }
        else if (cp == '\t')
            out += "\\t";
        else if (cp == '\r')
            out += "\\r";
        else if (cp == '\n')
            out += "\\n";
        else if (cp >= 0x20 && cp < 0x7f)
            out += (char) cp;
        else if (cp >= 0x10000)
        {
            appendUnit(out, 0xd800 + ((cp - 0x10000) >> 10));
            appendUnit(out, 0xdc00 + ((cp - 0x10000) & 0x3ff));
        }
        else
            appendUnit(out, cp);
    }
    out += '"';
}

void appendNumber(std::string& out, double value, int decimals)
{
    if (!std::isfinite(value))
    {
        out += "null";
        return;
    }
    char text[400];
    // Example with 6 decimals: 1.5 prints 1.500000 and ends as 1.5, and 2.0 ends as 2. -0.0000001
    // prints -0.000000, is trimmed to -0 and is then written as 0.
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    std::string s(text);
    // Trimming happens only when there is a decimal point, so the zeros of a whole number such as
    // 100 stay.
    if (s.find('.') != std::string::npos)
    {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    out += s;
}

void appendBool(std::string& out, bool value)
{
    out += value ? "true" : "false";
}
} // namespace json

namespace
{
void key(std::string& out, const char* name)
{
    // Needs a non-empty string: a comma goes before every key except one written straight after
    // the opening brace.
    if (out.back() != '{')
        out += ',';
    json::appendString(out, name);
    out += ':';
}
} // namespace

const char* warningTitle(int index, bool english)
{
    // An out-of-range index falls back to entry 0 instead of reading past the table.
    const auto& texts = gv::kWarningTexts[(size_t) (index >= 0 && index < gv::kNumWarnings ? index : 0)];
    return english ? texts.titleEn : texts.titleEs;
}

std::string listJson(const std::vector<std::pair<int32_t, std::string>>& instances)
{
    std::string out = "[";
    for (const auto& [id, name] : instances)
    {
        // Anything beyond the opening bracket means an object is already written and this one
        // needs a comma.
        if (out.size() > 1)
            out += ',';
        out += "{\"id\":" + std::to_string(id) + ",\"name\":";
        json::appendString(out, name);
        out += '}';
    }
    return out + "]";
}

std::string viewJson(const gv::ViewSettings& view, const gv::WarningSettings& warnings,
                     const std::vector<double>& hz, bool english)
{
    std::string out = "{";
    key(out, "lang");
    json::appendString(out, english ? "en" : "es");
    key(out, "hz");
    out += '[';
    for (size_t i = 0; i < hz.size(); ++i)
    {
        if (i > 0)
            out += ',';
        json::appendNumber(out, hz[i], 6);
    }
    out += ']';

    const std::pair<const char*, double> numbers[] = {{"freqLo", view.freqLo},
                                                      {"freqHi", view.freqHi},
                                                      {"rangeLo", view.rangeLo},
                                                      {"rangeHi", view.rangeHi},
                                                      {"slope", view.slope}};
    for (const auto& [name, value] : numbers)
    {
        key(out, name);
        json::appendNumber(out, value, 6);
    }
    key(out, "filled");
    json::appendBool(out, view.filled);
    key(out, "source");
    // The source is clamped into the id table, so a value out of range names the first or last
    // source.
    json::appendString(out, kSourceIds[std::clamp(view.source, 0, gv::kNumSources - 1)]);
    key(out, "multi");
    json::appendBool(out, view.multi);
    key(out, "freeze");
    json::appendBool(out, view.freeze);
    key(out, "radarMinutes");
    // Minutes are written as a plain integer, not through appendNumber.
    out += std::to_string(view.radarMin);

    const std::pair<const char*, double> limits[] = {{"lufsTarget", warnings.lufsTarget},
                                                     {"lufsTolerance", warnings.lufsTolerance},
                                                     {"tpCeiling", warnings.tpCeilingDb},
                                                     {"minPlr", warnings.minPlrDb}};
    for (const auto& [name, value] : limits)
    {
        key(out, name);
        json::appendNumber(out, value, 6);
    }
    key(out, "warnOn");
    out += '[';
    // The warnOn and warnTitles arrays both hold one entry per warning in index order, so the page
    // can pair each flag with its title by position.
    for (int w = 0; w < gv::kNumWarnings; ++w)
    {
        if (w > 0)
            out += ',';
        json::appendBool(out, warnings.warnOn[(size_t) w]);
    }
    out += ']';
    key(out, "warnTitles");
    out += '[';
    for (int w = 0; w < gv::kNumWarnings; ++w)
    {
        if (w > 0)
            out += ',';
        json::appendString(out, warningTitle(w, english));
    }
    return out + "]}";
}

std::string historyJson(const std::vector<gv::WarnEvent>& history, bool english)
{
    std::string out = "[";
    for (const auto& e : history)
    {
        if (out.size() > 1)
            out += ',';
        // Entries keep the given order. Each carries the warning index, its time and its value
        // with at most six decimals, and the title in the chosen language.
        out += "{\"w\":" + std::to_string(e.warning) + ",\"t\":";
        json::appendNumber(out, e.time, 6);
        out += ",\"v\":";
        json::appendNumber(out, e.value, 6);
        out += ",\"title\":";
        json::appendString(out, warningTitle(e.warning, english));
        out += '}';
    }
    return out + "]";
}

} // namespace gvr
