/*
 * Builds the JSON text for the remote display's "traces" and "offsets" events from the trace rows.
 * listedRefs decides which rows and sections become list entries, and tracesJson and offsetsJson
 * both walk that same list, so offset i always belongs to traces entry i. Each entry carries its
 * name, colour, flags, rounded offset and opacity, and its curve. The two delta-strip operands
 * come last: the requested pair is used if it resolves, then a default pair, and otherwise null.
 */
#include "RemoteTraces.h"

#include "../analysis/CurveHelpers.h"
#include "../traces/DeltaStrip.h"
#include "../traces/TraceGrid.h"
#include "RemoteColours.h"
#include "RemoteJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gvr
{

namespace
{
/** Rounds to 1/`perUnit` as round(v × perUnit) / perUnit: dividing by a step of 0.1 instead turns ties such
    as 0.15 into 1.4999… and rounds them down. */
double roundTo(double v, double perUnit)
{
    return std::round(v * perUnit) / perUnit;
}

// Picks the row, or one of its sections when section is non-negative. It does not check bounds, so
// every caller here passes either a ref from listedRefs or one that appendOperand has already
// range-checked.
const gv::Trace& traceAt(const std::vector<gv::Trace>& rows, gv::TraceRef ref)
{
    const auto& row = rows[(size_t) ref.row];
    return ref.section < 0 ? row : row.sections[(size_t) ref.section];
}

void appendColour(std::string& out, uint32_t rgb)
{
    // Ten bytes fit two quotes, '#', six hex digits and the terminator. Masking to 24 bits keeps
    // it at six digits, so 0x12ff8800 is written as "#ff8800".
    char text[10];
    std::snprintf(text, sizeof(text), "\"#%06x\"", (unsigned) (rgb & 0xffffff));
    out += text;
}

// A section's colour is sectionTone applied to its row's themed colour, so recolouring a row also
// moves the colours of its sections.
uint32_t colourOf(const std::vector<gv::Trace>& rows, gv::TraceRef ref, int theme)
{
    const uint32_t rowColour = traceColour(theme, rows[(size_t) ref.row].colour);
    return ref.section < 0 ? rowColour : sectionTone(rowColour, ref.section, theme);
}

// Returns the first row flagged as the reference, or -1 when there is none; appendOperand then
// treats that -1 as the live mix.
int starRow(const std::vector<gv::Trace>& rows)
{
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].reference)
            return (int) r;
    return -1;
}

// Appends the name, colour and live keys for one delta operand. A star ref is first resolved to
// the current reference row. Any ref that still falls outside the rows, or that names a section
// its row lacks, is shown as the live mix with the live colour.
void appendOperand(std::string& out, const char* nameKey, const char* colourKey, const char* liveKey,
                   const std::vector<gv::Trace>& rows, gv::TraceRef ref, int theme, bool english)
{
    if (ref.isStar())
        ref = {starRow(rows), -1};

    // With 3 rows, both {5,-1} and a star ref while no row is the reference come out as live.
    const bool live = ref.row < 0 || ref.row >= (int) rows.size() ||
                      (ref.section >= (int) rows[(size_t) ref.row].sections.size());
    std::string name;
    uint32_t colour = liveColour(theme);
    if (live)
    {
        name = english ? "LIVE MIX" : "MEZCLA EN VIVO";
    }
    else
    {
        // A section is labelled with its row's name, a separator, then its own name. With English
        // and nothing named, ref {0,1} reads "TRACE 1", the separator, then "SECTION 2".
        name = tracesDetail::name(rows, {ref.row, -1}, english);
        if (ref.section >= 0)
            name += " \xc2\xb7 " + tracesDetail::name(rows, ref, english);
        colour = colourOf(rows, ref, theme);
    }

    // The comma is skipped only directly after '{', so operand a opens the object and b follows
    // with a separator. out must not be empty at this point.
    out += std::string(out.back() == '{' ? "" : ",") + "\"" + nameKey + "\":";
    json::appendString(out, name);
    out += std::string(",\"") + colourKey + "\":";
    appendColour(out, colour);
    out += std::string(",\"") + liveKey + "\":";
    json::appendBool(out, live);
}
} // namespace

