#include "Decibels.h"

#include "QuadDouble.h"

#include <initializer_list>

namespace gv
{

namespace
{
typedef long long QuadBits __attribute__((vector_size(32)));

constexpr double kLn2High = 6.93147180369123816490e-01; // ln 2 to 32 bits: n ln2High is exact
constexpr double kLn2Low = 1.90821492927058770002e-10;  // ln 2 - kLn2High
constexpr double kDbPerNeper = 4.342944819032518;       // 10 / ln 10
constexpr double kNeperPerDb = 0.23025850929940458;     // ln 10 / 10
constexpr double kSqrt2 = 1.4142135623730951;

/** ln x for positive, finite and normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh f with
    f = (m - 1) / (m + 1), |f| < 0.172, from the series of atanh to f^23 (the rest is below 1e-19). */
[[gnu::always_inline]] inline void toNaturalLog(QuadValue& x)
{
    const auto bits = (QuadBits) x;
    auto exponent = ((bits >> 52) & 0x7ff) - 1023;
    const QuadBits oneExponent = QuadBits{} + 0x3ff0000000000000LL;
    auto m = (QuadValue) ((bits & 0x000fffffffffffffLL) | oneExponent);
    const auto high = m > QuadValue{} + kSqrt2;
    m = high ? m * 0.5 : m;
    exponent -= (QuadBits) high; // a true lane is -1
    const auto e = __builtin_convertvector(exponent, QuadValue);

    const QuadValue f = (m - 1.0) / (m + 1.0);
    const QuadValue s = f * f;
    QuadValue p = QuadValue{} + 1.0 / 23.0;
    for (const double c : {1.0 / 21.0, 1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0,
                           1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0})
        p = p * s + c;
    const QuadValue tail = f * s * p; // atanh f - f
    x = e * kLn2High + (2.0 * f + (2.0 * tail + e * kLn2Low));
}

/** e^x for |x| <= 700: x = n ln 2 + r with |r| <= ln 2 / 2, e^r from its Taylor series to r^13 (the rest
    is below 5e-18), times 2^n put into the exponent. */
[[gnu::always_inline]] inline void toNaturalExp(QuadValue& x)
{
    // Adding 1.5 * 2^52 rounds to an integer, which then stands in the low bits.
    constexpr double kShift = 6755399441055744.0;
    const QuadValue shifted = x * 1.4426950408889634 + kShift;
    const QuadValue n = shifted - kShift;
    const QuadValue r = (x - n * kLn2High) - n * kLn2Low;
    QuadValue p = QuadValue{} + 1.0 / 6227020800.0; // 1 / 13!
    for (const double c : {1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
                           1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5})
        p = p * r + c;
    const QuadValue y = 1.0 + (r + r * r * p);
    // n is at most 1010 in size, so 2^n is a normal number; it is applied in two halves so that y 2^n
    // may underflow gradually instead of through a bad exponent.
    const QuadBits k = ((QuadBits) shifted) & 0xfff;
    const QuadBits signedK = (k ^ 0x800) - 0x800;
    const QuadBits half = signedK >> 1;
    const auto scale1 = (QuadValue) ((half + 1023) << 52);
    const auto scale2 = (QuadValue) ((signedK - half + 1023) << 52);
    x = y * scale1 * scale2;
}

template <typename Convert>
[[gnu::always_inline]] inline void eachOfFour(const double* in, double* out, int count, Convert convert)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        QuadValue v = *(const QuadDouble*) (in + i);
        convert(v);
        *(QuadDouble*) (out + i) = v;
    }
    if (i == count)
        return;
    // The last few in one more vector, so that they are taken exactly as the others.
    QuadValue rest = QuadValue{} + 1.0;
    for (int j = 0; i + j < count; ++j)
        rest[j] = in[i + j];
    convert(rest);
    for (int j = 0; i + j < count; ++j)
        out[i + j] = rest[j];
}

struct ToDecibels
{
    [[gnu::always_inline]] void operator()(QuadValue& v) const
    {
        toNaturalLog(v);
        v *= kDbPerNeper;
    }
};

struct ToPowers
{
    [[gnu::always_inline]] void operator()(QuadValue& v) const
    {
        const QuadValue lo = QuadValue{} - 3000.0, hi = QuadValue{} + 3000.0;
        v = v < lo ? lo : v;
        v = v > hi ? hi : v;
        v *= kNeperPerDb;
        toNaturalExp(v);
    }
};

GRIVO_AVX_CLONES void decibelsOfFour(const double* powers, double* decibels, int count)
{
    eachOfFour(powers, decibels, count, ToDecibels{});
}

GRIVO_AVX_CLONES void powersOfFour(const double* decibels, double* powers, int count)
{
    eachOfFour(decibels, powers, count, ToPowers{});
}
} // namespace

void decibelsOfPowers(const double* powers, double* decibels, int count)
{
    decibelsOfFour(powers, decibels, count);
}

void powersOfDecibels(const double* decibels, double* powers, int count)
{
    powersOfFour(decibels, powers, count);
}

} // namespace gv
