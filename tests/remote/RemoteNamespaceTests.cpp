// A phone on the local network, played by a client in a network namespace of its own, talking to a
// server in a second namespace over a veth pair. Both namespaces are made by the test, so no traffic
// leaves them. Skipped where namespaces cannot be made (no root, no iproute2).

#include "PluginProcessor.h"
#include "RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

using namespace gvtest;

namespace
{
// Output is discarded; the result is true only for exit status 0.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

/** Two namespaces joined by a veth pair with one address at each end. */
class VethPair
{
public:
    // When the user is not root or ip is missing, ok stays false and why says which. The names
    // carry the pid so that parallel runs do not collide.
    VethPair(const std::string& serverAddress, const std::string& clientAddress)
    {
        if (::geteuid() != 0)
        {
            why = "network namespaces need root";
            return;
        }
        if (!run("ip -V"))
        {
            why = "iproute2's ip is not installed";
            return;
        }
        const auto id = std::to_string(::getpid());
        server = "grivo-srv-" + id;
        client = "grivo-cli-" + id;
        const auto serverLink = "gvs" + id, clientLink = "gvc" + id;
        // The chain stops at the first failing command. The destructor then deletes both namespace
        // names whatever was made, and ignores the result of each deletion.
        ok = run("ip netns add " + server) && run("ip netns add " + client) &&
             run("ip link add " + serverLink + " netns " + server + " type veth peer name " + clientLink +
                 " netns " + client) &&
             run("ip -n " + server + " addr add " + serverAddress + "/24 dev " + serverLink) &&
             run("ip -n " + client + " addr add " + clientAddress + "/24 dev " + clientLink) &&
             run("ip -n " + server + " link set " + serverLink + " up") &&
             run("ip -n " + client + " link set " + clientLink + " up");
        if (!ok)
            why = "network namespaces or veth pairs cannot be made here";
    }

    ~VethPair()
    {
        if (!server.empty())
            run("ip netns del " + server);
        if (!client.empty())
            run("ip netns del " + client);
    }

    /** Runs `task` on a thread that lives in namespace `name`. */
    template <typename Task>
    static auto inside(const std::string& name, Task task)
    {
        // setns moves only this worker thread into the namespace file that ip creates under
        // /var/run/netns. If the file cannot be opened or joined, the task is skipped and "<setns
        // failed>" is returned.
        return std::async(std::launch::async,
                          [name, task]() mutable
                          {
                              const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
                              const bool moved = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
                              if (fd >= 0)
                                  ::close(fd);
                              return moved ? task() : std::string("<setns failed>");
                          });
    }

    bool ok = false;
    std::string why, server, client;
};

/** What a client at `clientAddress` gets for "/list" from a server listening at `serverAddress`. */
std::string listFrom(const std::string& serverAddress, const std::string& clientAddress, std::string& skip)
{
    RemoteHome home(serverAddress);
    VethPair pair(serverAddress, clientAddress);
    if (!pair.ok)
    {
        skip = pair.why;
        return {};
    }

    std::promise<int> port;
    std::promise<void> done;
    auto serverThread = VethPair::inside(pair.server,
                                         [&]
                                         {
                                             // Creating the server inside the server namespace
                                             // makes its sockets live there. The port is read
                                             // under the server's lock and passed out through the
                                             // promise. The thread then waits on done so the
                                             // server stays up while the client talks.
                                             juce::SharedResourcePointer<gvr::RemoteServer> server;
                                             {
                                                 const std::lock_guard<std::mutex> guard(server->lock);
                                                 port.set_value(server->port());
                                             }
                                             done.get_future().wait();
                                             return std::string();
                                         });
    // Blocks until the server thread has reported its port.
    const int p = port.get_future().get();
    auto reply = VethPair::inside(pair.client,
                                  [&]
                                  {
                                      // Makes up to 20 tries, each with a 500 ms connect timeout
                                      // and a 50 ms pause after a failure, in case the link or the
                                      // listener is not ready yet.
                                      for (int attempt = 0; attempt < 20; ++attempt)
                                      {
                                          auto s = gvr::Socket::connectTo(serverAddress, p, {}, 500);
                                          if (!s.isValid())
                                          {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                              continue;
                                          }
                                          gvr::writeAll(s, "GET /list?k=" + kTestKey + " HTTP/1.1\r\n\r\n");
                                          return readAll(s, 3000);
                                      }
                                      return std::string("<no connection>");
                                  })
                     .get();
    // The server thread is released only after the reply is in, and joined before return, when the
    // VethPair destructor removes both namespaces.
    done.set_value();
    serverThread.get();
    EXPECT_NE(p, 0);
    return reply;
}
} // namespace

TEST(RemoteNamespaces, APrivateLanPeerIsServed)
{
    std::string skip;
    const auto reply = listFrom("10.20.0.1", "10.20.0.2", skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_EQ(bodyOf(reply).front(), '[');
}

TEST(RemoteNamespaces, ASharedAddressSpacePeerIsRefused)
{
    std::string skip;
    const auto reply = listFrom("100.64.0.1", "100.64.0.2", skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(reply, "");
}
