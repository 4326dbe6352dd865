// Loads the built Grivo.vst3 through JUCE's own VST3 hosting, as a DAW would, and checks what a host
// relies on: identity, bus layouts, bit-exact pass-through and the state round trip.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <random>
#include <thread>

namespace
{
juce::File bundlePath()
{
    // <bundle>.vst3/Contents/<arch>-linux/<name>.so
    return juce::File(GRIVO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate = 48000.0, int block = 4096)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath().getFullPathName());
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}
} // namespace

TEST(Vst3Host, IdentifiesAsGrivoWithoutLatencyOrTail)
{
    ASSERT_TRUE(bundlePath().isDirectory()) << bundlePath().getFullPathName();
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Grivo");
    plugin->prepareToPlay(48000.0, 512);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    // The processor declares no parameter; the only one a host sees is the wrapper's own bypass.
    const auto& parameters = plugin->getParameters();
    EXPECT_LE(parameters.size(), 1);
    if (!parameters.isEmpty())
        EXPECT_EQ(parameters[0], plugin->getBypassParameter());
    plugin->releaseResources();
}

TEST(Vst3Host, AcceptsEqualMonoOrStereoBusesOnly)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::mono())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::stereo())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::create5point1(), Set::create5point1())));
}

TEST(Vst3Host, SurvivesAHostThatDisablesTheOutput)
{
    // VST3 lets the host switch buses on and off at will; the wrapper asks the processor, which refuses
    // a disabled output, so the plug-in keeps both buses and the audio still passes untouched.
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setBusesLayout(layoutOf(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()));
    plugin->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample(i % 2, i, 0.25f);
    const auto expected = buffer;
    juce::MidiBuffer midi;
    plugin->processBlock(buffer, midi);
    EXPECT_EQ(std::memcmp(buffer.getReadPointer(0), expected.getReadPointer(0), 256 * sizeof(float)), 0);
    plugin->releaseResources();
}

TEST(Vst3Host, OutputEqualsInputBitForBitIncludingNonFiniteSamples)
{
    const int sizes[] = {0, 1, 2, 3, 17, 64, 511, 512, 1000, 2048, 4095, 4096, 0, 1};
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min()};

    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        for (const auto& set : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
        {
            auto plugin = loadPlugin(rate, 4096);
            ASSERT_NE(plugin, nullptr);
            ASSERT_TRUE(plugin->setBusesLayout(layoutOf(set, set)));
            plugin->prepareToPlay(rate, 4096);

            std::mt19937 rng((unsigned) rate);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            juce::MidiBuffer midi;
            for (int round = 0; round < 3; ++round)
            {
                for (int size : sizes)
                {
                    juce::AudioBuffer<float> buffer(set.size(), size);
                    for (int ch = 0; ch < set.size(); ++ch)
                        for (int i = 0; i < size; ++i)
                            buffer.setSample(ch, i,
                                             (i % 97 == 5) ? specials[(size_t) (i + ch) % 4] : noise(rng));
                    const auto expected = buffer;
                    plugin->processBlock(buffer, midi);
                    for (int ch = 0; ch < set.size(); ++ch)
                        ASSERT_EQ(std::memcmp(buffer.getReadPointer(ch), expected.getReadPointer(ch),
                                              sizeof(float) * (size_t) size),
                                  0)
                            << "rate " << rate << " channels " << set.size() << " block " << size;
                }
            }
            plugin->releaseResources();
        }
    }
}

TEST(Vst3Host, StateRoundTripsThroughTheWrapper)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock first;
    plugin->getStateInformation(first);
    ASSERT_GT(first.getSize(), 0u);

    auto other = loadPlugin();
    ASSERT_NE(other, nullptr);
    other->setStateInformation(first.getData(), (int) first.getSize());
    juce::MemoryBlock second;
    other->getStateInformation(second);
    EXPECT_EQ(first, second);

    // Garbage from a broken project file must not disturb the instance.
    const char junk[] = "not a state block at all";
    other->setStateInformation(junk, (int) sizeof(junk));
    juce::MemoryBlock third;
    other->getStateInformation(third);
    EXPECT_EQ(first, third);
}

