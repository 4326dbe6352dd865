// The traces panel on a real processor: the lines it lists, its row buttons and their states, the
// status line, and its pixels.

#include "GlobalSettings.h"
#include "SectionTone.h"
#include "Themes.h"
#include "TracesTestSupport.h"
#include "tracesui/TraceLines.h"

#include <chrono>

using namespace gvtest;

namespace
{

// Counts only trace lines, skipping section lines and "+ ADD SECTION" lines. For example, a row
// unfolded with two sections and its add line gives four lines, but counts as one.
int traceLines(const TracesPanel& panel)
{
    int n = 0;
    for (const auto& l : panel.lines())
        n += l.section < 0 && !l.addSection ? 1 : 0;
    return n;
}

} // namespace

TEST(TracesPanel, ListsRowsUpToTheHighestUsedOneAndAddsRowsUpTo64)
{
    const struct
    {
        std::vector<int> filled;
        int listed;
    } cases[] = {{{}, 5}, {{0, 1, 2, 3, 4}, 5}, {{0, 1, 2}, 5}, {{9}, 10}, {{63}, 64}};
    for (const auto& c : cases)
    {
        TracesInstance a;
        for (const int r : c.filled)
            a.store().setTrace(r, flatTrace(-20.0 - r));
        a.openWindow();
        auto& panel = a.panel();
        EXPECT_EQ(panel.shownRowCount(), c.listed);
        EXPECT_EQ(traceLines(panel), c.listed);
        EXPECT_EQ(panel.addTraceButton.isVisible(), c.listed < 64);
        // All rows are folded here, so the list is exactly one trace row height per listed row.
        EXPECT_EQ(panel.listHeight(), c.listed * TracesPanel::kTraceRowHeight);
    }

    TracesInstance a;
    a.openWindow();
    auto& panel = a.panel();
    // The list starts at 5 rows, so 59 clicks bring it to 64, and each click must add exactly one
    // row.
    for (int n = 6; n <= 64; ++n)
    {
        a.click(panel.addTraceButton);
        ASSERT_EQ(panel.shownRowCount(), n);
    }
    EXPECT_FALSE(panel.addTraceButton.isVisible()) << "gone at 64";
    EXPECT_NE(panel.rowFor({63, -1}), nullptr) << "the list scrolled to its end";
}

TEST(TracesPanel, StarMovesAndClears)
{
    TracesInstance a;
    auto star = flatTrace(-20.0);
    star.reference = true;
    a.store().setTrace(0, star);
    a.store().setTrace(1, flatTrace(-25.0));
    a.openWindow();

    // Clicking another row's star moves the reference; the store keeps it on one row, so row 0
    // loses it.
    a.click(a.row({1, -1}).star);
    auto rows = a.rows();
    EXPECT_FALSE(rows[0].reference);
    EXPECT_TRUE(rows[1].reference);
    EXPECT_TRUE(a.row({1, -1}).star.getToggleState());
    EXPECT_FALSE(a.row({0, -1}).star.getToggleState());

    // The second click is on the row that already holds the star.
    a.click(a.row({1, -1}).star);
    rows = a.rows();
    EXPECT_FALSE(rows[0].reference);
    EXPECT_FALSE(rows[1].reference) << "clicking the star row clears the star";
}

namespace
{

/** A few rows as a user would have them: a star with two named sections unfolded, a capture, a file, a
    row with an empty pending section, then empty rows. */
void fillShowcase(TracesInstance& a)
{
    // The reference row's two sections sit at -21 and -24 dB. Its 205 s of capture is written by
    // dataLine as 3 min 25 s, as the data line test below checks.
    auto star = flatTrace(-18.0, 2, "Reference mix");
    star.reference = true;
    star.offset = -2.5;
    star.meta = {gv::TraceOrigin::Capture, "AVG", "Hann", "L+R", 205.0, 8192, 48000.0};
    star.sections[0].name = "VERSE";
    star.sections[1].name = "CHORUS";
    a.store().setTrace(0, star);
    auto take = flatTrace(-24.0, 0, "Vocals bus");
    // Colour 3 picks that entry of the theme's trace colours, as the swatch test below shows with
    // colour 1.
    take.colour = 3;
    take.meta = {gv::TraceOrigin::Take, "RTAVG", "Blackman-Harris", "MID", 0.0, 4096, 44100.0};
    take.offset = 1.5;
    a.store().setTrace(1, take);
    auto file = flatTrace(-30.0, 1);
    // A file row with no window, source, length, size or rate; its data line comes down to origin
    // and type.
    file.meta = {gv::TraceOrigin::File, "AVG", "", "", 0.0, 0, 0.0};
    a.store().setTrace(2, file);
}

} // namespace

