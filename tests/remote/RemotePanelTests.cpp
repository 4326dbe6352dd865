// The REMOTE DISPLAY tab on the virtual display, driven by synthesized clicks, with the real remote server
// behind it: the code in the rendered panel is read back with zbarimg, phones are played by event streams
// over real sockets. Run as root, the last tests give the process's message thread a network namespace
// of its own with the interfaces of a typical studio computer, and bring networks up and down in it.

#include "../editor/GuiTestSupport.h"
#include "../editor/PrefsGuards.h"
#include "GrivoLookAndFeel.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "RemoteTestSupport.h"
#include "remote/LocalAddresses.h"
#include "remote/QrPicture.h"
#include "remote/RemoteKey.h"
#include "remote/ServerControl.h"
#include "settingsui/SettingsPanel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace gvtest;

namespace
{
/** Private addresses this computer does not have: given to the server as the computer's interfaces in
    place of its own, it chooses them, cannot bind them and listens on all interfaces, where the test's
    phones reach it over loopback. */
const std::string kAway = "192.168.213.7";
const std::string kAwayToo = "10.213.0.5";

/** The real server on a computer whose interfaces carry `list`, which the test may change. */
class ListedAddresses : public gvr::RemoteControl
{
public:
    explicit ListedAddresses(std::vector<std::string> addresses) : list(std::move(addresses))
    {
        shared->listInterfaces = [this] { return list; };
    }
    ~ListedAddresses() override { shared->listInterfaces = gvr::interfaceAddresses; }

    State state() override { return server.state(); }
    std::vector<std::string> addresses() const override { return server.addresses(); }
    void setEnabled(bool on) override { server.setEnabled(on); }
    void setKey(const std::string& key) override { server.setKey(key); }
    void setAddress(const std::string& address) override { server.setAddress(address); }

    std::vector<std::string> list;

private:
    juce::SharedResourcePointer<gvr::RemoteServer> shared;
    gvr::ServerControl server;
};

/** The settings panel on its REMOTE DISPLAY tab, on the virtual display unless `shown` is false (a
    second instance's panel, drawn but never clicked). */
struct Screen
{
    explicit Screen(std::unique_ptr<gvr::RemoteControl> c, bool shown = true)
        : control(*c), panel(std::move(c))
    {
        lnf.applyColours();
        panel.setLookAndFeel(&lnf);
        panel.setTab(2);
        if (shown)
            screen = std::make_unique<OnScreen>(panel);
    }
    ~Screen()
    {
        screen = nullptr;
        panel.setLookAndFeel(nullptr);
    }

    RemotePanel& remote() { return panel.remotePanel(); }
    int port() { return control.state().port; }

    void click(juce::Component& c)
    {
        Pointer mouse(panel);
        mouse.click(panel.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat());
    }

    /** Opens the address menu with a click and chooses item `index` with the keys. */
    void choose(int index)
    {
        click(remote().addressDrop);
        auto* menu = waitForMenu();
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i <= index; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        waitForNoMenu();
    }

    /** The panel as it shows over the editor: its translucent background over `bg`. */
    juce::Image image(float scale = 1.0f)
    {
        const auto snapshot = render(panel, scale);
        juce::Image flat(juce::Image::RGB, snapshot.getWidth(), snapshot.getHeight(), true);
        juce::Graphics g(flat);
        g.fillAll(ui::bg);
        g.drawImageAt(snapshot, 0, 0);
        return flat;
    }

    GrivoLookAndFeel lnf;
    gvr::RemoteControl& control;
    SettingsPanel panel;
    std::unique_ptr<OnScreen> screen;
};

/** Where the remote panel's code starts in the settings panel. */
constexpr int kCodeX = RemotePanel::kCodeX, kCodeY = 50 + RemotePanel::kCodeY;

/** What Debian's QR reader reads in the picture, which is kept as a render. */
std::string readQr(const juce::Image& image, const juce::String& name)
{
    saveRender(image, name);
    const auto file = juce::File(GRIVO_RENDER_DIR).getChildFile(name + ".png");
    juce::ChildProcess zbar;
    if (!zbar.start(juce::StringArray{"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable",
                                      file.getFullPathName()},
                    juce::ChildProcess::wantStdOut))
        return "<zbarimg could not be started>";
    const auto out = zbar.readAllProcessOutput();
    zbar.waitForProcessToFinish(10000);
    return out.trim().toStdString();
}

/** The first row of the columns x0..x1 with a pixel of colour `c`; -1 when there is none. The
    instructions are the only text right of the address menu, so this is where they start. */
int firstRowOf(const juce::Image& image, juce::Colour c, int x0, int x1)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
            if (near(image.getPixelAt(x, y), c, 3))
                return y;
    return -1;
}

