/*
 * Table-driven checks of the text helpers that show levels, plain numbers, times, note names,
 * tooltips and setting values, and of `Knob::parse`, which reads typed text back as a number. Each
 * case runs one value through a formatter and compares the result with the expected text. The
 * expected texts are narrow literals holding UTF-8 bytes, and `u8` decodes them. Split literals
 * such as `"\xe2\x88\x92" "3.3"` are needed because a `\x` escape keeps consuming hex digits, so a
 * following "3" would be absorbed into the escape.
 */
#include "Themes.h"
#include "controls/Knob.h"
#include "settingsui/Formats.h"

#include <gtest/gtest.h>

namespace
{

// Decodes the expected bytes as UTF-8, since these literals hold multi-byte sequences that a plain
// `const char*` conversion to `juce::String` does not read as UTF-8.
juce::String u8(const char* text)
{
    return juce::String::fromUTF8(text);
}

TEST(Formats, LevelsUseTheMinusSignAndRoundToAnUnsignedZero)
{
    struct Case
    {
        double v;
        int decimals;
        const char* expected;
    };
    // Rounding comes before the sign is chosen: -0.04 at one decimal gives "0.0" with no sign.
    // -98.96 gives the signed "99.0", while both -99.0 and -120.0 give the floor text. 1234567 at
    // zero decimals gives "1.23457e+06".
    const Case cases[] = {
        {-0.04, 1, "0.0"},
        {-3.27, 1,
         "\xe2\x88\x92"
         "3.3"},
        {-120.0, 1, "\xe2\x88\x92\xe2\x88\x9e"},
        {-99.0, 2, "\xe2\x88\x92\xe2\x88\x9e"},
        {-98.96, 1,
         "\xe2\x88\x92"
         "99.0"},
        {-72.0, 0,
         "\xe2\x88\x92"
         "72"},
        {-72.4, 0,
         "\xe2\x88\x92"
         "72.4"},
        {0.3, 0, "0"},
        {3.0, 1, "3.0"},
        {0.004, 2, "0.00"},
        {12.5, 3, "12.500"},
        {1234567.0, 0, "1.23457e+06"},
        {0.0, 1, "0.0"},
        {-0.0, 1, "0.0"},
    };
    for (const auto& c : cases)
    {
        // `EXPECT_EQ` alone would not say which row failed, so each failure is labelled with its
        // value and decimals.
        SCOPED_TRACE(testing::Message() << c.v << " with " << c.decimals);
        EXPECT_EQ(ui::fmtDb(c.v, c.decimals), u8(c.expected));
    }

    // NaN gives the same floor text as -120 dB.
    EXPECT_EQ(ui::fmtDb(std::numeric_limits<double>::quiet_NaN(), 1), u8("\xe2\x88\x92\xe2\x88\x9e"));
    // `fmtCorr` always shows two decimals. -0.004 rounds to "0.00" and takes no sign.
    EXPECT_EQ(ui::fmtCorr(-0.5), u8("\xe2\x88\x92"
                                    "0.50"));
    EXPECT_EQ(ui::fmtCorr(1.0), "1.00");
    EXPECT_EQ(ui::fmtCorr(-0.004), "0.00");
}

TEST(Formats, PlainNumbersUseTheMinusSignAndNeverShowANegativeZero)
{
    struct Case
    {
        double v;
        int decimals;
        const char* expected;
    };
    // Half a unit rounds to zero here too: -0.5 at no decimals gives "0". NaN gives "0.0", unlike
    // `fmtDb`, which shows its floor text for NaN.
    const Case cases[] = {
        {-0.04, 1, "0.0"},
        {-0.5, 0, "0"},
        {-0.004, 2, "0.00"},
        {-1.26, 1,
         "\xe2\x88\x92"
         "1.3"},
        {-8.48, 0,
         "\xe2\x88\x92"
         "8"},
        {8.46, 0, "8"},
        {12.0, 1, "12.0"},
        {std::numeric_limits<double>::quiet_NaN(), 1, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::fmtNumber(c.v, c.decimals), u8(c.expected)) << c.v << " with " << c.decimals;
}

TEST(Formats, TimesRoundToWholeSeconds)
{
    // 59.6 s rounds to 60 s and so carries into "1 min 0 s". Minutes never carry into hours: 3600
    // s gives "60 min 0 s". Infinity gives "0 s".
    const std::pair<double, const char*> cases[] = {
        {59.6, "1 min 0 s"},  {59.4, "59 s"},         {0.0, "0 s"},
        {125.0, "2 min 5 s"}, {3600.0, "60 min 0 s"}, {std::numeric_limits<double>::infinity(), "0 s"}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(ui::fmtTime(seconds), expected) << seconds;
}

TEST(Formats, NoteNamesGiveTheNearestNoteAndCents)
{
    // 440 Hz is A4 at +0c, and 27.5 Hz is four octaves down at A0. 430 Hz is nearest A4 with a
    // signed -40c. Zero, negative and infinite frequencies give an empty text.
    const std::pair<double, const char*> cases[] = {{440.0, "A4 +0c"},
                                                    {1000.0, "B5 +21c"},
                                                    {100.0, "G2 +35c"},
                                                    {27.5, "A0 +0c"},
                                                    {430.0, "A4 \xe2\x88\x92"
                                                            "40c"},
                                                    {261.6256, "C4 +0c"},
                                                    {0.0, ""},
                                                    {-5.0, ""},
                                                    {std::numeric_limits<double>::infinity(), ""}};
    for (const auto& [hz, expected] : cases)
        EXPECT_EQ(ui::noteName(hz), u8(expected)) << hz;
}

TEST(Formats, TipsHoldSpanishThenEnglish)
{
    // Tip text is the Spanish text, then character 0x1f, then the English text. A null side
    // becomes empty, and the separator is still written.
    EXPECT_EQ(ui::tip("Hola", "Hello"), juce::String("Hola") + juce::String::charToString(0x1f) + "Hello");
    EXPECT_EQ(ui::tip(nullptr, "Only"), juce::String::charToString(0x1f) + "Only");
    EXPECT_EQ(ui::tip("Ca\xc3\xb1"
                      "a",
                      nullptr),
              u8("Ca\xc3\xb1"
                 "a") +
                  juce::String::charToString(0x1f));
}

TEST(KnobParse, TypedTextsReadAsNumbers)
{
    // In these cases a comma works as the decimal point. A k or K right after the number
    // multiplies by 1000, so "1.5 kHz" gives 1500, while "538 ms" stays 538. Surrounding spaces
    // are ignored. Reading stops at a second dot or at a minus after digits, so "1.2.3" gives 1.2
    // and "5-3" gives 5. Text with no number, such as "", "-" or "k", gives 0.
    const std::pair<const char*, double> cases[] = {{"2,5k", 2500.0},
                                                    {"\xe2\x88\x92"
                                                     "12 dB",
                                                     -12.0},
                                                    {"-12 dB", -12.0},
                                                    {"1.5 kHz", 1500.0},
                                                    {"abc", 0.0},
                                                    {"", 0.0},
                                                    {"   ", 0.0},
                                                    {"  42  ", 42.0},
                                                    {"\xe2\x88\x92"
                                                     "6,5",
                                                     -6.5},
                                                    {"2k", 2000.0},
                                                    {"2K", 2000.0},
                                                    {"999", 999.0},
                                                    {"1.2.3", 1.2},
                                                    {"-", 0.0},
                                                    {".5", 0.5},
                                                    {"5-3", 5.0},
                                                    {"k", 0.0},
                                                    {"538 ms", 538.0},
                                                    {"20.0 kHz", 20000.0}};
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ(Knob::parse(u8(text)), expected) << text;
}

} // namespace

TEST(Formats, SettingsUnits)
{
    struct Case
    {
        juce::String shown;
        const char* expected;
    };
    // `fmtHz` switches to kHz with one decimal at 1000 Hz. Below 100 Hz it shows one decimal
    // (99.94 gives 99.9); from 100 Hz up it shows none (440.4 gives 440). `fmtMs` takes seconds
    // and shows whole milliseconds (0.0106 gives 11). `fmtDbU` follows the level sign rules and
    // appends " dB".
    const Case cases[] = {
        {ui::fmtHz(1500.0), "1.5 kHz"},
        {ui::fmtHz(1000.0), "1.0 kHz"},
        {ui::fmtHz(63.2), "63.2 Hz"},
        {ui::fmtHz(99.94), "99.9 Hz"},
        {ui::fmtHz(440.4), "440 Hz"},
        {ui::fmtHz(100.0), "100 Hz"},
        {ui::fmtMs(0.538), "538 ms"},
        {ui::fmtMs(0.0106), "11 ms"},
        {ui::fmtSec(1.0), "1.0 s"},
        {ui::fmtSec(0.26), "0.3 s"},
        {ui::fmtDbU(-3.45), "\xe2\x88\x92"
                            "3.5 dB"},
        {ui::fmtDbU(-0.04), "0.0 dB"},
        {ui::fmtDbU(12.0), "12.0 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, u8(c.expected));
}
