#include "CurvePixels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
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

/** A pixel's three bytes as the low bytes of an int. Narrow, without touching the byte after it, which may
    lie past the picture or the clip; wide, with that byte, which a store puts back as it was: fewer
    instructions, where it belongs to the next pixel of the clip. */
template <bool wide>
inline uint32_t loadPixel(const juce::uint8* p)
{
    if constexpr (wide)
    {
        uint32_t bytes;
        std::memcpy(&bytes, p, 4);
        return bytes;
    }
    uint16_t low;
    std::memcpy(&low, p, 2);
    return low | static_cast<uint32_t>(p[2]) << 16;
}

template <bool wide>
inline void storePixel(juce::uint8* p, uint32_t bytes)
{
    if constexpr (wide)
    {
        std::memcpy(p, &bytes, 4);
        return;
    }
    const auto low = static_cast<uint16_t>(bytes);
    std::memcpy(p, &low, 2);
    p[2] = static_cast<juce::uint8>(bytes >> 16);
}

/** The premultiplied colour in the 16-bit lanes of two pixels: its channels in the picture's byte order,
    then its alpha. */
__m128i inkLanes(juce::PixelARGB paint)
{
    juce::PixelRGB bytes;
    bytes.set(paint);
    const auto* b = reinterpret_cast<const juce::uint8*>(&bytes);
    const auto a = static_cast<short>(paint.getAlpha());
    return _mm_setr_epi16(b[0], b[1], b[2], a, b[0], b[1], b[2], a);
}

/** Two pixels blended in 16-bit lanes as juce::PixelRGB::blend (paint, level) blends each: the colour
    scaled by the level, plus the pixel scaled by what the scaled alpha leaves. Every product fits 16 bits
    (levels go to 256, channels to 255). */
inline __m128i blendTwo(__m128i levels, __m128i pixels, __m128i ink)
{
    const __m128i source = _mm_srli_epi16(_mm_mullo_epi16(levels, ink), 8);
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xff), 0xff);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), alpha);
    return _mm_add_epi16(source, _mm_srli_epi16(_mm_mullo_epi16(pixels, keep), 8));
}

/** Blends the colour over rows (1..4) pixels of a column, a line apart, at the levels of cover in the lanes,
    0..255: below counts as 0, above as 255, and 255 blends as the plain blend of the colour, as one
    pixel at a time with juce::PixelRGB::blend would. Without a branch per row, which noisy curves keep
    missing; a group with no cover is left alone. */
template <bool wide>
forcedinline void blendFour(juce::uint8* pixel, size_t lineStride, int rows, __m128i levels, __m128i ink)
{
    const __m128i zero = _mm_setzero_si128();
    // The saturating packs clamp the levels to 0..255.
    const __m128i words = _mm_packs_epi32(levels, levels);
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(words, zero)) == 0)
        return;
    __m128i level = _mm_unpacklo_epi8(_mm_packus_epi16(words, words), zero);
    level = _mm_sub_epi16(level, _mm_cmpeq_epi16(level, _mm_set1_epi16(255)));
    const __m128i pairs = _mm_unpacklo_epi16(level, level);

    // Lanes past the last row read and write the last row again; written first, they leave it as its own
    // lane writes it.
    std::array<juce::uint8*, 4> at;
    at[0] = pixel;
    for (size_t k = 1; k < 4; ++k)
        at[k] = static_cast<int>(k) < rows ? at[k - 1] + lineStride : at[k - 1];
    const auto pixelAt = [&at](size_t k)
    { return _mm_cvtsi32_si128(static_cast<int>(loadPixel<wide>(at[k]))); };
    const __m128i bytes = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pixelAt(0), pixelAt(1)),
                                             _mm_unpacklo_epi32(pixelAt(2), pixelAt(3)));
    __m128i out =
        _mm_packus_epi16(blendTwo(_mm_unpacklo_epi32(pairs, pairs), _mm_unpacklo_epi8(bytes, zero), ink),
                         blendTwo(_mm_unpackhi_epi32(pairs, pairs), _mm_unpackhi_epi8(bytes, zero), ink));
    if constexpr (wide)
    {
        const __m128i next = _mm_set1_epi32(static_cast<int>(0xff000000u));
        out = _mm_or_si128(_mm_andnot_si128(next, out), _mm_and_si128(next, bytes));
    }
    storePixel<wide>(at[3], static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 12))));
    storePixel<wide>(at[2], static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8))));
    storePixel<wide>(at[1], static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 4))));
    storePixel<wide>(at[0], static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
}

