#pragma once

#include "OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace gvtool
{

/** The CSV file of --timeline: a header row, then one row per publication on the audio clock with its
    time, loudness, true peaks, correlation and active warnings, numbers and sentinels as in the JSON
    line. Rows go to a temporary file beside the target, which takes the target's place at the end, so
    the target is either left as it was or holds the whole timeline. */
class TimelineFile
{
public:
    /** The header row, without its line end. */
    static std::string header();

    /** The row of one publication, without its line end. */
    static std::string row(const Publication& publication);

    explicit TimelineFile(const juce::File& target);

    /** Removes the temporary file unless finish() has moved it into place. */
    ~TimelineFile();

    /** Appends the row of a publication. */
    void add(const Publication& publication);

    /** Moves the rows into place; false, leaving the target as it was, when any step failed. */
    bool finish();

private:
    juce::File target, temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE(TimelineFile)
};

} // namespace gvtool
