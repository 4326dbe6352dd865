/*
 * Checks the colour maths behind section tones: conversion to Lab and back, and how sectionTone
 * moves a trace colour's lightness and hue for each section on a dark and a light theme. Lab is
 * checked against reference values and by a round trip through every theme colour. The tones are
 * checked for a cycle of five, for their order of lightness, for their distance from the row
 * colour, for keeping its alpha and for their hue turns. One test runs the tone code under an
 * allocation and lock guard, and one checks which theme traceColour draws from.
 */
#include "AllocationGuard.h"
#include "SectionTone.h"
#include "Themes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Theme ids used below: kDavav for the dark theme and kLight for a light one.
constexpr gv::ThemeId kDavav = 0, kLight = 4;

// Chroma is the distance from the neutral axis in the a-b plane; a grey input must keep it near
// zero.
double chroma(const gv::Lab& lab)
{
    return std::hypot(lab.a, lab.b);
}

// Hue angle in radians in (-pi, pi]; the hue test compares it modulo a full turn.
double labHue(const gv::Lab& lab)
{
    return std::atan2(lab.b, lab.a);
}

TEST(SectionTone, LabOfKnownColours)
{
    struct Case
    {
        juce::uint32 argb;
        double L, a, b;
    };
    // Reference Lab values for five opaque ARGB colours, checked within 0.05 in L and 0.1 in a and
    // b.
    const Case cases[] = {{0xffffffff, 100.0, 0.0, 0.0},
                          {0xff000000, 0.0, 0.0, 0.0},
                          {0xffff0000, 53.24, 80.09, 67.20},
                          {0xff0000ff, 32.30, 79.19, -107.86},
                          {0xff808080, 53.59, 0.0, 0.0}};
    for (const auto& c : cases)
    {
        const auto lab = gv::toLab(juce::Colour(c.argb));
        // Names the colour in any failure report from this case.
        SCOPED_TRACE(juce::Colour(c.argb).toDisplayString(false).toStdString());
        EXPECT_NEAR(lab.L, c.L, 0.05);
        EXPECT_NEAR(lab.a, c.a, 0.1);
        EXPECT_NEAR(lab.b, c.b, 0.1);
    }
}

TEST(SectionTone, LabRoundTripsEveryThemeColour)
{
    // Every theme's eight named colours and all of its trace colours must survive toLab then
    // fromLab within one step on each 8-bit channel.
    for (int id = 0; id < gv::kThemeCount; ++id)
    {
        const auto& t = gv::themeColours(id);
        std::vector<juce::Colour> colours = {t.bg,   t.panel, t.panel2, t.live,
                                             t.sage, t.bone,  t.brick,  t.text};
        colours.insert(colours.end(), std::begin(t.trace), std::end(t.trace));

        for (auto c : colours)
        {
            const auto back = gv::fromLab(gv::toLab(c));
            EXPECT_LE(std::abs(back.getRed() - c.getRed()), 1) << c.toDisplayString(false);
            EXPECT_LE(std::abs(back.getGreen() - c.getGreen()), 1) << c.toDisplayString(false);
            EXPECT_LE(std::abs(back.getBlue() - c.getBlue()), 1) << c.toDisplayString(false);
        }
    }
}

TEST(SectionTone, GreyKeepsNoChromaAndTakesTheFiveLightnessesLeft)
{
    // #808080 has L 53.6: on a dark theme 56 and 47.3 are dropped from 30..82, on a light one 56.7 and 48
    // from 22..74; section k takes slot {3, 1, 4, 0, 2}[k mod 5].
    const double dark[5] = {73.333, 38.667, 82.0, 30.0, 64.667};
    const double light[5] = {65.333, 30.667, 74.0, 22.0, 39.333};

    // Derivation for the dark table: 30..82 in six equal steps gives 30, 38.667, 47.333, 56,
    // 64.667, 73.333, 82. Dropping the two listed leaves five slots, so section 0 takes slot 3 at
    // 73.333. The light table comes the same way from 22..74.
    for (int k = 0; k < 5; ++k)
    {
        const auto onDark = gv::toLab(gv::sectionTone(juce::Colour(0xff808080), k, gv::themeColours(kDavav)));
        const auto onLight =
            gv::toLab(gv::sectionTone(juce::Colour(0xff808080), k, gv::themeColours(kLight)));
        EXPECT_NEAR(onDark.L, dark[k], 0.5) << k;
        EXPECT_NEAR(onLight.L, light[k], 0.5) << k;
        // Chroma under 0.6 shows that the tone of a grey stays grey.
        EXPECT_LT(chroma(onDark), 0.6) << k;
        EXPECT_LT(chroma(onLight), 0.6) << k;
    }
}

