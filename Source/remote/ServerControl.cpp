/*
 * Forwards remote-display settings to the process-wide RemoteServer, taking its lock for each read
 * or write. Changing the enabled state or the key restarts the server, while a new address only
 * calls follow; state also calls follow before it takes its snapshot.
 */
#include "ServerControl.h"

namespace gvr
{

RemoteControl::State ServerControl::state()
{
    const std::lock_guard<std::mutex> guard(server->lock);
    server->follow();
    return {server->enabled.load(), server->portsBusy.load(), server->port(), server->key, server->address(),
            server->stored};
}

std::vector<std::string> ServerControl::addresses() const
{
    return server->addresses();
}

void ServerControl::setEnabled(bool on)
{
    const std::lock_guard<std::mutex> guard(server->lock);
    server->enabled = on;
    server->restart();
}

void ServerControl::setKey(const std::string& key)
{
    const std::lock_guard<std::mutex> guard(server->lock);
    server->key = key;
    server->restart();
}

void ServerControl::setAddress(const std::string& address)
{
    const std::lock_guard<std::mutex> guard(server->lock);
    server->stored = address;
    server->follow();
}

} // namespace gvr