TEST(TracesPanel, RendersRowsButtonsAndTheStatusLineWhereTheLayoutPutsThem)
{
    Preferences restore;
    // A window scale of 1.0 makes the layout coordinates used by the pixel checks below line up
    // with the panel's own pixels.
    gv::setTracesWindowScale(1.0);
    for (const int theme : {0, 4})
        for (const bool english : {true, false})
        {
            ui::setThemeId(theme);
            ui::applyTheme(false);
            ui::setLangEn(english);
            TracesInstance a;
            fillShowcase(a);
            a.openWindow();
            auto& panel = a.panel();
            // Row 0 is unfolded with its two named sections. Row 2 is unfolded and given a pending
            // section, so both section lines and the pending line are drawn.
            a.click(a.row({0, -1}).fold);
            a.click(a.row({2, -1}).fold);
            a.click(a.row({2, -1}).plus);
            // The notice is held for 6000 ms, and the final true keeps UNDO shown with it, so the
            // status check below can also find UNDO.
            panel.say(ui::both(ui::replacedNotice("Vocals bus", {1, -1}, false, false),
                               ui::replacedNotice("Vocals bus", {1, -1}, false, true)),
                      6000, true);

            // Every caption fits its button, in both languages (buttons keep their width).
            std::vector<juce::TextButton*> buttons{
                &panel.filledButton,    &panel.guide3Button,   &panel.guide6Button, &panel.setButton,
                &panel.loadAudioButton, &panel.addTraceButton, &panel.undoButton};
            // The visible text buttons of every listed line's row component are added, so section
            // and pending lines are covered too.
            for (const auto& l : panel.lines())
                if (auto* row = panel.rowFor(l.ref(), l.addSection))
                    for (auto* c : row->getChildren())
                        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->isVisible())
                            buttons.push_back(b);
            for (auto* b : buttons)
            {
                const auto font = a.content().lookAndFeel().getTextButtonFont(*b, b->getHeight());
                // Each caption, measured in the theme's button font at the button's height, must
                // leave at least 4 px of room.
                EXPECT_LE(font.getStringWidthFloat(b->getButtonText()) + 4.0f, (float) b->getWidth())
                    << b->getButtonText();
            }

            const auto& colours = gv::themeColours(theme);
            // Row 0 starts at y = 50. It is followed by its two section lines and its "+ ADD
            // SECTION" line, three section lines in all, so row 1 begins below them.
            const int row1 = 50 + TracesPanel::kTraceRowHeight + 3 * TracesPanel::kSectionRowHeight;
            // The swatch is probed 14 px right of the show button's right edge; 42 is the x that
            // edge is measured from.
            const int showRight = 42 + a.row({0, -1}).showButton.getWidth();
            if (theme == 0 && english)
            {
                // The whole window, title bar included, as the README shows it.
                auto* window = a.content().tracesWindow();
                saveRender(window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f),
                           "traces-window-showcase");
            }

            for (const float scale : {1.0f, 1.5f})
            {
                const auto image = render(panel, scale);
                saveRender(image, "traces-panel-theme" + juce::String(theme) + (english ? "-en" : "-es") +
                                      "-x" + juce::String(scale, 1));
                // Layout coordinates are scaled to image pixels: at 1.5, the separator probe (300,
                // 44) reads pixel (450, 66).
                const auto at = [&](int x, int y)
                { return image.getPixelAt(juce::roundToInt(x * scale), juce::roundToInt(y * scale)); };
                const auto where = juce::String(theme) + (english ? " en x" : " es x") + juce::String(scale);

                EXPECT_EQ(at(0, 0).getAlpha(), 0) << "rounded corner " << where;
                EXPECT_TRUE(near(at(20, 47), colours.panel, 3)) << where << describe(at(20, 47));
                // A tolerance of 0 only needs the pixel to differ from the panel colour, which is
                // enough to show a separator is drawn there.
                EXPECT_FALSE(near(at(300, 44), colours.panel, 0)) << "separator " << where;
                // Row 0 holds the star, so its star is drawn lit in panel2; row 1's star is drawn
                // in plain panel.
                EXPECT_TRUE(near(at(15, 50 + 17), colours.panel2, 3)) << "lit star " << where;
                EXPECT_TRUE(near(at(15, row1 + 17), colours.panel, 3)) << "unlit star " << where;
                EXPECT_FALSE(near(at(300, row1), colours.panel, 0)) << "row separator " << where;
                EXPECT_TRUE(near(at(showRight + 14, 50 + 17), colours.trace[0], 3)) << "row swatch " << where;
                // The literal 54 and 32 offsets do not follow the row height constants, so these
                // probes move only if edited by hand.
                EXPECT_TRUE(near(at(82, 50 + 54 + 16), gv::sectionTone(colours.trace[0], 0, colours), 3))
                    << "section swatch " << where;
                EXPECT_TRUE(near(at(82, 50 + 54 + 32 + 16), gv::sectionTone(colours.trace[0], 1, colours), 3))
                    << "second section swatch " << where;
                const int x0 = panel.addTraceButton.getRight() + 12;
                // The status area runs from 12 px right of + ADD TRACE to UNDO's left edge, 36 px
                // up from the bottom and 26 px tall; it is scaled with the image.
                const juce::Rectangle<int> status(x0, panel.getHeight() - 36, panel.undoButton.getX() - x0,
                                                  26);
                EXPECT_TRUE(anyNear(image, status * scale, colours.live, 40)) << "status text " << where;
                EXPECT_TRUE(anyNear(image, panel.undoButton.getBounds() * scale, colours.textDim, 40))
                    << "UNDO " << where;
            }
        }
}

