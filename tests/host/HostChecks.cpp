/*
 * Host-level checks that every plug-in format runs the same way, each driven through a
 * HostedFormat that loads instances and reads or replaces Grivo's block inside the host's state. A
 * sample project is built as "GRIVO" XML by addSampleProject and verified by expectSampleProject,
 * which the state checks use after a trip through setStateInformation and getStateInformation. The
 * audio checks copy each buffer before processBlock and compare the bytes afterwards. The editor
 * checks open and close the editor; with an X display, ServerPointer sends real clicks while a
 * second thread keeps calling processBlock, and that thread is stopped and joined before the
 * plug-in is released.
 */
#include "HostChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <random>
#include <thread>

namespace gvtest
{

// One input bus and one output bus; callers pass the same set for both, so setBusesLayout is asked
// for a layout with as many outputs as inputs.
juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

juce::String curveText(double level)
{
    juce::StringArray tokens;
    // The first 290 tokens are level - 0.01 * i with two decimals, so level -20 gives "-20.00
    // -20.01 ... -22.89", and the last four are "x"; the text is deterministic, so
    // expectSampleProject can compare it as a string.
    for (int i = 0; i < 294; ++i)
        tokens.add(i < 290 ? juce::String(level - 0.01 * i, 2) : "x");
    return tokens.joinIntoString(" ");
}

juce::XmlElement* addSampleProject(juce::XmlElement& grivo)
{
    grivo.setAttribute("slope", 4.5);
    grivo.setAttribute("source", 3);
    // Requires a "WARNINGS" child to exist already, as in the state of a freshly loaded instance;
    // the pointer is used without a null check.
    grivo.getChildByName("WARNINGS")->setAttribute("minPlrDb", 12.0);
    // Any existing TRACES is removed first, so the document ends up with exactly the two rows that
    // expectSampleProject counts.
    if (auto* old = grivo.getChildByName("TRACES"))
        grivo.removeChildElement(old, true);
    auto* traces = grivo.createNewChildElement("TRACES");
    traces->setAttribute("filled", true);
    // The delta pair is stored as plain strings and checked as the same strings, so its text must
    // not be reformatted on the way through.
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
        // Sections get -30 and -29, distinct from the row's -20, so a section curve that ended up
        // in the wrong place would fail the check.
        section->setAttribute("db", curveText(-30.0 + k));
        section->setAttribute("seconds", 10.0);
    }
    auto* star = traces->createNewChildElement("TRACE");
    star->setAttribute("slot", 5);
    star->setAttribute("reference", true);
    // The offset is set as text, not as a number, so the check can compare the exact two-decimal
    // string "-3.50".
    star->setAttribute("offset", "-3.50");
    star->setAttribute("db", curveText(-12.0));
    return traces;
}

// The ASSERTs return from this function early, leaving later checks unrun. Only part of the sample
// is checked: the second section's name and curve, and the reference row's slot, flag and offset.
void expectSampleProject(const juce::XmlElement& grivo)
{
    // Exact comparison is safe here because 4.5 and 12.0 are exactly representable as doubles.
    EXPECT_EQ((double) grivo.getDoubleAttribute("slope"), 4.5);
    EXPECT_EQ(grivo.getIntAttribute("source"), 3);
    EXPECT_EQ(grivo.getChildByName("WARNINGS")->getDoubleAttribute("minPlrDb"), 12.0);
    const auto* t = grivo.getChildByName("TRACES");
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
}

