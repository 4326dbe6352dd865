/*
 * Tests how trace rows are saved and loaded. gv::tracesToTree turns rows, a delta pair and view
 * flags into a juce::ValueTree, and gv::tracesFromTree reads such a tree back into a
 * gv::TraceState, while curveText and parseCurveText write and read one curve as space-separated
 * text. The helpers build curves from values that two-decimal text keeps exactly, so round-tripped
 * rows can be compared with operator==. oneRow serialises a single row in slot 5 and lets each
 * case edit the stored tree before it is read. The cases check that malformed rows and sections
 * are skipped, that values are clamped or defaulted, that unusable delta references are dropped,
 * and that empty input gives an empty store.
 */
#include "traces/CurveText.h"
#include "traces/TraceFunctions.h"
#include "traces/TraceGrid.h"
#include "traces/TraceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

/** A full grid curve of exactly representable values, with a gap of points without data. */
std::vector<double> curve(double base)
{
    // Each value is base minus 0.25 dB times (i mod 40), so index 41 gives base - 0.25. Multiples
    // of 0.25 print exactly with two decimals, so a curve read back from text compares equal to
    // this one.
    std::vector<double> db(gv::kGridPoints);
    for (int i = 0; i < gv::kGridPoints; ++i)
        db[static_cast<size_t>(i)] = (i >= 10 && i < 14) ? gv::kNoData : base - 0.25 * (i % 40);
    return db;
}

// Fixed offset, opacity and metadata let a round trip compare every field of a section. The caller
// picks source so a test can see which source values are kept and which are reset to -1.
gv::Trace section(const std::string& name, double base, int32_t source, double seconds)
{
    gv::Trace s;
    s.name = name;
    s.db = curve(base);
    s.source = source;
    s.offset = 1.5;
    s.opacity = 0.625;
    s.meta.origin = gv::TraceOrigin::Capture;
    s.meta.seconds = seconds;
    s.meta.block = 4096;
    s.meta.samplerate = 48000.0;
    return s;
}

/** Row 0 blank, row 1 with every field set and sections (one of them without a curve), row 2 made only
    of sections, row 3 hidden. */
std::vector<gv::Trace> sampleRows()
{
    // Default rows: row 0 stays blank, and the others are filled in below.
    std::vector<gv::Trace> rows(4);

    auto& full = rows[1];
    full.name = "Master \xC2\xB7 final";
    full.colour = 5;
    full.visible = true;
    full.opacity = 0.35;
    full.offset = -3.25;
    full.reference = true;
    full.fullPass = true;
    full.source = 3;
    full.db = curve(-20.0);
    full.meta = {gv::TraceOrigin::Take2, "AVG", "Hann", "MID", 12.345, 8192, 44100.0};
    full.sections.push_back(section("Verse", -30.0, 2, 10.0));
    // A section that has a name but no curve. The writer does not store it, which shifts the index
    // of the Chorus section behind it.
    full.sections.push_back(gv::Trace{});
    full.sections.back().name = "no curve";
    full.sections.push_back(section("Chorus", -25.5, 5, 20.0));

    auto& parts = rows[2];
    parts.colour = 2;
    // Row 2 gets no curve of its own, so the reader has to build its curve from these two
    // sections.
    parts.sections.push_back(section("a", -40.0, 0, 1.0));
    parts.sections.push_back(section("b", -44.0, 4, 3.0));

    rows[3].db = curve(-10.0);
    rows[3].visible = false;
    rows[3].colour = 3;
    return rows;
}

/** Through the XML text, as the host state travels. */
gv::TraceState roundTrip(const std::vector<gv::Trace>& rows, const gv::DeltaPair& delta,
                         const gv::TraceView& view)
{
    // Going through createXml and a single-line string, and not only ValueTree properties, checks
    // that every value survives its text form.
    const auto xml = gv::tracesToTree(rows, delta, view).createXml();
    const auto parsed = juce::parseXML(xml->toString(juce::XmlElement::TextFormat().singleLine()));
    return gv::tracesFromTree(juce::ValueTree::fromXml(*parsed));
}

