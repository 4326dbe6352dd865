#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gvr
{

/** Limits of one request head. */
constexpr size_t kMaxHeadBytes = 4096;
constexpr int kHeadPieceBytes = 1024;
constexpr int kHeadWaitMs = 100;
constexpr uint32_t kHeadTimeoutMs = 1500;

/** A parsed request: the method, the path before "?" and the decoded query parameters. */
struct Request
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
};

/** Where the request reader takes its bytes from: a connected socket, or a test's script of pieces. */
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /** True once the reading thread has been told to exit. */
    virtual bool stopRequested() const = 0;
    /** True while the peer may still send. */
    virtual bool connected() const = 0;
    /** Waits up to `ms` for data: 1 when there is some, 0 on timeout, -1 on error. */
    virtual int waitReadable(int ms) = 0;
    /** Reads at most `max` bytes; 0 or less means the peer closed or an error. */
    virtual int read(char* dest, int max) = 0;
    /** A millisecond counter that never goes backwards. */
    virtual uint32_t millis() const = 0;
};

/** Reads a request head up to and including its blank line. Gives nothing, meaning the connection is
    closed without an answer, when the thread is told to exit, the peer goes away or fails, the head
    grows beyond 4096 bytes, or it is not complete 1500 ms after `startMs`. */
std::optional<std::string> readRequestHead(ByteSource& source, uint32_t startMs);

/** Parses the request line of a complete head; nothing when it is malformed (an answer of 400). Header
    lines and any body are ignored. */
std::optional<Request> parseRequestHead(std::string_view head);

/** True when `given` equals `key`, in time that depends only on the longer length. */
bool keysEqual(std::string_view given, std::string_view key);

/** The integer value of a decimal parameter; 0 when absent or not a number. */
int32_t intParameter(const Request& request, const std::string& name);

/** A complete answer with its head, closing the connection after the body. */
std::string httpResponse(int code, std::string_view contentType, std::string_view body);

/** One server-sent event; the data must be one line. */
std::string sseEvent(std::string_view name, std::string_view data);

/** The head that opens an event stream. */
inline constexpr std::string_view kEventStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
    "Cache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";

namespace detail
{
/** "+" becomes a space and "%" with two hexadecimal digits that byte; anything else is copied. */
std::string urlDecode(std::string_view text);
} // namespace detail

} // namespace gvr
