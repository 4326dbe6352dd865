#include "AudioFileOpener.h"

#include <algorithm>
#include <array>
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
    const auto present = framesPresent(*opened.reader, *watch);
    if (present >= 0 && present < opened.reader->lengthInSamples)
        opened.reader->lengthInSamples = present;
    return opened;
}

} // namespace gv