TEST(TraceState, RoundTripKeepsEveryRowFieldSectionAndTheDeltaPair)
{
    const auto rows = sampleRows();
    // Operand a names Chorus at section index 2 and b names the whole of row 1. Once the curveless
    // section at index 1 is dropped, Chorus reads back at index 1.
    const gv::DeltaPair delta{{1, 2}, {1, -1}};
    // The three flags fill view.filled, view.guide3 and view.guide6 in that order.
    const auto state = roundTrip(rows, delta, {true, false, true});

    EXPECT_TRUE(state.view.filled);
    EXPECT_FALSE(state.view.guide3);
    EXPECT_TRUE(state.view.guide6);

    ASSERT_EQ(state.rows.size(), 4u);
    // Slots below the highest stored row come back as blank rows, and the blank in slot 0 equals a
    // default Trace.
    EXPECT_EQ(state.rows[0], gv::Trace{});

    // The section without a curve is not stored, so the others move up and the reference follows.
    auto expected = rows[1];
    expected.sections.erase(expected.sections.begin() + 1);
    // Chorus was built with source 5, which comes back as -1 for a section, while the row keeps
    // its source 3.
    expected.sections[1].source = -1;
    EXPECT_EQ(state.rows[1], expected);
    EXPECT_EQ(state.delta.a, (gv::TraceRef{1, 1}));
    EXPECT_EQ(state.delta.b, (gv::TraceRef{1, -1}));

    auto rebuilt = rows[2];
    // The original row 2 has no curve, so the expected row is rebuilt with refreshParent. The
    // assertion makes sure the comparison is not between two empty curves.
    gv::refreshParent(rebuilt);
    ASSERT_FALSE(rebuilt.db.empty());
    EXPECT_EQ(state.rows[2], rebuilt);

    // A hidden row with a curve and no sections reads back unchanged.
    EXPECT_EQ(state.rows[3], rows[3]);
}

TEST(TraceState, UnsetOrStaleDeltaReferencesAreNotWritten)
{
    const auto rows = sampleRows();

    struct Case
    {
        gv::DeltaPair pair;
        gv::DeltaPair expected;
    };

    // If either operand points at a hidden row, a section without a curve, a blank row or a row
    // that does not exist, the whole pair falls back to the default. The {} expectations show this
    // even when the other operand is valid.
    const Case cases[] = {
        {{}, {}},
        {{gv::kRefStar, gv::kRefLive}, {gv::kRefStar, gv::kRefLive}},
        {{{1, -1}, gv::kRefStar}, {{1, -1}, gv::kRefStar}},
        {{gv::kRefLive, {3, -1}}, {}}, // hidden row
        {{{1, 1}, gv::kRefStar}, {}},  // section without a curve
        {{{0, -1}, {2, 0}}, {}},       // blank row
        {{{9, -1}, gv::kRefStar}, {}}, // no such row
    };

    for (const auto& c : cases)
    {
        const auto tree = gv::tracesToTree(rows, c.pair, {});
        const auto state = gv::tracesFromTree(tree);
        EXPECT_EQ(state.delta.a, c.expected.a) << c.pair.a.row << ":" << c.pair.a.section;
        EXPECT_EQ(state.delta.b, c.expected.b) << c.pair.b.row << ":" << c.pair.b.section;
        // A key is written only when its operand differs from the default, live for A and star for
        // B, so the default pair leaves both keys out.
        EXPECT_EQ(tree.hasProperty("deltaA"), c.expected.a != gv::kRefLive);
        EXPECT_EQ(tree.hasProperty("deltaB"), c.expected.b != gv::kRefStar);
    }
}

