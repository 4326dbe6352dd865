#pragma once

#include "Trace.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace gv
{

/** Extension of a file holding one row. */
inline constexpr const char* kRowFileExtension = ".gvh";

/** Extension of a file holding a set of rows. */
inline constexpr const char* kSetFileExtension = ".gvhs";

/** Largest trace file that is read, in bytes. */
inline constexpr juce::int64 kMaxTraceFileBytes = 2097152;

/** Replaces file with text, creating its folder when needed. The bytes go to a temporary file beside the
    target, which then takes the target's place in one rename, so the target is either left as it was
    or holds the whole text. False for an empty text or when any step fails; no temporary file remains. */
bool writeText(const juce::File& file, const std::string& text);

/** The traces held by a trace file or a text of frequency-level pairs. Empty when the file is missing,
    a folder, empty, larger than kMaxTraceFileBytes or not completely readable, or holds no trace. Rows
    without a name are named after the file (without its extension). */
std::vector<Trace> readTraceFile(const juce::File& file);

/** Writes one row with its sections that have a curve. Writes nothing and returns false when the row
    has no data; otherwise returns what writeText returns. */
bool saveTrace(const Trace& row, const juce::File& file);

/** The folder "Huellas" beside the preset folder "Orlenfold/Grivo/Presets" in the user's documents
    folder (XDG_DOCUMENTS_DIR, else ~/Documents). Not created here. */
juce::File traceFolder();

} // namespace gv
