/*
 * Turns on every view option, sets warning limits that busy audio crosses, and stores busyRows as
 * filled traces. The view and the warnings are read, changed and written back, so fields not set
 * here keep their current values.
 */
#include "BusyProcessor.h"

#include "BusyEditorData.h"
#include "PluginProcessor.h"

namespace gvbench
{

void setBusy(GrivoAudioProcessor& processor)
{
    auto v = processor.currentView();
    v.multi = true;
    v.multiSrc = 31;
    v.multiTypes = true;
    v.type2 = 2;
    v.type3 = 3;
    v.filled = true;
    v.earModel = true;
    v.radarMin = 1;
    processor.setView(v);
    auto w = processor.currentWarnings();
    w.tpCeilingDb = -9.0;
    w.lufsTarget = -24.0;
    processor.setWarnings(w);
    gv::TraceView tv;
    tv.filled = true;
    processor.traces().replaceAll(busyRows(), gv::DeltaPair{}, tv);
}

} // namespace gvbench
