#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <jack/types.h>

#include <atomic>
#include <functional>
#include <vector>

struct JackApi;
class JackInputDevice;

/** One connection into the standalone's JACK inputs: which input (0 = in_L, 1 = in_R) and the full name
    of the port that feeds it. */
struct JackLink
{
    int input = 0;
    juce::String source;

    bool operator==(const JackLink& other) const { return input == other.input && source == other.source; }
};

/** The connections to keep for the next start, after the connections went from `before` to `now`: every
    remembered one and every one made now, less those that ended while their source port still exists
    (the user undid them). A connection that ended because its program quit stays remembered. */
std::vector<JackLink> linksToRemember(const std::vector<JackLink>& remembered,
                                      const std::vector<JackLink>& before, const std::vector<JackLink>& now,
                                      const std::function<bool(const juce::String&)>& sourceExists);

/** JACK as an input-only device type of the standalone: one device, a JACK client named after the app
    with two input ports "in_L" and "in_R" and no outputs at all. It connects nothing by itself except the
    connections the user made in an earlier session (`setRemembered`), as soon as their sources exist.
    A server that is not running at scan time simply gives no device; libjack is loaded at run time, so a
    system without it gives no device either.

    Message thread only, like every `juce::AudioIODeviceType`. */
class JackInputType : public juce::AudioIODeviceType, private juce::AsyncUpdater
{
public:
    static constexpr const char* kTypeName = "JACK";
    static constexpr const char* kDeviceName = "Grivo";

    /** What the last scan found. */
    enum class Availability
    {
        notInstalled,
        noServer,
        running
    };

    JackInputType();
    ~JackInputType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    Availability availability() const noexcept { return found; }

    /** The connections to restore when the device opens and whenever one of their sources appears. */
    void setRemembered(std::vector<JackLink> links);
    const std::vector<JackLink>& remembered() const noexcept { return links; }

    /** Called when the connections to remember changed; the owner stores them. */
    std::function<void()> onRememberedChanged;

    /** Called once the server of an open device went away (stopped or crashed). The device no longer
        runs; the owner should close it. Called asynchronously, never from inside the device. */
    std::function<void()> onServerStopped;

private:
    friend class JackInputDevice;

    void deviceOpened(JackInputDevice*);
    void deviceClosed(JackInputDevice*);
    void serverLost();
    void remember(const std::vector<JackLink>& before, const std::vector<JackLink>& now,
                  const std::function<bool(const juce::String&)>& sourceExists);
    void deviceChanged() { callDeviceChangeListeners(); }
    void handleAsyncUpdate() override;

    const JackApi* api;
    Availability found;
    double serverRate = 0.0;
    int serverBlock = 0;
    std::vector<JackLink> links;
    JackInputDevice* openDevice = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JackInputType)
};

/** The JACK client of `JackInputType`. The process callback hands the two input buffers to the audio
    callback and never blocks: while the device is being started or stopped, or while a new sample rate
    of the server waits to be taken over, it skips the block. Server notifications (rate, block size,
    connections, new ports, shutdown) arrive on JACK's threads and are acted on later on the message
    thread. */
class JackInputDevice : public juce::AudioIODevice, private juce::AsyncUpdater
{
public:
    static constexpr const char* kPortNames[2] = {"in_L", "in_R"};

    explicit JackInputDevice(JackInputType& owner);
    ~JackInputDevice() override;

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return alive; }
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns.load(std::memory_order_relaxed); }

    /** Full names of the two input ports ("Grivo:in_L", "Grivo:in_R"); empty while closed. */
    juce::StringArray portNames() const;

    /** The connections into the inputs now; empty while closed. */
    std::vector<JackLink> currentLinks() const;

    /** True once the server changed its sample rate while the device was open. */
    bool rateChangedByServer() const noexcept { return rateChanged; }

private:
    static int processCallback(jack_nframes_t frames, void* self);
    static int sampleRateCallback(jack_nframes_t rate, void* self);
    static int bufferSizeCallback(jack_nframes_t size, void* self);
    static void portConnectCallback(jack_port_id_t, jack_port_id_t, int, void* self);
    static void portRegistrationCallback(jack_port_id_t, int registered, void* self);
    static int graphOrderCallback(void* self);
    static int xrunCallback(void* self);
    static void shutdownCallback(jack_status_t, const char*, void* self);

    void process(jack_nframes_t frames);
    void handleAsyncUpdate() override;
    void takeOverServerFormat();
    void followLinks();
    void restoreLinks();
    bool portExists(const juce::String& fullName) const;

    JackInputType& owner;
    const JackApi& api;
    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {};
    juce::StringArray fullPortNames;
    bool inputOn[2] = {};
    juce::BigInteger activeInputs;
    std::vector<JackLink> links;
    bool alive = false;
    juce::String lastError;
    double rate = 0.0;
    int block = 0;
    bool rateChanged = false;

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;

    // Raised on JACK's threads, taken over on the message thread.
    std::atomic<bool> ratePending{false}, blockPending{false}, linksChanged{false}, graphChanged{false},
        serverGone{false};
    std::atomic<int> xruns{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JackInputDevice)
};
