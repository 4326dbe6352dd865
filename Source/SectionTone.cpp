/*
 * Converts 8-bit sRGB colours to CIELAB and back, and derives from a trace colour the tones of its
 * sections. sectionTone works in Lab. It fixes a lightness from a list kept away from the trace's
 * own lightness, and takes the hue angle and chroma of the trace after a small HSV hue turn. It
 * then lowers the chroma until the result fits in sRGB. The HSV helpers in the unnamed namespace
 * serve only that hue turn, and traceColour reads the shown theme's trace colour and tones it for
 * a section.
 */
#include "SectionTone.h"

#include "Themes.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{

// These are the CIE Lab constants. kEpsilon is where the cube-root part of the curve meets its
// linear part, and kKappa is the slope of that linear part, used with the D65 white point below.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;

// The sRGB transfer curve from an 8-bit channel to linear light; encode is its inverse, rounded
// and clipped.
double decode(juce::uint8 channel)
{
    const double x = channel / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

juce::uint8 encode(double linear)
{
    const double x = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return (juce::uint8) std::lround(std::clamp(x * 255.0, 0.0, 255.0));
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

bool outOfGamut(const LinearRgb& c)
{
    return c.r < 0.0 || c.r > 1.0 || c.g < 0.0 || c.g > 1.0 || c.b < 0.0 || c.b > 1.0;
}

juce::uint8 channel(double unit)
{
    return (juce::uint8) std::lround(std::clamp(unit * 255.0, 0.0, 255.0));
}

/** Standard HSV to 8-bit RGB; h in degrees 0..360, s and v in 0..1. */
juce::Colour fromHsv(double h, double s, double v)
{
    const double c = v * s;
    const double sector = std::fmod(h / 60.0, 6.0);
    const double x = c * (1.0 - std::abs(std::fmod(sector, 2.0) - 1.0));
    const double m = v - c;

    double r = 0.0, g = 0.0, b = 0.0;
    // clearHue returns values from 0 up to but not including 360, so sector is 0 to 5, and the
    // default case covers 5.
    switch ((int) sector)
    {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    return juce::Colour(channel(r + m), channel(g + m), channel(b + m));
}

/** Hue in degrees (0 for greys), saturation and value of an 8-bit colour. */
void toHsv(juce::Colour c, double& h, double& s, double& v)
{
    const double r = c.getRed() / 255.0, g = c.getGreen() / 255.0, b = c.getBlue() / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;

    h = 0.0;
    if (d > 0.0)
    {
        if (hi == r)
            h = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
        else if (hi == g)
            h = 60.0 * ((b - r) / d + 2.0);
        else
            h = 60.0 * ((r - g) / d + 4.0);
    }
    s = hi > 0.0 ? d / hi : 0.0;
    v = hi;
}

/** The turned hue, moved out of the yellow-green zone (40..125) and the pure-red zone (348..376,
    -12..16) towards the side the trace's own hue lies on, then wrapped into 0..360. */
double clearHue(double h, double h2)
{
    if (h2 > 40.0 && h2 < 125.0)
        h2 = h <= 40.0 ? 40.0 : 125.0;
    if (h2 > 348.0 && h2 < 376.0)
        h2 = h <= 348.0 ? 348.0 : 376.0;
    else if (h2 > -12.0 && h2 < 16.0)
        h2 = 16.0;
    // fmod keeps the sign, so a hue turned below zero is raised by 360 on the next line.
    h2 = std::fmod(h2, 360.0);
    return h2 < 0.0 ? h2 + 360.0 : h2;
}

} // namespace

Lab toLab(juce::Colour c)
{
    const double r = decode(c.getRed()), g = decode(c.getGreen()), b = decode(c.getBlue());
    // Linear sRGB to XYZ under D65.
    const double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;

    const double fx = labF(x / kWhiteX), fy = labF(y / kWhiteY), fz = labF(z / kWhiteZ);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

LinearRgb labToLinear(const Lab& lab)
{
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;

    const double x = labFInverse(fx) * kWhiteX;
    // L > 8 (kKappa · kEpsilon) is the same test as fy³ > kEpsilon, taken on L directly.
    const double y = (lab.L > kKappa * kEpsilon ? fy * fy * fy : lab.L / kKappa) * kWhiteY;
    const double z = labFInverse(fz) * kWhiteZ;

    // XYZ back to linear sRGB, left unclipped so that sectionTone can test the gamut.
    return {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
            0.0557 * x - 0.2040 * y + 1.0570 * z};
}

juce::Colour fromLab(const Lab& lab, float alpha)
{
    const auto c = labToLinear(lab);
    return juce::Colour(encode(c.r), encode(c.g), encode(c.b), alpha);
}

juce::Colour sectionTone(juce::Colour c, int k, const ThemeColours& theme)
{
    static constexpr int kOrder[5] = {3, 1, 4, 0, 2};
    // The double modulo also maps a negative k into 0 to 4: k = −1 gives index 4, which is slot 2.
    const int slot = kOrder[((k % 5) + 5) % 5];

    const double base = toLab(c).L;
    // A panel lighter than L 50 counts as a light theme, which takes darker tones (starting from
    // 22) and a larger hue turn.
    const bool light = toLab(theme.panel).L > 50.0;

    // Seven evenly spaced lightnesses; the two nearest the trace's own are dropped so every section
    // stands apart from the row drawn in the plain colour.
    const double lo = light ? 22.0 : 30.0;
    double candidates[7];
    for (int i = 0; i < 7; ++i)
        candidates[i] = lo + i * 52.0 / 6.0;

    int count = 7;
    for (int pass = 0; pass < 2; ++pass)
    {
        int nearest = 0;
        for (int i = 1; i < count; ++i)
            if (std::abs(candidates[i] - base) < std::abs(candidates[nearest] - base))
                nearest = i;
        // This shifts the rest down over the removed entry; on a tie the lower lightness goes.
        // Example: in a light theme with a trace at L 50, 48.0 goes first, then 56.7 (6.7 away,
        // against 10.7 for 39.3). That leaves 22, 30.7, 39.3, 65.3 and 74, and section 0 takes
        // slot 3, which is L 65.3.
        std::copy(candidates + nearest + 1, candidates + count, candidates + nearest);
        --count;
    }
    const double target = candidates[slot];

    double h, s, v;
    toHsv(c, h, s, v);
    const double turn = light ? 30.0 : 20.0;
    // Odd slots turn the hue down and even ones up, so neighbouring lightnesses also lean opposite
    // ways. Example: in a dark theme, a hue of 10 turned down by 20 lands at −10, inside the red
    // zone, and is pushed to 16.
    const double h2 = clearHue(h, slot % 2 == 1 ? h - turn : h + turn);

    const auto turned = toLab(fromHsv(h2, s, v));
    // Only the turned colour's Lab hue angle and chroma are kept; its lightness is replaced by
    // target.
    const double hue = std::atan2(turned.b, turned.a);
    double chroma = std::hypot(turned.a, turned.b);

    auto linear = labToLinear({target, chroma * std::cos(hue), chroma * std::sin(hue)});
    // Chroma falls in steps of 0.25 until the colour fits sRGB; at zero the loop stops with a grey
    // of the target lightness.
    while (chroma > 0.0 && outOfGamut(linear))
    {
        chroma = std::max(0.0, chroma - 0.25);
        linear = labToLinear({target, chroma * std::cos(hue), chroma * std::sin(hue)});
    }

    // The tone keeps the trace colour's alpha.
    return juce::Colour(encode(linear.r), encode(linear.g), encode(linear.b), c.getAlpha());
}

juce::Colour traceColour(int colour, int section)
{
    const auto& theme = themeColours(ui::shownTheme);
    // The & 7 keeps any index within 0 to 7, and a negative section returns the trace colour
    // unchanged.
    const auto row = theme.trace[colour & 7];
    return section < 0 ? row : sectionTone(row, section, theme);
}

} // namespace gv
