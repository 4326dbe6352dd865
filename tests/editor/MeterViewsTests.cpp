/*
 * Pixel tests for the scope, the meter strip with its radar and reset button, and the warning
 * chips, each rendered at 1x and 2x and read back at design coordinates through at. sinePoints
 * gives the scope mid and side points for a chosen pair of channel gains. Strip hosts a MeterStrip
 * with the program's look and knows its cell rectangles. Chips activates warnings and lays them
 * out. The repaint tests record the region a view asks for through RepaintedArea and paint only
 * that clip over an older render. They then compare the result with a full render, so a region
 * that misses a change shows up as differing pixels.
 */
#include "GrivoLookAndFeel.h"
#include "GuiTestSupport.h"
#include "MeterStrip.h"
#include "ScopeView.h"
#include "Themes.h"
#include "WarnChips.h"
#include "analysis/WarningTexts.h"
#include "editor/PrefsGuards.h"
#include "editor/RepaintedArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

// Both scales are run so that geometry must hold at 1x and on a 2x display.
const float kScales[] = {1.0f, 2.0f};

juce::String u8(const char* text)
{
    return juce::String::fromUTF8(text);
}

/** The pixel under design position (x, y) of a render at `scale`. */
juce::Colour at(const juce::Image& image, float scale, float x, float y)
{
    // Design coordinates are scaled and floored: (85, 58) at scale 2 reads pixel (170, 116).
    return image.getPixelAt((int) std::floor(x * scale), (int) std::floor(y * scale));
}

const char* kDash = "\xe2\x80\x94";

//==============================================================================
// Scope: 170 x 150 gives A = 116, s = 104, the square (33, 6, 104, 104) around (85, 58), half 52; the
// correlation bar (10, 120, 150, 26) and the readings row (10, 128, 150, 18).

struct ScopeCase
{
    const char* name;
    float left, right;
    juce::Point<float> direction; ///< where a positive left sample goes, in units of half
};

std::vector<gv::ScopePoint> sinePoints(float left, float right)
{
    std::vector<gv::ScopePoint> points;
    for (int i = 0; i < 2048; ++i)
    {
        // 2048 samples at 0.0173 rad cover about 35 rad, more than five periods, so the peak
        // reaches close to 1.
        const float x = std::sin((float) i * 0.0173f);
        // Mid is half the sum and side half the difference of the scaled channels.
        points.push_back({0.5f * (x * left + x * right), 0.5f * (x * left - x * right)});
    }
    return points;
}

TEST(ScopeView, PointsLieOnTheLineOfTheirChannelsAndNowhereElse)
{
    // Left only gives equal mid and side, so the trace runs up and to the left. In phase gives mid
    // only, straight up. Opposite phase gives side only, drawn to the left, because larger side
    // moves a point left.
    const ScopeCase cases[] = {
        {"left only", 1.0f, 0.0f, {-1.0f, -1.0f}},
        {"in phase", 0.7f, 0.7f, {0.0f, -1.0f}},
        {"opposite phase", 0.6f, -0.6f, {-1.0f, 0.0f}},
    };
    const juce::Point<float> centre(85.0f, 58.0f);
    // The L, R and M label boxes, kept out of the stray-pixel count.
    const juce::Rectangle<float> labels[] = {{33, 6, 14, 12}, {123, 6, 14, 12}, {88, 6, 14, 12}};

    for (const auto& c : cases)
    {
        ScopeView scope;
        scope.setSize(170, 150);
        scope.points = sinePoints(c.left, c.right);
        scope.updateGain();
        // The unit direction is used for projections. The unnormalised length sets the reach: left
        // only reaches 0.9 * 52 * sqrt 2, about 66.2, because mid and side each reach 0.9 of the
        // half side.
        const auto direction = c.direction / c.direction.getDistanceFromOrigin();
        const float reach = 0.9f * 52.0f * c.direction.getDistanceFromOrigin();

        for (const float scale : kScales)
        {
            SCOPED_TRACE(juce::String(c.name) + " at " + juce::String(scale));
            const auto image = render(scope, scale);
            saveRender(image, juce::String("scope-") + c.name + "@" + juce::String(scale));

            // The loudest point fills 90 % of the half side: the whole segment is lit.
            for (float t = -0.85f; t <= 0.85f; t += 0.05f)
            {
                const auto p = centre + direction * (t * reach);
                // share reports how far a pixel lies from panel towards live. More than 0.3 counts
                // as lit.
                EXPECT_GT(share(at(image, scale, p.x, p.y), ui::panel, ui::live), 0.3f) << t;
            }

            // Nothing bright inside the square away from the segment, the labels and the crossing of the
            // guides.
            int stray = 0;
            // Every device pixel of the 104 x 104 square is visited, converted back to design
            // units.
            for (int py = (int) (6 * scale); py < (int) (110 * scale); ++py)
                for (int px = (int) (33 * scale); px < (int) (137 * scale); ++px)
                {
                    const juce::Point<float> d((float) px / scale, (float) py / scale);
                    // The guides cross at the centre, so pixels within 2.5 of it are skipped.
                    bool skip = d.getDistanceFrom(centre) < 2.5f;
                    for (const auto& l : labels)
                        skip = skip || l.expanded(1.0f).contains(d);
                    const auto rel = d - centre;
                    // along is the dot product with the unit direction and across the magnitude of
                    // the cross product. A pixel within 2.5 of the line and inside the reach
                    // belongs to the trace.
                    const float along = rel.x * direction.x + rel.y * direction.y;
                    const float across = std::abs(rel.x * direction.y - rel.y * direction.x);
                    if (skip || (across < 2.5f && std::abs(along) < reach + 2.5f))
                        continue;
                    stray += share(image.getPixelAt(px, py), ui::panel, ui::live) > 0.25f ? 1 : 0;
                }
            EXPECT_EQ(stray, 0);
        }
    }
}

