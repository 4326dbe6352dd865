#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace gvtool
{

/** A short built-in stereo programme at 48 kHz, read like a file: 4 s of a 997 Hz tone at -20 dBFS,
    then 4 s of the tone at -10 dBFS with a little uncorrelated noise on each side. */
std::unique_ptr<juce::AudioFormatReader> makeDemoReader();

} // namespace gvtool