void expectBitExactPassThrough(const HostedFormat& format, std::initializer_list<juce::AudioChannelSet> sets)
{
    // The trailing 0 and 1 repeat the smallest blocks after the largest, so tiny blocks are also
    // checked after the plug-in has processed big ones.
    const int sizes[] = {0, 1, 2, 3, 17, 64, 511, 512, 1000, 2048, 4095, 4096, 0, 1};
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min()};

    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        for (const auto& set : sets)
        {
            // A fresh instance for each rate and channel set; its maximum block of 4096 matches
            // the largest entry in sizes.
            auto plugin = format.loadPlugin(rate, 4096);
            ASSERT_NE(plugin, nullptr);
            ASSERT_TRUE(plugin->setBusesLayout(layoutOf(set, set)));
            plugin->prepareToPlay(rate, 4096);

            // Seeding with the rate makes the noise repeatable for each rate.
            std::mt19937 rng((unsigned) rate);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            juce::MidiBuffer midi;
            for (int round = 0; round < 3; ++round)
            {
                for (int size : sizes)
                {
                    juce::AudioBuffer<float> buffer(set.size(), size);
                    // A special value goes at every index where i % 97 == 5 (5, 102, 199, ...),
                    // and the channel shifts which of the four it is; blocks shorter than 6
                    // samples get only noise.
                    for (int ch = 0; ch < set.size(); ++ch)
                        for (int i = 0; i < size; ++i)
                            buffer.setSample(ch, i,
                                             (i % 97 == 5) ? specials[(size_t) (i + ch) % 4] : noise(rng));
                    const auto expected = buffer;
                    plugin->processBlock(buffer, midi);
                    // memcmp compares bytes, so NaN passes when it comes out unchanged, whereas a
                    // float equality check would always fail on NaN.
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

// Compares raw bytes, so any extra or reordered attribute in the second instance's state fails the
// check.
void expectStateRoundTrip(const HostedFormat& format)
{
    auto plugin = format.loadPlugin();
    ASSERT_NE(plugin, nullptr);
    juce::MemoryBlock first;
    plugin->getStateInformation(first);
    ASSERT_GT(first.getSize(), 0u);

    auto other = format.loadPlugin();
    ASSERT_NE(other, nullptr);
    other->setStateInformation(first.getData(), (int) first.getSize());
    juce::MemoryBlock second;
    other->getStateInformation(second);
    EXPECT_EQ(first, second);

    // Garbage from a broken project file must not disturb the instance.
    const char junk[] = "not a state block at all";
    // sizeof includes the terminating NUL, so 25 bytes are passed.
    other->setStateInformation(junk, (int) sizeof(junk));
    juce::MemoryBlock third;
    other->getStateInformation(third);
    EXPECT_EQ(first, third);
}

// Samples are indexed by i + 256 * block, so each sine continues across block borders; channel 1
// runs at twice the frequency of channel 0.
void playStereoBlocks(juce::AudioPluginInstance& plugin, bool compare)
{
    plugin.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(ch, i, (float) std::sin(0.01 * (i + 256 * block) * (ch + 1)) * 0.5f);
        const auto expected = buffer;
        plugin.processBlock(buffer, midi);
        // With compare false the blocks are still played, only their output is not checked.
        for (int ch = 0; compare && ch < 2; ++ch)
            EXPECT_EQ(
                std::memcmp(buffer.getReadPointer(ch), expected.getReadPointer(ch), 256 * sizeof(float)), 0)
                << "block " << block << ", channel " << ch;
    }
    plugin.releaseResources();
}

void expectSettingsTracesAndDeltaPairSurvive(const HostedFormat& format)
{
    auto first = format.loadPlugin();
    ASSERT_NE(first, nullptr);
    juce::MemoryBlock original;
    first->getStateInformation(original);
    auto state = format.grivoOf(original);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getTagName(), "GRIVO");

    // A project saved with settings, two rows (one with sections) and a delta pair on a section.
    auto* traces = addSampleProject(*state);

    auto second = format.loadPlugin();
    ASSERT_NE(second, nullptr);
    const auto project = format.withGrivo(original, *state);
    second->setStateInformation(project.getData(), (int) project.getSize());
    const auto back = format.grivoState(*second);
    ASSERT_NE(back, nullptr);
    expectSampleProject(*back);

    // A malformed child is skipped and the rest still loads; a broken block changes nothing.
    auto* bad = traces->createNewChildElement("TRACE");
    bad->setAttribute("slot", 70);
    bad->setAttribute("db", curveText(-10.0));
    auto* row = traces->getChildElement(0);
    row->setAttribute("name", "Changed");
    auto third = format.loadPlugin();
    ASSERT_NE(third, nullptr);
    const auto withBad = format.withGrivo(original, *state);
    third->setStateInformation(withBad.getData(), (int) withBad.getSize());
    const auto loaded = format.grivoState(*third);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getChildByName("TRACES")->getNumChildElements(), 2);
    EXPECT_EQ(loaded->getChildByName("TRACES")->getChildElement(0)->getStringAttribute("name"), "Changed");

    const char junk[] = "not a state block at all";
    third->setStateInformation(junk, (int) sizeof(junk));
    // The whole XML text is compared, so any change caused by the junk data shows up.
    EXPECT_EQ(format.grivoState(*third)->toString(), loaded->toString());
}

// The editor is never added to the desktop; the 100 ms dispatch loop lets queued messages run
// before the editor is deleted at the end of each round.
void expectEditorOpensAndCloses(const HostedFormat& format)
{
    auto plugin = format.loadPlugin();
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
    // A window the host has not laid out yet leaves the size saved with the project alone.
    const auto state = format.grivoState(*plugin);
    EXPECT_EQ(state->getIntAttribute("uiW"), 1000);
    EXPECT_EQ(state->getIntAttribute("uiH"), 640);
    plugin->releaseResources();
}

