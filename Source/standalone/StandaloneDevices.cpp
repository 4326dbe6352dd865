/*
 * Builds the standalone's device list with the JACK input type first and turns the manager's state
 * into the input bar's status. It also records that a JACK server has stopped until a device is
 * open again.
 */
#include "StandaloneDevices.h"

StandaloneDevices::StandaloneDevices()
{
    // Calling this builds the types through `createAudioDeviceTypes`, so `jackType` is set before
    // `status()` can use it.
    getAvailableDeviceTypes();
}

void StandaloneDevices::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // The types array owns the new type; `jackType` only points to it.
    jackType = new JackInputType();
    jackType->onServerStopped = [this]
    {
        closeAudioDevice();
        // This flag makes `status()` say "stopped" instead of "no server" until some device is
        // open again.
        serverStopped = true;
        sendChangeMessage();
    };
    types.add(jackType);
    // JACK is added before the system's types so that it is found first.
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
}

InputStatus StandaloneDevices::status()
{
    InputStatus s;
    auto* device = getCurrentAudioDevice();
    if (device != nullptr && device->isOpen())
        serverStopped = false;

    switch (jackType->availability())
    {
        case JackInputType::Availability::notInstalled:
            s.jack = InputStatus::Jack::notInstalled;
            break;
        case JackInputType::Availability::noServer:
            s.jack = serverStopped ? InputStatus::Jack::stopped : InputStatus::Jack::noServer;
            break;
        case JackInputType::Availability::running:
            s.jack = InputStatus::Jack::running;
            break;
    }

    // With no open device, or one with no active inputs, only the JACK availability is reported.
    if (device == nullptr || !device->isOpen() || device->getActiveInputChannels().isZero())
        return s;

    s.analysing = true;
    s.rate = juce::roundToInt(device->getCurrentSampleRate());
    s.block = device->getCurrentBufferSizeSamples();
    if (auto* jackDevice = dynamic_cast<JackInputDevice*>(device))
    {
        s.onJack = true;
        s.ports = jackDevice->portNames();
        s.links = (int) jackDevice->currentLinks().size();
        s.rateFromServer = jackDevice->rateChangedByServer();
    }
    else
    {
        s.device = device->getName();
    }
    return s;
}
