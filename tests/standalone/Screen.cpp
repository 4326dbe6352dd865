/*
 * Opens the default X display once and uses it to find an app's top-level window by its
 * _NET_WM_PID property, read that window's pixels into a JUCE image, and send it the close request
 * a window manager would send. The display pointer is stored as void* and is cast back to Display*
 * through x().
 */
#include "Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gvtest
{
namespace
{
Display* x(void* display)
{
    return static_cast<Display*>(display);
}
} // namespace

// A window manager makes these atoms before any app starts; JUCE only looks up what exists when it opens
// its display, so without them it would not understand a request to close.
Screen::Screen() : display(XOpenDisplay(nullptr))
{
    if (display != nullptr)
        for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW"})
            XInternAtom(x(display), name, False);
}

Screen::~Screen()
{
    if (display != nullptr)
        XCloseDisplay(x(display));
}

unsigned long Screen::windowOf(pid_t pid)
{
    // Only direct children of the root window are searched. The first child whose pid matches, is
    // mapped and viewable, and is at least 1000 pixels wide wins; smaller or hidden windows of the
    // same process are skipped.
    const Atom pidAtom = XInternAtom(x(display), "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(x(display), DefaultRootWindow(x(display)), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for one CARDINAL item. Xlib returns 32-bit property data as longs, so the value is
        // read as an unsigned long.
        if (XGetWindowProperty(x(display), children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr)
        {
            XWindowAttributes a{};
            if (items == 1 && (pid_t) * reinterpret_cast<unsigned long*>(data) == pid &&
                XGetWindowAttributes(x(display), children[i], &a) != 0 && a.map_state == IsViewable &&
                a.width >= 1000)
                found = children[i];
            // Both the property data and the list of children belong to Xlib and must be released
            // with XFree.
            XFree(data);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

int Screen::widthOf(unsigned long window)
{
    XWindowAttributes a{};
    // Returns 0 when the window cannot be queried, and callers take that to mean there is no
    // window.
    return XGetWindowAttributes(x(display), window, &a) != 0 ? a.width : 0;
}

juce::Image Screen::grab(unsigned long window, int width, int height)
{
    // The image is cleared first, so if XGetImage fails the result is a black image of the
    // requested size.
    juce::Image image(juce::Image::RGB, width, height, true);
    if (XImage* pixels =
            XGetImage(x(display), window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
            {
                // The pixel value is split from the top down, so 0x336699 becomes red 0x33, green
                // 0x66 and blue 0x99.
                const auto p = XGetPixel(pixels, px, py);
                image.setPixelAt(px, py,
                                 juce::Colour((juce::uint8)((p >> 16) & 0xff), (juce::uint8)((p >> 8) & 0xff),
                                              (juce::uint8)(p & 0xff)));
            }
        XDestroyImage(pixels);
    }
    return image;
}

void Screen::close(unsigned long window)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x(display), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) XInternAtom(x(display), "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x(display), window, False, NoEventMask, &e);
    // Flushing sends the event immediately instead of leaving it in Xlib's output buffer.
    XFlush(x(display));
}

} // namespace gvtest