TEST(TraceState, DeltaReferenceTextIsReadStrictly)
{
    struct Case
    {
        const char* text;
        gv::TraceRef a;
    };

    // The accepted forms are "row" or "row:section", with row 0..63, section 0..15 and an optional
    // plus sign, and "-1" means the star. Anything else, such as "64", "3:16", "-1:0", a trailing
    // colon, a fraction or empty text, is rejected.
    const Case cases[] = {
        {"3", {3, -1}},         {"3:1", {3, 1}},       {"-1", gv::kRefStar},   {"+2:0", {2, 0}},
        {"63:15", {63, 15}},    {"64", gv::kRefLive},  {"3:16", gv::kRefLive}, {"-3", gv::kRefLive},
        {"-1:0", gv::kRefLive}, {"abc", gv::kRefLive}, {"3:", gv::kRefLive},   {"1.5", gv::kRefLive},
        {"", gv::kRefLive},
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree(gv::kTracesTreeType);
        tree.setProperty("deltaA", c.text, nullptr);
        tree.setProperty("deltaB", c.text, nullptr);
        const auto state = gv::tracesFromTree(tree);
        EXPECT_EQ(state.delta.a, c.a) << c.text;
        // Rejected text gives live for A but star for B, so each operand falls back to its own
        // default.
        EXPECT_EQ(state.delta.b, c.a == gv::kRefLive ? gv::kRefStar : c.a) << c.text;
    }
}

/** A "TRACES" tree holding one valid "TRACE" child for slot 5, changed by the case. */
juce::ValueTree oneRow(const std::function<void(juce::ValueTree&)>& change)
{
    // Rows 0 to 4 hold no data and are not written, so the only TRACE child, getChild(0), is the
    // row for slot 5.
    std::vector<gv::Trace> rows(6);
    rows[5].db = curve(-20.0);
    // One section with source 1, so the row child has exactly one section child to break or copy.
    rows[5].sections.push_back(section("s", -30.0, 1, 2.0));
    auto tree = gv::tracesToTree(rows, {}, {});
    auto row = tree.getChild(0);
    change(row);
    return tree;
}

// Joins count copies of token with single spaces, so a count of 0 gives an empty string.
std::string tokens(int count, const std::string& token)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (i > 0 ? " " : "") + token;
    return s;
}

TEST(TraceState, MalformedRowsAreSkipped)
{
    using Change = std::function<void(juce::ValueTree&)>;
    auto set = [](const char* key, juce::var value) -> Change
    { return [key, value](juce::ValueTree& t) { t.setProperty(key, value, nullptr); }; };

    // Slots outside 0..63, in text form or missing all fail. A curve needs exactly 294 tokens,
    // because 293 and 295 both fail. Each value case keeps 294 tokens, and "double space" adds an
    // empty one, so only the bad token is to blame. 60 and -301 lie outside the 50 to -300 range
    // that curveText writes.
    const std::pair<const char*, Change> cases[] = {
        {"slot 70", set("slot", 70)},
        {"slot 64", set("slot", 64)},
        {"slot -1", set("slot", -1)},
        {"slot text", set("slot", "five")},
        {"slot fraction", set("slot", "4.5")},
        {"no slot", [](juce::ValueTree& t) { t.removeProperty("slot", nullptr); }},
        {"293 values", set("db", juce::String(tokens(293, "-10.00")))},
        {"295 values", set("db", juce::String(tokens(295, "-10.00")))},
        {"value 60", set("db", juce::String(tokens(293, "-10.00") + " 60"))},
        {"value -301", set("db", juce::String("-301 " + tokens(293, "-10.00")))},
        {"bad token", set("db", juce::String(tokens(293, "-10.00") + " y"))},
        {"double space", set("db", juce::String(tokens(292, "-10.00") + "  -10"))},
        {"nan", set("db", juce::String(tokens(293, "-10.00") + " nan"))},
    };

    for (const auto& [name, change] : cases)
    {
        const auto state = gv::tracesFromTree(oneRow(change));
        // The store is empty and not six blank rows: a row that fails is dropped, not placed as a
        // blank.
        EXPECT_TRUE(state.rows.empty()) << name;
    }

    // The reference row itself reads back, so the cases above fail only by their change.
    const auto good = gv::tracesFromTree(oneRow([](juce::ValueTree&) {}));
    // Six rows come back because the row in slot 5 is placed after five blank ones.
    ASSERT_EQ(good.rows.size(), 6u);
    EXPECT_EQ(good.rows[5].sections.size(), 1u);
}

