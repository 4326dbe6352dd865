/*
 * Offers JACK to JUCE's device manager as a device type with a single input device. The type
 * probes for a server with a short-lived client, lists the device only while a server answers or
 * the device is open, and keeps the connections to restore. The device opens a client with two
 * input ports and hands each JACK period to the JUCE callback. JACK's other callbacks only set
 * atomic flags and post an update. handleAsyncUpdate then, on the message thread, takes over a new
 * format, records and restores connections, or gives up a lost server.
 */
#include "JackInput.h"

#include "JackApi.h"
#include "UiPrefs.h"

#include <algorithm>

namespace
{

bool contains(const std::vector<JackLink>& links, const JackLink& link)
{
    return std::find(links.begin(), links.end(), link) != links.end();
}

juce::String localised(const char* en, const char* es)
{
    return juce::String::fromUTF8(ui::langEn() ? en : es);
}

} // namespace

// A remembered link is dropped only when it existed before, is gone now and its source port still
// exists; a link whose source vanished is kept so that it can be restored later. Example:
// remembered {A→0, B→1}, before {A→0, B→1}, now {A→0}: B is dropped if B's port still exists, and
// kept if it does not. Every link in now is then added, and duplicates are skipped throughout.
std::vector<JackLink> linksToRemember(const std::vector<JackLink>& remembered,
                                      const std::vector<JackLink>& before, const std::vector<JackLink>& now,
                                      const std::function<bool(const juce::String&)>& sourceExists)
{
    std::vector<JackLink> kept;
    for (const auto& link : remembered)
    {
        const bool undone = contains(before, link) && !contains(now, link) && sourceExists(link.source);
        if (!undone && !contains(kept, link))
            kept.push_back(link);
    }
    for (const auto& link : now)
        if (!contains(kept, link))
            kept.push_back(link);
    return kept;
}

//==============================================================================
JackInputType::JackInputType()
    : juce::AudioIODeviceType(kTypeName), api(JackApi::get()),
      found(api != nullptr ? Availability::noServer : Availability::notInstalled)
{
}

JackInputType::~JackInputType()
{
    // Cancelling keeps a queued update from calling onServerStopped after destruction.
    cancelPendingUpdate();
}

void JackInputType::scanForDevices()
{
    if (api == nullptr)
    {
        found = Availability::notInstalled;
        return;
    }

    // A device that runs keeps its server's answer; probing would only add a client to the graph.
    if (openDevice != nullptr && openDevice->isOpen())
    {
        found = Availability::running;
        return;
    }

    jack_status_t status{};
    // JackNoStartServer keeps the probe from launching a server. The probe is opened only to read
    // the rate and block size that the device reports before it opens, and is then closed.
    if (auto* probe = api->clientOpen("Grivo scan", JackNoStartServer, &status))
    {
        found = Availability::running;
        serverRate = (double) api->sampleRate(probe);
        serverBlock = (int) api->bufferSize(probe);
        api->clientClose(probe);
    }
    else
    {
        found = Availability::noServer;
    }
}

juce::StringArray JackInputType::getDeviceNames(bool wantInputNames) const
{
    // An open device stays listed even after its server was reported lost.
    if (wantInputNames && (found == Availability::running || openDevice != nullptr))
        return {kDeviceName};
    return {};
}

int JackInputType::getDefaultDeviceIndex(bool forInput) const
{
    return forInput ? 0 : -1;
}

