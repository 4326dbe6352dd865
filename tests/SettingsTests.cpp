/*
 * Tests how settings records are sanitised and clamped, how they convert to and from settings
 * trees (including upgrades from older versions), and how readStateBlock parses a saved binary
 * block. Trees are built by hand with out-of-range values to trace the load rules. State blocks
 * are built byte by byte as a 32-bit header word, a 32-bit text length, the UTF-8 text and a zero
 * byte.
 */
#include "SettingsTree.h"
#include "StateBlock.h"
#include "ViewSettings.h"
#include "WarningSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(ViewSettings, SanitiseReplacesNonFiniteAndKeepsFiniteValues)
{
    gv::ViewSettings v;
    v.rangeHi = kNaN;
    v.overlap = 200.0; // only loading clamps it
    v.fall = -kInf;
    v.earSpl = kInf;
    v.slope = 42.0;
    // sanitised replaces only non-finite values with defaults: NaN rangeHi becomes 0.8, -inf fall
    // becomes 12 and +inf earSpl becomes 83. Finite values such as overlap 200 and slope 42 pass
    // through.
    const auto s = gv::sanitised(v);
    EXPECT_EQ(s.rangeHi, 0.8);
    EXPECT_EQ(s.overlap, 200.0);
    EXPECT_EQ(s.fall, 12.0);
    EXPECT_EQ(s.earSpl, 83.0);
    EXPECT_EQ(s.slope, 42.0);
}

TEST(ViewSettings, FrequencyAxisSpansAtLeastAnOctaveAndAtMost24k)
{
    struct Case
    {
        double lo, hi, expectedHi;
    };
    // freqHi is raised to twice freqLo and capped at 24000, but the octave rule wins: 1000 to 1500
    // gives 2000, 6.1 to 30000 gives 24000, and 13000 to 14000 gives 26000, which is above the
    // cap.
    for (const auto& c : {Case{1000.0, 1500.0, 2000.0}, Case{6.1, 30000.0, 24000.0},
                          Case{20.0, 20000.0, 20000.0}, Case{13000.0, 14000.0, 26000.0}})
    {
        gv::ViewSettings v;
        v.freqLo = c.lo;
        v.freqHi = c.hi;
        EXPECT_EQ(gv::sanitised(v).freqHi, c.expectedHi) << c.lo << ".." << c.hi;
    }
}

// Only 1, 5, 15 and 60 minutes are kept.
TEST(ViewSettings, RadarMinutesOutsideTheChoicesFallBackToFive)
{
    for (int minutes : {0, 2, 7, 30, -1, 61})
    {
        gv::ViewSettings v;
        v.radarMin = minutes;
        EXPECT_EQ(gv::sanitised(v).radarMin, 5) << minutes;
    }
    for (int minutes : {1, 5, 15, 60})
    {
        gv::ViewSettings v;
        v.radarMin = minutes;
        EXPECT_EQ(gv::sanitised(v).radarMin, minutes);
    }
}

TEST(WarningSettings, ClampsEveryThresholdAndReplacesNonFinite)
{
    gv::WarningSettings w;
    w.bassCutHz = 20.0;
    w.tpCeilingDb = 1.0;
    w.lufsTarget = -30.0;
    w.minPlrDb = kNaN;
    w.silenceLufs = -kInf;
    w.bassPhaseCorr = -2.0;
    w.lufsPreset = 9; // copied as it is
    w.warnOn[2] = false;
    // NaN PLR becomes 8, -inf silence becomes -60 and correlation -2 becomes -1, while the
    // switches are copied as they are.
    const auto c = gv::clamped(w);
    EXPECT_EQ(c.bassCutHz, 40.0);
    EXPECT_EQ(c.tpCeilingDb, 0.0);
    EXPECT_EQ(c.lufsTarget, -24.0);
    EXPECT_EQ(c.minPlrDb, 8.0);
    EXPECT_EQ(c.silenceLufs, -60.0);
    EXPECT_EQ(c.bassPhaseCorr, -1.0);
    EXPECT_EQ(c.lufsPreset, 9);
    EXPECT_FALSE(c.warnOn[2]);
}

