#include "CurvePixels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

namespace gv
{

namespace
{

/** floor and ceil to int without a library call (the build targets plain SSE2, which has no rounding
    instruction), for the modest magnitudes of pixel coordinates. */
inline int floorInt(float v)
{
    const int i = static_cast<int>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}

inline int ceilInt(float v)
{
    const int i = static_cast<int>(v);
    return v > static_cast<float>(i) ? i + 1 : i;
}

/** Bytes per block of the run blend: a whole number of RGB pixels and of vector registers. */
constexpr size_t kBlock = 48;

/** byte = (pattern + byte * keep) >> 8 over count bytes, pattern repeating every three bytes: the blend
    of one premultiplied colour over RGB pixels (pattern = channel * 256, keep = 256 - alpha). */
void blendRun(juce::uint8* p, int count, const uint16_t* pattern, uint16_t keep)
{
    for (; count >= static_cast<int>(kBlock); count -= static_cast<int>(kBlock), p += kBlock)
        for (size_t j = 0; j < kBlock; ++j)
            p[j] = static_cast<juce::uint8>(
                static_cast<uint16_t>(pattern[j] + static_cast<uint16_t>(p[j] * keep)) >> 8);
    for (int j = 0; j < count; ++j)
        p[j] = static_cast<juce::uint8>(
            static_cast<uint16_t>(pattern[j] + static_cast<uint16_t>(p[j] * keep)) >> 8);
}

/** Columns per group whose highest and lowest top are looked at first: a group wholly under or wholly
    above the curve on a row needs no look at its columns. */
constexpr int kGroup = 16;
constexpr int kChunk = 4096;

/** The premultiplied colour of a row, taken from a lookup table as the renderer's vertical gradient
    takes it. */
juce::PixelARGB rowColour(const AreaPaint& paint, int row)
{
    const juce::PixelARGB first = paint.top.getPixelARGB();
    const juce::PixelARGB last = paint.bottom.getPixelARGB();
    const float span = paint.yBottom - paint.yTop;
    if (first.getNativeARGB() == last.getNativeARGB() || span == 0.0f)
        return first;
    const int entries = std::clamp(3 * static_cast<int>(std::abs(span)), 1, 256);
    const int index = std::clamp(static_cast<int>(std::floor((static_cast<float>(row) - paint.yTop) *
                                                             static_cast<float>(entries) / span)),
                                 0, entries - 1);
    if (index >= entries - 1)
        return last;
    juce::PixelARGB c = first;
    c.tween(last, static_cast<juce::uint32>((index << 8) / (entries - 1)));
    return c;
}

/** floor(v / 256) for any sign. */
inline int floorDiv256(int v)
{
    return v >= 0 ? v / 256 : -((-v + 255) / 256);
}

/** fillBelow (or fillAbove) over at most kChunk columns; top[i] is the curve in the area's column i. */
template <bool above>
void fillChunk(juce::Image::BitmapData& picture, juce::Rectangle<int> area, const int* top,
               const AreaPaint& paint)
{
    const int count = area.getWidth();
    const int groups = (count + kGroup - 1) / kGroup;
    std::array<int, kChunk / kGroup> lowest{}, highest{};
    int first = INT_MAX, last = INT_MIN;
    for (int g = 0; g < groups; ++g)
    {
        const int* from = top + g * kGroup;
        const auto range = std::minmax_element(from, from + std::min(kGroup, count - g * kGroup));
        highest[static_cast<size_t>(g)] = *range.first;
        lowest[static_cast<size_t>(g)] = *range.second;
        first = std::min(first, *range.first);
        last = std::max(last, *range.second);
    }
    // Rows that hold something: below the highest point of the curve, or above its lowest.
    const int rowFrom = above ? area.getY() : std::max(area.getY(), floorDiv256(first));
    const int rowTo = above ? std::min(area.getBottom(), floorDiv256(last) + 1) : area.getBottom();

    const int stride = picture.pixelStride;
    std::array<uint16_t, kBlock> pattern{};
    for (int row = rowFrom; row < rowTo; ++row)
    {
        const juce::PixelARGB colour = rowColour(paint, row);
        if (colour.getAlpha() == 0)
            continue;
        // dest = colour + dest * (256 - alpha) / 256 per channel, as juce::PixelRGB::blend does it.
        juce::PixelRGB bytes;
        bytes.set(colour);
        const auto* b = reinterpret_cast<const juce::uint8*>(&bytes);
        for (size_t j = 0; j < kBlock; ++j)
            pattern[j] = static_cast<uint16_t>(b[j % 3] << 8);
        const auto keep = static_cast<uint16_t>(256 - colour.getAlpha());
        const int fullBelow = row * 256;
        juce::uint8* line = picture.getLinePointer(row) + area.getX() * stride;
        const auto pixelAt = [line, stride](int i)
        { return reinterpret_cast<juce::PixelRGB*>(line + i * stride); };
        const auto blendColumns = [&](int from, int to)
        {
            if (stride == 3)
                blendRun(line + from * 3, (to - from) * 3, pattern.data(), keep);
            else
                for (int k = from; k < to; ++k)
                    pixelAt(k)->blend(colour);
        };
        int run = -1; // first column of the run of wholly covered columns being gathered
        for (int g = 0; g < groups; ++g)
        {
            const int from = g * kGroup;
            const int to = std::min(from + kGroup, count);
            if (above ? highest[static_cast<size_t>(g)] >= fullBelow + 256
                      : lowest[static_cast<size_t>(g)] <= fullBelow)
            {
                if (run < 0)
                    run = from;
                continue;
            }
            if (above ? lowest[static_cast<size_t>(g)] <= fullBelow
                      : highest[static_cast<size_t>(g)] >= fullBelow + 256)
            {
                if (run >= 0)
                    blendColumns(run, from);
                run = -1;
                continue;
            }
            for (int i = from; i < to; ++i)
            {
                if (above ? top[i] >= fullBelow + 256 : top[i] <= fullBelow)
                {
                    if (run < 0)
                        run = i;
                    continue;
                }
                if (run >= 0)
                    blendColumns(run, i);
                run = -1;
                const int cover = above ? top[i] - fullBelow : fullBelow + 256 - top[i];
                if (cover > 0)
                    pixelAt(i)->blend(colour, static_cast<juce::uint32>(std::min(cover, 255)));
            }
        }
        if (run >= 0)
            blendColumns(run, count);
    }
}

} // namespace

void curveColumnTops(const float* x, const float* y, const float* t, int n, float scale, int firstColumn,
                     int columns, int* tops)
{
    if (n < 2 || columns <= 0 || scale <= 0.0f)
        return;
    // Column c's centre (c + 0.5) / scale lies inside x[0]..x[n - 1].
    const int from = std::max(firstColumn, static_cast<int>(std::ceil(x[0] * scale - 0.5f)));
    const int to = std::min(firstColumn + columns - 1, static_cast<int>(std::floor(x[n - 1] * scale - 0.5f)));
    int k = 0;
    for (int c = from; c <= to; ++c)
    {
        const float xc = (static_cast<float>(c) + 0.5f) / scale;
        while (k + 2 < n && x[k + 1] < xc)
            ++k;
        const float w = x[k + 1] - x[k];
        float yc = y[k + 1];
        if (w > 0.0f)
        {
            // The segment's controls lie at thirds of its width, so its x runs linearly with the curve
            // parameter and the parameter of the centre is its share of the width.
            const float h = w / 3.0f;
            const float u = std::clamp((xc - x[k]) / w, 0.0f, 1.0f);
            const float v = 1.0f - u;
            const float p1 = y[k] + t[k] * h;
            const float p2 = y[k + 1] - t[k + 1] * h;
            yc = v * v * v * y[k] + 3.0f * v * u * (v * p1 + u * p2) + u * u * u * y[k + 1];
        }
        tops[c - firstColumn] = static_cast<int>(std::lround(yc * scale * 256.0f));
    }
}

template <bool above>
void fillSide(juce::Image::BitmapData& picture, juce::Rectangle<int> area, int firstColumn, const int* tops,
              const AreaPaint& paint)
{
    jassert(picture.pixelFormat == juce::Image::RGB);
    area = area.getIntersection({0, 0, picture.width, picture.height});
    if (area.isEmpty() || area.getX() < firstColumn)
        return;
    for (int x = area.getX(); x < area.getRight(); x += kChunk)
        fillChunk<above>(picture, area.withLeft(x).withWidth(std::min(kChunk, area.getRight() - x)),
                         tops + (x - firstColumn), paint);
}

void fillBelow(juce::Image::BitmapData& picture, juce::Rectangle<int> area, int firstColumn, const int* tops,
               const AreaPaint& paint)
{
    fillSide<false>(picture, area, firstColumn, tops, paint);
}

void fillAbove(juce::Image::BitmapData& picture, juce::Rectangle<int> area, int firstColumn, const int* tops,
               const AreaPaint& paint)
{
    fillSide<true>(picture, area, firstColumn, tops, paint);
}

void strokeCurve(juce::Image::BitmapData& picture, juce::Rectangle<int> clip, const float* x, const float* y,
                 const float* t, int n, float scale, float width, juce::Colour colour, Dashes dashes)
{
    // Four samples per column at 1x; device pixels of a denser screen are smaller, and two per column
    // give the same four per view pixel there.
    constexpr int mostSamples = 4;
    const int samples = scale >= 1.5f ? 2 : mostSamples;
    constexpr int maxRows = 4096;
    clip = clip.getIntersection({0, 0, picture.width, picture.height});
    clip.setHeight(std::min(clip.getHeight(), maxRows));
    if (n < 2 || scale <= 0.0f || clip.isEmpty())
        return;
    const float first = x[0] * scale;
    const float last = x[n - 1] * scale;
    const float halfWidth = 0.5f * width * scale;
    const bool dashed = dashes.on > 0.0f && dashes.off > 0.0f;
    const float period = dashes.on + dashes.off;
    const juce::PixelARGB paint = colour.getPixelARGB();
    const int stride = picture.pixelStride;

    // The curve's device y at device x; k follows x, which only moves right.
    const float unit = 1.0f / scale;
    int k = 0;
    const auto curveY = [&](float xd)
    {
        const float xv = xd * unit;
        while (k + 2 < n && x[k + 1] < xv)
            ++k;
        const float w = x[k + 1] - x[k];
        if (w <= 0.0f)
            return y[k + 1] * scale;
        const float u = std::clamp((xv - x[k]) / w, 0.0f, 1.0f);
        if (t == nullptr)
            return (y[k] + (y[k + 1] - y[k]) * u) * scale;
        const float h = w / 3.0f;
        const float p1 = y[k] + t[k] * h, p2 = y[k + 1] - t[k + 1] * h;
        const float v = 1.0f - u;
        return (v * v * v * y[k] + 3.0f * v * u * (v * p1 + u * p2) + u * u * u * y[k + 1]) * scale;
    };

    std::array<float, maxRows> cover;
    std::array<float, mostSamples> centres{}, bands{}, sines{}, arcs{};
    // Columns left of the clip are still walked for a dashed line, so its dashes start at its start.
    const int from = dashed ? floorInt(first) : std::max(clip.getX(), floorInt(first));
    const int to = std::min(clip.getRight(), ceilInt(last));
    const auto addCover = [&](int r0, int r1, float a, float e)
    {
        for (int r = std::max(r0, floorInt(a)); r < std::min(r1, ceilInt(e)); ++r)
            cover[static_cast<size_t>(r - r0)] +=
                std::min(e, static_cast<float>(r + 1)) - std::max(a, static_cast<float>(r));
    };
    // Within a column the curve is taken as two chords, over its left and right halves: closer than a
    // tenth of a pixel to the curve, and it leaves one curve point to find per half column.
    float left = curveY(static_cast<float>(from));
    float arc = 0.0f;
    for (int c = from; c < to; ++c)
    {
        const float xc = static_cast<float>(c);
        const float ends[3] = {left, curveY(xc + 0.5f), curveY(xc + 1.0f)};
        left = ends[2];
        int count = 0;
        float lowest = 1.0e9f, highest = -1.0e9f;
        for (int half = 0; half < 2; ++half)
        {
            const float rise = ends[half + 1] - ends[half];
            const float slope = 2.0f * rise;
            const float secant = std::sqrt(1.0f + slope * slope);
            for (int s = 0; s < samples / 2; ++s)
            {
                const float along =
                    (2.0f * static_cast<float>(s) + 1.0f) / static_cast<float>(samples); // share of the half
                const float xs = xc + 0.5f * (static_cast<float>(half) + along);
                if (xs < first || xs > last)
                    continue;
                const float band = halfWidth * secant;
                const float at = arc + 0.5f * along * secant;
                if (dashed)
                {
                    // Skipped when all the arc positions its band reaches fall in a gap.
                    const float reach = band * std::abs(slope) / secant;
                    const float start = at - reach;
                    const float phase = start - static_cast<float>(floorInt(start / period)) * period;
                    if (phase >= dashes.on && phase + 2.0f * reach < period)
                        continue;
                }
                const auto i = static_cast<size_t>(count++);
                centres[i] = ends[half] + rise * along;
                bands[i] = band;
                sines[i] = slope / secant;
                arcs[i] = at;
                lowest = std::min(lowest, centres[i] - bands[i]);
                highest = std::max(highest, centres[i] + bands[i]);
            }
            if (xc + 0.5f * static_cast<float>(half + 1) > first)
                arc += 0.5f * secant;
        }
        if (count == 0 || c < clip.getX())
            continue;
        const int r0 = std::max(clip.getY(), floorInt(lowest));
        const int r1 = std::min(clip.getBottom(), ceilInt(highest));
        if (r1 <= r0)
            continue;
        std::fill(cover.begin(), cover.begin() + (r1 - r0), 0.0f);
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
        {
            const float yc = centres[i], band = bands[i];
            if (!dashed)
            {
                addCover(r0, r1, yc - band, yc + band);
                continue;
            }
            // A point dy below the centre lies across the curve from the arc position arc + dy * sine: it
            // is drawn when that position falls on a dash, which cuts each dash square to the curve.
            const float sine = sines[i];
            const float reach = band * std::abs(sine);
            if (reach < 1.0e-4f)
            {
                if (arcs[i] - static_cast<float>(floorInt(arcs[i] / period)) * period < dashes.on)
                    addCover(r0, r1, yc - band, yc + band);
                continue;
            }
            for (float d = static_cast<float>(floorInt((arcs[i] - reach) / period)) * period;
                 d < arcs[i] + reach; d += period)
            {
                const float dy0 = (d - arcs[i]) / sine, dy1 = (d + dashes.on - arcs[i]) / sine;
                const float a = std::max(std::min(dy0, dy1), -band), e = std::min(std::max(dy0, dy1), band);
                if (e > a)
                    addCover(r0, r1, yc + a, yc + e);
            }
        }
        for (int r = r0; r < r1; ++r)
        {
            const int level =
                juce::roundToInt(cover[static_cast<size_t>(r - r0)] * 255.0f / static_cast<float>(samples));
            auto* pixel = reinterpret_cast<juce::PixelRGB*>(picture.getLinePointer(r) + c * stride);
            if (level >= 255)
                pixel->blend(paint);
            else if (level > 0)
                pixel->blend(paint, static_cast<juce::uint32>(level));
        }
    }
}

} // namespace gv
