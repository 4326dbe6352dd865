#pragma once

#include "../ViewSettings.h"
#include "AudioFileOpener.h"
#include "AudioJobTexts.h"
#include "Trace.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gv
{

/** Why an audio file was not taken; None when the analysis started. */
enum class AudioRefusal : int32_t
{
    None = 0,
    CouldNotRead,
    MonoOrStereo,
    TooShort,
    TooLong,
    NoFreeRows,
    StillAnalyzing
};

/** The message of a refusal; None gives the start of the progress message. */
const AudioJobText& refusalText(AudioRefusal refusal);

/** Turns one audio file at a time into a reference trace of its long-term average spectrum, on its own
    thread "Grivo audio". The thread is private so that nobody stops it with a forced kill while it still
    reads the file; it lives in an object of its own, which is left to finish by itself (never freed
    while it runs) when a read blocks longer than the destructor waits.

    The owner calls load() on the message thread and polls progress() and takeResult(). The job's
    reader, settings, target row and name are only changed while the thread is stopped; the thread
    reports through the atomic progress and the result slot, which a spin lock guards only for a move. */
class AudioJob
{
public:
    /** Longest wait for a running analysis to stop, in milliseconds. */
    static constexpr int kStopTimeoutMs = 4000;

    /** Longest file that is analysed, in seconds. */
    static constexpr double kMaxSeconds = 1800.0;

    /** Samples read from the file at a time. */
    static constexpr int kChunkSamples = 65536;

    /** A finished analysis. A trace without a curve means the audio could not be read. */
    struct Result
    {
        Trace trace;
        int32_t row = -1; // 0-63, or -1 for the first blank row
    };

    /** A file that passed the checks, or the reason it did not. */
    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        AudioRefusal refusal = AudioRefusal::CouldNotRead;
    };

    AudioJob();

    /** Stops the thread, waiting at most kStopTimeoutMs. An analysis that does not stop in time (a read
        blocked on a stalled disk) is neither killed nor waited for: its thread object, with the reader
        it still uses, is left to end by itself and is freed by a later job's destructor. */
    ~AudioJob();

    /** Registers the WAV, AIFF and FLAC formats, in that order. */
    static void registerFormats(juce::AudioFormatManager& formats);

    /** Opens a file with the first registered format that can read it and checks that it can be
        analysed with these settings: readable, a positive rate, one or two channels, at least one FFT
        block and at most kMaxSeconds long. A file whose data ends before its header says is taken with
        the samples it holds (see openAudioFile). The reader is set only when the refusal is None. */
    static Opened open(const juce::AudioFormatManager& formats, const juce::File& file,
                       const ViewSettings& settings);

    /** The name a trace of the file gets: its name without extension, cut to kMaxNameChars. */
    static std::string nameFor(const juce::File& file);

    /** The long-term average spectrum of the whole file read by `reader`, as a trace with origin Audio,
        type "AVG" and the settings' block size, window and overlap. `carryOn` is called after every
        chunk with the fraction read so far (reaching 1) and stops the analysis by returning false; the
        result is then empty. A chunk that cannot be read, or a file too short for one analysis, gives a
        trace without a curve. The trace has no name. */
    static std::optional<Trace> analyse(juce::AudioFormatReader& reader, const ViewSettings& settings,
                                        const std::function<bool(double)>& carryOn);

    /** Checks the file and starts its analysis, abandoning a running one. `settings` is a copy of the
        current view; `row` 0-63 is the target row, anything else the first blank row, which must then
        exist (`blankRowFree`). None when the analysis started, with progress() at 0. */
    AudioRefusal load(const juce::AudioFormatManager& formats, const juce::File& file, int row,
                      const ViewSettings& settings, bool blankRowFree);

    /** Stops a running analysis and starts one of `reader`, whose checks have passed. The result will
        carry `name` and the target row (-1 unless 0-63). False, dropping the reader, when the running
        analysis did not stop within kStopTimeoutMs or the thread could not be started. */
    bool start(std::unique_ptr<juce::AudioFormatReader> reader, const ViewSettings& settings, int row,
               const std::string& name);

    /** Asks a running analysis to stop and waits up to timeoutMs; once stopped, forgets the reader and
        any result waiting and sets progress to -1. False when the thread is still running. */
    bool stop(int timeoutMs = kStopTimeoutMs);

    /** The fraction of the file analysed, 0-1, or -1 when no analysis runs. */
    double progress() const { return worker->progressValue.load(); }

    /** Moves a waiting result into `out` and empties the slot; false when none is waiting. */
    bool takeResult(Result& out);

    juce::String getThreadName() const { return worker->getThreadName(); }
    bool isThreadRunning() const { return worker->isThreadRunning(); }

private:
    /** The thread and everything it touches while it runs. */
    struct Worker : juce::Thread
    {
        Worker() : juce::Thread("Grivo audio") {}
        ~Worker() override { stopThread(-1); }
        void run() override;

        std::unique_ptr<juce::AudioFormatReader> reader;
        ViewSettings settings;
        int32_t targetRow = -1;
        std::string name;
        std::atomic<double> progressValue{-1.0};

        juce::SpinLock resultLock;
        bool ready = false;
        Result result;
    };

    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE(AudioJob)
};

} // namespace gv
