#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace gv
{

/** Overlays that seldom change (boxes and texts) laid over a picture whose pixels under them change on
    every frame. What the overlays draw is drawn once into a transparent layer and blended over each new
    picture, until the drawing calls they make differ: each frame they are only traced, their calls
    fingerprinted without touching a pixel. Blending the layer in one step instead of each box and text
    in turn can round a channel a level or two apart where they overlap; nothing else differs. */
class OverlayLayer
{
public:
    /** Lays over picture (RGB) what draw paints within area, drawn at scale (draw gets a juce::Graphics
        in view units, area too). What it paints beyond the area is cut: a layer as small as its
        overlays is cheap to draw again when they change. */
    void lay(juce::Image& picture, float scale, juce::Rectangle<float> area,
             const std::function<void(juce::Graphics&)>& draw);

    /** Calls for what draw paints. With the tracer of lay() they only fingerprint their arguments, which
        settle what they draw with the font, fill, transform and clip the tracer has already taken in;
        laying out the text or building the box's outline, most of the cost of a tracing, is left to the
        drawings. With any other context they draw as juce::Graphics's calls of the same names. */
    static void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                         juce::Justification justification, bool useEllipsesIfTooBig);
    static void drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                               juce::Justification justification, int maxLines, float minimumScale = 0.0f);
    static void fillRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> box, float corner);
    static void drawRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> box, float corner,
                                     float thickness);

    /** How many times the layer was drawn, for tests. */
    int drawings() const noexcept { return drawn; }

private:
    /** A run of pixels of a row holding anything. */
    struct Run
    {
        int row, from, to;
    };
    juce::Image layer;
    std::vector<Run> runs;
    /** The runs' pixels one after the other, a value for each byte of the picture they go over: its
        premultiplied colour times 256 and what it leaves of the picture's byte, out of 256. */
    std::vector<uint16_t> colours, keeps;
    uint64_t shownPrint = 0;
    float shownScale = 0.0f;
    juce::Rectangle<int> shownArea;
    int drawn = 0;
};

} // namespace gv
