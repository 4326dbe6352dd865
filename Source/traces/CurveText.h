#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gv
{

/** The value in fixed notation with the given decimals, independent of the locale ("nan" or "inf" for a
    value that is not finite, which no reader accepts as a number). */
std::string fixedText(double value, int decimals);

/** The curve as the saved state holds it: one token per point separated by single spaces, "x" for a point
    without data and otherwise the value in fixed notation with 2 decimals, limited to -300..50 dB so that
    every curve written reads back. Empty for an empty curve. */
std::string curveText(const std::vector<double>& db);

/** Reads a curve written by curveText. Every token must be "x" or a complete finite number within
    -300..50 (one leading "+" allowed). A text without any data point gives an empty curve, accepted only
    when emptyAllowed; otherwise exactly kGridPoints tokens are needed. out is written only on success. */
bool parseCurveText(std::string_view text, bool emptyAllowed, std::vector<double>& out);

} // namespace gv
