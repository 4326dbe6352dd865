#pragma once

#include <juce_core/juce_core.h>

namespace ui
{

/** A frequency: "1.5 kHz" from 1000 Hz up, "63.2 Hz" below 100 Hz, "440 Hz" in between. */
juce::String fmtHz(double hz);

/** Seconds shown as whole milliseconds: "538 ms". */
juce::String fmtMs(double seconds);

/** Seconds with one decimal: "1.0 s". */
juce::String fmtSec(double seconds);

/** A level with one decimal and its unit, as `fmtDb` writes it: "−3.5 dB". */
juce::String fmtDbU(double db);

} // namespace ui