TEST(TraceState, MalformedSectionsAreSkippedAndTheRowKept)
{
    // Empty text fails for a section, unlike a row, and so do wrong counts and bad tokens.
    for (const char* db : {"", "x x x", "1 2 3", "-10.00 bad"})
    {
        const auto state = gv::tracesFromTree(oneRow(
            [db](juce::ValueTree& t)
            {
                t.getChild(0).setProperty("db", db, nullptr);
                t.appendChild(t.getChild(0).createCopy(), nullptr);
                // The copy gets a valid curve. Its no-data points are written as x and read back
                // as kNoData, so it matches curve(-5.0) exactly.
                t.getChild(1).setProperty("db", juce::String(gv::curveText(curve(-5.0))), nullptr);
            }));
        ASSERT_EQ(state.rows.size(), 6u) << db;
        ASSERT_EQ(state.rows[5].sections.size(), 1u) << db;
        EXPECT_EQ(state.rows[5].sections[0].db, curve(-5.0)) << db;
    }
}

TEST(TraceState, RowsWithoutDataAreDroppedAndRowsFromSectionsRebuilt)
{
    // No curve and no section: dropped, even when its curve text only has points without data.
    for (const char* db : {"", "x x x"})
    {
        // Removing every child leaves no sections. Text made only of x reads as an empty curve
        // whatever its count, so the row has no data at all.
        const auto state = gv::tracesFromTree(oneRow(
            [db](juce::ValueTree& t)
            {
                t.setProperty("db", db, nullptr);
                t.removeAllChildren(nullptr);
            }));
        EXPECT_TRUE(state.rows.empty()) << db;
    }

    // No curve of its own: made from its sections.
    const auto state =
        gv::tracesFromTree(oneRow([](juce::ValueTree& t) { t.removeProperty("db", nullptr); }));
    ASSERT_EQ(state.rows.size(), 6u);
    const auto& row = state.rows[5];
    // With a single section, the curve built for the row equals that section's curve, up to
    // rounding.
    ASSERT_EQ(row.db.size(), row.sections[0].db.size());

    for (size_t i = 0; i < row.db.size(); ++i)
        EXPECT_NEAR(row.db[i], row.sections[0].db[i], 1e-9) << i;
}

TEST(TraceState, SlotPlacesTheRowAfterBlankRows)
{
    // With its colour removed, a row takes slot index mod 8, the same colour as the blank rows
    // placed before it.
    const auto state =
        gv::tracesFromTree(oneRow([](juce::ValueTree& t) { t.removeProperty("colour", nullptr); }));
    ASSERT_EQ(state.rows.size(), 6u);

    for (int i = 0; i < 5; ++i)
    {
        gv::Trace blank;
        blank.colour = i;
        EXPECT_EQ(state.rows[static_cast<size_t>(i)], blank) << i;
    }

    EXPECT_EQ(state.rows[5].colour, 5);

    const auto slot13 = gv::tracesFromTree(oneRow(
        [](juce::ValueTree& t)
        {
            t.setProperty("slot", 13, nullptr);
            t.removeProperty("colour", nullptr);
        }));
    ASSERT_EQ(slot13.rows.size(), 14u);
    // 13 mod 8 is 5, and the blank row 9 gets 9 mod 8 = 1.
    EXPECT_EQ(slot13.rows[13].colour, 5);
    EXPECT_EQ(slot13.rows[9].colour, 1);

    // A number is clamped to 0..7, so "12" gives 7 and "-4" gives 0. Text that is not a number
    // falls back to the slot's colour, 5.
    for (const auto& [colour, expected] : {std::pair{"12", 7}, std::pair{"-4", 0}, std::pair{"red", 5}})
    {
        const auto s = gv::tracesFromTree(
            oneRow([c = colour](juce::ValueTree& t) { t.setProperty("colour", c, nullptr); }));
        EXPECT_EQ(s.rows[5].colour, expected) << colour;
    }
}

