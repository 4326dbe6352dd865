// What a user's system monitor shows for the standalone app: its process CPU time (utime + stime of all
// its threads, from /proc) over a span, while its window paints on the X display and a
// JACK server with the dummy driver feeds it, from this tool's own JACK client, a busy generated mix, or
// nothing (its inputs unconnected: digital silence). The app starts in a temporary home whose saved state
// shows the busy editor (MULTI with every line, the auditory model, eight traces of three sections with
// the star and the delta strip, warnings that fire, a one-minute radar), or the editor as a first start
// leaves it (--editor default), at the window scale asked for:
//
//     grivo-standalone-load [--input busy|none] [--editor busy|default] [--scale 1|2] [--seconds 20]
//                           [--settle 5] [--rounds 1] [--period 512] [--shot NAME] APP [APP...]
//
// With several apps (builds of the standalone), the rounds alternate them and the medians and ratios
// against the first are printed; --shot writes the screen at the end of each run to NAME-RUN.png. The
// display needs room for the window (2000 x 1330 at scale 2).

#include "BusyEditorData.h"
#include "BusyProcessor.h"
#include "GlobalSettings.h"
#include "PluginProcessor.h"
#include "UiPrefs.h"
#include "standalone/ChildProcess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using gvtest::waitFor;
using Child = gvtest::ChildProcess;

double ticksPerSecond()
{
    return (double) ::sysconf(_SC_CLK_TCK);
}

/** The CPU time (utime + stime) a process has used, in seconds: its threads, also those that ended. */
double cpuOf(pid_t pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    // Fields after the command's closing parenthesis: state is the 3rd field, utime the 14th, stime the 15th.
    const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false), true);
    return fields.size() > 13 ? (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / ticksPerSecond()
                              : 0.0;
}

/** What a thread has used: CPU time in seconds, and how often it was switched out (mostly to sleep,
    so about how often it woke up). */
struct ThreadUse
{
    double seconds = 0.0;
    double switches = 0.0;
};

/** The use of each of a process's threads by name. The main thread, which is the message thread, is
    told apart from threads that took the process's name with it (JACK's). */
std::map<juce::String, ThreadUse> threadsOf(pid_t pid)
{
    std::map<juce::String, ThreadUse> byName;
    for (const auto& dir : juce::File("/proc/" + juce::String(pid) + "/task")
                               .findChildFiles(juce::File::findDirectories, false))
    {
        const auto stat = dir.getChildFile("stat").loadFileAsString();
        const auto name =
            stat.fromFirstOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false) +
            (dir.getFileName() == juce::String(pid) ? " (main)" : "");
        const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false), true);
        if (fields.size() > 13)
            byName[name].seconds +=
                (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / ticksPerSecond();
        for (const auto& line : juce::StringArray::fromLines(dir.getChildFile("status").loadFileAsString()))
            if (line.contains("ctxt_switches:"))
                byName[name].switches += line.fromFirstOccurrenceOf(":", false, false).getDoubleValue();
    }
    return byName;
}

/** This tool's JACK client: two outputs playing the busy mix of the editor benchmark (partly correlated
    pink-ish noise swelling by 12 dB every five seconds, a burst twice a second, a tone). */