TEST(SectionTone, RepeatsEveryFiveSectionsAlsoBelowZero)
{
    const auto& theme = gv::themeColours(kDavav);
    // Sections are taken modulo five with a non-negative result, so -1 gives the tone of 4 and -5
    // the tone of 0.
    for (const auto c : theme.trace)
    {
        EXPECT_EQ(gv::sectionTone(c, 5, theme), gv::sectionTone(c, 0, theme));
        EXPECT_EQ(gv::sectionTone(c, 12, theme), gv::sectionTone(c, 2, theme));
        EXPECT_EQ(gv::sectionTone(c, -1, theme), gv::sectionTone(c, 4, theme));
        EXPECT_EQ(gv::sectionTone(c, -5, theme), gv::sectionTone(c, 0, theme));
    }
}

TEST(SectionTone, FiveDistinctTonesAwayFromTheRowColourWithItsAlpha)
{
    for (const int id : {kDavav, kLight})
    {
        const auto& theme = gv::themeColours(id);
        for (const auto base : theme.trace)
        {
            // Half alpha shows that the tone keeps the input's alpha and changes only its colour.
            const auto c = base.withAlpha((juce::uint8) 0x80);
            const double own = gv::toLab(c).L;
            // previous starts below any lightness, so the first and darkest slot always passes the
            // step check.
            double previous = -1.0;

            // Sections 3, 1, 4, 0, 2 take the slots from darkest to lightest.
            for (const int k : {3, 1, 4, 0, 2})
            {
                const auto tone = gv::sectionTone(c, k, theme);
                const double L = gv::toLab(tone).L;
                EXPECT_EQ(tone.getAlpha(), 0x80);
                // Each slot must lie more than 7 L above the one before, and every slot more than
                // 3 from the row colour's own L.
                EXPECT_GT(L, previous + 7.0) << c.toDisplayString(false) << " section " << k;
                EXPECT_GT(std::abs(L - own), 3.0) << c.toDisplayString(false) << " section " << k;
                previous = L;
            }
        }
    }
}

TEST(SectionTone, PaintingTonesNeitherAllocatesNorLocks)
{
    const auto& dark = gv::themeColours(kDavav);
    const auto& light = gv::themeColours(kLight);
    // XOR of every result keeps the loop's work observable; the final check only needs some bit to
    // be set.
    juce::uint32 sink = 0;

    // The guard counts the heap allocations and lock acquisitions made while it lives, so only the
    // loop below is measured.
    const gvtest::AllocationGuard guard;
    // Sections from -5 to 9 cover negative values and values past five on both themes.
    for (const auto* theme : {&dark, &light})
        for (const auto c : theme->trace)
            for (int k = -5; k < 10; ++k)
                sink ^= gv::sectionTone(c, k, *theme).getARGB();
    EXPECT_EQ(guard.allocations(), 0);
    EXPECT_EQ(guard.locks(), 0);
    EXPECT_NE(sink, 0u);
}

TEST(SectionTone, TraceColoursComeFromTheThemeShown)
{
    const auto& davav = gv::themeColours(kDavav);
    // A negative section gives the theme's trace colour unchanged, and the colour index wraps with
    // & 7, so 9 picks trace[1].
    EXPECT_EQ(gv::traceColour(2, -1), davav.trace[2]);
    EXPECT_EQ(gv::traceColour(9, -1), davav.trace[1]) << "colour & 7";
    // A section of 0 or more goes through sectionTone with the DAVAV theme.
    EXPECT_EQ(gv::traceColour(2, 3), gv::sectionTone(davav.trace[2], 3, davav));
}

TEST(SectionTone, HueTurnsClearOfYellowGreenAndPureRed)
{
    const auto& theme = gv::themeColours(kDavav);
    // Builds a vivid colour from a hue in degrees; saturation 0.8 and value 0.9 keep its chroma
    // high enough to measure its hue.
    const auto hueOf = [](double h) { return juce::Colour::fromHSV((float) (h / 360.0), 0.8f, 0.9f, 1.0f); };

    struct Case
    {
        double hue;
        int section;
        double expectedHue;
    };
    // Section 3 takes slot 0 (hue + 20 on a dark theme), section 1 slot 1 (hue - 20).
    const Case cases[] = {{60.0, 3, 125.0}, {30.0, 3, 40.0},  {140.0, 1, 125.0},        {0.0, 3, 20.0},
                          {10.0, 1, 16.0},  {350.0, 3, 16.0}, {360.0 - 12.0, 1, 328.0}, {200.0, 3, 220.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hue " << c.hue << " section " << c.section);
        const auto tone = gv::toLab(gv::sectionTone(hueOf(c.hue), c.section, theme));
        const auto expected = gv::toLab(hueOf(c.expectedHue));
        // ASSERT stops a case whose tone has lost its colour, because the hue angle of a near-grey
        // is meaningless.
        ASSERT_GT(chroma(tone), 5.0);
        // remainder by 2 pi folds the difference into [-pi, pi], so hues on either side of 0
        // degrees compare correctly. The 0.06 rad tolerance is about 3.4 degrees.
        EXPECT_NEAR(std::remainder(labHue(tone) - labHue(expected), 2.0 * juce::MathConstants<double>::pi),
                    0.0, 0.06);
    }
}

} // namespace