/** blendFour for a column whose pixels may be loaded and stored wide or not. */
forcedinline void blendFour(bool wide, juce::uint8* pixel, size_t lineStride, int rows, __m128i levels,
                            __m128i ink)
{
    if (wide)
        blendFour<true>(pixel, lineStride, rows, levels, ink);
    else
        blendFour<false>(pixel, lineStride, rows, levels, ink);
}

/** Rows a stroke writes into one column at most. */
constexpr int kMostRows = 4096;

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

    /** y at device x from + i / 2 into out[i], i = 0..count - 1, with room for three more past count; from
        must not move left between calls. Four at a time while they lie on one segment, which is some
        seven half columns wide at 1x; the lanes past its end are done again on the next. */
    void halfSteps(float from, int count, float* out)
    {
        const __m128 lanes = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        for (int i = 0; i < count;)
        {
            const __m128 xd = _mm_add_ps(
                _mm_set1_ps(from),
                _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lanes)));
            const __m128 xv = _mm_mul_ps(xd, _mm_set1_ps(unit));
            seek(_mm_cvtss_f32(xv));
            const __m128 u = _mm_min_ps(
                one, _mm_max_ps(zero, _mm_mul_ps(_mm_sub_ps(xv, _mm_set1_ps(x[k])), _mm_set1_ps(perWidth))));
            const __m128 yd = _mm_add_ps(
                _mm_set1_ps(c0),
                _mm_mul_ps(u, _mm_add_ps(_mm_set1_ps(c1),
                                         _mm_mul_ps(u, _mm_add_ps(_mm_set1_ps(c2),
                                                                  _mm_mul_ps(u, _mm_set1_ps(c3)))))));
            _mm_storeu_ps(out + i, yd);
            const int past = k + 2 < n ? _mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(x[k + 1]), xv)) : 0;
            i += past == 0 ? 4 : __builtin_ctz(static_cast<unsigned>(past));
        }
    }

private:
    /** Moves on to the segment view x xv lies in; xv must not move left between calls. */
    void seek(float xv)
    {
        if (k + 2 < n && x[k + 1] < xv)
        {
            do
                ++k;
            while (k + 2 < n && x[k + 1] < xv);
            load();
        }
    }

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

    /** periodStart in four lanes. */
    __m128 periodStarts(__m128 at) const
    {
        const __m128 v = _mm_mul_ps(at, _mm_set1_ps(perPeriod));
        const __m128i i = _mm_cvttps_epi32(v);
        // floorInt's step down, where truncation went up
        const __m128i down = _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i)));
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(i, down)), _mm_set1_ps(period));
    }
};

