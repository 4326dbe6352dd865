#pragma once

#include "ViewSettings.h"
#include "WarningSettings.h"
#include "analysis/AnalysisThread.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/TruePeakDetector.h"
#include "remote/Registry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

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

    int getNumPrograms() override { return 1; }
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

    /** Id of this instance in the process-wide remote registry. */
    int32_t registryId() const noexcept { return instanceId; }

    gv::AnalysisThread analysis;

private:
    void runListenFilter(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void pushToFifo(const float* left, const float* right, int numSamples) noexcept;
    void restartRadar(int radarMinutes) noexcept;

    gv::LoudnessMeter loudness;
    std::array<gv::TruePeakDetector, 2> truePeak;
    float truePeakHeld = 0.0f;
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

    std::atomic<double> uiScale{1.0};
    std::atomic<int> uiW{0}, uiH{0};

    std::shared_ptr<gvr::Registry> registry;
    int32_t instanceId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrivoAudioProcessor)
};
