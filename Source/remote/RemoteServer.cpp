#include "RemoteServer.h"

#include "../GlobalSettings.h"
#include "../PluginProcessor.h"
#include "../UiPrefs.h"
#include "../traces/DeltaStrip.h"
#include "GrivoWeb.h"
#include "LocalAddresses.h"
#include "RemoteFrame.h"
#include "RemoteHttp.h"
#include "RemoteJson.h"
#include "RemoteKey.h"
#include "RemoteSocket.h"
#include "RemoteTraces.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace gvr
{

namespace
{
constexpr int kMaxConnections = 8;
constexpr int kMaxIdlePerPeer = 4;
constexpr int32_t kMaxStreams = 4;
constexpr int kSendTimeoutMs = 1000;
// An idle listener wakes twice a second; closing the listening socket ends the wait at once.
constexpr int kAcceptWaitMs = 500;
constexpr int kAcceptRetryMs = 10;
constexpr int kStreamTickMs = 33;
constexpr uint32_t kOffsetsRefreshMs = 249;
constexpr uint32_t kKeepAliveMs = 15000;
constexpr int kThreadStopMs = 4000;
// How soon a network that comes or goes moves the server, with or without a remote panel open.
constexpr int kFollowMs = 1000;

uint32_t nowMs()
{
    return juce::Time::getMillisecondCounter();
}

/** The request reader's view of an accepted socket. */
class SocketSource : public ByteSource
{
public:
    SocketSource(Socket& s, const juce::Thread& t) : socket(s), thread(t) {}
    bool stopRequested() const override { return thread.threadShouldExit(); }
    bool connected() const override { return socket.connected(); }
    int waitReadable(int ms) override { return socket.waitReadable(ms); }
    int read(char* dest, int max) override { return socket.read(dest, max); }
    uint32_t millis() const override { return nowMs(); }

private:
    Socket& socket;
    const juce::Thread& thread;
};

/** One connection: a single request, or an event stream. */
class Client : public juce::Thread
{
public:
    Client(std::string peerAddress, Socket s, std::shared_ptr<Registry> r, std::string k)
        : juce::Thread("Grivo remota cliente"), peer(std::move(peerAddress)), socket(std::move(s)),
          registry(std::move(r)), key(std::move(k))
    {
    }

    ~Client() override { stop(); }

    void run() override
    {
        serve();
        // Set before the socket closes: a client that reads to the end of the answer may send its next
        // request before this thread has ended, and an answered connection is no longer idle.
        finished = true;
        // Released here rather than when the listener next prunes: out of descriptors, the listener
        // accepts nothing and would never prune, so these are what lets it recover.
        socket.close();
    }

    /** Tells the thread to exit and wakes it from any wait on the socket. */
    void signalStop()
    {
        signalThreadShouldExit();
        notify();
        socket.shutdown();
    }

    void stop()
    {
        signalStop();
        stopThread(kThreadStopMs);
        socket.close();
    }

    const std::string peer;
    std::atomic<bool> streaming{false};
    std::atomic<bool> finished{false};

private:
    void answer(int code, std::string_view type = "text/plain", std::string_view body = {})
    {
        writeAll(socket, httpResponse(code, type, body));
    }

    void serve()
    {
        SocketSource source(socket, *this);
        const auto head = readRequestHead(source, startMs);
        if (!head)
            return;

        const auto request = parseRequestHead(*head);
        if (!request)
            return answer(400);

        const auto& path = request->path;
        const auto given = request->query.find("k");
        if (given == request->query.end() || key.empty() || !keysEqual(given->second, key))
        {
            // A phone that opens an old link (the key was renewed) gets a page that says so, the same
            // whatever key it gave; every other route keeps its bare refusal.
            if (request->method == "GET" && path == "/")
                return answer(
                    403, "text/html; charset=utf-8",
                    std::string_view(GrivoWeb::forbidden_html, (size_t) GrivoWeb::forbidden_htmlSize));
            return answer(403);
        }

        const int32_t id = intParameter(*request, "id");
        if (request->method == "GET" && path == "/")
            return answer(200, "text/html; charset=utf-8",
                          std::string_view(GrivoWeb::index_html, (size_t) GrivoWeb::index_htmlSize));
        if (request->method == "GET" && path == "/grivo.js")
            return answer(200, "text/javascript; charset=utf-8",
                          std::string_view(GrivoWeb::grivo_js, (size_t) GrivoWeb::grivo_jsSize));
        if (request->method == "GET" && path == "/list")
        {
            std::vector<std::pair<int32_t, std::string>> list;
            for (const auto& e : registry->entries())
                list.emplace_back(e.id, e.name);
            return answer(200, "application/json; charset=utf-8", listJson(list));
        }
        if (request->method == "GET" && path == "/stream")
            return stream(id);
        if (request->method == "POST" && path == "/cmd")
        {
            const auto command = request->query.find("do");
            registry->queueCommand(id, command == request->query.end() ? std::string() : command->second);
            return answer(204);
        }
        answer(404);
    }

    void stream(int32_t id);

    Socket socket;
    std::shared_ptr<Registry> registry;
    const std::string key;
    const uint32_t startMs = nowMs();
};

/** What a stream keeps between rounds. */
struct StreamState
{
    gv::Snapshot snapshot;
    int32_t lastSeq = INT_MIN;
    gv::ViewSettings view;
    gv::WarningSettings warnings;
    std::vector<gv::Trace> rows;
    gv::DeltaPair delta;
    bool filled = false;
    int32_t tracesVersion = INT_MIN;
    uint32_t tracesCopied = 0;
    std::string viewText, historyText, tracesText, offsetsText;
    std::tuple<int32_t, int, int, bool> tracesKey{INT_MIN, -1, -1, false};
    bool keyValid = false;
};

/** Copies what the stream shows from the processor; caller holds the slot's lock. Returns whether a
    new snapshot came. */
bool copyFromProcessor(GrivoAudioProcessor& processor, StreamState& s, uint32_t t)
{
    const bool fresh = processor.analysis.readSnapshot(s.snapshot, s.lastSeq);
    s.view = processor.currentView();
    s.warnings = processor.currentWarnings();

    auto& store = processor.traces();
    if (store.tracesVersion.load() != s.tracesVersion)
    {
        auto copy = store.contents();
        s.tracesVersion = copy.version;
        s.delta = copy.delta;
        s.rows = std::move(copy.rows);
        s.filled = copy.view.filled;
        s.tracesCopied = t;
    }
    else if (t - s.tracesCopied > kOffsetsRefreshMs)
    {
        const auto offsets = store.offsets();
        size_t expected = 0;
        for (const auto& row : s.rows)
            expected += 1 + row.sections.size();
        if (offsets.size() == expected)
        {
            size_t k = 0;
            for (auto& row : s.rows)
            {
                row.offset = offsets[k++];
                for (auto& section : row.sections)
                    section.offset = offsets[k++];
            }
        }
        s.tracesCopied = t;
    }
    return fresh;
}

void Client::stream(int32_t id)
{
    if (registry->streams.fetch_add(1) >= kMaxStreams)
    {
        registry->streams.fetch_sub(1);
        return answer(503);
    }
    streaming = true;

    struct Release
    {
        Registry& r;
        ~Release() { r.streams.fetch_sub(1); }
    } release{*registry};

    auto slot = registry->slot(id);
    if (!writeAll(socket, std::string(kEventStreamHead)))
        return;
    const auto gone = sseEvent("gone", "{}");
    if (slot == nullptr)
    {
        writeAll(socket, gone);
        return;
    }

    StreamState s;
    uint32_t lastWrite = nowMs();
    while (!threadShouldExit())
    {
        const uint32_t t = nowMs();
        bool fresh = false;
        {
            const std::lock_guard<std::mutex> guard(slot->lock);
            if (slot->processor == nullptr)
                break;
            fresh = copyFromProcessor(*slot->processor, s, t);
        }
        if (fresh)
            s.lastSeq = s.snapshot.seq;

        const bool english = ui::langEn();
        const int theme = ui::themeId();
        std::string output;

        auto viewText = viewJson(s.view, s.warnings, s.snapshot.hz, english);
        if (viewText != s.viewText)
        {
            output += sseEvent("view", viewText);
            s.viewText = std::move(viewText);
        }

        auto historyText = historyJson(s.snapshot.history, english);
        if (historyText != s.historyText)
        {
            output += sseEvent("history", historyText);
            s.historyText = std::move(historyText);
        }

        auto offsetsText = offsetsJson(s.rows);
        const int smoothing = s.view.traceSmoothing > 0 ? s.view.traceSmoothing : s.view.smoothing;
        const auto tracesKey = std::make_tuple(s.tracesVersion, smoothing, theme, english);
        if (!s.keyValid || tracesKey != s.tracesKey)
        {
            s.keyValid = true;
            s.tracesKey = tracesKey;
            auto tracesText = tracesJson(s.rows, s.delta, smoothing, s.filled, theme, english);
            if (tracesText != s.tracesText)
            {
                output += sseEvent("traces", tracesText);
                s.tracesText = std::move(tracesText);
                s.offsetsText = offsetsText;
            }
        }
        if (offsetsText != s.offsetsText)
        {
            output += sseEvent("offsets", offsetsText);
            s.offsetsText = std::move(offsetsText);
        }

        if (fresh)
        {
            std::optional<Strip> strip;
            const auto usable = [&](const gv::DeltaPair& p)
            { return gv::deltaRefOk(s.rows, p.a) && gv::deltaRefOk(s.rows, p.b); };
            if (usable(s.delta) || usable(gv::DeltaPair{}))
            {
                Strip made;
                made.range = s.view.deltaRange;
                made.db = gv::stripCurve(s.rows, s.delta, s.snapshot.liveAvg, s.snapshot.liveSeconds,
                                         &made.matched);
                strip = std::move(made);
            }
            output += sseEvent("frame", base64(encodeFrame(s.snapshot, strip)));
        }

        if (output.empty() && t - lastWrite > kKeepAliveMs)
            output = ":\n\n";
        if (!output.empty())
        {
            if (!writeAll(socket, output))
                return;
            lastWrite = t;
        }

        if (socket.waitReadable(0) != 0)
        {
            char discard[256];
            if (socket.read(discard, (int) sizeof(discard)) <= 0)
                return;
        }
        wait(kStreamTickMs);
    }

    if (!threadShouldExit())
        writeAll(socket, gone);
}
} // namespace

bool isPrivatePeer(const std::string& dottedAddress)
{
    return dottedAddress == "127.0.0.1" || isPrivateAddress(dottedAddress);
}

//==================================================================================================
class RemoteServer::Listener : public juce::Thread
{
public:
    Listener(std::string k, std::shared_ptr<Registry> r)
        : juce::Thread("Grivo remota servidor"), key(std::move(k)), registry(std::move(r))
    {
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        listening.shutdown();
        stopThread(kThreadStopMs);
        listening.close();

        for (auto& c : clients)
            c->signalStop();
        clients.clear();
    }

    bool bind(const std::string& address)
    {
        for (int p = kFirstPort; p < kFirstPort + kPortCount; ++p)
        {
            listening = Socket::listenOn(address, p);
            if (listening.isValid())
            {
                port = p;
                return true;
            }
        }
        return false;
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            std::string peer;
            auto socket = listening.accept(peer, kAcceptWaitMs);
            if (!socket.isValid())
            {
                // Also when accept itself failed (out of descriptors, say) while a connection waits:
                // the socket stays readable, and without the pause this loop would take a whole core.
                wait(kAcceptRetryMs);
                continue;
            }
            if (!isPrivatePeer(peer))
                continue;

            socket.setSendTimeout(kSendTimeoutMs);
            clients.erase(std::remove_if(clients.begin(), clients.end(),
                                         [](const auto& c)
                                         { return c->finished.load() || !c->isThreadRunning(); }),
                          clients.end());

            if ((int) clients.size() >= kMaxConnections)
                continue;
            const auto idle =
                std::count_if(clients.begin(), clients.end(),
                              [&](const auto& c) { return c->peer == peer && !c->streaming.load(); });
            if (idle >= kMaxIdlePerPeer)
                continue;

            clients.push_back(std::make_unique<Client>(peer, std::move(socket), registry, key));
            clients.back()->startThread();
        }
    }

    int port = 0;

private:
    Socket listening;
    const std::string key;
    std::shared_ptr<Registry> registry;
    std::vector<std::unique_ptr<Client>> clients;
};

