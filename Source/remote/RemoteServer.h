#pragma once

#include "Registry.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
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
    out on the message thread.

    It listens on one address only, so that a computer on several networks (a studio network, a
    venue's wifi, a VPN, a container bridge) answers on the one its phones use: the user's stored
    choice while the computer has it, else the best of addresses() (on all interfaces only when there
    is none, or it cannot be bound alone). Every holder sees the same choice: the server itself checks
    the interfaces every second while switched on, and moves (restarts there) when the choice moved,
    whether or not a remote panel is open; the panels show the address it took. */
class RemoteServer : public juce::AsyncUpdater, private juce::Timer
{
public:
    /** Reads the switch, the key and the chosen address from the per-user settings file and calls
        restart(). Message thread. */
    RemoteServer();
    /** Stops the listener and every connection, waiting at most 4 s for each thread. */
    ~RemoteServer() override;

    /** Closes every connection, takes the chosen address (listeningAddress() of `stored` and the
        interfaces) and, when `enabled`, listens again on the first free port (8270-8279) of that address,
        then of all interfaces; sets `portsBusy` when none was free. A stored key that is not 8 characters
        long is replaced first. Message thread, with `lock` held. */
    void restart();

    /** Restarts when the chosen address is no longer the one taken at the last restart: an interface
        came or went, or `stored` changed. Phones connected at the old address lose their stream (without
        "gone": their instance still runs) and retry by themselves. Message thread, with `lock` held. */
    void follow();

    /** The host's private IPv4 addresses, best first. */
    std::vector<std::string> addresses() const;

    /** The port the listener is bound to, 0 when none runs. With `lock` held. */
    int port() const;

    /** The address the page is reached at: the one taken at the last restart, where the listener
        answers (bound to it, or to all interfaces when it could not be bound alone); empty when the
        computer had no private address. With `lock` held. */
    const std::string& address() const noexcept { return chosen; }

    /** Carries out the queued commands. Message thread. */
    void handleAsyncUpdate() override;

    std::shared_ptr<Registry> registry;
    std::mutex lock;
    std::string key;
    /** The address the user chose ("remote.addr"), empty for the best one. With `lock` held. */
    std::string stored;
    std::atomic<bool> enabled{false};
    std::atomic<bool> portsBusy{false};

    /** The texts of the computer's interface addresses: interfaceAddresses() unless replaced, as tests
        do to play a computer's networks. Message thread. */
    std::function<std::vector<std::string>()> listInterfaces;

    class Listener;

private:
    void timerCallback() override;

    std::unique_ptr<Listener> listener;
    std::string chosen;
    uint32_t followedAt = 0;

    JUCE_DECLARE_NON_COPYABLE(RemoteServer)
};

} // namespace gvr
