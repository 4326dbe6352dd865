/*
 * Draws a label over a rounded pill that shows the selected item and a small triangle. A press
 * opens a popup menu of the items. The asynchronous result comes back through chosen, which stores
 * the index, repaints and notifies onChange.
 */
#include "Dropdown.h"

#include "Themes.h"

Dropdown::Dropdown(const char* es, const char* en, std::vector<juce::String> entries)
    : items(std::move(entries)), labelEs(es), labelEn(en)
{
}

void Dropdown::paint(juce::Graphics& g)
{
    const int w = getWidth();
    // The pill height is the component height minus the 16-pixel label band and 2 more pixels,
    // never negative: a 40-pixel component gives a 22-pixel pill starting at y 17.
    const float hb = (float) juce::jmax(0, juce::jmax(0, getHeight() - 16) - 2);

    g.setColour(ui::textDim);
    g.setFont(ui::bold(9.0f));
    g.drawText(juce::String::fromUTF8(ui::langEn() ? labelEn : labelEs), 0, 0, w, 14,
               juce::Justification::centredLeft, false);

    g.setColour(ui::panel2);
    g.fillRoundedRectangle(0.0f, 17.0f, (float) juce::jmax(0, w), hb, hb * 0.5f);

    g.setColour(ui::live);
    if (selected >= 0 && selected < (int) items.size())
    {
        g.setFont(ui::bold(11.0f));
        g.drawText(items[(size_t) selected],
                   juce::Rectangle<float>(12.0f, 17.0f, (float) juce::jmax(0, w - 34), hb),
                   juce::Justification::centredLeft, false);
    }

    const float cy = 17.0f + hb * 0.5f;
    juce::Path arrow;
    arrow.addTriangle((float) w - 19.0f, cy - 2.0f, (float) w - 11.0f, cy - 2.0f, (float) w - 15.0f,
                      cy + 3.0f);
    g.fillPath(arrow);
}

void Dropdown::mouseDown(const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    for (size_t i = 0; i < items.size(); ++i)
        menu.addItem((int) i + 1, items[i], true, (int) i == selected);

    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                       [safe = juce::Component::SafePointer<Dropdown>(this)](int id)
                       {
                           if (safe != nullptr)
                               safe->chosen(id);
                       });
}

void Dropdown::chosen(int menuId)
{
    // A dismissed menu yields 0 and leaves the selection and onChange untouched.
    if (menuId <= 0)
        return;

    // Any positive id is taken as is; ids come only from the menu built in mouseDown, so each id
    // maps back to one item.
    selected = menuId - 1;
    repaint();
    if (onChange)
        onChange(selected);
}
