// The processor's trace store, saved state, settings history and presets working together.

#include "LiveProcessor.h"
#include "Presets.h"
#include "StateBlock.h"
#include "TemporaryHome.h"
#include "traces/TraceFiles.h"
#include "traces/TraceState.h"
#include "traces/TraceText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace gvtest;

namespace
{
/** Lets audio time pass (the signal fed last) and collects trace results until `done`. */
void collectUntil(LiveProcessor& live, const std::function<bool()>& done)
{
    // On the default audio clock each next() feeds one publication interval (about 33 ms) of the
    // last signal, so 300 tries give about 10 s of audio. collectTraceResults then moves finished
    // results into the store that `done` inspects.
    for (int i = 0; i < 300 && !done(); ++i)
    {
        live.next();
        live.processor->collectTraceResults();
    }
}

/** Collects until `done` while the audio-file job works on its own thread, at most 30 s. */
void collectAudioUntil(GrivoAudioProcessor& p, const std::function<bool()>& done)
{
    // 6000 tries of 5 ms each give the 30 s limit.
    for (int i = 0; i < 6000 && !done(); ++i)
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

    // The capture is requested before any audio is fed, so it gathers the whole second of white
    // noise at -20 dBFS (hz 0 selects white).
    p.requestTrace({2, -1}, gv::TraceRequest::Capture, -1, {});
    live.feed(1.0, {0.0, -20.0}, {0.0, -20.0});
    // STOP ends the capture, but the result reaches the store only after later loop steps and a
    // collect, which collectUntil provides.
    p.requestTrace({2, -1}, gv::TraceRequest::Stop, -1, {});
    collectUntil(live, [&] { return p.traces().trace({2, -1}).meta.origin == gv::TraceOrigin::Capture; });

    const auto captured = p.traces().trace({2, -1});
    EXPECT_EQ(captured.meta.origin, gv::TraceOrigin::Capture);
    EXPECT_EQ(captured.db.size(), 294u);
    // A nonzero replacedVersion shows the capture was recorded as replacing an existing curve, and
    // undoLast reverses exactly that.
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

    // This capture on row 4 is still running when the state is saved.
    p.requestTrace({4, -1}, gv::TraceRequest::Capture, -1, {});
    live.feed(1.0, {0.0, -20.0}, {0.0, -20.0});

    juce::MemoryBlock block;
    p.getStateInformation(block);
    // The saved block is parsed directly, so the test checks what was written independently of
    // setStateInformation.
    const auto xml = gv::readStateBlock(block.getData(), (int) block.getSize());
    ASSERT_NE(xml, nullptr);
    const auto restored =
        gv::tracesFromTree(juce::ValueTree::fromXml(*xml).getChildWithName(gv::kTracesTreeType));
    // At least five rows are needed before row 4 is indexed.
    ASSERT_GE(restored.rows.size(), 5u);
    EXPECT_EQ(restored.rows[0].name, "Mix");
    ASSERT_EQ(restored.rows[0].sections.size(), 1u);
    EXPECT_EQ(restored.rows[0].sections[0].name, "Intro");
    EXPECT_EQ(restored.rows[4].db.size(), 294u); // what the running capture had gathered
    EXPECT_EQ(restored.rows[4].meta.origin, gv::TraceOrigin::Capture);

    GrivoAudioProcessor other;
    other.setStateInformation(block.getData(), (int) block.getSize());
    // {0, 0} addresses section 0 of row 0, so the section survives a full restore into another
    // processor.
    EXPECT_EQ(other.traces().trace({0, 0}).name, "Intro");
    EXPECT_EQ(other.traces().trace({4, -1}).db.size(), 294u);
}

TEST(ProcessorSettings, UndoRedoAndABSlots)
{
    GrivoAudioProcessor p;
    const auto edit = [&](double slope)
    {
        // pushUndo runs before each change so that the settings before the edit become the undo
        // step.
        p.pushUndo();
        auto v = p.currentView();
        v.slope = slope;
        p.setView(v);
    };
    edit(2.0);
    // Waiting longer than the 400 ms gesture window makes edit(2.0) its own gesture.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    // Edits within 400 ms of each other make one gesture (SettingsHistoryTests checks the rule on its own
    // clock). These two are made back to back, but a loaded machine may hold this thread between them
    // for longer, and then they are two.
    const auto before = gv::SettingsHistory::nowMs();
    edit(3.0);
    edit(4.0);
    // Slope starts at 1.0. If both later edits fell inside kGestureMs, one undo goes 4 to 2 and
    // the next goes 2 to 1, giving {2, 1}. If the thread was held between them, {3, 2, 1} is also
    // accepted.
    const bool together = gv::SettingsHistory::nowMs() - before < gv::SettingsHistory::kGestureMs;
    EXPECT_EQ(p.currentView().slope, 4.0);
    std::vector<double> steps;
    while (p.undo())
        steps.push_back(p.currentView().slope);
    const std::vector<double> oneGesture{2.0, 1.0}, twoGestures{3.0, 2.0, 1.0};
    if (together)
        EXPECT_EQ(steps, oneGesture);
    else
        EXPECT_TRUE(steps == oneGesture || steps == twoGestures);
    // After undoing everything, redo re-applies the first undone step, which brings back 2.0.
    EXPECT_TRUE(p.redo());
    EXPECT_EQ(p.currentView().slope, 2.0);

    p.selectAB(1); // the first switch keeps the settings and saves them as slot A
    EXPECT_EQ(p.currentView().slope, 2.0);
    auto v = p.currentView();
    v.slope = 7.0;
    p.setView(v);
    // Slot A holds 2.0 from the first switch, and slot B kept the 7.0 set while B was active.
    p.selectAB(0);
    EXPECT_EQ(p.currentView().slope, 2.0);
    p.selectAB(1);
    EXPECT_EQ(p.currentView().slope, 7.0);
}

TEST(ProcessorSettings, PresetsFactoryAndUserDefaults)
{
    // The temporary home holds the preset folder, as the isAChildOf check below confirms.
    const TemporaryHome home;
    GrivoAudioProcessor p;
    auto v = p.currentView();
    v.fall = 48.0;
    v.freeze = true;
    p.setView(v);
    // The name is trimmed to "Loud master".
    ASSERT_TRUE(p.savePreset("  Loud master "));
    const auto files = gv::presetFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(gv::presetName(files[0]), "Loud master");
    EXPECT_TRUE(files[0].isAChildOf(home.folder));

    // The factory preset sets fall back to 12 but leaves freeze as it was.
    p.factoryPreset();
    EXPECT_EQ(p.currentView().fall, 12.0);
    EXPECT_TRUE(p.currentView().freeze);                         // FACTORY keeps the display frozen
    // Without this pause the preset load could merge into the factory change, and one undo would
    // then go back past 12.
    std::this_thread::sleep_for(std::chrono::milliseconds(450)); // a new gesture
    EXPECT_TRUE(p.loadPreset(files[0]));
    EXPECT_EQ(p.currentView().fall, 48.0);
    EXPECT_TRUE(p.undo()); // loading a preset is one undo step
    EXPECT_EQ(p.currentView().fall, 12.0);

    const auto text = home.folder.getChildFile("not-a-preset.gpreset");
    text.replaceWithText("<OTHER/>");
    // A file whose root is not the settings root is refused.
    EXPECT_FALSE(p.loadPreset(text));

    v = p.currentView();
    v.slope = 6.0;
    p.setView(v);
    // After saving user defaults, a new processor starts with slope 6. factory() then resets to
    // 1.0, and because afterFactory also starts at 1.0, factory() must also change what new
    // processors start with.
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
        // Ten seconds of a 440 Hz sine at amplitude 0.25 on both channels, written as 24-bit at
        // 44.1 kHz.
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
        // The writer owns the stream once it has been created, so the unique_ptr lets go of it.
        // Leaving the block destroys the writer, which finishes the file before it is loaded.
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }

