#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <qrcodegen/qrcodegen.hpp>

#include <optional>
#include <string>

namespace gvr
{

/** Modules of quiet zone on each side of a drawn code. */
constexpr int kQrQuietModules = 4;

/** The QR code of a text: segments chosen from the text (numeric, alphanumeric or bytes), error
    correction MEDIUM or better when the version allows, the smallest version of 1 to 40, mask chosen
    automatically. Nothing when the text does not fit. */
std::optional<qrcodegen::QrCode> qrCodeOf(const std::string& text);

/** Pixels per module for a code of `modules` modules a side: as large as lets the code with its quiet
    zone fit 250 pixels, but never below 4, so that a phone camera still resolves a large code. */
int qrCellSize(int modules);

/** Side in pixels of the drawn square, quiet zone included. */
int qrSide(int modules);

/** Draws the code with its quiet zone as a square whose top-left corner is `origin`: the light modules in
    the lighter of `ui::bone` and `ui::panel`, the dark ones in the darker of `ui::bg` and `ui::text`, so
    that every theme draws dark on light, as cameras expect. */
void drawQrCode(juce::Graphics& g, const qrcodegen::QrCode& code, juce::Point<int> origin);

} // namespace gvr
