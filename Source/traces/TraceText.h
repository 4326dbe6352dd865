#pragma once

#include "Trace.h"

#include <string>
#include <vector>

namespace gv
{

/** First line of a row block in a trace file; a reader accepts any line starting with kTracePrefix. */
inline constexpr const char* kTraceHeader = "# Grivo trace 1";
inline constexpr const char* kTracePrefix = "# Grivo trace";

/** First line of a section block; the section belongs to the last row block before it. */
inline constexpr const char* kSectionHeader = "# section";

/** One block of the trace text format: the header line, the key lines and one "Hz dB" line for every
    grid point holding data. Numbers are written in fixed notation independent of the locale; every line
    ends with a single LF. */
std::string traceToText(const char* header, const Trace& t);

/** The text of a row file: the row's block followed by one section block for each section that has a
    curve. Empty when the row has no data. */
std::string rowText(const Trace& row);

/** The text of a set file: the row text of every row that has data, in row order. */
std::string setText(const std::vector<Trace>& rows);

/** Reads one plain number: an optional leading "+", then a fixed or scientific decimal number that takes
    up the whole text and is finite. out is written only on success. */
bool parseNum(const std::string& text, double& out);

/** Reads trace blocks, or any text of frequency-level pairs, resampled onto the trace grid. Every trace
    returned has data, origin File and offset 0; at most kMaxTraces traces with at most kMaxSections
    sections each. Malformed lines are skipped one by one. */
std::vector<Trace> parseTraces(const std::string& text);

} // namespace gv
