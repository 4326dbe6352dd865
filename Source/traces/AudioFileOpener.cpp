#include "AudioFileOpener.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace gv
{

namespace
{
/** Passes every call through to the file's stream and remembers where the last seek went: the first
    sample read of a PCM reader seeks to the start of its audio data. */
class SeekWatch : public juce::InputStream
{
public:
    explicit SeekWatch(std::unique_ptr<juce::InputStream> s) : source(std::move(s)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    int read(void* destBuffer, int maxBytesToRead) override
    {
        return source->read(destBuffer, maxBytesToRead);
    }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 newPosition) override
    {
        lastSeek = newPosition;
        return source->setPosition(newPosition);
    }

    juce::int64 lastSeek = -1;

private:
    std::unique_ptr<juce::InputStream> source;
};

std::unique_ptr<juce::AudioFormatReader> readerFrom(juce::AudioFormat& format, const juce::File& file,
                                                    SeekWatch*& watch)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    // The format deletes the stream when it cannot read it; otherwise the reader owns it.
    auto* wrapped = new SeekWatch(std::move(stream));
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(wrapped, true));
    if (reader != nullptr)
        watch = wrapped;
    return reader;
}

/** Whole frames between the start of the audio data and the end of the file, for the formats whose
    frames lie one after another from a fixed offset; -1 for the others. */
juce::int64 framesPresent(juce::AudioFormatReader& reader, SeekWatch& watch)
{
    const auto name = reader.getFormatName();
    if (name != "WAV file" && name != "AIFF file")
        return -1;
    const juce::int64 frameBytes = (juce::int64) reader.numChannels * (juce::int64)(reader.bitsPerSample / 8);
    if (frameBytes <= 0 || reader.lengthInSamples <= 0)
        return -1;

    std::array<int, 2> sink{};
    std::array<int*, 2> channels{{&sink[0], &sink[1]}};
    watch.lastSeek = -1;
    reader.read(channels.data(), std::min(2, (int) reader.numChannels), 0, 1, false);
    const juce::int64 dataStart = watch.lastSeek;
    const juce::int64 total = watch.getTotalLength();
    if (dataStart < 0 || total < 0)
        return -1;
    return std::max<juce::int64>(0, (total - dataStart) / frameBytes);
}
/** One seek of libFLAC into a FLAC file, on a decoder of its own. */
class FlacProbe
{
public:
    explicit FlacProbe(const juce::File& file) : decoder(FLAC__stream_decoder_new())
    {
        if (decoder == nullptr)
            return;
        FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
        ready = FLAC__stream_decoder_init_file(decoder.get(), file.getFullPathName().toRawUTF8(), write,
                                               nullptr, error, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    }

    /** True when the frame holding `sample` is in the file and decodes. Seeking reads only a few frames
        around the target, however long the file. */
    bool reaches(juce::int64 sample)
    {
        return ready && FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) &&
               FLAC__stream_decoder_seek_absolute(decoder.get(), (FLAC__uint64) sample) && !damaged;
    }

private:
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                                const FLAC__int32* const[], void*)
    {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        static_cast<FlacProbe*>(self)->damaged = true;
    }

    struct Deleter
    {
        void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
    };
    std::unique_ptr<FLAC__StreamDecoder, Deleter> decoder;
    bool ready = false;
    bool damaged = false;
};

/** Samples a FLAC file holds when its frames end (or stop decoding) before the length in its header;
    -1 when it holds them all, when the header states no length, and for the other formats. */
juce::int64 flacFramesPresent(juce::AudioFormatReader& reader, const juce::File& file)
{
    if (reader.getFormatName() != "FLAC file" || reader.lengthInSamples <= 0)
        return -1;
    if (FlacProbe(file).reaches(reader.lengthInSamples - 1))
        return -1;

    // Every sample before `present` decodes and the one at `missing` does not: halve the gap.
    juce::int64 present = 0, missing = reader.lengthInSamples - 1;
    while (present < missing)
    {
        const auto middle = present + (missing - present) / 2;
        if (FlacProbe(file).reaches(middle))
            present = middle + 1;
        else
            missing = middle;
    }
    return present;
}
} // namespace

OpenedAudioFile openAudioFile(const juce::AudioFormatManager& formats, const juce::File& file, bool anyFormat)
{
    OpenedAudioFile opened;
    if (!file.existsAsFile())
        return opened;

    SeekWatch* watch = nullptr;
    for (int pass = 0; pass < (anyFormat ? 2 : 1) && opened.reader == nullptr; ++pass)
        for (int i = 0; i < formats.getNumKnownFormats() && opened.reader == nullptr; ++i)
        {
            auto* format = formats.getKnownFormat(i);
            if (format->canHandleFile(file) == (pass == 0))
                opened.reader = readerFrom(*format, file, watch);
        }
    if (opened.reader == nullptr)
        return opened;

    opened.claimedLength = opened.reader->lengthInSamples;
    auto present = framesPresent(*opened.reader, *watch);
    if (present < 0)
        present = flacFramesPresent(*opened.reader, file);
    if (present >= 0 && present < opened.reader->lengthInSamples)
        opened.reader->lengthInSamples = present;
    return opened;
}

} // namespace gv
