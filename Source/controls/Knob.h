#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The rotary slider of a `Knob`: a drag over 250 pixels covers the range, over 2500 when Shift is held
    at the press; a double-click asks for a typed value instead of resetting. */
class FineSlider : public juce::Slider
{
public:
    FineSlider() = default;

    /** Called on a double-click; nothing else happens then. */
    std::function<void()> onDoubleClick;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    /** Drag distances for the whole range. */
    static constexpr int kDragPixels = 250;
    static constexpr int kFineDragPixels = 2500;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FineSlider)
};

/** A small rotary knob with a two-language label and its formatted value. Drag to change, Shift + drag
    for fine steps, double-click to type a value (Return sets it, Escape or clicking elsewhere keeps the
    old one). The owner sets the value back without notification and hears changes through `onChange`. */
class Knob : public juce::Component
{
public:
    /** `es` and `en` are static UTF-8 texts; `format` turns a value into the text shown beside the knob. */
    Knob(const char* es, const char* en, double lo, double hi, double step,
         std::function<juce::String(double)> format);
    ~Knob() override;

    /** Called with the new value whenever the slider's value changes. */
    std::function<void(double)> onChange;

    /** The slider, for the owner to set its value (without notification), skew and enablement. */
    FineSlider slider;

    /** The number in a typed text: "," reads as ".", U+2212 as "-", only digits, "." and "-" count, read
        as far as they form a number (0 when none); any "k" or "K" multiplies by 1000. */
    static double parse(const juce::String& text);

    /** Whether the value entry is open. */
    bool isEditing() const { return entry.isVisible(); }

    void paint(juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    /** Closes the value entry when the mouse goes down anywhere outside it. */
    struct ClickAway : public juce::MouseListener
    {
        explicit ClickAway(Knob& k) : knob(k) {}
        void mouseDown(const juce::MouseEvent&) override;
        Knob& knob;
    };

    void openEntry();
    void confirmEntry();
    void closeEntry();
    void applyEntryColours();

    juce::TextEditor entry;
    const char* labelEs;
    const char* labelEn;
    std::function<juce::String(double)> format;
    juce::String prefill;
    ClickAway clickAway{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};