int instructionsTop(Screen& s)
{
    return firstRowOf(s.image(), ui::textDim, 570, 940);
}

std::string urlOf(const std::string& address, int port, const std::string& key)
{
    return "http://" + address + ":" + std::to_string(port) + "/?k=" + key;
}

/** Reads a stream's events until it stays silent for `ms` or ends; true when it ended. The names of the
    events read go into `seen`. */
bool ends(EventStream& s, int ms, std::vector<std::string>* seen = nullptr)
{
    while (const auto e = s.next(ms))
        if (seen != nullptr)
            seen->push_back(e->first);
    return s.closed;
}

bool isLocal(const std::string& address)
{
    const auto listed = gvr::interfaceAddresses();
    return std::find(listed.begin(), listed.end(), address) != listed.end();
}
} // namespace

TEST(RemotePanel, SwitchingOnShowsTheAddressAndKeyAsACodeAndSwitchingOffTakesItAway)
{
    if (isLocal(kAway))
        GTEST_SKIP() << kAway << " is one of this computer's addresses";
    RemoteHome home(kAway, kTestKey, false);
    GrivoAudioProcessor processor;
    Screen s(std::make_unique<ListedAddresses>(std::vector<std::string>{kAway}));
    auto& r = s.remote();

    // Off: the invitation on a pill behind the switch, no code, no NEW KEY.
    EXPECT_EQ(r.onButton.getButtonText(), "REMOTE DISPLAY: OFF");
    EXPECT_EQ(r.code(), nullptr);
    EXPECT_FALSE(r.newKeyButton.isVisible());
    auto off = s.image();
    EXPECT_TRUE(near(off.getPixelAt(40, 72), ui::panel2)) << describe(off.getPixelAt(40, 72));
    EXPECT_TRUE(anyNear(off, {24, 92, 400, 16}, ui::live));

    s.click(r.onButton);
    EXPECT_TRUE(gv::remoteOn());
    const int port = s.port();
    ASSERT_NE(port, 0);
    const auto url = urlOf(kAway, port, kTestKey);
    EXPECT_EQ(r.pageUrl().toStdString(), url);
    EXPECT_EQ(r.shownUrl().toStdString(), "http://" + kAway + ":" + std::to_string(port) + "/");
    EXPECT_EQ(r.onButton.getButtonText(), "REMOTE DISPLAY: ON");
    EXPECT_TRUE(r.onButton.getToggleState());
    EXPECT_TRUE(r.newKeyButton.isVisible());
    EXPECT_EQ(r.newKeyButton.getBounds(), juce::Rectangle<int>(292, 8, 130, 28));
    EXPECT_FALSE(r.addressDrop.isVisible()); // one address: nothing to choose
    EXPECT_EQ(r.message(), RemotePanel::Message::none);

    // The code stands at (24, 62) of the panel: 29 modules of 6 pixels in a square of 222.
    ASSERT_NE(r.code(), nullptr);
    ASSERT_EQ(r.code()->getSize(), 29);
    const auto on = s.image();
    EXPECT_EQ(readQr(on, "remote-panel-switched-on"), url);
    EXPECT_EQ(on.getPixelAt(kCodeX, kCodeY), ui::bone);
    EXPECT_EQ(on.getPixelAt(kCodeX + 24, kCodeY + 24), ui::bg); // the finder pattern's corner
    EXPECT_EQ(on.getPixelAt(kCodeX + 23, kCodeY + 24), ui::bone);
    EXPECT_EQ(on.getPixelAt(kCodeX + 221, kCodeY + 221), ui::bone);
    EXPECT_NE(on.getPixelAt(kCodeX + 222, kCodeY + 221), ui::bone);
    EXPECT_TRUE(anyNear(on, {kCodeX, kCodeY + 226, 330, 16}, ui::live)); // the address under it

    // The server listens, and a phone streams until the switch goes off.
    EXPECT_EQ(statusOf(request(port, "GET", "/list?k=" + kTestKey)), 200);
    EventStream phone(port, processor.registryId());
    ASSERT_TRUE(phone.until("traces"));

    s.click(r.onButton);
    EXPECT_FALSE(gv::remoteOn());
    EXPECT_EQ(s.port(), 0);
    EXPECT_TRUE(ends(phone, 2000));
    EXPECT_EQ(r.code(), nullptr);
    EXPECT_TRUE(r.pageUrl().isEmpty());
    EXPECT_FALSE(r.newKeyButton.isVisible());
    EXPECT_EQ(r.onButton.getButtonText(), "REMOTE DISPLAY: OFF");
    off = s.image();
    EXPECT_TRUE(near(off.getPixelAt(40, 72), ui::panel2));
    EXPECT_FALSE(anyNear(off, {kCodeX, kCodeY + 20, 200, 200}, ui::bone, 2));
}

