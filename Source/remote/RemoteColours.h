#pragma once

#include <cstdint>

namespace gvr
{

/** The colours the remote display gives traces, as 24-bit RGB, from the theme tables the editor draws
    with: the live curve, a trace colour (index 0-7, only bits 0-2 count) and the tone of one of its
    sections. A theme id outside 0-4 is clamped. */
uint32_t liveColour(int theme);
uint32_t traceColour(int theme, int32_t colour);

/** The tone the editor draws section `section` of a trace of colour `rgb` in, for the given theme. */
uint32_t sectionTone(uint32_t rgb, int section, int theme);

} // namespace gvr
