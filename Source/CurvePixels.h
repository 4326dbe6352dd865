#pragma once

#include <juce_graphics/juce_graphics.h>

namespace gv
{

/** Where a smooth curve crosses the centre of each pixel column of a picture drawn at scale, in 1/256
    of a device pixel (device y times 256). The curve is the one the spectrum view strokes: points x, y
    (view units, x ascending) joined by cubic segments with the monotone tangents t. Only the columns
    firstColumn..firstColumn + columns - 1 whose centre lies between the first and last x are written,
    so the runs of a curve with gaps can be written one after the other into the same tops. */
void curveColumnTops(const float* x, const float* y, const float* t, int n, float scale, int firstColumn,
                     int columns, int* tops);

/** What an area under a curve is painted with: colour top at device y yTop running to colour bottom
    at yBottom, as a vertical juce::ColourGradient between them paints it (the same colour twice for a
    plain fill). */
struct AreaPaint
{
    juce::Colour top;
    juce::Colour bottom;
    float yTop = 0.0f;
    float yBottom = 1.0f;
};

/** Blends paint over an RGB picture below the tops of curveColumnTops (tops[i] for column
    firstColumn + i; INT_MAX for none), in the columns and rows of area (device pixels, rows down to
    the area's bottom). A pixel the curve crosses gets the share of it below the curve at its column's
    centre. Wholly covered pixels come out exactly as the software renderer's fill of the closed path
    under the curve makes them (same premultiplied blend and rounding), crossed ones within a share of
    the fill's own colour, without building and scanning that path. */
void fillBelow(juce::Image::BitmapData& picture, juce::Rectangle<int> area, int firstColumn, const int* tops,
               const AreaPaint& paint);

/** fillBelow's twin for the area above the curve, from the area's top down to the curve; kNoTopAbove
    (above every row) marks a column with none. */
void fillAbove(juce::Image::BitmapData& picture, juce::Rectangle<int> area, int firstColumn, const int* tops,
               const AreaPaint& paint);

/** The top of a column without curve for fillAbove. */
constexpr int kNoTopAbove = -(1 << 30);

/** A dash pattern measured along a curve, in device pixels: on, then off; on <= 0 for a solid line. */
struct Dashes
{
    float on = 0.0f;
    float off = 0.0f;
};

/** Strokes the curve through points x, y (view units, x ascending) into an RGB picture drawn at scale,
    clipped to clip (device pixels): joined by cubic segments with the monotone tangents t as
    curveColumnTops reads them, or by straight segments when t is null. The line is width (view units)
    across, in colour, dashed along the curve from its start when dashes say so, each dash cut square to
    the curve. Every pixel column is sampled four times (twice from scale 1.5 on) over two chords of the
    curve; a sample covers the band around the chord there, and a dash boundary is looked for only in
    columns it may cross. The result holds the same ink as the software renderer's stroke of the same
    curve with butt ends, in the same place, without building, stroking and scanning a path; only at sharp
    corners of straight segments does the band reach past the corner. */
void strokeCurve(juce::Image::BitmapData& picture, juce::Rectangle<int> clip, const float* x, const float* y,
                 const float* t, int n, float scale, float width, juce::Colour colour, Dashes dashes = {});

} // namespace gv
