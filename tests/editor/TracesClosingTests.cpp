// Closing the traces window, closing the editor, or destroying the processor while a capture runs, while
// an audio file is analysed and while a file dialog is open: nothing crashes, no stored row is lost, and
// what was under way ends as it would have.

#include "TracesTestSupport.h"

using namespace gvtest;

namespace
{

enum class Closing
{
    Window,
    Editor,
    Processor
};

constexpr Closing kClosings[] = {Closing::Window, Closing::Editor, Closing::Processor};

const char* nameOf(Closing c)
{
    return c == Closing::Window ? "window" : c == Closing::Editor ? "editor" : "processor";
}

/** Two rows that nothing in these tests may lose. */
void storeKeptRows(TracesInstance& a)
{
    a.store().setTrace(0, flatTrace(-20.0, 2, "Kept"));
    a.store().setTrace(1, flatTrace(-25.0, 0, "Also kept"));
}

void expectKeptRows(const std::vector<gv::Trace>& rows, Closing how)
{
    ASSERT_GE(rows.size(), 2u) << nameOf(how);
    EXPECT_EQ(rows[0].name, "Kept") << nameOf(how);
    EXPECT_EQ(rows[0].sections.size(), 2u) << nameOf(how);
    EXPECT_DOUBLE_EQ(rows[0].db[120], -20.0) << nameOf(how);
    EXPECT_EQ(rows[1].name, "Also kept") << nameOf(how);
}

/** Closes the window, or the editor, or the editor and then the processor after
    taking its state as a host saves the project; returns that state (empty unless the processor went). */
juce::MemoryBlock close(TracesInstance& a, Closing how)
{
    juce::MemoryBlock state;
    if (how == Closing::Window)
    {
        // What the close button and TRACES do (a modal dialog of the toolkit blocks clicks on them).
        a.content().openTraces(false);
        pumpMessages(30);
        EXPECT_EQ(a.content().tracesWindow(), nullptr);
        return state;
    }
    a.closeEditor();
    if (how == Closing::Processor)
    {
        a.processor().getStateInformation(state);
        a.live.processor.reset();
    }
    return state;
}

/** The rows of a new processor restored from a saved state. */
std::vector<gv::Trace> restoredRows(const juce::MemoryBlock& state)
{
    GrivoAudioProcessor restored;
    restored.setStateInformation(state.getData(), (int) state.getSize());
    return restored.traces().rows();
}

juce::File writeLongWav(const juce::File& file, double seconds)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> buffer(2, 48000);
    juce::Random random(3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            buffer.setSample(ch, i, 0.2f * (random.nextFloat() - 0.5f));
    for (int s = 0; s < (int) seconds; ++s)
        writer->writeFromAudioSampleBuffer(buffer, 0, 48000);
    return file;
}

} // namespace

TEST(TracesClosing, ACaptureRunningKeepsGoingAndLosesNoRow)
{
    const Channel pink{kPink, -20.0};
    for (const auto how : kClosings)
    {
        TracesInstance a;
        storeKeptRows(a);
        a.openWindow();
        a.live.feed(0.3, pink, pink);
        a.click(a.row({2, -1}).captureButton);
        a.live.feed(0.5, pink, pink);
        a.content().refresh();
        ASSERT_EQ(a.content().snapshot().captureRef, (gv::TraceRef{2, -1})) << nameOf(how);

        const auto state = close(a, how);
        if (how == Closing::Processor)
        {
            const auto rows = restoredRows(state);
            expectKeptRows(rows, how);
            ASSERT_GT(rows.size(), 2u);
            EXPECT_FALSE(rows[2].db.empty()) << "the capture so far is saved with the project";
            continue;
        }

        // The capture went on without the window; STOP from a window opened again ends it.
        a.live.feed(0.5, pink, pink);
        if (how == Closing::Editor)
            a.reopenEditor();
        a.openWindow();
        a.content().refresh();
        EXPECT_EQ(a.row({2, -1}).captureButton.getButtonText(), "STOP") << nameOf(how);
        a.click(a.row({2, -1}).captureButton);
        a.live.feed(0.3, pink, pink);
        ASSERT_TRUE(a.waitFor([&] { return a.rows().size() > 2 && !a.rows()[2].db.empty(); })) << nameOf(how);
        EXPECT_NEAR(a.rows()[2].meta.seconds, 1.0, 0.1) << nameOf(how);
        expectKeptRows(a.rows(), how);
    }
}

TEST(TracesClosing, AnAudioFileBeingAnalysedStillArrivesAndLosesNoRow)
{
    TestFolder folder;
    const auto wav = writeLongWav(folder.file("long.wav"), 60.0);
    for (const auto how : kClosings)
    {
        TracesInstance a;
        storeKeptRows(a);
        a.openWindow();
        a.content().tracesPanel.loadAudio(wav, 2);
        ASSERT_GE(a.processor().audioProgress(), 0.0) << nameOf(how);

        const auto state = close(a, how);
        if (how == Closing::Processor)
        {
            expectKeptRows(restoredRows(state), how);
            continue;
        }
        for (int i = 0; i < 3000 && a.processor().audioProgress() >= 0.0; ++i)
            juce::Thread::sleep(10);
        if (how == Closing::Window)
            a.content().refresh();
        else
            a.processor().collectTraceResults();
        ASSERT_GT(a.rows().size(), 2u) << nameOf(how);
        EXPECT_EQ(a.rows()[2].name, "long") << nameOf(how);
        EXPECT_TRUE(a.rows()[2].reference) << nameOf(how);
        expectKeptRows(a.rows(), how);
    }
}

TEST(TracesClosing, AnOpenFileDialogIsClosedWithItsWindow)
{
    for (const auto how : kClosings)
    {
        TracesInstance a;
        storeKeptRows(a);
        a.openWindow();
        // The product's own dialog (the toolkit's, where no desktop dialog is installed).
        a.panel().makeChoice = makeDesktopChoice;
        a.click(a.panel().loadAudioButton);
        ASSERT_NE(waitForMenu(), nullptr) << "the dialog is up " << nameOf(how);
        ASSERT_TRUE(a.panel().choosing());

        const auto state = close(a, how);
        pumpMessages(50);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << nameOf(how);
        if (how == Closing::Processor)
        {
            expectKeptRows(restoredRows(state), how);
            continue;
        }
        if (how == Closing::Window)
            EXPECT_FALSE(a.panel().choosing());
        expectKeptRows(a.rows(), how);
        if (how == Closing::Editor)
            a.reopenEditor();
        a.openWindow();
        EXPECT_NE(a.content().tracesWindow(), nullptr) << nameOf(how);
    }
}