TEST(ScopeView, GuidesLabelsCorrelationBarAndReadings)
{
    const LanguageGuard english(true);
    ScopeView scope;
    scope.setSize(170, 150);
    scope.points = sinePoints(0.6f, -0.6f);
    scope.updateGain();
    const juce::Rectangle<float> row(10, 128, 150, 18);
    const auto labelFont = ui::bold(9.5f), valueFont = ui::bold(10.5f);

    for (const float scale : kScales)
    {
        scope.correlation = 0.5;
        scope.lowsCorrelation = -0.42;
        auto image = render(scope, scale);
        saveRender(image, "scope-readings@" + juce::String(scale));

        // (5, 75) lies left of both the square and the correlation bar, so it shows bare panel.
        EXPECT_EQ(at(image, scale, 5, 75), ui::panel);

        // One-pixel guides at 0.08: summed across a guide, the share of live is 0.08 per pixel of width
        // (the diagonal is crossed on a slant, so it is sqrt 2 wider).
        const auto across = [&](float fromX, float toX, float y)
        {
            float sum = 0.0f;
            for (int px = (int) (fromX * scale); px < (int) (toX * scale); ++px)
                sum += share(image.getPixelAt(px, (int) (y * scale)), ui::panel, ui::live);
            return sum / scale;
        };
        // The vertical guide at x 85 lies inside 80..90.
        EXPECT_NEAR(across(80, 90, 20), 0.08f, 0.02f) << "vertical";
        // At y 28.5 the diagonal from (137, 6) crosses x = 137 - 22.5 = 114.5, inside 108..121.
        // The one from (33, 6) crosses x = 55.5, inside 40..75. Between 90 and 106 there is no
        // guide.
        EXPECT_NEAR(across(108, 121, 28.5f), 0.08f * std::sqrt(2.0f), 0.03f) << "diagonal";
        EXPECT_NEAR(across(40, 75, 28.5f), 0.08f * std::sqrt(2.0f), 0.03f) << "other diagonal";
        EXPECT_LT(across(90, 106, 28.5f), 0.005f) << "nothing between the guides";

        // A single glyph at 1x may have no fully covered pixel to judge by.
        if (scale == 2.0f)
            for (const auto& [text, box, justification] :
                 {std::tuple{"L", juce::Rectangle<float>(33, 6, 14, 12), juce::Justification::centred},
                  std::tuple{"R", juce::Rectangle<float>(123, 6, 14, 12), juce::Justification::centred},
                  std::tuple{"M", juce::Rectangle<float>(88, 6, 14, 12), juce::Justification::centredLeft}})
                EXPECT_GE(textMatch(image, scale, ui::textDim, text, ui::bold(9.0f), box, justification),
                          0.95f)
                    << text;

        // Positive correlation: a live bar from the middle to the right.
        EXPECT_TRUE(near(at(image, scale, 110, 124), ui::live, 2));
        EXPECT_TRUE(near(at(image, scale, 60, 124), ui::panel2, 2));

        // The label takes its width plus a 5 gap, and the value starts right after it.
        const float corrLw = labelFont.getStringWidthFloat("CORR") + 5.0f;
        const float corrVw = valueFont.getStringWidthFloat("0.50");
        EXPECT_GE(textMatch(image, scale, ui::textDim, "CORR", labelFont, {10, 128, corrLw, 18},
                            juce::Justification::centredLeft),
                  0.95f);
        EXPECT_GE(textMatch(image, scale, ui::live, "0.50", valueFont, {10 + corrLw, 128, corrVw, 18},
                            juce::Justification::centredLeft),
                  0.95f);
        const auto lows = ui::fmtDb(-0.42, 2);
        const float lowsLw = labelFont.getStringWidthFloat("LOWS") + 5.0f;
        const float lowsVw = valueFont.getStringWidthFloat(lows);
        // The lows pair is right-aligned to the row's right edge, 160, so its x is taken back from
        // there.
        const float lowsX = row.getRight() - lowsLw - lowsVw;
        EXPECT_GE(textMatch(image, scale, ui::textDim, "LOWS", labelFont, {lowsX, 128, lowsLw, 18},
                            juce::Justification::centredLeft),
                  0.95f);
        // The lows value of -0.42 is drawn in brick.
        EXPECT_GE(textMatch(image, scale, ui::brick, lows, valueFont, {lowsX + lowsLw, 128, lowsVw, 18},
                            juce::Justification::centredLeft),
                  0.95f);

        // Negative correlation: a brick bar to the left.
        scope.correlation = -0.5;
        image = render(scope, scale);
        EXPECT_TRUE(near(at(image, scale, 60, 124), ui::brick, 2));
        EXPECT_TRUE(near(at(image, scale, 110, 124), ui::panel2, 2));
    }
}

TEST(ScopeView, MonoShowsTheWordAnEmptyTrackAndDashes)
{
    const LanguageGuard spanish(false);
    ScopeView scope;
    scope.setSize(170, 150);
    scope.points = sinePoints(0.7f, 0.7f);
    scope.updateGain();
    // With stereo off the view shows the MONO word, draws no points, leaves the bar empty and
    // shows the kDash string for both readings, whatever the correlations hold.
    scope.stereo = false;
    scope.correlation = scope.lowsCorrelation = 1.0;
    const auto labelFont = ui::bold(9.5f), valueFont = ui::bold(10.5f);
    const float dashWidth = valueFont.getStringWidthFloat(u8(kDash));

    for (const float scale : kScales)
    {
        const auto image = render(scope, scale);
        saveRender(image, "scope-mono@" + juce::String(scale));
        EXPECT_GE(textMatch(image, scale, ui::textDim, "MONO", ui::bold(14.0f), {33, 6, 104, 104},
                            juce::Justification::centred),
                  0.95f);
        // (85.5, 30.5) lies on the line where in-phase points would be drawn. It must stay nearly
        // panel.
        EXPECT_LT(share(at(image, scale, 85.5f, 30.5f), ui::panel, ui::live), 0.15f) << "no points";
        for (const float x : {15.0f, 85.0f, 110.0f, 155.0f})
            EXPECT_TRUE(near(at(image, scale, x, 124), ui::panel2, 2)) << "an empty track at " << x;

        const float corrLw = labelFont.getStringWidthFloat("CORR") + 5.0f;
        EXPECT_GE(textMatch(image, scale, ui::textDim, u8(kDash), valueFont,
                            {10 + corrLw, 128, dashWidth, 18}, juce::Justification::centredLeft),
                  0.95f);
        const float lowsLw = labelFont.getStringWidthFloat("GRAVES") + 5.0f;
        // 160 is the row's right edge, 10 + 150.
        const float lowsX = 160.0f - lowsLw - dashWidth;
        EXPECT_GE(textMatch(image, scale, ui::textDim, "GRAVES", labelFont, {lowsX, 128, lowsLw, 18},
                            juce::Justification::centredLeft),
                  0.95f);
        EXPECT_GE(textMatch(image, scale, ui::textDim, u8(kDash), valueFont,
                            {lowsX + lowsLw, 128, dashWidth, 18}, juce::Justification::centredLeft),
                  0.95f);
    }
}

