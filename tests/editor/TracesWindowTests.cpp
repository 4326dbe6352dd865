// The traces window with the editor of a real processor: its size and place rules, opening and closing
// from the editor, its title bar, language changes while it is open, and whole workflows with generated
// audio through the window's own buttons.

#include "GlobalSettings.h"
#include "GrivoLookAndFeel.h"
#include "Themes.h"
#include "TracesTestSupport.h"
#include "traces/TraceFiles.h"

using namespace gvtest;

namespace
{

/** A 24-bit stereo WAV at 44.1 kHz of pink noise at about -20 dBFS. */
juce::File writePinkWav(const juce::File& file, double seconds)
{
    // The writer owns the FileOutputStream it is given; the returned file is complete only once
    // the writer is destroyed at the end of this function and flushes the WAV header.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 24, {}, 0));
    const int frames = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> buffer(2, frames);
    // A fixed seed gives the same noise on every run, so curves analysed from these files repeat
    // from run to run.
    juce::Random random(7);
    std::array<double, 3> state{};
    for (int i = 0; i < frames; ++i)
    {
        // A three-pole approximation of pink noise, enough for a sloping reference curve.
        const double white = random.nextDouble() * 2.0 - 1.0;
        state[0] = 0.99765 * state[0] + white * 0.0990460;
        state[1] = 0.96300 * state[1] + white * 0.2965164;
        state[2] = 0.57000 * state[2] + white * 1.0526913;
        // The right channel is 0.9 of the left, so the two channels are alike but not identical.
        const float v = (float) (0.03 * (state[0] + state[1] + state[2] + white * 0.1848));
        buffer.setSample(0, i, v);
        buffer.setSample(1, i, 0.9f * v);
    }
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    return file;
}

/** Opens the ⋯ menu of a row through its button and picks its n-th item with the keyboard. */
void pickFromRowMenu(TracesInstance& a, gv::TraceRef ref, int item)
{
    // Item n means n down-key presses and then return. For example, SAVE… is item 3, so it is
    // reached with three presses.
    a.click(a.row(ref).more);
    auto* menu = waitForMenu();
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < item; ++i)
        menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The menu has to be gone and its action delivered before the caller checks files or rows,
    // hence the wait and the message pump.
    waitForNoMenu();
    pumpMessages(30);
}

} // namespace

// Worked numbers with a 2-pixel border. At scale 1.5 the width is 640 × 1.5 + 2 = 962, which fits
// in 1000. On a 900-wide display the scale becomes (900 − 2) / 640. The cap at 1.0 is 80 % of 700
// = 560, less the border and a 26-pixel title, which gives 532.
TEST(TracesWindow, SizeAndPlaceFollowTheDisplay)
{
    TracesWindowGeometry g;
    g.display = {0, 0, 1000, 700};
    g.border = 2;
    EXPECT_DOUBLE_EQ(g.clampScale(1.5), 1.5) << "962 wide: it fits a 1000-wide display";
    EXPECT_DOUBLE_EQ(g.clampScale(3.0), 1.5);
    g.display = {0, 0, 900, 700};
    EXPECT_DOUBLE_EQ(g.clampScale(1.5), 898.0 / 640.0) << "a narrower display takes the scale down";
    g.display = {0, 0, 1000, 700};
    EXPECT_DOUBLE_EQ(g.clampScale(0.8), 0.8);
    // Scales are kept between 0.6 and 1.5, whatever the display allows.
    EXPECT_DOUBLE_EQ(g.clampScale(0.1), 0.6);
    EXPECT_EQ(g.capFor(1.0), 532);
    EXPECT_EQ(g.sizeFor(1.0, 5 * 54), juce::Point<int>(642, 2 + 26 + 362));
    EXPECT_EQ(g.sizeFor(1.0, 64 * 54), juce::Point<int>(642, 2 + 26 + 532)) << "80 % of the display at most";
    // At 0.8 every part scales and rounds: 640 × 0.8 + 2 = 514, the title 26 × 0.8 ≈ 21, and the
    // panel 362 × 0.8 ≈ 290.
    EXPECT_EQ(g.sizeFor(0.8, 5 * 54), juce::Point<int>(514, 2 + 21 + 290));

    TracesWindowGeometry low;
    low.display = {0, 0, 1000, 200};
    // On a display only 200 high, the height limits the scale instead: an unscaled panel-and-title
    // of 172 must fit in 200 − 2.
    EXPECT_DOUBLE_EQ(low.clampScale(1.5), 198.0 / 172.0) << "the shortest panel and the title fit";

    TracesWindowGeometry none;
    // A geometry with no display set has no height cap, and its scale is still capped at 1.5.
    EXPECT_EQ(none.capFor(1.0), TracesWindowGeometry::kNoCap);
    EXPECT_DOUBLE_EQ(none.clampScale(3.0), 1.5);

    TracesWindowGeometry screen;
    screen.display = {0, 0, 1920, 1080};
    const juce::Rectangle<int> editor(100, 100, 1000, 640);
    // The window goes 8 pixels right of the editor's right edge (1100 + 8 = 1108) and shares its
    // top.
    EXPECT_EQ(screen.placement(editor, {514, 400}, {}), juce::Rectangle<int>(1108, 100, 514, 400));
    screen.display = {0, 0, 1500, 1080};
    // On the right, 1108 + 514 would pass 1500, so the window goes left of the editor: 100 − 8 −
    // 514 = −422, which is clamped to x 0.
    EXPECT_EQ(screen.placement(editor, {514, 400}, {}), juce::Rectangle<int>(0, 100, 514, 400))
        << "to the left of the editor, kept on the display";
    // Here the editor's right side gives 1408 + 514 > 1920, so the left side is used: 900 − 8 −
    // 514 = 378, which fits without clamping.
    EXPECT_EQ(screen.placement({900, 50, 500, 400}, {514, 400}, {}), juce::Rectangle<int>(378, 50, 514, 400));
    // A remembered top-left is clamped into the display: 1500 − 514 = 986 and 1080 − 400 = 680.
    EXPECT_EQ(screen.placement(editor, {514, 400}, juce::Point<int>(1400, 900)),
              juce::Rectangle<int>(986, 680, 514, 400));
    // A size larger than the display is cut down to the display itself.
    EXPECT_EQ(screen.placement(editor, {2000, 1500}, {}), juce::Rectangle<int>(0, 0, 1500, 1080));
}

