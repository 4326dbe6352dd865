#pragma once

class GrivoAudioProcessor;

namespace gvbench
{

/** Everything on: MULTI with every line and type, the auditory model, filled curves, a one-minute radar,
    warning limits that busy audio crosses, and busyRows() as the traces, filled. */
void setBusy(GrivoAudioProcessor& processor);

} // namespace gvbench