/** Two floats into the low lanes, without reading past them. */
inline __m128 loadTwo(const float* p)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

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

    /** Each row's covered share from r (four rows): the overlap of every interval with the row, times the
        sample's weight, added to what cover holds there unless fresh. */
    __m128 coverOf(const float* cover, int r) const
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 rowTop = _mm_add_ps(_mm_set1_ps(static_cast<float>(r)), _mm_setr_ps(0, 1, 2, 3));
        const __m128 rowBottom = _mm_add_ps(rowTop, _mm_set1_ps(1.0f));
        __m128 sum = zero;
        for (int i = 0; i < count; ++i)
        {
            const __m128 a = _mm_set1_ps(top[static_cast<size_t>(i)]);
            const __m128 e = _mm_set1_ps(bottom[static_cast<size_t>(i)]);
            sum = _mm_add_ps(sum,
                             _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(e, rowBottom), _mm_max_ps(a, rowTop))));
        }
        sum = _mm_mul_ps(sum, _mm_set1_ps(weight));
        return fresh ? sum : _mm_add_ps(_mm_loadu_ps(cover), sum);
    }

    /** Adds to cover (rows r0..r1 - 1; room for three more) each row's covered share. Four rows at a
        time. */
    void addTo(float* cover, int r0, int r1)
    {
        for (int r = r0; r < r1; r += 4)
            _mm_storeu_ps(cover + (r - r0), coverOf(cover + (r - r0), r));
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

/** Blends into one column of an RGB picture, from row rowFrom to rowTo (line: rowFrom's pixel), the
    coverage of rows by sampled intervals, tops and bottoms in lanes, each standing for the same share of
    the column (toLevel: 255 times it). With two samples only the low lanes count. */
template <int samples>
void blendSamples(bool wide, juce::uint8* line, size_t lineStride, int rowFrom, int rowTo, __m128 tops,
                  __m128 bottoms, __m128 toLevel, __m128i ink)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), rounding = _mm_set1_ps(0.5f);
    const __m128 a0 = _mm_shuffle_ps(tops, tops, 0x00), a1 = _mm_shuffle_ps(tops, tops, 0x55);
    const __m128 a2 = _mm_shuffle_ps(tops, tops, 0xaa), a3 = _mm_shuffle_ps(tops, tops, 0xff);
    const __m128 e0 = _mm_shuffle_ps(bottoms, bottoms, 0x00), e1 = _mm_shuffle_ps(bottoms, bottoms, 0x55);
    const __m128 e2 = _mm_shuffle_ps(bottoms, bottoms, 0xaa), e3 = _mm_shuffle_ps(bottoms, bottoms, 0xff);
    const auto overlap = [zero](__m128 a, __m128 e, __m128 rowTop, __m128 rowBottom)
    { return _mm_max_ps(zero, _mm_sub_ps(_mm_min_ps(e, rowBottom), _mm_max_ps(a, rowTop))); };
    for (int r = rowFrom; r < rowTo; r += 4)
    {
        const __m128 rowTop = _mm_add_ps(_mm_set1_ps(static_cast<float>(r)), _mm_setr_ps(0, 1, 2, 3));
        const __m128 rowBottom = _mm_add_ps(rowTop, one);
        __m128 sum = _mm_add_ps(overlap(a0, e0, rowTop, rowBottom), overlap(a1, e1, rowTop, rowBottom));
        if constexpr (samples == 4)
            sum = _mm_add_ps(
                sum, _mm_add_ps(overlap(a2, e2, rowTop, rowBottom), overlap(a3, e3, rowTop, rowBottom)));
        blendFour(wide, line + static_cast<size_t>(r - rowFrom) * lineStride, lineStride,
                  std::min(4, rowTo - r), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(sum, toLevel), rounding)),
                  ink);
    }
}

/** The smallest and largest lane of v, as std::min and std::max taken over the lanes one at a time give
    them: a NaN lane counts for nothing. */
inline float lowestOf(__m128 v)
{
    __m128 lo = _mm_min_ps(v, _mm_set1_ps(1.0e9f));
    lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2))));
}

inline float highestOf(__m128 v)
{
    __m128 hi = _mm_max_ps(v, _mm_set1_ps(-1.0e9f));
    hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2))));
}

/** A stroke on its way along the curve, a span of columns at a time: the curve's y at every half column,
    the slope and the length of arc of every half column, and what each column needs of them. */
class Stroke
{
public:
    Stroke(juce::Image::BitmapData& target, juce::Rectangle<int> area, const float* x, float scale, int n,
           float width, juce::Colour colour, Dashes dashes)
        : picture(target), clip(area), first(x[0] * scale), last(x[n - 1] * scale),
          halfWidth(0.5f * width * scale),
          dashed(dashes.on > 0.0f && dashes.off > 0.0f), pattern{dashes.on, dashes.on + dashes.off,
                                                                 dashed ? 1.0f / (dashes.on + dashes.off)
                                                                        : 0.0f},
          ink(inkLanes(colour.getPixelARGB())), perHalf(scale >= 1.5f ? 1 : 2)
    {
        // Four samples a column at 1x, at the middles of its quarters, each on its half's chord; the
        // columns of a denser screen are narrower, and two give the same four per view pixel there.
        intervals.weight = 1.0f / static_cast<float>(2 * perHalf);
        toLevel = _mm_set1_ps(255.0f * intervals.weight);
    }