class Player
{
public:
    explicit Player(const std::string& server)
    {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        jack_status_t status{};
        client = jack_client_open("grivo-load", (jack_options_t) (JackNoStartServer | JackServerName),
                                  &status, server.c_str());
        if (client == nullptr)
            return;
        outs[0] = jack_port_register(client, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        outs[1] = jack_port_register(client, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        rate = jack_get_sample_rate(client);
        jack_set_process_callback(client, process, this);
        jack_activate(client);
    }

    ~Player()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool ok() const noexcept { return client != nullptr; }
    bool hasPort(const char* name) const { return jack_port_by_name(client, name) != nullptr; }
    bool connect(int channel, const char* to)
    {
        const int result = jack_connect(client, jack_port_name(outs[channel]), to);
        return result == 0 || result == EEXIST;
    }

private:
    /** Uniform noise in -1..1, cheap enough for the process callback. */
    float noise() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (int32_t) state / 2147483648.0f;
    }

    static int process(jack_nframes_t frames, void* self)
    {
        auto& p = *static_cast<Player*>(self);
        auto* left = static_cast<float*>(jack_port_get_buffer(p.outs[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(p.outs[1], frames));
        constexpr double pi = 3.14159265358979323846;
        for (jack_nframes_t i = 0; i < frames; ++i, ++p.sample)
        {
            const double t = (double) p.sample / p.rate;
            const double swell = std::pow(10.0, (-18.0 + 6.0 * std::sin(0.4 * pi * t)) / 20.0);
            const double phase = std::fmod(t, 0.5);
            const double burst = phase < 0.03 ? 4.0 * std::exp(-phase * 80.0) : 0.0;
            const float common = p.noise(), l = p.noise(), r = p.noise();
            p.pinkL = 0.97f * p.pinkL + 0.03f * (common + 0.6f * l) * 1.7f;
            p.pinkR = 0.97f * p.pinkR + 0.03f * (common + 0.6f * r) * 1.7f;
            const double tone = 0.3 * std::sin(2.0 * pi * 220.0 * t);
            left[i] = (float) (swell * (6.0 * p.pinkL + tone + burst * l));
            right[i] = (float) (swell * (6.0 * p.pinkR + tone + burst * r));
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2] = {};
    jack_nframes_t rate = 48000;
    uint32_t state = 2463534242u;
    float pinkL = 0.0f, pinkR = 0.0f;
    int64_t sample = 0;
};

/** The saved state of the editor at the window scale given, as the standalone keeps it: busy, or as a
    first start leaves it. */
juce::String editorState(double scale, bool busy)
{
    GrivoAudioProcessor processor;
    processor.setEditorGeometry(scale, juce::roundToInt(1000 * scale), juce::roundToInt(640 * scale));
    juce::MemoryBlock state;
    if (!busy)
    {
        processor.getStateInformation(state);
        return state.toBase64Encoding();
    }
    gvbench::setBusy(processor);
    processor.getStateInformation(state);
    return state.toBase64Encoding();
}

struct Options
{
    bool busy = true;
    bool busyEditor = true;
    double scale = 1.0;
    double seconds = 20.0;
    double settle = 5.0;
    int rounds = 1;
    int period = 512;
    juce::String shot;
    std::vector<std::string> apps;
};

/** The whole X screen as a PNG, to see what the window showed while it was measured. */
void writeScreen(const juce::File& file)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const auto root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, 0), height = DisplayHeight(display, 0);
    if (XImage* pixels =
            XGetImage(display, root, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        juce::Image image(juce::Image::RGB, width, height, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto p = XGetPixel(pixels, x, y);
                image.setPixelAt(x, y,
                                 juce::Colour((juce::uint8)((p >> 16) & 0xff), (juce::uint8)((p >> 8) & 0xff),
                                              (juce::uint8)(p & 0xff)));
            }
        XDestroyImage(pixels);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    XCloseDisplay(display);
}

/** One run of an app: its process CPU as a share of one core over the measured span, and per thread. */
double measure(const std::string& app, const Options& o, std::map<juce::String, ThreadUse>& threads)
{
    static int runs = 0;
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("grivo-standalone-load", "", false);
    const auto folder = home.getChildFile("Orlenfold");
    folder.createDirectory();
    {
        juce::PropertiesFile global(folder.getChildFile("Grivo.settings"), gv::settingsOptions());
        global.setValue(gv::kLangKey, 1);
        global.setValue(gv::kThemeKey, 0);
        global.setValue(gv::kRemoteOnKey, false);
        global.save();
        juce::PropertiesFile standalone(folder.getChildFile("Grivo Standalone.settings"),
                                        gv::settingsOptions());
        standalone.setValue("pluginState", editorState(o.scale, o.busyEditor));
        standalone.save();
    }

    const std::string server = "grivo-load-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    double share = -1.0;
    {
        Child jackd({"/usr/bin/jackd", "-r", "-n", server, "-d", "dummy", "-r", "48000", "-p",
                     std::to_string(o.period)},
                    {}, home.getChildFile("jackd.log"));
        std::unique_ptr<Player> player;
        if (!waitFor(
                [&]
                {
                    player = std::make_unique<Player>(server);
                    return player->ok();
                },
                10000))
        {
            std::fprintf(stderr, "jackd did not start: %s\n",
                         home.getChildFile("jackd.log").loadFileAsString().toRawUTF8());
            home.deleteRecursively();
            return -1.0;
        }
        Child standalone({app},
                         {{"HOME", home.getFullPathName().toStdString()}, {"JACK_DEFAULT_SERVER", server}},
                         home.getChildFile("app.log"));
        if (!waitFor([&] { return player->hasPort("Grivo:in_R"); }, 20000))
            std::fprintf(stderr, "%s registered no JACK inputs\n", app.c_str());
        // The app may open its JACK device twice as it starts (the default, then its saved one), so a
        // connection can fail while its ports come and go: try again for a while.
        else if (o.busy &&
                 !waitFor([&]
                          { return player->connect(0, "Grivo:in_L") && player->connect(1, "Grivo:in_R"); },
                          10000))
            std::fprintf(stderr, "%s: could not connect to its JACK inputs\n", app.c_str());
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds((int) (1000.0 * o.settle)));
            const double before = cpuOf(standalone.id());
            const auto start = threadsOf(standalone.id());
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds((int) (1000.0 * o.seconds)));
            const double after = cpuOf(standalone.id());
            const auto end = threadsOf(standalone.id());
            if (o.shot.isNotEmpty())
                writeScreen(juce::File::getCurrentWorkingDirectory().getChildFile(
                    o.shot + "-" + juce::String(runs) + ".png"));
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            share = 100.0 * (after - before) / wall;
            for (const auto& [name, use] : end)
            {
                const auto was = start.find(name);
                const ThreadUse before = was != start.end() ? was->second : ThreadUse{};
                threads[name].seconds += 100.0 * (use.seconds - before.seconds) / wall;
                threads[name].switches += (use.switches - before.switches) / wall;
            }
        }
    }
    home.deleteRecursively();
    return share;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--input")
            o.busy = value() != "none";
        else if (a == "--editor")
            o.busyEditor = value() != "default";
        else if (a == "--scale")
            o.scale = std::stod(value());
        else if (a == "--seconds")
            o.seconds = std::stod(value());
        else if (a == "--settle")
            o.settle = std::stod(value());
        else if (a == "--rounds")
            o.rounds = std::stoi(value());
        else if (a == "--period")
            o.period = std::stoi(value());
        else if (a == "--shot")
            o.shot = value();
        else if (a.rfind("--", 0) == 0)
            return false;
        else
            o.apps.push_back(a);
    }
    return !o.apps.empty() && o.seconds > 0.0 && o.rounds > 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o))
    {
        std::fprintf(
            stderr, "usage: grivo-standalone-load [--input busy|none] [--editor busy|default] [--scale S] "
                    "[--seconds S] [--settle S] [--rounds N] [--period FRAMES] [--shot NAME] APP [APP...]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI gui;
    if (auto* display = XOpenDisplay(nullptr))
    {
        const int need = (int) std::lround(1000 * o.scale), needHeight = (int) std::lround(690 * o.scale);
        if (DisplayWidth(display, 0) < need || DisplayHeight(display, 0) < needHeight)
            std::fprintf(stderr, "the display is smaller than the %d x %d window\n", need, needHeight);
        XCloseDisplay(display);
    }
    else
    {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }

    std::vector<std::vector<double>> shares(o.apps.size());
    std::vector<std::map<juce::String, ThreadUse>> threads(o.apps.size());
    for (int round = 0; round < o.rounds; ++round)
        for (size_t k = 0; k < o.apps.size(); ++k)
        {
            // Which build goes first alternates from round to round.
            const size_t i = round % 2 == 0 ? k : o.apps.size() - 1 - k;
            const double share = measure(o.apps[i], o, threads[i]);
            if (share < 0.0)
                return 1;
            shares[i].push_back(share);
            std::printf("round %d  %-60s %6.2f %% of one core\n", round + 1, o.apps[i].c_str(), share);
            std::fflush(stdout);
        }

    std::printf("%s input, %s editor, window scale %g, %g s after %g s, JACK period %d, %d round(s):\n",
                o.busy ? "busy" : "no", o.busyEditor ? "busy" : "default", o.scale, o.seconds, o.settle,
                o.period, o.rounds);
    for (size_t i = 0; i < o.apps.size(); ++i)
    {
        std::printf("  %-60s median %6.2f %% (%.2f-%.2f)", o.apps[i].c_str(), median(shares[i]),
                    *std::min_element(shares[i].begin(), shares[i].end()),
                    *std::max_element(shares[i].begin(), shares[i].end()));
        if (i > 0)
            std::printf("  ratio to the first %.2f", median(shares[i]) / median(shares[0]));
        std::printf("\n");
        for (const auto& [name, use] : threads[i])
            std::printf("      %-20s %6.2f %%  %6.0f switches/s\n", name.toRawUTF8(), use.seconds / o.rounds,
                        use.switches / o.rounds);
    }
    return 0;
}
