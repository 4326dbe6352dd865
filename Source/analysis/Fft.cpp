#include "Fft.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
// Four doubles: one AVX register, or two SSE2 registers where AVX is missing. Element-wise operations
// are the same IEEE operations as scalar code (no fused multiply-add), so the results do not depend
// on the instruction set. Declared with the alignment of double and as aliasing double, so that it
// can be read and written at any double of the arrays.
typedef double Quad __attribute__((vector_size(32), aligned(8), may_alias));

/** One radix-2 butterfly: (a, b) becomes (a + w b, a - w b). */
inline void butterfly(double& ar, double& ai, double& br, double& bi, double wr, double wi)
{
    const double ur = wr * br - wi * bi;
    const double ui = wr * bi + wi * br;
    br = ar - ur;
    bi = ai - ui;
    ar += ur;
    ai += ui;
}

// The loader picks the AVX or the plain x86-64 build of the stages through an ifunc resolver, which runs
// before ThreadSanitizer's runtime is up and crashes under it; those builds take the plain version.
#if defined(__SANITIZE_THREAD__)
#define GRIVO_AVX_CLONES
#else
#define GRIVO_AVX_CLONES __attribute__((target_clones("avx", "default")))
#endif

/** The stages from length len to n two at a time: stage len on pairs (a, b) and (c, d), then stage
    2 len on (a, c) and (b, d), so that each point is loaded and stored once per two stages. Four
    adjacent butterflies share one vector; every stage from length 8 on has a multiple of four.
    Built for AVX and for plain x86-64, chosen when the program loads. */
