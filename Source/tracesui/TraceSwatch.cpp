/*
 * Paints a trace's colour as a rounded swatch and forwards presses to its callback.
 */
#include "TraceSwatch.h"

void TraceSwatch::setColour(juce::Colour c)
{
    // An unchanged colour causes no repaint.
    if (c == fill)
        return;
    fill = c;
    repaint();
}

void TraceSwatch::paint(juce::Graphics& g)
{
    g.setColour(fill);
    g.fillRoundedRectangle(getLocalBounds().toFloat().reduced(2.0f), 4.0f);
}

void TraceSwatch::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
