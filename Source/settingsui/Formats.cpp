/*
 * Turns raw hertz, second and decibel values into unit-suffixed labels for the settings knobs,
 * rounding through fmtNumber and fmtDb.
 */
#include "Formats.h"

#include "Themes.h"

namespace ui
{

juce::String fmtHz(double hz)
{
    if (hz >= 1000.0)
        return fmtNumber(hz / 1000.0, 1) + " kHz";
    if (hz < 100.0)
        return fmtNumber(hz, 1) + " Hz";
    return fmtNumber(hz, 0) + " Hz";
}

juce::String fmtMs(double seconds)
{
    return fmtNumber(seconds * 1000.0, 0) + " ms";
}

juce::String fmtSec(double seconds)
{
    return fmtNumber(seconds, 1) + " s";
}

juce::String fmtDbU(double db)
{
    return fmtDb(db, 1) + " dB";
}

} // namespace ui
