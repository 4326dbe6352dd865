#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The curved undo or redo arrow of the top bar; no background. Clicks arrive through `onClick`. */
class ArrowButton : public juce::Button
{
public:
    /** false = the undo arrow (turning anticlockwise), true = its mirror image, the redo arrow. */
    explicit ArrowButton(bool redoArrow);

    const bool redo;

    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ArrowButton)
};
