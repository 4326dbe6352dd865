#include "Fft.h"

#include "QuadDouble.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
using Quad = QuadDouble;

/** One radix-2 butterfly: (a, b) becomes (a + w b, a - w b); on doubles, or on four lanes at once
    (QuadValue) with one twiddle. */
template <typename T>
[[gnu::always_inline]] inline void butterfly(T& ar, T& ai, T& br, T& bi, double wr, double wi)
{
    const T ur = wr * br - wi * bi;
    const T ui = wr * bi + wi * br;
    br = ar - ur;
    bi = ai - ui;
    ar += ur;
    ai += ui;
}

/** A butterfly whose twiddle is 1: (a, b) becomes (a + b, a - b). */
template <typename T>
[[gnu::always_inline]] inline void plainButterfly(T& ar, T& ai, T& br, T& bi)
{
    const T sr = ar + br, si = ai + bi;
    br = ar - br;
    bi = ai - bi;
    ar = sr;
    ai = si;
}

/** A butterfly whose twiddle is -i: (a, b) becomes (a - i b, a + i b). */
template <typename T>
[[gnu::always_inline]] inline void quarterButterfly(T& ar, T& ai, T& br, T& bi)
{
    const T sr = ar + bi, si = ai - br, dr = ar - bi, di = ai + br;
    ar = sr;
    ai = si;
    br = dr;
    bi = di;
}

/** Stages of length 2 and 4 on four points, whose twiddles 1 and -i need no multiplication. */
template <typename T>
[[gnu::always_inline]] inline void fourPoints(T* r, T* m)
{
    plainButterfly(r[0], m[0], r[1], m[1]);
    plainButterfly(r[2], m[2], r[3], m[3]);
    plainButterfly(r[0], m[0], r[2], m[2]);
    quarterButterfly(r[1], m[1], r[3], m[3]);
}

/** Stages of length 2, 4 and 8 on eight points. */
template <typename T>
[[gnu::always_inline]] inline void eightPoints(T* r, T* m, const double* tr, const double* ti)
{
    fourPoints(r, m);
    fourPoints(r + 4, m + 4);
    plainButterfly(r[0], m[0], r[4], m[4]);
    butterfly(r[1], m[1], r[5], m[5], tr[5], ti[5]);
    quarterButterfly(r[2], m[2], r[6], m[6]);
    butterfly(r[3], m[3], r[7], m[7], tr[7], ti[7]);
}

/** Rows become columns: lane g of the p-th vector becomes lane p of the g-th. */
[[gnu::always_inline]] inline void transpose(QuadValue& a, QuadValue& b, QuadValue& c, QuadValue& d)
{
    const QuadValue t0 = __builtin_shuffle(a, b, QuadMask{0, 4, 2, 6});
    const QuadValue t1 = __builtin_shuffle(a, b, QuadMask{1, 5, 3, 7});
    const QuadValue t2 = __builtin_shuffle(c, d, QuadMask{0, 4, 2, 6});
    const QuadValue t3 = __builtin_shuffle(c, d, QuadMask{1, 5, 3, 7});
    a = __builtin_shuffle(t0, t2, QuadMask{0, 1, 4, 5});
    b = __builtin_shuffle(t1, t3, QuadMask{0, 1, 4, 5});
    c = __builtin_shuffle(t0, t2, QuadMask{2, 3, 6, 7});
    d = __builtin_shuffle(t1, t3, QuadMask{2, 3, 6, 7});
}

/** Groups of `points` (4 or 8) consecutive values, as vectors whose lane g holds group g: four groups. */
[[gnu::always_inline]] inline void gather(const double* x, QuadValue* v, int points)
{
    for (int h = 0; h < points; h += 4)
    {
        for (int g = 0; g < 4; ++g)
            v[h + g] = *(const Quad*) (x + points * g + h);
        transpose(v[h], v[h + 1], v[h + 2], v[h + 3]);
    }
}

