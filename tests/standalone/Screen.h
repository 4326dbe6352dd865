#pragma once

// Kept apart from the tests because Xlib's macros (None, Status, Bool...) clash with other headers.

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

namespace gvtest
{

/** The X display the app's windows are on, for finding, reading and closing them. */
class Screen
{
public:
    Screen();
    ~Screen();

    bool ok() const noexcept { return display != nullptr; }

    /** The shown top-level window of a process at least 1000 pixels wide, 0 when there is none (yet). */
    unsigned long windowOf(pid_t pid);

    int widthOf(unsigned long window);

    /** The window's pixels in (0, 0, width, height), as the user sees them. */
    juce::Image grab(unsigned long window, int width, int height);

    /** Asks the window to close, as a window manager's close button does. */
    void close(unsigned long window);

private:
    void* display;

    JUCE_DECLARE_NON_COPYABLE(Screen)
};

} // namespace gvtest
