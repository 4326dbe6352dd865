/*
 * Tests the shared remote server over real sockets. Each test holds a gvr::RemoteServer through a
 * SharedResourcePointer, reads its port under the server's lock, and speaks HTTP to it with the
 * request, talk and EventStream helpers, checking status lines, headers, bodies and events byte
 * for byte. A global environment makes the test thread JUCE's message thread, so commands the
 * server queues for an instance are applied only when a test calls handleUpdateNowIfNeeded. Thread
 * counts taken before and after a server's life show that every connection thread ends with the
 * last holder. The last tests start a separate server process with few spare descriptors, talking
 * to it through pipes, and time a send to a peer that stops reading.
 */
#include "PluginProcessor.h"
#include "RemoteTestSupport.h"
#include "remote/RemoteHttp.h"
#include "remote/RemoteKey.h"
#include "remote/RemoteServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace gvtest;

namespace
{
/** The message manager every test of this executable runs commands on: the test thread is the message
    thread. */
class MessageThreadEnvironment : public ::testing::Environment
{
public:
    // Runs once, before the first test; creating the initialiser here makes the calling thread,
    // which also runs every test, the message thread.
    void SetUp() override
    {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // ThreadSanitizer starts a thread of its own with the process's first thread; starting that one
        // here keeps it out of the thread counts the tests compare.
        std::thread([] {}).join();
    }
    // Runs once after the last test, so JUCE shuts down only after every test's servers and
    // processors are gone.
    void TearDown() override { gui.reset(); }

private:
    // Held by pointer so that it is created in SetUp, not during static initialisation.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Registering from a namespace-scope initialiser installs the environment before the tests run;
// gtest takes ownership of it, and the returned pointer is never read.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new MessageThreadEnvironment());

using Server = juce::SharedResourcePointer<gvr::RemoteServer>;

// The port the server listens on, read under its lock; 0 while it is off or every port is busy.
int portOf(Server& server)
{
    const std::lock_guard<std::mutex> guard(server->lock);
    // port() is read under the lock, as each test here that calls it or restart() does.
    return server->port();
}

// Appended to a target to make it carry the test key; targets without it, or with another k, must
// be refused.
const std::string kKeyQuery = "?k=" + kTestKey;
} // namespace

TEST(RemoteServer, IsOffUntilSwitchedOn)
{
    // Stored as off: the server neither listens nor reports busy ports, so off is not mistaken for
    // busy.
    RemoteHome home("127.0.0.1", kTestKey, false);
    Server server;
    EXPECT_FALSE(server->enabled);
    EXPECT_EQ(portOf(server), 0);
    EXPECT_FALSE(server->portsBusy);
}

TEST(RemoteServer, AnswersRoutesOnlyWithTheKey)
{
    RemoteHome home;
    Server server;
    const int port = portOf(server);
    // The port lies in the range kFirstPort to kFirstPort + kPortCount - 1.
    ASSERT_GE(port, gvr::kFirstPort);
    ASSERT_LT(port, gvr::kFirstPort + gvr::kPortCount);

    // A near miss of the key, which must be refused exactly like no key at all.
    const std::string offByOne = "ABCDEFGJ";
    // One request with the status and Content-Type it must get; Content-Length is checked against
    // the body actually received.
    struct Case
    {
        std::string method, target;
        int code;
        std::string type;
    } cases[] = {
        {"GET", "/list", 403, "text/plain"},
        {"GET", "/list?k=" + offByOne, 403, "text/plain"},
        {"GET", "/list?k=", 403, "text/plain"},
        {"GET", "/", 403, "text/html; charset=utf-8"},
        {"GET", "/nothing", 403, "text/plain"},
        {"GET", "/" + kKeyQuery, 200, "text/html; charset=utf-8"},
        {"GET", "/grivo.js" + kKeyQuery, 200, "text/javascript; charset=utf-8"},
        {"GET", "/list" + kKeyQuery, 200, "application/json; charset=utf-8"},
        {"GET", "/nothing" + kKeyQuery, 404, "text/plain"},
        {"POST", "/list" + kKeyQuery, 404, "text/plain"},
        {"GET", "/cmd" + kKeyQuery, 404, "text/plain"},
        {"POST", "/cmd" + kKeyQuery + "&id=1&do=curves", 204, "text/plain"},
        {"GET", "/list?x=1&&k=" + kTestKey + "&k=" + offByOne, 403, "text/plain"},
    };
    for (const auto& c : cases)
    {
        const auto reply = request(port, c.method, c.target);
        EXPECT_EQ(statusOf(reply), c.code) << c.method << " " << c.target;
        EXPECT_EQ(headerOf(reply, "Content-Type"), c.type) << c.target;
        // Every reply, refusals included, states the true length of its body.
        EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(bodyOf(reply).size())) << c.target;
    }