    GrivoAudioProcessor p;
    gv::Trace taken;
    taken.name = "Taken";
    taken.db.assign(294, -40.0);
    // Row 0 is occupied, so the first blank row is 1.
    p.traces().setTrace(0, taken);

    // Row -1 asks for the first blank row. The analysis runs on its own thread, so the test polls
    // with collectAudioUntil.
    EXPECT_EQ(p.loadAudio(file, -1), gv::AudioRefusal::None);
    // The trace takes the file name without its extension.
    collectAudioUntil(p, [&] { return p.traces().trace({1, -1}).name == "Final mix"; });
    const auto star = p.traces().trace({1, -1});
    EXPECT_EQ(star.name, "Final mix");
    EXPECT_TRUE(star.reference);
    EXPECT_EQ(star.meta.origin, gv::TraceOrigin::Audio);
    EXPECT_EQ(star.db.size(), 294u);
    EXPECT_EQ(p.traces().trace({0, -1}).name, "Taken");

    // A file that cannot be opened is refused at once with CouldNotRead.
    EXPECT_EQ(p.loadAudio(home.folder.getChildFile("missing.wav"), -1), gv::AudioRefusal::CouldNotRead);

    // Dropped on a row that holds a curve: the file replaces it, takes the star, and UNDO restores it.
    EXPECT_EQ(p.loadAudio(file, 0), gv::AudioRefusal::None);
    collectAudioUntil(p, [&] { return p.traces().trace({0, -1}).name == "Final mix"; });
    EXPECT_TRUE(p.traces().trace({0, -1}).reference);
    EXPECT_FALSE(p.traces().trace({1, -1}).reference);
    EXPECT_TRUE(p.traces().undoLast());
    EXPECT_EQ(p.traces().trace({0, -1}).name, "Taken");
}

