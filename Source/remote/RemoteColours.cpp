#include "RemoteColours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gvr
{

namespace
{
constexpr int kThemes = 5;

constexpr std::array<uint32_t, kThemes> kLive{{0xe8d6a4, 0xe6e6da, 0xf3ede0, 0xffffff, 0x0f0d0a}};
constexpr std::array<uint32_t, kThemes> kPanel{{0x1c1813, 0x12161f, 0x1a1a1a, 0x000000, 0xf6f4ef}};
constexpr std::array<std::array<uint32_t, 8>, kThemes> kTrace{{
    {{0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff9020, 0x1fcf8a, 0xffb3d9, 0xe8175d}},
    {{0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff8c00, 0x1fcf8a, 0xffb3d9, 0xe8175d}},
    {{0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff8c00, 0x1fcf8a, 0xffb3d9, 0xe8175d}},
    {{0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff8c00, 0x1fcf8a, 0xffb3d9, 0xe8175d}},
    {{0x1f5fd6, 0x0a8fb0, 0x7a3fd6, 0xd0207f, 0xd06a00, 0x0e9a78, 0xd06aa0, 0xb0103f}},
}};

int clampTheme(int theme)
{
    return std::clamp(theme, 0, kThemes - 1);
}

struct Lab
{
    double l, a, b;
};

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};

double decode(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double encode(double x)
{
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labFInverse(double f)
{
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

Lab toLab(uint32_t rgb)
{
    const double r = decode(((rgb >> 16) & 0xff) / 255.0);
    const double g = decode(((rgb >> 8) & 0xff) / 255.0);
    const double b = decode((rgb & 0xff) / 255.0);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / kWhite[0];
    const double y = (0.2126 * r + 0.7152 * g + 0.0722 * b) / kWhite[1];
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / kWhite[2];
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

std::array<double, 3> labToLinear(const Lab& c)
{
    const double fy = (c.l + 16.0) / 116.0;
    const double fx = fy + c.a / 500.0;
    const double fz = fy - c.b / 200.0;
    const double x = labFInverse(fx) * kWhite[0];
    const double y = labFInverse(fy) * kWhite[1];
    const double z = labFInverse(fz) * kWhite[2];
    return {{3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
             0.0557 * x - 0.2040 * y + 1.0570 * z}};
}

uint32_t fromHsv(double h, double s, double v)
{
    const double c = v * s;
    const double hp = h / 60.0;
    const double x = c * (1.0 - std::abs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = c, g = x;
    else if (hp < 2)
        r = x, g = c;
    else if (hp < 3)
        g = c, b = x;
    else if (hp < 4)
        g = x, b = c;
    else if (hp < 5)
        r = x, b = c;
    else
        r = c, b = x;
    const double m = v - c;
    const auto channel = [](double u) { return (uint32_t) std::clamp(std::lround(u * 255.0), 0L, 255L); };
    return (channel(r + m) << 16) | (channel(g + m) << 8) | channel(b + m);
}
} // namespace

uint32_t liveColour(int theme)
{
    return kLive[(size_t) clampTheme(theme)];
}

uint32_t traceColour(int theme, int32_t colour)
{
    return kTrace[(size_t) clampTheme(theme)][(size_t) (colour & 7)];
}

uint32_t sectionTone(uint32_t rgb, int section, int theme)
{
    static constexpr int kOrder[5] = {3, 1, 4, 0, 2};
    const int slot = kOrder[((section % 5) + 5) % 5];
    const double lBase = toLab(rgb).l;
    const bool light = toLab(kPanel[(size_t) clampTheme(theme)]).l > 50.0;

    const double lo = light ? 22.0 : 30.0;
    std::array<double, 7> candidates{};
    for (int i = 0; i < 7; ++i)
        candidates[(size_t) i] = lo + i * 52.0 / 6.0;
    size_t count = 7;
    for (int round = 0; round < 2; ++round)
    {
        size_t nearest = 0;
        for (size_t i = 1; i < count; ++i)
            if (std::abs(candidates[i] - lBase) < std::abs(candidates[nearest] - lBase))
                nearest = i;
        std::copy(candidates.begin() + (long) nearest + 1, candidates.begin() + (long) count,
                  candidates.begin() + (long) nearest);
        --count;
    }
    const double lTarget = candidates[(size_t) slot];

    const double r = ((rgb >> 16) & 0xff) / 255.0, g = ((rgb >> 8) & 0xff) / 255.0, b = (rgb & 0xff) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double delta = mx - mn;
    double h = 0.0;
    if (delta > 0.0)
    {
        if (mx == r)
            h = 60.0 * std::fmod((g - b) / delta, 6.0);
        else if (mx == g)
            h = 60.0 * ((b - r) / delta + 2.0);
        else
            h = 60.0 * ((r - g) / delta + 4.0);
        if (h < 0.0)
            h += 360.0;
    }
    const double s = mx > 0.0 ? delta / mx : 0.0;

    const double turn = light ? 30.0 : 20.0;
    double h2 = (slot % 2 == 1) ? h - turn : h + turn;
    if (h2 > 40.0 && h2 < 125.0)
        h2 = h <= 40.0 ? 40.0 : 125.0;
    if (h2 > 348.0 && h2 < 376.0)
        h2 = h <= 348.0 ? 348.0 : 376.0;
    if (h2 > -12.0 && h2 < 16.0)
        h2 = 16.0;
    h2 = std::fmod(std::fmod(h2, 360.0) + 360.0, 360.0);

    const Lab turned = toLab(fromHsv(h2, s, mx));
    const double hue = std::atan2(turned.b, turned.a);
    double chroma = std::hypot(turned.a, turned.b);
    auto linear = labToLinear({lTarget, chroma * std::cos(hue), chroma * std::sin(hue)});
    const auto outside = [&]
    { return std::any_of(linear.begin(), linear.end(), [](double c) { return c < 0.0 || c > 1.0; }); };
    while (chroma > 0.0 && outside())
    {
        chroma = std::max(0.0, chroma - 0.25);
        linear = labToLinear({lTarget, chroma * std::cos(hue), chroma * std::sin(hue)});
    }

    uint32_t out = 0;
    for (double c : linear)
        out = (out << 8) | (uint32_t) std::clamp(std::lround(encode(std::max(0.0, c)) * 255.0), 0L, 255L);
    return out;
}

} // namespace gvr
