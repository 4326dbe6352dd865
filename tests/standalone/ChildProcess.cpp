/*
 * Starts a program with fork and execve, with stdout and stderr appended to a log file and the
 * parent's environment merged with overrides, then follows its end by polling waitpid without
 * blocking. running() reaps the child once and keeps its exit code; waitExit polls running()
 * through waitFor; the destructor sends SIGTERM, then SIGKILL if the program is still there three
 * seconds later.
 */
#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace gvtest
{

bool waitFor(const std::function<bool()>& condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extraEnv, const juce::File& log)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry(*e);
        // The name is the text before the first '='; a variable that extraEnv sets is dropped
        // here, so its override is its only entry.
        if (extraEnv.count(entry.substr(0, entry.find('='))) == 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : extraEnv)
        env.push_back(name + "=" + value);

    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int out = ::open(log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid = ::fork();
    // In the child, both output streams go to the log, and 127 is the exit code when execve fails.
    if (pid == 0)
    {
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
}

// Asked to end first: a JACK server killed outright leaves its entry in the shared registry of servers,
// which holds only a few.
ChildProcess::~ChildProcess()
{
    if (running())
    {
        ::kill(pid, SIGTERM);
        if (waitExit(3000) == -1)
        {
            ::kill(pid, SIGKILL);
            waitExit(3000);
        }
    }
}

bool ChildProcess::running()
{
    if (pid <= 0 || ended)
        return false;
    int status = 0;
    // Once waitpid has reaped the child, ended stops any further wait on that pid. A process ended
    // by SIGTERM (15) gets the code 143.
    if (::waitpid(pid, &status, WNOHANG) == pid)
    {
        ended = true;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return !ended;
}

void ChildProcess::signal(int sig)
{
    ::kill(pid, sig);
}

int ChildProcess::waitExit(int ms)
{
    waitFor([this] { return !running(); }, ms);
    return ended ? code : -1;
}

} // namespace gvtest
