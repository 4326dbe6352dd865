// Loads the built Grivo.lv2 through JUCE's own LV2 hosting, as a DAW would, and checks that it behaves
// as the VST3 build does: identity, bus layouts, bit-exact pass-through, the state round trip, the editor
// as an X11 UI, and one remote server for every instance.

#include "HostChecks.h"

#include <gtest/gtest.h>

#include <map>

using gvtest::layoutOf;

namespace
{
const gvtest::HostedFormat format = gvtest::lv2();

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate = 48000.0, int block = 4096)
{
    return format.loadPlugin(rate, block);
}
} // namespace

TEST(Lv2Host, IdentifiesAsGrivoWithoutLatencyOrPresets)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Grivo");
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ(description.fileOrIdentifier, GRIVO_LV2_URI) << "hosts find the plug-in of a project by it";
    EXPECT_EQ(description.manufacturerName, "Orlenfold");
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);

    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(buffer, midi);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    // No parameter but the host's bypass, made from the wrapper's "enabled" port; and no preset, where an
    // unnamed one would otherwise stand in the host's preset list.
    const auto& parameters = plugin->getParameters();
    EXPECT_LE(parameters.size(), 1);
    if (!parameters.isEmpty())
        EXPECT_EQ(parameters[0], plugin->getBypassParameter());
    EXPECT_EQ(plugin->getNumPrograms(), 0);
    plugin->releaseResources();
}

TEST(Lv2Host, AcceptsEqualStereoBusesOnly)
{
    // An LV2 plug-in's ports are fixed in its Turtle description: the wrapper declares the default
    // stereo pair, so the mono layout the VST3 build also offers does not exist here.
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::stereo())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::mono())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::stereo())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::create5point1(), Set::create5point1())));
}

TEST(Lv2Host, SurvivesAHostThatDisablesTheOutput)
{
    // The LV2 ports are not optional, so the host refuses to switch the output off itself; the plug-in
    // keeps both buses and the audio of both channels passes untouched.
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(
        plugin->setBusesLayout(layoutOf(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled())));
    EXPECT_EQ(plugin->getMainBusNumOutputChannels(), 2);
    gvtest::playStereoBlocks(*plugin, true);
}

TEST(Lv2Host, OutputEqualsInputBitForBitIncludingNonFiniteSamples)
{
    gvtest::expectBitExactPassThrough(format, {juce::AudioChannelSet::stereo()});
}

TEST(Lv2Host, StateRoundTripsThroughTheWrapper)
{
    gvtest::expectStateRoundTrip(format);
}

TEST(Lv2Host, HostStateHoldsThePluginsOwnStateBlock)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock hostState;
    plugin->getStateInformation(hostState);
    const auto block = format.grivoBlock(hostState);

    // The plug-in's block as it gives it: magic, length of the XML text, the text, a terminating zero.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const char*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    EXPECT_EQ((size_t) juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    const auto grivo = juce::parseXML(juce::String::fromUTF8(bytes + 8, (int) block.getSize() - 9));
    ASSERT_NE(grivo, nullptr);
    EXPECT_EQ(grivo->getTagName(), "GRIVO");
}

TEST(Lv2Host, SettingsTracesAndDeltaPairSurviveTheWrapper)
{
    gvtest::expectSettingsTracesAndDeltaPairSurvive(format);
}

TEST(Lv2Host, SettingsAndTracesSurviveASampleRateChange)
{
    // An LV2 instance is made for one sample rate: at another one the host saves the state, makes a new
    // instance and restores the state into it, as REAPER does too.
    auto plugin = loadPlugin(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock original;
    plugin->getStateInformation(original);
    auto grivo = format.grivoOf(original);
    ASSERT_NE(grivo, nullptr);
    gvtest::addSampleProject(*grivo);
    const auto project = format.withGrivo(original, *grivo);
    plugin->setStateInformation(project.getData(), (int) project.getSize());
    const auto before = format.grivoState(*plugin);
    ASSERT_NE(before, nullptr);

    for (double rate : {96000.0, 48000.0})
    {
        plugin->prepareToPlay(rate, 512);
        const auto after = format.grivoState(*plugin);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->toString(), before->toString()) << rate;
        gvtest::expectSampleProject(*after);
    }
    plugin->releaseResources();
}

TEST(Lv2Host, EditorOpensAndCloses)
{
    gvtest::expectEditorOpensAndCloses(format);
}

TEST(Lv2Host, EditorResizesTakesClicksAndReopensWhileAudioRuns)
{
    gvtest::expectEditorWorksWhileAudioRuns(format);
}