TEST(RemotePanel, NewKeyCutsConnectedPhonesOffAndTheNewCodeCarriesTheNewKey)
{
    if (isLocal(kAway))
        GTEST_SKIP() << kAway << " is one of this computer's addresses";
    RemoteHome home(kAway, kTestKey, true);
    GrivoAudioProcessor processor;
    Screen s(std::make_unique<ListedAddresses>(std::vector<std::string>{kAway}));
    auto& r = s.remote();
    const int port = s.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(readQr(s.image(), "remote-panel-old-key"), urlOf(kAway, port, kTestKey));

    EventStream first(port, processor.registryId()), second(port, processor.registryId());
    ASSERT_TRUE(first.until("traces"));
    ASSERT_TRUE(second.until("traces"));

    s.click(r.newKeyButton);
    EXPECT_TRUE(ends(first, 2000));
    EXPECT_TRUE(ends(second, 2000));

    const auto key = gv::remoteKey().toStdString();
    ASSERT_EQ(key.size(), gvr::kKeyLength);
    EXPECT_EQ(key.find_first_not_of(gvr::kKeyAlphabet), std::string::npos);
    EXPECT_NE(key, kTestKey);
    EXPECT_EQ(s.control.state().key, key);

    const int newPort = s.port();
    EXPECT_EQ(r.pageUrl().toStdString(), urlOf(kAway, newPort, key));
    EXPECT_EQ(readQr(s.image(), "remote-panel-new-key"), urlOf(kAway, newPort, key));
    EXPECT_EQ(statusOf(request(newPort, "GET", "/list?k=" + kTestKey)), 403);
    EXPECT_EQ(statusOf(request(newPort, "GET", "/list?k=" + key)), 200);
}

TEST(RemotePanel, TheAddressMenuShowsWithTwoAddressesAndOnlyANewChoiceRestarts)
{
    if (isLocal(kAway) || isLocal(kAwayToo))
        GTEST_SKIP() << "one of the test's addresses is this computer's";
    RemoteHome home(kAway, kTestKey, true);
    GrivoAudioProcessor processor;
    auto control = std::make_unique<ListedAddresses>(std::vector<std::string>{kAway});
    auto& listed = *control;
    Screen s(std::move(control));
    auto& r = s.remote();

    EXPECT_FALSE(r.addressDrop.isVisible());
    const int top = instructionsTop(s);
    EXPECT_GE(top, kCodeY);
    EXPECT_LE(top, kCodeY + 6);

    listed.list = {kAway, kAwayToo};
    r.refresh();
    ASSERT_TRUE(r.addressDrop.isVisible());
    EXPECT_EQ(r.addressDrop.getBounds(), juce::Rectangle<int>(300, 58, 260, 42));
    EXPECT_EQ(r.addressDrop.items, (std::vector<juce::String>{kAway, kAwayToo}));
    EXPECT_EQ(r.addressDrop.selected, 0); // the stored address
    EXPECT_EQ(instructionsTop(s), top + 52);

    const int port = s.port();
    EventStream phone(port, processor.registryId());
    ASSERT_TRUE(phone.until("traces"));

    s.choose(0);
    EXPECT_FALSE(ends(phone, 600)) << "choosing the stored address restarted the server";
    EXPECT_EQ(gv::remoteAddr().toStdString(), kAway);

    s.choose(1);
    EXPECT_EQ(gv::remoteAddr().toStdString(), kAwayToo);
    EXPECT_TRUE(ends(phone, 2000));
    EXPECT_EQ(r.addressDrop.selected, 1);
    EXPECT_EQ(readQr(s.image(), "remote-panel-second-address"), urlOf(kAwayToo, s.port(), kTestKey));

    // The choice stays through a switch off and on, also when a better address has come meanwhile.
    s.click(r.onButton);
    EXPECT_FALSE(r.addressDrop.isVisible());
    listed.list = {kAway, "192.168.213.9", kAwayToo};
    r.refresh();
    EXPECT_EQ(r.addressDrop.selected, 2);
    s.click(r.onButton);
    EXPECT_EQ(r.pageUrl().toStdString(), urlOf(kAwayToo, s.port(), kTestKey));
}

