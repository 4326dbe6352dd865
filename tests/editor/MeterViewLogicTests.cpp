/*
 * Tests the non-drawing logic behind the meter views. It covers the scope's automatic gain, the
 * PLR and warning-history texts, the brick colour that warning text uses on each theme, and how
 * the warning chips are laid out and selected. The tests set the public fields of ScopeView and
 * WarnChips directly and call updateGain or layoutChips to step the logic once, then read the
 * fields back. The language, and in one test the theme, is global state that guards or explicit
 * resets restore afterwards.
 */
#include "MeterStrip.h"
#include "ScopeView.h"
#include "Themes.h"
#include "WarnChips.h"
#include "analysis/WarningTexts.h"
#include "editor/PrefsGuards.h"

#include <gtest/gtest.h>

namespace
{

juce::String u8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Three points whose largest absolute coordinate is `largest`, in the second point's mid. The gain
// aims at 0.9 divided by it: 0.45 aims at 2.0.
std::vector<gv::ScopePoint> pointsUpTo(float largest)
{
    return {{0.1f * largest, 0.0f}, {0.0f, -largest}, {0.5f * largest, 0.2f * largest}};
}

TEST(ScopeGain, DropsAtOnceClimbsByATenthAndRestartsAfterSilence)
{
    ScopeView scope;

    scope.updateGain();
    // With no points the target is 0.9 / 0.0001 = 9000, and first marks that the next points may
    // set the gain at once.
    EXPECT_NEAR(scope.gain, 0.9 / 1.0e-4, 0.01) << "no points aim at 0.9 / 0.0001";
    EXPECT_TRUE(scope.first);

    scope.points = pointsUpTo(0.45f);
    scope.updateGain();
    EXPECT_NEAR(scope.gain, 2.0, 1e-6) << "the first points after none are not blown up to the clamp";
    EXPECT_FALSE(scope.first);

    scope.points = pointsUpTo(0.9f);
    scope.updateGain();
    // Points twice as loud aim at 1.0, and a drop is taken in one step.
    EXPECT_NEAR(scope.gain, 1.0, 1e-6) << "a louder signal shrinks the picture at once";

    scope.points = pointsUpTo(0.09f);
    scope.updateGain();
    // Points of 0.09 aim at 10. A rise closes a tenth of the gap: 1 + 0.9 = 1.9, then 1.9 + 0.81 =
    // 2.71.
    EXPECT_NEAR(scope.gain, 1.0 + 0.1 * (10.0 - 1.0), 1e-5) << "a quieter one grows it by a tenth";
    scope.updateGain();
    EXPECT_NEAR(scope.gain, 1.9 + 0.1 * (10.0 - 1.9), 1e-5);

    scope.points.clear();
    scope.updateGain();
    // Silence aims at 9000 again but still climbs by a tenth, to about 902.4, and sets first so
    // that the next signal jumps straight to its own gain.
    EXPECT_NEAR(scope.gain, 2.71 + 0.1 * (9000.0 - 2.71), 0.01) << "silence climbs slowly towards 9000";
    EXPECT_TRUE(scope.first);
}

TEST(MeterTexts, PlrNeedsAnIntegratedLoudnessAndATruePeak)
{
    // PLR is the true peak less the integrated loudness, to one decimal: -0.3 - (-9.0) = 8.7, and
    // 1.34 + 6.0 = 7.34 gives 7.3.
    EXPECT_EQ(MeterStrip::plrText(-0.3, -9.0), "8.7");
    EXPECT_EQ(MeterStrip::plrText(1.34, -6.0), "7.3");
    // -69.9 still counts as a measured loudness. -70 and below, or a true peak of -240, give the
    // placeholder string instead.
    EXPECT_EQ(MeterStrip::plrText(-0.3, -69.9), "69.6");
    EXPECT_EQ(MeterStrip::plrText(-0.3, -70.0), u8("\xe2\x80\x94"));
    EXPECT_EQ(MeterStrip::plrText(-240.0, -9.0), u8("\xe2\x80\x94"));
    // A true peak below the loudness (a K-weighting lift) reads with the minus sign, never as "-0.0".
    EXPECT_EQ(MeterStrip::plrText(-3.0, -1.74), u8("\xe2\x88\x92"
                                                   "1.3"));
    // -0.3 - (-0.28) = -0.02 rounds to zero and is written without a sign.
    EXPECT_EQ(MeterStrip::plrText(-0.3, -0.28), "0.0");
}

TEST(WarnTexts, HistoryTimesAreTruncatedMinutesAndPaddedSeconds)
{
    // Minutes are truncated and never roll over into hours: 75.9 s gives 1:15 and 7322 s gives
    // 122:02. Seconds are always two digits.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0:00"},     {5.5, "0:05"},     {75.9, "1:15"},
        {3599.9, "59:59"}, {3600.0, "60:00"}, {7322.0, "122:02"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(WarnChips::historyTime(seconds), expected) << seconds;
}

TEST(WarnTexts, HistoryValuesNameTheirMeasure)
{
    const char* minus = "\xe2\x88\x92";
    struct Case
    {
        gv::Warn warning;
        double value;
        juce::String expected;
    };
    // Correlations use two decimals and dB values one. True peak and loudness negatives use the
    // minus string. True peak gets "+" only when it is not negative before rounding, so -0.04
    // reads "0.0 dBTP", while 0.0 reads "+0.0 dBTP".
    const Case cases[] = {
        {gv::Warn::BassWide, 0.123, "corr 0.12"},
        {gv::Warn::BassPhase, -0.456, "corr " + u8(minus) + "0.46"},
        {gv::Warn::MonoLoss, 4.04, "4.0 dB"},
        {gv::Warn::TruePeak, 0.34, "+0.3 dBTP"},
        {gv::Warn::TruePeak, 0.0, "+0.0 dBTP"},
        {gv::Warn::TruePeak, -0.26, u8(minus) + "0.3 dBTP"},
        {gv::Warn::Loudness, -6.44, u8(minus) + "6.4 LUFS"},
        {gv::Warn::Crushed, 5.96, "PLR 6.0 dB"},
        {gv::Warn::Crushed, -0.04, "PLR 0.0 dB"},
        {gv::Warn::Crushed, -1.26, "PLR " + u8(minus) + "1.3 dB"},
        {gv::Warn::TruePeak, -0.04, "0.0 dBTP"},
        {gv::Warn::BassPhase, -0.004, "corr 0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WarnChips::historyValue({(int32_t) c.warning, 1.0, c.value}), c.expected)
            << (int) c.warning << " " << c.value;
}

TEST(WarnTexts, ReadableBrickIsBrighterOnDarkPanelsAndUnchangedOnLight)
{
    const auto channels = [](juce::Colour c) {
        return std::array<int, 3>{c.getRed(), c.getGreen(), c.getBlue()};
    };
    for (int id = 0; id < gv::kThemeCount; ++id)
    {
        ui::currentTheme = id;
        ui::applyTheme(false);
        const auto brick = channels(gv::themeColours(id).brick);
        const auto readable = channels(WarnChips::readableBrick());
        for (size_t i = 0; i < 3; ++i)
        {
            // Theme 4 keeps brick as it is. Every other theme closes a fifth of the gap to white:
            // a channel of 155 becomes 255 - 0.8 * 100 = 175.
            const double expected = id == 4 ? brick[i] : 255.0 - 0.8 * (255.0 - brick[i]);
            EXPECT_NEAR(readable[i], expected, 1.0) << "theme " << id << " channel " << i;
        }
    }
    // Theme 0 is applied again, then the cached theme is left at -1 so that the next test reads it
    // afresh.
    ui::currentTheme = 0;
    ui::applyTheme(false);
    ui::currentTheme = -1;
}

TEST(ChipLayout, ActiveWarningsLineUpAndWrapTwentyOnePixelsLower)
{
    const LanguageGuard english(true);
    const auto font = ui::bold(9.5f);
    // A chip's width is its English title in bold 9.5 plus 16 of padding.
    const auto width = [&](int k)
    { return font.getStringWidthFloat(u8(gv::kWarningTexts[(size_t) k].titleEn)) + 16.0f; };

    WarnChips chips;
    chips.setSize(1000, 150);
    // Chips follow warning index order from x 14 on the line at y 28, each 18 high, with 5 between
    // neighbours.
    chips.states[1].active = chips.states[4].active = true;
    chips.layoutChips();
    ASSERT_EQ(chips.chips.size(), 2u);
    EXPECT_EQ(chips.chips[0].warning, 1);
    EXPECT_FLOAT_EQ(chips.chips[0].x, 14.0f);
    EXPECT_FLOAT_EQ(chips.chips[0].y, 28.0f);
    EXPECT_FLOAT_EQ(chips.chips[0].width, width(1));
    EXPECT_FLOAT_EQ(chips.chips[0].height, 18.0f);
    EXPECT_EQ(chips.chips[1].warning, 4);
    EXPECT_FLOAT_EQ(chips.chips[1].x, 14.0f + width(1) + 5.0f);
    EXPECT_FLOAT_EQ(chips.chips[1].y, 28.0f);

    // Six warnings in a narrow panel: every line starts at 14 and stays inside W - 14 unless a chip is
    // wider than the whole line.
    for (auto& s : chips.states)
        s.active = true;
    chips.setSize(260, 150);
    chips.layoutChips();
    ASSERT_EQ(chips.chips.size(), 6u);
    float y = 28.0f;
    for (size_t i = 0; i < chips.chips.size(); ++i)
    {
        const auto& c = chips.chips[i];
        EXPECT_EQ(c.warning, (int) i);
        if (i > 0 && c.y > chips.chips[i - 1].y)
        {
            EXPECT_FLOAT_EQ(c.y, y + 21.0f) << i;
            EXPECT_FLOAT_EQ(c.x, 14.0f) << i;
            y = c.y;
        }
        EXPECT_LE(c.x + c.width, 260.0f - 14.0f) << i;
    }
    EXPECT_GT(chips.chips.back().y, 28.0f) << "they wrapped";

    // At width 60 every chip is wider than the line, so chip i sits alone at y = 28 + 21 * i.
    chips.setSize(60, 150);
    chips.layoutChips();
    for (size_t i = 0; i < chips.chips.size(); ++i)
    {
        EXPECT_FLOAT_EQ(chips.chips[i].x, 14.0f) << "a chip wider than the line gets a line of its own";
        EXPECT_FLOAT_EQ(chips.chips[i].y, 28.0f + 21.0f * (float) i);
    }
}

TEST(ChipLayout, ASelectionWhoseWarningClearedIsDropped)
{
    const LanguageGuard spanish(false);
    WarnChips chips;
    chips.setSize(300, 150);
    std::vector<int> told;
    chips.onSelect = [&](int k) { told.push_back(k); };

    chips.states[2].active = chips.states[3].active = true;
    // The selection names warning 3, which stays active, so layout keeps it and calls nothing
    // back.
    chips.selected = 3;
    chips.layoutChips();
    EXPECT_EQ(chips.selected, 3);
    EXPECT_TRUE(told.empty()) << "an active selection stays and is not announced";
    EXPECT_FLOAT_EQ(chips.chips[0].width,
                    ui::bold(9.5f).getStringWidthFloat(u8(gv::kWarningTexts[2].titleEs)) + 16.0f)
        << "chips are as wide as their title in the language shown";

    chips.states[3].active = false;
    chips.layoutChips();
    // Once warning 3 clears, layout resets the selection to -1 and reports -1 once through
    // onSelect.
    EXPECT_EQ(chips.selected, -1);
    EXPECT_EQ(told, std::vector<int>{-1});
    ASSERT_EQ(chips.chips.size(), 1u);
    EXPECT_EQ(chips.chips[0].warning, 2);

    // A second layout with nothing selected reports nothing.
    chips.layoutChips();
    EXPECT_EQ(told.size(), 1u) << "no selection, nothing more to tell";
}

} // namespace
