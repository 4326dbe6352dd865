#pragma once

#include "../traces/SectionPlan.h"
#include "../traces/Trace.h"
#include "../traces/TraceRef.h"

#include <cstdint>

namespace gv
{

/** What the trace store and the traces window ask of the analysis thread. */
enum class TraceRequest : int32_t
{
    Take = 0,        ///< TAKE into the reference
    Take2 = 1,       ///< TAKE 2ND into the reference
    Capture = 2,     ///< start capturing into the reference
    Stop = 3,        ///< stop the capture running into exactly this reference
    Abandon = 4,     ///< discard a capture running into a section of this row, without result
    PassSection = 5, ///< NEXT SECTION of the capture running into this row
    Abort = 6        ///< drop every queued request and cancel all capture and take work
};

/** One queued request. `source` is -1 for VIEW (the analysed source) or a `Source` value. */
struct TraceMsg
{
    TraceRef ref;
    TraceRequest request = TraceRequest::Abort;
    int32_t generation = 0;
    int32_t source = -1;
    SectionPlan plan;
};

/** One finished trace: for M+S `first` is the MID half and `second` the SIDE half, else `second` is
    empty. `generation` is that of the request, so the store can drop results it no longer wants. */
struct TraceResult
{
    TraceRef ref;
    Trace first;
    int32_t generation = 0;
    Trace second;
};

} // namespace gv
