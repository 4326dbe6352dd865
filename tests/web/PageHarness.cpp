// Real plug-in instances behind the remote server on 127.0.0.1, fed with generated audio in real time,
// for the browser tests and the page benchmark to drive. It reads one command per line on standard
// input and answers each with one line of JSON on standard output; it starts by printing the port and
// the key. Commands:
//
//   add [NAME]              a new instance, named after a host track when NAME is given: {"id","name"}
//   remove ID               the instance goes away, as when its track is deleted
//   restart NAME,NAME,...   every instance and the server go away, as when the host quits, and come back
//                           in this order with new ids: {"port","instances":[{"id","name"}...]}
//   signal ID WHAT          what the instance hears from now on: silence (as it starts), noise or loud
//   view ID                 what a page can change of the instance: {"source","freeze"}
//   traces ID N             N stored traces, the first the star reference, with three sections each
//   star ID                 the star's offset as the instance's level follow left it: {"offset"}
//   prefill ID SECONDS      SECONDS of the instance's signal fed at once (a full radar, a live average)
//   lang en|es              the plug-in's language
//   theme N                 the plug-in's colour theme, 0 to 4 (the colours the traces are sent in)
//   listen ADDRESS          the server listens on ADDRESS from now on, as when it is chosen in the remote
//                           panel: {"port"}
//   newkey                  a new access key, as NEW KEY in the remote panel: {"key"}
//   sample                  a known snapshot as the server encodes it, and as the test decoder reads it
//   quit
//
// Every command other than quit answers {"error":...} when it cannot be carried out.

#include "GlobalSettings.h"
#include "PinkFilter.h"
#include "PluginProcessor.h"
#include "UiPrefs.h"
#include "remote/FrameDecoder.h"
#include "remote/RemoteFrame.h"
#include "remote/RemoteJson.h"
#include "remote/RemoteKey.h"
#include "remote/RemoteTestSupport.h"
#include "traces/TraceGrid.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

enum class Signal
{
    Silence,
    Noise,
    Loud
};

/** Pink noise (Paul Kellet's filter bank, -3 dB per octave within 0.05 dB above 10 Hz at 48 kHz). */
class PinkNoise
{
public:
    explicit PinkNoise(unsigned seed) : rng(seed) {}

    double next() { return 0.11 * pink(noise(rng)); }

private:
    gvtest::PinkFilter pink;
    std::mt19937 rng;
    std::uniform_real_distribution<double> noise{-1.0, 1.0};
};

/** One plug-in instance and what it hears. */
struct Instance
{
    explicit Instance(unsigned seed) : common(seed), left(seed + 1), right(seed + 2)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        processor->setBusesLayout(layout);
        processor->prepareToPlay(kRate, kBlock);
    }

    /** Runs one block through the processor. Audio thread. */
    void process()
    {
        const Signal now = signal.load();
        // Mostly shared between the channels, with a little of each channel's own: a stereo image with
        // a correlation near 0.9, as a mix shows.
        const double gain = now == Signal::Loud ? 2.0 : now == Signal::Noise ? 0.35 : 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const double c = common.next();
            buffer.setSample(0, i, (float) (gain * (c + 0.3 * left.next())));
            buffer.setSample(1, i, (float) (gain * (c + 0.3 * right.next())));
        }
        processor->processBlock(buffer, midi);
    }

    std::unique_ptr<GrivoAudioProcessor> processor = std::make_unique<GrivoAudioProcessor>();
    std::atomic<Signal> signal{Signal::Silence};

private:
    PinkNoise common, left, right;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
};

/** The host's audio thread: a block for every instance each time 512 samples of wall time have passed. */
class AudioClock : public juce::Thread
{
public:
    AudioClock(std::mutex& l, std::vector<std::unique_ptr<Instance>>& i)
        : juce::Thread("Grivo harness audio"), lock(l), instances(i)
    {
    }

    ~AudioClock() override { stopThread(2000); }

    void run() override
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        int64_t blocks = 0;
        while (!threadShouldExit())
        {
            const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
            const auto due = (int64_t) (elapsed * kRate / 1000.0 / kBlock);
            // After a stall (a prefill holds the lock) the time lost is skipped, as a host's would be.
            blocks = std::max(blocks, due - 8);
            for (; blocks < due; ++blocks)
            {
                const std::lock_guard<std::mutex> guard(lock);
                for (auto& instance : instances)
                    instance->process();
            }
            wait(3);
        }
    }