TEST(ScopeView, NewPointsRepaintTheirSquareAsTheRendererDrawsThem)
{
    for (const float scale : kScales)
    {
        SCOPED_TRACE(scale);
        ScopeView scope;
        scope.setSize(170, 150);
        scope.setVisible(true);
        scope.points = sinePoints(1.0f, 0.0f);
        scope.updateGain();
        // This first call records the current points as already shown, so the watched call below
        // reports only the new ones.
        scope.repaintChanges();
        auto image = render(scope, scale);

        // From here the region that the scope asks to repaint is collected in area.region.
        auto& area = gvtest::RepaintedArea::watch(scope);
        scope.points = sinePoints(0.6f, -0.4f);
        scope.updateGain();
        scope.repaintChanges();
        ASSERT_EQ(area.region.getNumRectangles(), 1);
        const auto square = area.region.getBounds();
        // The square (33, 6, 104, 104) grown by 2 on every side.
        EXPECT_EQ(square, juce::Rectangle<int>(31, 4, 108, 108));
        {
            // What the window's peer does with that request: the view paints under a clip of the square.
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.reduceClipRegion(square);
            scope.paintEntireComponent(g, true);
        }

        // The whole view drawn by the renderer, a rectangle for each point as the scope asks of it.
        const auto whole = render(scope, scale);
        // The second check rebuilds the square by hand over a copy of that render, to fix what the
        // scope draws there.
        auto expected = whole.createCopy();
        {
            juce::Graphics g(expected);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.reduceClipRegion(square);
            g.setColour(ui::panel);
            g.fillRect(square);
            // Four one-pixel guides at alpha 0.08: vertical, horizontal and both diagonals through
            // the centre (85, 58).
            g.setColour(ui::live.withAlpha(0.08f));
            g.drawLine(85.0f, 6.0f, 85.0f, 110.0f, 1.0f);
            g.drawLine(33.0f, 58.0f, 137.0f, 58.0f, 1.0f);
            g.drawLine(33.0f, 6.0f, 137.0f, 110.0f, 1.0f);
            g.drawLine(137.0f, 6.0f, 33.0f, 110.0f, 1.0f);
            g.setColour(ui::textDim);
            g.setFont(ui::bold(9.0f));
            g.drawText("L", juce::Rectangle<float>(33, 6, 14, 12), juce::Justification::centred, false);
            g.drawText("R", juce::Rectangle<float>(123, 6, 14, 12), juce::Justification::centred, false);
            g.drawText("M", juce::Rectangle<float>(88, 6, 14, 12), juce::Justification::centredLeft, false);
            g.setColour(ui::live.withAlpha(0.45f));
            const float k = (float) scope.gain;
            // Each point becomes a 1.2-pixel square centred on it, with mid and side clamped to ±1
            // times the half side. With side * gain = 0.5 the square's left edge is at 85 - 26 -
            // 0.6 = 58.4.
            for (const auto& p : scope.points)
                g.fillRect(85.0f - juce::jlimit(-1.0f, 1.0f, p.side * k) * 52.0f - 0.6f,
                           58.0f - juce::jlimit(-1.0f, 1.0f, p.mid * k) * 52.0f - 0.6f, 1.2f, 1.2f);
        }
        int differing = 0, differingWhole = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // The first count compares the clipped repaint with the full render, the second
                // compares the full render with the hand-built square.
                differing += image.getPixelAt(x, y) != whole.getPixelAt(x, y) ? 1 : 0;
                differingWhole += whole.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << "the square repainted alone";
        EXPECT_EQ(differingWhole, 0) << "against the renderer's rectangles";
    }
}

//==============================================================================
// Meter strip: 480 x 150 gives cells from x0 = 162, cw = 103.33, rows 56 apart; the radar at (6, 5,
// 140, 140) with centre (76, 75), outer 69, ring 64 and r 59.

/** A meter strip drawn with the program's look, as the editor content holds it. */
struct Strip
{
    // RESET is toggled on so the button draws its lit state, and 720 slots of -100 give an empty
    // radar.
    Strip()
    {
        strip.setLookAndFeel(&lnf);
        strip.setSize(480, 150);
        strip.resetButton.setButtonText("RESET");
        strip.resetButton.setToggleState(true, juce::dontSendNotification);
        strip.radar.slots.assign(720, -100.0f);
    }
    ~Strip() { strip.setLookAndFeel(nullptr); }

    // Value cells start at x 162 with three columns 310 / 3 wide and rows 56 apart: row 1, column
    // 2 is (368.67, 78, 103.33, 28).
    juce::Rectangle<float> valueCell(int row, int column) const
    {
        return {162.0f + (float) column * (310.0f / 3.0f), 22.0f + 56.0f * (float) row, 310.0f / 3.0f, 28.0f};
    }
    juce::Rectangle<float> labelCell(int row, int column) const
    {
        return valueCell(row, column).withY(8.0f + 56.0f * (float) row).withHeight(14.0f);
    }

    GrivoLookAndFeel lnf;
    MeterStrip strip;
};

float valueMatch(const juce::Image& image, float scale, juce::Colour colour, const juce::String& text,
                 juce::Rectangle<float> cell)
{
    // Values use bold 22, left-justified in their cell.
    return textMatch(image, scale, colour, text, ui::bold(22.0f), cell, juce::Justification::centredLeft);
}

TEST(MeterStrip, ChildrenSitWhereTheCellsLeaveRoom)
{
    Strip s;
    EXPECT_EQ(s.strip.radar.getBounds(), juce::Rectangle<int>(6, 5, 140, 140));
    // At 480 x 150 the button sits at the strip's lower right. At 50 x 30 there is no room for
    // cells, so its width is 0 and y falls to 10.
    EXPECT_EQ(s.strip.resetButton.getBounds(), juce::Rectangle<int>(369, 122, 95, 22));
    s.strip.setSize(50, 30);
    EXPECT_EQ(s.strip.resetButton.getBounds(), juce::Rectangle<int>(42, 10, 0, 22))
        << "too narrow for cells: no width; too low: y 10";
}

