#pragma once

// The checks every format of the built plug-in passes the same way, whichever host loads it.

#include "HostedFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>

namespace gvtest
{

juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);

/** A curve of the trace grid: 290 points falling from `level` by 0.01 dB a point, then 4 without data. */
juce::String curveText(double level);

/** Adds a project's settings and traces to a "GRIVO" document: a few view and warning settings, two rows
    (row 2 with two sections, row 5 the ★ reference) and a delta pair on a section. Returns the "TRACES"
    element. */
juce::XmlElement* addSampleProject(juce::XmlElement& grivo);

/** Checks that `grivo` holds everything addSampleProject put in. */
void expectSampleProject(const juce::XmlElement& grivo);

/** Output equals input bit for bit, NaN, infinities and denormals included, at 44.1, 48 and 96 kHz, in
    every channel set of `sets`, for blocks of 0 to 4096 samples. */
void expectBitExactPassThrough(const HostedFormat& format, std::initializer_list<juce::AudioChannelSet> sets);

/** Prepares `plugin` and plays four blocks of a different sine in each of two channels; with `compare`,
    each block must come out bit for bit as it went in. Releases the plug-in afterwards. */
void playStereoBlocks(juce::AudioPluginInstance& plugin, bool compare);

/** The host's state of a fresh instance loads into another one unchanged, and garbage changes nothing. */
void expectStateRoundTrip(const HostedFormat& format);

/** Settings, stored traces and the delta pair survive the wrapper; a malformed row is skipped. */
void expectSettingsTracesAndDeltaPairSurvive(const HostedFormat& format);

/** The editor opens at the design size and closes, twice, without being put on the screen; the size
    saved with the project stays the design size. */
void expectEditorOpensAndCloses(const HostedFormat& format);

/** The editor on the X display while audio runs: clicks through the plug-in's own window, resizes within
    the limits, remembers its size in the state and reopens at it. Skipped without a display. */
void expectEditorWorksWhileAudioRuns(const HostedFormat& format);

} // namespace gvtest