//==================================================================================================
RemoteServer::RemoteServer() : registry(Registry::shared()), listInterfaces(interfaceAddresses)
{
    registry->setUpdater(this);
    key = gv::remoteKey().toStdString();
    stored = gv::remoteAddr().toStdString();
    enabled = gv::remoteOn();
    const std::lock_guard<std::mutex> guard(lock);
    restart();
}

RemoteServer::~RemoteServer()
{
    stopTimer();
    registry->setUpdater(nullptr);
    cancelPendingUpdate();
    const std::lock_guard<std::mutex> guard(lock);
    listener.reset();
}

void RemoteServer::restart()
{
    listener.reset();
    portsBusy = false;
    chosen = listeningAddress(stored, listInterfaces());
    if (!enabled)
    {
        stopTimer();
        return;
    }
    startTimer(kFollowMs);

    if (key.size() != kKeyLength)
    {
        key = makeKey();
        gv::setRemoteKey(juce::String(key));
    }

    auto made = std::make_unique<Listener>(key, registry);
    const bool bound = (!chosen.empty() && made->bind(chosen)) || made->bind({});
    if (!bound)
    {
        portsBusy = true;
        return;
    }
    made->startThread();
    listener = std::move(made);
}

void RemoteServer::follow()
{
    followedAt = nowMs();
    if (listeningAddress(stored, listInterfaces()) != chosen)
        restart();
}