TEST(MeterStrip, TruePeakMaximumTurnsBrickOnlyAboveTheCeiling)
{
    // The ceiling is -0.1. Only readings strictly above it turn brick, so -0.1 itself stays text.
    const std::pair<double, bool> cases[] = {{-0.05, true}, {-0.1, false}, {0.8, true}, {-3.0, false}};
    Strip s;
    s.strip.tpCeilingDb = -0.1;
    for (const auto& [maxTruePeak, over] : cases)
    {
        s.strip.snapshot.maxTruePeakDb = maxTruePeak;
        for (const float scale : kScales)
        {
            const auto image = render(s.strip, scale);
            EXPECT_GE(valueMatch(image, scale, over ? ui::brick : ui::text, ui::fmtDb(maxTruePeak, 1),
                                 s.valueCell(0, 1)),
                      0.95f)
                << maxTruePeak << " at " << scale;
        }
    }
}

TEST(MeterStrip, ReadingsLabelsAndColours)
{
    Strip s;
    {
        const LanguageGuard english(true);
        for (const float scale : kScales)
        {
            const auto image = render(s.strip, scale);
            saveRender(image, "meters-defaults@" + juce::String(scale));
            const auto minusInfinity = u8("\xe2\x88\x92\xe2\x88\x9e");
            for (int i = 0; i < 6; ++i)
            {
                // Cells 3 and 5, the two loudness readings, are live and the rest text. With no
                // snapshot, PLR shows the kDash string and every other cell the minusInfinity
                // string.
                const bool loudness = i == 3 || i == 5;
                EXPECT_GE(valueMatch(image, scale, loudness ? ui::live : ui::text,
                                     i == 4 ? u8(kDash) : minusInfinity, s.valueCell(i / 3, i % 3)),
                          0.95f)
                    << "cell " << i << " without a snapshot";
            }
            const char* labels[] = {"PEAK", "TRUE PEAK MAX",  "RMS", "LUFS INTEGRATED",
                                    "PLR",  "LUFS SHORT-TERM"};
            for (int i = 0; i < 6; ++i)
                EXPECT_GE(textMatch(image, scale, ui::textDim, labels[i], ui::bold(9.5f),
                                    s.labelCell(i / 3, i % 3), juce::Justification::centredLeft),
                          0.95f)
                    << labels[i];
        }
    }

    const LanguageGuard spanish(false);
    auto& snap = s.strip.snapshot;
    snap.peakDb = -1.23;
    snap.maxTruePeakDb = -0.3;
    snap.rmsDb = -14.06;
    snap.integrated = -9.0;
    snap.shortTerm = -8.44;
    for (const float scale : kScales)
    {
        auto image = render(s.strip, scale);
        saveRender(image, "meters-values@" + juce::String(scale));
        EXPECT_GE(valueMatch(image, scale, ui::text, ui::fmtDb(-1.23, 1), s.valueCell(0, 0)), 0.95f);
        EXPECT_GE(valueMatch(image, scale, ui::text, ui::fmtDb(-0.3, 1), s.valueCell(0, 1)), 0.95f);
        EXPECT_GE(valueMatch(image, scale, ui::text, ui::fmtDb(-14.06, 1), s.valueCell(0, 2)), 0.95f);
        EXPECT_GE(valueMatch(image, scale, ui::live, ui::fmtDb(-9.0, 1), s.valueCell(1, 0)), 0.95f);
        // -0.3 - (-9.0) = 8.7, the same rule as plrText.
        EXPECT_GE(valueMatch(image, scale, ui::text, "8.7", s.valueCell(1, 1)), 0.95f);
        EXPECT_GE(valueMatch(image, scale, ui::live, ui::fmtDb(-8.44, 1), s.valueCell(1, 2)), 0.95f);
        EXPECT_GE(textMatch(image, scale, ui::textDim, "LUFS INTEGRADO", ui::bold(9.5f), s.labelCell(1, 0),
                            juce::Justification::centredLeft),
                  0.95f);

        // At -70 integrated the PLR cell falls back to the dash. -9 is restored for the next
        // scale.
        snap.integrated = -70.0;
        image = render(s.strip, scale);
        EXPECT_GE(valueMatch(image, scale, ui::text, u8(kDash), s.valueCell(1, 1)), 0.95f)
            << "no PLR without integrated loudness";
        snap.integrated = -9.0;
    }
}

TEST(MeterStrip, ValuesRepaintedAloneReadAsTheWholeStrip)
{
    // The strip asks for the cells whose text changed and paints under that clip only what reaches it.
    for (const float scale : kScales)
    {
        SCOPED_TRACE(scale);
        Strip s;
        s.strip.setVisible(true);
        auto& snap = s.strip.snapshot;
        snap.peakDb = -1.23;
        snap.integrated = -9.0;
        snap.shortTerm = -8.44;
        // The first call marks the starting texts as shown, so the watched call reports only the
        // cells that change.
        s.strip.repaintChanges();
        auto image = render(s.strip, scale);

        auto& area = gvtest::RepaintedArea::watch(s.strip);
        snap.peakDb = -0.42;
        snap.shortTerm = -11.9;
        s.strip.repaintChanges();
        // Peak and short-term changed, so two cells are asked for. PLR stays because true peak and
        // integrated did not change.
        ASSERT_EQ(area.region.getNumRectangles(), 2);
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.reduceClipRegion(area.region);
            s.strip.paintEntireComponent(g, true);
        }
        // The panel's rounded rectangle comes out a level darker along a clip's edge in the renderer.
        const auto whole = render(s.strip, scale);
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto a = image.getPixelAt(x, y), b = whole.getPixelAt(x, y);
                // Pixels count as equal within one level per channel, per the note above about
                // clip edges.
                differing += std::abs(a.getRed() - b.getRed()) > 1 ||
                                     std::abs(a.getGreen() - b.getGreen()) > 1 ||
                                     std::abs(a.getBlue() - b.getBlue()) > 1
                                 ? 1
                                 : 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GE(valueMatch(image, scale, ui::live, ui::fmtDb(-11.9, 1), s.valueCell(1, 2)), 0.95f);
    }
}

