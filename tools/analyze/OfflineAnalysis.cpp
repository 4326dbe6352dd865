#include "OfflineAnalysis.h"

#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace gvtool
{

namespace
{
constexpr int kBlockSize = 512;

std::string number(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

/** Waits until the analysis thread has room for one more block, so no sample is dropped however fast
    the file is read. */
void waitForFifoRoom(GrivoAudioProcessor& processor)
{
    while (processor.analysis.fifo.getFreeSpace() < kBlockSize && processor.analysis.isThreadRunning())
        juce::Thread::sleep(1);
}
} // namespace

OfflineReport analyse(juce::AudioFormatReader& reader, const std::string& name)
{
    OfflineReport report;
    report.file = name;
    report.sampleRate = reader.sampleRate;
    report.channels = (int) reader.numChannels;
    report.seconds = reader.sampleRate > 0.0 ? (double) reader.lengthInSamples / reader.sampleRate : 0.0;

    auto processor = std::make_unique<GrivoAudioProcessor>();
    const auto set = report.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor->setBusesLayout(layout);
    processor->prepareToPlay(reader.sampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer(report.channels, kBlockSize);
    juce::MidiBuffer midi;
    const auto& mailbox = processor->analysis.meterMailbox;
    float samplePeak = 0.0f;

    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += kBlockSize)
    {
        const int n = (int) juce::jmin<juce::int64>(kBlockSize, reader.lengthInSamples - pos);
        buffer.setSize(report.channels, n, false, false, true);
        reader.read(&buffer, 0, n, pos, true, report.channels > 1);

        for (int ch = 0; ch < report.channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = std::abs(buffer.getSample(ch, i));
                if (x <= std::numeric_limits<float>::max())
                    samplePeak = juce::jmax(samplePeak, x);
            }

        waitForFifoRoom(*processor);
        processor->processBlock(buffer, midi);
        report.momentaryMaxLufs = juce::jmax(report.momentaryMaxLufs, (double) mailbox.momentaryLufs.load());
        report.shortTermMaxLufs = juce::jmax(report.shortTermMaxLufs, (double) mailbox.shortTermLufs.load());
    }

    report.integratedLufs = mailbox.integratedLufs.load();
    report.truePeakMaxDbtp = mailbox.maxPeakDb.load();
    report.samplePeakDbfs = samplePeak > 0.0f ? 20.0 * std::log10((double) samplePeak) : -240.0;
    return report;
}

std::string toJson(const OfflineReport& r)
{
    std::string json = "{\"file\":";
    json += juce::JSON::toString(juce::var(juce::String::fromUTF8(r.file.c_str())), true).toStdString();
    json += ",\"sampleRate\":" + number(r.sampleRate, 0);
    json += ",\"channels\":" + std::to_string(r.channels);
    json += ",\"seconds\":" + number(r.seconds, 3);
    json += ",\"integratedLufs\":" + number(r.integratedLufs, 2);
    json += ",\"momentaryMaxLufs\":" + number(r.momentaryMaxLufs, 2);
    json += ",\"shortTermMaxLufs\":" + number(r.shortTermMaxLufs, 2);
    json += ",\"truePeakMaxDbtp\":" + number(r.truePeakMaxDbtp, 2);
    json += ",\"samplePeakDbfs\":" + number(r.samplePeakDbfs, 2);
    json += "}";
    return json;
}

} // namespace gvtool
