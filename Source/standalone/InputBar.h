#pragma once

#include "InputStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The audio input bar above the standalone's editor: one line saying what is analysed (or why nothing
    is), and the AUDIO INPUT button to the device settings. It draws in the colours in force with the
    look-and-feel its owner gives it; its texts are set by `setStatus` and `retranslate`, never while
    painting. Message thread only. */
class InputBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kHeight = 30;

    InputBar();

    /** Shows a new status (a no-op when it did not change). */
    void setStatus(const InputStatus& status);

    /** Sets the caption, the tooltips and the status line again in the language in force. */
    void retranslate();

    /** The AUDIO INPUT button was clicked. */
    std::function<void()> onOpenSettings;

    const juce::String& line() const noexcept { return text; }
    juce::TextButton& settingsButton() noexcept { return button; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    InputStatus status;
    juce::String text;
    juce::TextButton button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InputBar)
};
