#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A labelled pill showing the chosen item; a press opens a menu of the items. The owner writes `items`
    (in the language of the moment) and `selected`, then repaints; a choice is reported through
    `onChange`, also when the item chosen is the one already selected. */
class Dropdown : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** `es` and `en` are static UTF-8 labels. */
    Dropdown(const char* es, const char* en, std::vector<juce::String> items);

    /** Called with the chosen index. */
    std::function<void(int)> onChange;

    std::vector<juce::String> items;

    /** Index into `items`; a value outside shows no item. */
    int selected = 0;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

private:
    void chosen(int menuId);

    const char* labelEs;
    const char* labelEn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Dropdown)
};
