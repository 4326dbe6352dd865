// The spectrum view's curve fills and strokes drawn straight into pixels, against the software renderer
// drawing the same curves as paths: the view must look as it did when the renderer drew them.

#include "CurvePixels.h"
#include "SpectrumGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{

constexpr int kWidth = 320;
constexpr int kHeight = 200;
const juce::Colour kBackground(0xff1c1a16);

/** A bumpy curve in view units, wider than the picture on both sides, with steep flanks and flat tops. */
struct Curve
{
    std::vector<float> x, y, t;

    Curve(bool steep)
    {
        for (float px = -12.0f; px <= kWidth + 12.0f; px += 3.2f)
        {
            x.push_back(px);
            const float bump = std::sin(px * (steep ? 0.21f : 0.05f));
            y.push_back(100.0f + (steep ? 60.0f : 30.0f) * bump + 0.1f * px);
        }
        t.resize(x.size());
        gv::monotoneTangents(x.data(), y.data(), static_cast<int>(x.size()), t.data());
    }

    int size() const { return static_cast<int>(x.size()); }

    /** The path the view built before: cubic segments with controls at thirds, closed down to bottom
        (or up to top) when asked. */
    juce::Path path(int close, float edge) const
    {
        juce::Path p;
        if (close != 0)
        {
            p.startNewSubPath(x.front(), edge);
            p.lineTo(x.front(), y.front());
        }
        else
        {
            p.startNewSubPath(x.front(), y.front());
        }
        for (size_t k = 0; k + 1 < x.size(); ++k)
        {
            const float h = (x[k + 1] - x[k]) / 3.0f;
            p.cubicTo(x[k] + h, y[k] + t[k] * h, x[k + 1] - h, y[k + 1] - t[k + 1] * h, x[k + 1], y[k + 1]);
        }
        if (close != 0)
        {
            p.lineTo(x.back(), edge);
            p.closeSubPath();
        }
        return p;
    }
};

juce::Image blank(float scale)
{
    juce::Image image(juce::Image::RGB, juce::roundToInt(kWidth * scale), juce::roundToInt(kHeight * scale),
                      false);
    image.clear(image.getBounds(), kBackground);
    return image;
}

struct Difference
{
    int far = 0;     // pixels more than a tenth of the full range apart
    double inkA = 0; // summed distance from the background in each picture
    double inkB = 0;
};

Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const auto away = [](juce::Colour c)
    {
        return std::abs(c.getRed() - kBackground.getRed()) + std::abs(c.getGreen() - kBackground.getGreen()) +
               std::abs(c.getBlue() - kBackground.getBlue());
    };
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const juce::Colour p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            const int most =
                std::max({std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                          std::abs(p.getBlue() - q.getBlue())});
            d.far += most > 25 ? 1 : 0;
            d.inkA += away(p);
            d.inkB += away(q);
        }
    return d;
}

TEST(CurvePixels, FillsMatchTheRenderersPathFillExceptAlongTheCurve)
{
    const juce::Colour colour(0xffe8d9a8);
    for (const float scale : {1.0f, 2.0f})
        for (const bool steep : {false, true})
            for (const bool gradient : {false, true})
                for (const bool above : {false, true})
                {
                    const Curve c(steep);
                    const juce::Rectangle<int> clip(10, 20, 300, 170); // view units
                    const juce::Rectangle<int> area = clip * juce::roundToInt(scale);
                    gv::AreaPaint paint{colour.withAlpha(0.28f), colour.withAlpha(gradient ? 0.02f : 0.28f),
                                        20.0f * scale, 190.0f * scale};

                    juce::Image expected = blank(scale);
                    {
                        juce::Graphics g(expected);
                        g.addTransform(juce::AffineTransform::scale(scale));
                        g.reduceClipRegion(clip);
                        g.setGradientFill(
                            juce::ColourGradient(paint.top, 0.0f, 20.0f, paint.bottom, 0.0f, 190.0f, false));
                        g.fillPath(c.path(1, above ? 20.0f : 190.0f));
                    }
                    juce::Image drawn = blank(scale);
                    {
                        std::vector<int> tops(static_cast<size_t>(area.getWidth()),
                                              above ? gv::kNoTopAbove : INT_MAX);
                        gv::curveColumnTops(c.x.data(), c.y.data(), c.t.data(), c.size(), scale, area.getX(),
                                            area.getWidth(), tops.data());
                        juce::Image::BitmapData data(drawn, juce::Image::BitmapData::readWrite);
                        if (above)
                            gv::fillAbove(data, area, area.getX(), tops.data(), paint);
                        else
                            gv::fillBelow(data, area, area.getX(), tops.data(), paint);
                    }
                    const Difference d = compare(expected, drawn);
                    // Only pixels the curve crosses may differ: about one per column, more on steep flanks.
                    EXPECT_LE(d.far, steep ? area.getWidth() / 6 : 0)
                        << scale << " " << steep << " " << gradient << " " << above;
                    EXPECT_NEAR(d.inkB / d.inkA, 1.0, 0.01)
                        << scale << " " << steep << " " << gradient << " " << above;
                }
}