private:
    std::mutex& lock;
    std::vector<std::unique_ptr<Instance>>& instances;
};

std::string jsonString(const std::string& s)
{
    std::string out;
    gvr::json::appendString(out, s);
    return out;
}

std::string number(double v)
{
    std::string out;
    gvr::json::appendNumber(out, v, 9);
    return out;
}

template <typename T>
std::string array(const std::vector<T>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? "," : "") + number((double) values[i]);
    return out + "]";
}

/** A snapshot whose every field has a known value, with a strip: what the decoding test compares. */
std::string sampleFrame()
{
    gv::Snapshot s;
    s.hz = {20.0, 100.0, 1000.0, 5000.0, 20000.0};
    s.db = {-12.345, -1000.0, std::nan(""), 6.0, -0.005};
    s.db2 = {-20.0, -21.5, -23.25};
    s.second = {-3.0, -3.0, -3.0, -3.0, -3.0, -99.0};
    s.mask = {-60.0, -50.0, -40.0, -30.0, -20.0};
    s.corr = 0.75;
    s.bandCorr = {{-0.5, 0.25, 1.0}};
    s.monoLoss = {{0.1, 0.2, 0.3}};
    s.peakDb = -1.5;
    s.rmsDb = -18.25;
    s.crestDb = 16.75;
    s.truePeakDb = -0.75;
    s.maxTruePeakDb = 0.4;
    s.momentary = -13.5;
    s.shortTerm = -14.25;
    s.integrated = -15.125;
    s.dr = 8.5;
    s.stereo = true;
    s.warns[3].active = true;
    s.warns[3].band = 2;
    s.warns[3].lo = 1000.0;
    s.warns[3].hi = 8000.0;
    s.warns[0].lo = 20.0;
    s.warns[0].hi = 120.0;
    s.scope = {{0.5f, -0.25f}, {9.0f, 9.0f}, {-1.0f, 1.0f}, {0.0f, 0.0f}, {0.125f, -2.0f}};
    s.radar = {-100.0f, -14.0f, -23.5f, 3.25f};
    s.radarPos = 70001;
    s.multi = {{1, {-10.0, -11.0, -12.0, -13.0, -14.0}, {}, {}}, {4, {-30.0, -31.0}, {}, {}}};
    gvr::Strip strip;
    strip.range = 18;
    strip.matched = -2.345;
    strip.db = {1.5, -1000.0, std::nan(""), -30.0, 45.0};

    const auto bytes = gvr::encodeFrame(s, strip);
    const auto f = gvtest::decodeFrame(bytes);

    std::vector<double> meters(f.meters.begin(), f.meters.end());
    std::string warns = "[";
    for (size_t k = 0; k < f.warns.size(); ++k)
        warns += std::string(k > 0 ? "," : "") + "{\"band\":" + number(f.warns[k].band) +
                 ",\"lo\":" + number(f.warns[k].lo) + ",\"hi\":" + number(f.warns[k].hi) + "}";
    warns += "]";
    std::vector<int> scope;
    for (const auto& [mid, side] : f.scope)
    {
        scope.push_back(mid);
        scope.push_back(side);
    }
    std::string multi = "[";
    for (size_t k = 0; k < f.multi.size(); ++k)
        multi += std::string(k > 0 ? "," : "") + "{\"source\":" + number(f.multi[k].source) +
                 ",\"db\":" + array(f.multi[k].db) + "}";
    multi += "]";

    return "{\"base64\":" + jsonString(gvr::base64(bytes)) +
           ",\"decoded\":{\"version\":" + number(f.version) + ",\"flags\":" + number(f.flags) +
           ",\"meters\":" + array(meters) + ",\"active\":" + number(f.active) + ",\"warns\":" + warns +
           ",\"db\":" + array(f.db) + ",\"db2\":" + array(f.db2) + ",\"second\":" + array(f.second) +
           ",\"mask\":" + array(f.mask) + ",\"scope\":" + array(scope) +
           ",\"radarPos\":" + number(f.radarPos) + ",\"radar\":" + array(f.radar) + ",\"multi\":" + multi +
           ",\"range\":" + number(f.range) + ",\"matched\":" + number(f.matched) +
           ",\"strip\":" + array(f.strip) + "}}";
}