TEST(WarningSettings, PresetSetsTargetAndHandEditLeavesThePreset)
{
    gv::WarningSettings w;
    w.tpCeilingDb = -1.0;
    // Preset 2 sets the target to -16 and leaves the other thresholds alone.
    gv::applyLufsPreset(w, 2);
    EXPECT_EQ(w.lufsPreset, 2);
    EXPECT_EQ(w.lufsTarget, -16.0);
    EXPECT_EQ(w.tpCeilingDb, -1.0);
    // A target set by hand clears the preset to kNoLufsPreset.
    gv::setLufsTargetByHand(w, -12.0);
    EXPECT_EQ(w.lufsPreset, gv::kNoLufsPreset);
    EXPECT_EQ(w.lufsTarget, -12.0);
}

// Every field is set to a non-default value so that a field lost on the way would show.
TEST(SettingsTree, RoundTripThroughXmlKeepsEveryField)
{
    gv::ViewSettings v;
    v.source = 5;
    v.type = 3;
    v.type2 = 1;
    v.type3 = 2;
    v.resolution = 1;
    v.overlap = 50.5;
    v.window = 6;
    v.avgSec = 2.25;
    v.fall = 48.0;
    v.peakHold = 3.5;
    v.slope = -1.5;
    v.freqLo = 20.0;
    v.freqHi = 16000.0;
    v.rangeLo = -100.0;
    v.rangeHi = 6.0;
    v.smoothing = 12;
    v.smoothShape = 1;
    v.traceSmoothing = 0;
    v.filled = false;
    v.radarMin = 60;
    v.earModel = true;
    v.earSpl = 90.0;
    v.freeze = true;
    v.multi = true;
    v.multiSrc = 6;
    v.multiTypes = true;
    v.multiColours = {{3, -1, 7, 0, -1}};
    v.deltaRange = 48;

    gv::WarningSettings w;
    w.warnOn = {{false, true, false, true, false, true}};
    w.bassCutHz = 120.0;
    w.bassWideCorr = 0.25;
    w.bassWideSec = 2.0;
    w.bassPhaseCorr = -0.5;
    w.bassPhaseSec = 1.5;
    w.monoLossDb = 6.0;
    w.monoLossSec = 4.0;
    w.tpCeilingDb = -1.0;
    w.lufsPreset = 3;
    w.lufsTarget = -9.0;
    w.lufsTolerance = 2.0;
    w.minPlrDb = 10.0;
    w.silenceLufs = -70.0;

    const auto xml = gv::settingsToTree(v, w).createXml();
    ASSERT_NE(xml, nullptr);
    EXPECT_FALSE(xml->hasAttribute("freeze"));
    const auto parsed = juce::parseXML(xml->toString());
    ASSERT_NE(parsed, nullptr);
    const auto tree = juce::ValueTree::fromXml(*parsed);

    // freeze is expected to come back false, and the rest should match.
    auto expected = v;
    expected.freeze = false;
    const auto r = gv::viewFromTree(tree);
    // Comparing the re-serialised XML covers every field in one assertion.
    EXPECT_EQ(gv::settingsToTree(r, w).toXmlString(), gv::settingsToTree(expected, w).toXmlString());
    EXPECT_FALSE(r.freeze);
    EXPECT_EQ(r.multiColours, v.multiColours);

    const auto rw = gv::warningsFromTree(tree);
    EXPECT_EQ(gv::settingsToTree(v, rw).toXmlString(), gv::settingsToTree(v, w).toXmlString());
}

