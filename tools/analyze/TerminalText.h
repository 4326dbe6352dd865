#pragma once

#include "OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <string>

namespace gvtool
{

/** The aligned table printed instead of JSON lines when standard output is a terminal: one row per
    file with its name, integrated loudness, true peak, loudness range and, with --check, the verdict
    and its reasons. */
struct TerminalTable
{
    /** The longest name a row shows whole; longer ones keep their end. */
    static constexpr int kMaxNameWidth = 40;

    /** A table whose name column fits the longest of `names`, within kMaxNameWidth. */
    static TerminalTable forNames(const juce::StringArray& names, bool check);

    /** The column titles, without a line end. */
    std::string header() const;

    /** The row of one report, without a line end. */
    std::string row(const OfflineReport& report) const;

    int nameWidth = 4;
    bool check = false;
};

/** The progress line of a batch: "37/200 files, 4.2 files/s, 0:39 left". */
std::string progressText(int done, int total, double elapsedSeconds);

} // namespace gvtool
