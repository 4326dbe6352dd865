#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gvtest
{

/** Polls `condition` every 20 ms for up to `ms`. */
bool waitFor(const std::function<bool()>& condition, int ms);

/** A program started with extra environment variables, its output appended to `log`; asked to end,
    then killed, when still running at the end. Used by the standalone tests and the load benchmark,
    which both run jackd and the app beside each other. */
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv,
                 const juce::File& log);
    ~ChildProcess();

    pid_t id() const noexcept { return pid; }
    bool running();
    void signal(int sig);

    /** The exit code (128 + the signal for a killed process) once it ended within `ms`, else -1. */
    int waitExit(int ms);

private:
    pid_t pid = -1;
    bool ended = false;
    int code = -1;

    JUCE_DECLARE_NON_COPYABLE(ChildProcess)
};

} // namespace gvtest