TEST(TraceState, OnlyTheFirstReferenceRowKeepsTheStar)
{
    std::vector<gv::Trace> rows(3);
    for (auto& r : rows)
    {
        r.db = curve(-20.0);
        r.reference = true;
    }

    // All three rows are marked as reference, but after a round trip only the first keeps the
    // star.
    const auto state = roundTrip(rows, {}, {});
    ASSERT_EQ(state.rows.size(), 3u);
    EXPECT_TRUE(state.rows[0].reference);
    EXPECT_FALSE(state.rows[1].reference);
    EXPECT_FALSE(state.rows[2].reference);
}

TEST(TraceState, AtMostSixteenSectionsAreRead)
{
    const auto state = gv::tracesFromTree(oneRow(
        [](juce::ValueTree& t)
        {
            // The existing section plus 19 copies makes 20 section children, and the reader stops
            // at kMaxSections.
            for (int i = 0; i < 19; ++i)
                t.appendChild(t.getChild(0).createCopy(), nullptr);
        }));
    ASSERT_EQ(state.rows.size(), 6u);
    EXPECT_EQ(state.rows[5].sections.size(), static_cast<size_t>(gv::kMaxSections));
}

TEST(TraceState, SourceLabels)
{
    struct Case
    {
        const char* label;
        int32_t row;
        int32_t section;
    };

    // Labels are matched case-sensitively, so "mid" and "" give -1. "M+S" is accepted for a row as
    // 5 but gives -1 for a section.
    const Case cases[] = {{"L+R", 0, 0}, {"SIDE", 4, 4}, {"M+S", 5, -1}, {"mid", -1, -1}, {"", -1, -1}};

    for (const auto& c : cases)
    {
        const auto state = gv::tracesFromTree(oneRow(
            [&c](juce::ValueTree& t)
            {
                t.setProperty("source", c.label, nullptr);
                t.getChild(0).setProperty("source", c.label, nullptr);
            }));
        ASSERT_EQ(state.rows.size(), 6u);
        EXPECT_EQ(state.rows[5].source, c.row) << c.label;
        EXPECT_EQ(state.rows[5].sections[0].source, c.section) << c.label;
    }
}

TEST(TraceState, CurvePropertiesAreReadWithDefaultsAndLimits)
{
    struct Case
    {
        const char* key;
        const char* text;
        std::function<bool(const gv::Trace&)> check;
    };

    // The cases show: opacity clamped to 0.1..1 with 1 for unparsable text, offset clamped to ±24
    // with 0 for infinity, and seconds and samplerate not below 0. They also show block capped at
    // 1000000 after parsing "2e7", origin matched by exact case, and "0" read as hidden.
    const Case cases[] = {
        {"opacity", "+0.5", [](const gv::Trace& t) { return t.opacity == 0.5; }},
        {"opacity", "5", [](const gv::Trace& t) { return t.opacity == 1.0; }},
        {"opacity", "0", [](const gv::Trace& t) { return t.opacity == 0.1; }},
        {"opacity", "half", [](const gv::Trace& t) { return t.opacity == 1.0; }},
        {"opacity", "0.5x", [](const gv::Trace& t) { return t.opacity == 1.0; }},
        {"offset", "-30", [](const gv::Trace& t) { return t.offset == -24.0; }},
        {"offset", "inf", [](const gv::Trace& t) { return t.offset == 0.0; }},
        {"seconds", "1e3", [](const gv::Trace& t) { return t.meta.seconds == 1000.0; }},
        {"seconds", "-2", [](const gv::Trace& t) { return t.meta.seconds == 0.0; }},
        {"block", "2e7", [](const gv::Trace& t) { return t.meta.block == 1000000; }},
        {"samplerate", "-5", [](const gv::Trace& t) { return t.meta.samplerate == 0.0; }},
        {"samplerate", "96000.0", [](const gv::Trace& t) { return t.meta.samplerate == 96000.0; }},
        {"origin", "AUDIO", [](const gv::Trace& t) { return t.meta.origin == gv::TraceOrigin::Audio; }},
        {"origin", "audio", [](const gv::Trace& t) { return t.meta.origin == gv::TraceOrigin::None; }},
        {"visible", "0", [](const gv::Trace& t) { return !t.visible; }},
        {"name",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "abcdefghijklmnopqrstuvwxyz0123456789",
         [](const gv::Trace& t)
         {
             // The name is cut to 32 characters, the five two-byte characters plus 27 ASCII ones,
             // so truncation counts characters, not bytes.
             return t.name == "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "abcdefghijklmnopqrstuvwxyz0";
         }},
    };

    for (const auto& c : cases)
    {
        const auto state = gv::tracesFromTree(oneRow(
            [&c](juce::ValueTree& t) { t.setProperty(c.key, juce::String::fromUTF8(c.text), nullptr); }));
        ASSERT_EQ(state.rows.size(), 6u) << c.key << " " << c.text;
        EXPECT_TRUE(c.check(state.rows[5])) << c.key << " " << c.text;
    }

    // Missing keys give the defaults.
    const auto bare = gv::tracesFromTree(oneRow(
        [](juce::ValueTree& t)
        {
            // With these keys removed, visible becomes true, opacity 1 and the metadata the
            // default TraceMeta.
            for (const char* key :
                 {"visible", "opacity", "offset", "origin", "seconds", "block", "samplerate"})
                t.removeProperty(key, nullptr);
        }));
    ASSERT_EQ(bare.rows.size(), 6u);
    EXPECT_TRUE(bare.rows[5].visible);
    EXPECT_EQ(bare.rows[5].opacity, 1.0);
    EXPECT_EQ(bare.rows[5].meta, gv::TraceMeta{});
}