void RemoteServer::timerCallback()
{
    const std::lock_guard<std::mutex> guard(lock);
    // A panel on screen follows four times a second, just before it shows the code: leaving the moves to
    // it means the code on screen never names an address the server has already left.
    if (nowMs() - followedAt >= (uint32_t) kFollowMs / 2)
        follow();
}

int RemoteServer::port() const
{
    return listener != nullptr ? listener->port : 0;
}

std::vector<std::string> RemoteServer::addresses() const
{
    return usableAddresses(listInterfaces());
}

void RemoteServer::handleAsyncUpdate()
{
    for (const auto& [id, command] : registry->takeCommands())
    {
        const auto slot = registry->slot(id);
        if (slot == nullptr)
            continue;

        const std::lock_guard<std::mutex> guard(slot->lock);
        auto* processor = slot->processor;
        if (processor == nullptr)
            continue;

        if (command == "reset")
        {
            processor->resetMeters();
        }
        else if (command == "curves")
        {
            processor->analysis.restartRequest = true;
        }
        else if (command == "freeze=0" || command == "freeze=1")
        {
            auto view = processor->currentView();
            view.freeze = command.back() == '1';
            processor->setView(view);
        }
        else if (command.rfind("source=", 0) == 0)
        {
            const auto* ids = std::begin(kSourceIds);
            const auto* found =
                std::find_if(ids, std::end(kSourceIds),
                             [&](const char* s) { return command.compare(7, std::string::npos, s) == 0; });
            if (found == std::end(kSourceIds))
                continue;
            auto view = processor->currentView();
            view.source = (int32_t) (found - ids);
            processor->setView(view);
        }
    }
}

} // namespace gvr
