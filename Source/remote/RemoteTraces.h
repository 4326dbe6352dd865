#pragma once

#include "../traces/Trace.h"
#include "../traces/TraceRef.h"

#include <string>
#include <vector>

namespace gvr
{

/** The "traces" event: the FILLED switch, every drawable curve (sections of a visible row, then the
    row) with name, colour, flags, offset, opacity and the curve smoothed at 1/smoothing octave (0
    leaves it as it is), and the two operands of the delta strip or null. */
std::string tracesJson(const std::vector<gv::Trace>& rows, const gv::DeltaPair& delta, int smoothing,
                       bool filled, int theme, bool english);

/** The "offsets" event: the offset of every entry of the traces list, in the same order. */
std::string offsetsJson(const std::vector<gv::Trace>& rows);

namespace tracesDetail
{
/** The entries of the traces list, in list order: for each visible row its visible sections with a
    curve, then the row itself when it has a curve of its own. */
std::vector<gv::TraceRef> listedRefs(const std::vector<gv::Trace>& rows);

/** The name shown for a row or section: its own name, or "TRACE n" / "SECTION n" (English) and
    "HUELLA n" / "SECCIÓN n" (Spanish); "★ " in front when it is the reference. */
std::string name(const std::vector<gv::Trace>& rows, gv::TraceRef ref, bool english);
} // namespace tracesDetail

} // namespace gvr
