#pragma once

#include <string>
#include <vector>

namespace gvr
{

/** The remote panel's hold on the process's remote server: holding one keeps the server alive. Every
    read and every change takes the server's lock, which restarts hold too, so the panel never sees a
    half-restarted server. The panel lives in the editor library and the server in the plug-in, which
    hands the panel its hold. Message thread. */
class RemoteControl
{
public:
    /** What the panel shows of the server. */
    struct State
    {
        bool enabled = false;
        /** The last restart found no free port. */
        bool portsBusy = false;
        /** The listener's port, 0 when none runs. */
        int port = 0;
        std::string key;
        /** The address the page is reached at: where the listener answers (or would, while the server is
            off or found no free port); empty when the computer has no private address. */
        std::string address;
        /** The address the user chose, empty for the best one. When it differs from `address`, the
            computer no longer has it and the server listens on the best address until it comes back. */
        std::string stored;
    };

    virtual ~RemoteControl() = default;

    /** What the server is doing now. When an interface came or went since the last look and the
        chosen address moved with it, the server first moves there, so `address` always names where it
        answers. */
    virtual State state() = 0;

    /** The computer's usable IPv4 addresses, best first. */
    virtual std::vector<std::string> addresses() const = 0;

    /** Switches the server on or off; it restarts. */
    virtual void setEnabled(bool on) = 0;

    /** Gives the server a new access key; it restarts, so every phone connected with the old key is cut
        off. */
    virtual void setKey(const std::string& key) = 0;

    /** Takes the address the user chose (already written to the settings file); the server moves there
        when it listens elsewhere, cutting off the phones connected at the old address. */
    virtual void setAddress(const std::string& address) = 0;
};

} // namespace gvr
