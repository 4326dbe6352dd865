#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gvtool
{

/** The paths of --files-from (one per line) or --files0-from (each ended by a NUL, for names with line
    breaks), read from the file `argument` or, for "-", from standard input. Empty entries are skipped,
    and so is the CR of a line that ends in CR LF.
    Nothing after saying why in `error` (a message naming the argument) when the list cannot be read. */
std::optional<std::vector<juce::String>> readFileList(const juce::String& argument, bool nulSeparated,
                                                      std::string& error);

/** What an earlier run's output (--resume) says was done: the "file" of every whole JSON line, and
    those whose "check" failed. */
struct DoneFiles
{
    std::set<std::string> files;
    std::set<std::string> failedCheck;
};

/** Reads the output of an earlier run. A last line without its line end was cut short when that run
    was stopped: it is removed from the file, so that output appended to the file starts on a line of
    its own, and its file is not done. Nothing after saying why in `error` when the file cannot be read
    or that line cannot be removed. */
std::optional<DoneFiles> readDoneFiles(const juce::String& argument, std::string& error);

} // namespace gvtool
