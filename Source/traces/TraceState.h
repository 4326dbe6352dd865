#pragma once

#include "Trace.h"
#include "TraceRef.h"
#include "TraceView.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace gv
{

/** Type of the child of the host state that holds the trace store. */
inline const juce::Identifier kTracesTreeType{"TRACES"};

/** What the host state keeps of the trace store: the rows, the delta pair and the display switches. */
struct TraceState
{
    std::vector<Trace> rows;
    DeltaPair delta;
    TraceView view;
};

/** Builds the "TRACES" tree: the three switches, the delta references (both left out when either no
    longer passes deltaRefOk, otherwise each left out when it is unset), and one "TRACE" child per row
    that has data, with one "SECTION" child per section that has a curve. A section reference is written
    as its position among the written sections. */
juce::ValueTree tracesToTree(const std::vector<Trace>& rows, const DeltaPair& delta, const TraceView& view);

/** Reads a "TRACES" tree; an invalid tree gives an empty store. A "TRACE" with a slot outside 0..63 or a
    malformed curve and a "SECTION" with a malformed or empty curve are skipped; at most kMaxSections
    sections are read per row. A row without a curve of its own gets it from its sections and is dropped
    when it has none. Rows before a placed row that were not read are blank, with colour = index mod 8.
    Only the first row flagged as reference keeps the flag. */
TraceState tracesFromTree(const juce::ValueTree& tree);

} // namespace gv
