#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class GrivoAudioProcessor;

/** The plug-in window. For now it shows what the instance is and the live loudness and true-peak
    readings of the audio thread, refreshed 30 times a second. */
class GrivoAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit GrivoAudioProcessorEditor(GrivoAudioProcessor& processor);
    ~GrivoAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;

    GrivoAudioProcessor& grivo;
    float readings[5] = {-100.0f, -100.0f, -100.0f, -240.0f, -240.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrivoAudioProcessorEditor)
};
