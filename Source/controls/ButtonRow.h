#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** A row of text buttons of which exactly one is lit. A click lights the clicked button, also when it
    is already lit, and reports its index; the owner lights the current choice with `select`. */
class ButtonRow : public juce::Component
{
public:
    /** `es` and `en` are static UTF-8 labels; an empty Spanish label leaves no room for a label. */
    ButtonRow(const char* es, const char* en, std::vector<juce::String> items);

    /** Called with the index of the clicked button. */
    std::function<void(int)> onChange;

    /** One button per item, in item order. */
    std::vector<std::unique_ptr<juce::TextButton>> buttons;

    /** Lights button `index` and darkens the others, without notification; an index outside lights none. */
    void select(int index);

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    bool hasLabel() const;

    const char* labelEs;
    const char* labelEn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ButtonRow)
};
