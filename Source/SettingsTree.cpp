/*
 * Converts the view and warning records to and from a versioned settings ValueTree. settingsToTree
 * writes every stored field plus a "WARNINGS" child, and the read functions use the same key
 * strings, so keys must change on both sides together. viewFromTree works on a copy, first
 * rewriting keys of older formats into the current form, then reads each field through helpers
 * that fall back to the default-constructed record's value. Those helpers clamp a number into a
 * range, accept only a listed set of values, or reject non-finite values. warningsFromTree reads
 * the child the same way, but most of its thresholds only pass the finite check.
 */
#include "SettingsTree.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace gv
{

namespace
{
// Read by upgradeLegacyKeys with a default of 0, so a tree without this key is handled as the
// oldest format.
const juce::Identifier kVersion{"version"};

// A present value is converted to int and then clamped, so source 9 reads as 5. A missing key
// returns the fallback as it is, without clamping.
int readInt(const juce::ValueTree& tree, const char* key, int fallback, int lo, int hi)
{
    const juce::Identifier id{key};
    return tree.hasProperty(id) ? std::clamp((int) tree.getProperty(id), lo, hi) : fallback;
}

// Unlike readInt, a value outside the allowed set is not moved to its nearest member but replaced
// by the fallback: smoothing 4 reads as the default, not as 3 or 6.
int readChoice(const juce::ValueTree& tree, const char* key, int fallback, std::initializer_list<int> allowed)
{
    const juce::Identifier id{key};
    if (!tree.hasProperty(id))
        return fallback;
    const int value = tree.getProperty(id);
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : fallback;
}

double readDouble(const juce::ValueTree& tree, const juce::Identifier& id, double fallback)
{
    if (!tree.hasProperty(id))
        return fallback;
    // NaN or infinity yields the fallback, so a damaged stored number never reaches the settings
    // record.
    const double value = tree.getProperty(id);
    return std::isfinite(value) ? value : fallback;
}

double readDouble(const juce::ValueTree& tree, const char* key, double fallback, double lo, double hi)
{
    // The clamp runs after the finite check, so the fallback is clamped too; a stored fall of 200
    // reads as 120.
    return std::clamp(readDouble(tree, juce::Identifier{key}, fallback), lo, hi);
}

bool readBool(const juce::ValueTree& tree, const char* key, bool fallback)
{
    const juce::Identifier id{key};
    return tree.hasProperty(id) ? (bool) tree.getProperty(id) : fallback;
}

// Five numbers joined by commas, for example {0, 3, -1, -1, -1} becomes "0,3,-1,-1,-1".
juce::String coloursToText(const std::array<int32_t, 5>& colours)
{
    juce::StringArray parts;
    for (auto c : colours)
        parts.add(juce::String(c));
    return parts.joinIntoString(",");
}

// Every slot starts at -1. A slot takes a value only when its token is all digits and, once
// leading zeros are dropped, at most the single digit 7. So "007" gives 7, "000" gives 0, "12" and
// "-1" stay -1, and tokens after the fifth are ignored.
std::array<int32_t, 5> coloursFromText(const juce::String& text)
{
    std::array<int32_t, 5> colours{{-1, -1, -1, -1, -1}};
    const auto tokens = juce::StringArray::fromTokens(text, ",", "");
    for (int i = 0; i < juce::jmin(5, tokens.size()); ++i)
    {
        const auto token = tokens[i].trim();
        if (token.isEmpty() || !token.containsOnly("0123456789"))
            continue;
        const auto digits = token.trimCharactersAtStart("0");
        if (digits.length() <= 1 && digits.getIntValue() <= 7)
            colours[(size_t) i] = digits.getIntValue();
    }
    return colours;
}

/** Older versions stored some fields as menu indices or under other keys; bring them to version 4. */
void upgradeLegacyKeys(juce::ValueTree& tree)
{
    // Both a version-0 tree and one without the key take the version <= 1 branch. Trees of version
    // 3 and later pass through untouched.
    const int version = tree.getProperty(kVersion, 0);

    // A version-2 tree holds overlap and smoothing as menu indices. These are mapped through the
    // tables with the index clamped, so overlap 1 becomes 75.0 and smoothing 2 becomes 6.
    if (version == 2)
    {
        if (tree.hasProperty("overlap"))
        {
            static constexpr double overlaps[] = {50.0, 75.0, 87.5};
            tree.setProperty("overlap", overlaps[std::clamp((int) tree.getProperty("overlap"), 0, 2)],
                             nullptr);
        }
        if (tree.hasProperty("smoothing"))
        {
            static constexpr int smoothings[] = {0, 12, 6, 3};
            tree.setProperty("smoothing", smoothings[std::clamp((int) tree.getProperty("smoothing"), 0, 3)],
                             nullptr);
        }
    }
    else if (version <= 1)
    {
        // The speed index becomes a fall value (index 2 gives 24.0). The old speed key stays in
        // the tree, but viewFromTree never reads it.
        if (tree.hasProperty("speed"))
        {
            static constexpr double falls[] = {6.0, 12.0, 24.0, 48.0, 96.0};
            tree.setProperty("fall", falls[std::clamp((int) tree.getProperty("speed"), 0, 4)], nullptr);
        }
        if (tree.hasProperty("range"))
        {
            // A single range value becomes a window ending at 6 dB: range 90 gives rangeLo -84 and
            // rangeHi 6, which are then clamped on reading.
            const double range = tree.getProperty("range");
            tree.setProperty("rangeLo", 6.0 - range, nullptr);
            tree.setProperty("rangeHi", 6.0, nullptr);
        }
        if (tree.hasProperty("peakHold"))
        {
            const double hold = tree.getProperty("peakHold");
            // A hold of 0 or less maps to 0, 60 or more maps to 2, anything between maps to 1. The
            // peakHold key itself is still read later and clamped to 0.5..10.
            tree.setProperty("type2", hold <= 0.0 ? 0 : (hold >= 60.0 ? 2 : 1), nullptr);
        }
    }
}
} // namespace

juce::ValueTree settingsToTree(const ViewSettings& v, const WarningSettings& w)
{
    juce::ValueTree tree(kSettingsTreeType);
    // The current version is always written, so a tree built here goes through no upgrade step
    // when read back.
    tree.setProperty(kVersion, kSettingsVersion, nullptr);
    tree.setProperty("source", v.source, nullptr);
    tree.setProperty("type", v.type, nullptr);
    tree.setProperty("type2", v.type2, nullptr);
    tree.setProperty("type3", v.type3, nullptr);
    tree.setProperty("resolution", v.resolution, nullptr);
    tree.setProperty("overlap", v.overlap, nullptr);
    tree.setProperty("window", v.window, nullptr);
    tree.setProperty("avgSec", v.avgSec, nullptr);
    tree.setProperty("fall", v.fall, nullptr);
    tree.setProperty("peakHold", v.peakHold, nullptr);
    tree.setProperty("slope", v.slope, nullptr);
    tree.setProperty("freqLo", v.freqLo, nullptr);
    tree.setProperty("freqHi", v.freqHi, nullptr);
    tree.setProperty("rangeLo", v.rangeLo, nullptr);
    tree.setProperty("rangeHi", v.rangeHi, nullptr);
    tree.setProperty("smoothing", v.smoothing, nullptr);
    tree.setProperty("smoothShape", v.smoothShape, nullptr);
    tree.setProperty("traceSmoothing", v.traceSmoothing, nullptr);
    tree.setProperty("filled", v.filled, nullptr);
    tree.setProperty("radarMin", v.radarMin, nullptr);
    tree.setProperty("earModel", v.earModel, nullptr);
    tree.setProperty("earSpl", v.earSpl, nullptr);
    tree.setProperty("multi", v.multi, nullptr);
    tree.setProperty("multiSrc", v.multiSrc, nullptr);
    tree.setProperty("multiTypes", v.multiTypes, nullptr);
    tree.setProperty("multiColours", coloursToText(v.multiColours), nullptr);
    tree.setProperty("deltaRange", v.deltaRange, nullptr);

    juce::ValueTree warnings(kWarningsTreeType);
    // One boolean per warning id, under "on_" plus the id; warningsFromTree builds the same key to
    // read it back.
    for (size_t i = 0; i < kWarnIds.size(); ++i)
        warnings.setProperty(juce::String("on_") + kWarnIds[i], w.warnOn[i], nullptr);
    warnings.setProperty("lufsPreset", w.lufsPreset, nullptr);
    warnings.setProperty("bassCutHz", w.bassCutHz, nullptr);
    warnings.setProperty("bassWideCorr", w.bassWideCorr, nullptr);
    warnings.setProperty("bassWideSec", w.bassWideSec, nullptr);
    warnings.setProperty("bassPhaseCorr", w.bassPhaseCorr, nullptr);
    warnings.setProperty("bassPhaseSec", w.bassPhaseSec, nullptr);
    warnings.setProperty("monoLossDb", w.monoLossDb, nullptr);
    warnings.setProperty("monoLossSec", w.monoLossSec, nullptr);
    warnings.setProperty("tpCeilingDb", w.tpCeilingDb, nullptr);
    warnings.setProperty("lufsTarget", w.lufsTarget, nullptr);
    warnings.setProperty("lufsTolerance", w.lufsTolerance, nullptr);
    warnings.setProperty("minPlrDb", w.minPlrDb, nullptr);
    warnings.setProperty("silenceLufs", w.silenceLufs, nullptr);
    tree.appendChild(warnings, nullptr);
    return tree;
}

ViewSettings viewFromTree(const juce::ValueTree& original)
{
    // The copy is needed because upgradeLegacyKeys writes properties; the caller's tree stays as
    // it was.
    auto tree = original.createCopy();
    upgradeLegacyKeys(tree);

    // Supplies the fallback for every field: a missing or rejected value keeps the factory
    // setting.
    const ViewSettings f;
    ViewSettings v;
    v.source = readInt(tree, "source", f.source, 0, 5);
    v.type = readInt(tree, "type", f.type, 0, 3);
    v.type2 = readInt(tree, "type2", f.type2, 0, 3);
    v.type3 = readInt(tree, "type3", f.type3, 0, 3);
    v.resolution = readInt(tree, "resolution", f.resolution, 0, 5);
    v.overlap = readDouble(tree, "overlap", f.overlap, 0.0, 95.0);
    v.window = readInt(tree, "window", f.window, 0, 6);
    v.avgSec = readDouble(tree, "avgSec", f.avgSec, 0.01, 10.0);
    v.fall = readDouble(tree, "fall", f.fall, 3.0, 120.0);
    v.peakHold = readDouble(tree, "peakHold", f.peakHold, 0.5, 10.0);
    v.slope = readDouble(tree, "slope", f.slope, -3.0, 9.0);
    v.freqLo = readDouble(tree, "freqLo", f.freqLo, 5.0, 1000.0);
    v.freqHi = readDouble(tree, "freqHi", f.freqHi, 1000.0, 24000.0);
    // rangeLo and rangeHi are clamped each on its own, into ranges that do not overlap, so the
    // result always has rangeLo below rangeHi.
    v.rangeLo = readDouble(tree, "rangeLo", f.rangeLo, -150.0, -30.0);
    v.rangeHi = readDouble(tree, "rangeHi", f.rangeHi, -24.0, 24.0);
    v.smoothing = readChoice(tree, "smoothing", f.smoothing, {0, 3, 6, 9, 12});
    v.smoothShape = readInt(tree, "smoothShape", f.smoothShape, 0, 1);
    v.traceSmoothing = readChoice(tree, "traceSmoothing", f.traceSmoothing, {0, 3, 6, 12});
    v.filled = readBool(tree, "filled", f.filled);
    v.radarMin = readChoice(tree, "radarMin", f.radarMin, {1, 5, 15, 60});
    v.earModel = readBool(tree, "earModel", f.earModel);
    v.earSpl = readDouble(tree, "earSpl", f.earSpl, 60.0, 100.0);
    v.multi = readBool(tree, "multi", f.multi);
    // Read without readInt, so an out-of-range value returns to the default instead of being
    // clamped to an edge: 0 and 40 both give the default, while 1..31 pass unchanged.
    v.multiSrc = tree.hasProperty("multiSrc") ? (int) tree.getProperty("multiSrc") : f.multiSrc;
    if (v.multiSrc < 1 || v.multiSrc > 31)
        v.multiSrc = f.multiSrc;
    v.multiTypes = readBool(tree, "multiTypes", f.multiTypes);
    // A missing key gives an empty string here, and so all five colour slots read as -1.
    v.multiColours = coloursFromText(tree.getProperty("multiColours").toString());
    // Accepted values match the entries showRangeMenu offers.
    v.deltaRange = readChoice(tree, "deltaRange", f.deltaRange, {6, 12, 24, 48});
    return v;
}

WarningSettings warningsFromTree(const juce::ValueTree& tree)
{
    // When the child is absent, the invalid tree returned has no properties, so every field below
    // keeps its default.
    const auto child = tree.getChildWithName(kWarningsTreeType);
    const WarningSettings f;
    WarningSettings w;
    for (size_t i = 0; i < kWarnIds.size(); ++i)
        w.warnOn[i] = readBool(child, (juce::String("on_") + kWarnIds[i]).toRawUTF8(), f.warnOn[i]);
    // The preset index is clamped to the valid table range 0..kNumLufsPresets - 1.
    w.lufsPreset = readInt(child, "lufsPreset", f.lufsPreset, 0, kNumLufsPresets - 1);
    // This overload only checks that the value is finite; thresholds are not clamped here.
    w.bassCutHz = readDouble(child, "bassCutHz", f.bassCutHz);
    w.bassWideCorr = readDouble(child, "bassWideCorr", f.bassWideCorr);
    w.bassWideSec = readDouble(child, "bassWideSec", f.bassWideSec);
    w.bassPhaseCorr = readDouble(child, "bassPhaseCorr", f.bassPhaseCorr);
    w.bassPhaseSec = readDouble(child, "bassPhaseSec", f.bassPhaseSec);
    w.monoLossDb = readDouble(child, "monoLossDb", f.monoLossDb);
    w.monoLossSec = readDouble(child, "monoLossSec", f.monoLossSec);
    w.tpCeilingDb = readDouble(child, "tpCeilingDb", f.tpCeilingDb);
    w.lufsTarget = readDouble(child, "lufsTarget", f.lufsTarget);
    w.lufsTolerance = readDouble(child, "lufsTolerance", f.lufsTolerance);
    w.minPlrDb = readDouble(child, "minPlrDb", f.minPlrDb);
    w.silenceLufs = readDouble(child, "silenceLufs", f.silenceLufs);
    return w;
}

} // namespace gv
