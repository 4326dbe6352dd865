#include "OfflineAnalysis.h"

#include "PluginProcessor.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/LoudnessRange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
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

/** Collects what every publication of the analysis loop says about the whole run. */
class SnapshotLog
{
public:
    void take(const gv::AnalysisThread& analysis)
    {
        if (!analysis.readSnapshot(last, last.seq))
            return;
        ++count;
        if (last.peakDb > -240.0)
        {
            correlationSum += last.corr;
            ++withSignal;
        }
    }

    gv::Snapshot last;
    int count = 0;
    int withSignal = 0;
    double correlationSum = 0.0;
};

/** The loudness values that need whole 3 s windows: the largest short-term value and the loudness
    range. Runs its own meter beside the processor's, whose short-term value also counts the partial
    windows of the first 3 s as the live display must. */
class WindowLoudness
{
public:
    explicit WindowLoudness(double rate) { meter.prepare(rate); }

    void push(const juce::AudioBuffer<float>& buffer, int n)
    {
        const bool stereo = buffer.getNumChannels() > 1;
        for (int i = 0; i < n; ++i)
        {
            meter.push(measurable(buffer.getSample(0, i)),
                       stereo ? measurable(buffer.getSample(1, i)) : 0.0f);
            if (meter.blocksEnded() != blocks)
            {
                blocks = meter.blocksEnded();
                if (meter.shortTermFull())
                {
                    shortTermMax = std::max(shortTermMax, meter.shortTerm());
                    range.add(meter.shortTerm());
                }
            }
        }
    }

    /** The largest short-term value of a full window; for audio shorter than one window, the value at
        its end. */
    double shortTermMaxLufs() const { return meter.shortTermFull() ? shortTermMax : meter.shortTerm(); }
    double loudnessRangeLu() const { return range.value(); }

private:
    static float measurable(float x) { return std::abs(x) <= std::numeric_limits<float>::max() ? x : 0.0f; }

    gv::LoudnessMeter meter;
    gv::LoudnessRange range;
    int64_t blocks = 0;
    double shortTermMax = -100.0;
};
} // namespace

OfflineReport analyse(juce::AudioFormatReader& reader, const std::string& name,
                      const std::function<void(GrivoAudioProcessor&)>& atEnd)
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
    auto& analysis = processor->analysis;
    analysis.useAudioClock(true);
    processor->prepareToPlay(reader.sampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer(report.channels, kBlockSize);
    juce::MidiBuffer midi;
    const auto& mailbox = analysis.meterMailbox;
    float samplePeak = 0.0f;
    SnapshotLog log;
    WindowLoudness windows(reader.sampleRate);
    const int64_t interval = analysis.audioClockInterval();

    // Blocks end on every publication boundary, so each publication sees the meters of exactly the
    // audio it covers.
    for (juce::int64 pos = 0; pos < reader.lengthInSamples;)
    {
        const int n = (int) std::min<juce::int64>(
            {(juce::int64) kBlockSize, reader.lengthInSamples - pos, interval - pos % interval});
        buffer.setSize(report.channels, n, false, false, true);
        reader.read(&buffer, 0, n, pos, true, report.channels > 1);

        for (int ch = 0; ch < report.channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = std::abs(buffer.getSample(ch, i));
                if (x <= std::numeric_limits<float>::max())
                    samplePeak = juce::jmax(samplePeak, x);
            }
        windows.push(buffer, n);

        processor->processBlock(buffer, midi);
        report.momentaryMaxLufs = juce::jmax(report.momentaryMaxLufs, (double) mailbox.momentaryLufs.load());
        while (analysis.stepOnAudioClock())
            log.take(analysis);
        pos += n;
    }
    // The audio after the last boundary gets a publication of its own.
    if (analysis.samplesPending() > 0)
    {
        analysis.publish((double) analysis.samplesPending() / reader.sampleRate, false);
        log.take(analysis);
    }
    if (atEnd)
        atEnd(*processor);

    report.integratedLufs = mailbox.integratedLufs.load();
    report.shortTermMaxLufs = windows.shortTermMaxLufs();
    report.loudnessRangeLu = windows.loudnessRangeLu();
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
    json += ",\"loudnessRangeLu\":" + number(r.loudnessRangeLu, 2);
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
    json += std::string(",\"truncated\":") + (r.truncated ? "true" : "false");
    json += "}";
    return json;
}

} // namespace gvtool
