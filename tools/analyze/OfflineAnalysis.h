#pragma once

#include "Comparison.h"
#include "DeliveryCheck.h"
#include "analysis/Snapshot.h"
#include "traces/Trace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class GrivoAudioProcessor;

namespace gvtool
{

/** What one offline run measured; the sentinels are those of the plug-in (-100 LUFS, -240 dB). */
struct OfflineReport
{
    std::string file;
    double sampleRate = 0.0;
    int channels = 0;
    double seconds = 0.0;
    double integratedLufs = -100.0;
    double momentaryMaxLufs = -100.0;
    double shortTermMaxLufs = -100.0;
    double loudnessRangeLu = -100.0;
    double truePeakMaxDbtp = -240.0;
    double samplePeakDbfs = -240.0;
    double dr = -100.0;
    double correlation = 0.0;
    struct Warning
    {
        std::string id;
        double time = 0.0;
        double value = 0.0;
    };
    std::vector<Warning> warnings;
    int snapshots = 0;
    bool truncated = false;
    /** With OfflineOptions::longTermAverage, the long-term average spectrum as --trace writes it; no
        curve for audio shorter than one FFT block (see gv::LongTermAverage). */
    gv::Trace average;
    /** The path of the timeline written for the file (--timeline); printed only when set. */
    std::optional<std::string> timeline;
    /** The file against the reference (--against); printed only when set. */
    std::optional<Comparison> against;
    /** The verdict of --check; printed only when set. */
    std::optional<CheckResult> check;
};

/** One publication of a run, as it happens. */
struct Publication
{
    /** Seconds of audio up to the end of what the publication covers: the warning clock. */
    double time = 0.0;
    const gv::Snapshot& snapshot;
    /** Largest true peak of the audio since the previous publication, dBTP (-240 for none). */
    double recentTruePeakDb = -240.0;
};

/** How an offline run divides its work. Every choice prints the same report, byte for byte. */
struct OfflineOptions
{
    /** The audio path (loudness, true peak, the FIFO) and the analysis loop on two threads, the audio
        path running ahead with back-pressure: it waits while the FIFO is full, and nothing is dropped. */
    bool pipelined = true;
    /** Everything the plug-in computes, also what no key of the report needs (spectra, their curves
        and previews, the vectorscope, the loop's own true-peak detectors); for comparisons. */
    bool everything = false;
    /** Also computes OfflineReport::average: the long-term average spectrum that LOAD AUDIO makes with
        the factory analyser settings, from the same decoded samples, on a thread of its own when the
        run is pipelined. */
    bool longTermAverage = false;
    /** Called on the calling thread with the processor before the first sample, when given. */
    std::function<void(GrivoAudioProcessor&)> atStart;
    /** Called after every publication, in order, on the thread that runs the analysis loop. */
    std::function<void(const Publication&)> onPublication;
    /** Called on the calling thread with the processor and the whole report after the last
        publication, when given. */
    std::function<void(GrivoAudioProcessor&, const OfflineReport&)> atEnd;
};

/** Runs every sample of `reader` through a fresh GrivoAudioProcessor at the reader's own rate, with its
    analysis loop driven on the audio clock instead of its thread: a publication every 33 ms of audio,
    exactly as in real time, so the report depends on the audio alone and never on the machine's speed
    or load. Reports the meters and every snapshot published. The reader must have one or two
    channels. Several runs may go on at once on different threads, each with its own reader. */
OfflineReport analyse(juce::AudioFormatReader& reader, const std::string& name, OfflineOptions options = {});

/** One line of JSON with the report's keys in their documented order, "timeline", "against" and
    "check" last when they are set. */
std::string toJson(const OfflineReport& report);

} // namespace gvtool