TEST(TracesPanel, SectionsStopAt16AndAPendingSectionLastsWhileItIsTheNextOne)
{
    TracesInstance a;
    // Row 0 has 15 sections, one short of the limit, and row 1 already has all 16.
    a.store().setTrace(0, flatTrace(-20.0, 15));
    a.store().setTrace(1, flatTrace(-20.0, 16));
    a.store().setTrace(2, flatTrace(-20.0, 2));
    a.store().setTrace(3, flatTrace(-20.0, 2));
    a.openWindow();
    auto& panel = a.panel();

    // The 16th section is offered and listed, and then there is no row to add another.
    a.click(a.row({0, -1}).plus);
    // pendingSectionsOf counts sections including the pending one, so 15 stored plus 1 pending
    // gives 16. Row 2 below goes from 2 to 3 in the same way.
    EXPECT_EQ(panel.pendingSectionsOf(0), 16);
    EXPECT_TRUE(panel.unfoldedRow(0));
    EXPECT_NE(panel.reveal({0, 15}), nullptr);
    EXPECT_EQ(panel.reveal({0, -1}, true), nullptr) << "no + ADD SECTION with a section pending";
    EXPECT_EQ(panel.reveal({0, 15})->paintedText(), utf8("SECTION 16  \xC2\xB7  empty"));
    // -1 means the pending section has no source of its own yet.
    EXPECT_EQ(panel.planOf(0).sourceAt(15), -1);

    auto& full = a.row({1, -1});
    EXPECT_FALSE(full.plus.isEnabled());
    // A disabled + is also dimmed to 0.4 alpha.
    EXPECT_FLOAT_EQ(full.plus.getAlpha(), 0.4f);
    EXPECT_EQ(full.plus.getTooltip(), ui::tip("Ya tiene 16 secciones", "16 sections already"));

    // A pending section goes when a capture fills it (the row gains that section)...
    a.click(a.row({2, -1}).plus);
    ASSERT_EQ(panel.pendingSectionsOf(2), 3);
    EXPECT_FALSE(a.row({2, -1}).plus.isEnabled());
    EXPECT_EQ(a.row({2, -1}).plus.getTooltip(),
              ui::tip("Ya hay una secci\xC3\xB3n vac\xC3\xAD"
                      "a: CAPTURA o TOMA en ella",
                      "There is already an empty section: CAPTURE or TAKE into it"));
    // Filling index 2 turns the pending section into a stored one. After the refresh nothing is
    // pending, and + ADD SECTION comes back.
    a.store().setSection({2, 2}, flatTrace(-40.0));
    a.content().refresh();
    EXPECT_EQ(panel.pendingSectionsOf(2), 0);
    EXPECT_NE(panel.reveal({2, -1}, true), nullptr) << "+ ADD SECTION is back";

    // ...and when its row loses its data.
    a.click(a.row({3, -1}).plus);
    ASSERT_EQ(panel.pendingSectionsOf(3), 3);
    // Clearing the row's data also drops its pending section, so line {3, 2} is no longer listed.
    a.store().clearTrace(3);
    a.content().refresh();
    EXPECT_EQ(panel.pendingSectionsOf(3), 0);
    EXPECT_EQ(panel.reveal({3, 2}), nullptr);
}