TEST(TracesWindow, ARememberedPlaceOnASecondDisplayIsKeptWhileThatDisplayIsThere)
{
    // The editor on the first display; a second one to its right, taller, and a third to the left of the
    // first, at negative x.
    TracesWindowGeometry g;
    g.display = {0, 0, 1920, 1080};
    // The displays list, when set, is searched for the display that holds a remembered place. The
    // single display field stays the editor's display.
    g.displays = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {-1280, 100, 1280, 1024}};
    const juce::Rectangle<int> editor(100, 100, 1000, 640);
    const juce::Point<int> size(514, 400);
    const struct
    {
        const char* what;
        juce::Point<int> remembered;
        juce::Rectangle<int> placed;
    } cases[] = {
        {"on the second display", {2500, 900}, {2500, 900, 514, 400}},
        {"on the third", {-1000, 300}, {-1000, 300, 514, 400}},
        {"past the second's right edge: kept on it", {4300, 300}, {3966, 300, 514, 400}},
        {"mostly on the second", {1800, 300}, {1920, 300, 514, 400}},
        {"mostly on the first", {1500, 300}, {1406, 300, 514, 400}},
        {"below the first, on the second", {2000, 1200}, {2000, 1040, 514, 400}},
        {"where no display is: on the editor's", {9000, 300}, {1406, 300, 514, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.placement(editor, size, c.remembered), c.placed) << c.what;
    EXPECT_EQ(g.displayAt({2500, 900, 514, 400}), g.displays[1]);

    // The second display unplugged: the window comes back to the editor's.
    g.displays.resize(1);
    // With only the editor's display left, the remembered point is clamped into it: 1920 − 514 =
    // 1406 and 1080 − 400 = 680.
    EXPECT_EQ(g.placement(editor, size, juce::Point<int>(2500, 900)),
              juce::Rectangle<int>(1406, 680, 514, 400));
}

TEST(TracesWindow, DropsLandInTheRowUnderThePointerOnAnyOfItsLinesAndScrolled)
{
    TracesInstance a;
    // Twelve rows of three sections each, so that unfolding them makes the list scroll.
    for (int r = 0; r < 12; ++r)
        a.store().setTrace(r, flatTrace(-20.0 - r, 3, "Row " + std::to_string(r)));
    a.openWindow();
    auto& panel = a.panel();
    choose(panel.rowMenu({0, -1}), "UNFOLD ALL");
    ASSERT_GT(panel.listHeight(), 2 * panel.getHeight()) << "a list that scrolls";
    TestFolder folder;
    const auto wav = writePinkWav(folder.file("dropped.wav"), 1.0);
    auto* window = a.content().tracesWindow();

    const struct
    {
        const char* what;
        gv::TraceRef line;
        bool addSection;
        int row;
    } cases[] = {
        {"a section line", {5, 1}, false, 5},
        {"a + ADD SECTION line", {7, -1}, true, 7},
        {"the last section line, scrolled to the end", {11, 2}, false, 11},
        {"a trace line, scrolled back", {2, -1}, false, 2},
    };
    for (const auto& c : cases)
    {
        // Through the window's peer, as the desktop delivers a drop: at a point on the line that no
        // button covers.
        auto& line = a.row(c.line, c.addSection);
        const auto at = window->getLocalPoint(&line, juce::Point<int>(300, line.getHeight() - 3));
        // The drop point must hit the line itself and not one of its buttons, or the drop would
        // test a different target.
        ASSERT_EQ(window->getComponentAt(at), &line) << c.what;
        juce::ComponentPeer::DragInfo info;
        info.files = {wav.getFullPathName()};
        info.position = at;
        // handleDragDrop returns whether the window took the drop. A refused drop would only show
        // up later, as a timeout.
        ASSERT_TRUE(window->getPeer()->handleDragDrop(info)) << c.what;
        ASSERT_TRUE(a.waitFor(
            [&]
            {
                const auto rows = a.rows();
                // The row's new name is the dropped file's name without its extension. A progress
                // below zero is also awaited, so the next case does not start while this analysis
                // is still reported.
                return rows[(size_t) c.row].name == "dropped" && a.processor().audioProgress() < 0.0;
            },
            20000))
            << c.what;
        const auto rows = a.rows();
        EXPECT_TRUE(rows[(size_t) c.row].reference) << c.what;
        EXPECT_EQ(rows[(size_t) c.row].meta.origin, gv::TraceOrigin::Audio) << c.what;
        // Rows 0 to 11 are filled, so row 12 is the first empty one. A drop that went there
        // instead of onto the line under the pointer would fill it.
        EXPECT_TRUE(rows.size() <= 12 || rows[12].db.empty()) << "not into the first empty row: " << c.what;
    }
}

TEST(TracesWindow, ADoubleClickOnCaptureStartsOneCaptureThatKeepsGoing)
{
    TracesInstance a;
    a.openWindow();
    const Channel pink{kPink, -20.0};
    a.live.feed(0.3, pink, pink);
    auto* window = a.content().tracesWindow();
    // The capture button's position in window coordinates is kept, because the second click goes
    // to the same spot after the row's buttons have moved.
    const auto capture = a.inWindow(a.row({0, -1}).captureButton);

    // The first click asks for the capture; the row shows it as running at once, before any snapshot.
    Pointer mouse(*window);
    mouse.move(capture);
    mouse.down(capture);
    mouse.up(capture);
    // refresh brings the row up to date without waiting for a new snapshot of the capture.
    a.content().refresh();
    EXPECT_EQ(a.row({0, -1}).captureButton.getButtonText(), "STOP");
    EXPECT_TRUE(a.row({0, -1}).paintedText().startsWith("CAPTURING"));

    // The second click of the double click comes after 0.2 s of audio went into the capture, where
    // NEXT SECTION now stands (STOP moved left to make room for it).
    a.live.feed(0.2, pink, pink);
    // The same point now lands on NEXT SECTION. The second click of the double click therefore
    // reaches that button, not CAPTURE.
    EXPECT_EQ(window->getComponentAt(capture.toInt()), &a.row({0, -1}).nextButton);
    mouse.down(capture);
    mouse.up(capture);
    a.live.feed(1.0, pink, pink);
    a.content().refresh();
    const auto& s = a.content().snapshot();
    EXPECT_EQ(s.captureRef, (gv::TraceRef{0, -1})) << "still capturing";
    // 0.2 s before the second click plus 1.0 s after it gives about 1.2 s. The timer started at
    // the first click was not reset.
    EXPECT_NEAR(s.captureSeconds, 1.2, 0.1) << "since the first click";
    EXPECT_EQ(s.passCount, 0) << "no section of a few milliseconds";
    EXPECT_TRUE(a.rows().empty() || a.rows()[0].db.empty()) << "no near-empty curve delivered";
    EXPECT_EQ(a.row({0, -1}).captureButton.getButtonText(), "STOP");

    // A click of its own stops it: one capture of the whole time.
    a.click(a.row({0, -1}).captureButton);
    // The audio fed after STOP lets the finished curve arrive. It does not count towards the 1.2
    // s, as the check below shows.
    a.live.feed(0.3, pink, pink);
    ASSERT_TRUE(a.waitFor([&] { return !a.rows().empty() && !a.rows()[0].db.empty(); }));
    EXPECT_NEAR(a.rows()[0].meta.seconds, 1.2, 0.1);
    EXPECT_TRUE(a.rows()[0].sections.empty());
    EXPECT_EQ(a.row({0, -1}).captureButton.getButtonText(), "CAPTURE");
}

TEST(TracesWindow, OpensBesideTheEditorAtTheSavedScaleAndKeepsItsPlace)
{
    // A scale stored above the 1.5 maximum, so that the window has to clamp it when it opens.
    gv::setTracesWindowScale(3.0);
    TracesInstance a;
    auto& content = a.content();
    Pointer mouse(*a.editor);
    const auto tracesButton = a.editor->getLocalPoint(
        &content.tracesButton, content.tracesButton.getLocalBounds().getCentre().toFloat());
    mouse.click(tracesButton);
    pumpMessages(30);

    auto* window = content.tracesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(content.tracesButton.getToggleState());
    EXPECT_EQ(window->getName(), utf8("TRACES \xE2\x80\x94 Grivo"));
    EXPECT_DOUBLE_EQ(window->shownScale(), 1.5) << "a stored 3 reads as 1.5";
    // The title bar scales with the panel: 26 × 1.5 = 39.
    EXPECT_EQ(window->getTitleBarHeight(), 39);
    EXPECT_FLOAT_EQ(a.panel().getTransform().mat00, 1.5f);
    // 640 × 1.5 plus the 2-pixel border.
    EXPECT_EQ(window->getWidth(), 2 + 960);
    EXPECT_EQ(window->getHeight(), window->geometry().sizeFor(1.5, a.panel().listHeight()).y);
    // The window is kept off the taskbar, and it has only a close button: no minimise button.
    EXPECT_EQ(window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
    EXPECT_NE(dynamic_cast<CloseCross*>(window->getCloseButton()), nullptr);
    EXPECT_EQ(window->getMinimiseButton(), nullptr);
    // The editor stands at x 40 of a 1280-wide display: no room on its right, none on its left either.
    EXPECT_EQ(window->getPosition(), juce::Point<int>(0, content.getScreenY()));

    // The title bar in the theme.
    const auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    saveRender(image, "traces-window");
    // The pixel at y 3 lies in the title bar, so its colour is the theme background.
    EXPECT_TRUE(near(image.getPixelAt(window->getWidth() / 2, 3), ui::bg));
    EXPECT_TRUE(anyNear(image, {20, 1, 200, 38}, ui::text, 30)) << "its name";

    // Dragging the corner sets the scale, which is stored once the mouse is up.
    window->getConstrainer()->setBoundsForComponent(window, {window->getX(), window->getY(), 2 + 576, 300},
                                                    false, false, true, true);
    EXPECT_DOUBLE_EQ(window->shownScale(), 0.9);
    EXPECT_EQ(window->getBounds().getTopLeft(), juce::Point<int>(0, content.getScreenY()));
    EXPECT_EQ(window->getHeight(), window->geometry().sizeFor(0.9, a.panel().listHeight()).y);
    // The store happens on a timer once the mouse is up, so the check waits for it instead of
    // reading the setting at once.
    EXPECT_TRUE(pumpUntil([] { return gv::tracesWindowScale() == 0.9; })) << "the 100 ms timer stores it";

    // The window grows with the list.
    const int before = window->getHeight();
    a.click(a.panel().addTraceButton);
    EXPECT_GT(window->getHeight(), before);
    EXPECT_EQ(window->getHeight(), window->geometry().sizeFor(0.9, a.panel().listHeight()).y);

    // It remembers where it was moved to for this instance, and TRACES closes it.
    window->setTopLeftPosition(300, 200);
    // Moving the window writes its top-left into the processor, which is how the place survives
    // closing and reopening.
    EXPECT_EQ(a.processor().tracesWindowPosition, juce::Point<int>(300, 200));
    mouse.click(tracesButton);
    EXPECT_EQ(content.tracesWindow(), nullptr);
    EXPECT_FALSE(content.tracesButton.getToggleState());
    EXPECT_FALSE(a.panel().isVisible());
    // Reopening uses the position and scale stored above, not a fresh placement beside the editor.
    content.openTraces(true);
    ASSERT_NE(content.tracesWindow(), nullptr);
    EXPECT_EQ(content.tracesWindow()->getPosition(), juce::Point<int>(300, 200));
    EXPECT_DOUBLE_EQ(content.tracesWindow()->shownScale(), 0.9);
}

TEST(TracesWindow, FollowsTheEditorAndClosesFromItsOwnButton)
{
    TracesInstance a;
    auto& content = a.content();
    content.spectrum.onOpenTraces(); // the legend's "+N more"
    ASSERT_NE(content.tracesWindow(), nullptr);
    auto* window = content.tracesWindow();
    EXPECT_TRUE(window->isVisible());

    a.editor->setVisible(false);
    // Visibility follows the editor only when content refreshes, so each change of the editor is
    // followed by refresh.
    content.refresh();
    EXPECT_FALSE(window->isVisible()) << "hidden with the editor";
    a.editor->setVisible(true);
    content.refresh();
    EXPECT_TRUE(window->isVisible()) << "and back with it";

    Pointer mouse(*window);
    auto* close = window->getCloseButton();
    mouse.click(window->getLocalPoint(close, close->getLocalBounds().getCentre().toFloat()));
    // Closing is finished only after pending messages run, so the window pointer and the TRACES
    // toggle are checked after the pump.
    pumpMessages(30);
    EXPECT_EQ(content.tracesWindow(), nullptr);
    EXPECT_FALSE(content.tracesButton.getToggleState());
}

TEST(TracesWindow, FollowsALanguageAndAThemeSwitchWhileOpen)
{
    Preferences restore;
    ui::setLangEn(true);
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 1, "Mix"));
    a.openWindow();
    auto& panel = a.panel();
    // Unfolding row 0 shows its section lines and its + ADD SECTION line, which the Spanish checks
    // below use.
    a.click(a.row({0, -1}).fold);
    // Widths are read in English so that the Spanish labels can be checked not to resize the
    // buttons.
    const auto loadWidth = panel.loadAudioButton.getWidth();
    const auto takeWidth = a.row({0, -1}).takeButton.getWidth();
    // Rows are painted from 1, so the row at index 1 reads ROW 2.
    EXPECT_EQ(a.row({1, -1}).paintedText(), utf8("ROW 2  \xC2\xB7  empty"));

    ui::setLangEn(false);
    // After a language change the content needs a refresh before the window title and labels show
    // the new language.
    a.content().refresh();
    EXPECT_EQ(a.content().tracesWindow()->getName(), utf8("HUELLAS \xE2\x80\x94 Grivo"));
    EXPECT_EQ(panel.loadAudioButton.getButtonText(), "CARGAR AUDIO");
    EXPECT_EQ(panel.addTraceButton.getButtonText(), utf8("+ A\xC3\x91"
                                                         "ADIR HUELLA"));
    EXPECT_EQ(a.row({0, -1}).takeButton.getButtonText(), "TOMAR");
    EXPECT_EQ(a.row({0, -1}, true).plus.getButtonText(), utf8("+ A\xC3\x91"
                                                              "ADIR SECCI\xC3\x93N"));
    EXPECT_EQ(a.row({1, -1}).paintedText(), utf8("FILA 2  \xC2\xB7  vac\xC3\xAD"
                                                 "a"));
    EXPECT_EQ(a.row({0, 0}).source.getButtonText(), utf8("HUELLA \xE2\x96\xBE"));
    EXPECT_EQ(panel.loadAudioButton.getWidth(), loadWidth) << "buttons keep their width";
    EXPECT_EQ(a.row({0, -1}).takeButton.getWidth(), takeWidth);
    saveRender(render(panel), "traces-panel-spanish-switch");

    // A theme chosen while the window is open reaches its title bar, its panel and its rows.
    ui::setThemeId(4);
    ui::applyTheme(false);
    const auto& light = gv::themeColours(4);
    auto* window = a.content().tracesWindow();
    const auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    saveRender(image, "traces-window-light");
    // The title-bar pixel must follow the newly applied theme, not only the panel below it.
    EXPECT_TRUE(near(image.getPixelAt(window->getWidth() / 2, 3), light.bg));
    const auto panelPoint = window->getLocalPoint(&panel, juce::Point<int>(20, 47));
    EXPECT_TRUE(near(image.getPixelAt(panelPoint.x, panelPoint.y), light.panel));
    EXPECT_EQ(a.row({0, -1}).swatch.colour(), light.trace[0]);
}