// A version-4 tree with values outside their ranges or sets. Some are clamped to range ends
// (source 9 becomes 5, resolution -3 becomes 0, overlap 200 becomes 95, multiSrc 40 becomes 25).
// Others are replaced by members of their sets (smoothing 5 becomes 9, traceSmoothing 9 becomes 3,
// radarMin 7 becomes 5, deltaRange 13 becomes 12). The string "nan" for fall falls back to 12.
TEST(SettingsTree, LoadingForcesValuesIntoTheirRangesAndSets)
{
    juce::ValueTree t(gv::kSettingsTreeType);
    t.setProperty("version", 4, nullptr);
    t.setProperty("source", 9, nullptr);
    t.setProperty("resolution", -3, nullptr);
    t.setProperty("overlap", 200.0, nullptr);
    t.setProperty("smoothing", 5, nullptr);
    t.setProperty("traceSmoothing", 9, nullptr);
    t.setProperty("radarMin", 7, nullptr);
    t.setProperty("multiSrc", 40, nullptr);
    t.setProperty("deltaRange", 13, nullptr);
    t.setProperty("fall", "nan", nullptr);
    t.setProperty("multiColours", "2, -1,x,9,07,5", nullptr);
    juce::ValueTree warn(gv::kWarningsTreeType);
    warn.setProperty("lufsPreset", 11, nullptr);
    warn.setProperty("on_truePeak", false, nullptr);
    t.appendChild(warn, nullptr);

    const auto v = gv::viewFromTree(t);
    EXPECT_EQ(v.source, 5);
    EXPECT_EQ(v.resolution, 0);
    EXPECT_EQ(v.overlap, 95.0);
    EXPECT_EQ(v.smoothing, 9);
    EXPECT_EQ(v.traceSmoothing, 3);
    EXPECT_EQ(v.radarMin, 5);
    EXPECT_EQ(v.multiSrc, 25);
    EXPECT_EQ(v.deltaRange, 12);
    EXPECT_EQ(v.fall, 12.0);
    // Parsing multiColours: "x" and 9 become -1, "07" reads as 7, and the sixth entry is ignored
    // because only five are kept.
    EXPECT_EQ(v.multiColours, (std::array<int32_t, 5>{{2, -1, -1, -1, 7}}));

    // Preset 11 is limited to 4. on_truePeak maps to warnOn[3], and switches not given stay on.
    const auto w = gv::warningsFromTree(t);
    EXPECT_EQ(w.lufsPreset, 4);
    EXPECT_FALSE(w.warnOn[3]);
    EXPECT_TRUE(w.warnOn[0]);
}

TEST(SettingsTree, LegacyVersionsAreUpgraded)
{
    juce::ValueTree v2(gv::kSettingsTreeType);
    v2.setProperty("version", 2, nullptr);
    v2.setProperty("overlap", 2, nullptr);
    v2.setProperty("smoothing", 1, nullptr);
    // Version 2 reads overlap and smoothing as indices: overlap 2 becomes 87.5 and smoothing 1
    // becomes 12.
    const auto a = gv::viewFromTree(v2);
    EXPECT_EQ(a.overlap, 87.5);
    EXPECT_EQ(a.smoothing, 12);

    juce::ValueTree v0(gv::kSettingsTreeType); // no version key: version 0
    v0.setProperty("speed", 3, nullptr);
    v0.setProperty("range", 90.0, nullptr);
    v0.setProperty("peakHold", 2.0, nullptr);
    // In version 0, speed 3 becomes fall 48, and range 90 becomes a span from -84 to 6. A non-zero
    // peakHold sets type2 to 1 and keeps its own value.
    const auto b = gv::viewFromTree(v0);
    EXPECT_EQ(b.fall, 48.0);
    EXPECT_EQ(b.rangeLo, -84.0);
    EXPECT_EQ(b.rangeHi, 6.0);
    EXPECT_EQ(b.type2, 1);
    EXPECT_EQ(b.peakHold, 2.0);

    // In version 1, type2 follows the hold: 0 gives 0, 60 gives 2 and 0.5 gives 1.
    for (const auto& [hold, type2] : {std::pair{0.0, 0}, std::pair{60.0, 2}, std::pair{0.5, 1}})
    {
        juce::ValueTree v1(gv::kSettingsTreeType);
        v1.setProperty("version", 1, nullptr);
        v1.setProperty("peakHold", hold, nullptr);
        EXPECT_EQ(gv::viewFromTree(v1).type2, type2) << hold;
    }

    // Version 2 does not know the old keys any more, and version 4 reads overlap as a value.
    juce::ValueTree v4(gv::kSettingsTreeType);
    v4.setProperty("version", 4, nullptr);
    v4.setProperty("overlap", 2, nullptr);
    v4.setProperty("speed", 3, nullptr);
    const auto c = gv::viewFromTree(v4);
    EXPECT_EQ(c.overlap, 2.0);
    EXPECT_EQ(c.fall, 12.0);
}

