#include "traces/Trace.h"
#include "traces/TraceFunctions.h"
#include "traces/TraceGrid.h"
#include "traces/TraceText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

/** A curve read from text is empty or a full grid of values that are either no data or a level inside
    the range data lines accept (power averages of sections stay inside it too). */
void checkCurve(const std::vector<double>& db)
{
    require(db.empty() || db.size() == static_cast<size_t>(gv::kGridPoints));

    for (double v : db)
        require(v == gv::kNoData || (v >= -300.0 - 1e-9 && v <= 50.0 + 1e-9));
}

void checkTrace(const gv::Trace& t, bool isSection)
{
    checkCurve(t.db);
    require(gv::clipName(t.name, gv::kMaxNameChars) == t.name);
    require(t.meta.origin == gv::TraceOrigin::File);
    require(t.offset == 0.0);
    // A row with sections takes the sum of theirs, each read within 0..10 000 000.
    const double mostSeconds = t.sections.empty() ? 10000000.0 : 10000000.0 * (double) t.sections.size();
    require(t.meta.seconds >= 0.0 && t.meta.seconds <= mostSeconds);
    require(t.meta.block >= 0 && t.meta.block <= 1000000);
    require(std::isfinite(t.meta.samplerate));
    require(t.source >= -1 && t.source <= (isSection ? 4 : 5));

    if (isSection)
        require(t.sections.empty() && !t.db.empty() && !t.fullPass);
}

void checkTraces(const std::vector<gv::Trace>& traces)
{
    require(traces.size() <= static_cast<size_t>(gv::kMaxTraces));

    for (const auto& t : traces)
    {
        checkTrace(t, false);
        require(!t.db.empty() || gv::hasCurve(t));
        require(t.sections.size() <= static_cast<size_t>(gv::kMaxSections));

        for (const auto& s : t.sections)
            checkTrace(s, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto traces = gv::parseTraces(text);
    checkTraces(traces);

    if (traces.empty())
        return 0;

    // Writing what was read and reading it again keeps every rule; curves of a single point cannot
    // survive the trip, so traces may only get fewer.
    const auto again = gv::parseTraces(gv::setText(traces));
    checkTraces(again);
    require(again.size() <= traces.size());
    return 0;
}