/** The inverse of gather(). */
[[gnu::always_inline]] inline void scatter(QuadValue* v, double* x, int points)
{
    for (int h = 0; h < points; h += 4)
    {
        transpose(v[h], v[h + 1], v[h + 2], v[h + 3]);
        for (int g = 0; g < 4; ++g)
            *(Quad*) (x + points * g + h) = v[h + g];
    }
}

/** The first stages on groups of `points` (4 or 8), stages(r, m) on each, held in registers: four groups
    at a time, each point's values of the four in one vector, then the groups left one by one. The same
    operations on the same values as group after group. */
template <int points, typename Stages>
[[gnu::always_inline]] inline void firstStages(double* re, double* im, int count, Stages stages)
{
    int i = 0;
    for (; i + 4 * points <= count; i += 4 * points)
    {
        QuadValue r[(size_t) points], m[(size_t) points];
        gather(re + i, r, points);
        gather(im + i, m, points);
        stages(r, m);
        scatter(r, re + i, points);
        scatter(m, im + i, points);
    }
    for (; i < count; i += points)
        stages(re + i, im + i);
}

/** The stages of length 2 and 4 on groups of four, built for AVX and for plain x86-64. */
GRIVO_AVX_CLONES void firstStagesOfFour(double* re, double* im, int count)
{
    firstStages<4>(re, im, count, [](auto* r, auto* m) { fourPoints(r, m); });
}

/** The stages of length 2, 4 and 8 on groups of eight, built for AVX and for plain x86-64. */
GRIVO_AVX_CLONES void firstStagesOfEight(double* re, double* im, const double* tr, const double* ti,
                                         int count)
{
    firstStages<8>(re, im, count, [tr, ti](auto* r, auto* m) { eightPoints(r, m, tr, ti); });
}

/** The stages from length len to n two at a time, as one radix-4 pass: stage len on pairs (a, b) and
    (c, d), then stage 2 len on (a, c) and (b, d), so that each point is loaded and stored once per two
    stages. With W = e^(-2 pi i / 2 len), the two stages take b W^2j, c W^j and d W^3j, three complex
    multiplications where the stages one after the other take four (the second stage's twiddle of
    (b, d) is -i that of (a, c)). Four adjacent butterflies share one vector; every stage from length 8
    on has a multiple of four. Built for AVX and for plain x86-64, chosen when the program loads. */
GRIVO_AVX_CLONES void pairedStages(double* re, double* im, const double* twr, const double* twi,
                                   const double* tw3r, const double* tw3i, int n, int len)
{
    for (; len * 2 <= n; len *= 4)
    {
        const int half = len / 2;
        const double* w1r = twr + half;
        const double* w1i = twi + half;
        const double* w2r = twr + len;
        const double* w2i = twi + len;
        const double* w3r = tw3r + half;
        const double* w3i = tw3i + half;
        for (int i = 0; i < n; i += 2 * len)
        {
            double* ar = re + i;
            double* ai = im + i;
            double* br = ar + half;
            double* bi = ai + half;
            double* cr = ar + len;
            double* ci = ai + len;
            double* dr = cr + half;
            double* di = ci + half;
            for (int j = 0; j < half; j += 4)
            {
                const Quad xbr = *(const Quad*) (br + j), xbi = *(const Quad*) (bi + j);
                const Quad xcr = *(const Quad*) (cr + j), xci = *(const Quad*) (ci + j);
                const Quad xdr = *(const Quad*) (dr + j), xdi = *(const Quad*) (di + j);
                const Quad v1r = *(const Quad*) (w1r + j), v1i = *(const Quad*) (w1i + j);
                const Quad v2r = *(const Quad*) (w2r + j), v2i = *(const Quad*) (w2i + j);
                const Quad v3r = *(const Quad*) (w3r + j), v3i = *(const Quad*) (w3i + j);
                const Quad ubr = v1r * xbr - v1i * xbi, ubi = v1r * xbi + v1i * xbr;
                const Quad ucr = v2r * xcr - v2i * xci, uci = v2r * xci + v2i * xcr;
                const Quad udr = v3r * xdr - v3i * xdi, udi = v3r * xdi + v3i * xdr;
                const Quad xar = *(const Quad*) (ar + j), xai = *(const Quad*) (ai + j);
                const Quad pr = xar + ubr, pi = xai + ubi, qr = xar - ubr, qi = xai - ubi;
                const Quad sr = ucr + udr, si = uci + udi, tr = ucr - udr, ti = uci - udi;
                *(Quad*) (ar + j) = pr + sr;
                *(Quad*) (ai + j) = pi + si;
                *(Quad*) (cr + j) = pr - sr;
                *(Quad*) (ci + j) = pi - si;
                *(Quad*) (br + j) = qr + ti;
                *(Quad*) (bi + j) = qi - tr;
                *(Quad*) (dr + j) = qr - ti;
                *(Quad*) (di + j) = qi + tr;
            }
        }
    }
}

