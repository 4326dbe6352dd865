#include "Knob.h"

#include "Themes.h"

#include <charconv>

void FineSlider::mouseDown(const juce::MouseEvent& e)
{
    // Chosen once per press, so pressing or releasing Shift mid-drag never makes the knob jump.
    setMouseDragSensitivity(e.mods.isShiftDown() ? kFineDragPixels : kDragPixels);
    juce::Slider::mouseDown(e);
}

void FineSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

namespace
{

/** True for the units of displays that show a value scaled from the unit it is stored in (Hz shown in
    kHz, seconds shown in ms): their unit stays in the pre-filled text so that it reads back right. */
bool isScaledUnit(const juce::String& unit)
{
    return unit == "kHz" || unit == "ms";
}

} // namespace

void Knob::ClickAway::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent != &knob.entry && !knob.entry.isParentOf(e.eventComponent))
        knob.closeEntry();
}

Knob::Knob(const char* es, const char* en, double lo, double hi, double step,
           std::function<juce::String(double)> formatter)
    : labelEs(es), labelEn(en), format(std::move(formatter))
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange(lo, hi, step);
    slider.setDoubleClickReturnValue(false, 0.0);
    slider.setTooltip(
        ui::tip("Arrastrar \xc2\xb7 Shift + arrastrar = fino \xc2\xb7 rueda = un paso \xc2\xb7 doble "
                "clic = escribir el valor",
                "Drag \xc2\xb7 Shift + drag = fine \xc2\xb7 wheel = one step \xc2\xb7 double-click = "
                "type the value"));
    slider.onValueChange = [this]
    {
        repaint();
        if (onChange)
            onChange(slider.getValue());
    };
    slider.onDoubleClick = [this] { openEntry(); };
    addAndMakeVisible(slider);

    entry.setJustification(juce::Justification::centredLeft);
    entry.setFont(ui::bold(12.0f));
    entry.onReturnKey = [this] { confirmEntry(); };
    entry.onEscapeKey = [this] { closeEntry(); };
    entry.onFocusLost = [this] { closeEntry(); };
    // A caret blinks on a timer of its own even while its editor is hidden: with a knob in every
    // panel, those timers alone woke an idle window some sixty times a second.
    entry.setCaretVisible(false);
    addChildComponent(entry);
    applyEntryColours();
}

Knob::~Knob()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(&clickAway);
}

double Knob::parse(const juce::String& text)
{
    const auto cleaned = text.trim().replace(",", ".").replace(juce::String::charToString(0x2212), "-");
    const bool thousands = cleaned.containsIgnoreCase("k");
    const auto number = cleaned.retainCharacters("0123456789.-").toStdString();

    double value = 0.0;
    if (const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
        error != std::errc())
        value = 0.0;

    return thousands ? value * 1000.0 : value;
}

void Knob::paint(juce::Graphics& g)
{
    const int textWidth = juce::jmax(0, getWidth() - 38);

    g.setColour(ui::textDim);
    g.setFont(ui::bold(9.0f));
    g.drawText(juce::String::fromUTF8(ui::langEn() ? labelEn : labelEs), 38, 4, textWidth, 18,
               juce::Justification::bottomLeft, false);

    g.setColour(ui::text);
    g.setFont(ui::bold(12.0f));
    g.drawText(format ? format(slider.getValue()) : juce::String(slider.getValue()), 38, 22, textWidth, 16,
               juce::Justification::topLeft, false);
}

void Knob::resized()
{
    slider.setBounds(0, 4, 32, 32);
    entry.setBounds(36, 18, getWidth() - 38, 20);
}

void Knob::lookAndFeelChanged()
{
    applyEntryColours();
}

void Knob::applyEntryColours()
{
    entry.setColour(juce::TextEditor::backgroundColourId, ui::panel2);
    entry.setColour(juce::TextEditor::textColourId, ui::live);
    entry.setColour(juce::TextEditor::outlineColourId, ui::live.withAlpha((juce::uint8) 0x80));
    entry.applyColourToAllText(ui::live);
}

void Knob::openEntry()
{
    const auto shown = format ? format(slider.getValue()) : juce::String(slider.getValue());
    const auto number = shown.upToFirstOccurrenceOf(" ", false, false);
    const auto unit = shown.fromFirstOccurrenceOf(" ", false, false);
    prefill = isScaledUnit(unit) ? number + " " + unit : number;

    entry.setText(prefill, false);
    entry.setCaretVisible(true);
    entry.setVisible(true);
    entry.grabKeyboardFocus();
    entry.selectAll();
    juce::Desktop::getInstance().addGlobalMouseListener(&clickAway);
}

void Knob::confirmEntry()
{
    const auto typed = entry.getText().trim();

    // The unchanged pre-fill keeps the value exactly, even where the display rounds or scales it.
    if (typed.isNotEmpty() && typed != prefill)
    {
        const double number = parse(typed);
        slider.setValue(typed.endsWithIgnoreCase("ms") ? number / 1000.0 : number,
                        juce::sendNotificationSync);
    }
    closeEntry();
}

void Knob::closeEntry()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(&clickAway);
    entry.setVisible(false);
    entry.setCaretVisible(false);
}
