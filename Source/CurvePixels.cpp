#include "CurvePixels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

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

namespace
{

/** Blends the colour over an RGB pixel at level 0..255 of coverage (more counts as 255). 256 blends
    exactly as the plain blend of the colour and 0 leaves the pixel as it is, so one blend serves every
    level without a branch that noisy curves would keep missing. */
inline void blendLevel(juce::uint8* pixel, juce::PixelARGB paint, int level)
{
    level = std::clamp(level, 0, 255);
    reinterpret_cast<juce::PixelRGB*>(pixel)->blend(
        paint, static_cast<juce::uint32>(level + (level == 255 ? 1 : 0)));
}

/** Columns a stroke works on at a time, with their curve points and slopes in arrays on the stack. */
constexpr int kSpan = 256;

/** Most intervals one column's samples gather: four samples, each cut into dashes by a band that may
    reach across several of them on a steep flank. When more come, the column's cover is updated and the
    list starts again. */
constexpr int kMostIntervals = 32;

/** The curve's device y at device x, read left to right: each cubic segment's coefficients are worked out
    once, when x first reaches it. */
class CurveReader
{
public:
    CurveReader(const float* xs, const float* ys, const float* ts, int count, float scale)
        : x(xs), y(ys), t(ts), n(count), deviceScale(scale), unit(1.0f / scale)
    {
        load();
    }

    /** y at device x; x must not move left between calls. */
    float at(float xd)
    {
        const float xv = xd * unit;
        if (k + 2 < n && x[k + 1] < xv)
        {
            do
                ++k;
            while (k + 2 < n && x[k + 1] < xv);
            load();
        }
        const float u = std::clamp((xv - x[k]) * perWidth, 0.0f, 1.0f);
        return c0 + u * (c1 + u * (c2 + u * c3));
    }

private:
    /** The segment from point k to k + 1 as a polynomial in its parameter, in device units. A segment of no
        width stands for its end point. */
    void load()
    {
        const float w = x[k + 1] - x[k];
        const float y0 = y[k] * deviceScale, y1 = y[k + 1] * deviceScale;
        if (w <= 0.0f)
        {
            perWidth = 0.0f;
            c0 = y1;
            c1 = c2 = c3 = 0.0f;
            return;
        }
        perWidth = 1.0f / w;
        if (t == nullptr)
        {
            c0 = y0;
            c1 = y1 - y0;
            c2 = c3 = 0.0f;
            return;
        }
        // The controls lie at thirds of the width, so x runs linearly with the parameter.
        const float h = w / 3.0f;
        const float p1 = y0 + t[k] * h * deviceScale, p2 = y1 - t[k + 1] * h * deviceScale;
        c0 = y0;
        c1 = 3.0f * (p1 - y0);
        c2 = 3.0f * (y0 - 2.0f * p1 + p2);
        c3 = y1 - y0 + 3.0f * (p1 - p2);
    }

    const float* x;
    const float* y;
    const float* t;
    int n;
    float deviceScale, unit;
    int k = 0;
    float perWidth = 0.0f, c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
};

/** A dash pattern with the reciprocal of its period at hand. */
struct Pattern
{
    float on;
    float period;
    float perPeriod;

    /** The start of the period the arc position at lies in. */
    float periodStart(float at) const { return static_cast<float>(floorInt(at * perPeriod)) * period; }

    /** Where along the pattern (0..period) the arc position at lies. */
    float phaseOf(float at) const { return at - periodStart(at); }
};

/** Vertical intervals of one pixel column the line covers, each seen by one of four samples across the
    column, to be turned into each row's covered share. */
struct Intervals
{
    alignas(16) std::array<float, kMostIntervals> top;
    alignas(16) std::array<float, kMostIntervals> bottom;
    int count = 0;

    /** The share of a column one sample stands for. */
    float weight = 0.25f;

    /** True until the column's cover has been written once: the first write stores instead of adding,
        so the cover needs no clearing. */
    bool fresh = true;

