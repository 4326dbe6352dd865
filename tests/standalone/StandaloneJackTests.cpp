// The standalone app as a user runs it beside a real JACK server (jackd with its dummy driver, a server
// name of the test's own): a tone played into its ports by the test's own JACK client is read back
// through the remote display's event stream, its connections come back at the next start, and a server
// that stops under it is told in the input bar, read from the window's own pixels.

#include "GrivoLookAndFeel.h"
#include "Themes.h"
#include "editor/GuiTestSupport.h"
#include "editor/PrefsGuards.h"
#include "remote/FrameDecoder.h"
#include "remote/RemoteTestSupport.h"
#include "standalone/ChildProcess.h"
#include "standalone/InputBar.h"
#include "standalone/Screen.h"
#include "standalone/StandaloneDevices.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{

using gvtest::waitFor;
using Child = gvtest::ChildProcess;

/** A JACK client of the test: two outputs playing a 1 kHz sine of peak `amplitude` on both, and a view of
    the server's ports and connections. */
class ToneClient
{
public:
    ToneClient(const std::string& server, float amplitude) : peak(amplitude)
    {
        // The library would complain on stderr at every try before the server is up.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        jack_status_t status{};
        client = jack_client_open("grivo-tone", (jack_options_t) (JackNoStartServer | JackServerName),
                                  &status, server.c_str());
        if (client == nullptr)
            return;
        outs[0] = jack_port_register(client, "out_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        outs[1] = jack_port_register(client, "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        rate = jack_get_sample_rate(client);
        jack_set_process_callback(client, process, this);
        jack_on_info_shutdown(
            client,
            [](jack_status_t, const char*, void* self) { static_cast<ToneClient*>(self)->gone = true; },
            this);
        jack_activate(client);
    }

    ~ToneClient()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool ok() const noexcept { return client != nullptr; }

    std::string outName(int channel) const { return jack_port_name(outs[channel]); }

    bool portExists(const std::string& name) const
    {
        return !gone && jack_port_by_name(client, name.c_str()) != nullptr;
    }

    /** The ports connected to `port`, sorted. */
    std::vector<std::string> linksOf(const std::string& port) const
    {
        std::vector<std::string> found;
        if (gone)
            return found;
        if (auto* p = jack_port_by_name(client, port.c_str()))
            if (const char** names = jack_port_get_all_connections(client, p))
            {
                for (auto** n = names; *n != nullptr; ++n)
                    found.emplace_back(*n);
                jack_free(names);
            }
        std::sort(found.begin(), found.end());
        return found;
    }

    /** Every port of a client. */
    std::vector<std::string> portsOf(const std::string& clientName) const
    {
        std::vector<std::string> found;
        if (const char** names = jack_get_ports(client, ("^" + clientName + ":").c_str(), nullptr, 0))
        {
            for (auto** n = names; *n != nullptr; ++n)
                found.emplace_back(*n);
            jack_free(names);
        }
        return found;
    }

    bool connect(const std::string& from, const std::string& to)
    {
        return jack_connect(client, from.c_str(), to.c_str()) == 0;
    }

    /** Asks the server for a new block size, as `jack_bufsize` does. */
    bool setBlockSize(jack_nframes_t frames) { return jack_set_buffer_size(client, frames) == 0; }

    void setPeak(float amplitude) { peak = amplitude; }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto& t = *static_cast<ToneClient*>(self);
        auto* left = static_cast<float*>(jack_port_get_buffer(t.outs[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(t.outs[1], frames));
        const double step = 2.0 * juce::MathConstants<double>::pi * 1000.0 / (double) t.rate;
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            left[i] = right[i] = t.peak.load(std::memory_order_relaxed) * (float) std::sin(t.phase);
            t.phase = std::fmod(t.phase + step, 2.0 * juce::MathConstants<double>::pi);
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* outs[2] = {};
    jack_nframes_t rate = 48000;
    std::atomic<float> peak;
    double phase = 0.0;
    std::atomic<bool> gone{false};
};

/** The bar as the app draws it for `status`, `width` logical pixels wide, at `scale`. */
juce::Image expectedBar(const InputStatus& status, int width, float scale)
{
    GrivoLookAndFeel lnf;
    InputBar bar;
    bar.setLookAndFeel(&lnf);
    bar.setStatus(status);
    bar.setSize(width, InputBar::kHeight);
    auto image = render(bar, scale);
    bar.setLookAndFeel(nullptr);
    return image;
}

/** How many pixels of two images of one size differ by more than a rounding step. */
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += near(a.getPixelAt(x, y), b.getPixelAt(x, y), 2) ? 0 : 1;
    return n;
}

/** A fresh home for the app: English, DAVAV and the remote display on at 127.0.0.1 with a key of its
    own, so that only this app answers it. */
class AppHome
{
public:
    AppHome()
    {
        folder.getChildFile("Orlenfold").createDirectory();
        juce::Random random;
        const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 8; ++i)
            key += alphabet[random.nextInt(32)];

        juce::PropertiesFile file(folder.getChildFile("Orlenfold/Grivo.settings"), gv::settingsOptions());
        file.setValue(gv::kLangKey, 1);
        file.setValue(gv::kThemeKey, 0);
        file.setValue(gv::kRemoteOnKey, true);
        file.setValue(gv::kRemoteKeyKey, juce::String(key));
        file.setValue(gv::kRemoteAddrKey, "127.0.0.1");
        file.save();
    }
    ~AppHome() { folder.deleteRecursively(); }

    juce::File standaloneSettings() const
    {
        return folder.getChildFile("Orlenfold/Grivo Standalone.settings");
    }
    juce::String log() const { return folder.getChildFile("app.log").loadFileAsString(); }

    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getNonexistentChildFile("grivo-standalone-" + juce::String(::getpid()), "", false);
    std::string key;
};

/** Finds the app's remote display among the ports it may have taken: the one that knows this key. */
int remotePort(const std::string& key)
{
    for (int port = 8270; port <= 8279; ++port)
        if (gvtest::statusOf(gvtest::request(port, "GET", "/list?k=" + key)) == 200)
            return port;
    return 0;
}

/** Reads frames from the stream until the momentary loudness has stayed within 0.5 LU of `expected`
    for ten frames in a row (about a third of a second), at most `ms`; returns the last value read. */
float settledMomentary(gvtest::EventStream& stream, float expected, int ms)
{
    float last = -1000.0f;
    int inside = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && inside < 10)
    {
        const auto data = stream.until("frame", 1000);
        if (!data)
            continue;
        juce::MemoryOutputStream bytes;
        if (!juce::Base64::convertFromBase64(bytes, juce::String(*data)))
            continue;
        const auto* begin = static_cast<const uint8_t*>(bytes.getData());
        last = gvtest::decodeFrame({begin, begin + bytes.getDataSize()}).meters[12];
        inside = std::abs(last - expected) < 0.5f ? inside + 1 : 0;
    }
    return last;
}