int JackInputType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    return asInput && dynamic_cast<JackInputDevice*>(device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* JackInputType::createDevice(const juce::String&, const juce::String& inputDeviceName)
{
    if (api == nullptr || inputDeviceName != kDeviceName)
        return nullptr;
    return new JackInputDevice(*this);
}

void JackInputType::setRemembered(std::vector<JackLink> remembered)
{
    links = std::move(remembered);
}

void JackInputType::deviceOpened(JackInputDevice* device)
{
    openDevice = device;
    found = Availability::running;
}

void JackInputType::deviceClosed(JackInputDevice* device)
{
    // Closing a device other than the tracked one leaves the tracked one in place.
    if (openDevice == device)
        openDevice = nullptr;
}

void JackInputType::serverLost()
{
    // The callback is posted rather than called here, so it runs only after the device's own
    // update has returned.
    found = Availability::noServer;
    triggerAsyncUpdate();
}

void JackInputType::remember(const std::vector<JackLink>& before, const std::vector<JackLink>& now,
                             const std::function<bool(const juce::String&)>& sourceExists)
{
    auto kept = linksToRemember(links, before, now, sourceExists);
    // An unchanged list calls nothing, so onRememberedChanged fires only on a real change.
    if (kept == links)
        return;
    links = std::move(kept);
    if (onRememberedChanged != nullptr)
        onRememberedChanged();
}

void JackInputType::handleAsyncUpdate()
{
    if (onServerStopped != nullptr)
        onServerStopped();
}

//==============================================================================
JackInputDevice::JackInputDevice(JackInputType& type)
    : juce::AudioIODevice(JackInputType::kDeviceName, JackInputType::kTypeName), owner(type), api(*type.api)
{
}

JackInputDevice::~JackInputDevice()
{
    close();
}

juce::StringArray JackInputDevice::getInputChannelNames()
{
    return {kPortNames[0], kPortNames[1]};
}

juce::Array<double> JackInputDevice::getAvailableSampleRates()
{
    const double r = getCurrentSampleRate();
    // The server fixes the rate, so the only choice offered is the current one; before any probe
    // has answered, the rate is 0 and the list is empty.
    return r > 0.0 ? juce::Array<double>{r} : juce::Array<double>{};
}

juce::Array<int> JackInputDevice::getAvailableBufferSizes()
{
    const int b = getDefaultBufferSize();
    return b > 0 ? juce::Array<int>{b} : juce::Array<int>{};
}

int JackInputDevice::getDefaultBufferSize()
{
    return getCurrentBufferSizeSamples();
}

int JackInputDevice::getCurrentBufferSizeSamples()
{
    // Until a client exists, these are the figures the type's last probe read.
    return client != nullptr ? block : owner.serverBlock;
}

double JackInputDevice::getCurrentSampleRate()
{
    return client != nullptr ? rate : owner.serverRate;
}

// The requested rate and block size are ignored; the device takes whatever the server runs at.
juce::String JackInputDevice::open(const juce::BigInteger& inputChannels, const juce::BigInteger&, double,
                                   int)
{
    // Closing first lets open be called again on a device that is already open.
    close();
    lastError.clear();

    jack_status_t status{};
    client = api.clientOpen(JackInputType::kDeviceName, JackNoStartServer, &status);
    if (client == nullptr)
    {
        lastError = localised("No JACK server is running", "No hay ningún servidor JACK en marcha");
        return lastError;
    }

    for (int i = 0; i < 2; ++i)
    {
        ports[i] = api.portRegister(client, kPortNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (ports[i] == nullptr)
        {
            close();
            lastError = localised("JACK refused the input ports", "JACK no aceptó las entradas");
            return lastError;
        }
        fullPortNames.add(juce::String::fromUTF8(api.portName(ports[i])));
        // inputOn records which of the two ports the caller asked for; process passes on only
        // those ports.
        inputOn[i] = inputChannels[i];
    }
    activeInputs = inputChannels & juce::BigInteger(3);

    // The callbacks are registered before activate, because JACK accepts them only on an inactive
    // client.
    api.setProcessCallback(client, processCallback, this);
    api.setSampleRateCallback(client, sampleRateCallback, this);
    api.setBufferSizeCallback(client, bufferSizeCallback, this);
    api.setPortConnectCallback(client, portConnectCallback, this);
    api.setPortRegistrationCallback(client, portRegistrationCallback, this);
    api.setGraphOrderCallback(client, graphOrderCallback, this);
    api.setXrunCallback(client, xrunCallback, this);
    api.onInfoShutdown(client, shutdownCallback, this);

    rate = (double) api.sampleRate(client);
    block = (int) api.bufferSize(client);
    rateChanged = false;

    if (api.activate(client) != 0)
    {
        close();
        lastError = localised("JACK did not start the client", "JACK no puso en marcha el cliente");
        return lastError;
    }

    // alive must be set before restoreLinks and currentLinks, which connect nothing and report no
    // links while it is false.
    alive = true;
    owner.deviceOpened(this);
    // close cleared links, so every remembered link whose source exists is connected. The snapshot
    // taken next is what followLinks later compares against.
    restoreLinks();
    links = currentLinks();
    return {};
}

void JackInputDevice::close()
{
    // stop runs first so that the callback receives audioDeviceStopped before its client goes.
    stop();
    cancelPendingUpdate();

    if (client != nullptr)
    {
        api.deactivate(client);
        api.clientClose(client);
        client = nullptr;
    }

    owner.deviceClosed(this);
    alive = false;
    ports[0] = ports[1] = nullptr;
    fullPortNames.clear();
    links.clear();
    // The flags from the old client are cleared so that none of them is acted on after reopening.
    ratePending = blockPending = linksChanged = graphChanged = serverGone = false;
}

void JackInputDevice::start(juce::AudioIODeviceCallback* newCallback)
{
    if (!alive || newCallback == callback)
        return;

    // The new callback is prepared before it is installed, and the old one is told it stopped
    // after it is removed. Both calls stay outside the lock, so the lock is held only for the
    // swap.
    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart(this);

    auto* old = callback;
    {
        const juce::ScopedLock lock(callbackLock);
        callback = newCallback;
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

void JackInputDevice::stop()
{
    auto* old = callback;
    {
        const juce::ScopedLock lock(callbackLock);
        callback = nullptr;
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

juce::StringArray JackInputDevice::portNames() const
{
    return fullPortNames;
}

std::vector<JackLink> JackInputDevice::currentLinks() const
{
    std::vector<JackLink> now;
    if (!alive)
        return now;

    // JACK returns a null-terminated list of source names, or null when a port has none; each list
    // is released with jack_free.
    for (int i = 0; i < 2; ++i)
        if (const char** sources = api.portConnections(client, ports[i]))
        {
            for (auto** s = sources; *s != nullptr; ++s)
                now.push_back({i, juce::String::fromUTF8(*s)});
            api.free(sources);
        }
    return now;
}

bool JackInputDevice::portExists(const juce::String& fullName) const
{
    return alive && api.portByName(client, fullName.toRawUTF8()) != nullptr;
}

//==============================================================================
void JackInputDevice::process(jack_nframes_t frames)
{
    if (ratePending.load(std::memory_order_acquire))
        return;

    // A try-lock keeps the JACK thread from waiting while start or stop swaps the callback; that
    // period is dropped instead.
    const juce::ScopedTryLock lock(callbackLock);
    if (!lock.isLocked() || callback == nullptr)
        return;

    const float* inputs[2];
    int count = 0;
    // Only enabled ports are passed, packed to the front: with only port 1 on, it arrives as the
    // single input, and InputAnalyser copies it to both channels.
    for (int i = 0; i < 2; ++i)
        if (inputOn[i])
            inputs[count++] = static_cast<const float*>(api.portBuffer(ports[i], frames));

    callback->audioDeviceIOCallbackWithContext(inputs, count, nullptr, 0, (int) frames, {});
}

void JackInputDevice::handleAsyncUpdate()
{
    // exchange reads and clears the flag in one step, so a shutdown signalled afterwards brings
    // another round.
    if (serverGone.exchange(false))
    {
        // The client of a server that went away is abandoned, not closed: the library's own thread may
        // still be winding it down, and closing it meanwhile is not safe for the little memory it holds.
        stop();
        alive = false;
        client = nullptr;
        owner.serverLost();
        return;
    }
    if (!alive)
        return;

    if (ratePending.load() || blockPending.load())
        takeOverServerFormat();

    // The flag is read before restoreLinks so that deviceChanged, sent last, comes after both
    // connection steps.
    const bool linksMoved = linksChanged.exchange(false);
    if (linksMoved)
        followLinks();
    // A new port or a changed graph may bring back a source that a remembered link needs.
    if (graphChanged.exchange(false))
        restoreLinks();
    if (linksMoved)
        owner.deviceChanged();
}

// A new block size needs nothing but the figure: longer blocks reach the analysis in pieces of the size
// it was prepared for. A new sample rate prepares the analysis again; until then blocks are skipped,
// since they would be measured at the old rate.
void JackInputDevice::takeOverServerFormat()
{
    // The flag is cleared before the figures are read, so a change announced in the meantime sets
    // it again and is not lost.
    blockPending = false;
    const int newBlock = (int) api.bufferSize(client);
    const double newRate = (double) api.sampleRate(client);
    // changed is taken before the rate is overwritten. For example, a block going from 256 to 512
    // at the same rate sets changed without restarting the callback.
    const bool changed = newBlock != block || newRate != rate;
    block = newBlock;

    if (newRate != rate)
    {
        // Stopping and starting the same callback makes it run audioDeviceAboutToStart again,
        // which reads the new rate, so rate is set first. ratePending is cleared just before start
        // so that process resumes with the new figures.
        auto* running = callback;
        stop();
        rateChanged = true;
        rate = newRate;
        ratePending = false;
        start(running);
    }
    else
    {
        ratePending = false;
    }

    // A rate announced while this ran is taken over on the next round.
    if ((double) api.sampleRate(client) != rate)
    {
        ratePending = true;
        triggerAsyncUpdate();
    }
    if (changed)
        owner.deviceChanged();
}

void JackInputDevice::followLinks()
{
    auto now = currentLinks();
    // The type compares the previous snapshot with the new one to decide what to keep, and then
    // the snapshot is replaced.
    owner.remember(links, now, [this](const juce::String& source) { return portExists(source); });
    links = std::move(now);
}

void JackInputDevice::restoreLinks()
{
    for (const auto& link : owner.remembered())
        if (link.input >= 0 && link.input < 2 && !contains(links, link) && portExists(link.source))
            api.connect(client, link.source.toRawUTF8(), fullPortNames[link.input].toRawUTF8());
}

//==============================================================================
int JackInputDevice::processCallback(jack_nframes_t frames, void* self)
{
    static_cast<JackInputDevice*>(self)->process(frames);
    return 0;
}

int JackInputDevice::sampleRateCallback(jack_nframes_t, void* self)
{
    auto* device = static_cast<JackInputDevice*>(self);
    // This callback and the ones after it run on JACK's threads, so they only set a flag and post
    // an update; the work happens in handleAsyncUpdate.
    device->ratePending = true;
    device->triggerAsyncUpdate();
    return 0;
}

int JackInputDevice::bufferSizeCallback(jack_nframes_t, void* self)
{
    auto* device = static_cast<JackInputDevice*>(self);
    device->blockPending = true;
    device->triggerAsyncUpdate();
    return 0;
}

void JackInputDevice::portConnectCallback(jack_port_id_t, jack_port_id_t, int, void* self)
{
    auto* device = static_cast<JackInputDevice*>(self);
    device->linksChanged = true;
    device->triggerAsyncUpdate();
}

void JackInputDevice::portRegistrationCallback(jack_port_id_t, int registered, void* self)
{
    // Only new ports count as a graph change; removed ports need no reconnecting.
    if (registered != 0)
        graphOrderCallback(self);
}

int JackInputDevice::graphOrderCallback(void* self)
{
    auto* device = static_cast<JackInputDevice*>(self);
    device->graphChanged = true;
    device->triggerAsyncUpdate();
    return 0;
}

int JackInputDevice::xrunCallback(void* self)
{
    static_cast<JackInputDevice*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackInputDevice::shutdownCallback(jack_status_t, const char*, void* self)
{
    auto* device = static_cast<JackInputDevice*>(self);
    // This is handled in handleAsyncUpdate, which abandons the client instead of closing it.
    device->serverGone = true;
    device->triggerAsyncUpdate();
}
