#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace gvr
{

/** One IPv4 TCP socket, listening or connected, closed with its owner. shutdown() may be called from
    any thread to wake a thread blocked on it; everything else belongs to the owning thread. */
class Socket
{
public:
    Socket() = default;
    explicit Socket(int fileDescriptor) noexcept : fd(fileDescriptor), open(fileDescriptor >= 0) {}
    ~Socket() { close(); }

    /** Takes the descriptor; the other socket must not be in use by another thread. */
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    /** A socket listening on `address` (dotted IPv4; empty for all interfaces) and `port`; invalid when
        the address is not one of this host's or the port is taken. */
    static Socket listenOn(const std::string& address, int port);

    /** A socket connected to `address`:`port`, from `localAddress` when that is not empty; invalid when
        the connection failed within `timeoutMs`. */
    static Socket connectTo(const std::string& address, int port, const std::string& localAddress = {},
                            int timeoutMs = 2000);

    /** Waits up to `timeoutMs` for a connection on a listening socket and accepts it; invalid when none
        came. `peer` receives the peer's address as dotted text. */
    Socket accept(std::string& peer, int timeoutMs);

    /** Waits up to `timeoutMs` for data: 1 when readable (or closed by the peer), 0 on timeout, -1 on error
        or after shutdown(). */
    int waitReadable(int timeoutMs) const;

    /** Reads at most `max` bytes without waiting beyond what waitReadable promised; 0 when the peer closed,
        -1 on error. */
    int read(char* dest, int max);

    /** Sends what the kernel takes, at most `size` bytes, waiting at most the send timeout; -1 on error. */
    int send(const char* data, int size);

    /** Sets the longest a send may block. */
    bool setSendTimeout(int ms);

    /** The port a listening socket is bound to, 0 when none. */
    int localPort() const;

    bool isValid() const noexcept { return fd >= 0; }

    /** True until shutdown() or close(). */
    bool connected() const noexcept { return open.load(); }

    /** Stops every transfer and wakes a thread waiting on the socket; the descriptor stays valid. */
    void shutdown() noexcept;

    /** Releases the descriptor; safe while another thread calls shutdown(). */
    void close() noexcept;

private:
    int fd = -1;
    std::atomic<bool> open{false};
    std::mutex descriptorLock;
};

/** Sends every byte, giving up when a send fails or 1000 ms after it began: each send waits at most what
    is left of that time. Empty input succeeds. */
bool writeAll(Socket& socket, const std::string& bytes);

} // namespace gvr