/** One pair of the split of the real transform: with Z the transform of z, E = (Z[k] + conj Z[N - k]) / 2
    is the transform of the even samples and O = (Z[k] - conj Z[N - k]) / 2i that of the odd ones;
    X[k] = E + W^k O and X[N - k] = conj(E - W^k O), W = e^(-2 pi i / 2N). a holds Z[k] and becomes X[k],
    b holds Z[N - k] and becomes X[N - k]; on doubles, or on four pairs at once (QuadValue). */
template <typename T>
[[gnu::always_inline]] inline void splitPair(T& ar, T& ai, T& br, T& bi, const T& wr, const T& wi)
{
    const T er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
    const T orr = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
    const T tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
    ar = er + tr;
    ai = ei + ti;
    br = er - tr;
    bi = ti - ei;
}

/** The split of the real transform, pair after pair (each read before either is written): four pairs at
    a time while the two ends stay apart, the lanes of the upper end reversed. Built for AVX and for plain
    x86-64, chosen when the program loads. */
GRIVO_AVX_CLONES void splitRealTransform(double* re, double* im, const double* wre, const double* wim, int n)
{
    const double dc = re[0];
    re[0] = dc + im[0];
    im[0] = dc - im[0];
    int k = 1;
    for (; k + 3 < n - k - 3; k += 4)
    {
        const int j = n - k - 3;
        QuadValue ar = *(const Quad*) (re + k), ai = *(const Quad*) (im + k);
        QuadValue br = __builtin_shuffle(*(const Quad*) (re + j), kReverseLanes);
        QuadValue bi = __builtin_shuffle(*(const Quad*) (im + j), kReverseLanes);
        const QuadValue wr = *(const Quad*) (wre + k), wi = *(const Quad*) (wim + k);
        splitPair(ar, ai, br, bi, wr, wi);
        *(Quad*) (re + k) = ar;
        *(Quad*) (im + k) = ai;
        *(Quad*) (re + j) = __builtin_shuffle(br, kReverseLanes);
        *(Quad*) (im + j) = __builtin_shuffle(bi, kReverseLanes);
    }
    for (; k <= n / 2; ++k)
    {
        const int j = n - k;
        double ar = re[k], ai = im[k], br = re[j], bi = im[j];
        splitPair(ar, ai, br, bi, wre[k], wim[k]);
        re[k] = ar;
        im[k] = ai;
        if (j != k)
        {
            re[j] = br;
            im[j] = bi;
        }
    }
}

} // namespace

