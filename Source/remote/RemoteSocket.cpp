#include "RemoteSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace gvr
{

namespace
{
bool toAddress(const std::string& text, int port, sockaddr_in& out)
{
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_port = htons((uint16_t) port);
    if (text.empty())
    {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

int pollFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;)
    {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r;
        return (p.revents & (events | POLLHUP | POLLERR)) != 0 ? 1 : 0;
    }
}

constexpr uint32_t kWriteLimitMs = 1000;

uint32_t nowMs()
{
    using namespace std::chrono;
    return (uint32_t) duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

Socket::Socket(Socket&& other) noexcept : fd(other.fd), open(other.open.load())
{
    other.fd = -1;
    other.open = false;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other)
    {
        close();
        fd = other.fd;
        open = other.open.load();
        other.fd = -1;
        other.open = false;
    }
    return *this;
}

Socket Socket::listenOn(const std::string& address, int port)
{
    sockaddr_in addr;
    if (!toAddress(address, port, addr))
        return {};

    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.isValid())
        return {};

    const int yes = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if (::bind(s.fd, (const sockaddr*) &addr, sizeof(addr)) != 0 || ::listen(s.fd, SOMAXCONN) != 0)
        return {};
    return s;
}

Socket Socket::connectTo(const std::string& address, int port, const std::string& localAddress, int timeoutMs)
{
    sockaddr_in addr;
    if (!toAddress(address, port, addr))
        return {};

    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.isValid())
        return {};

    if (!localAddress.empty())
    {
        sockaddr_in local;
        if (!toAddress(localAddress, 0, local) || ::bind(s.fd, (const sockaddr*) &local, sizeof(local)) != 0)
            return {};
    }

    const int flags = ::fcntl(s.fd, F_GETFL, 0);
    ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(s.fd, (const sockaddr*) &addr, sizeof(addr)) != 0)
    {
        if (errno != EINPROGRESS || pollFor(s.fd, POLLOUT, timeoutMs) != 1)
            return {};
        int error = 0;
        socklen_t len = sizeof(error);
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return {};
    }
    ::fcntl(s.fd, F_SETFL, flags);
    return s;
}

Socket Socket::accept(std::string& peer, int timeoutMs)
{
    if (!connected() || pollFor(fd, POLLIN, timeoutMs) != 1 || !connected())
        return {};

    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    Socket s(::accept4(fd, (sockaddr*) &addr, &len, SOCK_CLOEXEC));
    if (!s.isValid() || addr.sin_family != AF_INET)
        return {};

    char text[INET_ADDRSTRLEN] = {};
    peer = ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) != nullptr ? text : "";
    return s;
}

int Socket::waitReadable(int timeoutMs) const
{
    if (!connected())
        return -1;
    const int r = pollFor(fd, POLLIN, timeoutMs);
    return connected() ? r : -1;
}

int Socket::read(char* dest, int max)
{
    for (;;)
    {
        const auto r = ::recv(fd, dest, (size_t) max, 0);
        if (r < 0 && errno == EINTR)
            continue;
        return (int) r;
    }
}

int Socket::send(const char* data, int size)
{
    for (;;)
    {
        const auto r = ::send(fd, data, (size_t) size, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        return (int) r;
    }
}

bool Socket::setSendTimeout(int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) == 0;
}

int Socket::localPort() const
{
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (fd < 0 || ::getsockname(fd, (sockaddr*) &addr, &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

void Socket::shutdown() noexcept
{
    const std::lock_guard<std::mutex> guard(descriptorLock);
    if (open.exchange(false) && fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Socket::close() noexcept
{
    // Under the lock, so that a shutdown() from another thread never reaches a number the system has
    // already handed to a new socket.
    const std::lock_guard<std::mutex> guard(descriptorLock);
    if (fd >= 0)
    {
        if (open.exchange(false))
            ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    fd = -1;
    open = false;
}

bool writeAll(Socket& socket, const std::string& bytes)
{
    const uint32_t start = nowMs();
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // Each send may block only for what is left of the write's second: a send that had taken its
        // whole timeout after a partial one would stretch the write to two.
        const auto elapsed = nowMs() - start;
        if (!socket.connected() || elapsed >= kWriteLimitMs)
            return false;
        socket.setSendTimeout((int) (kWriteLimitMs - elapsed));
        const int n = socket.send(bytes.data() + sent, (int) std::min<size_t>(bytes.size() - sent, 1 << 20));
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

} // namespace gvr
