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
    };

    virtual ~RemoteControl() = default;

    virtual State state() = 0;

    /** The computer's usable IPv4 addresses, best first. */
    virtual std::vector<std::string> addresses() const = 0;

    /** Switches the server on or off; it restarts. */
    virtual void setEnabled(bool on) = 0;

    /** Gives the server a new access key; it restarts, so every phone connected with the old key is cut
        off. */
    virtual void setKey(const std::string& key) = 0;

    /** Restarts the server when it listens, so that it takes the address chosen in the settings file. */
    virtual void restartIfListening() = 0;
};

} // namespace gvr
