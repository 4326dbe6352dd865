#include "ServerControl.h"

namespace gvr
{

RemoteControl::State ServerControl::state()
{
    const std::lock_guard<std::mutex> guard(server->lock);
    return {server->enabled.load(), server->portsBusy.load(), server->port(), server->key};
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

void ServerControl::restartIfListening()
{
    const std::lock_guard<std::mutex> guard(server->lock);
    if (server->port() != 0)
        server->restart();
}

} // namespace gvr