void Fft::prepare(int order)
{
    log2n = std::clamp(order, 1, 20);
    n = 1 << log2n;

    bitReverse.assign((size_t) n, 0);
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < log2n; ++b)
            r |= ((i >> b) & 1) << (log2n - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    const int half = n / 2;
    twiddleRe.assign((size_t) n, 0.0);
    twiddleIm.assign((size_t) n, 0.0);
    const double pi = 3.14159265358979323846;
    const auto full = (size_t) half;
    for (int k = 0; k < half; ++k)
    {
        twiddleRe[full + (size_t) k] = std::cos(-2.0 * pi * k / n);
        twiddleIm[full + (size_t) k] = std::sin(-2.0 * pi * k / n);
    }
    for (int len = 2; len < n; len *= 2)
    {
        const auto base = (size_t) (len / 2);
        const int stride = n / len;
        for (int j = 0; j < len / 2; ++j)
        {
            twiddleRe[base + (size_t) j] = twiddleRe[full + (size_t) (j * stride)];
            twiddleIm[base + (size_t) j] = twiddleIm[full + (size_t) (j * stride)];
        }
    }

    // W^3j of each pair of stages, computed directly rather than as a product of table entries.
    thirdRe.assign((size_t) std::max(half, 4), 0.0);
    thirdIm.assign((size_t) std::max(half, 4), 0.0);
    for (int len = 8; len * 2 <= n; len *= 2)
        for (int j = 0; j < len / 2; ++j)
        {
            thirdRe[(size_t) (len / 2 + j)] = std::cos(-pi * 3.0 * j / len);
            thirdIm[(size_t) (len / 2 + j)] = std::sin(-pi * 3.0 * j / len);
        }

    splitRe.assign((size_t) half + 1, 0.0);
    splitIm.assign((size_t) half + 1, 0.0);
    for (int k = 0; k <= half; ++k)
    {
        splitRe[(size_t) k] = std::cos(-pi * k / n);
        splitIm[(size_t) k] = std::sin(-pi * k / n);
    }
}

void Fft::performRealReordered(double* re, double* im) const
{
    performReordered(re, im);
    splitRealTransform(re, im, splitRe.data(), splitIm.data(), n);
}

void Fft::perform(const double* inRe, const double* inIm, double* outRe, double* outIm) const
{
    for (int i = 0; i < n; ++i)
    {
        const int r = bitReverse[(size_t) i];
        outRe[i] = inRe[r];
        outIm[i] = inIm[r];
    }
    performReordered(outRe, outIm);
}

void Fft::performReordered(double* re, double* im) const
{
    if (n < 4)
    {
        butterfly(re[0], im[0], re[1], im[1], twiddleRe[1], twiddleIm[1]);
        return;
    }

    // The early stages run block by block, each block small enough to stay in the first-level cache
    // through all of its stages; only the last, paired stages sweep the whole arrays. Every butterfly
    // sees the same operands as in a stage-by-stage sweep, so the results are the same to the bit. The
    // block's order has the parity of the whole, so that an even number of stages remains after it.
    const int blockOrder = log2n <= kBlockOrder ? log2n : kBlockOrder + (log2n - kBlockOrder) % 2;
    const int block = 1 << blockOrder;
    for (int start = 0; start < n; start += block)
        stagesWithinBlock(re + start, im + start, blockOrder);
    pairedStages(re, im, twiddleRe.data(), twiddleIm.data(), thirdRe.data(), thirdIm.data(), n, 2 * block);
}

void Fft::stagesWithinBlock(double* re, double* im, int blockOrder) const
{
    const int block = 1 << blockOrder;
    // The first two or three stages, so that an even number of stages remains for the paired passes.
    const double* tr = twiddleRe.data();
    const double* ti = twiddleIm.data();
    if (blockOrder % 2 == 0)
    {
        firstStagesOfFour(re, im, block);
        pairedStages(re, im, tr, ti, thirdRe.data(), thirdIm.data(), block, 8);
    }
    else
    {
        firstStagesOfEight(re, im, tr, ti, block);
        pairedStages(re, im, tr, ti, thirdRe.data(), thirdIm.data(), block, 16);
    }
}

} // namespace gv