TEST(TracesWindow, CapturesPinkNoiseWithItsOwnButtonsThenSavesAndLoadsTheRow)
{
    TracesInstance a;
    a.openWindow();
    TestFolder folder;
    const Channel pink{kPink, -20.0};
    // Audio fed before CAPTURE does not count: the capture lasts about 2 s, the time from CAPTURE
    // to STOP.
    a.live.feed(0.5, pink, pink);

    a.click(a.row({0, -1}).captureButton);
    a.live.feed(1.0, pink, pink);
    a.content().refresh();
    auto& capturing = a.row({0, -1});
    // While recording, NEXT SECTION stands where TAKE was. TAKE comes back once the capture is
    // delivered.
    ASSERT_TRUE(capturing.nextButton.isVisible()) << "NEXT SECTION in place of TAKE while it records";
    EXPECT_EQ(capturing.captureButton.getButtonText(), "STOP");
    EXPECT_TRUE(capturing.paintedText().startsWith("CAPTURING"));

    // Two seconds split by one NEXT SECTION gives the two sections checked below.
    a.click(capturing.nextButton);
    a.live.feed(1.0, pink, pink);
    a.content().refresh();
    EXPECT_TRUE(a.row({0, -1}).paintedText().startsWith(utf8("CAPTURING \xC2\xB7 SECTION 2 \xC2\xB7 ")));

    a.click(a.row({0, -1}).captureButton);
    a.live.feed(0.5, pink, pink);
    ASSERT_TRUE(a.waitFor([&] { return !a.rows().empty() && !a.rows()[0].db.empty(); }));
    const auto captured = a.rows()[0];
    EXPECT_EQ(captured.meta.origin, gv::TraceOrigin::Capture);
    EXPECT_EQ(captured.sections.size(), 2u);
    EXPECT_NEAR(captured.meta.seconds, 2.0, 0.2) << "CAPTURE to STOP";
    EXPECT_TRUE(a.row({0, -1}).takeButton.isVisible());

    // SAVE… (third item) through the panel into a file, LOAD… (second item) of that file into row 1.
    a.dialogs.answer = folder.file("pink.gvh");
    pickFromRowMenu(a, {0, -1}, 3);
    ASSERT_TRUE(folder.file("pink.gvh").existsAsFile());
    pickFromRowMenu(a, {1, -1}, 2);
    ASSERT_TRUE(a.waitFor([&] { return a.rows().size() > 1 && !a.rows()[1].db.empty(); }));

    const auto loaded = a.rows()[1];
    EXPECT_EQ(loaded.meta.origin, gv::TraceOrigin::File);
    // A loaded curve takes the colour of the row it goes into, here row 1, and not the colour of
    // the row it was saved from.
    EXPECT_EQ(loaded.colour, 1) << "the row's own colour";
    ASSERT_EQ(loaded.sections.size(), captured.sections.size());
    const auto samePoints = [](const std::vector<double>& a1, const std::vector<double>& b1)
    {
        ASSERT_EQ(a1.size(), b1.size());
        int compared = 0;
        for (size_t j = 0; j < a1.size(); ++j)
        {
            // A point that had no data before saving must still have none after loading. Only
            // points with data are compared by value.
            ASSERT_EQ(gv::hasData(a1[j]), gv::hasData(b1[j])) << j;
            if (gv::hasData(a1[j]))
            {
                EXPECT_NEAR(a1[j], b1[j], 0.01) << j;
                ++compared;
            }
        }
        // At least 200 compared points, so that a curve with almost no data cannot pass.
        EXPECT_GT(compared, 200);
    };
    samePoints(captured.db, loaded.db);
    for (size_t s = 0; s < captured.sections.size(); ++s)
        samePoints(captured.sections[s].db, loaded.sections[s].db);

    // TAKE stores the curve shown now.
    a.click(a.row({2, -1}).takeButton);
    a.live.feed(0.2, pink, pink);
    ASSERT_TRUE(a.waitFor([&] { return a.rows().size() > 2 && !a.rows()[2].db.empty(); }));
    EXPECT_EQ(a.rows()[2].meta.origin, gv::TraceOrigin::Take);
    EXPECT_TRUE(a.row({2, -1}).paintedText().startsWith(utf8("TAKE \xC2\xB7 RT AVERAGE")));
}

