/*
 * Blends an overlay into an RGB picture through a cached premultiplied ARGB layer, which is
 * redrawn only when the drawing would come out different. `lay` first runs the caller's draw
 * function on `Tracer`, which paints nothing and hashes each call with its arguments. When that
 * print, the scale and the pixel area match the last ones, the stored runs are blended again
 * without drawing. The text and rounded-box helpers hand the tracer one record each, in place of
 * the many calls they would otherwise make.
 */
#include "OverlayLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace gv
{

namespace
{

/** A graphics context that draws nothing and fingerprints every call made on it, with its arguments:
    two tracings print the same when they would draw the same. */
class Tracer : public juce::LowLevelGraphicsContext
{
public:
    explicit Tracer(juce::Rectangle<int> deviceBounds) : bounds(deviceBounds) {}

    uint64_t print() const noexcept { return hash; }

    bool isVectorDevice() const override { return false; }

    // The offset applies before the transform already in force, so `getClipBounds` keeps answering
    // in the draw code's own coordinates.
    void setOrigin(juce::Point<int> o) override
    {
        mix('o', o.x, o.y);
        state.transform = juce::AffineTransform::translation(o).followedBy(state.transform);
    }
    void addTransform(const juce::AffineTransform& t) override
    {
        mix('t', t);
        state.transform = t.followedBy(state.transform);
    }
    float getPhysicalPixelScaleFactor() override
    {
        return std::sqrt(std::abs(state.transform.getDeterminant()));
    }

    bool clipToRectangle(const juce::Rectangle<int>& r) override
    {
        mix('c', r);
        return true;
    }
    bool clipToRectangleList(const juce::RectangleList<int>& list) override
    {
        mix('l', list);
        return true;
    }
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { mix('x', r); }
    void clipToPath(const juce::Path& p, const juce::AffineTransform& t) override { mix('p', t, p); }
    void clipToImageAlpha(const juce::Image& image, const juce::AffineTransform& t) override
    {
        mix('a', t, image);
    }
    // Every region is reported as intersecting, so each call the draw code would make is traced,
    // whether or not it lands in the layer.
    bool clipRegionIntersects(const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override
    {
        // Gives the layer's bounds mapped back through the inverse transform. For example, a 40×20
        // layer at scale 2 reads as 20×10 to the draw code.
        return bounds.toFloat().transformedBy(state.transform.inverted()).getSmallestIntegerContainer();
    }
    bool isClipEmpty() const override { return false; }

    void saveState() override
    {
        mix('s');
        saved.push_back(state);
    }
    void restoreState() override
    {
        mix('r');
        if (!saved.empty())
        {
            state = saved.back();
            saved.pop_back();
        }
    }
    void beginTransparencyLayer(float opacity) override { mix('b', opacity); }
    void endTransparencyLayer() override { mix('e'); }

    void setFill(const juce::FillType& fill) override
    {
        mix('f', fill.colour.getARGB(), fill.getOpacity(), fill.transform);
        if (fill.gradient != nullptr)
        {
            const auto& g = *fill.gradient;
            mix('g', g.point1.x, g.point1.y, g.point2.x, g.point2.y, g.isRadial);
            for (int i = 0; i < g.getNumColours(); ++i)
                mix(g.getColourPosition(i), g.getColour(i).getARGB());
        }
        if (fill.isTiledImage())
            mixImage(fill.image);
    }
    void setOpacity(float opacity) override { mix('y', opacity); }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality q) override { mix('q', (int) q); }

    void fillRect(const juce::Rectangle<int>& r, bool replace) override { mix('R', r, replace); }
    void fillRect(const juce::Rectangle<float>& r) override { mix('F', r); }
    void fillRectList(const juce::RectangleList<float>& list) override { mix('L', list); }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override { mix('P', t, p); }
    void drawImage(const juce::Image& image, const juce::AffineTransform& t) override { mix('I', t, image); }
    void drawLine(const juce::Line<float>& line) override
    {
        mix('D', line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY());
    }

    void setFont(const juce::Font& f) override
    {
        // The font is kept as well as hashed, so `getFont` answers as a real context would.
        mixText(f.getTypefaceName());
        mixText(f.getTypefaceStyle());
        mix('n', f.getHeight(), f.getStyleFlags(), f.getHorizontalScale(), f.getExtraKerningFactor());
        state.font = f;
    }
    const juce::Font& getFont() override { return state.font; }
    void drawGlyph(int glyph, const juce::AffineTransform& t) override { mix('G', glyph, t); }

    /** A call of OverlayLayer's own, by its tag, its text and its other arguments. */
    template <typename... Values>
    void mixCall(char tag, const juce::String& text, const Values&... values)
    {
        // The tag comes first and the text is closed by its separator, so calls of different kinds
        // or texts cannot run into one another.
        mix(tag);
        mixText(text);
        mix(values...);
    }

private:
    template <typename... Values>
    void mix(const Values&... values)
    {
        (mixOne(values), ...);
    }

    template <typename Value>
    void mixOne(const Value& v)
    {
        // Composite types are broken down into their numbers first, since only trivially copyable
        // values may be read as raw bytes.
        if constexpr (std::is_same_v<Value, juce::AffineTransform>)
            mix(v.mat00, v.mat01, v.mat02, v.mat10, v.mat11, v.mat12);
        else if constexpr (std::is_same_v<Value, juce::Rectangle<int>> ||
                           std::is_same_v<Value, juce::Rectangle<float>>)
            mix(v.getX(), v.getY(), v.getWidth(), v.getHeight());
        else if constexpr (std::is_same_v<Value, juce::RectangleList<int>> ||
                           std::is_same_v<Value, juce::RectangleList<float>>)
            for (const auto& r : v)
                mix(r);
        else if constexpr (std::is_same_v<Value, juce::Path>)
            mixPath(v);
        else if constexpr (std::is_same_v<Value, juce::Image>)
            mixImage(v);
        else
        {
            // Eight bytes at a time: a path of a rounded box is a few hundred bytes, traced on every
            // frame.
            static_assert(std::is_trivially_copyable_v<Value>);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
            // The last word is zero-padded. A 4-byte float fills half a word, and a 12-byte value
            // takes two words.
            for (size_t at = 0; at < sizeof(Value); at += sizeof(uint64_t))
            {
                uint64_t word = 0;
                std::memcpy(&word, bytes + at, std::min(sizeof(uint64_t), sizeof(Value) - at));
                // Each word is folded in with an xor, a multiply and a shift-xor, so the order of
                // the calls changes the print.
                hash = (hash ^ word) * 0x100000001b3ull;
                hash ^= hash >> 29;
            }
        }
    }

    void mixPath(const juce::Path& p)
    {
        // Hashes the winding rule, then every element's type and all three point pairs, so two
        // paths print alike only when they match element for element.
        mix(p.isUsingNonZeroWinding());
        for (juce::Path::Iterator it(p); it.next();)
            mix((int) it.elementType, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }

    void mixImage(const juce::Image& image)
    {
        // Overlays draw no pictures of their own; one that did would be told apart by its pixels' storage.
        mix(image.getPixelData(), image.getWidth(), image.getHeight());
    }

    void mixText(const juce::String& text)
    {
        for (const auto c : text)
            mix((juce::uint32) c);
        // The separator after each text makes "ab" then "c" print differently from "a" then "bc".
        mix('|');
    }

    struct State
    {
        juce::AffineTransform transform;
        juce::Font font;
    };

    juce::Rectangle<int> bounds;
    State state;
    std::vector<State> saved;
    uint64_t hash = 0xcbf29ce484222325ull;
};

} // namespace

void OverlayLayer::drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            juce::Justification justification, bool useEllipsesIfTooBig)
{
    // While tracing, the whole call is recorded with its text and layout arguments, so the text is
    // never laid out into glyphs during the trace. Otherwise it is drawn as usual.
    if (auto* tracer = dynamic_cast<Tracer*>(&g.getInternalContext()))
        tracer->mixCall('T', text, area, justification.getFlags(), useEllipsesIfTooBig);
    else
        g.drawText(text, area, justification, useEllipsesIfTooBig);
}

void OverlayLayer::drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                  juce::Justification justification, int maxLines, float minimumScale)
{
    if (auto* tracer = dynamic_cast<Tracer*>(&g.getInternalContext()))
        tracer->mixCall('W', text, area, justification.getFlags(), maxLines, minimumScale);
    else
        g.drawFittedText(text, area, justification, maxLines, minimumScale);
}

