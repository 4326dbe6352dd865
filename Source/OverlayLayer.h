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
    /** Lays over picture (RGB) what draw paints, drawn at scale (draw gets a juce::Graphics in view units).
     */
    void lay(juce::Image& picture, float scale, const std::function<void(juce::Graphics&)>& draw);

    /** How many times the layer was drawn, for tests. */
    int drawings() const noexcept { return drawn; }

private:
    /** A run of pixels of a row holding anything. */
    struct Run
    {
        int row, from, to;
    };
    /** A pixel of the layer as its blend takes it: the premultiplied colour and what it leaves of the
        pixel beneath, out of 256. */
    struct Ink
    {
        uint16_t keep;
        uint8_t blue, green, red;
    };

    juce::Image layer;
    std::vector<Run> runs;
    /** The pixels of the runs, one after the other. */
    std::vector<Ink> inks;
    uint64_t shownPrint = 0;
    float shownScale = 0.0f;
    int drawn = 0;
};

} // namespace gv
