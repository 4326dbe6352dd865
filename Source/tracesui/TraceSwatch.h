#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A trace's colour in a row of the traces window: a rounded rectangle inset by 2 with corner radius 4.
    A press calls `onClick`. */
class TraceSwatch : public juce::Component, public juce::SettableTooltipClient
{
public:
    TraceSwatch() = default;

    void setColour(juce::Colour c);
    juce::Colour colour() const noexcept { return fill; }

    std::function<void()> onClick;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

private:
    juce::Colour fill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TraceSwatch)
};
