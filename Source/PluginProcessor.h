#pragma once

#include "SettingsHistory.h"
#include "ViewSettings.h"
#include "WarningSettings.h"
#include "analysis/AnalysisThread.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/TruePeakDetector.h"
#include "remote/Registry.h"
#include "remote/RemoteServer.h"
#include "traces/AudioJob.h"
#include "traces/StarLevelFollow.h"
#include "traces/TraceSet.h"
#include "traces/TraceStore.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

/** The object the host loads. It passes the audio through untouched (unless the user listens to a
    resonance), measures loudness and true peak on the audio thread, hands every sample to the analysis
    thread through a lock-free FIFO, and owns everything else of one plug-in instance. */
class GrivoAudioProcessor : public juce::AudioProcessor
{
public:
    GrivoAudioProcessor();
    ~GrivoAudioProcessor() override;

    //==================================================================================================
    const juce::String getName() const override { return "Grivo"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // Every program becomes an LV2 preset, and one without a name would only puzzle a user of the host's
    // preset list; LV2 hosts need no program at all.
    int getNumPrograms() override { return wrapperType == wrapperType_LV2 ? 0 : 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void updateTrackProperties(const TrackProperties& properties) override;

    //==================================================================================================
    /** Stores a sanitised copy of the view and hands it to the analysis thread. */
    void setView(const gv::ViewSettings& view);
    /** Stores a clamped copy of the warning settings and hands it to the analysis thread. */
    void setWarnings(const gv::WarningSettings& warnings);
    gv::ViewSettings currentView() const;
    gv::WarningSettings currentWarnings() const;

    /** The settings tree of the current records, with the editor size kept by the processor. */
    juce::ValueTree toTree() const;
    /** `toTree` without the editor size: what presets, A/B, undo and the user defaults hold. */
    juce::ValueTree settingsTree() const;
    /** Replaces both records from a settings tree of any version, keeping `freeze`. */
    void fromTree(const juce::ValueTree& tree);

    /** RESET of the meter strip: integrated loudness, max true peak, radar, peak holds and warnings. */
    void resetMeters();

    /** Starts or stops listening through a band-pass at `hz` with quality `q` (kept within 1..100).
        Stopping keeps the last frequency and Q. */
    void setListen(double hz, double q, bool on);

    /** The editor's last scale (0.75..2) and size in pixels (0 = not set), saved with the state. */
    double editorScale() const noexcept { return uiScale.load(); }
    int editorWidth() const noexcept { return uiW.load(); }
    int editorHeight() const noexcept { return uiH.load(); }
    /** Written by the editor whenever it is laid out. */
    void setEditorGeometry(double scale, int width, int height) noexcept
    {
        uiScale.exchange(scale);
        uiW.exchange(width);
        uiH.exchange(height);
    }

    /** Id of this instance in the process-wide remote registry. */
    int32_t registryId() const noexcept { return instanceId; }

    //==================================================================================================
    // Settings history, A/B and presets (message thread).

    /** Records the settings before an edit; edits less than 400 ms apart make one step. */
    void pushUndo();
    /** Steps back or forward through the settings history; false when there is no step. */
    bool undo();
    bool redo();
    /** Switches to A/B slot 0 or 1; the first switch saves the current settings as the other slot. */
    void selectAB(int slot);
    /** Writes the settings as a preset file; false when the name is empty or nothing was written. */
    bool savePreset(const juce::String& name);
    /** Applies a preset file with an undo step, keeping `freeze`; other files are ignored. */
    bool loadPreset(const juce::File& file);
    /** Applies the factory settings with an undo step, keeping `freeze`. */
    void factoryPreset();
    /** Whether undo or redo has a step to take, and the active A/B slot (0 A, 1 B). */
    bool canUndo() const;
    bool canRedo() const;
    int activeSlot() const;

    /** Stores the current settings as the user's defaults for new instances. */
    void saveUserDefaults();
    /** Forgets the user's defaults and applies the factory settings, keeping `freeze`. */
    void factory();

    //==================================================================================================
    // Traces.

    using Replaced = gv::TraceStore::Replaced;

    /** The stored reference curves: rows, delta pair, view switches and undo records, under its lock. */
    gv::TraceStore& traces() noexcept { return store; }

    /** The star level follow, which runs on the message thread from the processor's creation on, with or
        without an editor; editors only show the offset it leaves. */
    gv::StarLevelFollow& starLevelFollow() noexcept { return starFollow; }

    /** Asks the analysis thread for a TAKE, CAPTURE, ... into a row or section. Any thread. */
    void requestTrace(gv::TraceRef ref, gv::TraceRequest request, int source, const gv::SectionPlan& plan);

    /** Moves finished captures and takes, then the audio-file result, into the store. Message thread. */
    void collectTraceResults();

    /** Starts analysing an audio file into `row` (0-63), or into the first blank row when -1; the
        reason it was refused otherwise. */
    gv::AudioRefusal loadAudio(const juce::File& file, int row);
    /** Writes row `row` with its sections that have a curve to a trace file; false, writing nothing,
        when the row has no data, and when the file cannot be written. */
    bool saveTrace(int row, const juce::File& file) const;

    /** Puts the traces of a trace file, in order, into the blank rows other than those a running
        capture or a take writes to, and tells the analysis thread to drop work for those rows.
        Returns how many traces went into rows and how many the file held. */
    gv::SetLoadCount loadTraceSet(const juce::File& file);

    /** Whether an audio file of this type can be analysed as a reference (by its extension). */
    bool canLoadAudio(const juce::File& file) const
    {
        return formats.findFormatForFileExtension(file.getFileExtension()) != nullptr;
    }

    /** The audio formats files are analysed with, in the order they are tried. */
    const juce::AudioFormatManager& audioFormats() const noexcept { return formats; }

    /** Abandons the audio file being analysed; false when it did not stop in time. */
    bool cancelAudio();
    /** Fraction of the audio file analysed, or -1 when none is. */
    double audioProgress() const { return audioJob.progress(); }

    /** Outcome of the last audio-file result that could not be stored (1 no curve, 3 no free row),
        and a counter that changes with every such outcome. */
    std::atomic<int32_t> audioStatus{0}, audioStatusCount{0};

    gv::AnalysisThread analysis;

    /** Where this instance's traces window stood when it last moved, for its next opening; not saved
        with the state. Message thread. */
    std::optional<juce::Point<int>> tracesWindowPosition;

    //==================================================================================================
    // For an offline caller, on the thread that calls processBlock, between two calls.

    /** The loudness meter of the audio path. */
    const gv::LoudnessMeter& loudnessMeter() const noexcept { return loudness; }
    /** The largest true peak (linear) of the last block that held samples. */
    float lastBlockTruePeak() const noexcept { return blockTruePeak; }

private:
    void runListenFilter(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void pushToFifo(const float* left, const float* right, int numSamples) noexcept;
    /** The audio-thread measurements of a block: its largest true peak, with the loudness and the radar
        advanced over it. measureSilence does the same for a block of zeros. */
    float measureSamples(const float* left, const float* right, bool stereo, int numSamples,
                         int32_t slotLength) noexcept;
    float measureSilence(bool stereo, int numSamples, int32_t slotLength) noexcept;
    void writeRadarSlot() noexcept;
    void restartRadar(int radarMinutes) noexcept;

    gv::LoudnessMeter loudness;
    std::array<gv::TruePeakDetector, 2> truePeak;
    float truePeakHeld = 0.0f;
    float blockTruePeak = 0.0f;
    std::atomic<bool> meterReset{false};
    std::atomic<bool> radarReset{false};
    std::atomic<int32_t> radarSamplesPerSlot{1};
    int32_t radarCounter = 0;
    double sampleRate = 48000.0;

    std::atomic<bool> listening{false};
    std::atomic<double> listenHz{1000.0};
    std::atomic<double> listenQ{30.0};
    double listenGain = 0.0;

    struct ListenFilter
    {
        double cachedHz = 0.0, cachedQ = 0.0;
        double b0 = 0.0, a1 = 0.0, a2 = 0.0;
        std::array<std::array<double, 2>, 2> state{};
    };
    ListenFilter listenFilter;

    mutable std::mutex settingsMutex;
    gv::ViewSettings view;
    gv::WarningSettings warnings;

    gv::SettingsHistory history; // guarded by settingsMutex

    std::atomic<double> uiScale{1.0};
    std::atomic<int> uiW{0}, uiH{0};

    gv::TraceStore store;
    gv::StarLevelFollow starFollow{store, analysis};
    juce::AudioFormatManager formats;
    gv::AudioJob audioJob;

    std::shared_ptr<gvr::Registry> registry;
    int32_t instanceId = 0;
    juce::SharedResourcePointer<gvr::RemoteServer> remoteServer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrivoAudioProcessor)
};
