/*
 * Encodes a text as a QR code and draws it. qrCellSize picks the pixels per module, qrSide derives
 * the side of the square from it, and drawQrCode fills the light square before drawing every dark
 * module on top.
 */
#include "QrPicture.h"

#include "Themes.h"

namespace gvr
{

std::optional<qrcodegen::QrCode> qrCodeOf(const std::string& text)
{
    try
    {
        return qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    }
    catch (const qrcodegen::data_too_long&)
    {
        // encodeText throws data_too_long when the text exceeds the largest version; that becomes
        // an empty optional.
        return std::nullopt;
    }
}

int qrCellSize(int modules)
{
    // A 25-module code plus 8 quiet modules gives 250 / 33 = 7 pixels per module and a 231-pixel
    // side; a 57-module code would give 3, raised to 4, and a 260-pixel side.
    return juce::jmax(4, 250 / (modules + 2 * kQrQuietModules));
}

int qrSide(int modules)
{
    return (modules + 2 * kQrQuietModules) * qrCellSize(modules);
}

void drawQrCode(juce::Graphics& g, const qrcodegen::QrCode& code, juce::Point<int> origin)
{
    const int modules = code.getSize();
    const int cell = qrCellSize(modules);
    const auto light =
        ui::perceivedBrightness(ui::bone) >= ui::perceivedBrightness(ui::panel) ? ui::bone : ui::panel;
    const auto dark =
        ui::perceivedBrightness(ui::bg) >= ui::perceivedBrightness(ui::text) ? ui::text : ui::bg;

    g.setColour(light);
    g.fillRect(origin.x, origin.y, qrSide(modules), qrSide(modules));

    g.setColour(dark);
    juce::RectangleList<int> cells;
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code.getModule(x, y))
                cells.addWithoutMerging({origin.x + (kQrQuietModules + x) * cell,
                                         origin.y + (kQrQuietModules + y) * cell, cell, cell});
    // The dark modules are collected first, so one fillRectList call draws them all.
    g.fillRectList(cells);
}

} // namespace gvr