    // A refusal is bare: no body, not cached, and the connection closes after it.
    EXPECT_EQ(request(port, "GET", "/list"),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    // No instance exists in this test, so the keyed list is an empty JSON array.
    EXPECT_EQ(bodyOf(request(port, "GET", "/list" + kKeyQuery)), "[]");
    // The page loads its script with the page's own query appended, so the script request carries
    // the same key.
    EXPECT_NE(bodyOf(request(port, "GET", "/" + kKeyQuery)).find("grivo.js\" + location.search"),
              std::string::npos);

    // Malformed request lines, even keyed ones, get 400 rather than 403: a path without a slash,
    // no version, a wrong version, a leading space, an empty target and a method alone.
    for (const std::string& line : std::vector<std::string>{"GET nothing HTTP/1.1", "GET /list" + kKeyQuery,
                                                            "GET /list" + kKeyQuery + " FTP/1",
                                                            " GET /list HTTP/1.1", "GET  HTTP/1.1", "GET"})
        EXPECT_EQ(talk(port, line + "\r\n\r\n"),
                  "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                  "Cache-Control: no-store\r\nConnection: close\r\n\r\n")
            << line;
}

TEST(RemoteServer, AWrongKeyOnThePageGetsTheSameBilingualPageAndNothingElseChanges)
{
    RemoteHome home;
    Server server;
    const int port = portOf(server);

    // The page's link as a phone may hold it: without a key, with an old one (NEW KEY), one off by a
    // character, cut short or too long. Every one gets the very same page, which names no key.
    const auto first = request(port, "GET", "/");
    // The page a phone gets for "/" without a key; every wrong key below must get this same reply.
    const auto page = bodyOf(first);
    // rfind at position 0 tests that the body starts with the doctype.
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    // The page carries its message in both Spanish and English.
    for (const char* says : {"La clave de este enlace no vale", "AJUSTES → PANTALLA REMOTA",
                             "The key in this link is not valid", "SETTINGS → REMOTE DISPLAY"})
        EXPECT_NE(page.find(says), std::string::npos) << says;
    // The page loads nothing and links nowhere, and never names the key or its start.
    for (const char* leaves : {"<script", "src=", "href=", "//", kTestKey.c_str(), "ABCD"})
        EXPECT_EQ(page.find(leaves), std::string::npos) << leaves;

    // Empty, different, near-miss, short and long keys, and a repeated k where the later, wrong
    // one counts, as the repeated k in the /list cases shows.
    for (const std::string& query :
         {"?k=", "?k=ZXCVBNM2", "?k=ABCDEFGJ", "?k=ABCDEFG", "?k=ABCDEFGHI", "?x=1&k=ABCDEFGH&k=HGFEDCBA"})
    {
        const auto reply = request(port, "GET", "/" + query);
        // Byte-identical replies tell a phone nothing about how close its key came.
        EXPECT_EQ(reply, first) << query;
    }
    EXPECT_EQ(statusOf(first), 403);
    EXPECT_EQ(headerOf(first, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(headerOf(first, "Content-Length"), std::to_string(page.size()));

    // The other routes, and "/" asked otherwise than by GET, refuse as before: bare, with no body.
    for (const auto& [method, target] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/grivo.js?k=ZXCVBNM2"},
                                                          {"GET", "/list?k=ZXCVBNM2"},
                                                          {"GET", "/stream?k=ZXCVBNM2&id=1"},
                                                          {"POST", "/cmd?k=ZXCVBNM2&id=1&do=reset"},
                                                          {"POST", "/?k=ZXCVBNM2"}})
        EXPECT_EQ(request(port, method, target),
                  "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                  "Cache-Control: no-store\r\nConnection: close\r\n\r\n")
            << method << " " << target;
}

// The list keeps the instances' order and escapes their names as JSON.
TEST(RemoteServer, ListsInstancesInOrder)
{
    RemoteHome home;
    Server server;
    GrivoAudioProcessor first, second;
    juce::AudioProcessor::TrackProperties props;
    props.name = juce::String::fromUTF8("Vox \"lead\" \xc3\xa9");
    second.updateTrackProperties(props);

    const auto body = bodyOf(request(portOf(server), "GET", "/list" + kKeyQuery));
    EXPECT_EQ(body, "[{\"id\":" + std::to_string(first.registryId()) + ",\"name\":\"Grivo 1\"},{\"id\":" +
                        std::to_string(second.registryId()) + ",\"name\":\"Vox \\\"lead\\\" \\u00e9\"}]");
}

TEST(RemoteServer, HostileRequestsAreClosedOrAnsweredAndLeaveNoThread)
{
    RemoteHome home;
    // Counted before the server exists, so threadsBackTo can show that the server's threads all
    // ended.
    const int before = threadCount();
    {
        Server server;
        const int port = portOf(server);

        // A head that trickles in one byte every 100 ms is dropped without an answer at 1500 ms.
        {
            auto s = connectTo(port);
            // The timer starts at connect, so the measured time includes the server's whole head
            // limit.
            const auto start = std::chrono::steady_clock::now();
            const std::string slow = "GET /list" + kKeyQuery + " HTTP/1.1\r\n\r\n";
            bool closed = false;
            std::string got;
            for (char c : slow)
            {
                if (!gvr::writeAll(s, std::string(1, c)))
                    break;
                // Each byte waits up to 100 ms for an answer, so the whole head would take
                // seconds; the server must close first, having sent nothing.
                got += readAll(s, 100, &closed);
                if (closed)
                    break;
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            EXPECT_TRUE(closed);
            EXPECT_EQ(got, "");
            // At its limit, not earlier; a loaded machine may notice it late, but well before the whole
            // head would have trickled in (4 s).
            EXPECT_GE(ms, 1400);
            EXPECT_LE(ms, 3500);
        }

        // The request line without its version, completed differently by each case below.
        const std::string request = "GET /list" + kKeyQuery;
        // A 5000-byte header pushes the head past 4096 bytes: closed without an answer.
        EXPECT_EQ(talk(port, request + " HTTP/1.1\r\nX: " + std::string(5000, 'a') + "\r\n\r\n"), "");
        // 5 + 4082 + 9 + 4 = 4100 bytes, four over the 4096-byte head limit: no answer.
        EXPECT_EQ(talk(port, "GET /" + std::string(4096 - 14, 'a') + " HTTP/1.1\r\n\r\n"), "");
        // A 1 MiB key is dropped unanswered rather than compared.
        EXPECT_EQ(talk(port, "GET /list?k=" + std::string(1 << 20, 'K') + " HTTP/1.1\r\n\r\n"), "");
        // The blank line may end exactly at byte 4096.
        const std::string padded = request + " HTTP/1.1\r\nX: ";
        // padded.size() + (4096 - padded.size() - 4) + 4 = 4096, so the head ends exactly at the
        // limit and is answered.
        EXPECT_EQ(statusOf(talk(port, padded + std::string(4096 - padded.size() - 4, 'a') + "\r\n\r\n")),
                  200);

        // Broken percent escapes in a parameter other than k do not spoil the request.
        EXPECT_EQ(statusOf(talk(port, "GET /list" + kKeyQuery + "&x=%2 HTTP/1.1\r\n\r\n")), 200);
        EXPECT_EQ(statusOf(talk(port, "GET /list" + kKeyQuery + "&x=% HTTP/1.1\r\n\r\n")), 200);
        // Incomplete escapes in the key make it wrong, while a complete one is decoded before the
        // comparison, so a key spelled with one escaped character is accepted.
        EXPECT_EQ(statusOf(talk(port, "GET /list?k=ABCDEFG% HTTP/1.1\r\n\r\n")), 403);
        EXPECT_EQ(statusOf(talk(port, "GET /list?k=ABCDEFG%4 HTTP/1.1\r\n\r\n")), 403);
        EXPECT_EQ(statusOf(talk(port, "GET /list?k=ABCDEFG%48 HTTP/1.1\r\n\r\n")), 200);
        // An escaped NUL after or inside the key makes it a different key.
        EXPECT_EQ(statusOf(talk(port, "GET /list" + kKeyQuery + "%00 HTTP/1.1\r\n\r\n")), 403);
        EXPECT_EQ(statusOf(talk(port, "GET /list?k=ABCD%00FGH HTTP/1.1\r\n\r\n")), 403);
        // The length 17 keeps the two raw NULs in the string, which a C string would end at; NULs
        // outside k do not matter.
        EXPECT_EQ(
            statusOf(talk(port, std::string("GET /list?x=\0\0&k=", 17) + kTestKey + " HTTP/1.1\r\n\r\n")),
            200);
        // A head of 3000 NULs gets the same reply as an empty head.
        EXPECT_EQ(talk(port, std::string(3000, '\0') + "\r\n\r\n"), talk(port, "\r\n\r\n"));

        // A peer that goes away mid-head leaves nothing behind.
        for (int i = 0; i < 6; ++i)
        {
            // Each socket sends part of a head and closes at the end of the loop body;
            // threadsBackTo below shows their threads ended too.
            auto s = connectTo(port);
            gvr::writeAll(s, "GET /li");
        }
    }
    EXPECT_TRUE(threadsBackTo(before));
}

TEST(RemoteServer, CommandsChangeTheInstanceOnTheMessageThread)
{
    RemoteHome home;
    Server server;
    GrivoAudioProcessor processor;
    const int port = portOf(server);
    const auto id = std::to_string(processor.registryId());

    // After each POST, handleUpdateNowIfNeeded runs the server's pending JUCE async update on this
    // thread, applying the queued commands before the check.
    const auto post = [&](const std::string& query)
    {
        const int code = statusOf(request(port, "POST", "/cmd" + kKeyQuery + query));
        server->handleUpdateNowIfNeeded();
        return code;
    };

    // %3D is an escaped '=', so "do" is source=side.
    EXPECT_EQ(post("&id=" + id + "&do=source%3Dside"), 204);
    EXPECT_EQ(processor.currentView().source, (int32_t) gv::Source::Side);

    // Unknown values, wrong case, an empty value, an unknown command and a missing "do" are all
    // answered 204 and change nothing.
    EXPECT_EQ(post("&id=" + id + "&do=source=sides"), 204);
    EXPECT_EQ(post("&id=" + id + "&do=source%3DSIDE"), 204);
    EXPECT_EQ(post("&id=" + id + "&do=source%3D"), 204);
    EXPECT_EQ(post("&id=" + id + "&do=dance"), 204);
    EXPECT_EQ(post("&id=" + id), 204);
    EXPECT_EQ(processor.currentView().source, (int32_t) gv::Source::Side);

    const auto before = processor.currentView();
    // An unknown id, no id and a malformed id are answered 204 too, and the instance stays as it
    // was.
    EXPECT_EQ(post("&id=99999&do=source%3Dl"), 204);
    EXPECT_EQ(post("&do=freeze%3D1"), 204);
    EXPECT_EQ(post("&id=x" + id + "&do=freeze%3D1"), 204);
    EXPECT_EQ(processor.currentView().source, before.source);
    EXPECT_FALSE(processor.currentView().freeze);

    EXPECT_EQ(post("&id=" + id + "&do=freeze%3D1"), 204);
    EXPECT_TRUE(processor.currentView().freeze);
    // With two "do" parameters only the later is applied, so freeze stays on while the source
    // changes.
    EXPECT_EQ(post("&id=" + id + "&do=freeze=0&do=source%3Dms"), 204); // the later "do" wins
    EXPECT_TRUE(processor.currentView().freeze);
    EXPECT_EQ(processor.currentView().source, (int32_t) gv::Source::MS);
    EXPECT_EQ(post("&id=" + id + "&do=freeze%3D0"), 204);
    EXPECT_FALSE(processor.currentView().freeze);

    // Clearing the flag first lets its rise show that "curves" asked for a restart.
    processor.analysis.restartRequest = false;
    EXPECT_EQ(post("&id=" + id + "&do=curves"), 204);
    EXPECT_TRUE(processor.analysis.restartRequest.load());

    // A flood beyond the queue is dropped but still answered.
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(statusOf(request(port, "POST", "/cmd" + kKeyQuery + "&id=" + id + "&do=source%3Dl")), 204);
    // The flood bypasses post, so nothing applied the commands; the queue kept only kMaxCommands
    // of the 70, and every one was answered 204.
    EXPECT_EQ(server->registry->takeCommands().size(), gvr::Registry::kMaxCommands);
}

TEST(RemoteServer, StreamsSendViewHistoryTracesAndFramesThenGoneWhenTheInstanceGoes)
{
    RemoteHome home;
    Server server;
    auto processor = std::make_unique<GrivoAudioProcessor>();
    processor->prepareToPlay(48000.0, 512);
    const int port = portOf(server);

    EventStream stream(port, processor->registryId());
    std::set<std::string> seen;
    // Reads up to 20 events until a frame comes, recording which names appeared.
    for (int i = 0; i < 20 && seen.count("frame") == 0; ++i)
        if (const auto e = stream.next())
            seen.insert(e->first);
    // head is the response head that opened the stream; the set shows view, history, traces and
    // frame all came.
    EXPECT_EQ(stream.head, std::string(gvr::kEventStreamHead));
    EXPECT_EQ(seen, (std::set<std::string>{"view", "history", "traces", "frame"}));

    auto view = processor->currentView();
    // Source 2 is sent as "r" in the view event.
    view.source = 2;
    processor->setView(view);
    const auto changed = stream.until("view");
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->find("\"source\":\"r\""), std::string::npos);

    gv::Trace row;
    // A flat trace at -20 dB on every grid point in the first slot, which the traces event names
    // "TRACE 1".
    row.db.assign(gv::kGridPoints, -20.0);
    processor->traces().setTrace(0, row);
    const auto traces = stream.until("traces");
    ASSERT_TRUE(traces);
    EXPECT_NE(traces->find("\"name\":\"TRACE 1\""), std::string::npos);

    // An offset that moves without an announced change, as the star's level follow moves it.
    processor->traces().moveOffset({0, -1}, 2.25);
    // The offset of 2.25 is sent with one decimal, as 2.3.
    EXPECT_EQ(stream.until("offsets"), std::string("{\"off\":[2.3]}"));

    const auto start = std::chrono::steady_clock::now();
    // Destroying the instance must end its stream with "gone" and {} and close it; the loop keeps
    // the last event read before 1 s of silence or the close.
    processor.reset();
    std::optional<std::pair<std::string, std::string>> last;
    while (auto e = stream.next(1000))
        last = e;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first, "gone");
    EXPECT_EQ(last->second, "{}");
    EXPECT_TRUE(stream.closed);
    EXPECT_LT(ms, 5000) << "at once, not at a keep-alive 15 s later";

    // An id no instance has gets the same head and then "gone" at once.
    EventStream unknown(port, 99999);
    const auto e = unknown.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, std::make_pair(std::string("gone"), std::string("{}")));
    EXPECT_EQ(unknown.head, std::string(gvr::kEventStreamHead));
}

// Four streams are open; a fifth gets 503 with an empty body.
TEST(RemoteServer, AFifthStreamIsRefusedUntilOneEnds)
{
    RemoteHome home;
    Server server;
    GrivoAudioProcessor processor;
    const int port = portOf(server);

    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 4; ++i)
    {
        streams.push_back(std::make_unique<EventStream>(port, processor.registryId()));
        ASSERT_TRUE(streams.back()->until("view"));
    }
    const auto refused =
        talk(port, "GET /stream" + kKeyQuery + "&id=" + std::to_string(processor.registryId()) +
                       " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusOf(refused), 503);
    EXPECT_EQ(bodyOf(refused), "");

    // The server may notice the closed stream late, so a new stream is tried up to 50 times, each
    // waiting 500 ms for its view and pausing 20 ms after.
    streams.front().reset();
    bool accepted = false;
    for (int i = 0; i < 50 && !accepted; ++i)
    {
        EventStream again(port, processor.registryId());
        accepted = again.until("view", 500).has_value();
        if (!accepted)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(accepted);
}

TEST(RemoteServer, AFifthIdleConnectionOfOnePeerIsClosedWhileStreamsDoNotCount)
{
    RemoteHome home;
    Server server;
    GrivoAudioProcessor processor;
    const int port = portOf(server);

    EventStream stream(port, processor.registryId());
    ASSERT_TRUE(stream.until("view"));

    // Four idle loopback connections alongside the stream, which is not counted among them.
    std::vector<gvr::Socket> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(connectTo(port));

    // The listener takes connections in their order, so the fifth comes after the four. Its request is
    // whole: a server that took it would answer it, where the head timeout closes an idle one unanswered
    // too.
    auto fifth = connectTo(port);
    gvr::writeAll(fifth, "GET /list" + kKeyQuery + " HTTP/1.1\r\n\r\n");
    bool closed = false;
    // Up to 10 s for an answer that must never come: the fifth is closed unanswered.
    EXPECT_EQ(readAll(fifth, 10000, &closed), "");
    EXPECT_TRUE(closed);

    // The four idle ones are still being served.
    gvr::writeAll(idle[3], "GET /list" + kKeyQuery + " HTTP/1.1\r\n\r\n");
    // The fourth idle connection still gets a full keyed reply.
    EXPECT_EQ(statusOf(readAll(idle[3], 10000)), 200);
}

TEST(RemoteServer, PeersOutsideThePrivateRangesAreRefused)
{
    struct Case
    {
        const char* address;
        bool served;
    } cases[] = {
        {"127.0.0.1", true},    {"10.0.0.1", true},     {"10.255.255.255", true}, {"172.16.0.1", true},
        {"172.31.255.1", true}, {"192.168.1.20", true}, {"172.15.0.1", false},    {"172.32.0.1", false},
        {"192.169.0.1", false}, {"192.167.0.1", false}, {"127.0.0.2", false},     {"127.1.0.1", false},
        {"100.64.0.2", false},  {"8.8.8.8", false},     {"0.0.0.0", false},       {"", false},
        {"10.0.0", false},      {"10.0.0.1.5", false},  {"10.0.0.256", false},    {"010.0.0.1x", false},
        {"1o.0.0.1", false},    {"10..0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gvr::isPrivatePeer(c.address), c.served) << c.address;

    RemoteHome home("");
    Server server;
    const int port = portOf(server);
    const std::string list = "GET /list" + kKeyQuery + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(statusOf(talk(port, list, "127.0.0.1")), 200);
    EXPECT_EQ(talk(port, list, "127.0.0.2"), "");
}

TEST(RemoteServer, BusyPortsAreReportedAndAFreedPortIsTakenAtTheNextRestart)
{
    RemoteHome home;
    // Every port in the server's range is taken before it starts, so it finds none free.
    std::vector<gvr::Socket> taken;
    for (int p = gvr::kFirstPort; p < gvr::kFirstPort + gvr::kPortCount; ++p)
        taken.push_back(gvr::Socket::listenOn("", p));

    Server server;
    EXPECT_TRUE(server->portsBusy);
    EXPECT_EQ(portOf(server), 0);

    // Freeing the fourth port lets the next restart, made under the lock, take it and clear
    // portsBusy.
    const int freed = gvr::kFirstPort + 3;
    ASSERT_TRUE(taken[3].isValid());
    taken[3].close();
    {
        const std::lock_guard<std::mutex> guard(server->lock);
        server->restart();
        EXPECT_FALSE(server->portsBusy);
        EXPECT_EQ(server->port(), freed);
    }
    EXPECT_EQ(statusOf(request(freed, "GET", "/list" + kKeyQuery)), 200);
}

TEST(RemoteServer, AStoredKeyOfTheWrongLengthIsReplacedAtTheNextRestart)
{
    for (const std::string stored : {"ABCDEFG", "ABCDEFGHJ", ""})
    {
        // Stored keys of 7, 9 and 0 characters are replaced on start by a fresh key of kKeyLength
        // from kKeyAlphabet, which is stored back.
        RemoteHome home("127.0.0.1", stored);
        Server server;
        const std::lock_guard<std::mutex> guard(server->lock);
        EXPECT_EQ(server->key.size(), gvr::kKeyLength) << stored;
        EXPECT_EQ(server->key.find_first_not_of(gvr::kKeyAlphabet), std::string::npos);
        EXPECT_EQ(gv::remoteKey().toStdString(), server->key);
    }

    // While off, restart leaves even a bad key alone; once enabled, restart replaces it.
    RemoteHome home("127.0.0.1", "ABCDEFGHJ", false);
    Server server;
    const std::lock_guard<std::mutex> guard(server->lock);
    server->restart();
    EXPECT_EQ(server->key, "ABCDEFGHJ"); // off: nothing changes
    server->enabled = true;
    server->restart();
    EXPECT_EQ(server->key.size(), gvr::kKeyLength);

    std::set<std::string> keys;
    // Fifty new keys, all different.
    for (int i = 0; i < 50; ++i)
        keys.insert(gvr::makeKey());
    EXPECT_EQ(keys.size(), 50u);
}

TEST(RemoteServer, DestroyingTheLastHolderEndsEveryConnectionQuickly)
{
    RemoteHome home;
    const int before = threadCount();
    std::vector<std::unique_ptr<EventStream>> streams;
    std::vector<gvr::Socket> idle;
    // The processor also holds the shared server, so the server outlives the block below.
    auto processor = std::make_unique<GrivoAudioProcessor>();
    {
        Server server;
        const int port = portOf(server);
        for (int i = 0; i < 4; ++i)
        {
            streams.push_back(std::make_unique<EventStream>(port, processor->registryId()));
            ASSERT_TRUE(streams.back()->until("view"));
        }
        for (int i = 0; i < 4; ++i)
            idle.push_back(connectTo(port));
        // The listener starts a thread for each as it takes them, however late a loaded machine lets it.
        for (int waited = 0; waited < 10000 && threadCount() < before + 9; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Eight connections, each with its own thread, and one more: nine threads above the count
        // before.
        EXPECT_GE(threadCount(), before + 9);
    }

    // The processor is the last holder now.
    const auto start = std::chrono::steady_clock::now();
    // Releasing the last holder must end every connection and thread within 5 s.
    processor.reset();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(threadsBackTo(before));
    for (auto& s : streams)
    {
        // Drains each stream until it closes or stays silent for 1 s; every one must be closed.
        while (s->next(1000))
            ;
        EXPECT_TRUE(s->closed);
    }
}

namespace
{
/** GrivoServerUnderLimit running with `spare` descriptors, its port and listener thread read from its
    output; it ends when this closes its input. */
class ServerUnderLimit
{
public:
    // Spawns the child with one pipe as its input and another as its output, then reads the first
    // output line, the port and the listener's thread id, into port and listener.
    explicit ServerUnderLimit(int spare)
    {
        int in[2], out[2];
        // O_CLOEXEC keeps the test's own pipe ends out of the child; dup2 clears the flag on the
        // duplicated standard descriptors.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const auto spareText = std::to_string(spare);
        // The child's arguments: its path, then the number of spare descriptors.
        char* const args[] = {const_cast<char*>(GRIVO_SERVER_UNDER_LIMIT),
                              const_cast<char*>(spareText.c_str()), nullptr};
        // On failure pid becomes -1, the read below is skipped and port stays 0, which the test
        // checks.
        if (::posix_spawn(&pid, GRIVO_SERVER_UNDER_LIMIT, &actions, nullptr, args, environ) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Closing this write end is what tells the child to end.
        input = in[1];

        std::string line;
        char c;
        // Reads one byte at a time up to the newline, taking nothing past the first line.
        while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        // The line holds the port, then the listener's thread id.
        std::istringstream(line) >> port >> listener;
    }

    // Closes the child's input, waits up to 5 s for it to exit, then kills it and reaps it.
    ~ServerUnderLimit()
    {
        ::close(input);
        if (pid <= 0)
            return;
        for (int waited = 0; waited < 5000; waited += 10)
        {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    /** CPU time of the listener thread so far, in clock ticks; -1 when it cannot be read. */
    long listenerTicks() const
    {
        // The listener thread's stat record under /proc for the child process.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(listener) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses, from the third (the state) on.
        const auto close = text.rfind(')');
        // The thread's name is in parentheses and may contain ')', so the last one marks its end.
        if (close == std::string::npos)
            return -1;
        // close + 2 skips the ')' and the space, so the fields start at the third, the state.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long ticks = 0;
        // Counts fields from the third and sums the fourteenth and fifteenth, utime and stime, the
        // thread's CPU ticks.
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) // utime, stime
                ticks += std::atol(field.c_str());
        return ticks;
    }

    // pid is -1 when the spawn failed.
    pid_t pid = -1;
    int port = 0;
    long listener = 0;

private:
    int input = -1;
};
} // namespace

TEST(RemoteServer, OutOfDescriptorsTheListenerRestsAndRecoversOnceConnectionsClose)
{
    // Four spare descriptors, as the comment below counts them.
    ServerUnderLimit child(4);
    ASSERT_GT(child.port, 0);

    // More connections than the child has descriptors: it takes four, the rest wait in the backlog while
    // every accept fails.
    std::vector<gvr::Socket> held;
    for (int i = 0; i < 12; ++i)
        held.push_back(connectTo(child.port));
    // Gives the listener time to reach the failing accepts before CPU time is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const long before = child.listenerTicks();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Ticks over 2 s turned into seconds with the system's clock tick rate; under 0.2 s shows the
    // listener rests rather than retrying accept in a tight loop.
    const double seconds = (double) (child.listenerTicks() - before) / (double) ::sysconf(_SC_CLK_TCK);
    EXPECT_LT(seconds, 0.2) << "the listener's CPU time over 2 s while accept fails";

    // Closing the held connections frees descriptors; a keyed list is then tried every 100 ms for
    // up to 6 s.
    held.clear();
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (status != 200 && std::chrono::steady_clock::now() < end)
    {
        status = statusOf(request(child.port, "GET", "/list" + kKeyQuery));
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200) << "a keyed /list once the held connections closed";
}

TEST(RemoteServer, AWriteToAPeerThatStopsReadingEndsOneSecondAfterItBegan)
{
    // Port 0 lets the system choose a free port.
    auto listening = gvr::Socket::listenOn("127.0.0.1", 0);
    ASSERT_TRUE(listening.isValid());
    auto reader = connectTo(listening.localPort());
    std::string peer;
    // Waits up to 2 s for the connection made just above.
    auto writer = listening.accept(peer, 2000);
    ASSERT_TRUE(writer.isValid());
    writer.setSendTimeout(1000); // as the listener sets it

    // A phone that reads slowly for 400 ms, then not at all: the send under way when it stops must not
    // wait a whole send timeout of its own.
    std::thread slowReader(
        [&reader]
        {
            char chunk[65536];
            const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            while (std::chrono::steady_clock::now() < stop)
            {
                if (reader.waitReadable(10) > 0)
                    reader.read(chunk, (int) sizeof(chunk));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

    // 64 MiB, so the write must block once the reader stops.
    const std::string bytes(64 << 20, 'x'); // far more than the socket buffers and the reader take
    const auto start = std::chrono::steady_clock::now();
    // The write fails once the send timeout passes without progress.
    EXPECT_FALSE(gvr::writeAll(writer, bytes));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    slowReader.join();
    // Its one send timeout, not a second one of the send under way; a loaded machine may end it late.
    EXPECT_GE(ms, 990);
    EXPECT_LE(ms, 1900);
}
