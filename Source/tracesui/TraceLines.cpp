/*
 * Builds the display texts of the traces window from trace data, with no window needed. Captions
 * are picked by language. Two-language texts are single strings split at a control character, and
 * inLanguage cuts them apart again. dataLine collects its items in a StringArray, inserting the
 * leading ones at the front afterwards, and joins them at the end. The file-name and wildcard
 * helpers feed the save and open dialogs of the panel's file actions.
 */
#include "TraceLines.h"

#include "../Themes.h"
#include "../traces/CurveText.h"
#include "TracesTexts.h"

#include <cmath>

namespace ui
{

namespace
{

// Separator between the Spanish and English halves of a two-language text; written by both and
// searched for by inLanguage.
constexpr juce::juce_wchar kLanguageSplit = 0x1f;

juce::String word(const gv::Caption& c, bool english)
{
    return juce::String::fromUTF8(english ? c.en : c.es);
}

/** The type name of a data line, or nothing for a type it does not know. */
juce::String typeName(const std::string& token, bool english)
{
    for (const auto& t : gv::kTypeNames)
        if (token == t.token)
            return word(t.name, english);
    return {};
}

} // namespace

juce::String caption(const gv::Caption& c)
{
    return word(c, langEn());
}

juce::String both(const gv::Caption& c)
{
    return tip(c.es, c.en);
}

juce::String both(const juce::String& es, const juce::String& en)
{
    return es + juce::String::charToString(kLanguageSplit) + en;
}

juce::String inLanguage(const juce::String& both, bool english)
{
    // Splits at the first separator, so the English half keeps any later one.
    const int split = both.indexOfChar(kLanguageSplit);
    if (split < 0)
        return both;
    return english ? both.substring(split + 1) : both.substring(0, split);
}

juce::String offsetText(double db)
{
    // Rounds to tenths before testing for zero, so −0.04 gives round(−0.4), which is −0.0. That
    // compares equal to 0.0 and prints "0.0 dB" with no sign. A NaN or infinity also prints "0.0
    // dB".
    const double tenths = std::isfinite(db) ? std::round(db * 10.0) : 0.0;
    if (tenths == 0.0)
        return "0.0 dB";
    // The sign is written separately from the magnitude: 1.46 gives 15 tenths, so 1.5, then "+1.5
    // dB".
    const juce::String magnitude(gv::fixedText(std::abs(tenths) / 10.0, 1));
    return (tenths > 0.0 ? juce::String("+") : juce::String::fromUTF8("\xE2\x88\x92")) + magnitude + " dB";
}

juce::String rateText(double hz)
{
    auto khz = juce::String(gv::fixedText(hz / 1000.0, 1));
    // 48000 gives "48.0", which drops to "48"; 44100 keeps "44.1".
    if (khz.endsWith(".0"))
        khz = khz.dropLastCharacters(2);
    return khz + " kHz";
}

juce::String dataLine(const gv::Trace& t, const LineState& state, bool english)
{
    juce::StringArray items;
    // While capturing, the line describes the capture's meta, not the stored trace.
    const gv::TraceMeta& meta = state.capturing ? state.captureMeta : t.meta;

    if (state.capturing)
    {
        items.add(word(gv::kCapturingWord, english));
        // A section number is shown only once a section has closed: with 2 closed the running one
        // is written as section 3.
        if (state.closedSections >= 1)
            items.add(word(gv::kSectionWord, english) + juce::String(state.closedSections + 1));
        items.add(fmtTime(state.captureSeconds));
    }
    else
    {
        // Origin 0 adds no word.
        const auto origin = static_cast<size_t>(gv::originFromInt(static_cast<int32_t>(t.meta.origin)));
        if (origin != 0)
            items.add(word(gv::kOriginWords[origin], english));
        if (t.meta.seconds > 0.0)
            items.add(fmtTime(t.meta.seconds));
    }

    // The type goes in second place, after the first item (capturing word, origin or length). It
    // goes first if there is none.
    if (meta.origin != gv::TraceOrigin::Capture && meta.origin != gv::TraceOrigin::Audio)
    {
        const auto type = typeName(meta.type, english);
        if (type.isNotEmpty())
            items.insert(items.isEmpty() ? 0 : 1, type);
    }

    if (meta.block > 0)
        items.add(juce::String(meta.block));
    if (!meta.window.empty())
        items.add(juce::String::fromUTF8(meta.window.c_str()));
    if (meta.samplerate > 0.0)
        items.add(rateText(meta.samplerate));
    if (!meta.channel.empty())
        items.add(juce::String::fromUTF8(meta.channel.c_str()));

    if (!state.capturing)
    {
        // The star's matched offset is always shown, even when it is zero. A row's own offset is
        // shown only when it is at least 0.05, the smallest value that offsetText writes as
        // nonzero.
        if (state.star)
            items.insert(0, word(gv::kStarMatchedWord, english) + offsetText(t.offset));
        else if (std::abs(t.offset) >= 0.05)
            items.insert(0, word(gv::kOffsetWord, english) + offsetText(t.offset));
    }
    // Inserted last at index 0, so the taking word leads even the offset.
    if (state.taking)
        items.insert(0, word(gv::kTakingWord, english));

    return items.joinIntoString(juce::String::fromUTF8(" \xC2\xB7 "));
}

juce::String replacedNotice(const std::string& rowName, gv::TraceRef ref, bool removed, bool english)
{
    // Rows and sections are 0-based in the ref and 1-based in the text: an unnamed row 2, section
    // 0, reads as the name word plus "3", the section word plus "1", then the replaced or removed
    // word.
    auto notice = rowName.empty() ? word(gv::kReplacedNoticeName, english) + juce::String(ref.row + 1)
                                  : juce::String::fromUTF8(rowName.c_str());
    if (ref.section >= 0)
        notice << word(gv::kReplacedNoticeSection, english) << (ref.section + 1);
    return notice + word(removed ? gv::kRemovedWord : gv::kReplacedWord, english);
}

juce::String rowFileName(const std::string& name, int row)
{
    // Trimming can leave an empty name, for example when the name was only spaces. That falls back
    // too: row 0 gives "HUELLA 1.gvh".
    auto legal = juce::File::createLegalFileName(juce::String::fromUTF8(name.c_str())).trim();
    // A name of dots alone would make a hidden file, or no name at all.
    if (legal.isEmpty() || legal.containsOnly("."))
        legal = "HUELLA " + juce::String(row + 1);
    return legal + ".gvh";
}

juce::String audioWildcard(const juce::AudioFormatManager& formats)
{
    juce::StringArray patterns;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (auto extension : formats.getKnownFormat(i)->getFileExtensions())
        {
            // Formats may list extensions with or without the dot; both ".wav" and "wav" become
            // "*.wav", and the case-blind contains keeps one.
            const auto pattern = extension.startsWithChar('.') ? "*" + extension : "*." + extension;
            if (!patterns.contains(pattern, true))
                patterns.add(pattern);
        }
    return patterns.joinIntoString(";");
}

} // namespace ui