TEST(RemotePanel, BusyPortsAndNoLocalNetworkAreSaidInRedAndShowNoCode)
{
    if (isLocal(kAway))
        GTEST_SKIP() << kAway << " is one of this computer's addresses";
    RemoteHome home(kAway, kTestKey, false);
    auto control = std::make_unique<ListedAddresses>(std::vector<std::string>{kAway});
    auto& listed = *control;
    Screen s(std::move(control));
    auto& r = s.remote();
    s.click(r.onButton);
    ASSERT_NE(r.code(), nullptr);
    const int top = instructionsTop(s);
    s.click(r.onButton);

    {
        std::vector<gvr::Socket> taken;
        for (int p = gvr::kFirstPort; p < gvr::kFirstPort + gvr::kPortCount; ++p)
            taken.push_back(gvr::Socket::listenOn("", p));
        s.click(r.onButton);
    }
    EXPECT_EQ(r.message(), RemotePanel::Message::portsBusy);
    EXPECT_EQ(r.code(), nullptr);
    EXPECT_TRUE(r.newKeyButton.isVisible());
    auto busy = s.image();
    saveRender(busy, "remote-panel-ports-busy");
    EXPECT_TRUE(anyNear(busy, {24, 92, 400, 16}, ui::brick, 3));
    EXPECT_FALSE(anyNear(busy, {kCodeX, kCodeY + 20, 200, 200}, ui::bone, 2));
    EXPECT_EQ(instructionsTop(s), top + 10);

    s.click(r.onButton);
    listed.list.clear();
    s.click(r.onButton);
    EXPECT_EQ(r.message(), RemotePanel::Message::noNetwork);
    EXPECT_EQ(r.code(), nullptr);
    EXPECT_EQ(statusOf(request(s.port(), "GET", "/list?k=" + kTestKey)), 200); // still listening
    EXPECT_TRUE(anyNear(s.image(), {24, 92, 400, 16}, ui::brick, 3));

    listed.list = {kAway};
    r.refresh();
    EXPECT_EQ(r.message(), RemotePanel::Message::none);
    EXPECT_NE(r.code(), nullptr);
}

TEST(RemotePanel, RendersInBothThemesLanguagesAndScalesWithACodeThatReads)
{
    if (isLocal(kAway) || isLocal(kAwayToo))
        GTEST_SKIP() << "one of the test's addresses is this computer's";
    RemoteHome home(kAway, kTestKey, true);
    Screen s(std::make_unique<ListedAddresses>(std::vector<std::string>{kAway, kAwayToo}));
    auto& r = s.remote();
    const auto url = urlOf(kAway, s.port(), kTestKey);
    ASSERT_EQ(r.pageUrl().toStdString(), url);
    const int cell = gvr::qrCellSize(r.code()->getSize());

    for (const int theme : {0, 4})
        for (const bool english : {true, false})
        {
            ThemeGuard shown(theme);
            LanguageGuard language(english);
            s.lnf.applyColours();
            s.panel.show({}, {});
            EXPECT_EQ(r.onButton.getButtonText(),
                      english ? "REMOTE DISPLAY: ON" : juce::String::fromUTF8("PANTALLA REMOTA: ENCENDIDA"));
            EXPECT_EQ(r.newKeyButton.getButtonText(), english ? "NEW KEY" : "NUEVA CLAVE");

            const auto light = theme == 0 ? ui::bone : ui::panel;
            const auto dark = theme == 0 ? ui::bg : ui::text;
            for (const int scale : {1, 2})
            {
                const auto name = juce::String("remote-panel-theme") + juce::String(theme) +
                                  (english ? "-en" : "-es") + "-x" + juce::String(scale);
                const auto image = s.image((float) scale);
                EXPECT_EQ(readQr(image, name), url) << name;

                // The finder pattern's top row: seven dark cells from the corner of the quiet zone.
                const int x0 = (kCodeX + 4 * cell) * scale, y0 = (kCodeY + 4 * cell) * scale;
                EXPECT_EQ(image.getPixelAt(kCodeX * scale, kCodeY * scale), light) << name;
                EXPECT_EQ(image.getPixelAt(x0 - 1, y0), light) << name;
                int run = 0;
                while (image.getPixelAt(x0 + run, y0) == dark)
                    ++run;
                EXPECT_EQ(run, 7 * cell * scale) << name;
            }
        }
    s.lnf.applyColours();

    s.click(r.onButton);
    for (const bool english : {true, false})
    {
        LanguageGuard language(english);
        s.panel.show({}, {});
        saveRender(s.image(), juce::String("remote-panel-off-") + (english ? "en" : "es"));
    }
}

