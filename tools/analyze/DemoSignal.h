#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace gvtool
{

/** Frequency of the demo's ringing resonance, Hz. */
constexpr double kDemoResonanceHz = 2500.0;

/** The built-in stereo programme at 48 kHz, read like a file: 36 s of a short song made in code, so
    that every view has something to show. A verse, a louder chorus, a quiet break without drums and a
    last chorus: a kick, a snare and hi-hats panned left and right, a mono bass line, a wide pad of
    partly correlated noise, and a steady tone at kDemoResonanceHz standing out of the mix as a
    resonance. Peaks stay below -1 dBFS, the lows are mono and the rest is wide without losing more
    than a decibel or two in mono, so that no warning fires; twelve 3 s blocks give a meaningful DR. */
std::unique_ptr<juce::AudioFormatReader> makeDemoReader();

} // namespace gvtool