void OverlayLayer::fillRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> box, float corner)
{
    if (auto* tracer = dynamic_cast<Tracer*>(&g.getInternalContext()))
        tracer->mixCall('B', {}, box, corner);
    else
        g.fillRoundedRectangle(box, corner);
}

void OverlayLayer::drawRoundedRectangle(juce::Graphics& g, juce::Rectangle<float> box, float corner,
                                        float thickness)
{
    if (auto* tracer = dynamic_cast<Tracer*>(&g.getInternalContext()))
        tracer->mixCall('K', {}, box, corner, thickness);
    else
        g.drawRoundedRectangle(box, corner, thickness);
}

void OverlayLayer::lay(juce::Image& picture, float scale, juce::Rectangle<float> area,
                       const std::function<void(juce::Graphics&)>& draw)
{
    jassert(picture.getFormat() == juce::Image::RGB);
    // Finds the layer's area in picture pixels. For example, area (10.3, 5, 20, 10) at scale 2
    // becomes (20.6, 10, 40, 20), is widened to (20, 10, 41, 20), then cut to the picture.
    const auto pixels = (area * scale).getSmallestIntegerContainer().getIntersection(picture.getBounds());
    if (pixels.isEmpty())
        return;
    // Maps the draw code's coordinates to the layer: scaled first, then shifted so the area's top
    // left becomes the layer's origin.
    const auto toLayer =
        juce::AffineTransform::scale(scale).translated((float) -pixels.getX(), (float) -pixels.getY());
    uint64_t print = 0;
    {
        // The tracer gets the same transform and bounds the real layer will, so its print stands
        // for what the redraw would produce.
        Tracer tracer(pixels.withZeroOrigin());
        juce::Graphics g(tracer);
        g.addTransform(toLayer);
        draw(g);
        print = tracer.print();
    }

    // A different print, scale or area, or a layer never drawn, forces a redraw. Otherwise the
    // runs from the last redraw are blended again.
    if (print != shownPrint || scale != shownScale || pixels != shownArea || !layer.isValid())
    {
        // The image is reallocated only when its size changes. Otherwise it is cleared to
        // transparent, so nothing of the last drawing remains.
        if (!layer.isValid() || layer.getBounds() != pixels.withZeroOrigin())
            layer = juce::Image(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        else
            layer.clear(layer.getBounds());
        {
            juce::Graphics g(layer);
            g.addTransform(toLayer);
            draw(g);
        }
        shownPrint = print;
        shownScale = scale;
        shownArea = pixels;
        ++drawn;

        // Where the layer holds anything, row by row; gaps shorter than a few pixels are blended through
        // (as pixels that leave what is beneath as it is).
        constexpr int kGap = 8;
        runs.clear();
        colours.clear();
        keeps.clear();
        const juce::Image::BitmapData data(layer, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
        {
            const auto* line = reinterpret_cast<const juce::PixelARGB*>(data.getLinePointer(y));
            int from = -1, last = -1;
            const auto close = [&]
            {
                // Records the row and span in picture pixels, with the end one past the last
                // visible pixel.
                runs.push_back({y + pixels.getY(), from + pixels.getX(), last + 1 + pixels.getX()});
                for (int x = from; x <= last; ++x)
                {
                    juce::PixelRGB bytes;
                    bytes.set(line[x]);
                    const auto* channel = reinterpret_cast<const juce::uint8*>(&bytes);
                    for (size_t c = 0; c < sizeof(juce::PixelRGB); ++c)
                    {
                        // Stores the colour byte times 256 alongside keep = 256 − alpha. An opaque
                        // byte c gives (256c + b) >> 8 = c, and a transparent pixel in a gap
                        // leaves the picture byte b unchanged.
                        colours.push_back(static_cast<uint16_t>(channel[c] << 8));
                        keeps.push_back(static_cast<uint16_t>(256 - line[x].getAlpha()));
                    }
                }
            };
            for (int x = 0; x < data.width; ++x)
            {
                if (line[x].getAlpha() == 0)
                    continue;
                // A run ends when more than kGap pixels separate it from the next visible pixel.
                // Visible pixels at 3 and 10 stay in one run, while pixels at 3 and 12 make two.
                if (from >= 0 && x - last > kGap)
                {
                    close();
                    from = -1;
                }
                if (from < 0)
                    from = x;
                last = x;
            }
            if (from >= 0)
                close();
        }
    }

    // juce::PixelRGB::blend's arithmetic a byte at a time, (colour * 256 + byte * keep) >> 8, which a
    // premultiplied colour keeps within 16 bits; the compiler does it for many bytes at once.
    juce::Image::BitmapData target(picture, juce::Image::BitmapData::readWrite);
    jassert(target.pixelStride == (int) sizeof(juce::PixelRGB));
    size_t at = 0;
    for (const Run& run : runs)
    {
        auto* to = target.getPixelPointer(run.from, run.row);
        const size_t bytes = (size_t) (run.to - run.from) * sizeof(juce::PixelRGB);
        const uint16_t* colour = colours.data() + at;
        const uint16_t* keep = keeps.data() + at;
        for (size_t j = 0; j < bytes; ++j)
            to[j] = static_cast<juce::uint8>(static_cast<uint16_t>(colour[j] + to[j] * keep[j]) >> 8);
        // The colour and keep arrays hold three entries per pixel in run order, so this offset
        // follows the runs exactly as `close` filled them.
        at += bytes;
    }
}

} // namespace gv
