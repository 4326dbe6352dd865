#pragma once

#include <juce_graphics/juce_graphics.h>

namespace gv
{

struct ThemeColours;

/** A CIELAB colour (D65 white). */
struct Lab
{
    double L = 0.0, a = 0.0, b = 0.0;
};

/** Linear-light sRGB channels, nominally 0..1; values outside mean the colour is out of gamut. */
struct LinearRgb
{
    double r = 0.0, g = 0.0, b = 0.0;
};

/** CIELAB of an 8-bit sRGB colour; alpha is ignored. */
Lab toLab(juce::Colour c);

/** Linear sRGB of a CIELAB colour, not clipped. */
LinearRgb labToLinear(const Lab& lab);

/** The 8-bit sRGB colour of a CIELAB colour, each channel clipped to 0..255. The inverse of `toLab`. */
juce::Colour fromLab(const Lab& lab, float alpha = 1.0f);

/** The tone in which section k of a trace of colour c is drawn: five distinct lightnesses chosen away
    from c's own, with a small hue turn that keeps clear of yellow-green and pure red, always inside the
    sRGB gamut. Sections k and k + 5 share a tone. Pure and allocation-free. */
juce::Colour sectionTone(juce::Colour c, int k, const ThemeColours& theme);

/** The colour a trace row (section -1) or one of its sections is drawn in, in the theme shown: entry
    (`colour` & 7) of the theme's trace colours, toned for a section. Message thread only. */
juce::Colour traceColour(int colour, int section);

} // namespace gv