namespace
{
/** Rows must match in everything a save keeps; curves within `tolerance` dB (a save rounds them). */
void expectSameRow(const gv::Trace& saved, const gv::Trace& stored, double tolerance,
                   const std::string& label)
{
    // Labels every failure below with the case, row and section it came from.
    SCOPED_TRACE(label);
    EXPECT_EQ(saved.name, stored.name);
    EXPECT_EQ(saved.colour, stored.colour);
    EXPECT_EQ(saved.visible, stored.visible);
    EXPECT_EQ(saved.opacity, stored.opacity);
    EXPECT_EQ(saved.source, stored.source);
    EXPECT_EQ(saved.reference, stored.reference);
    EXPECT_EQ(saved.fullPass, stored.fullPass);
    EXPECT_EQ(saved.meta.origin, stored.meta.origin);
    // ASSERT leaves this function on a size mismatch before the curves are indexed.
    ASSERT_EQ(saved.db.size(), stored.db.size());
    for (size_t j = 0; j < saved.db.size(); ++j)
        EXPECT_NEAR(saved.db[j], stored.db[j], tolerance) << "point " << j;
    ASSERT_EQ(saved.sections.size(), stored.sections.size());
    for (size_t k = 0; k < saved.sections.size(); ++k)
        expectSameRow(saved.sections[k], stored.sections[k], tolerance,
                      label + ", section " + std::to_string(k));
}

// Section k lies 1 + k dB below the row's level, so level -30 gives sections at -31 and -32.
gv::Trace flatRow(const std::string& name, double level, int sections)
{
    gv::Trace t;
    t.name = name;
    t.db.assign(gv::kGridPoints, level);
    for (int k = 0; k < sections; ++k)
    {
        gv::Trace s;
        s.name = name + " " + std::to_string(k);
        s.db.assign(gv::kGridPoints, level - 1.0 - k);
        t.sections.push_back(s);
    }
    return t;
}
} // namespace

TEST(ProcessorTraces, StateSavedDuringACaptureHoldsWhatTheStoreHoldsOnceItEnds)
{
    struct Case
    {
        const char* label;
        std::function<void(gv::TraceStore&)> setup;
        gv::TraceRef ref;
        int nextSections = 0;
        gv::SectionPlan plan{};
    };
    // A section plan used only by the section-past-the-end case.
    gv::SectionPlan planMid;
    planMid.bytes[5] = 3;
    const Case cases[] = {
        {"section of a row with only a whole curve",
         [](gv::TraceStore& t) { t.setTrace(1, flatRow("Song", -40.0, 0)); },
         {1, 0}},
        {"whole row that has sections",
         [](gv::TraceStore& t) { t.setTrace(2, flatRow("Song", -40.0, 2)); },
         {2, -1}},
        {"capture with NEXT SECTION", [](gv::TraceStore&) {}, {3, -1}, 2},
        {"section keeps visibility, opacity and source",
         [](gv::TraceStore& t)
         {
             auto row = flatRow("Song", -40.0, 2);
             row.visible = false;
             row.opacity = 0.5;
             row.sections[1].visible = false;
             row.sections[1].opacity = 0.4;
             row.sections[1].source = 2;
             t.setTrace(4, row);
         },
         {4, 1}},
        {"row created by the capture", [](gv::TraceStore&) {}, {6, -1}},
        {"section past the end",
         [](gv::TraceStore& t) { t.setTrace(5, flatRow("Song", -40.0, 1)); },
         {5, 5},
         0,
         planMid},
    };

    for (const auto& c : cases)
    {
        LiveProcessor live;
        auto& p = *live.processor;
        c.setup(p.traces());
        // Whole blocks that end on a publication: the save sees exactly the audio the STOP ends with.
        const double span = 99 * 512 / kRate;
        const Channel pink{kPink, -20.0};
        p.requestTrace(c.ref, gv::TraceRequest::Capture, -1, c.plan);
        live.feed(span, pink, pink);
        for (int i = 0; i < c.nextSections; ++i)
        {
            p.requestTrace({c.ref.row, -1}, gv::TraceRequest::PassSection, -1, {});
            live.feed(span, pink, pink);
        }
        // Nothing is left unanalysed, so the saved state and the stopped capture have seen the
        // same audio.
        ASSERT_EQ(p.analysis.samplesPending(), 0);

        juce::MemoryBlock block;
        p.getStateInformation(block);
        GrivoAudioProcessor saved;
        // The state is restored into a separate processor, so the comparison uses only what the
        // save kept.
        saved.setStateInformation(block.getData(), (int) block.getSize());

        p.requestTrace(c.ref, gv::TraceRequest::Stop, -1, {});
        live.next(); // the loop takes the STOP and hands over the result
        // A rising tracesVersion proves the STOP result reached the store before the rows are
        // compared.
        const int version = p.traces().tracesVersion.load();
        p.collectTraceResults();
        ASSERT_GT(p.traces().tracesVersion.load(), version) << c.label;

        // Rows 0 to 7 are compared, blank ones included, allowing 0.006 dB for the rounding a save
        // applies.
        for (int r = 0; r < 8; ++r)
            expectSameRow(saved.traces().trace({r, -1}), p.traces().trace({r, -1}), 0.006,
                          std::string(c.label) + ", row " + std::to_string(r));
    }
}