TEST(MeterStrip, ResetClickCallsBack)
{
    Strip s;
    int resets = 0;
    s.strip.onReset = [&] { ++resets; };
    OnScreen screen(s.strip);
    Pointer mouse(s.strip);

    // (300, 40) is over the cells, (416, 133) inside the button at 369..464 by 122..144, and (367,
    // 133) two pixels left of it.
    mouse.click({300.0f, 40.0f});
    EXPECT_EQ(resets, 0);
    mouse.click({416.0f, 133.0f});
    EXPECT_EQ(resets, 1);
    mouse.click({367.0f, 133.0f});
    EXPECT_EQ(resets, 1) << "left of the button";
}

//==============================================================================
// Radar, drawn inside its strip: centre (76, 75), r = 59, inner 0.34 r, outer arc at radius 66.5.

juce::Point<float> radarPoint(float rho, float degrees)
{
    // Angles run clockwise from straight up: 90 degrees points right.
    const float a = juce::degreesToRadians(degrees);
    return {76.0f + rho * std::sin(a), 75.0f - rho * std::cos(a)};
}

TEST(RadarView, WedgesReachTheRadiusOfTheirLoudness)
{
    Strip s;
    auto& radar = s.strip.radar;
    radar.target = -14.0;
    radar.tolerance = 1.0;
    radar.position = 400;

    for (const float scale : kScales)
    {
        SCOPED_TRACE(scale);
        radar.slots.assign(720, -100.0f);
        const auto empty = render(s.strip, scale);

        // 30 LU below the target is drawn at the inner radius: nothing visible.
        for (int i = 180; i < 200; ++i)
            radar.slots[(size_t) i] = -44.0f;
        auto image = render(s.strip, scale);
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                differing += image.getPixelAt(x, y) != empty.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);

        // 12 LU above reaches radius r (clamped at 9 LU above), in brick: slots 60..89 cover 30..45 degrees.
        for (int i = 60; i < 90; ++i)
            radar.slots[(size_t) i] = -2.0f;
        image = render(s.strip, scale);
        saveRender(image, "radar-wedges@" + juce::String(scale));
        float reach = 0.0f;
        // Walks outwards from half the radius and keeps the last radius where red rose by more
        // than 25 over the empty render and redness grew by as much.
        for (float rho = 0.5f * 59.0f; rho < 64.0f; rho += 0.25f)
        {
            const auto p = radarPoint(rho, 37.5f);
            const auto c = at(image, scale, p.x, p.y), e = at(empty, scale, p.x, p.y);
            if (c.getRed() - e.getRed() > 25 && c.getRed() - c.getGreen() > e.getRed() - e.getGreen() + 25)
                reach = rho;
        }
        EXPECT_NEAR(reach, 59.0f, 1.5f);
        const auto inside = radarPoint(40.0f, 37.5f);
        // At radius 40, well inside the wedge, the pixel is at least 0.4 of the way from panel to
        // brick.
        EXPECT_GT(share(at(image, scale, inside.x, inside.y), ui::panel, ui::brick), 0.4f);
    }
}

TEST(RadarView, OuterArcFollowsTheIntegratedLoudness)
{
    Strip s;
    auto& radar = s.strip.radar;
    radar.target = -14.0;
    radar.tolerance = 1.0;
    struct Case
    {
        double integrated;
        juce::Colour colour;
    };
    const Case cases[] = {
        {-14.0, ui::live}, {-12.5, ui::brick}, {-20.0, ui::panel2.overlaidWith(ui::live.withAlpha(0.4f))}};
    for (const auto& c : cases)
        for (const float scale : kScales)
        {
            radar.integrated = c.integrated;
            const auto image = render(s.strip, scale);
            // The arc ends at 360 * (L - target + 24) / 33 degrees. At -14 that is 261.8, at -12.5
            // it is 278.2 and at -20 it is 196.4. The probes sit 12 degrees either side of the
            // end.
            const float end = 360.0f * (float) ((c.integrated + 14.0 + 24.0) / 33.0);
            const auto lit = radarPoint(66.5f, end - 12.0f), unlit = radarPoint(66.5f, end + 12.0f);
            EXPECT_TRUE(near(at(image, scale, lit.x, lit.y), c.colour, 4))
                << c.integrated << " at " << scale << ": " << describe(at(image, scale, lit.x, lit.y));
            // Beyond the end the ring shows only the panel2 track.
            EXPECT_TRUE(near(at(image, scale, unlit.x, unlit.y), ui::panel2, 2)) << c.integrated;
        }

    // At -70 there is no arc, so the probe at 90 degrees shows only the track.
    radar.integrated = -70.0;
    const auto image = render(s.strip, 1.0f);
    const auto top = radarPoint(66.5f, 90.0f);
    EXPECT_TRUE(near(at(image, 1.0f, top.x, top.y), ui::panel2, 2)) << "only the track without a value";
}

// While only the integrated loudness moves, the radar repaints the area of its arc, smaller than the
// radar while the arc is short, and nothing while it moves by less than the arc's step: the strip drawn
// again within that area alone equals the strip drawn whole at the new value.
TEST(RadarView, AMovingArcRepaintsWhatChanged)
{
    enum class Area
    {
        none,
        part,
        any,
        whole
    };
    struct Case
    {
        double from, to;
        Area area;
    };
    // part: a short arc changes within a corner of the radar. whole: the arc takes another colour,
    // or gains a value, so the radar repaints all of itself. none: both ends round to the same
    // hundredth. any: only the pixel comparison is checked.
    const Case cases[] = {{-36.0, -33.0, Area::part},  {-33.0, -36.0, Area::part},
                          {-14.3, -14.2, Area::any},   {-36.0, -16.5, Area::any},
                          {-12.9, -4.0, Area::any},    {-14.0, -12.0, Area::whole},
                          {-80.0, -14.0, Area::whole}, {-14.301, -14.304, Area::none}};
    for (const auto& c : cases)
        for (const float scale : kScales)
        {
            Strip s;
            auto& radar = s.strip.radar;
            radar.target = -14.0;
            radar.tolerance = 1.0;
            radar.integrated = c.from;
            // Records the starting arc as shown before the watch begins.
            radar.repaintChanges();
            auto image = render(s.strip, scale);

            auto& area = gvtest::RepaintedArea::watch(radar);
            radar.integrated = c.to;
            radar.repaintChanges();
            auto region = area.region;
            // The region is copied before the radar's cached component image is cleared, and area
            // is not used after that.
            radar.setCachedComponentImage(nullptr);

            const auto label =
                juce::String(c.from) + " to " + juce::String(c.to) + " at " + juce::String(scale);
            if (c.area == Area::none)
                EXPECT_TRUE(region.isEmpty()) << label << ": the arc's end is drawn to a hundredth of a LU";
            else if (c.area == Area::whole)
                EXPECT_TRUE(region.containsRectangle(radar.getLocalBounds())) << label;
            else if (c.area == Area::part)
                EXPECT_LT(region.getBounds().getWidth() * region.getBounds().getHeight(),
                          radar.getWidth() * radar.getHeight())
                    << label;

            // The region is in radar coordinates. It is moved by the radar's position to clip a
            // paint of the whole strip.
            region.offsetAll(radar.getPosition());
            {
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(scale));
                g.reduceClipRegion(region);
                s.strip.paintEntireComponent(g, true);
            }
            const auto whole = render(s.strip, scale);
            // The renderer's coverage at the edge of a clip inside a fill may come out one level short.
            int differ = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                    differ += near(image.getPixelAt(x, y), whole.getPixelAt(x, y), 1) ? 0 : 1;
            EXPECT_EQ(differ, 0) << label;
            if (differ != 0)
                saveRender(image, "radar-arc-repaint@" + juce::String(scale));
        }
}

