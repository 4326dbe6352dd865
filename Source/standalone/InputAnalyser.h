#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

/** The standalone analyser's audio callback: the device's input goes through the processor and its
    outputs are always written with silence, so the analyser can never feed its own sound back into a
    microphone. A mono input is analysed on both channels; a device without inputs gives silence. */
class InputAnalyser : public juce::AudioIODeviceCallback
{
public:
    explicit InputAnalyser(juce::AudioProcessor& processor);

    /** Prepares the processor for a rate and a largest block; longer device blocks are cut into pieces
        of that size. Message thread, while no callback runs. */
    void prepare(double sampleRate, int maxBlock);

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InputAnalyser)
};
