#pragma once

#include "RemoteControl.h"
#include "RemoteServer.h"

#include <juce_events/juce_events.h>

namespace gvr
{

/** The plug-in's RemoteControl: a holder of the process's RemoteServer (created by the first holder,
    destroyed with the last). Message thread. */
class ServerControl final : public RemoteControl
{
public:
    State state() override;
    std::vector<std::string> addresses() const override;
    void setEnabled(bool on) override;
    void setKey(const std::string& key) override;
    void setAddress(const std::string& address) override;

private:
    juce::SharedResourcePointer<RemoteServer> server;
};

} // namespace gvr
