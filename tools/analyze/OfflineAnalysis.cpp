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

/** Collects what every publication of the analysis thread says about the whole run. */
class SnapshotLog
{
public:
    /** Takes the newest publication if there is one the log has not seen. */
    bool poll(const gv::AnalysisThread& analysis)
    {
        if (!analysis.readSnapshot(last, last.seq))
            return false;
        ++count;
        if (last.peakDb > -240.0)
        {
            correlationSum += last.corr;
            ++withSignal;
        }
        return true;
    }

    /** Waits until the thread has analysed `samples` samples and published a snapshot covering them. */
    void finish(const gv::AnalysisThread& analysis, int64_t samples)
    {
        while (analysis.samplesAnalysed() < samples && analysis.isThreadRunning())
        {
            poll(analysis);
            juce::Thread::sleep(1);
        }
        // The publication under way may have begun before the last chunk; the one after it covers it.
        for (int seen = 0; seen < 2 && analysis.isThreadRunning();)
            if (poll(analysis))
                ++seen;
            else
                juce::Thread::sleep(1);
    }

    gv::Snapshot last;
    int count = 0;
    int withSignal = 0;
    double correlationSum = 0.0;
};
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
    SnapshotLog log;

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
        log.poll(processor->analysis);
    }
    log.finish(processor->analysis, reader.lengthInSamples);

    report.integratedLufs = mailbox.integratedLufs.load();
    report.truePeakMaxDbtp = mailbox.maxPeakDb.load();
    report.samplePeakDbfs = samplePeak > 0.0f ? 20.0 * std::log10((double) samplePeak) : -240.0;
    report.dr = log.last.dr;
    report.correlation = log.withSignal > 0 ? log.correlationSum / log.withSignal : 0.0;
    report.snapshots = log.count;
    for (const auto& event : log.last.history)
        report.warnings.push_back(
            {gv::kWarnIds[(size_t) juce::jlimit(0, gv::kNumWarnings - 1, (int) event.warning)], event.time,
             event.value});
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
    json += ",\"dr\":" + number(r.dr, 2);
    json +=
        ",\"plr\":" + (r.integratedLufs > -100.0 ? number(r.truePeakMaxDbtp - r.integratedLufs, 2) : "null");
    json += ",\"correlation\":" + number(r.correlation, 3);
    json += ",\"warnings\":[";
    for (size_t i = 0; i < r.warnings.size(); ++i)
    {
        const auto& w = r.warnings[i];
        json += (i > 0 ? ",{\"id\":\"" : "{\"id\":\"") + w.id + "\",\"time\":" + number(w.time, 3) +
                ",\"value\":" + number(w.value, 2) + "}";
    }
    json += "],\"snapshots\":" + std::to_string(r.snapshots);
    json += "}";
    return json;
}

} // namespace gvtool
