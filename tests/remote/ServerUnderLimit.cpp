// The remote server in a process of its own that has only a few descriptors to spare, so that a test can
// run it out of descriptors without running out itself. Prints the server's port and the thread id of its
// listener, then serves until its standard input closes.

#include "RemoteTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
/** The descriptor limit that leaves exactly `spare` numbers free: a new descriptor takes the lowest
    free number, so holes below the highest one in use count as spare too. */
rlim_t limitWithSpare(int spare)
{
    std::set<int> open;
    if (DIR* d = ::opendir("/proc/self/fd"))
    {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(d))
                open.insert(std::atoi(e->d_name));
        ::closedir(d);
    }
    int free = 0, n = 0;
    for (; free < spare; ++n)
        free += open.count(n) == 0;
    return (rlim_t) n;
}

/** The ids of this process's threads. */
std::set<long> threads()
{
    std::set<long> ids;
    if (DIR* d = ::opendir("/proc/self/task"))
    {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ids.insert(std::atol(e->d_name));
        ::closedir(d);
    }
    return ids;
}
} // namespace

int main(int argc, char** argv)
{
    const int spare = argc > 1 ? std::atoi(argv[1]) : 4;

    const juce::ScopedJuceInitialiser_GUI juce;
    gvtest::RemoteHome home;
    // The server's one thread is its listener. (Linux keeps 15 bytes of a thread's name, too few to find
    // it by.) ThreadSanitizer starts a thread of its own with the process's second: that one first.
    std::thread([] {}).join();
    const auto before = threads();
    juce::SharedResourcePointer<gvr::RemoteServer> server;
    int port = 0;
    {
        const std::lock_guard<std::mutex> guard(server->lock);
        port = server->port();
    }
    std::vector<long> started;
    for (const long id : threads())
        if (before.count(id) == 0)
            started.push_back(id);
    if (port == 0 || started.size() != 1)
        return 1;

    // One answered request first: UndefinedBehaviorSanitizer checks each dynamic type the first time it
    // meets it through a pipe, which it could not open later, with no descriptor left.
    if (gvtest::statusOf(gvtest::request(port, "GET", "/list?k=" + gvtest::kTestKey)) != 200)
        return 1;
    const auto most = limitWithSpare(spare);
    const rlimit limit{most, most};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    std::printf("%d %ld\n", port, started.front());
    std::fflush(stdout);

    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0)
        ;
    return 0;
}
