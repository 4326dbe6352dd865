#pragma once

// What an X window shows on the display, whichever program (or copy of a library) draws into it.

#include <juce_graphics/juce_graphics.h>

namespace gvtest
{

/** The pixels of the X window `window` as the X server holds them; an invalid image when the window is
    not viewable or there is no display. */
juce::Image windowPixels(unsigned long window);

} // namespace gvtest