namespace tracesDetail
{
// Sections are pushed before their row's own entry. A hidden row drops all its sections whatever
// their own visible flag, and any entry with an empty curve is left out.
std::vector<gv::TraceRef> listedRefs(const std::vector<gv::Trace>& rows)
{
    std::vector<gv::TraceRef> refs;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        if (!row.visible)
            continue;
        for (size_t k = 0; k < row.sections.size(); ++k)
            if (row.sections[k].visible && !row.sections[k].db.empty())
                refs.push_back({(int32_t) r, (int32_t) k});
        if (!row.db.empty())
            refs.push_back({(int32_t) r, -1});
    }
    return refs;
}

// Fallback numbers are one-based: an unnamed ref {2,-1} gives "TRACE 3". The reference mark comes
// from the resolved trace's own flag, so a section flagged as reference is marked too.
std::string name(const std::vector<gv::Trace>& rows, gv::TraceRef ref, bool english)
{
    const auto& t = traceAt(rows, ref);
    std::string text = t.name;
    if (text.empty())
    {
        if (ref.section < 0)
            text = (english ? "TRACE " : "HUELLA ") + std::to_string(ref.row + 1);
        else
            text = (english ? "SECTION " : "SECCI\xc3\x93N ") + std::to_string(ref.section + 1);
    }
    return t.reference ? "\xe2\x98\x85 " + text : text;
}
} // namespace tracesDetail

std::string tracesJson(const std::vector<gv::Trace>& rows, const gv::DeltaPair& delta, int smoothing,
                       bool filled, int theme, bool english)
{
    std::string out = "{\"filled\":";
    json::appendBool(out, filled);
    out += ",\"list\":[";

    bool first = true;
    for (const auto ref : tracesDetail::listedRefs(rows))
    {
        const auto& t = traceAt(rows, ref);
        out += first ? "{\"name\":" : ",{\"name\":";
        first = false;
        json::appendString(out, tracesDetail::name(rows, ref, english));
        out += ",\"col\":";
        appendColour(out, colourOf(rows, ref, theme));
        out += ",\"star\":";
        // star is true only for row entries. A flagged section still gets false here, even though
        // its name carries the mark.
        json::appendBool(out, ref.section < 0 && t.reference);
        out += ",\"sec\":";
        json::appendBool(out, ref.section >= 0);
        out += ",\"off\":";
        // Offsets go out to one decimal: 1.25 becomes round(12.5) / 10 = 1.3.
        json::appendNumber(out, roundTo(t.offset, 10), 2);
        out += ",\"op\":";
        // A NaN opacity counts as 0. The value is then clamped to 0–1 and kept to hundredths, so
        // 0.456 becomes 0.46 and 1.2 becomes 1.
        json::appendNumber(out, roundTo(std::clamp(std::isnan(t.opacity) ? 0.0 : t.opacity, 0.0, 1.0), 100),
                           2);
        out += ",\"db\":[";
        // A smoothing value below 1 sends the stored curve unchanged. Points without data become
        // null, so the JSON array stays as long as the curve.
        const auto curve = smoothing >= 1 ? gv::smoothRuns(t.db, smoothing) : t.db;
        for (size_t i = 0; i < curve.size(); ++i)
        {
            if (i > 0)
                out += ',';
            if (gv::hasData(curve[i]))
                json::appendNumber(out, roundTo(curve[i], 10), 2);
            else
                out += "null";
        }
        out += "]}";
    }
    out += "],\"delta\":";

    // If either operand of the requested pair fails deltaRefOk, a default-constructed pair is
    // tried. If that also fails, delta is null.
    const gv::DeltaPair reset;
    const auto usable = [&](const gv::DeltaPair& p)
    { return gv::deltaRefOk(rows, p.a) && gv::deltaRefOk(rows, p.b); };
    const gv::DeltaPair* shown = usable(delta) ? &delta : usable(reset) ? &reset : nullptr;
    if (shown == nullptr)
        return out + "null}";

    out += '{';
    appendOperand(out, "a", "colA", "liveA", rows, shown->a, theme, english);
    appendOperand(out, "b", "colB", "liveB", rows, shown->b, theme, english);
    return out + "}}";
}

// Uses listedRefs and the same one-decimal rounding as tracesJson, so these offsets line up with
// that list entry for entry.
std::string offsetsJson(const std::vector<gv::Trace>& rows)
{
    std::string out = "{\"off\":[";
    bool first = true;
    for (const auto ref : tracesDetail::listedRefs(rows))
    {
        if (!first)
            out += ',';
        first = false;
        json::appendNumber(out, roundTo(traceAt(rows, ref).offset, 10), 2);
    }
    return out + "]}";
}

} // namespace gvr
