// The processor's trace store, saved state, settings history and presets working together.

#include "LiveProcessor.h"
#include "Presets.h"
#include "StateBlock.h"
#include "traces/TraceState.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gvtest;

namespace
{
/** Points HOME at a fresh folder for the test, so nothing touches the real one. */
class TemporaryHome
{
public:
    TemporaryHome() : folder(juce::File::createTempFile("grivo-home"))
    {
        folder.createDirectory();
        previous = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        setenv("HOME", previous.c_str(), 1);
        folder.deleteRecursively();
    }

    juce::File folder;

private:
    std::string previous;
};

void collectUntil(GrivoAudioProcessor& p, const std::function<bool()>& done)
{
    for (int i = 0; i < 300 && !done(); ++i)
    {
        p.collectTraceResults();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace

TEST(ProcessorTraces, CaptureLandsInItsRowAndUndoBringsBackTheOldCurve)
{
    LiveProcessor live;
    auto& p = *live.processor;
    gv::Trace old;
    old.name = "Old";
    old.db.assign(294, -50.0);
    p.traces().setTrace(2, old);

    p.requestTrace({2, -1}, gv::TraceRequest::Capture, -1, {});
    live.feed(1.0, {0.0, -20.0}, {0.0, -20.0});
    p.requestTrace({2, -1}, gv::TraceRequest::Stop, -1, {});
    collectUntil(p, [&] { return p.traces().trace({2, -1}).meta.origin == gv::TraceOrigin::Capture; });

    const auto captured = p.traces().trace({2, -1});
    EXPECT_EQ(captured.meta.origin, gv::TraceOrigin::Capture);
    EXPECT_EQ(captured.db.size(), 294u);
    EXPECT_GT(p.traces().replacedVersion.load(), 0);

    EXPECT_TRUE(p.traces().undoLast());
    EXPECT_EQ(p.traces().trace({2, -1}).name, "Old");
    EXPECT_EQ(p.traces().trace({2, -1}).db, old.db);
}

TEST(ProcessorTraces, StateKeepsRowsAndACaptureInProgress)
{
    LiveProcessor live;
    auto& p = *live.processor;
    gv::Trace row;
    row.name = "Mix";
    row.db.assign(294, -30.0);
    gv::Trace section = row;
    section.name = "Intro";
    row.sections.push_back(section);
    p.traces().setTrace(0, row);

    p.requestTrace({4, -1}, gv::TraceRequest::Capture, -1, {});
    live.feed(1.0, {0.0, -20.0}, {0.0, -20.0});

    juce::MemoryBlock block;
    p.getStateInformation(block);
    const auto xml = gv::readStateBlock(block.getData(), (int) block.getSize());
    ASSERT_NE(xml, nullptr);
    const auto restored =
        gv::tracesFromTree(juce::ValueTree::fromXml(*xml).getChildWithName(gv::kTracesTreeType));
    ASSERT_GE(restored.rows.size(), 5u);
    EXPECT_EQ(restored.rows[0].name, "Mix");
    ASSERT_EQ(restored.rows[0].sections.size(), 1u);
    EXPECT_EQ(restored.rows[0].sections[0].name, "Intro");
    EXPECT_EQ(restored.rows[4].db.size(), 294u); // what the running capture had gathered
    EXPECT_EQ(restored.rows[4].meta.origin, gv::TraceOrigin::Capture);

    GrivoAudioProcessor other;
    other.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_EQ(other.traces().trace({0, 0}).name, "Intro");
    EXPECT_EQ(other.traces().trace({4, -1}).db.size(), 294u);
}

TEST(ProcessorSettings, UndoRedoAndABSlots)
{
    GrivoAudioProcessor p;
    const auto edit = [&](double slope)
    {
        p.pushUndo();
        auto v = p.currentView();
        v.slope = slope;
        p.setView(v);
    };
    edit(2.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    edit(3.0);
    edit(4.0); // within 400 ms of the previous edit: one gesture
    EXPECT_EQ(p.currentView().slope, 4.0);
    EXPECT_TRUE(p.undo());
    EXPECT_EQ(p.currentView().slope, 2.0);
    EXPECT_TRUE(p.undo());
    EXPECT_EQ(p.currentView().slope, 1.0);
    EXPECT_FALSE(p.undo());
    EXPECT_TRUE(p.redo());
    EXPECT_EQ(p.currentView().slope, 2.0);

    p.selectAB(1); // the first switch keeps the settings and saves them as slot A
    EXPECT_EQ(p.currentView().slope, 2.0);
    auto v = p.currentView();
    v.slope = 7.0;
    p.setView(v);
    p.selectAB(0);
    EXPECT_EQ(p.currentView().slope, 2.0);
    p.selectAB(1);
    EXPECT_EQ(p.currentView().slope, 7.0);
}

TEST(ProcessorSettings, PresetsFactoryAndUserDefaults)
{
    const TemporaryHome home;
    GrivoAudioProcessor p;
    auto v = p.currentView();
    v.fall = 48.0;
    v.freeze = true;
    p.setView(v);
    ASSERT_TRUE(p.savePreset("  Loud master "));
    const auto files = gv::presetFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(gv::presetName(files[0]), "Loud master");
    EXPECT_TRUE(files[0].isAChildOf(home.folder));

    p.factoryPreset();
    EXPECT_EQ(p.currentView().fall, 12.0);
    EXPECT_TRUE(p.currentView().freeze); // FACTORY keeps the display frozen
    std::this_thread::sleep_for(std::chrono::milliseconds(450)); // a new gesture
    EXPECT_TRUE(p.loadPreset(files[0]));
    EXPECT_EQ(p.currentView().fall, 48.0);
    EXPECT_TRUE(p.undo()); // loading a preset is one undo step
    EXPECT_EQ(p.currentView().fall, 12.0);

    const auto text = home.folder.getChildFile("not-a-preset.gpreset");
    text.replaceWithText("<OTHER/>");
    EXPECT_FALSE(p.loadPreset(text));

    v = p.currentView();
    v.slope = 6.0;
    p.setView(v);
    p.saveUserDefaults();
    GrivoAudioProcessor fresh;
    EXPECT_EQ(fresh.currentView().slope, 6.0);
    fresh.factory();
    EXPECT_EQ(fresh.currentView().slope, 1.0);
    GrivoAudioProcessor afterFactory;
    EXPECT_EQ(afterFactory.currentView().slope, 1.0);
}
