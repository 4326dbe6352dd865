/*
 * Formats a batch's terminal output. TerminalTable::forNames sizes the name column once from every
 * file name. header() and row() then pad each cell to the same widths so the columns line up.
 * row() adds the verdict and its failed reasons only when the table was made for checking and the
 * report carries a result. progressText turns files done and time elapsed into a rate and the time
 * left.
 */
#include "TerminalText.h"

#include "Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gvtool
{

namespace
{
/** `text` padded with spaces to `width` characters, on the left or on the right. */
std::string padded(const juce::String& text, int width, bool right)
{
    // Text already wider than width gets no spaces and is not cut; length counts characters, not
    // bytes.
    const auto spaces = std::string((size_t) std::max(0, width - text.length()), ' ');
    return right ? spaces + text.toStdString() : text.toStdString() + spaces;
}

std::string valueOrNone(double value, bool exists)
{
    return exists ? fixed(value, 2) : "none";
}

/** The three measurement columns: values right-aligned, each followed by its unit. */
constexpr int kLoudnessWidth = 7, kPeakWidth = 7, kRangeWidth = 6;

std::string clock(double seconds)
{
    // Rounds up, so 59.2 s shows 1:00, and 3725 s shows 1:02:05.
    const auto whole = (long long) std::ceil(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}
} // namespace

TerminalTable TerminalTable::forNames(const juce::StringArray& names, bool check)
{
    TerminalTable table;
    table.check = check;
    for (const auto& name : names)
        table.nameWidth = std::max(table.nameWidth, std::min(kMaxNameWidth, name.length()));
    return table;
}

std::string TerminalTable::header() const
{
    auto line = padded("file", nameWidth, false) + "  " + padded("integrated", kLoudnessWidth + 5, true) +
                "  " + padded("true peak", kPeakWidth + 5, true) + "  " +
                padded("LRA", kRangeWidth + 3, true);
    return check ? line + "  check" : line;
}

std::string TerminalTable::row(const OfflineReport& r) const
{
    auto name = juce::String::fromUTF8(r.file.c_str());
    // A long name keeps its last nameWidth - 1 characters behind a one-character prefix, so the
    // cell is exactly nameWidth wide.
    if (name.length() > nameWidth)
        name = juce::String::fromUTF8("\xE2\x80\xA6") + name.getLastCharacters(nameWidth - 1);
    auto line = padded(name, nameWidth, false) + "  " +
                padded(valueOrNone(r.integratedLufs, r.integratedLufs > -100.0), kLoudnessWidth, true) +
                " LUFS  " + padded(fixed(r.truePeakMaxDbtp, 2), kPeakWidth, true) + " dBTP  " +
                padded(valueOrNone(r.loudnessRangeLu, r.loudnessRangeLu > -100.0), kRangeWidth, true) + " LU";
    if (!check || !r.check)
        return line;
    line += r.check->pass ? "  PASS" : "  FAIL";
    for (size_t i = 0; i < r.check->failed.size(); ++i)
        line += (i == 0 ? "  " : "; ") + describe(r.check->failed[i]);
    return line;
}

std::string progressText(int done, int total, double elapsedSeconds)
{
    auto text = std::to_string(done) + "/" + std::to_string(total) + " files";
    // No rate before the first file or without elapsed time, which also avoids dividing by zero.
    if (done == 0 || elapsedSeconds <= 0.0)
        return text;
    // Example: 37 of 200 files in 8.8 s give 4.2 files/s, and 163 / 4.2045 ≈ 38.8 s shows as 0:39
    // left; from 10 files/s on, the rate has no decimals.
    const double rate = done / elapsedSeconds;
    text += ", " + fixed(rate, rate < 10.0 ? 1 : 0) + " files/s";
    if (done < total)
        text += ", " + clock((total - done) / rate) + " left";
    return text;
}

} // namespace gvtool