    void run(CurveReader& curve)
    {
        // Columns left of the clip are still walked for a dashed line, so its dashes start at its start.
        const int from = dashed ? floorInt(first) : std::max(clip.getX(), floorInt(first));
        const int to = std::min(clip.getRight(), ceilInt(last));
        float arc = 0.0f; // along the curve, at the left edge of the column
        for (int span = from; span < to; span += kSpan)
        {
            const int columns = std::min(kSpan, to - span);
            readSpan(curve, span, columns);
            // The line starts inside its first column: the arc counts from there.
            if (span == from)
                arc = -(first - static_cast<float>(from)) * secants[0];
            for (int column = 0; column < columns; ++column)
            {
                const int c = span + column;
                const auto h = static_cast<size_t>(2 * column);
                const float arcAtLeft = arc;
                if (dashed)
                    arc += 0.5f * (secants[h] + secants[h + 1]);
                if (c < clip.getX())
                    continue;
                const auto xc = static_cast<float>(c);
                const bool whole = xc >= first && xc + 1.0f <= last;
                if (!dashed)
                {
                    plainColumn(c, h, whole);
                    continue;
                }
                // A column that lies wholly on a dash, or wholly in a gap, the band's reach along the
                // curve included, needs no cut.
                const float reach = halfWidth * std::max(std::abs(slopes[h]), std::abs(slopes[h + 1]));
                const float phase = pattern.phaseOf(arcAtLeft - reach);
                const float length = arc - arcAtLeft + 2.0f * reach;
                if (phase >= pattern.on && phase + length <= pattern.period)
                    continue;
                if (phase + length > pattern.on)
                    cutColumn(c, h, arcAtLeft, whole);
                else
                    plainColumn(c, h, whole);
            }
        }
    }

private:
    /** The curve's y at the span's half columns, and the slope and secant of each half column's chord.
        Within a column the curve is taken as two chords, over its left and right halves: closer than a
        tenth of a pixel to the curve at 1x. */
    void readSpan(CurveReader& curve, int span, int columns)
    {
        curve.halfSteps(static_cast<float>(span), 2 * columns + 1, ys.data());
        // Four at a time: the same correctly rounded square roots as one at a time, without the library
        // call's check of its argument that keeps the compiler from doing so.
        for (size_t i = 0; i < static_cast<size_t>(2 * columns); i += 4)
        {
            const __m128 slope =
                _mm_mul_ps(_mm_set1_ps(2.0f), _mm_sub_ps(_mm_loadu_ps(&ys[i + 1]), _mm_loadu_ps(&ys[i])));
            _mm_storeu_ps(&slopes[i], slope);
            _mm_storeu_ps(&secants[i], _mm_sqrt_ps(_mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(slope, slope))));
        }
    }

    /** The half bands of the column's two halves in the low lanes. */
    __m128 halfBands(size_t h) const { return _mm_mul_ps(_mm_set1_ps(halfWidth), loadTwo(&secants[h])); }

    /** The samples' distances from the column's left edge. */
    __m128 sampleOffsets() const
    {
        return perHalf == 2 ? _mm_setr_ps(0.125f, 0.375f, 0.625f, 0.875f)
                            : _mm_setr_ps(0.25f, 0.75f, 0.25f, 0.75f);
    }

    /** All lanes set for the samples that lie between the curve's ends. */
    __m128 insideCurve(float xc) const
    {
        const __m128 xs = _mm_add_ps(_mm_set1_ps(xc), sampleOffsets());
        return _mm_and_ps(_mm_cmpge_ps(xs, _mm_set1_ps(first)), _mm_cmple_ps(xs, _mm_set1_ps(last)));
    }

    /** All lanes set for the samples that do not lie beyond the curve's ends. */
    __m128 notBeyondCurve(float xc) const
    {
        const __m128 xs = _mm_add_ps(_mm_set1_ps(xc), sampleOffsets());
        return _mm_and_ps(_mm_cmpnlt_ps(xs, _mm_set1_ps(first)), _mm_cmpngt_ps(xs, _mm_set1_ps(last)));
    }

    /** The curve at the middles of a column's quarters, on its two halves' chords from y[0] over y[1] to
        y[2]. */
    static __m128 quarterCentres(const float* y)
    {
        const __m128 y4 = _mm_loadu_ps(y), step = _mm_sub_ps(_mm_loadu_ps(y + 1), y4);
        return _mm_add_ps(_mm_unpacklo_ps(y4, y4),
                          _mm_mul_ps(_mm_unpacklo_ps(step, step), _mm_setr_ps(0.25f, 0.75f, 0.25f, 0.75f)));
    }

    /** A column without dash boundary: each sample covers the band around its chord. */
    void plainColumn(int c, size_t h, bool whole)
    {
        // Four samples in the lanes; at two a column, lanes 2 and 3 hold empty intervals.
        const float* y = &ys[h];
        const __m128 b = halfBands(h);
        __m128 centres, bands;
        if (perHalf == 2)
        {
            centres = quarterCentres(y);
            bands = _mm_unpacklo_ps(b, b);
        }
        else
        {
            const __m128 middles = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(loadTwo(y), loadTwo(y + 1)));
            centres = _mm_movelh_ps(middles, middles);
            bands = b;
        }
        // Samples beyond the curve's ends hold empty intervals.
        if (!whole)
            bands = _mm_and_ps(bands, insideCurve(static_cast<float>(c)));
        const __m128 tops = _mm_sub_ps(centres, bands), bottoms = _mm_add_ps(centres, bands);
        __m128 lo = _mm_min_ps(tops, _mm_shuffle_ps(tops, tops, _MM_SHUFFLE(2, 3, 0, 1)));
        lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
        __m128 hi = _mm_max_ps(bottoms, _mm_shuffle_ps(bottoms, bottoms, _MM_SHUFFLE(2, 3, 0, 1)));
        hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
        const int r0 = std::max(clip.getY(), floorInt(_mm_cvtss_f32(lo)));
        const int r1 = std::min(clip.getBottom(), ceilInt(_mm_cvtss_f32(hi)));
        if (r1 <= r0)
            return;
        // The empty intervals of lanes 2 and 3 add nothing, unless a curve gone NaN makes them cover all.
        juce::uint8* line = pixelAt(c, r0);
        if (perHalf == 2 || _mm_movemask_ps(_mm_cmpunord_ps(centres, centres)) != 0)
            blendSamples<4>(wide(c), line, lineStride(), r0, r1, tops, bottoms, toLevel, ink);
        else
            blendSamples<2>(wide(c), line, lineStride(), r0, r1, tops, bottoms, toLevel, ink);
    }

    /** A column a dash boundary may cross: each sample's band is cut into the dashes it reaches. */
    void cutColumn(int c, size_t h, float arcAtLeft, bool whole)
    {
        const float* y = &ys[h];
        const __m128 b = halfBands(h);
        const __m128 s = loadTwo(&secants[h]), m = loadTwo(&slopes[h]);
        // Per sample: its centre and half band, its half's secant and slope, and its arc position.
        __m128 centres, bands, secant, slope, at;
        if (perHalf == 2)
        {
            centres = quarterCentres(y);
            bands = _mm_unpacklo_ps(b, b);
            secant = _mm_unpacklo_ps(s, s);
            slope = _mm_unpacklo_ps(m, m);
            const __m128 halfLeft = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_shuffle_ps(s, s, 0));
            at = _mm_add_ps(_mm_add_ps(_mm_set1_ps(arcAtLeft), _mm_movelh_ps(_mm_setzero_ps(), halfLeft)),
                            _mm_mul_ps(_mm_setr_ps(0.125f, 0.375f, 0.125f, 0.375f), secant));
        }
        else
        {
            const __m128 y2 = loadTwo(y);
            centres = _mm_add_ps(y2, _mm_mul_ps(_mm_sub_ps(loadTwo(y + 1), y2), _mm_set1_ps(0.5f)));
            bands = b;
            secant = s;
            slope = m;
            const __m128 halfLeft = _mm_mul_ps(_mm_set1_ps(0.5f), s);
            at = _mm_add_ps(_mm_add_ps(_mm_set1_ps(arcAtLeft), _mm_unpacklo_ps(_mm_setzero_ps(), halfLeft)),
                            _mm_mul_ps(_mm_set1_ps(0.25f), secant));
        }
        const int samples = 2 * perHalf;
        const __m128 tops = _mm_sub_ps(centres, bands), bottoms = _mm_add_ps(centres, bands);
        const __m128 used = samples == 4 ? _mm_castsi128_ps(_mm_set1_epi32(-1))
                                         : _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
        const float lowest =
            lowestOf(_mm_or_ps(_mm_and_ps(used, tops), _mm_andnot_ps(used, _mm_set1_ps(1.0e9f))));
        const float highest =
            highestOf(_mm_or_ps(_mm_and_ps(used, bottoms), _mm_andnot_ps(used, _mm_set1_ps(-1.0e9f))));
        const int r0 = std::max(clip.getY(), floorInt(lowest));
        const int r1 = std::min(clip.getBottom(), ceilInt(highest));
        if (r1 <= r0)
            return;

        const __m128 reach = _mm_mul_ps(_mm_set1_ps(halfWidth), _mm_andnot_ps(_mm_set1_ps(-0.0f), slope));
        alignas(16) std::array<float, 4> atOf, reachOf, perSine, start, phase, topOf, bottomOf, band, centre;
        _mm_store_ps(atOf.data(), at);
        _mm_store_ps(reachOf.data(), reach);
        _mm_store_ps(perSine.data(), _mm_div_ps(secant, slope));
        _mm_store_ps(start.data(), pattern.periodStarts(_mm_sub_ps(at, reach)));
        _mm_store_ps(phase.data(), _mm_sub_ps(at, pattern.periodStarts(at)));
        _mm_store_ps(topOf.data(), tops);
        _mm_store_ps(bottomOf.data(), bottoms);
        _mm_store_ps(band.data(), bands);
        _mm_store_ps(centre.data(), centres);
        const int inside = whole ? 0xf : _mm_movemask_ps(notBeyondCurve(static_cast<float>(c)));

        intervals.fresh = true;
        for (size_t j = 0; j < static_cast<size_t>(samples); ++j)
        {
            if ((inside & (1 << j)) == 0)
                continue;
            if (reachOf[j] < 1.0e-4f)
            {
                if (phase[j] < pattern.on)
                    intervals.add(topOf[j], bottomOf[j], cover.data(), r0, r1);
                continue;
            }
            // A point dy below the centre lies across the curve from the arc position at + dy * sine: it
            // is drawn when that position falls on a dash, which cuts each dash square to the curve.
            const float to = atOf[j] + reachOf[j];
            for (float d = start[j]; d < to; d += pattern.period)
            {
                const float dy0 = (d - atOf[j]) * perSine[j], dy1 = (d + pattern.on - atOf[j]) * perSine[j];
                const float a = std::max(std::min(dy0, dy1), -band[j]),
                            e = std::min(std::max(dy0, dy1), band[j]);
                if (e > a)
                    intervals.add(centre[j] + a, centre[j] + e, cover.data(), r0, r1);
            }
        }

        juce::uint8* line = pixelAt(c, r0);
        const __m128 toByte = _mm_set1_ps(255.0f), rounding = _mm_set1_ps(0.5f);
        for (int r = r0; r < r1; r += 4)
        {
            const __m128 share = intervals.coverOf(cover.data() + (r - r0), r);
            blendFour(wide(c), line + static_cast<size_t>(r - r0) * lineStride(), lineStride(),
                      std::min(4, r1 - r), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(share, toByte), rounding)),
                      ink);
        }
        intervals.count = 0;
    }

    size_t lineStride() const { return static_cast<size_t>(picture.lineStride); }

    /** Whether column c's pixels may be loaded and stored wide: the next column is in the clip. */
    bool wide(int c) const { return c + 1 < clip.getRight(); }

    juce::uint8* pixelAt(int c, int r) const { return picture.getLinePointer(r) + c * picture.pixelStride; }

    juce::Image::BitmapData& picture;
    const juce::Rectangle<int> clip;
    const float first, last; // the curve's ends, device x
    const float halfWidth;
    const bool dashed;
    const Pattern pattern;
    const __m128i ink;
    const size_t perHalf;
    __m128 toLevel;
    Intervals intervals;

    // Room for the last group of four read past the span's end.
    std::array<float, 2 * kSpan + 8> ys{};
    std::array<float, 2 * kSpan + 4> slopes, secants;
    alignas(16) std::array<float, kMostRows + 4> cover;
};

} // namespace

void strokeCurve(juce::Image::BitmapData& picture, juce::Rectangle<int> clip, const float* x, const float* y,
                 const float* t, int n, float scale, float width, juce::Colour colour, Dashes dashes)
{
    clip = clip.getIntersection({0, 0, picture.width, picture.height});
    clip.setHeight(std::min(clip.getHeight(), kMostRows));
    if (n < 2 || scale <= 0.0f || clip.isEmpty())
        return;
    CurveReader curve(x, y, t, n, scale);
    Stroke(picture, clip, x, scale, n, width, colour, dashes).run(curve);
}

} // namespace gv
