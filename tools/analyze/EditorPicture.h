#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace gvtool
{

/** grivo-analyze --png: runs one file through the processor on the audio clock and writes the editor
    as it looks at the end of the file to a PNG, without opening a window. `args` are the whole command
    line; returns the exit status (0, or 2 after saying why on stderr). */
int pictureMain(const juce::StringArray& args, juce::AudioFormatManager& formats);

/** Reads "WxH" (whole numbers); false for anything else. */
bool parseSize(const juce::String& text, int& width, int& height);

} // namespace gvtool