/** A measured-looking curve on the trace grid: pink around `level` at 1 kHz with a seeded scatter. */
std::vector<double> traceCurve(double level, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> scatter(0.0, 0.8);
    std::vector<double> db;
    for (int j = 0; j < gv::kGridPoints; ++j)
    {
        const double f = gv::gridFrequency(j);
        db.push_back(level - 3.0 * std::log2(f / 1000.0) - (f < 40.0 ? 12.0 * std::log2(40.0 / f) : 0.0) +
                     scatter(rng));
    }
    return db;
}

class Harness
{
public:
    Harness() { clock.startThread(); }

    ~Harness()
    {
        clock.stopThread(2000);
        instances.clear();
    }

    /** Carries out one command line and answers it. Message thread. */
    void handle(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        std::string rest;
        std::getline(words >> std::ws, rest);
        answer(carryOut(verb, rest));
    }

    std::string ready()
    {
        const std::lock_guard<std::mutex> guard(remote().lock);
        return "{\"port\":" + std::to_string(remote().port()) + ",\"key\":" + jsonString(remote().key) + "}";
    }

private:
    std::string carryOut(const std::string& verb, const std::string& rest)
    {
        if (verb == "add")
            return describe(add(rest));
        if (verb == "restart")
            return restart(rest);
        if (verb == "lang")
        {
            ui::currentLang = rest == "en" ? 1 : 0;
            return "{\"ok\":true}";
        }
        if (verb == "theme")
        {
            ui::currentTheme = std::clamp(std::atoi(rest.c_str()), 0, 4);
            return "{\"ok\":true}";
        }
        if (verb == "listen")
        {
            gv::changeSettings([&](juce::PropertiesFile& f)
                               { f.setValue(gv::kRemoteAddrKey, juce::String(rest)); });
            const std::lock_guard<std::mutex> guard(remote().lock);
            remote().stored = rest;
            remote().restart();
            return "{\"port\":" + std::to_string(remote().port()) + "}";
        }
        if (verb == "sample")
            return sampleFrame();
        if (verb == "newkey")
        {
            // As NEW KEY in the remote panel: the pages holding the old key are shut out.
            const std::lock_guard<std::mutex> guard(remote().lock);
            remote().key = gvr::makeKey();
            gv::setRemoteKey(juce::String(remote().key));
            remote().restart();
            return "{\"key\":" + jsonString(remote().key) + "}";
        }

        if (verb != "remove" && verb != "signal" && verb != "view" && verb != "traces" && verb != "prefill" &&
            verb != "star")
            return "{\"error\":\"unknown command\"}";
        std::istringstream args(rest);
        int32_t id = 0;
        args >> id;
        Instance* instance = find(id);
        if (instance == nullptr)
            return "{\"error\":\"no such instance\"}";
        if (verb == "remove")
        {
            remove(id);
            return "{\"ok\":true}";
        }
        if (verb == "signal")
        {
            std::string what;
            args >> what;
            if (what != "silence" && what != "noise" && what != "loud")
                return "{\"error\":\"unknown signal\"}";
            instance->signal = what == "silence" ? Signal::Silence
                               : what == "loud"  ? Signal::Loud
                                                 : Signal::Noise;
            return "{\"ok\":true}";
        }
        if (verb == "view")
        {
            const auto v = instance->processor->currentView();
            return "{\"source\":" +
                   jsonString(gvr::kSourceIds[std::clamp((int) v.source, 0, (int) gv::kNumSources - 1)]) +
                   ",\"freeze\":" + (v.freeze ? "true" : "false") + "}";
        }
        if (verb == "star")
        {
            const auto star = instance->processor->traces().starLevel();
            return star ? "{\"offset\":" + number(star->offset) + "}" : "{\"error\":\"no star\"}";
        }
        if (verb == "prefill")
        {
            double seconds = 0.0;
            args >> seconds;
            prefill(*instance, std::clamp(seconds, 0.0, 3600.0));
            return "{\"ok\":true}";
        }
        int count = 0;
        args >> count;
        fillTraces(*instance->processor, std::clamp(count, 0, gv::kMaxTraces));
        return "{\"ok\":true}";
    }

    Instance* find(int32_t id)
    {
        for (auto& i : instances)
            if (i->processor->registryId() == id)
                return i.get();
        return nullptr;
    }

    Instance& add(const std::string& name)
    {
        auto made = std::make_unique<Instance>(seed++);
        if (!name.empty())
        {
            juce::AudioProcessor::TrackProperties track;
            track.name = juce::String::fromUTF8(name.c_str());
            made->processor->updateTrackProperties(track);
        }
        const std::lock_guard<std::mutex> guard(lock);
        instances.push_back(std::move(made));
        return *instances.back();
    }