TEST(RemotePanel, OffersOnlyThisComputersPrivateAddressesAndSaysSoWhenItHasNone)
{
    RemoteHome home("", kTestKey, false);
    Screen s(std::make_unique<gvr::ServerControl>());
    auto& r = s.remote();

    const auto listed = gvr::interfaceAddresses();
    for (const auto& a : r.addresses())
    {
        EXPECT_TRUE(gvr::isPrivateAddress(a)) << a;
        EXPECT_NE(a, "127.0.0.1");
        EXPECT_NE(std::find(listed.begin(), listed.end(), a), listed.end()) << a;
    }

    s.click(r.onButton);
    ASSERT_NE(s.port(), 0);
    if (r.addresses().empty())
    {
        EXPECT_EQ(r.message(), RemotePanel::Message::noNetwork);
        EXPECT_EQ(r.code(), nullptr);
        saveRender(s.image(), "remote-panel-no-network");
    }
    else
    {
        EXPECT_EQ(r.pageUrl().toStdString(), urlOf(r.addresses().front(), s.port(), kTestKey));
    }
    s.click(r.onButton);
}

TEST(RemotePanel, InTheEditorItSwitchesTheServerThePlugInHoldsWhichOutlivesThePanel)
{
    RemoteHome home("", kTestKey, true);
    auto processor = std::make_unique<GrivoAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    auto& content = static_cast<GrivoAudioProcessorEditor&>(*editor).getContent();
    auto screen = std::make_unique<OnScreen>(content);
    Pointer mouse(content);
    const auto click = [&](juce::Component& c)
    { mouse.click(content.getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat()); };
    gvr::ServerControl server; // the process's one server, which the processor created
    const auto port = [&] { return server.state().port; };

    click(content.settingsButton);
    click(*content.settingsPanel.findChildWithID("REMOTE DISPLAY"));
    auto& r = content.settingsPanel.remotePanel();
    ASSERT_TRUE(r.isShowing());
    EXPECT_TRUE(r.onButton.getToggleState());
    ASSERT_NE(port(), 0);

    click(r.onButton);
    EXPECT_FALSE(server.state().enabled);
    EXPECT_EQ(port(), 0);
    click(r.onButton);
    EXPECT_TRUE(server.state().enabled);
    const int listening = port();
    ASSERT_NE(listening, 0);

    // Neither closing the panel nor the editor switches the remote display off.
    click(content.settingsButton);
    EXPECT_FALSE(r.isShowing());
    screen = nullptr;
    editor = nullptr;
    EXPECT_EQ(port(), listening);
    EXPECT_EQ(statusOf(request(listening, "GET", "/list?k=" + kTestKey)), 200);
}

namespace
{
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

/** A network namespace of the test's own whose one veth link carries `addresses`, in that order, and
    which the calling thread enters while this lives; the threads it starts meanwhile (the server's)
    stay in it. */
class OwnNetwork
{
public:
    explicit OwnNetwork(const std::vector<std::string>& addresses)
    {
        if (::geteuid() != 0)
        {
            why = "network namespaces need root";
            return;
        }
        name = "grivo-panel-" + std::to_string(::getpid());
        bool made = run("ip netns add " + name) &&
                    run("ip -n " + name + " link add gvp0 type veth peer name gvp1") &&
                    run("ip -n " + name + " link set lo up");
        for (const auto& a : addresses)
            made = made && run("ip -n " + name + " addr add " + a + "/24 dev gvp0");
        made =
            made && run("ip -n " + name + " link set gvp0 up") && run("ip -n " + name + " link set gvp1 up");

        home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = made ? ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        entered = fd >= 0 && home >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!entered)
            why = "network namespaces or veth pairs cannot be made here";
    }

