// Load test of the remote server, not part of the test command: four phones stream one instance fed
// with pink noise in real time while a fifth hammers "/list" and "/cmd" with the right key and a sixth
// keeps knocking with wrong keys. Reports frames per second per stream, request latency, the CPU share
// of the server's long-lived threads, RSS at start and end and the threads left afterwards.
//
// Usage: grivo-remote-load [seconds]   (30 by default)

#include "GlobalSettings.h"
#include "PluginProcessor.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteSocket.h"

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
// Saved as the server key in the settings below and sent with every authorised request; the
// intruder sends a different one.
const std::string kKey = "LOADTEST";

long rssKb()
{
    // Looks for the VmRSS line, whose value is in kB; stol skips the leading spaces and stops at "
    // kB". Returns 0 if the line is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

int threadCount()
{
    // Each entry in /proc/self/task is one thread; names that start with '.' ("." and "..") are
    // not counted.
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task"))
    {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

/** CPU seconds of every live thread but the calling one whose name starts with `prefix`. */
double cpuOfThreads(const std::string& prefix)
{
    double ticks = 0;
    if (DIR* d = ::opendir("/proc/self/task"))
    {
        while (const dirent* e = ::readdir(d))
        {
            // Skips the calling thread, so the thread that samples the figure is left out of it.
            if (e->d_name[0] == '.' || std::atol(e->d_name) == (long) ::gettid())
                continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            std::string comm;
            // comm holds the thread name, which a name set by nameThisThread replaces; the prefix
            // test is rfind(prefix, 0).
            std::getline(std::ifstream(base + "/comm"), comm);
            if (comm.rfind(prefix, 0) != 0)
                continue;
            std::string stat;
            std::getline(std::ifstream(base + "/stat"), stat);
            // The fields are taken after the last ')' because the name itself may contain spaces
            // or parentheses; +2 skips ") ". The first field is state (field 3), so skipping 11
            // leaves utime (14) and stime (15).
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string skip;
            for (int i = 0; i < 11; ++i)
                fields >> skip;
            long utime = 0, stime = 0;
            fields >> utime >> stime;
            ticks += (double) (utime + stime);
        }
        ::closedir(d);
    }
    // Converts clock ticks to seconds.
    return ticks / (double) ::sysconf(_SC_CLK_TCK);
}

/** Names the calling thread so that the server's threads, which keep the program's name, can be told
    apart from the load's. */
void nameThisThread(const char* name)
{
    ::pthread_setname_np(::pthread_self(), name);
}

int publishedSeq(GrivoAudioProcessor& processor)
{
    gv::Snapshot s;
    // The sequence number of the snapshot read; two readings over a span give the publication
    // rate.
    processor.analysis.readSnapshot(s, -1);
    return s.seq;
}

std::string request(int port, const std::string& line)
{
    // Each request uses its own connection; an empty reply means the connection failed.
    auto s = gvr::Socket::connectTo("127.0.0.1", port);
    if (!s.isValid())
        return {};
    // Adds the HTTP version and an empty line, turning for example "GET /list?k=..." into a
    // complete request.
    gvr::writeAll(s, line + " HTTP/1.1\r\n\r\n");
    std::string got;
    char buffer[4096];
    // Reads until the server closes the connection (read ≤ 0) or nothing arrives for 2 s, and
    // returns whatever came.
    while (s.waitReadable(2000) > 0)
    {
        const int n = s.read(buffer, sizeof(buffer));
        if (n <= 0)
            break;
        got.append(buffer, (size_t) n);
    }
    return got;
}
} // namespace

int main(int argc, char** argv)
{
    // Never shorter than 1 s; an argument that is not a number gives 0 and therefore 1.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
    const juce::ScopedJuceInitialiser_GUI gui;
    std::string programName;
    // The server's threads keep this name while the load threads are renamed, so
    // cpuOfThreads(programName) counts the server's threads plus any others that were not renamed,
    // and leaves out the main thread because it is the calling one.
    std::getline(std::ifstream("/proc/self/comm"), programName);

    const auto home = juce::File::createTempFile("grivo-remote-load");
    home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    gv::changeSettings(
        [](juce::PropertiesFile& f)
        {
            // The server is switched on, given the key and bound to the loopback address only.
            f.setValue(gv::kRemoteOnKey, true);
            f.setValue(gv::kRemoteKeyKey, juce::String(kKey));
            f.setValue(gv::kRemoteAddrKey, "127.0.0.1");
        });

    auto processor = std::make_unique<GrivoAudioProcessor>();
    processor->prepareToPlay(48000.0, 512);
    // SharedResourcePointer creates the server or shares one that already exists; its port is read
    // below under its own lock.
    juce::SharedResourcePointer<gvr::RemoteServer> server;
    int port = 0;
    {
        const std::lock_guard<std::mutex> guard(server->lock);
        port = server->port();
    }
    // A port of 0 means the server is not listening.
    if (port == 0)
    {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    // This id picks out the instance in the stream and command requests.
    const auto id = std::to_string(processor->registryId());
    std::atomic<bool> running{true};

    // Real-time pink-ish noise in 512-sample blocks.
    std::thread audio(
        [&]
        {
            nameThisThread("load audio");
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            std::mt19937 rng(1);
            std::uniform_real_distribution<float> white(-0.25f, 0.25f);
            float state = 0.0f;
            auto next = Clock::now();
            while (running)
            {
                for (int i = 0; i < 512; ++i)
                {
                    // A one-pole low-pass on white noise; the right channel is a slightly smaller
                    // copy of it plus a little independent noise.
                    state = 0.97f * state + white(rng);
                    buffer.setSample(0, i, state * 0.2f);
                    buffer.setSample(1, i, state * 0.18f + white(rng) * 0.02f);
                }
                processor->processBlock(buffer, midi);
                // 512 / 48000 s ≈ 10667 µs. Sleeping until an absolute deadline keeps late
                // wake-ups from adding up.
                next += std::chrono::microseconds(10667);
                std::this_thread::sleep_until(next);
            }
        });

    // Gives the audio thread and server time to settle before the baseline RSS and thread count
    // are taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rssStart = rssKb();
    const int threadsStart = threadCount();

    // Sized once at construction; std::atomic cannot be moved, so the vector is never resized.
    std::vector<std::atomic<int>> frames(4);
    std::vector<std::thread> streams;
    for (int k = 0; k < 4; ++k)
        streams.emplace_back(
            [&, k]
            {
                nameThisThread("load stream");
                auto s = gvr::Socket::connectTo("127.0.0.1", port);
                gvr::writeAll(s, "GET /stream?k=" + kKey + "&id=" + id + " HTTP/1.1\r\n\r\n");
                std::string pending;
                char buffer[65536];
                // A timeout (0) keeps the loop going; an error (< 0), a closed connection or the
                // end of the run stops it. The wait is capped at 100 ms, so the thread notices
                // running = false quickly.
                while (running && s.waitReadable(100) >= 0)
                {
                    if (s.waitReadable(0) <= 0)
                        continue;
                    const int n = s.read(buffer, sizeof(buffer));
                    if (n <= 0)
                        break;
                    pending.append(buffer, (size_t) n);
                    // Events are separated by a blank line. Each complete event that starts with
                    // "event: frame" is counted, and any unfinished tail stays in pending for the
                    // next read.
                    for (size_t at; (at = pending.find("\n\n")) != std::string::npos;
                         pending.erase(0, at + 2))
                        frames[(size_t) k] += pending.compare(0, 12, "event: frame") == 0;
                }
            });

    // Only the hammer thread writes these; main reads them after joining it.
    std::vector<double> latencies;
    int failures = 0;
    std::string firstFailure;
    std::thread hammer(
        [&]
        {
            nameThisThread("load hammer");
            for (int i = 0; running; ++i)
            {
                const auto start = Clock::now();
                const auto reply =
                    i % 2 == 0 ? request(port, "GET /list?k=" + kKey)
                               : request(port, "POST /cmd?k=" + kKey + "&id=" + id + "&do=freeze%3D0");
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                // A list request must be answered with 200 and a command with 204. failures++ == 0
                // keeps only the first failed reply, cut to 40 characters.
                if (reply.rfind(i % 2 == 0 ? "HTTP/1.1 200" : "HTTP/1.1 204", 0) != 0 && failures++ == 0)
                    firstFailure = reply.substr(0, 40);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    std::atomic<int> refused{0};
    std::thread intruder(
        [&]
        {
            nameThisThread("load intruder");
            while (running)
            {
                // Counts replies that begin with a 403 status.
                refused += request(port, "GET /list?k=WRONGKEY").rfind("HTTP/1.1 403", 0) == 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

    // One more second so that every load thread is running before the measured span begins.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuStart = cpuOfThreads(programName);
    const int seqStart = publishedSeq(*processor);
    // The start counts are copied from the atomics here, so frames arriving during warm-up are not
    // counted.
    const int framesStart[4] = {frames[0], frames[1], frames[2], frames[3]};
    const auto measureStart = Clock::now();
    while (Clock::now() - measureStart < std::chrono::duration<double>(seconds))
    {
        // The main thread drives the server's pending update every 10 ms for the whole span.
        server->handleUpdateNowIfNeeded();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - measureStart).count();
    const double cpu = cpuOfThreads(programName) - cpuStart;
    const double published = (publishedSeq(*processor) - seqStart) / elapsed;
    const int framesEnd[4] = {frames[0], frames[1], frames[2], frames[3]};

    // The streams stop within about 100 ms; the hammer and the intruder stop once their current
    // request ends, which can take up to 2 s.
    running = false;
    hammer.join();
    intruder.join();
    for (auto& t : streams)
        t.join();
    audio.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One more request lets the listener reap every finished connection thread.
    request(port, "GET /list?k=" + kKey);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long rssEnd = rssKb();
    const int threadsEnd = threadCount();

    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p)
    { return latencies.empty() ? 0.0 : latencies[(size_t) (p * (double) (latencies.size() - 1))]; };

    std::printf(
        "remote load: %.1f s, 4 streams, %zu requests with the key (%d failed), %d refused wrong keys\n",
        elapsed, latencies.size(), failures, refused.load());
    if (failures > 0)
        std::printf("  first failed answer: [%s]\n", firstFailure.c_str());
    std::printf("  snapshots published by the analysis: %.1f per second\n", published);
    for (int k = 0; k < 4; ++k)
    {
        const double rate = (framesEnd[k] - framesStart[k]) / elapsed;
        std::printf("  stream %d: %.1f frames/s (target >= 29), %.1f %% of the published snapshots\n", k,
                    rate, 100.0 * rate / std::max(published, 1e-9));
    }
    std::printf("  request latency: p50 %.2f ms, p99 %.2f ms\n", percentile(0.5), percentile(0.99));
    std::printf(
        "  server threads' CPU (listener and every connection): %.2f %% of one core (target <= 5 %%)\n",
        100.0 * cpu / elapsed);
    std::printf("  RSS: %ld kB at start, %ld kB at end\n", rssStart, rssEnd);
    std::printf("  threads: %d before the load, %d after it ended (connection threads reaped: %s)\n",
                threadsStart, threadsEnd, threadsEnd <= threadsStart + 1 ? "yes" : "no");

    // The processor is released before the temporary home is deleted.
    processor.reset();
    home.deleteRecursively();
    return 0;
}