TEST(CurvePixels, StrokesAndDashesMatchTheRenderersPathStroke)
{
    const juce::Colour colour(0xff9ad0c2);
    struct Case
    {
        float width;
        gv::Dashes dashes; // view units
        bool smooth;
    };
    const Case cases[] = {Case{1.5f, {}, true}, Case{0.8f, {}, true}, Case{1.2f, {4.0f, 3.0f}, true},
                          Case{1.2f, {1.2f, 3.0f}, true}, Case{1.2f, {6.0f, 5.0f}, false}};
    for (const float scale : {1.0f, 2.0f})
        for (const bool steep : {false, true})
            for (const Case& k : cases)
            {
                // Straight segments are drawn only for the guides, which are straight lines bent at most
                // where they leave the plot; a sharp zigzag of them is not asked of the stroke.
                if (!k.smooth && steep)
                    continue;
                const Curve c(steep);
                const juce::Rectangle<int> clip(10, 5, 300, 190);
                juce::Path line;
                if (k.smooth)
                {
                    line = c.path(0, 0.0f);
                }
                else
                {
                    line.startNewSubPath(c.x.front(), c.y.front());
                    for (size_t i = 1; i < c.x.size(); ++i)
                        line.lineTo(c.x[i], c.y[i]);
                }
                const auto render = [&](bool dashed)
                {
                    juce::Image image = blank(scale);
                    juce::Graphics g(image);
                    g.addTransform(juce::AffineTransform::scale(scale));
                    g.reduceClipRegion(clip);
                    g.setColour(colour);
                    juce::Path stroke;
                    const float pattern[] = {k.dashes.on, k.dashes.off};
                    if (dashed)
                        juce::PathStrokeType(k.width).createDashedStroke(stroke, line, pattern, 2);
                    else
                        juce::PathStrokeType(k.width).createStrokedPath(stroke, line);
                    g.fillPath(stroke);
                    return image;
                };
                const juce::Image expected = render(k.dashes.on > 0.0f);
                const juce::Image solid = render(false);
                juce::Image drawn = blank(scale);
                {
                    juce::Image::BitmapData data(drawn, juce::Image::BitmapData::readWrite);
                    gv::strokeCurve(data, clip * juce::roundToInt(scale), c.x.data(), c.y.data(),
                                    k.smooth ? c.t.data() : nullptr, c.size(), scale, k.width, colour,
                                    {k.dashes.on * scale, k.dashes.off * scale});
                }
                {
                    // The renderer's stroke on the left and ours on the right, to be looked at.
                    juce::Image pair(juce::Image::RGB, 2 * drawn.getWidth(), drawn.getHeight(), false);
                    juce::Graphics g(pair);
                    g.drawImageAt(expected, 0, 0);
                    g.drawImageAt(drawn, drawn.getWidth(), 0);
                    const auto dir = juce::File(GRIVO_RENDER_DIR);
                    dir.createDirectory();
                    const auto file =
                        dir.getChildFile("curve-stroke-x" + juce::String(juce::roundToInt(scale)) +
                                         (steep ? "-steep-" : "-") + juce::String(&k - cases) + ".png");
                    file.deleteFile();
                    juce::FileOutputStream out(file);
                    juce::PNGImageFormat().writeImageToStream(pair, out);
                }
                const Difference d = compare(expected, drawn);
                // The same amount of ink, and none off the line the renderer strokes: the dashes may fall
                // a little apart, which moves ink along the curve but keeps it on the curve.
                const juce::String what = juce::String(scale) + " " + juce::String(int(steep)) + " " +
                                          juce::String(k.width) + " " + juce::String(k.dashes.on);
                EXPECT_NEAR(d.inkB / d.inkA, 1.0, 0.02) << what;
                int stray = 0;
                for (int y = 0; y < drawn.getHeight(); ++y)
                    for (int x = 0; x < drawn.getWidth(); ++x)
                    {
                        if (drawn.getPixelAt(x, y) == kBackground)
                            continue;
                        // Within two view pixels of the renderer's line.
                        const int reach = juce::roundToInt(2.0f * scale);
                        bool near = false;
                        for (int dy = -reach; dy <= reach && !near; ++dy)
                            for (int dx = -reach; dx <= reach && !near; ++dx)
                                near = solid.getPixelAt(x + dx, y + dy) != kBackground;
                        stray += near ? 0 : 1;
                    }
                EXPECT_EQ(stray, 0) << what;
            }
}

TEST(CurvePixels, StrokesLeaveEveryPixelOutsideTheirClipAlone)
{
    // Clips whose edges fall inside the picture, on its last column and on its last row: the stroke blends
    // pixels a column of four rows at a time, and must not let those groups or their bytes reach past them.
    const juce::Rectangle<int> clips[] = {
        {37, 21, 101, 64}, {319, 0, 1, 200}, {0, 120, 320, 80}, {0, 0, 320, 200}};
    const gv::Dashes patterns[] = {{}, {4.0f, 3.0f}, {1.2f, 3.0f}};
    for (const float scale : {1.0f, 2.0f})
        for (const bool steep : {false, true})
            for (const auto& view : clips)
                for (const gv::Dashes& dashes : patterns)
                {
                    const Curve c(steep);
                    const juce::Image before = blank(scale);
                    juce::Image after = before.createCopy();
                    const juce::Rectangle<int> clip = view * juce::roundToInt(scale);
                    {
                        juce::Image::BitmapData data(after, juce::Image::BitmapData::readWrite);
                        gv::strokeCurve(data, clip, c.x.data(), c.y.data(), c.t.data(), c.size(), scale, 1.5f,
                                        juce::Colour(0xc09ad0c2), {dashes.on * scale, dashes.off * scale});
                    }
                    int outside = 0, inside = 0;
                    for (int y = 0; y < after.getHeight(); ++y)
                        for (int x = 0; x < after.getWidth(); ++x)
                            if (after.getPixelAt(x, y) != before.getPixelAt(x, y))
                                ++(clip.contains(x, y) ? inside : outside);
                    const juce::String what = juce::String(scale) + " " + juce::String(int(steep)) + " " +
                                              clip.toString() + " " + juce::String(dashes.on);
                    EXPECT_EQ(outside, 0) << what;
                    EXPECT_GT(inside, 0) << what;
                }
}

} // namespace
