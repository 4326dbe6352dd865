#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace gv
{

/** An audio file opened for reading. JUCE's readers pad whatever a file lacks with zeros, so a file cut
    short (half copied, half downloaded) would read as if its missing part were silence; here the
    reader's length is cut to the sample frames the file really holds, and the length its header
    claims is kept beside it. */
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    /** Sample frames the header claims; equals the reader's length unless the data ends early. */
    juce::int64 claimedLength = 0;

    bool truncated() const noexcept { return reader != nullptr && reader->lengthInSamples < claimedLength; }
};

/** Opens `file` with the first registered format whose extensions match that can read it and, with
    `anyFormat`, else with any registered format that can; a null reader when none can. For the
    uncompressed formats (WAV, AIFF) the reader's length is cut to the whole frames between the start of
    the audio data and the end of the file; for FLAC, to the samples of the whole frames that decode
    before the stream ends or is damaged. */
OpenedAudioFile openAudioFile(const juce::AudioFormatManager& formats, const juce::File& file,
                              bool anyFormat = false);

} // namespace gv