TEST(TracesPanel, RowButtonsChangeTheStore)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 2, "Mix"));
    a.openWindow();
    auto& panel = a.panel();

    a.click(a.row({0, -1}).showButton);
    EXPECT_FALSE(a.rows()[0].visible);
    EXPECT_FALSE(a.row({0, -1}).showButton.getToggleState());

    a.click(a.row({0, -1}).swatch);
    // Clicking a row's swatch advances the row's colour to the next index, here 1, and the swatch
    // shows that theme colour.
    EXPECT_EQ(a.rows()[0].colour, 1);
    EXPECT_EQ(a.row({0, -1}).swatch.colour(), gv::themeColours(ui::shownTheme).trace[1]);

    a.click(a.row({0, -1}).fold);
    ASSERT_TRUE(panel.unfoldedRow(0));
    a.click(a.row({0, 1}).showButton);
    EXPECT_FALSE(a.rows()[0].sections[1].visible);
    const auto tone =
        gv::sectionTone(gv::themeColours(ui::shownTheme).trace[1], 1, gv::themeColours(ui::shownTheme));
    EXPECT_EQ(a.row({0, 1}).swatch.colour(), tone);
    a.click(a.row({0, 1}).swatch);
    EXPECT_EQ(a.rows()[0].colour, 1) << "a section's swatch only shows the tone";

    // The name: click, type, Return; cut to 32 characters, trimmed.
    a.click(a.row({0, -1}).name);
    ASSERT_TRUE(a.row({0, -1}).name.isBeingEdited());
    auto* window = a.content().tracesWindow();
    // Select-all first, so the typed text replaces "Mix" instead of being inserted into it.
    pressKey(*window, juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0));
    typeText(*window, "  Drum bus with a name far too long to keep  ");
    pressKey(*window, juce::KeyPress(juce::KeyPress::returnKey));
    // The text is trimmed before it is cut: without the two leading spaces, 32 characters end at
    // "lon". Cutting first would have kept the spaces and stored only 30 visible characters.
    EXPECT_EQ(a.rows()[0].name, "Drum bus with a name far too lon");
    EXPECT_EQ(a.row({0, -1}).name.getText(), "Drum bus with a name far too lon");

    // An unnamed section starts from an empty field, so the default name is not stored.
    a.click(a.row({0, 0}).name);
    ASSERT_TRUE(a.row({0, 0}).name.isBeingEdited());
    EXPECT_EQ(a.row({0, 0}).name.getCurrentTextEditor()->getText(), "");
    typeText(*window, "CHORUS");
    pressKey(*window, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(a.rows()[0].sections[0].name, "CHORUS");

    // Each button toggles its view switch in the store's view. guide3 is not clicked, and it must
    // stay off.
    a.click(panel.filledButton);
    a.click(panel.guide6Button);
    const auto switches = a.store().contents().view;
    EXPECT_TRUE(switches.filled);
    EXPECT_FALSE(switches.guide3);
    EXPECT_TRUE(switches.guide6);
    EXPECT_TRUE(panel.filledButton.getToggleState());
}