GRIVO_AVX_CLONES void pairedStages(double* re, double* im, const double* twr, const double* twi, int n,
                                   int len)
{
    for (; len * 2 <= n; len *= 4)
    {
        const int half = len / 2;
        const double* w1r = twr + (half - 1);
        const double* w1i = twi + (half - 1);
        const double* w2r = twr + (len - 1);
        const double* w2i = twi + (len - 1);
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
                const Quad wr = *(const Quad*) (w1r + j), wi = *(const Quad*) (w1i + j);
                const Quad xbr = *(const Quad*) (br + j), xbi = *(const Quad*) (bi + j),
                           xdr = *(const Quad*) (dr + j), xdi = *(const Quad*) (di + j);
                const Quad xar = *(const Quad*) (ar + j), xai = *(const Quad*) (ai + j),
                           xcr = *(const Quad*) (cr + j), xci = *(const Quad*) (ci + j);
                const Quad ubr = wr * xbr - wi * xbi, ubi = wr * xbi + wi * xbr;
                const Quad udr = wr * xdr - wi * xdi, udi = wr * xdi + wi * xdr;
                const Quad pr = xar + ubr, pi = xai + ubi, qr = xar - ubr, qi = xai - ubi;
                const Quad sr = xcr + udr, si = xci + udi, tr = xcr - udr, ti = xci - udi;
                const Quad vwr = *(const Quad*) (w2r + j), vwi = *(const Quad*) (w2i + j);
                const Quad xwr = *(const Quad*) (w2r + j + half), xwi = *(const Quad*) (w2i + j + half);
                const Quad vr = vwr * sr - vwi * si, vi = vwr * si + vwi * sr;
                const Quad yr = xwr * tr - xwi * ti, yi = xwr * ti + xwi * tr;
                *(Quad*) (ar + j) = pr + vr;
                *(Quad*) (ai + j) = pi + vi;
                *(Quad*) (cr + j) = pr - vr;
                *(Quad*) (ci + j) = pi - vi;
                *(Quad*) (br + j) = qr + yr;
                *(Quad*) (bi + j) = qi + yi;
                *(Quad*) (dr + j) = qr - yr;
                *(Quad*) (di + j) = qi - yi;
            }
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
    twiddleRe.assign((size_t) (n - 1), 0.0);
    twiddleIm.assign((size_t) (n - 1), 0.0);
    const double pi = 3.14159265358979323846;
    const size_t full = (size_t) (half - 1);
    for (int k = 0; k < half; ++k)
    {
        twiddleRe[full + (size_t) k] = std::cos(-2.0 * pi * k / n);
        twiddleIm[full + (size_t) k] = std::sin(-2.0 * pi * k / n);
    }
    for (int len = 2; len < n; len *= 2)
    {
        const size_t base = (size_t) (len / 2 - 1);
        const int stride = n / len;
        for (int j = 0; j < len / 2; ++j)
        {
            twiddleRe[base + (size_t) j] = twiddleRe[full + (size_t) (j * stride)];
            twiddleIm[base + (size_t) j] = twiddleIm[full + (size_t) (j * stride)];
        }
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

    // With Z the transform of z, E = (Z[k] + conj Z[N - k]) / 2 is the transform of the even samples
    // and O = (Z[k] - conj Z[N - k]) / 2i that of the odd ones; X[k] = E + W^k O and
    // X[N - k] = conj(E - W^k O), W = e^(-2 pi i / 2N). Each pair is read before either is written.
    const double dc = re[0];
    re[0] = dc + im[0];
    im[0] = dc - im[0];
    for (int k = 1; k <= n / 2; ++k)
    {
        const int j = n - k;
        const double ar = re[k], ai = im[k], br = re[j], bi = im[j];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double orr = 0.5 * (ai + bi), oi = -0.5 * (ar - br);
        const double wr = splitRe[(size_t) k], wi = splitIm[(size_t) k];
        const double tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        re[k] = er + tr;
        im[k] = ei + ti;
        if (j != k)
        {
            re[j] = er - tr;
            im[j] = ti - ei;
        }
    }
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
        double ar = re[0], ai = im[0], br = re[1], bi = im[1];
        butterfly(ar, ai, br, bi, twiddleRe[0], twiddleIm[0]);
        re[0] = ar, im[0] = ai, re[1] = br, im[1] = bi;
        return;
    }

    // The first two or three stages on blocks of four or eight points held in registers, so that
    // an even number of stages remains for the paired passes below.
    const double* tr = twiddleRe.data();
    const double* ti = twiddleIm.data();
    int len = 8;
    if (log2n % 2 == 0)
    {
        for (int i = 0; i < n; i += 4)
        {
            double* xr = re + i;
            double* xi = im + i;
            double r0 = xr[0], r1 = xr[1], r2 = xr[2], r3 = xr[3];
            double m0 = xi[0], m1 = xi[1], m2 = xi[2], m3 = xi[3];
            butterfly(r0, m0, r1, m1, tr[0], ti[0]);
            butterfly(r2, m2, r3, m3, tr[0], ti[0]);
            butterfly(r0, m0, r2, m2, tr[1], ti[1]);
            butterfly(r1, m1, r3, m3, tr[2], ti[2]);
            xr[0] = r0, xr[1] = r1, xr[2] = r2, xr[3] = r3;
            xi[0] = m0, xi[1] = m1, xi[2] = m2, xi[3] = m3;
        }
    }
    else
    {
        for (int i = 0; i < n; i += 8)
        {
            double* xr = re + i;
            double* xi = im + i;
            double r0 = xr[0], r1 = xr[1], r2 = xr[2], r3 = xr[3], r4 = xr[4], r5 = xr[5], r6 = xr[6],
                   r7 = xr[7];
            double m0 = xi[0], m1 = xi[1], m2 = xi[2], m3 = xi[3], m4 = xi[4], m5 = xi[5], m6 = xi[6],
                   m7 = xi[7];
            butterfly(r0, m0, r1, m1, tr[0], ti[0]);
            butterfly(r2, m2, r3, m3, tr[0], ti[0]);
            butterfly(r4, m4, r5, m5, tr[0], ti[0]);
            butterfly(r6, m6, r7, m7, tr[0], ti[0]);
            butterfly(r0, m0, r2, m2, tr[1], ti[1]);
            butterfly(r1, m1, r3, m3, tr[2], ti[2]);
            butterfly(r4, m4, r6, m6, tr[1], ti[1]);
            butterfly(r5, m5, r7, m7, tr[2], ti[2]);
            butterfly(r0, m0, r4, m4, tr[3], ti[3]);
            butterfly(r1, m1, r5, m5, tr[4], ti[4]);
            butterfly(r2, m2, r6, m6, tr[5], ti[5]);
            butterfly(r3, m3, r7, m7, tr[6], ti[6]);
            xr[0] = r0, xr[1] = r1, xr[2] = r2, xr[3] = r3, xr[4] = r4, xr[5] = r5, xr[6] = r6, xr[7] = r7;
            xi[0] = m0, xi[1] = m1, xi[2] = m2, xi[3] = m3, xi[4] = m4, xi[5] = m5, xi[6] = m6, xi[7] = m7;
        }
        len = 16;
    }

    pairedStages(re, im, tr, ti, n, len);
}

} // namespace gv