// The guides and the wedges are kept as one picture between paints: a radar that has shown a full turn and
// then takes a new slot, a new target or a new theme shows what a radar that never showed the turn before
// shows, pixel for pixel.
TEST(RadarView, AKeptPictureShowsWhatAFreshRadarShows)
{
    const auto fill = [](RadarView& radar, int position)
    {
        radar.target = -14.0;
        radar.tolerance = 1.0;
        radar.position = position;
        // A varied pattern with every 97th group of three slots empty, so both gaps and wedges
        // above and below the target appear.
        for (int i = 0; i < 720; ++i)
            radar.slots[(size_t) i] =
                i % 97 < 3 ? -100.0f : (float) (-14.0 + 7.0 * std::sin(i * 0.05) + 2.0 * std::sin(i * 0.7));
    };
    const auto same = [](const juce::Image& a, const juce::Image& b)
    {
        int differ = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differ += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        return differ;
    };
    for (const float scale : kScales)
    {
        SCOPED_TRACE(scale);
        Strip kept;
        // The first render shows a full turn at position 300, so the kept strip holds that picture
        // before it changes.
        fill(kept.strip.radar, 300);
        saveRender(render(kept.strip, scale), "radar-turn@" + juce::String(scale));

        Strip fresh;
        fill(fresh.strip.radar, 301);
        // After moving to 301, slot 300 takes a loud value in both strips.
        fresh.strip.radar.slots[300] = -3.0f;
        fill(kept.strip.radar, 301);
        kept.strip.radar.slots[300] = -3.0f;
        EXPECT_EQ(same(render(kept.strip, scale), render(fresh.strip, scale)), 0) << "a new slot";

        // A new target changes the guides and the wedge colours, so the kept picture must be
        // redrawn to match.
        kept.strip.radar.target = fresh.strip.radar.target = -10.0;
        EXPECT_EQ(same(render(kept.strip, scale), render(fresh.strip, scale)), 0) << "a new target";

        // kept was drawn under the earlier theme. lit is made fresh under theme 1 with the same
        // data, and the two must be identical.
        const ThemeGuard light(1);
        Strip lit;
        fill(lit.strip.radar, 301);
        lit.strip.radar.slots[300] = -3.0f;
        lit.strip.radar.target = -10.0;
        EXPECT_EQ(same(render(kept.strip, scale), render(lit.strip, scale)), 0) << "another theme";
    }
}

TEST(RadarView, CentreShowsTheDrValueAndTheTurnLength)
{
    Strip s;
    auto& radar = s.strip.radar;
    radar.minutes = 15;
    const float r = 59.0f;
    // Boxes in radar coordinates, around the radar centre (70, 70). inRadar shifts the origin by
    // the radar's position (6, 5).
    const juce::Rectangle<float> upper(70.0f - 0.45f * r, 70.0f - 0.31f * r, 0.9f * r, 0.3844f * r);
    const juce::Rectangle<float> lower(upper.getX(), upper.getBottom(), 0.9f * r, 0.2356f * r);
    const auto inRadar = [&](juce::Graphics& g, const juce::String& text, float h,
                             juce::Rectangle<float> area, juce::Justification j)
    {
        g.setOrigin(6, 5);
        g.setFont(ui::bold(h));
        g.drawText(text, area, j, false);
    };

    for (const float scale : kScales)
    {
        // -100 stands for no DR: the word alone in textDim and the kDash string below.
        radar.dr = -100.0;
        auto image = render(s.strip, scale);
        EXPECT_GE(coreMatch(image, scale, ui::textDim,
                            [&](juce::Graphics& g)
                            { inRadar(g, "DR", 15.0f, upper, juce::Justification::centredBottom); }),
                  0.95f);
        if (scale == 2.0f) // a thin dash covers no pixel fully at 1x
            EXPECT_GE(coreMatch(image, scale, ui::textDim,
                                [&](juce::Graphics& g)
                                { inRadar(g, u8(kDash), 8.5f, lower, juce::Justification::centredTop); }),
                      0.95f);
        EXPECT_GE(
            coreMatch(image, scale, ui::textDim,
                      [&](juce::Graphics& g) {
                          // The turn length, 15 minutes, sits in the bottom-right of the radar,
                          // inset by 2.
                          inRadar(g, "15 min", 8.5f, {2, 2, 136, 136}, juce::Justification::bottomRight);
                      }),
            0.95f);

        // 8.46 gives a whole number after DR in text colour, and the value to one decimal, 8.5,
        // below.
        radar.dr = 8.46;
        image = render(s.strip, scale);
        saveRender(image, "radar-dr@" + juce::String(scale));
        EXPECT_GE(coreMatch(image, scale, ui::text,
                            [&](juce::Graphics& g)
                            { inRadar(g, "DR8", 15.0f, upper, juce::Justification::centredBottom); }),
                  0.95f);
        EXPECT_GE(coreMatch(image, scale, ui::textDim,
                            [&](juce::Graphics& g)
                            { inRadar(g, "8.5", 8.5f, lower, juce::Justification::centredTop); }),
                  0.95f);

        // A negative DR (a short signal of crushed dynamics) keeps the minus sign of every number.
        radar.dr = -8.48;
        image = render(s.strip, scale);
        const auto minus = u8("\xe2\x88\x92");
        EXPECT_GE(
            coreMatch(image, scale, ui::text,
                      [&](juce::Graphics& g)
                      { inRadar(g, "DR" + minus + "8", 15.0f, upper, juce::Justification::centredBottom); }),
            0.95f);
        EXPECT_GE(coreMatch(image, scale, ui::textDim,
                            [&](juce::Graphics& g)
                            { inRadar(g, minus + "8.5", 8.5f, lower, juce::Justification::centredTop); }),
                  0.95f);
    }
}