TEST(TracesPanel, UndoFollowsAReplacementAndPutsTheCurveBack)
{
    TracesInstance a;
    a.store().setTrace(4, flatTrace(-20.0, 0, "Guitars"));
    a.openWindow();
    auto& panel = a.panel();

    // replaceRow is a change made in the store, not in the panel; the panel picks it up on a
    // refresh, which waitFor runs.
    a.store().replaceRow(4, flatTrace(-35.0, 0, "Guitars 2"));
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isNotEmpty(); }));
    EXPECT_EQ(panel.message(), "Guitars 2 replaced");
    ASSERT_TRUE(panel.undoButton.isVisible());
    const int x0 = panel.addTraceButton.getRight() + 12;
    const int textWidth = (int) std::ceil(ui::bold(14.0f).getStringWidthFloat(panel.message()));
    // UNDO sits 10 px after the bold 14 px notice text, which starts 12 px right of + ADD TRACE.
    // Its right edge never goes past 628, so a long notice pushes UNDO no further than that.
    EXPECT_EQ(panel.undoButton.getBounds(),
              juce::Rectangle<int>(std::min(628 - panel.undoButton.getWidth(), x0 + textWidth + 10),
                                   panel.getHeight() - 36, panel.undoButton.getWidth(), 26));

    a.click(panel.undoButton);
    EXPECT_EQ(a.rows()[4].name, "Guitars");
    // UNDO puts back the earlier row whole, both the name and the -20 dB curve.
    EXPECT_DOUBLE_EQ(a.rows()[4].db[100], -20.0);
    EXPECT_TRUE(panel.message().isEmpty());
    EXPECT_FALSE(panel.undoButton.isVisible());

    // An M+S capture without a row for S adds its notice to the one with UNDO.
    a.store().replaceRow(4, flatTrace(-35.0, 0, "Guitars 3"));
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isNotEmpty(); }));
    // Raising the store's noRowForS count makes the panel add its notice to the one already shown,
    // and UNDO stays.
    ++a.store().noRowForS;
    ASSERT_TRUE(a.waitFor([&] { return panel.message().contains("for S"); }));
    EXPECT_EQ(panel.message(), utf8("Guitars 3 replaced \xC2\xB7 No free row for S"));
    EXPECT_TRUE(panel.undoButton.isVisible());

    // A message goes when its time is up, and UNDO with it.
    panel.say("short", 100, true);
    EXPECT_TRUE(panel.undoButton.isVisible());
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isEmpty(); }));
    EXPECT_FALSE(panel.undoButton.isVisible());
}

