/*
 * Builds a row of text buttons and an optional label. Each click lights its button through select,
 * then reports the index through onChange. paint draws the label in the current language, and
 * resized lays the buttons out left to right after a 150-pixel label column.
 */
#include "ButtonRow.h"

#include "Themes.h"

ButtonRow::ButtonRow(const char* es, const char* en, std::vector<juce::String> items)
    : labelEs(es), labelEn(en)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto& b = *buttons.emplace_back(std::make_unique<juce::TextButton>(items[i]));
        // The index is captured by value, so each lambda keeps the position of its own button.
        b.onClick = [this, index = (int) i]
        {
            select(index);
            if (onChange)
                onChange(index);
        };
        addAndMakeVisible(b);
    }
}

void ButtonRow::select(int index)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState((int) i == index, juce::dontSendNotification);
}

bool ButtonRow::hasLabel() const
{
    return labelEs != nullptr && *labelEs != 0;
}

void ButtonRow::paint(juce::Graphics& g)
{
    if (!hasLabel())
        return;

    g.setColour(ui::textDim);
    g.setFont(ui::bold(9.5f));
    g.drawText(juce::String::fromUTF8(ui::langEn() ? labelEn : labelEs), 0, 0, 150, getHeight(),
               juce::Justification::centredLeft, false);
}

void ButtonRow::resized()
{
    const auto font = ui::bold(11.0f);
    int x = hasLabel() ? 150 : 0;
    for (auto& b : buttons)
    {
        const int tw = font.getStringWidth(b->getButtonText());
        // Each button is its text width plus 26 pixels wide, with a 4-pixel gap: a 40-pixel text
        // gives a 66-pixel button, and the next one starts 70 pixels further on.
        b->setBounds(x, (getHeight() - 24) / 2, tw + 26, 24);
        x += tw + 30;
    }
}