TEST(Lv2Host, EditorStaysOpenThroughASampleRateChange)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display";

    // The host makes a new plug-in instance for the new rate, and a new UI of it inside its open window.
    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->setSize(1200, 900);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);

    for (double rate : {96000.0, 44100.0})
    {
        plugin->prepareToPlay(rate, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        EXPECT_EQ(editor->getWidth(), 1200) << rate;
        EXPECT_EQ(editor->getHeight(), 900) << rate;
        EXPECT_EQ(format.grivoState(*plugin)->getIntAttribute("uiW"), 1200) << rate;
    }
    // As in every editor test: let the hosting window's asynchronous resize calls run before deleting it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
    editor = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    plugin->releaseResources();
}

namespace
{
/** Switches the remote display on in the per-user settings file, listening on loopback with a key of
    its own, so no other server on this machine answers to it; switches it off again at the end. */
class RemoteSwitch
{
public:
    RemoteSwitch()
    {
        juce::Random random;
        const juce::String alphabet("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
        for (int i = 0; i < 8; ++i)
            key << alphabet[random.nextInt(32)];
        auto file = settings();
        file->setValue("remote.on", true);
        file->setValue("remote.key", key);
        file->setValue("remote.addr", "127.0.0.1");
        file->save();
    }
    ~RemoteSwitch() { settings()->getFile().deleteFile(); }

    /** The instance list of every Grivo server on ports 8270-8279 that answers to this key, by port. */
    std::map<int, juce::var> lists() const
    {
        std::map<int, juce::var> found;
        for (int port = 8270; port <= 8279; ++port)
        {
            const auto reply = ask(port, "GET", "/list");
            if (reply.startsWith("HTTP/1.1 200"))
                found[port] = juce::JSON::parse(reply.fromFirstOccurrenceOf("\r\n\r\n", false, false));
        }
        return found;
    }

    /** The answer of the server on `port` to a request with this key; empty without a server. */
    juce::String ask(int port, const juce::String& method, const juce::String& target) const
    {
        juce::StreamingSocket socket;
        if (!socket.connect("127.0.0.1", port, 500))
            return {};
        const auto request = method + " " + target + (target.containsChar('?') ? "&k=" : "?k=") + key +
                             " HTTP/1.1\r\nHost: test\r\n\r\n";
        socket.write(request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        juce::MemoryBlock reply;
        char buffer[4096];
        for (int n;
             socket.waitUntilReady(true, 2000) == 1 && (n = socket.read(buffer, sizeof(buffer), false)) > 0;)
            reply.append(buffer, (size_t) n);
        return reply.toString();
    }

private:
    static std::unique_ptr<juce::PropertiesFile> settings()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Grivo";
        o.filenameSuffix = ".settings";
        o.folderName = "Orlenfold";
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile>(o);
    }

    juce::String key;
};
} // namespace

TEST(Lv2Host, InstancesShareOneRemoteServerThatReachesEach)
{
    const RemoteSwitch remote;
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    const auto names = [](const juce::var& list)
    {
        juce::StringArray result;
        if (const auto* entries = list.getArray())
            for (const auto& entry : *entries)
                result.add(entry["name"].toString());
        return result.joinIntoString(",");
    };
    auto lists = remote.lists();
    ASSERT_EQ(lists.size(), 1u) << "one server for every instance of the process";
    const auto [port, list] = *lists.begin();
    EXPECT_EQ(names(list), "Grivo 1,Grivo 2");

    // A command from the phone reaches the instance it names, through the plug-in's own message thread
    // (the LV2 wrapper runs one while no editor is open).
    const int secondId = list[1]["id"];
    EXPECT_TRUE(remote.ask(port, "POST", "/cmd?id=" + juce::String(secondId) + "&do=source=side")
                    .startsWith("HTTP/1.1 204"));
    const auto sourceOf = [](juce::AudioPluginInstance& plugin)
    { return format.grivoState(plugin)->getIntAttribute("source"); };
    for (int waited = 0; waited < 3000 && sourceOf(*second) != 4; waited += 20)
        juce::Thread::sleep(20);
    EXPECT_EQ(sourceOf(*second), 4);
    EXPECT_EQ(sourceOf(*first), 0);

    second = nullptr;
    lists = remote.lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(names(lists.begin()->second), "Grivo 1");

    // The last instance takes the server with it.
    first = nullptr;
    EXPECT_TRUE(remote.lists().empty());
}
