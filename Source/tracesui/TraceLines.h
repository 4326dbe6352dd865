#pragma once

#include "../Caption.h"
#include "../traces/Trace.h"
#include "../traces/TraceRef.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

// The texts the traces window builds from trace data: data lines, offsets, notices, proposed file names.
// Plain functions of their arguments, so that they are tested without a window.

namespace ui
{

/** A caption in the language in force. */
juce::String caption(const gv::Caption& c);

/** A caption in both languages, as tooltips and status messages hold them (Spanish, U+001F, English). */
juce::String both(const gv::Caption& c);

/** Two texts joined as `both` joins a caption's. */
juce::String both(const juce::String& es, const juce::String& en);

/** The part of a text held in both languages for the language asked for; a text without U+001F whole. */
juce::String inLanguage(const juce::String& both, bool english);

/** An offset as data lines and menus write it: "+1.5 dB", "−2.5 dB" (U+2212), "0.0 dB" for anything that
    rounds to zero. */
juce::String offsetText(double db);

/** A sample rate in kHz with one decimal, trailing zeros and point removed: "48 kHz", "44.1 kHz". */
juce::String rateText(double hz);

/** What a data line knows beyond the trace itself. */
struct LineState
{
    bool capturing = false;      ///< the row is being captured: the line describes the capture
    int closedSections = 0;      ///< sections already closed in that capture
    double captureSeconds = 0.0; ///< length of that capture
    gv::TraceMeta captureMeta;   ///< its meta
    bool taking = false;         ///< a take into the row is still collecting audio
    bool star = false;           ///< the row holds the star
};

/** The second line of a trace row: origin (or the capture), length, type, block, window, rate and
    channel, led by the star's matched offset or a row's own offset and by TAKING… while a take
    collects; items joined with " · ". */
juce::String dataLine(const gv::Trace& t, const LineState& state, bool english);

/** The notice shown after a row or section was replaced or removed: its name (or "Trace n"), the
    section, and " replaced" or " removed". */
juce::String replacedNotice(const std::string& rowName, gv::TraceRef ref, bool removed, bool english);

/** The file name proposed for saving a row: its name made legal for a file system, or "HUELLA n" when
    that leaves nothing, with ".gvh". */
juce::String rowFileName(const std::string& name, int row);

/** A chooser wildcard of every extension of every registered format ("*.wav;*.bwf;..."), each once,
    ignoring case. */
juce::String audioWildcard(const juce::AudioFormatManager& formats);

} // namespace ui
