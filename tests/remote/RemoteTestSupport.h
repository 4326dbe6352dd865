/*
 * Test helpers that drive the remote server from outside over real sockets. A RemoteHome is built
 * first, so the settings the server reads come from a scratch folder. talk and request send raw
 * HTTP and collect everything up to the server's close, and statusOf, bodyOf and headerOf pick
 * that reply apart as plain text. An EventStream keeps one connection and one buffer across calls:
 * it strips the response head once, then hands out events one at a time. threadCount and
 * threadsBackTo count threads through /proc, so they work only on Linux.
 */
#pragma once

// A temporary home with the remote display switched on, and a small HTTP and event-stream client over
// real sockets.

#include "GlobalSettings.h"
#include "ScratchFolder.h"
#include "UiPrefs.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSocket.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <string>
#include <thread>

namespace gvtest
{
// Default key for both RemoteHome and EventStream, so a stream opened with defaults matches the
// server's settings.
inline const std::string kTestKey = "ABCDEFGH";

/** Points HOME at a fresh folder whose settings file switches the server on at 127.0.0.1 with the test
    key; the old HOME comes back afterwards. */
class RemoteHome
{
public:
    explicit RemoteHome(const std::string& address = "127.0.0.1", const std::string& key = kTestKey,
                        bool on = true)
    {
        // Keeps the old HOME so the destructor can restore it, or unset it when there was none.
        if (const char* h = std::getenv("HOME"))
            saved = h;
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ui::currentLang = 1;
        ui::currentTheme = 0;
        gv::changeSettings(
            [&](juce::PropertiesFile& f)
            {
                f.setValue(gv::kRemoteOnKey, on);
                f.setValue(gv::kRemoteKeyKey, juce::String(key));
                f.setValue(gv::kRemoteAddrKey, juce::String(address));
            });
    }

    ~RemoteHome()
    {
        if (saved)
            ::setenv("HOME", saved->c_str(), 1);
        else
            ::unsetenv("HOME");
        folder.deleteRecursively();
    }

private:
    // Declared first, so the folder exists before the constructor body points HOME at it.
    juce::File folder = makeScratchFolder("grivo-remote-home");
    std::optional<std::string> saved;
};

/** Threads of this process now. */
inline int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task"))
    {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

/** Waits up to `ms` for the thread count to fall to `expected` or below. */
inline bool threadsBackTo(int expected, int ms = 5000)
{
    // Polls every 10 ms, so the default 5000 ms allows 500 checks before one last check.
    for (int waited = 0; waited < ms; waited += 10)
    {
        if (threadCount() <= expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return threadCount() <= expected;
}

/** Reads until the peer closes or `ms` pass; `closed` tells which. */
inline std::string readAll(gvr::Socket& s, int ms, bool* closed = nullptr)
{
    std::string got;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        const int ready = s.waitReadable(20);
        // A timeout only keeps waiting until the deadline. A negative result is treated like a
        // read of zero, meaning the peer closed.
        if (ready == 0)
            continue;
        const int n = ready > 0 ? s.read(buffer, sizeof(buffer)) : -1;
        if (n <= 0)
        {
            if (closed != nullptr)
                *closed = true;
            return got;
        }
        got.append(buffer, (size_t) n);
    }
    if (closed != nullptr)
        *closed = false;
    return got;
}

inline gvr::Socket connectTo(int port, const std::string& from = {}, const std::string& to = "127.0.0.1")
{
    return gvr::Socket::connectTo(to, port, from);
}

/** Sends raw bytes and returns everything the server answered before closing (empty when it closed
    without an answer). */
inline std::string talk(int port, const std::string& raw, const std::string& from = {})
{
    auto s = connectTo(port, from);
    if (!s.isValid())
        return "<no connection>";
    gvr::writeAll(s, raw);
    return readAll(s, 4000);
}

inline std::string request(int port, const std::string& method, const std::string& target)
{
    // Minimal request with only a Host header and no body; any key must already be in target.
    return talk(port, method + " " + target + " HTTP/1.1\r\nHost: test\r\n\r\n");
}

inline int statusOf(const std::string& reply)
{
    // The length check keeps substr(9, 3) in range. For "HTTP/1.1 404 Not Found", characters 9 to
    // 11 give 404; any other start gives 0.
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12)
        return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

inline std::string bodyOf(const std::string& reply)
{
    const auto end = reply.find("\r\n\r\n");
    // Everything after the first blank line; Content-Length and chunking are not interpreted.
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

inline std::string headerOf(const std::string& reply, const std::string& name)
{
    // The leading CRLF anchors the match to a line start, and the match is case-sensitive.
    const auto at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    // Skips the CRLF, the name and ": ". For "Allow" found at 20, the value starts at 29.
    const auto from = at + name.size() + 4;
    return reply.substr(from, reply.find("\r\n", from) - from);
}

/** An open event stream and the events read from it. */
class EventStream
{
public:
    EventStream(int port, int32_t id, const std::string& key = kTestKey,
                const std::string& address = "127.0.0.1")
        : socket(connectTo(port, {}, address))
    {
        // The key and id go into the query unescaped, and the request carries no Host header.
        gvr::writeAll(socket, "GET /stream?k=" + key + "&id=" + std::to_string(id) + " HTTP/1.1\r\n\r\n");
    }

    /** The next event (name, data), skipping keep-alives; nothing when none came within `ms` or the
        stream closed. */
    std::optional<std::pair<std::string, std::string>> next(int ms = 2000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            if (!headDone)
            {
                const auto at = buffer.find("\r\n\r\n");
                if (at != std::string::npos)
                {
                    head = buffer.substr(0, at + 4);
                    buffer.erase(0, at + 4);
                    headDone = true;
                }
            }
            if (headDone)
            {
                // Events are separated by a bare blank line "\n\n", unlike the head's CRLFs.
                const auto at = buffer.find("\n\n");
                if (at != std::string::npos)
                {
                    const auto event = buffer.substr(0, at);
                    buffer.erase(0, at + 2);
                    // Blocks without an event line, such as keep-alives, are dropped and parsing
                    // retries without reading.
                    if (event.rfind("event: ", 0) != 0)
                        continue;
                    const auto line = event.find("\ndata: ");
                    // 7 is the length of both "event: " and "\ndata: "; "event: tick\ndata: 5"
                    // yields ("tick", "5").
                    return std::make_pair(event.substr(7, line - 7), event.substr(line + 7));
                }
            }
            // Checked after parsing, so events already buffered are still returned after a close
            // or a timeout.
            if (std::chrono::steady_clock::now() >= end || closed)
                return std::nullopt;
            char chunk[65536];
            const int ready = socket.waitReadable(10);
            if (ready == 0)
                continue;
            const int n = ready > 0 ? socket.read(chunk, sizeof(chunk)) : -1;
            if (n <= 0)
                closed = true;
            else
                buffer.append(chunk, (size_t) n);
        }
    }

    /** Reads events until one named `name` arrives. */
    std::optional<std::string> until(const std::string& name, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            // Passes only the time left to next, so the whole wait stays within ms; the value is
            // at least 1.
            const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            const auto e = next(std::max(left, 1));
            // A timeout or a closed stream ends the search instead of retrying.
            if (!e)
                return std::nullopt;
            if (e->first == name)
                return e->second;
        }
        return std::nullopt;
    }

    gvr::Socket socket;
    std::string head, buffer;
    // closed stays set once a read fails, so later next calls only drain the buffer.
    bool headDone = false, closed = false;
};

} // namespace gvtest