TEST(TraceState, MissingOrEmptyTracesGiveAnEmptyStore)
{
    // Both a null ValueTree and a TRACES tree with no children give no rows, the default delta
    // pair and all view flags off.
    for (const auto& tree : {juce::ValueTree(), juce::ValueTree(gv::kTracesTreeType)})
    {
        const auto state = gv::tracesFromTree(tree);
        EXPECT_TRUE(state.rows.empty());
        EXPECT_EQ(state.delta.a, gv::kRefLive);
        EXPECT_EQ(state.delta.b, gv::kRefStar);
        EXPECT_FALSE(state.view.filled || state.view.guide3 || state.view.guide6);
    }
}

TEST(CurveText, WritesTwoDecimalsAndReadsBack)
{
    // -12.3456 is written as -12.35, which shows values are rounded to two decimals.
    std::vector<double> db(gv::kGridPoints, -12.3456);
    db[0] = gv::kNoData;
    db[1] = std::nan("");
    db[2] = -500.0; // outside what a reader accepts: kept at the limit instead of losing the curve
    db[3] = 80.0;
    db[4] = 0.004;

    const auto text = gv::curveText(db);
    // kNoData and NaN are both written as x, -500 and 80 are clamped to -300.00 and 50.00, and
    // 0.004 rounds to 0.00.
    EXPECT_EQ(text.substr(0, 36), "x x -300.00 50.00 0.00 -12.35 -12.35");

    std::vector<double> back;
    // A second argument of false asks for a full curve, so empty text is refused. True allows an
    // empty result.
    ASSERT_TRUE(gv::parseCurveText(text, false, back));
    ASSERT_EQ(back.size(), db.size());
    // NaN was written as x, so it comes back as kNoData, not as NaN.
    EXPECT_EQ(back[1], gv::kNoData);
    EXPECT_EQ(back[2], -300.0);
    EXPECT_EQ(back[3], 50.0);
    EXPECT_EQ(back[5], -12.35);

    EXPECT_TRUE(gv::parseCurveText("", true, back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(gv::parseCurveText("", false, back));
    // 400 x tokens read as an empty curve. Once any value is present the token count must match,
    // so adding " 1" fails.
    EXPECT_TRUE(gv::parseCurveText(tokens(400, "x"), true, back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(gv::parseCurveText(tokens(400, "x") + " 1", true, back));
}

} // namespace