/** Reads the app's bar from its window until it shows exactly what the bar draws for `status`, at most
    `ms`; both pictures go to the render folder under `name`. The window is looked up afresh each time,
    since the framework may replace it while the app starts. */
bool barShows(gvtest::Screen& screen, pid_t app, const InputStatus& status, const juce::String& name, int ms)
{
    juce::Image shown, wanted;
    const bool same = waitFor(
        [&]
        {
            const auto window = screen.windowOf(app);
            const int width = screen.widthOf(window);
            if (width == 0)
                return false;
            if (wanted.getWidth() != width)
                wanted = expectedBar(status, 1000, (float) width / 1000.0f);
            shown = screen.grab(window, width, wanted.getHeight());
            return differingPixels(shown, wanted) == 0;
        },
        ms);
    if (shown.isValid())
    {
        saveRender(shown, name + "-shown");
        saveRender(wanted, name + "-expected");
    }
    return same;
}

InputStatus onJack(int links, int block)
{
    InputStatus s;
    s.jack = InputStatus::Jack::running;
    s.analysing = s.onJack = true;
    s.ports = {"Grivo:in_L", "Grivo:in_R"};
    s.links = links;
    s.rate = 48000;
    s.block = block;
    return s;
}

const std::string kApp = GRIVO_STANDALONE_BINARY;