TEST(TracesPanel, DataLinesSayHowATraceWasMade)
{
    const gv::TraceMeta captureMeta{gv::TraceOrigin::Capture, "AVG", "Hann", "L+R", 205.0, 8192, 48000.0};
    gv::Trace star;
    star.offset = -2.5;
    star.meta = captureMeta;
    gv::Trace take;
    take.offset = 1.5;
    take.meta = {gv::TraceOrigin::Take, "RTAVG", "Blackman-Harris", "MID", 0.0, 4096, 44100.0};
    gv::Trace file;
    file.offset = -0.04;
    file.meta = {gv::TraceOrigin::File, "AVG", "", "", 0.0, 0, 0.0};
    gv::Trace unknown;
    // A type the data line does not know gives an empty line, as the last case below expects.
    unknown.meta.type = "WHAT";

    const ui::LineState plain;
    ui::LineState asStar;
    asStar.star = true;
    ui::LineState capturing;
    capturing.capturing = true;
    // With one section already closed, the capture is into SECTION 2. Its 41.6 s is rounded to 42
    // s, and the capture's own meta is written instead of the trace's.
    capturing.closedSections = 1;
    capturing.captureSeconds = 41.6;
    capturing.captureMeta = captureMeta;
    ui::LineState taking;
    taking.taking = true;

    const struct
    {
        const gv::Trace& trace;
        const ui::LineState& state;
        bool english;
        const char* line;
    } cases[] = {
        {star, asStar, true,
         "\xE2\x98\x85 matched \xE2\x88\x92"
         "2.5 dB \xC2\xB7 CAPTURE \xC2\xB7 3 min 25 s \xC2\xB7 8192 \xC2\xB7 Hann "
         "\xC2\xB7 48 kHz \xC2\xB7 L+R"},
        {star, asStar, false,
         "\xE2\x98\x85 igualada \xE2\x88\x92"
         "2.5 dB \xC2\xB7 CAPTURA \xC2\xB7 3 min 25 s \xC2\xB7 8192 \xC2\xB7 Hann "
         "\xC2\xB7 48 kHz \xC2\xB7 L+R"},
        {take, plain, true,
         "offset +1.5 dB \xC2\xB7 TAKE \xC2\xB7 RT AVERAGE \xC2\xB7 4096 \xC2\xB7 Blackman-Harris \xC2\xB7 "
         "44.1 kHz "
         "\xC2\xB7 MID"},
        {take, taking, false,
         "TOMANDO\xE2\x80\xA6 \xC2\xB7 desplazada +1.5 dB \xC2\xB7 TOMA \xC2\xB7 MEDIA T. REAL \xC2\xB7 4096 "
         "\xC2\xB7 "
         "Blackman-Harris \xC2\xB7 44.1 kHz \xC2\xB7 MID"},
        {file, plain, true, "FILE \xC2\xB7 AVERAGE"},
        {unknown, plain, true, ""},
        {star, capturing, true,
         "CAPTURING \xC2\xB7 SECTION 2 \xC2\xB7 42 s \xC2\xB7 8192 \xC2\xB7 Hann \xC2\xB7 48 kHz \xC2\xB7 "
         "L+R"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::dataLine(c.trace, c.state, c.english), utf8(c.line)) << c.line;

    // The rate is shown in kHz with one decimal: 88200 is shown as 88.2 kHz.
    EXPECT_EQ(ui::rateText(88200.0), "88.2 kHz");
    // -0.04 rounds to zero and is written without a sign.
    EXPECT_EQ(ui::offsetText(-0.04), "0.0 dB");
}

TEST(TracesPanel, NoticesKeepTheirTimeAndTheirUndoWhileAnAudioFileIsAnalysed)
{
    TracesInstance a;
    a.store().setTrace(4, flatTrace(-20.0, 0, "Guitars"));
    a.store().setTrace(5, flatTrace(-20.0, 0, "Bass with a name that fills its 32"));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;
    // 29 minutes at 192 kHz with the largest blocks at the largest overlap: far longer to analyse than
    // this test lasts, on any machine.
    const auto wav = writeSparseWav(folder.file("long.wav"), 192000.0, (juce::int64) 29 * 60 * 192000);
    auto view = a.processor().currentView();
    view.resolution = 5;
    view.overlap = 95.0;
    a.processor().setView(view);

    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t)
    { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    // Analysis counts as running only while the processor reports progress of at least 0 and the
    // panel shows progress text.
    const auto analysing = [&]
    { return a.processor().audioProgress() >= 0.0 && panel.progress().isNotEmpty(); };

    // AudioRefusal::None means the file was accepted. Progress starts at 0 % with no notice.
    ASSERT_EQ(panel.loadAudio(wav, -1), gv::AudioRefusal::None);
    EXPECT_EQ(panel.progress(), utf8("Analyzing\xE2\x80\xA6 0 %"));
    EXPECT_TRUE(panel.message().isEmpty());
    const auto started = Clock::now();
    // This wait only serves as a 3 s timer that keeps refreshing the content; its result is not
    // checked.
    a.waitFor([&] { return since(started) >= 3000.0; }, 10000);
    ASSERT_TRUE(analysing()) << "still analysing 3 s in";

    // A replacement 3 s into the analysis: its notice and UNDO stay while the progress moves beside them.
    a.store().replaceRow(4, flatTrace(-35.0, 0, "Guitars 2"));
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isNotEmpty(); }));
    EXPECT_EQ(panel.message(), "Guitars 2 replaced");
    const auto shown = Clock::now();
    // The wait ends early if the notice changes or UNDO goes, or else after 1 s; the checks below
    // then tell which happened.
    EXPECT_TRUE(a.waitFor(
        [&]
        {
            return panel.message() != "Guitars 2 replaced" || !panel.undoButton.isVisible() ||
                   since(shown) > 1000.0;
        }));
    EXPECT_EQ(panel.message(), "Guitars 2 replaced") << "a second later";
    ASSERT_TRUE(panel.undoButton.isVisible());
    ASSERT_TRUE(analysing());
    a.click(panel.undoButton);
    EXPECT_EQ(a.rows()[4].name, "Guitars") << "UNDO works while the file is analysed";
    EXPECT_TRUE(panel.message().isEmpty());

    // Another one, whose notice with UNDO and the M+S notice added to it keep their whole 6 seconds.
    a.store().replaceRow(5, flatTrace(-35.0, 0, "Bass with a name that fills its"));
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isNotEmpty(); }));
    const auto second = Clock::now();
    ++a.store().noRowForS;
    ASSERT_TRUE(a.waitFor([&] { return panel.message().contains("for S"); }));
    const auto notice = panel.message();
    EXPECT_EQ(notice, utf8("Bass with a name that fills its replaced \xC2\xB7 No free row for S"));

    // The text is cut before UNDO, which stands before the progress.
    const auto image = render(panel);
    saveRender(image, "traces-panel-notice-during-analysis");
    const auto undo = panel.undoButton.getBounds();
    // UNDO must end before the progress text, which is right-aligned 12 px in from the panel's
    // edge.
    EXPECT_LT(undo.getRight(),
              TracesPanel::kWidth - 12 - (int) ui::bold(14.0f).getStringWidthFloat(panel.progress()));
    // The notice colour is found in the 50 px just left of UNDO, but not in UNDO's area or the 9
    // px before it. The progress's dim text lies right of UNDO, up to 12 px from the 640 px edge.
    EXPECT_TRUE(anyNear(image, {undo.getX() - 60, undo.getY(), 50, undo.getHeight()}, ui::live, 16))
        << "the notice runs up to UNDO";
    EXPECT_FALSE(
        anyNear(image, {undo.getX() - 9, undo.getY(), undo.getWidth() + 9, undo.getHeight()}, ui::live, 16))
        << "and not under it";
    EXPECT_TRUE(
        anyNear(image, {undo.getRight() + 10, undo.getY(), 640 - 12 - undo.getRight() - 10, undo.getHeight()},
                ui::textDim, 40))
        << "the progress beside it";

    // kept latches false at the first poll within 5 s where the notice, UNDO or the analysis is
    // gone, and the wait then stops early.
    bool kept = true;
    a.waitFor(
        [&]
        {
            kept = kept && (since(second) > 5000.0 ||
                            (panel.message() == notice && panel.undoButton.isVisible() && analysing()));
            return !kept || since(second) > 5000.0;
        },
        20000);
    EXPECT_TRUE(kept) << "notice, UNDO and progress together for 5 s; message now: " << panel.message();
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isEmpty(); }, 20000));
    // The notice is gone no sooner than 5.5 s after it appeared, so a notice with UNDO lasts about
    // 6 s even while the file is being analysed.
    EXPECT_GE(since(second), 5500.0) << "a notice with UNDO lasts 6 s";
    EXPECT_FALSE(panel.undoButton.isVisible());
    EXPECT_TRUE(analysing()) << "the progress outlives the notice";
}