namespace
{
/** The pointer of the X server itself, moved and pressed through the XTEST extension, so a click reaches
    the plug-in's own window exactly as a user's would, whichever JUCE copy owns that window. */
class ServerPointer
{
public:
    // If either library or any of the five symbols cannot be found, display stays null and
    // available() returns false, so the caller skips the test.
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
        // Only the display connection is closed here.
        if (display != nullptr)
            closeDisplay(display);
    }

    bool available() const { return display != nullptr; }

    // Moves the pointer to the spot, then presses and releases button 1, calling XFlush after each
    // step so the server receives the event at once; the waits in between let the plug-in's window
    // handle the motion before the press and the press before the release.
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
    // The open display connection; null means the pointer cannot be used.
    void* display = nullptr;
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    int (*flush)(void*) = nullptr;
    int (*motion)(void*, int, int, int, unsigned long) = nullptr;
    int (*button)(void*, unsigned, int, unsigned long) = nullptr;
};
} // namespace

// Needs a real display: without XTEST or any screen it skips instead of failing.
void expectEditorWorksWhileAudioRuns(const HostedFormat& format)
{
    ServerPointer pointer;
    if (!pointer.available() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display with the XTEST extension";

    auto plugin = format.loadPlugin(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);

    std::atomic<bool> running{true};
    // Feeds the plug-in noise seeded with 7 about every 5 ms until running is cleared, so editor
    // actions happen while audio is being processed.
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

    // Read before any click, so the test works whichever way the switch starts.
    const bool filledBefore = format.grivoState(*plugin)->getBoolAttribute("filled");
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

            // SETTINGS, then the panel's FILLED switch: the click goes through the plug-in's window. The
            // panel gets time to open, and the switch to be taken, that a loaded machine may need.
            const auto origin = editor->getScreenPosition();
            // The offsets are in editor coordinates and are added to the editor's screen origin,
            // so the click lands on the same spot wherever the window manager places the window.
            pointer.click(origin + juce::Point<int>(868 + 39, 24));
            juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
            pointer.click(origin + juce::Point<int>(14 + 380 + 50, 48 + 372 + 13));
            const auto filled = [&] { return format.grivoState(*plugin)->getBoolAttribute("filled"); };
            // Polls the host state every 50 ms for up to 2000 ms until the flag flips; the EXPECT
            // after the loop reports a timeout.
            for (int waited = 0; waited < 2000 && filled() == filledBefore; waited += 50)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            EXPECT_NE(filled(), filledBefore);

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
                // The plug-in's answer to a size outside its limits may take a few rounds of both event
                // loops: wait for it (longer only on a loaded machine), then check that it holds.
                editor->setSize(s.w, s.h);
                // The 150 ms wait after the loop checks that the size holds and is not changed
                // again by a later event.
                for (int waited = 0; waited < 2000 && editor->getWidth() != s.expectedW; waited += 50)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
                juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
                EXPECT_EQ(editor->getWidth(), s.expectedW) << s.w << " x " << s.h;
                EXPECT_EQ(editor->getHeight(), s.expectedH) << s.w << " x " << s.h;
                const auto state = format.grivoState(*plugin);
                EXPECT_EQ(state->getIntAttribute("uiW"), s.expectedW);
                EXPECT_EQ(state->getIntAttribute("uiH"), s.expectedH);
            }
        }
        else
        {
            // A new editor from createEditorIfNeeded must take its size, and the flipped switch,
            // from the state left by round 0.
            EXPECT_EQ(editor->getWidth(), 1200) << "reopens at the size it was closed at";
            EXPECT_EQ(editor->getHeight(), 900);
            EXPECT_NE(format.grivoState(*plugin)->getBoolAttribute("filled"), filledBefore);
        }
        // JUCE's own hosting window answers each resize of the plug-in's window with an asynchronous
        // call on itself that it does not cancel when it is destroyed (a use after free that
        // AddressSanitizer reports, in JUCE's hosting code): let the resizes settle and those calls run
        // before deleting it, with time to spare for an instrumented build.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(400);
        // Deleting the editor here lets createEditorIfNeeded build a new one in the next round.
        editor = nullptr;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    }

    // The audio thread is stopped and joined before releaseResources, so processBlock never runs
    // on a released plug-in.
    running = false;
    audio.join();
    plugin->releaseResources();
}

} // namespace gvtest