    ~OwnNetwork()
    {
        if (entered)
            ::setns(home, CLONE_NEWNET);
        if (home >= 0)
            ::close(home);
        if (!name.empty())
            run("ip netns del " + name);
    }

    /** Gives the link one more address, or takes one away, as a network coming up or going does. */
    bool add(const std::string& address)
    {
        return run("ip -n " + name + " addr add " + address + "/24 dev gvp0");
    }
    bool remove(const std::string& address)
    {
        return run("ip -n " + name + " addr del " + address + "/24 dev gvp0");
    }

    bool entered = false;
    std::string why;

private:
    std::string name;
    int home = -1;
};

/** Whether a request for the list reaches a server at `address`:`port`. */
bool servedAt(const std::string& address, int port)
{
    auto s = gvr::Socket::connectTo(address, port, {}, 500);
    if (!s.isValid())
        return false;
    gvr::writeAll(s, "GET /list?k=" + kTestKey + " HTTP/1.1\r\n\r\n");
    return statusOf(readAll(s, 3000)) == 200;
}

/** The port the server listens on, read without making it look at the interfaces. */
int listeningPort()
{
    juce::SharedResourcePointer<gvr::RemoteServer> server;
    const std::lock_guard<std::mutex> guard(server->lock);
    return server->port();
}

/** What the panel's code reads and whether the keyed list answers at the address it names. */
struct CodeCheck
{
    std::string read;
    bool answered = false;
};

CodeCheck checkCode(Screen& s, const juce::String& name)
{
    CodeCheck c;
    c.read = readQr(s.image(), name);
    const auto url = juce::URL(juce::String(c.read));
    c.answered = servedAt(url.getDomain().toStdString(), url.getPort());
    return c;
}
} // namespace

TEST(RemotePanel, OnAStudioComputerTheHomeNetworkComesFirstAndTheServerListensThere)
{
    RemoteHome home("", kTestKey, false);
    OwnNetwork network({"10.0.0.5", "192.168.56.1", "172.20.1.2", "192.168.1.7", "203.0.113.9"});
    if (!network.entered)
        GTEST_SKIP() << network.why;

    std::vector<std::string> ipv4;
    for (const auto& a : gvr::interfaceAddresses())
        if (a.find(':') == std::string::npos)
            ipv4.push_back(a);
    ASSERT_EQ(ipv4, (std::vector<std::string>{"127.0.0.1", "10.0.0.5", "192.168.56.1", "172.20.1.2",
                                              "192.168.1.7", "203.0.113.9"}));
    const std::vector<std::string> best{"192.168.1.7", "10.0.0.5", "172.20.1.2", "192.168.56.1"};

    Screen s(std::make_unique<gvr::ServerControl>());
    auto& r = s.remote();
    EXPECT_EQ(s.control.addresses(), best);
    EXPECT_EQ(r.addresses(), best);

    s.click(r.onButton);
    const int port = s.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(readQr(s.image(), "remote-panel-studio-computer"), urlOf("192.168.1.7", port, kTestKey));
    EXPECT_TRUE(r.addressDrop.isVisible());
    EXPECT_TRUE(servedAt("192.168.1.7", port));
    EXPECT_FALSE(servedAt("10.0.0.5", port));

    s.choose(1);
    EXPECT_EQ(gv::remoteAddr(), "10.0.0.5");
    EXPECT_EQ(r.pageUrl().toStdString(), urlOf("10.0.0.5", s.port(), kTestKey));
    EXPECT_TRUE(servedAt("10.0.0.5", s.port()));
    EXPECT_FALSE(servedAt("192.168.1.7", s.port()));

    s.click(r.onButton);
    EXPECT_EQ(s.port(), 0);
}