//==============================================================================
// Warning chips.

struct Chips
{
    explicit Chips(int width) { chips.setSize(width, 150); }

    // Sets the given warnings active and lays out at once, so chips is ready to read.
    void activate(std::initializer_list<int> warnings)
    {
        for (const int k : warnings)
            chips.states[(size_t) k].active = true;
        chips.layoutChips();
    }

    WarnChips chips;
};

TEST(WarnChips, SixWarningsWrapOntoASecondLineOfChips)
{
    const LanguageGuard english(true);
    Chips c(220);
    c.activate({0, 1, 2, 3, 4, 5});
    const auto& chips = c.chips.chips;
    ASSERT_EQ(chips.size(), 6u);
    ASSERT_FLOAT_EQ(chips[0].y, 28.0f);
    const auto wrapped =
        std::find_if(chips.begin(), chips.end(), [](const auto& chip) { return chip.y > 28.0f; });
    ASSERT_NE(wrapped, chips.end());
    // The second line is 21 below the first: 28 + 21 = 49.
    EXPECT_FLOAT_EQ(wrapped->y, 49.0f);
    const auto readable = WarnChips::readableBrick();
    // An unselected chip fills with brick at 0.16 over panel and writes its title in
    // readableBrick.
    const auto chipFill = ui::panel.overlaidWith(ui::brick.withAlpha(0.16f));

    for (const float scale : kScales)
    {
        const auto image = render(c.chips, scale);
        saveRender(image, "chips-six@" + juce::String(scale));
        for (const auto* chip : {&chips[0], &*wrapped})
        {
            EXPECT_TRUE(near(at(image, scale, chip->x + 4.0f, chip->y + 9.0f), chipFill, 2))
                << describe(at(image, scale, chip->x + 4.0f, chip->y + 9.0f));
            EXPECT_GE(textMatch(image, scale, readable, u8(gv::kWarningTexts[(size_t) chip->warning].titleEn),
                                ui::bold(9.5f), {chip->x, chip->y, chip->width, chip->height},
                                juce::Justification::centred, chipFill),
                      0.95f);
        }
        // y 47.5 lies between the first line's bottom, 28 + 18 = 46, and the second line's top at
        // 49.
        EXPECT_EQ(at(image, scale, 16.0f, 47.5f), ui::panel) << "a gap between the two lines";
    }
}

TEST(WarnChips, SelectedChipShowsTheDescriptionInsteadOfTheHistory)
{
    const LanguageGuard spanish(false);
    Chips c(302);
    c.chips.history = {{3, 12.0, 0.4}};
    c.activate({3, 5});
    c.chips.selected = 3;
    const auto& chips = c.chips.chips;
    ASSERT_EQ(chips.size(), 2u);

    for (const float scale : kScales)
    {
        const auto image = render(c.chips, scale);
        saveRender(image, "chips-selected@" + juce::String(scale));
        // The selected chip fills with solid brick and writes its title in bg.
        EXPECT_TRUE(near(at(image, scale, chips[0].x + 4.0f, 37.0f), ui::brick, 2));
        EXPECT_GE(textMatch(image, scale, ui::bg, u8(gv::kWarningTexts[3].titleEs), ui::bold(9.5f),
                            {chips[0].x, 28, chips[0].width, 18}, juce::Justification::centred, ui::brick),
                  0.95f);
        EXPECT_TRUE(near(at(image, scale, chips[1].x + 4.0f, 37.0f),
                         ui::panel.overlaidWith(ui::brick.withAlpha(0.16f)), 2));
        // With a selection, the panel shows the AVISOS header and the warning's Spanish
        // description in plain 12, up to four lines in 14, 54, 274, 80.
        EXPECT_GE(textMatch(image, scale, ui::textDim, "AVISOS", ui::bold(9.5f), {14, 10, 274, 14},
                            juce::Justification::centredLeft),
                  0.95f);
        EXPECT_GE(coreMatch(image, scale, ui::text,
                            [](juce::Graphics& g)
                            {
                                g.setFont(ui::plain(12.0f));
                                g.drawFittedText(u8(gv::kWarningTexts[3].descriptionEs), {14, 54, 274, 80},
                                                 juce::Justification::topLeft, 4, 1.0f);
                            }),
                  0.95f);
        // A match below 0.5 shows the history header is absent.
        EXPECT_LT(textMatch(image, scale, ui::textDim, "HISTORIAL  (1)", ui::bold(9.0f), {14, 50, 274, 13},
                            juce::Justification::centredLeft),
                  0.5f)
            << "no history while a chip is selected";
    }
}

