#include "PicturePixels.h"

#include <algorithm>
#include <cstring>

namespace gv
{

void copyPixels(const juce::Image& from, juce::Image& to)
{
    jassert(from.getBounds() == to.getBounds() && from.getFormat() == to.getFormat());
    const juce::Image::BitmapData source(from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target(to, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < to.getHeight(); ++y)
        std::memcpy(target.getLinePointer(y), source.getLinePointer(y),
                    (size_t) (to.getWidth() * source.pixelStride));
}

juce::Image drawnPicture(juce::Rectangle<int> area, float scale,
                         const std::function<void(juce::Graphics&)>& draw)
{
    const int w = juce::roundToInt((float) area.getWidth() * scale);
    const int h = juce::roundToInt((float) area.getHeight() * scale);
    // Drawn a few pixels wider all round: the renderer leaves the last column of a picture a shade short
    // of a fill that runs on past it, where the window has more of it.
    constexpr int margin = 2;
    juce::Image wider(juce::Image::RGB, std::max(w, 0) + 2 * margin, std::max(h, 0) + 2 * margin, true);
    {
        juce::Graphics g(wider);
        g.addTransform(juce::AffineTransform::translation((float) -area.getX(), (float) -area.getY())
                           .scaled(scale)
                           .translated((float) margin, (float) margin));
        draw(g);
    }
    return wider.getClippedImage({margin, margin, std::max(w, 0), std::max(h, 0)});
}

void drawInPlace(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area, float scale)
{
    g.drawImageTransformed(
        picture,
        juce::AffineTransform::scale(1.0f / scale).translated((float) area.getX(), (float) area.getY()));
}

void fillSquares(juce::Image::BitmapData& picture, const float* squares, int count, juce::Colour colour)
{
    jassert(picture.pixelFormat == juce::Image::RGB);
    const juce::PixelARGB paint = colour.getPixelARGB();
    const int width = picture.width, height = picture.height;
    const auto pixel = [&picture](int x, int y)
    { return reinterpret_cast<juce::PixelRGB*>(picture.getPixelPointer(x, y)); };
    // The renderer blends a lone pixel of partial cover with the cover as given, and a run of them with
    // the colour's alpha scaled by the cover plus one: the two differ by a level now and then, so each
    // pixel takes the way the renderer takes it.
    const auto single = [&](int x, int y, int cover) { pixel(x, y)->blend(paint, (juce::uint32) cover); };
    const auto run = [&](int x, int y, int columns, int rows, int cover)
    {
        juce::PixelARGB p = paint;
        p.multiplyAlpha(cover);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                pixel(x + c, y + r)->blend(p);
    };

    for (int i = 0; i < count; ++i, squares += 3)
    {
        const float side = squares[2];
        // The renderer's own split of a float rectangle into a solid centre and edges of partial cover,
        // its pieces blended in the renderer's order (SubRectangleIteratorFloat, with the picture as the
        // only clip rectangle).
        const juce::RenderingHelpers::FloatRectangleRasterisingInfo f({squares[0], squares[1], side, side});
        if (f.totalBottom <= 0 || f.totalTop >= height || f.totalRight <= 0 || f.totalLeft >= width)
            continue;

        const int y = std::max(f.top, 0), rows = std::min(f.bottom, height) - y;
        if (f.isOnePixelWide())
        {
            if (f.topAlpha != 0 && f.totalTop >= 0)
                single(f.left, f.totalTop, f.topAlpha);
            if (rows > 0)
                run(f.left, y, 1, rows, 255);
            if (f.bottomAlpha != 0 && f.bottom < height)
                single(f.left, f.bottom, f.bottomAlpha);
            continue;
        }
        const int left = std::max(f.left, 0);
        const int across = std::min(f.right, width) - left;
        const bool leftEdge = f.leftAlpha != 0 && f.totalLeft >= 0;
        const bool rightEdge = f.rightAlpha != 0 && f.right < width;
        const auto edgeRow = [&](int row, int cover, int leftCorner, int rightCorner)
        {
            if (leftEdge)
                single(f.totalLeft, row, leftCorner);
            if (across > 0)
                run(left, row, across, 1, cover);
            if (rightEdge)
                single(f.right, row, rightCorner);
        };
        if (f.topAlpha != 0 && f.totalTop >= 0)
            edgeRow(f.totalTop, f.topAlpha, f.getTopLeftCornerAlpha(), f.getTopRightCornerAlpha());
        if (rows == 1)
        {
            edgeRow(y, 255, f.leftAlpha, f.rightAlpha);
        }
        else if (rows > 1)
        {
            if (leftEdge)
                run(f.totalLeft, y, 1, rows, f.leftAlpha);
            if (across > 0)
                run(left, y, across, rows, 255);
            if (rightEdge)
                run(f.right, y, 1, rows, f.rightAlpha);
        }
        if (f.bottomAlpha != 0 && f.bottom < height)
            edgeRow(f.bottom, f.bottomAlpha, f.getBottomLeftCornerAlpha(), f.getBottomRightCornerAlpha());
    }
}

} // namespace gv