TEST(TracesWindow, AWavDroppedOnRow3IsFollowedThroughTheProgressTextIntoRow3)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;
    // Twenty seconds of audio, so that the analysis takes long enough to show more than one
    // progress text.
    const auto wav = writePinkWav(folder.file("pink reference.wav"), 20.0);

    auto& row3 = a.row({3, -1});
    // The drop point is on row 3 in panel coordinates. Rows 1 and 2 stay empty, so the drop must
    // not fall through to the first empty row.
    const auto at = panel.getLocalPoint(&row3, juce::Point<int>(320, 27));
    ASSERT_TRUE(panel.isInterestedInFileDrag({wav.getFullPathName()}));
    panel.filesDropped({wav.getFullPathName()}, at.x, at.y);

    juce::StringArray seen{panel.progress()};
    EXPECT_EQ(seen[0], utf8("Analyzing\xE2\x80\xA6 0 %"));
    ASSERT_TRUE(a.waitFor(
        [&]
        {
            const auto m = panel.progress();
            // Only changes are recorded, so seen holds each distinct progress text in order,
            // starting with the 0 % read at once.
            if (m != seen[seen.size() - 1])
                seen.add(m);
            return m.isEmpty() && a.rows().size() > 3 && !a.rows()[3].db.empty();
        },
        20000));
    for (const auto& m : seen)
        EXPECT_TRUE(m.isEmpty() || m.startsWith(utf8("Analyzing\xE2\x80\xA6 "))) << m;
    EXPECT_TRUE(panel.message().isEmpty()) << "the progress is not a message";

    const auto row = a.rows()[3];
    EXPECT_EQ(row.name, "pink reference");
    EXPECT_TRUE(row.reference) << "the new star";
    // The dropped row becomes the reference, and row 0 loses it.
    EXPECT_FALSE(a.rows()[0].reference);
    EXPECT_EQ(row.meta.origin, gv::TraceOrigin::Audio);

    // The same file analysed directly gives the same curve.
    juce::AudioFormatManager formats;
    gv::AudioJob::registerFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav));
    ASSERT_NE(reader, nullptr);
    const auto expected =
        gv::AudioJob::analyse(*reader, a.processor().currentView(), [](double) { return true; });
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(row.db.size(), expected->db.size());
    for (size_t j = 0; j < row.db.size(); ++j)
        EXPECT_DOUBLE_EQ(row.db[j], expected->db[j]) << j;
    EXPECT_TRUE(a.row({3, -1}).star.getToggleState());
}