TEST(WarnChips, HistoryListsTheNewestEntriesThatFit)
{
    const LanguageGuard english(true);
    Chips c(302);
    for (int i = 0; i < 100; ++i)
        c.chips.history.push_back({i % 6, 10.0 * i + 0.7, -0.5 + 0.01 * i});
    c.chips.layoutChips();
    const auto readable = WarnChips::readableBrick();
    const auto older = ui::text.withAlpha(0.8f);

    for (const float scale : kScales)
    {
        const auto image = render(c.chips, scale);
        saveRender(image, "chips-history@" + juce::String(scale));
        EXPECT_GE(textMatch(image, scale, ui::textDim, "All clear", ui::plain(12.5f), {14, 30, 274, 22},
                            juce::Justification::centredLeft),
                  0.95f);
        EXPECT_GE(textMatch(image, scale, ui::textDim, "HISTORY  (100)", ui::bold(9.0f), {14, 50, 274, 13},
                            juce::Justification::centredLeft),
                  0.95f);
        for (int line = 0; line < 5; ++line)
        {
            const auto& e = c.chips.history[(size_t) (99 - line)];
            const float y = 63.0f + 14.0f * (float) line;
            // Only the newest line uses readableBrick. Older lines use text at 0.8 alpha.
            const auto colour = line == 0 ? readable : older;
            EXPECT_GE(textMatch(image, scale, ui::textDim, WarnChips::historyTime(e.time), ui::bold(10.0f),
                                {14, y, 38, 14}, juce::Justification::centredLeft),
                      0.95f)
                << line;
            EXPECT_GE(textMatch(image, scale, colour, WarnChips::historyValue(e), ui::plain(11.0f),
                                {198, y, 90, 14}, juce::Justification::centredRight),
                      0.95f)
                << line;
            EXPECT_GE(textMatch(image, scale, colour, u8(gv::kWarningTexts[(size_t) e.warning].titleEn),
                                ui::plain(11.0f), {52, y, 146, 14}, juce::Justification::centredLeft),
                      0.95f)
                << line;
        }
        // 63 + 5 * 14 = 133, so the band 133..147 where a sixth line would go must be bare panel.
        for (int py = (int) (133 * scale); py < (int) (147 * scale); ++py)
            for (int px = (int) (14 * scale); px < (int) (288 * scale); ++px)
                ASSERT_EQ(image.getPixelAt(px, py), ui::panel)
                    << "a sixth line does not fit: " << px << ", " << py;
    }

    const LanguageGuard spanish(false);
    c.chips.history.clear();
    for (const float scale : kScales)
    {
        const auto image = render(c.chips, scale);
        EXPECT_GE(textMatch(image, scale, ui::textDim, "HISTORIAL", ui::bold(9.0f), {14, 50, 274, 13},
                            juce::Justification::centredLeft),
                  0.95f);
        EXPECT_GE(textMatch(image, scale, ui::textDim, u8("Sin avisos desde el \xc3\xbaltimo RESET"),
                            ui::plain(11.0f), {14, 63, 274, 16}, juce::Justification::centredLeft),
                  0.95f);
    }
}

TEST(WarnChips, ClicksSelectAndDeselectChips)
{
    const LanguageGuard english(true);
    Chips c(302);
    c.activate({0, 3, 5});
    std::vector<int> told;
    c.chips.onSelect = [&](int k) { told.push_back(k); };
    const auto centreOf = [&](size_t i)
    {
        const auto& chip = c.chips.chips[i];
        return juce::Point<float>(chip.x + chip.width / 2.0f, chip.y + chip.height / 2.0f);
    };

    OnScreen screen(c.chips);
    Pointer mouse(c.chips);
    // Chips for warnings 0, 3 and 5: index 1 is warning 3.
    mouse.click(centreOf(1));
    EXPECT_EQ(c.chips.selected, 3);
    mouse.click(centreOf(1));
    EXPECT_EQ(c.chips.selected, -1) << "the selected chip again clears the selection";
    mouse.click(centreOf(2));
    mouse.click(centreOf(0));
    EXPECT_EQ(c.chips.selected, 0) << "another chip takes the selection over";
    // One click in empty space below the chips and one just right of chip 0. Neither reaches
    // onSelect.
    mouse.click({200.0f, 120.0f});
    mouse.click({c.chips.chips[0].x + c.chips.chips[0].width + 2.0f, 37.0f});
    EXPECT_EQ(told, (std::vector<int>{3, -1, 5, 0})) << "clicks beside the chips change nothing";
    EXPECT_EQ(c.chips.selected, 0);
}

//==============================================================================

TEST(MeterViews, EveryThemeDrawsFromItsOwnTable)
{
    for (int id = 0; id < gv::kThemeCount; ++id)
    {
        const ThemeGuard theme(id);
        const auto& t = gv::themeColours(id);
        SCOPED_TRACE(gv::themeName(id, true));

        ScopeView scope;
        scope.setSize(170, 150);
        scope.points = sinePoints(1.0f, 0.0f);
        scope.updateGain();
        scope.correlation = 0.5;
        Strip s;
        // -0.05 is above the strip's true-peak ceiling, since it shows in brick.
        s.strip.snapshot.maxTruePeakDb = -0.05;
        // At -30 the arc ends near 87 degrees, so the probe at 300 degrees shows only the track.
        s.strip.radar.integrated = -30.0;
        Chips c(302);
        c.activate({0, 1, 2, 3, 4, 5});
        c.chips.selected = 4;

        for (const float scale : kScales)
        {
            const auto scopeImage = render(scope, scale);
            EXPECT_EQ(at(scopeImage, scale, 5, 75), t.panel);
            EXPECT_EQ(at(scopeImage, scale, 60, 124), t.panel2);
            EXPECT_EQ(at(scopeImage, scale, 110, 124), t.live);

            const auto stripImage = render(s.strip, scale);
            EXPECT_EQ(at(stripImage, scale, 170, 57), t.panel);
            // (76, 92) is 17 below the radar centre, inside its centre disc.
            EXPECT_EQ(at(stripImage, scale, 76, 92), t.panel) << "centre disc";
            const auto track = radarPoint(66.5f, 300.0f);
            EXPECT_TRUE(near(at(stripImage, scale, track.x, track.y), t.panel2, 2));
            EXPECT_GE(valueMatch(stripImage, scale, t.brick, ui::fmtDb(-0.05, 1), s.valueCell(0, 1)), 0.95f);
            // The integrated cell reads fmtDb(-100.0, 1) in live from a snapshot that was not set.
            EXPECT_GE(valueMatch(stripImage, scale, t.live, ui::fmtDb(-100.0, 1), s.valueCell(1, 0)), 0.95f);

            const auto chipsImage = render(c.chips, scale);
            EXPECT_EQ(at(chipsImage, scale, 8, 140), t.panel);
            for (const auto& chip : c.chips.chips)
                EXPECT_TRUE(near(at(chipsImage, scale, chip.x + 4.0f, chip.y + 9.0f),
                                 chip.warning == 4 ? t.brick : t.panel.overlaidWith(t.brick.withAlpha(0.16f)),
                                 2));
            if (scale == 2.0f)
            {
                const juce::String name(gv::themeName(id, true));
                saveRender(scopeImage, "theme-" + name + "-scope@2");
                saveRender(stripImage, "theme-" + name + "-meters@2");
                saveRender(chipsImage, "theme-" + name + "-chips@2");
            }
        }
    }
}

} // namespace