    void remove(int32_t id)
    {
        std::unique_ptr<Instance> going;
        {
            const std::lock_guard<std::mutex> guard(lock);
            const auto at = std::find_if(instances.begin(), instances.end(),
                                         [id](const auto& i) { return i->processor->registryId() == id; });
            going = std::move(*at);
            instances.erase(at);
        }
    }

    std::string restart(const std::string& names)
    {
        // As a host quits: the instances go first (their pages hear "gone"), the server with the last
        // holder; the registry goes with them, so the ids start again at 1.
        {
            std::vector<std::unique_ptr<Instance>> going;
            {
                const std::lock_guard<std::mutex> guard(lock);
                going.swap(instances);
            }
        }
        server.reset();
        server = std::make_unique<Server>();

        std::string out = "[";
        std::istringstream list(names);
        for (std::string name; std::getline(list, name, ',');)
            out += (out.size() > 1 ? "," : "") + describe(add(name));
        const std::lock_guard<std::mutex> guard(remote().lock);
        return "{\"port\":" + std::to_string(remote().port()) + ",\"instances\":" + out + "]}";
    }

    static std::string describe(const Instance& i)
    {
        const auto id = i.processor->registryId();
        for (const auto& e : gvr::Registry::shared()->entries())
            if (e.id == id)
                return "{\"id\":" + std::to_string(id) + ",\"name\":" + jsonString(e.name) + "}";
        return "{\"error\":\"not registered\"}";
    }

    /** Feeds `seconds` of the instance's signal as fast as its analysis takes it, the other instances
        waiting meanwhile: a radar and a live average that took minutes to fill, at once. */
    void prefill(Instance& instance, double seconds)
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (auto left = (int64_t) (seconds * kRate); left > 0; left -= kBlock)
        {
            while (instance.processor->analysis.fifo.getFreeSpace() < kBlock)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            instance.process();
        }
    }

    static void fillTraces(GrivoAudioProcessor& processor, int count)
    {
        static const char* const rowNames[] = {"Reference master", "Mix v3",  "Mix v2", "Vocal bus",
                                               "Drum bus",         "Bass DI", "Keys",   "Room"};
        static const char* const sectionNames[] = {"Verse", "Chorus", "Bridge"};
        std::vector<gv::Trace> rows;
        for (int r = 0; r < count; ++r)
        {
            auto& row = rows.emplace_back();
            row.name = rowNames[r % 8];
            row.colour = r % 8;
            row.reference = r == 0;
            row.db = traceCurve(-30.0 - 2.0 * r, 100u + (unsigned) r);
            for (int s = 0; s < 3; ++s)
            {
                gv::Trace section;
                section.name = sectionNames[s];
                section.db = traceCurve(-33.0 - 2.0 * r - 2.0 * s, 200u + (unsigned) (3 * r + s));
                row.sections.push_back(section);
            }
        }
        // All at once, as a project's state comes back: a page never sees half of them.
        auto& store = processor.traces();
        store.replaceAll(std::move(rows), gv::DeltaPair{}, store.contents().view);
    }

    static void answer(const std::string& json)
    {
        std::fputs((json + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    using Server = juce::SharedResourcePointer<gvr::RemoteServer>;
    gvr::RemoteServer& remote() { return *static_cast<gvr::RemoteServer*>(*server); }

    gvtest::RemoteHome home;
    std::unique_ptr<Server> server = std::make_unique<Server>();
    std::mutex lock;
    std::vector<std::unique_ptr<Instance>> instances;
    AudioClock clock{lock, instances};
    unsigned seed = 1;
};

void quit()
{
    juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
}

/** Reads standard input line by line and hands each line to the message thread; the end of the
    input quits like the quit command. */
void readCommands(Harness& harness)
{
    std::string pending;
    char chunk[4096];
    for (;;)
    {
        const auto n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (n <= 0)
            break;
        pending.append(chunk, (size_t) n);
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
        {
            auto line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "quit")
                return quit();
            juce::MessageManager::callAsync([&harness, line] { harness.handle(line); });
        }
    }
    quit();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    {
        Harness harness;
        std::fputs((harness.ready() + "\n").c_str(), stdout);
        std::fflush(stdout);

        // Detached: it may be waiting on standard input when the dispatch loop ends, and the process
        // ends it.
        std::thread(readCommands, std::ref(harness)).detach();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