/** A JACK server name of this test's own, so that tests running at the same time never meet. Clients
    whose server went away leave their semaphores behind; they go with the name. */
class ServerName
{
public:
    ServerName() : name("grivo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count)) {}
    ~ServerName()
    {
        for (const auto& f :
             juce::File("/dev/shm")
                 .findChildFiles(juce::File::findFiles, false, "jack_sem.*_" + juce::String(name) + "_*"))
            f.deleteFile();
    }

    const std::string name;

private:
    static inline int count = 0;
};

} // namespace

TEST(JackLinks, RemembersWhatTheUserConnectedUntilTheUserUndoesIt)
{
    const JackLink daw{0, "ardour:Master/audio_out 1"}, player{1, "mpv:out_1"}, old{1, "audacity:out_2"};
    const auto running = [](const juce::String& source) { return !source.startsWith("audacity"); };

    struct Case
    {
        const char* what;
        std::vector<JackLink> remembered, before, now, kept;
    };
    const Case cases[] = {
        {"a new connection is added", {old}, {}, {daw}, {old, daw}},
        {"the user undoes one while its program runs", {daw, player}, {daw, player}, {player}, {player}},
        {"a program quits", {old, daw}, {old, daw}, {daw}, {old, daw}},
        {"one not made yet this session stays", {daw, player}, {}, {daw}, {daw, player}},
        {"no duplicates", {daw}, {daw}, {daw, daw}, {daw}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linksToRemember(c.remembered, c.before, c.now, running), c.kept) << c.what;
}

TEST(StandaloneJack, OffersJackBesideTheSystemsOwnDevices)
{
    StandaloneDevices devices;
    juce::StringArray types;
    for (const auto* type : devices.getAvailableDeviceTypes())
        types.add(type->getTypeName());
    EXPECT_EQ(types, juce::StringArray({"JACK", "ALSA"}));
}

TEST(StandaloneJack, AnalysesWhatIsPlayedIntoItsPortsAndSurvivesTheServer)
{
    gvtest::Screen screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    LanguageGuard english(true);

    AppHome home;
    const ServerName serverName;
    const auto& server = serverName.name;
    Child jackd({"/usr/bin/jackd", "-r", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"}, {},
                home.folder.getChildFile("jackd.log"));

    // A 1 kHz sine of peak p on both channels reads 20 log10(p) LUFS: the K-weighting's gain at 1 kHz is
    // what the -0.691 dB of the loudness formula takes back.
    const auto lufs = [](float peak) { return 20.0f * std::log10(peak); };
    std::unique_ptr<ToneClient> tone;
    ASSERT_TRUE(waitFor(
        [&]
        {
            tone = std::make_unique<ToneClient>(server, 0.25f);
            return tone->ok();
        },
        10000))
        << "jackd did not start: " << home.folder.getChildFile("jackd.log").loadFileAsString();

    const std::map<std::string, std::string> env{{"HOME", home.folder.getFullPathName().toStdString()},
                                                 {"JACK_DEFAULT_SERVER", server}};
    const auto log = home.folder.getChildFile("app.log");
    {
        Child app({kApp}, env, log);
        ASSERT_TRUE(waitFor([&] { return tone->portExists("Grivo:in_R") || !app.running(); }, 15000))
            << "the app registered no JACK inputs: " << home.log();
        EXPECT_EQ(tone->portsOf("Grivo"), (std::vector<std::string>{"Grivo:in_L", "Grivo:in_R"}))
            << "two inputs and no outputs";

        int port = 0;
        ASSERT_TRUE(waitFor([&] { return (port = remotePort(home.key)) != 0; }, 10000));
        gvtest::EventStream stream(port, 1, home.key);
        ASSERT_TRUE(stream.until("frame", 5000)) << "the analysis does not run";

        // Running and analysing, yet connected to nothing: no microphone, no playback was wired in.
        EXPECT_TRUE(tone->linksOf("Grivo:in_L").empty());
        EXPECT_TRUE(tone->linksOf("Grivo:in_R").empty());
        EXPECT_TRUE(barShows(screen, app.id(), onJack(0, 256), "standalone-jack-unconnected", 10000));

        ASSERT_TRUE(tone->connect(tone->outName(0), "Grivo:in_L"));
        ASSERT_TRUE(tone->connect(tone->outName(1), "Grivo:in_R"));
        EXPECT_NEAR(settledMomentary(stream, lufs(0.25f), 10000), lufs(0.25f), 0.5f);
        EXPECT_TRUE(barShows(screen, app.id(), onJack(2, 256), "standalone-jack-analysing", 10000));

        // The server changes its block size while the app runs: the analysis takes it over and goes on.
        ASSERT_TRUE(tone->setBlockSize(1024));
        EXPECT_TRUE(barShows(screen, app.id(), onJack(2, 1024), "standalone-jack-new-block", 10000));
        tone->setPeak(0.1f);
        EXPECT_NEAR(settledMomentary(stream, lufs(0.1f), 10000), lufs(0.1f), 0.5f);

        screen.close(screen.windowOf(app.id()));
        EXPECT_EQ(app.waitExit(10000), 0) << home.log();
    }

    // The connections the user made come back at the next start, and nothing else does.
    const auto saved = home.standaloneSettings().loadFileAsString();
    EXPECT_TRUE(saved.contains("grivo-tone:out_L") && saved.contains("grivo-tone:out_R")) << saved;
    EXPECT_FALSE(saved.contains("audioSetup")) << "a server found at start is no choice of the user's";

    Child app({kApp}, env, log);
    EXPECT_TRUE(waitFor(
        [&]
        {
            return tone->linksOf("Grivo:in_L") == std::vector<std::string>{tone->outName(0)} &&
                   tone->linksOf("Grivo:in_R") == std::vector<std::string>{tone->outName(1)};
        },
        15000))
        << home.log();

    // The server stops under the app: it keeps running and says so in its bar.
    jackd.signal(SIGTERM);
    ASSERT_NE(jackd.waitExit(5000), -1);
    InputStatus stopped;
    stopped.jack = InputStatus::Jack::stopped;
    EXPECT_TRUE(barShows(screen, app.id(), stopped, "standalone-jack-stopped", 10000));
    ASSERT_TRUE(app.running()) << "the app ended with " << app.waitExit(0) << ": " << home.log();

    screen.close(screen.windowOf(app.id()));
    EXPECT_EQ(app.waitExit(10000), 0) << home.log();
}

// Without any JACK server the app opens the system's device as it always did (here an ALSA device of
// the test's own configuration, the same on every machine) and says how to analyse other programs.
TEST(StandaloneJack, WithoutAServerAnalysesAnAlsaDeviceAndSaysHowToGetJack)
{
    gvtest::Screen screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    LanguageGuard english(true);

    AppHome home;
    const auto alsaConfig = home.folder.getChildFile("asound.conf");
    alsaConfig.replaceWithText("pcm.grivotest {\n    type null\n    hint {\n        show on\n"
                               "        description \"Grivo test input\"\n    }\n}\n");
    Child app({kApp},
              {{"HOME", home.folder.getFullPathName().toStdString()},
               {"JACK_DEFAULT_SERVER", ServerName().name},
               {"ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toStdString()}},
              home.folder.getChildFile("app.log"));

    InputStatus alsa;
    alsa.jack = InputStatus::Jack::noServer;
    alsa.analysing = true;
    alsa.device = "Grivo test input";
    alsa.rate = 44100;
    alsa.block = 512;
    EXPECT_TRUE(barShows(screen, app.id(), alsa, "standalone-alsa-no-server", 15000)) << home.log();
    ASSERT_TRUE(app.running()) << "the app ended with " << app.waitExit(0) << ": " << home.log();

    screen.close(screen.windowOf(app.id()));
    EXPECT_EQ(app.waitExit(10000), 0) << home.log();
}
