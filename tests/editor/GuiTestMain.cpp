#include "ScratchFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace
{

/** A plug-in gets its X error handling from the host; this test program is its own host. Without a
    window manager some window-manager atoms do not exist, and Xlib's default handler would end the
    process over a refused property, where a desktop ignores it and a DAW installs its own handler. */
void ignoreXErrors()
{
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);

    if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ignoreXErrors();

    // Language, tips, theme and saved defaults come from the per-user file, and an LV2 host searches
    // ~/.lv2: a fresh home keeps the user's own settings and installed plug-ins out.
    const auto home = gvtest::makeScratchFolder("grivo-gui-test-home");
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
