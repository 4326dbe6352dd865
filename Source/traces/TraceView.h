#pragma once

namespace gv
{

/** Display switches kept with the traces: filled stored curves and the -3 and -6 dB per octave guide
    lines anchored to the live curve. */
struct TraceView
{
    bool filled = false;
    bool guide3 = false;
    bool guide6 = false;
};

} // namespace gv
