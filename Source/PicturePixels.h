#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace gv
{

/** Copies one picture's pixels into another of the same size and format. */
void copyPixels(const juce::Image& from, juce::Image& to);

/** A picture of what draw paints over area (view units) of a component, at the device scale: an opaque
    picture, to be drawn in place with drawInPlace, that comes out pixel for pixel as draw's own painting
    there would, at whole scales. */
juce::Image drawnPicture(juce::Rectangle<int> area, float scale,
                         const std::function<void(juce::Graphics&)>& draw);

/** Draws a picture of drawnPicture where its area lies. */
void drawInPlace(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area, float scale);

/** Blends small squares of one colour straight into an RGB picture: each square's left, top and side,
    in device pixels of the picture, three floats a square. The pixels come out as the software
    renderer's juce::Graphics::fillRect of the same float rectangle makes them (its edges and corners
    anti-aliased to 1/256 of a pixel, the same premultiplied blend), without the renderer's set-up for
    each rectangle. Squares reaching past the picture are cut at its edges. */
void fillSquares(juce::Image::BitmapData& picture, const float* squares, int count, juce::Colour colour);

} // namespace gv
