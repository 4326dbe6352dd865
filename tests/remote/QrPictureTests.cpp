/*
 * Checks the QR helpers. It confirms the cell and side sizes qrCellSize and qrSide give for codes
 * of 21 to 177 modules. It checks that drawQrCode fills exactly a qrSide square with a quiet zone
 * and one cell per module, in two themes and at scales 1 and 2. It also checks that qrCodeOf fits
 * the page address and refuses text that is too long.
 */
#include "../editor/PrefsGuards.h"
#include "remote/QrPicture.h"

#include <gtest/gtest.h>

namespace
{
/** A code of exactly `version` (4·version + 17 modules a side). */
qrcodegen::QrCode codeOfVersion(int version)
{
    // The minimum and maximum version are both `version`, so the size is fixed: version 2 gives 25
    // modules and version 15 gives 77.
    return qrcodegen::QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments("http://10.0.0.5:8270/"),
                                             qrcodegen::QrCode::Ecc::MEDIUM, version, version);
}

/** Draws `code` at (24, 62) on an opaque magenta image, so that anything outside the square shows. */
juce::Image drawn(const qrcodegen::QrCode& code, float scale)
{
    // The square starts at (24, 62), so the extra 24 + 62 leaves a magenta strip to its right and
    // below. That is where overdraw would show.
    const int side = 24 + 62 + gvr::qrSide(code.getSize());
    juce::Image image(juce::Image::RGB, juce::roundToInt(side * scale), juce::roundToInt(side * scale), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::magenta);
    g.addTransform(juce::AffineTransform::scale(scale));
    gvr::drawQrCode(g, code, {24, 62});
    return image;
}
} // namespace

TEST(QrPicture, CellsAreAsLargeAsFit250PixelsButNeverBelowFour)
{
    // The side is cell·(modules + 8), since four quiet-zone modules lie on each side. For example,
    // 21 modules take cell 8 to give 232, because 9·29 = 261 would pass 250. At 77 modules the
    // minimum cell of 4 gives 340, more than 250.
    struct Case
    {
        int modules, cell, side;
    } cases[] = {{21, 8, 232}, {25, 7, 231}, {29, 6, 222}, {37, 5, 225},
                 {45, 4, 212}, {53, 4, 244}, {77, 4, 340}, {177, 4, 740}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(gvr::qrCellSize(c.modules), c.cell) << c.modules;
        EXPECT_EQ(gvr::qrSide(c.modules), c.side) << c.modules;
    }
}

TEST(QrPicture, EveryModuleIsDrawnInItsCellInsideAQuietZoneInEveryTheme)
{
    for (const int theme : {0, 4})
    {
        ThemeGuard shown(theme);
        // The lighter of bone and panel, the darker of bg and text.
        const auto light = theme == 0 ? ui::bone : ui::panel;
        const auto dark = theme == 0 ? ui::bg : ui::text;
        for (const int version : {2, 15})
            for (const float scale : {1.0f, 2.0f})
            {
                const auto code = codeOfVersion(version);
                const int n = code.getSize(), cell = gvr::qrCellSize(n), side = gvr::qrSide(n);
                ASSERT_EQ(n, version == 2 ? 25 : 77);
                const auto image = drawn(code, scale);
                // Takes coordinates in unscaled layout units and multiplies by scale to find the
                // image pixel.
                const auto at = [&](double x, double y)
                { return image.getPixelAt((int) (x * scale), (int) (y * scale)); };
                const auto where = "theme " + std::to_string(theme) + ", " + std::to_string(n) +
                                   " modules, x" + std::to_string((int) scale);

                // The square, quiet zone included, and nothing beyond it.
                EXPECT_EQ(at(24, 62), light) << where;
                EXPECT_EQ(at(24 + side - 1, 62 + side - 1), light) << where;
                EXPECT_EQ(at(23, 62), juce::Colours::magenta) << where;
                EXPECT_EQ(at(24 + side, 62 + side - 1), juce::Colours::magenta) << where;
                EXPECT_EQ(at(24 + side - 1, 62 + side), juce::Colours::magenta) << where;

                // Each module's cell, at its first and last pixel and its centre.
                int wrong = 0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                    {
                        // The offset of four cells skips the quiet zone. For version 2 with cell
                        // 7, module (0, 0) starts at (52, 90).
                        const double x0 = 24 + (4 + x) * cell, y0 = 62 + (4 + y) * cell;
                        const auto expected = code.getModule(x, y) ? dark : light;
                        // Samples the cell's first pixel, its centre and its last device pixel. At
                        // scale 2 with cell 7, the last offset is 6.5, which lands on pixel 13 of
                        // 14.
                        for (const double d : {0.0, cell / 2.0, cell - 1.0 / scale})
                            wrong += at(x0 + d, y0 + d) != expected;
                    }
                EXPECT_EQ(wrong, 0) << where;
            }
    }
}

TEST(QrPicture, ThePageAddressFitsASmallCodeAndATooLongTextGivesNone)
{
    // This address with a key must fit a 29-module code at medium correction or better. 3000 bytes
    // exceed what the largest QR version holds, so qrCodeOf returns no value.
    const auto longest = gvr::qrCodeOf("http://192.168.255.255:8279/?k=ABCDEFGH");
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->getSize(), 29);
    EXPECT_GE(longest->getErrorCorrectionLevel(), qrcodegen::QrCode::Ecc::MEDIUM);
    EXPECT_FALSE(gvr::qrCodeOf(std::string(3000, 'x')).has_value());
}
