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
    EXPECT_TRUE(p.currentView().freeze);                         // FACTORY keeps the display frozen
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

TEST(ProcessorTraces, AnAudioFileBecomesTheStarInTheFirstBlankRow)
{
    const TemporaryHome home;
    const auto file = home.folder.getChildFile("Final mix.wav");
    {
        juce::AudioBuffer<float> buffer(2, 10 * 44100);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, 0.25f * (float) std::sin(2.0 * kPi * 440.0 * i / 44100.0));
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }

    GrivoAudioProcessor p;
    gv::Trace taken;
    taken.name = "Taken";
    taken.db.assign(294, -40.0);
    p.traces().setTrace(0, taken);

    EXPECT_EQ(p.loadAudio(file, -1), gv::AudioRefusal::None);
    collectUntil(p, [&] { return p.traces().trace({1, -1}).name == "Final mix"; });
    const auto star = p.traces().trace({1, -1});
    EXPECT_EQ(star.name, "Final mix");
    EXPECT_TRUE(star.reference);
    EXPECT_EQ(star.meta.origin, gv::TraceOrigin::Audio);
    EXPECT_EQ(star.db.size(), 294u);
    EXPECT_EQ(p.traces().trace({0, -1}).name, "Taken");

    EXPECT_EQ(p.loadAudio(home.folder.getChildFile("missing.wav"), -1), gv::AudioRefusal::CouldNotRead);

    // Dropped on a row that holds a curve: the file replaces it, takes the star, and UNDO restores it.
    EXPECT_EQ(p.loadAudio(file, 0), gv::AudioRefusal::None);
    collectUntil(p, [&] { return p.traces().trace({0, -1}).name == "Final mix"; });
    EXPECT_TRUE(p.traces().trace({0, -1}).reference);
    EXPECT_FALSE(p.traces().trace({1, -1}).reference);
    EXPECT_TRUE(p.traces().undoLast());
    EXPECT_EQ(p.traces().trace({0, -1}).name, "Taken");
}