namespace
{
/** The plug-in's own state block inside the host's VST3 state, and the wrapper's trailer after it. */
struct WrappedState
{
    std::unique_ptr<juce::XmlElement> host;
    std::unique_ptr<juce::XmlElement> grivo;
    juce::MemoryBlock trailer;
};

WrappedState unwrap(const juce::MemoryBlock& hostState)
{
    WrappedState w;
    w.host = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (w.host == nullptr)
        return w;
    juce::MemoryBlock component;
    if (auto* c = w.host->getChildByName("IComponent"))
        component.fromBase64Encoding(c->getAllSubText());
    if (component.getSize() <= 8)
        return w;
    const auto textLength =
        (size_t) juce::ByteOrder::littleEndianInt(static_cast<const char*>(component.getData()) + 4);
    w.grivo = juce::parseXML(
        juce::String::fromUTF8(static_cast<const char*>(component.getData()) + 8, (int) textLength));
    const auto end = 8 + textLength + 1;
    if (end < component.getSize())
        w.trailer.append(static_cast<const char*>(component.getData()) + end, component.getSize() - end);
    return w;
}

juce::MemoryBlock wrap(const WrappedState& w)
{
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(*w.grivo, component);
    component.append(w.trailer.getData(), w.trailer.getSize());
    juce::XmlElement host(*w.host);
    if (auto* c = host.getChildByName("IComponent"))
    {
        c->deleteAllChildElements();
        c->addTextElement(component.toBase64Encoding());
    }
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(host, out);
    return out;
}

juce::String curveText(double level)
{
    juce::StringArray tokens;
    for (int i = 0; i < 294; ++i)
        tokens.add(i < 290 ? juce::String(level - 0.01 * i, 2) : "x");
    return tokens.joinIntoString(" ");
}
} // namespace

TEST(Vst3Host, SettingsTracesAndDeltaPairSurviveTheWrapper)
{
    auto first = loadPlugin();
    ASSERT_NE(first, nullptr);
    juce::MemoryBlock original;
    first->getStateInformation(original);
    auto state = unwrap(original);
    ASSERT_NE(state.grivo, nullptr);
    EXPECT_EQ(state.grivo->getTagName(), "GRIVO");

    // A project saved with settings, two rows (one with sections) and a delta pair on a section.
    state.grivo->setAttribute("slope", 4.5);
    state.grivo->setAttribute("source", 3);
    state.grivo->getChildByName("WARNINGS")->setAttribute("minPlrDb", 12.0);
    if (auto* old = state.grivo->getChildByName("TRACES"))
        state.grivo->removeChildElement(old, true);
    auto* traces = state.grivo->createNewChildElement("TRACES");
    traces->setAttribute("filled", true);
    traces->setAttribute("deltaA", "2:1");
    traces->setAttribute("deltaB", "5");
    auto* row = traces->createNewChildElement("TRACE");
    row->setAttribute("slot", 2);
    row->setAttribute("colour", 6);
    row->setAttribute("name", "Reference master");
    row->setAttribute("db", curveText(-20.0));
    for (int k = 0; k < 2; ++k)
    {
        auto* section = row->createNewChildElement("SECTION");
        section->setAttribute("name", k == 0 ? "Verse" : "Chorus");
        section->setAttribute("db", curveText(-30.0 + k));
        section->setAttribute("seconds", 10.0);
    }
    auto* star = traces->createNewChildElement("TRACE");
    star->setAttribute("slot", 5);
    star->setAttribute("reference", true);
    star->setAttribute("offset", "-3.50");
    star->setAttribute("db", curveText(-12.0));

    auto second = loadPlugin();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(wrap(state).getData(), (int) wrap(state).getSize());
    juce::MemoryBlock saved;
    second->getStateInformation(saved);
    const auto back = unwrap(saved);
    ASSERT_NE(back.grivo, nullptr);

    EXPECT_EQ((double) back.grivo->getDoubleAttribute("slope"), 4.5);
    EXPECT_EQ(back.grivo->getIntAttribute("source"), 3);
    EXPECT_EQ(back.grivo->getChildByName("WARNINGS")->getDoubleAttribute("minPlrDb"), 12.0);
    const auto* t = back.grivo->getChildByName("TRACES");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->getBoolAttribute("filled"));
    EXPECT_EQ(t->getStringAttribute("deltaA"), "2:1");
    EXPECT_EQ(t->getStringAttribute("deltaB"), "5");
    ASSERT_EQ(t->getNumChildElements(), 2);
    const auto* r = t->getChildElement(0);
    EXPECT_EQ(r->getIntAttribute("slot"), 2);
    EXPECT_EQ(r->getIntAttribute("colour"), 6);
    EXPECT_EQ(r->getStringAttribute("name"), "Reference master");
    EXPECT_EQ(r->getStringAttribute("db"), curveText(-20.0));
    ASSERT_EQ(r->getNumChildElements(), 2);
    EXPECT_EQ(r->getChildElement(1)->getStringAttribute("name"), "Chorus");
    EXPECT_EQ(r->getChildElement(1)->getStringAttribute("db"), curveText(-29.0));
    const auto* s = t->getChildElement(1);
    EXPECT_EQ(s->getIntAttribute("slot"), 5);
    EXPECT_TRUE(s->getBoolAttribute("reference"));
    EXPECT_EQ(s->getStringAttribute("offset"), "-3.50");

    // A malformed child is skipped and the rest still loads; a broken block changes nothing.
    auto* bad = traces->createNewChildElement("TRACE");
    bad->setAttribute("slot", 70);
    bad->setAttribute("db", curveText(-10.0));
    row->setAttribute("name", "Changed");
    auto third = loadPlugin();
    ASSERT_NE(third, nullptr);
    third->setStateInformation(wrap(state).getData(), (int) wrap(state).getSize());
    juce::MemoryBlock withBad;
    third->getStateInformation(withBad);
    const auto loaded = unwrap(withBad);
    ASSERT_NE(loaded.grivo, nullptr);
    EXPECT_EQ(loaded.grivo->getChildByName("TRACES")->getNumChildElements(), 2);

    const char junk[] = "not a state block at all";
    third->setStateInformation(junk, (int) sizeof(junk));
    juce::MemoryBlock afterJunk;
    third->getStateInformation(afterJunk);
    EXPECT_EQ(unwrap(afterJunk).grivo->toString(), loaded.grivo->toString());
}

