#pragma once

#include "Registry.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gvr
{

/** Ports the server tries, in this order, first on the chosen address and then on all interfaces. */
constexpr int kFirstPort = 8270;
constexpr int kPortCount = 10;

/** True for the peers the server answers: 10.x, 172.16-31.x, 192.168.x and exactly 127.0.0.1. */
bool isPrivatePeer(const std::string& dottedAddress);

/** The small HTTP server of the remote display: the page and its script, the list of instances, one
    event stream per phone and the commands phones send. One exists per process, shared by every
    holder through juce::SharedResourcePointer; it listens only while switched on. Commands are carried
    out on the message thread. */
class RemoteServer : public juce::AsyncUpdater
{
public:
    /** Reads the switch and the key from the per-user settings file and calls restart(). Message
        thread. */
    RemoteServer();
    /** Stops the listener and every connection, waiting at most 4 s for each thread. */
    ~RemoteServer() override;

    /** Closes every connection and, when `enabled`, listens again on the first free port (8270-8279)
        of the chosen address, then of all interfaces; sets `portsBusy` when none was free. A stored
        key that is not 8 characters long is replaced first. Message thread, with `lock` held. */
    void restart();

    /** The host's private IPv4 addresses, best first. */
    std::vector<std::string> addresses() const;

    /** The port the listener is bound to, 0 when none runs. With `lock` held. */
    int port() const;

    /** Carries out the queued commands. Message thread. */
    void handleAsyncUpdate() override;

    std::shared_ptr<Registry> registry;
    std::mutex lock;
    std::string key;
    std::atomic<bool> enabled{false};
    std::atomic<bool> portsBusy{false};

    class Listener;

private:
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE(RemoteServer)
};

} // namespace gvr
