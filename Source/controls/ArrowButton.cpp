/*
 * Paints an undo or redo button as a stroked circular arc with a filled triangular arrowhead at
 * its end, sized from the component bounds and dimmed when disabled.
 */
#include "ArrowButton.h"

#include "Themes.h"

#include <cmath>

ArrowButton::ArrowButton(bool redoArrow) : juce::Button(redoArrow ? "redo" : "undo"), redo(redoArrow) {}

void ArrowButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const float a = (float) getWidth() - 14.0f;
    // Seven pixels of margin are kept on each side; when the width leaves no room the radius is 0,
    // no arc is drawn and only the head appears at the centre.
    const float r = a > 0.0f ? 0.38f * a : 0.0f;
    const float cx = a > 0.0f ? a * 0.5f + 7.0f : 7.0f;
    const float cy = getHeight() > 14 ? (float) (getHeight() - 14) * 0.5f + 9.0f : 9.0f;
    // Angles are radians clockwise from twelve o'clock, the convention addCentredArc uses and the
    // sin/cos at the arc's end below repeat; redo mirrors undo.
    const float from = redo ? -2.2f : 2.2f;
    const float to = redo ? 0.9f : -0.9f;

    g.setColour(!isEnabled() ? ui::textDim.withAlpha(0.4f) : highlighted ? ui::text : ui::textDim);

    if (r > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc(cx, cy, r, r, 0.0f, from, to, true);
        g.strokePath(arc,
                     juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const float px = cx + r * std::sin(to), py = cy - r * std::cos(to);
    // Flips the triangle horizontally so its point follows the arc's direction of travel.
    const float dir = redo ? -1.0f : 1.0f;
    juce::Path head;
    head.addTriangle(px - 4.0f * dir, py, px + 1.5f * dir, py - 4.0f, px + 1.5f * dir, py + 4.0f);
    g.fillPath(head);
}
