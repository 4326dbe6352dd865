/*
 * Loads a set of traces into the store's blank rows in index order, skipping the rows a running
 * capture or take holds.
 */
#include "TraceSet.h"

#include "TraceFunctions.h"
#include "TraceGrid.h"

#include <utility>

namespace gv
{

bool isBlankRow(const std::vector<Trace>& rows, int r)
{
    // A negative index is never blank, while an index past the end is, so placing may extend the
    // list.
    if (r < 0)
        return false;

    if (static_cast<size_t>(r) >= rows.size())
        return true;

    const Trace& t = rows[static_cast<size_t>(r)];
    return t.db.empty() && t.sections.empty() && t.name.empty() && t.source == -1;
}

std::vector<int> placeTraceSet(std::vector<Trace>& rows, std::vector<Trace> traces, int busyA, int busyB)
{
    std::vector<int> placed;
    size_t next = 0;

    for (int r = 0; r < kMaxTraces && next < traces.size(); ++r)
    {
        if (r == busyA || r == busyB || !isBlankRow(rows, r))
            continue;

        Trace& row = rowAt(rows, r);
        // The incoming trace's colour is discarded. The row keeps the colour it already had, which
        // rowAt gives by index to new rows.
        const int32_t colour = row.colour;
        row = std::move(traces[next++]);
        row.colour = colour;
        placed.push_back(r);
    }

    return placed;
}

} // namespace gv