TEST(ProcessorTraces, TraceFilesThroughTheProcessor)
{
    LiveProcessor live;
    auto& p = *live.processor;
    const TemporaryHome home;
    const auto file = home.folder.getChildFile("song.gvh");

    auto row = flatRow("Song", -30.0, 2);
    row.source = 3;
    p.traces().setTrace(0, row);
    EXPECT_TRUE(p.saveTrace(0, file));
    // A blank row and an out-of-range row both return false, and the blank row's file is not
    // created.
    EXPECT_FALSE(p.saveTrace(1, home.folder.getChildFile("blank.gvh"))); // a blank row writes nothing
    EXPECT_FALSE(p.saveTrace(70, home.folder.getChildFile("none.gvh")));
    EXPECT_FALSE(home.folder.getChildFile("blank.gvh").exists());
    const auto read = gv::readTraceFile(file);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "Song");
    EXPECT_EQ(read[0].source, 3);
    ASSERT_EQ(read[0].sections.size(), 2u);
    // Section 1 of a flatRow at -30 lies at -32.
    EXPECT_NEAR(read[0].sections[1].db[100], -32.0, 0.01);

    // A set goes into the blank rows, past the row a running capture writes to.
    std::string set;
    // Each entry is a row's text followed by one section's text, so the set holds three rows with
    // one section each.
    for (const char* name : {"A", "B", "C"})
        set += gv::traceToText("# Grivo trace 1", flatRow(name, -20.0, 1)) +
               gv::traceToText("# section", flatRow(name, -21.0, 0));
    const auto setFile = home.folder.getChildFile("three.gvhs");
    ASSERT_TRUE(setFile.replaceWithText(set));
    // The running capture keeps row 1 busy, so the loaded rows go into 2, 3 and 4.
    p.requestTrace({1, -1}, gv::TraceRequest::Capture, -1, {});
    live.feed(0.5, {kPink, -20.0}, {kPink, -20.0});
    const int version = p.traces().tracesVersion.load();

    const auto count = p.loadTraceSet(setFile);
    EXPECT_EQ(count.loaded, 3);
    EXPECT_EQ(count.found, 3);
    // The version bump is what tells other views that the rows changed.
    EXPECT_GT(p.traces().tracesVersion.load(), version); // the traces window and remote display see it
    EXPECT_EQ(p.traces().trace({0, -1}).name, "Song");
    EXPECT_TRUE(p.traces().trace({1, -1}).db.empty()); // still capturing
    for (int r = 2; r <= 4; ++r)
    {
        const auto t = p.traces().trace({r, -1});
        EXPECT_EQ(t.name, std::string(1, (char) ('A' + r - 2)));
        // Each loaded row takes the colour numbered like its row index.
        EXPECT_EQ(t.colour, r); // the row's own colour
        EXPECT_EQ(t.sections.size(), 1u);
    }

    // A missing set file gives zero for both counts.
    const auto none = p.loadTraceSet(home.folder.getChildFile("missing.gvhs"));
    EXPECT_EQ(none.loaded, 0);
    EXPECT_EQ(none.found, 0);
}
