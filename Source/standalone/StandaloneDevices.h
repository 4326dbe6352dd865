#pragma once

#include "InputStatus.h"
#include "JackInput.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** The standalone's audio devices: JACK first, then the system's own types (ALSA), so that a JACK server
    running at start wins when the user has not chosen a device yet. When the server of the JACK device
    goes away the device is closed and nothing else is opened in its place: the user picks again. */
class StandaloneDevices : public juce::AudioDeviceManager
{
public:
    StandaloneDevices();

    JackInputType& jack() noexcept { return *jackType; }

    /** What the input bar should say now. */
    InputStatus status();

    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JackInputType* jackType = nullptr;
    bool serverStopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneDevices)
};