    /** Adds to cover (rows r0..r1 - 1; room for three more) each row's covered share: the overlap of
        every interval with the row, times the sample's weight. Four rows at a time. */
    void addTo(float* cover, int r0, int r1)
    {
        const __m128 share = _mm_set1_ps(weight), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        for (int r = r0; r < r1; r += 4)
        {
            const __m128 rowTop = _mm_add_ps(_mm_set1_ps(static_cast<float>(r)), _mm_setr_ps(0, 1, 2, 3));
            const __m128 rowBottom = _mm_add_ps(rowTop, one);
            __m128 sum = zero;
            for (int i = 0; i < count; ++i)
            {
                const __m128 a = _mm_set1_ps(top[static_cast<size_t>(i)]);
                const __m128 e = _mm_set1_ps(bottom[static_cast<size_t>(i)]);
                sum = _mm_add_ps(
                    sum, _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(e, rowBottom), _mm_max_ps(a, rowTop))));
            }
            float* to = cover + (r - r0);
            sum = _mm_mul_ps(sum, share);
            _mm_storeu_ps(to, fresh ? sum : _mm_add_ps(_mm_loadu_ps(to), sum));
        }
        count = 0;
        fresh = false;
    }

    /** Adds an interval, first making room in cover when the list is full. */
    void add(float a, float e, float* cover, int r0, int r1)
    {
        if (count == kMostIntervals)
            addTo(cover, r0, r1);
        top[static_cast<size_t>(count)] = a;
        bottom[static_cast<size_t>(count)] = e;
        ++count;
    }
};

/** Blends into one column of an RGB picture, from row rowFrom to rowTo, the coverage of rows by four
    sampled intervals, tops and bottoms in lanes, each standing for weight of the column. */
void blendSamples(juce::Image::BitmapData& picture, int column, int rowFrom, int rowTo, __m128 tops,
                  __m128 bottoms, float weight, juce::PixelARGB paint)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 toLevel = _mm_set1_ps(255.0f * weight), rounding = _mm_set1_ps(0.5f);
    const __m128 a0 = _mm_shuffle_ps(tops, tops, 0x00), a1 = _mm_shuffle_ps(tops, tops, 0x55);
    const __m128 a2 = _mm_shuffle_ps(tops, tops, 0xaa), a3 = _mm_shuffle_ps(tops, tops, 0xff);
    const __m128 e0 = _mm_shuffle_ps(bottoms, bottoms, 0x00), e1 = _mm_shuffle_ps(bottoms, bottoms, 0x55);
    const __m128 e2 = _mm_shuffle_ps(bottoms, bottoms, 0xaa), e3 = _mm_shuffle_ps(bottoms, bottoms, 0xff);
    const auto overlap = [zero](__m128 a, __m128 e, __m128 rowTop, __m128 rowBottom)
    { return _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(e, rowBottom), _mm_max_ps(a, rowTop))); };
    juce::uint8* line = picture.getLinePointer(rowFrom) + column * picture.pixelStride;
    alignas(16) std::array<int32_t, 4> levels;
    for (int r = rowFrom; r < rowTo; r += 4)
    {
        const __m128 rowTop = _mm_add_ps(_mm_set1_ps(static_cast<float>(r)), _mm_setr_ps(0, 1, 2, 3));
        const __m128 rowBottom = _mm_add_ps(rowTop, one);
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(overlap(a0, e0, rowTop, rowBottom), overlap(a1, e1, rowTop, rowBottom)),
                       _mm_add_ps(overlap(a2, e2, rowTop, rowBottom), overlap(a3, e3, rowTop, rowBottom)));
        _mm_store_si128(reinterpret_cast<__m128i*>(levels.data()),
                        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sum, toLevel), rounding)));
        for (size_t k = 0; k < 4 && r + static_cast<int>(k) < rowTo; ++k, line += picture.lineStride)
            if (levels[k] > 0)
                blendLevel(line, paint, levels[k]);
    }
}

} // namespace