TEST(Vst3Host, EditorOpensAndCloses)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(plugin->hasEditor());
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 1000);
        EXPECT_EQ(editor->getHeight(), 640);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }
    plugin->releaseResources();
}

namespace
{
/** The pointer of the X server itself, moved and pressed through the XTEST extension, so a click reaches
    the plug-in's own window exactly as a user's would, whichever JUCE copy owns that window. */
class ServerPointer
{
public:
    ServerPointer()
    {
        x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
        xtst = dlopen("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<void* (*) (const char*)>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
        motion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
            dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
            dlsym(xtst, "XTestFakeButtonEvent"));
        if (openDisplay && closeDisplay && flush && motion && button)
            display = openDisplay(nullptr);
    }
    ~ServerPointer()
    {
        if (display != nullptr)
            closeDisplay(display);
    }

    bool available() const { return display != nullptr; }

    void click(juce::Point<int> screen)
    {
        motion(display, -1, screen.x, screen.y, 0);
        flush(display);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
        button(display, 1, 1, 0);
        flush(display);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
        button(display, 1, 0, 0);
        flush(display);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
    }

private:
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    int (*flush)(void*) = nullptr;
    int (*motion)(void*, int, int, int, unsigned long) = nullptr;
    int (*button)(void*, unsigned, int, unsigned long) = nullptr;
};

std::unique_ptr<juce::XmlElement> grivoState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    return std::move(unwrap(block).grivo);
}
} // namespace

TEST(Vst3Host, EditorResizesTakesClicksAndReopensWhileAudioRuns)
{
    ServerPointer pointer;
    if (!pointer.available() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display with the XTEST extension";

    auto plugin = loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            juce::Random random(7);
            while (running.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
                plugin->processBlock(buffer, midi);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

    const bool filledBefore = grivoState(*plugin)->getBoolAttribute("filled");
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);

        if (round == 0)
        {
            EXPECT_EQ(editor->getBounds().getWidth(), 1000);

            // SETTINGS, then the panel's FILLED switch: the click goes through the plug-in's window.
            const auto origin = editor->getScreenPosition();
            pointer.click(origin + juce::Point<int>(868 + 39, 24));
            pointer.click(origin + juce::Point<int>(14 + 380 + 50, 48 + 372 + 13));
            EXPECT_NE(grivoState(*plugin)->getBoolAttribute("filled"), filledBefore);

            const struct
            {
                int w, h, expectedW, expectedH;
            } sizes[] = {{750, 480, 750, 480},
                         {3000, 1920, 3000, 1920},
                         {4000, 2600, 3000, 1920},
                         {500, 300, 750, 480},
                         {1200, 900, 1200, 900}};
            for (const auto& s : sizes)
            {
                editor->setSize(s.w, s.h);
                juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
                EXPECT_EQ(editor->getWidth(), s.expectedW) << s.w << " x " << s.h;
                EXPECT_EQ(editor->getHeight(), s.expectedH) << s.w << " x " << s.h;
                const auto state = grivoState(*plugin);
                EXPECT_EQ(state->getIntAttribute("uiW"), s.expectedW);
                EXPECT_EQ(state->getIntAttribute("uiH"), s.expectedH);
            }
        }
        else
        {
            EXPECT_EQ(editor->getWidth(), 1200) << "reopens at the size it was closed at";
            EXPECT_EQ(editor->getHeight(), 900);
            EXPECT_NE(grivoState(*plugin)->getBoolAttribute("filled"), filledBefore);
        }
        // JUCE's own hosting window answers each resize of the plug-in's window with an asynchronous
        // call on itself that it does not cancel when it is destroyed (a use after free that
        // AddressSanitizer reports, in JUCE's hosting code): let the resizes settle and those calls run
        // before deleting it, with time to spare for an instrumented build.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        editor = nullptr;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }

    running = false;
    audio.join();
    plugin->releaseResources();
}

int main(int argc, char** argv)
{
    // Without a window manager some window-manager atoms do not exist, and Xlib's default handler would
    // end the process over a refused property where a desktop ignores it; a DAW installs its own handler.
    using Handler = int (*)(void*, void*);
    if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });

    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
