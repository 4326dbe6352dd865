/*
 * Converts the trace store to and from a JUCE ValueTree for saved state. tracesToTree writes the
 * view flags, the delta pair when it differs from its reset pair and both operands resolve, and
 * one TRACE child per row with data, each with SECTION children for its curved sections.
 * tracesFromTree reads leniently: bad numbers fall back to defaults, values are clamped to their
 * ranges, rows with a bad slot or curve are dropped, and only the first row flagged as reference
 * keeps the star. Numbers are read back as text through parseNum, whatever type they were stored
 * with.
 */
#include "TraceState.h"

#include "CurveText.h"
#include "DeltaStrip.h"
#include "SourceTokens.h"
#include "TraceFunctions.h"
#include "TraceGrid.h"
#include "TraceOrigin.h"
#include "TraceText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace gv
{

namespace
{

const juce::Identifier kTraceType{"TRACE"};
const juce::Identifier kSectionType{"SECTION"};

const juce::Identifier kFilled{"filled"};
const juce::Identifier kGuide3{"guide3"};
const juce::Identifier kGuide6{"guide6"};
const juce::Identifier kDeltaA{"deltaA"};
const juce::Identifier kDeltaB{"deltaB"};

const juce::Identifier kSlot{"slot"};
const juce::Identifier kColour{"colour"};
const juce::Identifier kReference{"reference"};
const juce::Identifier kFullPass{"fullPass"};
const juce::Identifier kSource{"source"};

const juce::Identifier kName{"name"};
const juce::Identifier kVisible{"visible"};
const juce::Identifier kOpacity{"opacity"};
const juce::Identifier kOffset{"offset"};
const juce::Identifier kOrigin{"origin"};
const juce::Identifier kMetaType{"type"};
const juce::Identifier kMetaWindow{"window"};
const juce::Identifier kMetaChannel{"channel"};
const juce::Identifier kSeconds{"seconds"};
const juce::Identifier kBlock{"block"};
const juce::Identifier kSamplerate{"samplerate"};
const juce::Identifier kDb{"db"};

constexpr int kColours = 8;
constexpr double kMaxSeconds = 10000000.0;
constexpr double kMaxBlock = 1000000.0;
constexpr double kMaxOffsetDb = 24.0;
constexpr double kMinOpacity = 0.1;
// Delta operands equal to these are not written, and a missing or unreadable operand reads back as
// these.
constexpr TraceRef kUnsetA = kRefLive;
constexpr TraceRef kUnsetB = kRefStar;

juce::String text(const std::string& s)
{
    // The length is passed, so the conversion takes exactly the string's bytes as UTF-8.
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

std::string stringProperty(const juce::ValueTree& tree, const juce::Identifier& key)
{
    return tree.getProperty(key).toString().toStdString();
}

/** A number property read the way every stored number is read; missing or malformed gives fallback. */
double numberProperty(const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    double value = fallback;

    if (tree.hasProperty(key) && parseNum(stringProperty(tree, key), value))
        return value;

    return fallback;
}

/** An integer text within the 32-bit range; anything else gives false. */
bool parseInt(const std::string& s, int32_t& out)
{
    double value = 0.0;

    // Rejects fractions, NaN (it fails the floor comparison) and values outside int32, so the cast
    // below is defined: 3.5 and 3e10 give false, 7.0 gives 7.
    if (!parseNum(s, value) || value != std::floor(value) || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return false;

    out = static_cast<int32_t>(value);
    return true;
}

int32_t intProperty(const juce::ValueTree& tree, const juce::Identifier& key, int32_t fallback)
{
    int32_t value = fallback;
    return tree.hasProperty(key) && parseInt(stringProperty(tree, key), value) ? value : fallback;
}

bool boolProperty(const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    return tree.hasProperty(key) ? static_cast<bool>(tree.getProperty(key)) : fallback;
}

/** The source a label names, or -1. Sections never hold M+S: that is a pair of rows, not one curve. */
int32_t sourceFromLabel(const std::string& label, bool section)
{
    // Sections search only the tokens below Source::MS, so an M+S label reads as -1 on a section
    // but keeps its source on a row.
    const int32_t count = section ? static_cast<int32_t>(Source::MS) : kNumSources;

    for (int32_t i = 0; i < count; ++i)
        if (label == kSourceTokens[static_cast<std::size_t>(i)])
            return i;

    return -1;
}

void writeCurve(juce::ValueTree& tree, const Trace& t)
{
    tree.setProperty(kName, text(t.name), nullptr);
    tree.setProperty(kVisible, t.visible, nullptr);
    // Opacity and seconds keep three decimals, offset two and sample rate one, so a round trip
    // rounds these values.
    tree.setProperty(kOpacity, text(fixedText(t.opacity, 3)), nullptr);
    tree.setProperty(kOffset, text(fixedText(t.offset, 2)), nullptr);
    tree.setProperty(kOrigin, originToken(t.meta.origin), nullptr);
    tree.setProperty(kMetaType, text(t.meta.type), nullptr);
    tree.setProperty(kMetaWindow, text(t.meta.window), nullptr);
    tree.setProperty(kMetaChannel, text(t.meta.channel), nullptr);
    tree.setProperty(kSeconds, text(fixedText(t.meta.seconds, 3)), nullptr);
    tree.setProperty(kBlock, static_cast<int>(t.meta.block), nullptr);
    tree.setProperty(kSamplerate, text(fixedText(t.meta.samplerate, 1)), nullptr);
    tree.setProperty(kDb, text(curveText(t.db)), nullptr);
}

/** Reads the curve properties into t; false (and t untouched) when the curve is malformed. */
bool readCurve(const juce::ValueTree& tree, bool emptyAllowed, Trace& t)
{
    std::vector<double> db;

    // The curve is parsed first, so a malformed curve leaves t untouched. The other properties
    // never fail; each falls back on its own.
    if (!parseCurveText(stringProperty(tree, kDb), emptyAllowed, db))
        return false;

    t.db = std::move(db);
    t.name = clipName(stringProperty(tree, kName), kMaxNameChars);
    t.visible = boolProperty(tree, kVisible, true);
    t.opacity = std::clamp(numberProperty(tree, kOpacity, 1.0), kMinOpacity, 1.0);
    t.offset = std::clamp(numberProperty(tree, kOffset, 0.0), -kMaxOffsetDb, kMaxOffsetDb);
    t.meta.origin = originFromToken(stringProperty(tree, kOrigin));
    t.meta.type = stringProperty(tree, kMetaType);
    t.meta.window = stringProperty(tree, kMetaWindow);
    t.meta.channel = stringProperty(tree, kMetaChannel);
    t.meta.seconds = std::clamp(numberProperty(tree, kSeconds, 0.0), 0.0, kMaxSeconds);
    t.meta.block =
        static_cast<int32_t>(std::lround(std::clamp(numberProperty(tree, kBlock, 0.0), 0.0, kMaxBlock)));
    t.meta.samplerate = std::max(0.0, numberProperty(tree, kSamplerate, 0.0));
    return true;
}

bool rowHasData(const Trace& row)
{
    return !row.db.empty() || hasCurve(row);
}

/** The text of a delta reference, with a section counted among the sections that are written. */
std::string refText(const std::vector<Trace>& rows, TraceRef r)
{
    std::string s = std::to_string(r.row);

    // The live mix, the star, a whole row, or a row past the list are written as the row number
    // alone.
    if (r.section < 0 || r.row < 0 || r.row >= static_cast<int>(rows.size()))
        return s;

    const auto& sections = rows[static_cast<std::size_t>(r.row)].sections;
    // Sections without a curve are not written, so the stored number counts only the curved
    // sections before this one. With sections 0-3 where only section 1 is empty, section 3 is
    // written as ":2", and on reading it becomes index 2 of the rebuilt list.
    const auto end = sections.begin() + std::min(static_cast<std::ptrdiff_t>(r.section),
                                                 static_cast<std::ptrdiff_t>(sections.size()));
    const auto position = std::count_if(sections.begin(), end, [](const Trace& t) { return !t.db.empty(); });
    return s + ":" + std::to_string(position);
}

/** Reads a delta reference; text that names neither the live mix, the star nor a stored row or section
    gives fallback. */
TraceRef refFromText(const std::string& s, TraceRef fallback)
{
    const auto colon = s.find(':');
    TraceRef r;

    // With no colon, substr takes the whole text and section stays -1, so "5" names row 5 itself.
    if (!parseInt(s.substr(0, colon), r.row))
        return fallback;

    if (colon != std::string::npos && !parseInt(s.substr(colon + 1), r.section))
        return fallback;

    // "-2:3" and "64" both give fallback: the live mix and the star need section -1, and stored
    // rows stop at 63.
    return r.isLive() || r.isStar() || r.isStorage() ? r : fallback;
}

juce::ValueTree rowToTree(const Trace& row, int slot)
{
    juce::ValueTree tree(kTraceType);
    tree.setProperty(kSlot, slot, nullptr);
    tree.setProperty(kColour, static_cast<int>(row.colour), nullptr);

    // Flags are written only when set; a missing one reads back as false.
    if (row.reference)
        tree.setProperty(kReference, true, nullptr);

    if (row.fullPass)
        tree.setProperty(kFullPass, true, nullptr);

    if (row.source >= 0 && row.source < kNumSources)
        tree.setProperty(kSource, kSourceTokens[static_cast<std::size_t>(row.source)], nullptr);

    writeCurve(tree, row);

    for (const auto& section : row.sections)
    {
        // Curveless sections are dropped here, which is why refText counts only curved sections.
        if (section.db.empty())
            continue;

        juce::ValueTree child(kSectionType);
        writeCurve(child, section);

        if (section.source >= 0 && section.source < static_cast<int32_t>(Source::MS))
            child.setProperty(kSource, kSourceTokens[static_cast<std::size_t>(section.source)], nullptr);

        tree.appendChild(child, nullptr);
    }

    return tree;
}

/** The row a "TRACE" child describes, or false when it is to be skipped. */
bool rowFromTree(const juce::ValueTree& tree, int& slot, Trace& row)
{
    slot = intProperty(tree, kSlot, -1);

    // A slot outside 0-63 or a malformed row curve drops the whole row. A row's own curve may be
    // empty, but a section's may not.
    if (slot < 0 || slot >= kMaxTraces || !readCurve(tree, true, row))
        return false;

    // A missing colour defaults to the one rowAt would give this slot; any stored value is clamped
    // into 0-7.
    row.colour = std::clamp(intProperty(tree, kColour, slot % kColours), 0, kColours - 1);
    row.reference = boolProperty(tree, kReference, false);
    row.fullPass = boolProperty(tree, kFullPass, false);
    row.source = sourceFromLabel(stringProperty(tree, kSource), false);

    for (const auto& child : tree)
    {
        // Once kMaxSections sections are kept, any later children are ignored, even valid ones.
        if (row.sections.size() >= static_cast<std::size_t>(kMaxSections))
            break;

        Trace section;

        // Children of another type, or sections with a malformed or empty curve, are skipped
        // without dropping the row.
        if (!child.hasType(kSectionType) || !readCurve(child, false, section))
            continue;

        section.source = sourceFromLabel(stringProperty(child, kSource), true);
        row.sections.push_back(std::move(section));
    }

    // A row saved without its own curve gets one rebuilt from its sections. A full-pass row, or
    // one with no full-grid section, stays empty.
    if (row.db.empty())
        refreshParent(row);

    // A row left with neither its own curve nor a section curve is skipped, matching what
    // tracesToTree writes.
    return rowHasData(row);
}

} // namespace

juce::ValueTree tracesToTree(const std::vector<Trace>& rows, const DeltaPair& delta, const TraceView& view)
{
    juce::ValueTree tree(kTracesTreeType);
    tree.setProperty(kFilled, view.filled, nullptr);
    tree.setProperty(kGuide3, view.guide3, nullptr);
    tree.setProperty(kGuide6, view.guide6, nullptr);

    // Unless both operands pass deltaRefOk against the current rows, neither is written, and both
    // read back as the reset pair.
    const bool pairOk = deltaRefOk(rows, delta.a) && deltaRefOk(rows, delta.b);

    if (pairOk && delta.a != kUnsetA)
        tree.setProperty(kDeltaA, text(refText(rows, delta.a)), nullptr);

    if (pairOk && delta.b != kUnsetB)
        tree.setProperty(kDeltaB, text(refText(rows, delta.b)), nullptr);

    // Each row carries its index in the slot property, so rows without data are simply left out,
    // and rows past 63 are never saved.
    for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(kMaxTraces); ++i)
        if (rowHasData(rows[i]))
            tree.appendChild(rowToTree(rows[i], static_cast<int>(i)), nullptr);

    return tree;
}

TraceState tracesFromTree(const juce::ValueTree& tree)
{
    TraceState state;

    if (!tree.isValid())
        return state;

    state.view.filled = boolProperty(tree, kFilled, false);
    state.view.guide3 = boolProperty(tree, kGuide3, false);
    state.view.guide6 = boolProperty(tree, kGuide6, false);
    state.delta.a = refFromText(stringProperty(tree, kDeltaA), kUnsetA);
    state.delta.b = refFromText(stringProperty(tree, kDeltaB), kUnsetB);

    for (const auto& child : tree)
    {
        int slot = -1;
        Trace row;

        // A later child with the same slot replaces an earlier one. Gaps between slots become
        // blank rows coloured by index.
        if (!child.hasType(kTraceType) || !rowFromTree(child, slot, row))
            continue;

        rowAt(state.rows, slot) = std::move(row);
    }

    bool starTaken = false;

    for (auto& row : state.rows)
    {
        // Only the first flagged row in index order keeps the reference flag, so at most one row
        // holds the star.
        row.reference = row.reference && !starTaken;
        starTaken = starTaken || row.reference;
    }

    return state;
}

} // namespace gv