void strokeCurve(juce::Image::BitmapData& picture, juce::Rectangle<int> clip, const float* x, const float* y,
                 const float* t, int n, float scale, float width, juce::Colour colour, Dashes dashes)
{
    constexpr int maxRows = 4096;
    clip = clip.getIntersection({0, 0, picture.width, picture.height});
    clip.setHeight(std::min(clip.getHeight(), maxRows));
    if (n < 2 || scale <= 0.0f || clip.isEmpty())
        return;
    const float first = x[0] * scale;
    const float last = x[n - 1] * scale;
    const float halfWidth = 0.5f * width * scale;
    const bool dashed = dashes.on > 0.0f && dashes.off > 0.0f;
    const Pattern pattern{dashes.on, dashes.on + dashes.off, dashed ? 1.0f / (dashes.on + dashes.off) : 0.0f};
    const juce::PixelARGB paint = colour.getPixelARGB();
    const int stride = picture.pixelStride;

    CurveReader curve(x, y, t, n, scale);
    alignas(16) std::array<float, maxRows + 4> cover;
    // Room for the last group of four read past the span's end.
    std::array<float, 2 * kSpan + 8> ys{};
    std::array<float, 2 * kSpan + 4> slopes, secants;
    Intervals intervals;
    // Four samples a column at 1x, at the middles of its quarters, each on its half's chord; the columns
    // of a denser screen are narrower, and two give the same four per view pixel there.
    const size_t perHalf = scale >= 1.5f ? 1 : 2;
    const size_t samples = 2 * perHalf;
    const std::array<float, 2> alongs =
        perHalf == 1 ? std::array<float, 2>{0.5f, 0.5f} : std::array<float, 2>{0.25f, 0.75f};
    intervals.weight = 1.0f / static_cast<float>(samples);

    // Columns left of the clip are still walked for a dashed line, so its dashes start at its start.
    const int from = dashed ? floorInt(first) : std::max(clip.getX(), floorInt(first));
    const int to = std::min(clip.getRight(), ceilInt(last));
    float arc = 0.0f; // along the curve, at the left edge of the column
    for (int span = from; span < to; span += kSpan)
    {
        // Within a column the curve is taken as two chords, over its left and right halves: closer than a
        // tenth of a pixel to the curve at 1x.
        const int columns = std::min(kSpan, to - span);
        for (int i = 0; i <= 2 * columns; ++i)
            ys[static_cast<size_t>(i)] = curve.at(static_cast<float>(span) + 0.5f * static_cast<float>(i));
        // Four at a time: the same correctly rounded square roots as one at a time, without the library
        // call's check of its argument that keeps the compiler from doing so.
        for (size_t i = 0; i < static_cast<size_t>(2 * columns); i += 4)
        {
            const __m128 slope =
                _mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(_mm_loadu_ps(&ys[i + 1]), _mm_loadu_ps(&ys[i])));
            _mm_storeu_ps(&slopes[i], slope);
            _mm_storeu_ps(&secants[i], _mm_sqrt_ps(_mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(slope, slope))));
        }
        // The line starts inside its first column: the arc counts from there.
        if (span == from)
            arc = -(first - static_cast<float>(from)) * secants[0];

        for (int column = 0; column < columns; ++column)
        {
            const int c = span + column;
            const auto h = static_cast<size_t>(2 * column);
            const float arcAtLeft = arc;
            arc += 0.5f * (secants[h] + secants[h + 1]);
            if (c < clip.getX())
                continue;
            const auto xc = static_cast<float>(c);
            const bool wholeColumn = xc >= first && xc + 1.0f <= last;

            // A dashed line's column that lies wholly on a dash, or wholly in a gap, the band's reach
            // along the curve included, needs no cut.
            bool cut = false;
            if (dashed)
            {
                const float reach = halfWidth * std::max(std::abs(slopes[h]), std::abs(slopes[h + 1]));
                const float phase = pattern.phaseOf(arcAtLeft - reach);
                const float length = arc - arcAtLeft + 2.0f * reach;
                if (phase >= pattern.on && phase + length <= pattern.period)
                    continue;
                cut = phase + length > pattern.on;
            }

            if (!cut)
            {
                // Four samples in the lanes; at two a column, lanes 2 and 3 hold empty intervals.
                const float y0 = ys[h], y1 = ys[h + 1], y2 = ys[h + 2];
                const float b0 = halfWidth * secants[h], b1 = halfWidth * secants[h + 1];
                __m128 centres, bands;
                if (perHalf == 2)
                {
                    centres = _mm_add_ps(_mm_setr_ps(y0, y0, y1, y1),
                                         _mm_mul_ps(_mm_setr_ps(y1 - y0, y1 - y0, y2 - y1, y2 - y1),
                                                    _mm_setr_ps(0.25f, 0.75f, 0.25f, 0.75f)));
                    bands = _mm_setr_ps(b0, b0, b1, b1);
                }
                else
                {
                    const float m0 = 0.5f * (y0 + y1), m1 = 0.5f * (y1 + y2);
                    centres = _mm_setr_ps(m0, m1, m0, m1);
                    bands = _mm_setr_ps(b0, b1, 0.0f, 0.0f);
                }
                if (!wholeColumn)
                {
                    // Samples beyond the curve's ends hold empty intervals.
                    const __m128 xs =
                        _mm_add_ps(_mm_set1_ps(xc), perHalf == 2 ? _mm_setr_ps(0.125f, 0.375f, 0.625f, 0.875f)
                                                                 : _mm_setr_ps(0.25f, 0.75f, 0.25f, 0.75f));
                    const __m128 inside =
                        _mm_and_ps(_mm_cmpge_ps(xs, _mm_set1_ps(first)), _mm_cmple_ps(xs, _mm_set1_ps(last)));
                    bands = _mm_and_ps(bands, inside);
                }
                const __m128 tops = _mm_sub_ps(centres, bands), bottoms = _mm_add_ps(centres, bands);
                __m128 lo = _mm_min_ps(tops, _mm_shuffle_ps(tops, tops, _MM_SHUFFLE(2, 3, 0, 1)));
                lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
                __m128 hi = _mm_max_ps(bottoms, _mm_shuffle_ps(bottoms, bottoms, _MM_SHUFFLE(2, 3, 0, 1)));
                hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
                const int r0 = std::max(clip.getY(), floorInt(_mm_cvtss_f32(lo)));
                const int r1 = std::min(clip.getBottom(), ceilInt(_mm_cvtss_f32(hi)));
                if (r1 > r0)
                    blendSamples(picture, c, r0, r1, tops, bottoms, intervals.weight, paint);
                continue;
            }

            float lowest = 1.0e9f, highest = -1.0e9f;
            std::array<float, 4> centres, bands;
            for (size_t j = 0; j < samples; ++j)
            {
                const size_t half = h + j / perHalf;
                const float along = alongs[j % perHalf];
                centres[j] = ys[half] + (ys[half + 1] - ys[half]) * along;
                bands[j] = halfWidth * secants[half];
                lowest = std::min(lowest, centres[j] - bands[j]);
                highest = std::max(highest, centres[j] + bands[j]);
            }
            const int r0 = std::max(clip.getY(), floorInt(lowest));
            const int r1 = std::min(clip.getBottom(), ceilInt(highest));
            if (r1 <= r0)
                continue;
            intervals.fresh = true;

            for (size_t j = 0; j < samples; ++j)
            {
                const size_t half = h + j / perHalf;
                const float along = alongs[j % perHalf];
                if (!wholeColumn)
                {
                    const float xs = xc + 0.5f * (static_cast<float>(j / perHalf) + along);
                    if (xs < first || xs > last)
                        continue;
                }
                const float yc = centres[j], band = bands[j];
                if (!cut)
                {
                    intervals.add(yc - band, yc + band, cover.data(), r0, r1);
                    continue;
                }
                // A point dy below the centre lies across the curve from the arc position at + dy * sine:
                // it is drawn when that position falls on a dash, which cuts each dash square to the curve.
                const float at =
                    arcAtLeft + (half == h ? 0.0f : 0.5f * secants[h]) + 0.5f * along * secants[half];
                const float reach = halfWidth * std::abs(slopes[half]);
                if (reach < 1.0e-4f)
                {
                    if (pattern.phaseOf(at) < pattern.on)
                        intervals.add(yc - band, yc + band, cover.data(), r0, r1);
                    continue;
                }
                const float perSine = secants[half] / slopes[half];
                for (float d = pattern.periodStart(at - reach); d < at + reach; d += pattern.period)
                {
                    const float dy0 = (d - at) * perSine, dy1 = (d + pattern.on - at) * perSine;
                    const float a = std::max(std::min(dy0, dy1), -band),
                                e = std::min(std::max(dy0, dy1), band);
                    if (e > a)
                        intervals.add(yc + a, yc + e, cover.data(), r0, r1);
                }
            }
            intervals.addTo(cover.data(), r0, r1);

            auto* line = picture.getLinePointer(r0) + c * stride;
            for (int r = r0; r < r1; ++r, line += picture.lineStride)
                blendLevel(line, paint, static_cast<int>(cover[static_cast<size_t>(r - r0)] * 255.0f + 0.5f));
        }
    }
}

} // namespace gv
