#pragma once

#include "OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace gvtool
{

/** The folder of --timeline, as given (for the printed paths) and as a place to write. */
struct TimelineFolder
{
    std::string shown;
    juce::File folder;

    /** The folder named by the argument, made when missing; nothing after saying why in `error` (a
        message naming the argument). */
    static std::optional<TimelineFolder> make(const juce::String& argument, std::string& error);

    /** The name of the timeline of an input: its file name with ".csv" added ("demo.csv" for the demo). */
    static std::string nameFor(const juce::String& input, bool demo);

    std::string shownPath(const std::string& name) const;
};

/** The reference of --against: the first row of the file; nothing after saying why in `error` (a
    message naming the argument) when the file is missing, empty or holds no trace with a curve of its
    own. */
std::optional<gv::Trace> readReference(const juce::String& argument, std::string& error);

/** What --timeline and --against add to the analysis of one input. */
struct ExtraRequest
{
    const TimelineFolder* timeline = nullptr;
    /** The timeline's file name within the folder; empty when another input of the run has it. */
    std::string timelineName;
    const gv::Trace* reference = nullptr;
};

/** One analysis and its line, with the lines that go to stderr after it. */
struct Outcome
{
    OfflineReport report;
    std::vector<std::string> errors;
};

/** Analyses `reader` as analyse() does, writing the timeline and comparing with the reference as
    `request` asks; the long-term average is computed also when `options` asks for it. Whatever could
    not be done is named in the outcome's errors, and the report then lacks that key. */
Outcome analyseWithExtras(juce::AudioFormatReader& reader, const std::string& name, OfflineOptions options,
                          const ExtraRequest& request);

} // namespace gvtool
