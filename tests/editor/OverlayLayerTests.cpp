/*
 * Tests one OverlayLayer across six frames whose background curves move every frame, drawing a
 * legend entry either with juce::Graphics calls or with the layer's own static calls, at scales 1
 * and 2. On each frame the entry is laid over a fresh picture, and the result is compared with the
 * same entry drawn straight onto an identical picture. The layer's drawings() counter must rise
 * only on frames where the label, swatch colour or text position differs from the frame before.
 * Pixels above the laid area must come out untouched.
 */
#include "OverlayLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

/** A picture of moving curves: diagonal bands shifted by phase. */
juce::Image moving(int width, int height, int phase)
{
    // Red and blue depend on the phase, so two phases give different pictures; the uint8 casts
    // wrap each channel into 0..255.
    juce::Image image(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour((juce::uint8)((x + y + phase) * 5), (juce::uint8)(y * 3),
                                          (juce::uint8)((x * 7 + phase) & 255)));
    return image;
}

/** A legend entry over the curves, as the spectrum draws its boxes and texts: with juce::Graphics's
    calls, or with the layer's own, which a tracing only fingerprints. */
std::function<void(juce::Graphics&)> entry(const juce::String& label, juce::Colour swatch, float textX,
                                           bool layerCalls)
{
    // Captures by value, so the returned function can be called twice per frame, once for the
    // layer and once for the direct picture, and draw the same thing both times.
    return [=](juce::Graphics& g)
    {
        // Design coordinates; the caller's transform scales them, so the same numbers serve both
        // scales.
        const juce::Rectangle<float> box(20.5f, 10.0f, 90.0f, 18.0f), text(textX, 10.0f, 63.0f, 18.0f);
        g.setColour(juce::Colour(0xff14110d).withAlpha(0.7f));
        if (layerCalls)
            gv::OverlayLayer::fillRoundedRectangle(g, box, 3.0f);
        else
            g.fillRoundedRectangle(box, 3.0f);
        g.setColour(swatch);
        g.fillRect(28.5f, 14.5f, 9.0f, 9.0f);
        g.setColour(juce::Colour(0xffe9e2d2));
        g.setFont(juce::Font(10.5f));
        if (layerCalls)
        {
            // Draws the label a second time with drawFittedText four units lower. This gives the
            // layer three kinds of text and outline call to record in one entry.
            gv::OverlayLayer::drawText(g, label, text, juce::Justification::centredLeft, false);
            gv::OverlayLayer::drawRoundedRectangle(g, box, 3.0f, 1.0f);
            gv::OverlayLayer::drawFittedText(g, label, text.translated(0.0f, 4.0f).toNearestInt(),
                                             juce::Justification::centred, 1, 0.7f);
        }
        else
        {
            g.drawText(label, text, juce::Justification::centredLeft, false);
            g.drawRoundedRectangle(box, 3.0f, 1.0f);
            g.drawFittedText(label, text.translated(0.0f, 4.0f).toNearestInt(), juce::Justification::centred,
                             1, 0.7f);
        }
    };
}

/** The largest difference of a channel between two pictures. */
int largestDifference(const juce::Image& a, const juce::Image& b)
{
    // Walks only the size of a; b must be at least as large.
    int most = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            most = std::max({most, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                             std::abs(p.getBlue() - q.getBlue())});
        }
    return most;
}

} // namespace

TEST(OverlayLayer, LaysWhatItDrawsOverEachPictureAndDrawsAgainOnlyWhenThatChanges)
{
    // Each combination gets a new layer, so the drawings() counts in the table start from zero
    // every time.
    for (const bool layerCalls : {false, true})
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(scale);
            SCOPED_TRACE(layerCalls ? "the layer's calls" : "juce::Graphics's calls");
            // The picture is the 140 by 40 design size times the scale, e.g. 280 by 80 at scale 2.
            const int w = juce::roundToInt(140 * scale), h = juce::roundToInt(40 * scale);
            gv::OverlayLayer layer;
            struct Step
            {
                juce::String label;
                juce::Colour swatch;
                float textX;
                int drawings;
            };
            // Expected counts, traced: 1 for the first frame, still 1 for the identical second, 2
            // when the swatch changes, 3 when the label changes, 3 again unchanged, and 4 when the
            // text moves from 43.5 to 44.5.
            const Step steps[] = {{"STEREO", juce::Colour(0xffe8d6a4), 43.5f, 1},
                                  {"STEREO", juce::Colour(0xffe8d6a4), 43.5f, 1},
                                  {"STEREO", juce::Colour(0xffd7875f), 43.5f, 2},
                                  {"SIDE", juce::Colour(0xffd7875f), 43.5f, 3},
                                  {"SIDE", juce::Colour(0xffd7875f), 43.5f, 3},
                                  {"SIDE", juce::Colour(0xffd7875f), 44.5f, 4}};
            int phase = 0;
            for (const auto& step : steps)
            {
                const auto draw = entry(step.label, step.swatch, step.textX, layerCalls);
                // The curves beneath move on every frame.
                phase += 17;
                // The background differs on every frame. A layer that reused its last blended
                // pixels instead of blending over this picture would fail the comparison below.
                auto laid = moving(w, h, phase);
                // The rectangle is in design units and encloses the box at 20.5, 10 with its 90 by
                // 18 size and its outline.
                layer.lay(laid, scale, {19.0f, 9.0f, 93.0f, 20.0f}, draw);
                EXPECT_EQ(layer.drawings(), step.drawings) << step.label;

                // The reference: the entry drawn directly, with the same scale transform, on an
                // identical copy of the background.
                auto direct = moving(w, h, phase);
                {
                    juce::Graphics g(direct);
                    g.addTransform(juce::AffineTransform::scale(scale));
                    draw(g);
                }
                // One blend of the layer instead of a blend of each box and text: two levels apart at most.
                EXPECT_LE(largestDifference(laid, direct), 2) << step.label;
                // Guards against a layer that draws nothing, which would pass the closeness check
                // on a plain background.
                EXPECT_GT(largestDifference(laid, moving(w, h, phase)), 100) << "the entry is there";
                // The top 8 design rows lie above the laid area's top edge at 9, so they must
                // match the bare background exactly.
                EXPECT_EQ(largestDifference(
                              laid.getClippedImage({0, 0, w, juce::roundToInt(8 * scale)}),
                              moving(w, h, phase).getClippedImage({0, 0, w, juce::roundToInt(8 * scale)})),
                          0)
                    << "nothing beyond its area";
            }
        }
}
