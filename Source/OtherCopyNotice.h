#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the LV2 window shows instead of the editor when the host hands it a plug-in instance made by
    another copy of Grivo: with two bundles of one URI installed (the package's and a per-user one), an
    LV2 host may run the plug-in from one and take its window from the other, and one copy's window
    cannot work on the other copy's objects. Names both folders and says how to keep one copy. Drawn in
    the user's theme and language. */
class OtherCopyNotice : public juce::Component
{
public:
    static constexpr int kWidth = 620;

    /** `pluginFolder` holds the library the host runs the plug-in from, `windowFolder` the one it took
        the window from. Sized kWidth wide and as tall as the longer of its two languages needs. */
    OtherCopyNotice(const juce::String& pluginFolder, const juce::String& windowFolder);

    /** The title and the text in English or Spanish; the text names both folders. */
    static juce::String title(bool english);
    juce::String text(bool english) const;

    void paint(juce::Graphics&) override;

private:
    juce::AttributedString body(bool english) const;
    juce::TextLayout layout(bool english, float width) const;

    juce::String pluginFolder, windowFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OtherCopyNotice)
};
