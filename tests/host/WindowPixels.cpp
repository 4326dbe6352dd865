/*
 * Copies what an X11 window currently shows into an opaque JUCE RGB image, through a display
 * connection of its own, so a test can compare a plug-in's window with an expected rendering.
 */
#include "WindowPixels.h"

// After JUCE's headers: Xlib's macros (None, Bool, Status, ...) would otherwise rename parts of them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gvtest
{

juce::Image windowPixels(unsigned long window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    juce::Image result;
    XWindowAttributes attributes{};
    // A window that cannot be read or is not yet viewable gives an empty image, which a polling
    // caller treats as nothing shown yet.
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
        if (auto* image = XGetImage(display, window, 0, 0, (unsigned) attributes.width,
                                    (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            result = juce::Image(juce::Image::RGB, attributes.width, attributes.height, false);
            const juce::Image::BitmapData pixels(result, juce::Image::BitmapData::writeOnly);
            // Each pixel is forced opaque, so whatever the top byte of the X pixel value holds,
            // images compare by colour alone.
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                    pixels.setPixelColour(
                        x, y, juce::Colour((juce::uint32) XGetPixel(image, x, y)).withAlpha(1.0f));
            XDestroyImage(image);
        }
    XCloseDisplay(display);
    return result;
}

} // namespace gvtest