TEST(RemotePanel, WhenABetterNetworkComesUpTheServerMovesThereByItselfAndTheCodeWithIt)
{
    RemoteHome home("", kTestKey, true);
    OwnNetwork network({"10.0.0.5"});
    if (!network.entered)
        GTEST_SKIP() << network.why;

    GrivoAudioProcessor processor;
    Screen s(std::make_unique<gvr::ServerControl>());
    const int port = s.port();
    ASSERT_NE(port, 0);
    auto code = checkCode(s, "remote-panel-cable-only");
    EXPECT_EQ(code.read, urlOf("10.0.0.5", port, kTestKey));
    EXPECT_TRUE(code.answered);
    EventStream phone(port, processor.registryId(), kTestKey, "10.0.0.5");
    ASSERT_TRUE(phone.until("traces"));

    // The wifi brings a home network address, which ranks first, while the panel is closed: the server
    // moves there by itself, so that a phone's saved link to the home network finds it.
    s.panel.setTab(0);
    ASSERT_TRUE(network.add("192.168.1.7"));
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (!servedAt("192.168.1.7", listeningPort()) && juce::Time::getMillisecondCounter() < end)
        pumpMessages(50);
    ASSERT_TRUE(servedAt("192.168.1.7", listeningPort()));
    EXPECT_FALSE(servedAt("10.0.0.5", listeningPort()));

    // The phone at the old address lost its stream, without "gone" (its instance still runs), so the
    // page keeps its choice and tries again by itself.
    std::vector<std::string> seen;
    EXPECT_TRUE(ends(phone, 3000, &seen));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "gone"), 0);

    s.panel.setTab(2);
    code = checkCode(s, "remote-panel-wifi-came");
    EXPECT_EQ(code.read, urlOf("192.168.1.7", listeningPort(), kTestKey));
    EXPECT_TRUE(code.answered);
    EXPECT_EQ(s.remote().message(), RemotePanel::Message::none);
    EXPECT_EQ(s.remote().addressDrop.selected, 0);
}

TEST(RemotePanel, AChosenAddressIsKeptWhileTheComputerHasItAndEveryPanelShowsWhereTheServerListens)
{
    RemoteHome home("10.0.0.5", kTestKey, true);
    OwnNetwork network({"10.0.0.5"});
    if (!network.entered)
        GTEST_SKIP() << network.why;

    GrivoAudioProcessor processor;
    Screen s(std::make_unique<gvr::ServerControl>()), other(std::make_unique<gvr::ServerControl>(), false);
    auto& r = s.remote();

    // A better address coming up does not move a chosen one.
    ASSERT_TRUE(network.add("192.168.1.7"));
    r.refresh();
    EXPECT_EQ(r.addresses(), (std::vector<std::string>{"192.168.1.7", "10.0.0.5"}));
    EXPECT_EQ(r.addressDrop.selected, 1);
    auto code = checkCode(s, "remote-panel-chosen-kept");
    EXPECT_EQ(code.read, urlOf("10.0.0.5", s.port(), kTestKey));
    EXPECT_TRUE(code.answered);

    // The chosen address goes: the code names the one the server moved to and still answers, and the
    // panel says so; the choice stays stored.
    ASSERT_TRUE(network.remove("10.0.0.5"));
    r.refresh();
    EXPECT_EQ(r.message(), RemotePanel::Message::storedGone);
    code = checkCode(s, "remote-panel-chosen-gone");
    EXPECT_EQ(code.read, urlOf("192.168.1.7", s.port(), kTestKey));
    EXPECT_TRUE(code.answered);
    EXPECT_EQ(gv::remoteAddr(), "10.0.0.5");
    EXPECT_TRUE(anyNear(s.image(), {24, 92, 400, 16}, ui::brick, 3));
    other.remote().refresh();
    EXPECT_EQ(other.remote().pageUrl(), r.pageUrl());
    EXPECT_EQ(other.remote().message(), RemotePanel::Message::storedGone);
    {
        LanguageGuard spanish(false);
        saveRender(s.image(), "remote-panel-chosen-gone-es");
    }

    // Back again, it is chosen again.
    ASSERT_TRUE(network.add("10.0.0.5"));
    r.refresh();
    EXPECT_EQ(r.message(), RemotePanel::Message::none);
    code = checkCode(s, "remote-panel-chosen-back");
    EXPECT_EQ(code.read, urlOf("10.0.0.5", s.port(), kTestKey));
    EXPECT_TRUE(code.answered);
    other.remote().refresh();
    EXPECT_EQ(other.remote().pageUrl(), r.pageUrl());

    // A choice made in one instance's panel is what every panel shows.
    s.choose(0);
    EXPECT_EQ(gv::remoteAddr(), "192.168.1.7");
    auto& o = other.remote();
    o.refresh();
    EXPECT_EQ(o.addressDrop.selected, 0);
    EXPECT_EQ(o.pageUrl(), r.pageUrl());
    code = checkCode(other, "remote-panel-chosen-elsewhere");
    EXPECT_EQ(code.read, urlOf("192.168.1.7", s.port(), kTestKey));
    EXPECT_TRUE(code.answered);
}