TEST(TracesWindow, AFileDroppedOnTheSpectrumOpensTheWindowAndRefusalsStayOnTheSpectrum)
{
    TracesInstance a;
    TestFolder folder;
    auto& content = a.content();
    const auto text = folder.file("notes.wav");
    // A file with a .wav name but text content, so that reading it fails after the name is
    // accepted.
    text.replaceWithText("not audio");

    content.spectrum.filesDropped({text.getFullPathName()}, 300, 200);
    // Even a refused drop opens the window, and its error appears both on the spectrum and in the
    // panel.
    ASSERT_NE(content.tracesWindow(), nullptr);
    EXPECT_STREQ(content.spectrum.note().en, "Could not read the audio");
    EXPECT_EQ(a.panel().message(), "Could not read the audio");

    // The window is closed before the second drop, so the next check proves that a good drop opens
    // it again.
    content.openTraces(false);
    content.spectrum.filesDropped({writePinkWav(folder.file("pink.wav"), 3.0).getFullPathName()}, 300, 200);
    ASSERT_NE(content.tracesWindow(), nullptr);
    // A good drop clears the spectrum's earlier error note.
    EXPECT_EQ(content.spectrum.note().en, nullptr);
    EXPECT_TRUE(a.panel().progress().startsWith(utf8("Analyzing\xE2\x80\xA6")));
    ASSERT_TRUE(a.waitFor([&] { return !a.rows().empty() && !a.rows()[0].db.empty(); }));
}