TEST(StateBlock, EveryTruncationIsRefusedAndTheWholeBlockReads)
{
    gv::ViewSettings v;
    v.slope = 4.5;
    auto tree = gv::settingsToTree(v, {});
    tree.appendChild(juce::ValueTree("TRACES"), nullptr);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    const auto text = tree.createXml()->toString(juce::XmlElement::TextFormat().singleLine());
    // Layout: header word, text length in bytes, the single-line XML text, then a terminating zero
    // byte.
    out.writeInt(0x21324356);
    out.writeInt((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte(0);
    out.flush();

    const auto whole = gv::readStateBlock(block.getData(), (int) block.getSize());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(gv::viewFromTree(juce::ValueTree::fromXml(*whole)).slope, 4.5);

    // A block cut short anywhere, as a broken project file would hand it over, is refused as a whole.
    for (int size = 0; size < (int) block.getSize() - 1; ++size)
        EXPECT_EQ(gv::readStateBlock(block.getData(), size), nullptr) << size;

    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
    };
    // Each case damages a copy of the good block. 0xff bytes make the length -1. "other root"
    // overwrites five bytes, 39 bytes into the text where the root element's name begins, leaving
    // every size unchanged.
    const Case cases[] = {
        {"wrong magic", [](juce::MemoryBlock& b) { static_cast<char*>(b.getData())[0] ^= 1; }},
        {"zero length", [](juce::MemoryBlock& b) { std::memset(static_cast<char*>(b.getData()) + 4, 0, 4); }},
        {"negative length",
         [](juce::MemoryBlock& b) { std::memset(static_cast<char*>(b.getData()) + 4, 0xff, 4); }},
        {"other root",
         [](juce::MemoryBlock& b) { std::memcpy(static_cast<char*>(b.getData()) + 8 + 39, "OTHER", 5); }},
    };
    for (const auto& c : cases)
    {
        auto damaged = block;
        c.damage(damaged);
        EXPECT_EQ(gv::readStateBlock(damaged.getData(), (int) damaged.getSize()), nullptr) << c.name;
    }
    // Null data is refused even with a positive size.
    EXPECT_EQ(gv::readStateBlock(nullptr, 100), nullptr);
}

TEST(StateBlock, TextsThatWouldTripTheXmlParserAreRefused)
{
    // Found by fuzzing: a broken UTF-8 sequence, or a character reference cut off by the end, made the
    // parser read past the text, and a processing instruction inside the document (also one spelt with an
    // overlong '?'), or an entity declared with a ';' before its '&', made it loop for ever.
    const auto blockOf = [](const std::string& text)
    {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out(b, false);
        out.writeInt(0x21324356);
        // The header and length are always correct, so only the text decides whether the block is
        // accepted.
        out.writeInt((int) text.size());
        out.write(text.data(), text.size());
        out.writeByte(0);
        out.flush();
        return b;
    };
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    for (const std::string& text :
         {header + "<GRIVO slope=\"\xF0\"/>", header + "<GRIVO><X a=\"0<?xml v?>\"/></GRIVO>",
          header + "<GRIVO><?pi x?></GRIVO>", header + "<GRIVO><\xC0\xBFpi x?></GRIVO>",
          header + "<GRIVO name=\"\xE0\x80\xBF\"/>", header + "<GRIVO name=\"\xF4\x90\x80\x80\"/>",
          std::string("<!DOCTYPE g [<!ENTITY a \"xx;&\">]><GRIVO x=\"&a;\"/>"),
          header + "<!doctype GRIVO><GRIVO slope=\"2\"/>", header + "<GRIVO name=\"R&B\"/>",
          header + "<GRIVO><X>&#x"})
    {
        // Each of these texts must come back null.
        const auto b = blockOf(text);
        EXPECT_EQ(gv::readStateBlock(b.getData(), (int) b.getSize()), nullptr) << text;
    }
    // The text ends at its first zero byte, as JUCE's own blocks do; what follows is never read.
    for (const std::string& text : {header + "<GRIVO slope=\"2\"/>",
                                    header + "<GRIVO name=\"Mix \xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E\"/>",
                                    header + "<GRIVO slope=\"2\"/>" + std::string("\0\xFF\xFF</", 5),
                                    header + "<GRIVO name=\"R&amp;B&#10;&#x41;\"/>"})
    {
        // These must parse, including multi-byte UTF-8 names, escaped references, and a text whose
        // counted length runs past a zero byte.
        const auto b = blockOf(text);
        EXPECT_NE(gv::readStateBlock(b.getData(), (int) b.getSize()), nullptr) << text;
    }
}
