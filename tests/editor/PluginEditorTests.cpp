/*
 * Runs the plugin editor as a host and a user would: opens editors on processors, clicks through
 * Pointer on an OnScreen content, feeds audio blocks on the analysis audio clock and pumps the
 * message loop. Each test then checks processor state, button states, layout rectangles and
 * rendered pixels against the design. Language, tips and theme are process-wide, so the tests that
 * switch them hold a Preferences guard, which puts them back when it is destroyed. The helpers at
 * the end collect every tooltip text and measure lines of ink, so that tooltip drawing can be
 * compared with plain text.
 */
#include "GuiTestSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "ScratchFolder.h"
#include "UiPrefs.h"
#include "traces/TraceGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace
{

/** A processor with its editor, the way a host holds them. */
struct Instance
{
    // Owns the processor, with the editor held beside it, and the editor created only on open().
    Instance() : processor(std::make_unique<GrivoAudioProcessor>()) {}

    GrivoAudioProcessorEditor& open()
    {
        // The static_cast relies on createEditor returning this editor type. Calling open() again
        // replaces the earlier editor.
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(processor->createEditor()));
        return *editor;
    }

    GrivoContent& content() { return editor->getContent(); }

    // The editor is released first, while the processor it refers to still exists.
    ~Instance() { editor = nullptr; }

    std::unique_ptr<GrivoAudioProcessor> processor;
    std::unique_ptr<GrivoAudioProcessorEditor> editor;
};

juce::Point<float> centreOf(const juce::Component& c)
{
    // The centre is in the parent's coordinates, so it is a click point on content only for
    // content's direct children. Nested controls add their parent's position.
    return c.getBoundsInParent().getCentre().toFloat();
}

/** Whether two pictures differ anywhere in an area. */
bool differ(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Returns at the first differing pixel; an empty area gives false.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
}

/** Resets the process-wide preferences the tests switch. */
struct Preferences
{
    // Turns on English and tips, selects theme 0 and applies it, so a test that switched them
    // leaves no trace for the next test.
    ~Preferences()
    {
        ui::setLangEn(true);
        ui::setTipsOn(true);
        ui::setThemeId(0);
        ui::applyTheme(false);
    }
};

} // namespace

TEST(Editor, OpensAtTheSavedSizeOrScaleAndScalesTheDesign)
{
    {
        Instance a;
        // A saved size of 2000 by 1280 takes precedence over the saved scale of 1. The scale is
        // derived from it: 2000 / 1000 gives 2, and the content keeps its 1000 by 640 design size
        // under a transform of 2.
        a.processor->setEditorGeometry(1.0, 2000, 1280);
        auto& editor = a.open();
        EXPECT_EQ(editor.getWidth(), 2000);
        EXPECT_EQ(editor.getHeight(), 1280);
        EXPECT_EQ(a.content().getBounds(), juce::Rectangle<int>(0, 0, 1000, 640));
        EXPECT_FLOAT_EQ(a.content().getTransform().mat00, 2.0f);
        EXPECT_DOUBLE_EQ(a.processor->editorScale(), 2.0);
    }
    {
        Instance b;
        // With no saved size the scale decides: 1.5 gives 1500 by 960.
        b.processor->setEditorGeometry(1.5, 0, 0);
        auto& editor = b.open();
        EXPECT_EQ(editor.getWidth(), 1500);
        EXPECT_EQ(editor.getHeight(), 960);

        // Wider proportions give the content more logical width; the settings panel stays centred.
        editor.setSize(1500, 640);
        // At height 640 the scale is 640 / 640 = 1, so the extra width becomes logical width
        // rather than magnification.
        EXPECT_DOUBLE_EQ(b.processor->editorScale(), 1.0);
        EXPECT_EQ(b.content().getBounds(), juce::Rectangle<int>(0, 0, 1500, 640));
        // A 14 margin on each side: 1500 - 28 = 1472 wide.
        EXPECT_EQ(b.content().spectrum.getBounds(), juce::Rectangle<int>(14, 48, 1472, 418));
        // The 972-wide panel is centred in the 1472-wide spectrum: 14 + 250 = 264.
        EXPECT_EQ(b.content().settingsPanel.getX(), 14 + (1472 - 972) / 2);
        EXPECT_EQ(b.processor->editorWidth(), 1500);
        EXPECT_EQ(b.processor->editorHeight(), 640);

        auto* limits = editor.getConstrainer();
        ASSERT_NE(limits, nullptr);
        // The limits are 0.75 and 3 times the 1000 by 640 design.
        EXPECT_EQ(limits->getMinimumWidth(), 750);
        EXPECT_EQ(limits->getMinimumHeight(), 480);
        EXPECT_EQ(limits->getMaximumWidth(), 3000);
        EXPECT_EQ(limits->getMaximumHeight(), 1920);

        // Below the design size the scale stops at 0.75 and the content keeps its design size.
        editor.setSize(600, 300);
        // 600 by 300 lies below the minimum, so the size is held at 750 by 480 and the scale stops
        // at 0.75.
        EXPECT_DOUBLE_EQ(b.processor->editorScale(), 0.75);
        EXPECT_EQ(b.content().getBounds(), juce::Rectangle<int>(0, 0, 1000, 640));
    }
    {
        Instance c;
        // A scale of 7 with a 4000 by 100 size must open at 2 times the design.
        c.processor->setEditorGeometry(7.0, 4000, 100);
        auto& editor = c.open();
        EXPECT_EQ(editor.getWidth(), 2000) << "scale clamped to 2";
        EXPECT_EQ(editor.getHeight(), 1280);
    }
}

TEST(Editor, SourceButtonsFollowTheMultiRules)
{
    Instance a;
    a.open();
    auto& content = a.content();
    OnScreen screen(content);
    Pointer mouse(content);
    // Index 0 is L+R, 5 is M+S and 6 is the MULTI toggle.
    auto& lr = content.sourceButtons[0];
    auto& ms = content.sourceButtons[5];
    auto& multi = content.sourceButtons[6];

    mouse.click(centreOf(content.sourceButtons[3]));
    EXPECT_EQ(a.processor->currentView().source, 3);
    EXPECT_TRUE(content.sourceButtons[3].getToggleState());

    // Sets the MULTI mask to L+R alone before MULTI is switched on.
    auto v = a.processor->currentView();
    v.multiSrc = 1;
    a.processor->setView(v);
    mouse.click(centreOf(multi));
    EXPECT_TRUE(a.processor->currentView().multi);
    EXPECT_TRUE(multi.getToggleState());
    // M+S is hidden while MULTI is on.
    EXPECT_FALSE(ms.isVisible());
    EXPECT_TRUE(lr.getToggleState());
    EXPECT_FALSE(content.sourceButtons[3].getToggleState()) << "in MULTI the buttons show the mask";

    // Clicking the only lit source in MULTI would empty the mask, so the mask stays 1.
    mouse.click(centreOf(lr));
    EXPECT_EQ(a.processor->currentView().multiSrc, 1) << "the last curve stays on";
    EXPECT_TRUE(lr.getToggleState());

    mouse.click(centreOf(content.sourceButtons[4]));
    // Each button sets its own bit: button 4 is 1 << 4 = 16, so the mask becomes 1 | 16 = 17, and
    // clicking L+R clears bit 0, leaving 16.
    EXPECT_EQ(a.processor->currentView().multiSrc, 1 | 16);
    mouse.click(centreOf(lr));
    EXPECT_EQ(a.processor->currentView().multiSrc, 16);
    EXPECT_FALSE(lr.getToggleState());
    // The tooltip text of the unlit L+R button in MULTI.
    EXPECT_TRUE(lr.getTooltip().contains("STEREO"));

    // M+S while MULTI is on (hidden, so the action itself) sets the source and leaves MULTI on.
    content.sourceAction(5);
    EXPECT_EQ(a.processor->currentView().source, 5);
    EXPECT_TRUE(a.processor->currentView().multi);

    mouse.click(centreOf(multi));
    EXPECT_FALSE(a.processor->currentView().multi);
    EXPECT_TRUE(ms.isVisible());
    EXPECT_TRUE(ms.getToggleState());
    EXPECT_FALSE(lr.getTooltip().contains("STEREO"));
}

TEST(Editor, FreezeMakesNoUndoStepButSourcesDo)
{
    Instance a;
    a.open();
    auto& content = a.content();
    OnScreen screen(content);
    Pointer mouse(content);

    // Nothing has been done yet, so there is nothing to undo.
    EXPECT_FALSE(content.undoButton.isEnabled());
    mouse.click(centreOf(content.freezeButton));
    EXPECT_TRUE(a.processor->currentView().freeze);
    EXPECT_TRUE(content.freezeButton.getToggleState());
    EXPECT_FALSE(a.processor->canUndo());
    EXPECT_FALSE(content.undoButton.isEnabled());

    // A source change is an undo step, unlike freeze.
    mouse.click(centreOf(content.sourceButtons[1]));
    EXPECT_TRUE(content.undoButton.isEnabled());
    mouse.click(centreOf(content.undoButton));
    EXPECT_EQ(a.processor->currentView().source, 0);
    EXPECT_TRUE(content.redoButton.isEnabled());
    EXPECT_FALSE(content.undoButton.isEnabled());
    mouse.click(centreOf(content.redoButton));
    EXPECT_EQ(a.processor->currentView().source, 1);
    EXPECT_TRUE(content.sourceButtons[1].getToggleState());

    // A/B: the first switch keeps the settings; B lights.
    mouse.click(centreOf(content.bButton));
    EXPECT_TRUE(content.bButton.getToggleState());
    EXPECT_FALSE(content.aButton.getToggleState());
    // Source 2 is chosen in B only; going back to A must bring back A's source 1.
    mouse.click(centreOf(content.sourceButtons[2]));
    mouse.click(centreOf(content.aButton));
    EXPECT_EQ(a.processor->currentView().source, 1);
    EXPECT_TRUE(content.sourceButtons[1].getToggleState());
}

TEST(Editor, EscapeStopsListeningOrIsPassedOnAndTheAboutBoxOpensFromTheEmblem)
{
    Instance a;
    a.open();
    auto& content = a.content();
    // Escape is reported as unhandled when nothing is listening, leaving it to the host.
    EXPECT_FALSE(content.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));

    content.spectrum.startListening(440.0);
    // A shifted Escape is not taken and leaves listening on.
    EXPECT_FALSE(
        content.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(content.spectrum.isListening());
    // Only a plain Escape while listening is consumed, and it stops listening.
    EXPECT_TRUE(content.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(content.spectrum.isListening());
    EXPECT_FALSE(content.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));

    OnScreen screen(content);
    Pointer mouse(content);
    // Content coordinates in the top bar; 20, 20 is on the emblem and 130, 20 beyond the wordmark.
    mouse.click({130.0f, 20.0f});
    EXPECT_EQ(content.openDialog(), nullptr) << "outside the emblem and wordmark";
    mouse.click({20.0f, 20.0f});
    ASSERT_NE(content.openDialog(), nullptr);
    EXPECT_EQ(content.openDialog()->getName(), "Grivo");
    EXPECT_TRUE(content.openDialog()->isCurrentlyModal());

    // Dismissing the dialog finishes on the message loop, hence the pumping before the check.
    content.openDialog()->exitModalState(0);
    pumpMessages(60);
    EXPECT_EQ(content.openDialog(), nullptr);
}

TEST(Editor, LanguageAndTipsReachEveryOpenEditorWithinOneTick)
{
    Preferences restore;
    ui::setLangEn(true);
    Instance a, b;
    a.open();
    b.open();
    // Both editors start from English captions.
    a.content().refresh();
    b.content().refresh();
    EXPECT_EQ(b.content().freezeButton.getButtonText(), "FREEZE");

    OnScreen screen(a.content());
    Pointer mouse(a.content());
    // The click changes the process-wide language, so a's own captions switch at once.
    mouse.click(centreOf(a.content().langButton));
    EXPECT_EQ(a.content().langButton.getButtonText(), "ES");
    EXPECT_EQ(a.content().freezeButton.getButtonText(), "CONGELAR");

    // The second editor has no click of its own; one refresh, as its timer would run it, brings it
    // the new language.
    b.content().refresh();
    EXPECT_EQ(b.content().freezeButton.getButtonText(), "CONGELAR");
    EXPECT_EQ(b.content().settingsButton.getButtonText(), "AJUSTES");
    EXPECT_EQ(b.content().langButton.getButtonText(), "ES");

    mouse.click(centreOf(a.content().tipsButton));
    EXPECT_FALSE(ui::tipsOn());
    EXPECT_FALSE(a.content().tipsButton.getToggleState());
    // The tips button carries the ID the tooltip window looks up.
    EXPECT_EQ(a.content().tipsButton.getComponentID(), LangTooltipWindow::kTipsButtonId);
}

TEST(Editor, AThemeChangeReachesEveryOpenEditorThroughItsListener)
{
    Preferences restore;
    Instance a, b;
    a.open();
    b.open();

    // Views paint from the theme's colours in force whoever applied them; what only the editor's own
    // listener renews is its look-and-feel, its emblem and the colours its controls take from a
    // look-and-feel change.
    ui::setThemeId(4);
    // Applied without going through either editor; each editor's theme listener must renew its own
    // look-and-feel.
    ui::applyTheme(false);
    const auto& light = gv::themeColours(4);
    for (auto* content : {&a.content(), &b.content()})
    {
        auto& lnf = content->lookAndFeel();
        EXPECT_EQ(lnf.findColour(juce::PopupMenu::backgroundColourId), light.panel2);
        EXPECT_EQ(lnf.findColour(juce::PopupMenu::textColourId), light.text);
        EXPECT_EQ(lnf.findColour(juce::TextButton::textColourOffId), light.textDim);

        // The FREQ HI knob's text entry is found as a TextEditor child; the last one found is
        // kept.
        auto* knob = content->settingsPanel.findChildWithID("FREQ HI");
        ASSERT_NE(knob, nullptr);
        juce::TextEditor* entry = nullptr;
        for (auto* child : knob->getChildren())
            if (auto* e = dynamic_cast<juce::TextEditor*>(child))
                entry = e;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->findColour(juce::TextEditor::backgroundColourId), light.panel2);
        EXPECT_EQ(entry->findColour(juce::TextEditor::textColourId), light.live);

        const auto image = render(*content);
        // 600, 5 lies in the top bar's background, away from any control.
        EXPECT_TRUE(near(image.getPixelAt(600, 5), light.bg)) << describe(image.getPixelAt(600, 5));
        // The emblem area must show the theme's emblem colours and not those of theme 0.
        EXPECT_TRUE(anyNear(image, {14, 8, 28, 30}, juce::Colour(0xff9a7838), 12))
            << "the emblem's darker gold";
        EXPECT_FALSE(anyNear(image, {14, 8, 28, 30}, juce::Colour(0xffd7b579), 12));
    }
    saveRender(render(b.content()), "editor-after-theme-change");
}

TEST(Editor, TheMessageLoopBringsANewSnapshotToTheViewsWithinAFewTicks)
{
    Instance a;
    // On the audio clock the analysis advances only when stepOnAudioClock is called, so the loops
    // below drain it after each block.
    a.processor->analysis.useAudioClock(true);
    a.processor->prepareToPlay(48000.0, 480);
    a.open();
    auto& content = a.content();
    pumpMessages(100);
    const auto before = render(content.spectrum);
    // Before any audio the meter shows no signal.
    ASSERT_LT(content.meterStrip.snapshot.peakDb, -100.0);

    // Half a second of a -20 dBFS sine at 1 kHz; the analysis publishes on the audio clock, and nothing
    // here calls the editor: only its timer, run by the message loop as a host runs it, can pick it up.
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    // 50 blocks of 480 samples at 48 kHz is 0.5 s; amplitude 0.1 is -20 dBFS.
    for (int block = 0; block < 50; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                buffer.setSample(ch, i,
                                 0.1f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                         (block * 480 + i) / 48000.0));
        a.processor->processBlock(buffer, midi);
        while (a.processor->analysis.stepOnAudioClock())
        {
        }
    }

    // Waits at most 10 s of wall time for the editor's timer to pick up the new snapshot, pumping
    // the message loop in slices of 10.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (content.meterStrip.snapshot.peakDb < -30.0 &&
           juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
        pumpMessages(10);
    EXPECT_NEAR(content.meterStrip.snapshot.peakDb, -20.0, 0.5);
    EXPECT_FALSE(content.scope.points.empty());
    EXPECT_TRUE(content.scope.stereo);
    // Compares only the plot area, where the curve is drawn.
    const auto plot = content.spectrum.plotArea().toNearestInt();
    EXPECT_TRUE(differ(render(content.spectrum), before, plot)) << "the spectrum shows the new curve";
}

TEST(Editor, SettingsPanelEditsGoThroughTheProcessorWithUndoSteps)
{
    Instance a;
    a.open();
    auto& content = a.content();
    OnScreen screen(content);
    Pointer mouse(content);

    mouse.click(centreOf(content.settingsButton));
    ASSERT_TRUE(content.settingsPanel.isVisible());
    EXPECT_TRUE(content.settingsButton.getToggleState());
    // The panel takes the spectrum's place at the design size: 14, 48 with 972 by 418.
    EXPECT_EQ(content.settingsPanel.getBounds(), juce::Rectangle<int>(14, 48, 972, 418));

    const bool filled = a.processor->currentView().filled;
    auto* toggle = content.settingsPanel.findChildWithID("FILLED");
    ASSERT_NE(toggle, nullptr);
    // The panel's children are in panel coordinates, so the panel's position is added to make a
    // content click point.
    mouse.click(content.settingsPanel.getPosition().toFloat() + toggle->getBounds().getCentre().toFloat());
    EXPECT_NE(a.processor->currentView().filled, filled);
    EXPECT_TRUE(content.undoButton.isEnabled());

    content.settingsPanel.setTab(1);
    // Found after switching to tab 1; there it turns off the first warning.
    auto* wide = content.settingsPanel.findChildWithID("Wide lows");
    mouse.click(content.settingsPanel.getPosition().toFloat() + wide->getBounds().getCentre().toFloat());
    EXPECT_FALSE(a.processor->currentWarnings().warnOn[0]);

    // Undo reaches the open panel at once.
    mouse.click(centreOf(content.undoButton));
    // The undo restores the warning, and the open panel's toggle must show it without being
    // reopened.
    EXPECT_TRUE(a.processor->currentWarnings().warnOn[0]);
    EXPECT_TRUE(static_cast<juce::Button*>(wide)->getToggleState());

    mouse.click(centreOf(content.settingsButton));
    EXPECT_FALSE(content.settingsPanel.isVisible());
}

TEST(Editor, APresetWithAForeignRootIsIgnoredWithoutAMessage)
{
    // Writes into the real preset folder, so the test creates the folder and removes it at the
    // end.
    const auto folder = gv::presetFolder();
    ASSERT_TRUE(folder.createDirectory());
    const auto foreign = folder.getChildFile("foreign.gpreset");
    // A well-formed XML file whose root is not the expected preset element.
    ASSERT_TRUE(foreign.replaceWithText("<?xml version=\"1.0\"?>\n<OTHER source=\"3\"/>\n"));

    Instance a;
    a.open();
    auto& content = a.content();
    OnScreen screen(content);
    Pointer mouse(content);
    const auto before = a.processor->currentView();

    mouse.click(centreOf(content.presetsButton));
    auto* menu = waitForMenu();
    ASSERT_NE(menu, nullptr);
    // Moves down the menu by position to the entry the test picks and takes it with Return.
    for (int i = 0; i < 3; ++i)
        menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    waitForNoMenu();

    // The view is unchanged, no undo step was made, and no dialog or modal component is left.
    EXPECT_EQ(a.processor->currentView().source, before.source);
    EXPECT_FALSE(a.processor->canUndo());
    EXPECT_EQ(content.openDialog(), nullptr);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    folder.getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST(Editor, RefreshRepaintsOnlyWhenSomethingIsNewAndShowsLagging)
{
    Instance a;
    a.processor->analysis.useAudioClock(true);
    a.processor->prepareToPlay(48000.0, 512);
    a.open();
    auto& content = a.content();

    // The first refresh takes whatever is pending, so its count is the baseline.
    content.refresh();
    const auto after = content.repaintCount();
    content.refresh();
    content.refresh();
    EXPECT_EQ(content.repaintCount(), after) << "nothing new";

    auto v = a.processor->currentView();
    // A view change is something new, so exactly one repaint follows.
    v.slope = 3.0;
    a.processor->setView(v);
    content.refresh();
    EXPECT_EQ(content.repaintCount(), after + 1);

    // Far more audio than the FIFO holds, with no analysis in between: samples are dropped.
    EXPECT_FALSE(content.isLagging());
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // 2000 blocks of 512 samples, about 21 s at 48 kHz, are fed before the analysis takes a single
    // step.
    for (int i = 0; i < 2000; ++i)
        a.processor->processBlock(buffer, midi);
    while (a.processor->analysis.stepOnAudioClock())
    {
    }
    content.refresh();
    // The snapshot after draining reports the dropped samples, and the editor shows lagging.
    EXPECT_GT(content.snapshot().dropped, 0);
    EXPECT_TRUE(content.isLagging());
}

TEST(Editor, TopBarStandsWhereTheLayoutPutsItAtEveryScale)
{
    for (const int width : {1000, 1500})
    {
        Instance a;
        auto& editor = a.open();
        // Keeps the design's proportions, so the scale is width / 1000: 1 or 1.5.
        editor.setSize(width, width * 640 / 1000);
        const float s = (float) width / 1000.0f;
        auto& content = a.content();

        struct Case
        {
            juce::Component* button;
            int x, w;
        };
        // Design-space rectangles; the content's transform does the scaling, so the bounds are the
        // same at both widths.
        const Case cases[] = {
            {&content.sourceButtons[0], 184, 34}, {&content.sourceButtons[1], 220, 24},
            {&content.sourceButtons[2], 246, 24}, {&content.sourceButtons[3], 272, 38},
            {&content.sourceButtons[4], 312, 38}, {&content.sourceButtons[5], 352, 38},
            {&content.sourceButtons[6], 392, 46}, {&content.langButton, 950, 36},
            {&content.settingsButton, 868, 78},   {&content.tracesButton, 786, 78},
            {&content.freezeButton, 702, 80},     {&content.redoButton, 666, 28},
            {&content.undoButton, 636, 28},       {&content.bButton, 600, 28},
            {&content.aButton, 570, 28},          {&content.presetsButton, 486, 78},
            {&content.tipsButton, 456, 26},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.button->getBounds(), juce::Rectangle<int>(c.x, 12, c.w, 24)) << c.x;

        // Pixels of the whole editor: the lit L+R and A buttons and the tips button (tips on) are pills
        // in panel2; the unlit B button shows the background.
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        saveRender(image, "editor-" + juce::String(width));
        // Reads a pixel at a design point by scaling it, e.g. 184 + 5 at scale 1.5 reads x = 284.
        const auto at = [&](int x, int y)
        { return image.getPixelAt(juce::roundToInt(x * s), juce::roundToInt(y * s)); };
        EXPECT_TRUE(near(at(184 + 5, 24), ui::panel2)) << describe(at(184 + 5, 24));
        EXPECT_TRUE(near(at(570 + 6, 24), ui::panel2)) << describe(at(570 + 6, 24));
        EXPECT_TRUE(near(at(456 + 6, 24), ui::panel2)) << describe(at(456 + 6, 24));
        EXPECT_TRUE(near(at(600 + 6, 24), ui::bg)) << describe(at(600 + 6, 24));
        EXPECT_TRUE(anyNear(image, juce::Rectangle<int>(52, 8, 80, 30) * s, ui::text, 30)) << "wordmark";

        // The bottom row: each view fills exactly its rectangle (scaled), the gaps show the background.
        const juce::Rectangle<int> views[] = {
            {14, 476, 170, 150}, {194, 476, 480, 150}, {684, 476, 302, 150}};
        EXPECT_EQ(content.scope.getBounds(), views[0]);
        EXPECT_EQ(content.meterStrip.getBounds(), views[1]);
        EXPECT_EQ(content.chips.getBounds(), views[2]);
        for (const auto& r : views)
        {
            // Three pixels in from a view's bottom corners is the view's panel; four outside it is
            // the background.
            EXPECT_TRUE(near(at(r.getRight() - 3, r.getBottom() - 3), ui::panel)) << r.toString();
            EXPECT_TRUE(near(at(r.getX() + 3, r.getBottom() - 3), ui::panel)) << r.toString();
            EXPECT_TRUE(near(at(r.getX() - 4, r.getCentreY()), ui::bg)) << r.toString();
            EXPECT_TRUE(near(at(r.getCentreX(), r.getY() - 4), ui::bg)) << r.toString();
        }
        // The bottom margin under the views.
        EXPECT_TRUE(near(at(500, 640 - 6), ui::bg));
    }
}

TEST(Editor, CaptionsFitTheirButtonsInEveryThemeAndLanguage)
{
    Preferences restore;
    Instance a;
    a.open();
    auto& content = a.content();
    // Opens the settings panel so its buttons are visible and take part in the checks.
    content.openSettings(0);

    // Five themes times two languages, each applied before the refresh that rebuilds the captions.
    for (int theme = 0; theme < 5; ++theme)
    {
        for (const bool english : {true, false})
        {
            ui::setThemeId(theme);
            ui::applyTheme(false);
            ui::setLangEn(english);
            content.refresh();

            std::vector<juce::TextButton*> buttons;
            for (auto& b : content.sourceButtons)
                buttons.push_back(&b);
            for (auto* b :
                 {&content.freezeButton, &content.langButton, &content.settingsButton, &content.presetsButton,
                  &content.aButton, &content.bButton, &content.tipsButton, &content.tracesButton})
                buttons.push_back(b);
            for (auto* c : content.settingsPanel.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*>(c))
                    buttons.push_back(b);

            const auto where = juce::String(theme) + (english ? " en " : " es ");
            for (auto* b : buttons)
            {
                // The font the look-and-feel uses for this button at its height; the caption plus
                // 6 must fit the width.
                const auto font = content.lookAndFeel().getTextButtonFont(*b, b->getHeight());
                EXPECT_LE(font.getStringWidthFloat(b->getButtonText()) + 6.0f, (float) b->getWidth())
                    << where << b->getButtonText();
            }
            // Only visible buttons with the same parent are compared, since bounds are in the
            // parent's coordinates.
            for (size_t i = 0; i < buttons.size(); ++i)
                for (size_t j = i + 1; j < buttons.size(); ++j)
                    if (buttons[i]->getParentComponent() == buttons[j]->getParentComponent() &&
                        buttons[i]->isVisible() && buttons[j]->isVisible())
                        EXPECT_FALSE(buttons[i]->getBounds().intersects(buttons[j]->getBounds()))
                            << where << buttons[i]->getButtonText() << " / " << buttons[j]->getButtonText();

            saveRender(render(content), "editor-theme" + juce::String(theme) + (english ? "-en" : "-es"));
        }
    }
}

TEST(Editor, MeterViewsShowTheLatestSnapshotAndResetReachesTheProcessor)
{
    Instance a;
    a.processor->analysis.useAudioClock(true);
    a.processor->prepareToPlay(48000.0, 480);
    a.open();
    auto& content = a.content();

    // One second of a -20 dBFS sine, 1 kHz on the left and 2 kHz on the right, on the audio clock.
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    // 100 blocks is one second at 48 kHz: 1 kHz on the left, 2 kHz on the right, both at -20 dBFS
    // peak.
    for (int block = 0; block < 100; ++block)
    {
        for (int i = 0; i < 480; ++i)
        {
            const double t = (block * 480 + i) / 48000.0;
            buffer.setSample(0, i,
                             0.1f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
            buffer.setSample(1, i,
                             0.1f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 2000.0 * t));
        }
        a.processor->processBlock(buffer, midi);
        while (a.processor->analysis.stepOnAudioClock())
        {
        }
    }
    content.refresh();

    EXPECT_FALSE(content.scope.points.empty());
    EXPECT_NEAR(content.meterStrip.snapshot.peakDb, -20.0, 0.5);
    EXPECT_NEAR(content.meterStrip.snapshot.integrated, -19.0, 1.0); // K-weighting lifts 2 kHz
    // The radar takes its minutes from the view and its target from the warnings.
    EXPECT_EQ(content.meterStrip.radar.minutes, a.processor->currentView().radarMin);
    EXPECT_DOUBLE_EQ(content.meterStrip.radar.target, a.processor->currentWarnings().lufsTarget);
    EXPECT_EQ(content.chips.history.size(), content.snapshot().history.size());
    EXPECT_TRUE(content.meterStrip.resetButton.getToggleState());

    OnScreen screen(content);
    Pointer mouse(content);
    // The reset button sits inside the meter strip, so the strip's position is added to its
    // centre.
    mouse.click(content.meterStrip.getPosition().toFloat() +
                content.meterStrip.resetButton.getBoundsInParent().getCentre().toFloat());
    // The reset goes to the analysis' meter mailbox; both values fall to their floors.
    EXPECT_LE(a.processor->analysis.meterMailbox.integratedLufs.load(), -100.0f);
    EXPECT_LE(a.processor->analysis.meterMailbox.maxPeakDb.load(), -240.0f);
}

namespace
{
/** A 16-bit WAV of silence at 44.1 kHz. */
juce::File writeSilentWav(const juce::File& file, int channels, int frames)
{
    // A FileOutputStream on an existing file writes after its end, so the file is deleted first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, (unsigned) channels, 16, {}, 0));
    // At least one frame, so the buffer is never empty; with frames of 0 only the header is
    // written.
    juce::AudioBuffer<float> silence(channels, std::max(frames, 1));
    silence.clear();
    if (writer != nullptr && frames > 0)
        writer->writeFromAudioSampleBuffer(silence, 0, frames);
    return file;
}
} // namespace

TEST(Editor, AudioDroppedOnTheSpectrumSaysThereWhyItWasNotTaken)
{
    Preferences preferences;
    // The scratch folder holds every file dropped below and is deleted at the end.
    const auto dir = gvtest::makeScratchFolder("grivo-drop");
    ASSERT_TRUE(dir.isDirectory());
    const auto text = dir.getChildFile("notes.wav");
    // Text under an audio file name, so it must fail on reading, not on its name.
    text.replaceWithText("not audio at all");

    Instance a;
    a.processor->prepareToPlay(48000.0, 512);
    a.open();
    auto& content = a.content();
    auto& spectrum = content.spectrum;
    const auto plot = spectrum.plotArea().toNearestInt();
    // The line above "analysis lagging" at the bottom right of the plot.
    const juce::Rectangle<int> noteLine(plot.getRight() - 310, plot.getBottom() - 40, 300, 16);
    const auto bare = render(spectrum);

    const struct
    {
        juce::File file;
        bool english;
        const char* message;
    } cases[] = {
        {writeSilentWav(dir.getChildFile("surround.wav"), 5, 20000), true, "Mono or stereo audio only"},
        {text, false, "No se pudo leer el audio"},
        {writeSilentWav(dir.getChildFile("short.wav"), 2, 1000), true, "Audio too short"},
        {dir.getChildFile("gone.wav"), true, "Could not read the audio"},
    };
    for (const auto& c : cases)
    {
        ui::setLangEn(c.english);
        const juce::StringArray files(c.file.getFullPathName());
        // Every case is offered to the drop, so the refusal comes from reading, not from the drag
        // test.
        ASSERT_TRUE(spectrum.isInterestedInFileDrag(files)) << c.message;
        spectrum.filesDropped(files, 300, 200);
        ASSERT_NE(spectrum.note().en, nullptr) << c.message;
        // The note holds both languages; the one in force is compared.
        EXPECT_STREQ(c.english ? spectrum.note().en : spectrum.note().es, c.message);
        const auto image = render(spectrum);
        EXPECT_TRUE(differ(image, bare, noteLine)) << c.message;
        saveRender(image, juce::String("spectrum-drop-") + c.file.getFileNameWithoutExtension());
        // The note itself, in the language of the moment, as the same text in the same font draws it.
        const auto area = spectrum.plotArea().reduced(10.0f, 8.0f).withTrimmedBottom(16.0f);
        for (const float scale : {1.0f, 2.0f})
            EXPECT_GE(textMatch(scale == 1.0f ? image : render(spectrum, scale), scale, ui::live,
                                juce::String::fromUTF8(c.message), ui::bold(10.5f), area,
                                juce::Justification::bottomRight),
                      0.9f)
                << c.message << " at " << scale;
    }
    // No refused file may start an analysis; -1 means none is running.
    EXPECT_EQ(a.processor->audioProgress(), -1.0) << "nothing was started";

    // A file that is taken clears the message; when its result finds every row taken, it says so.
    ui::setLangEn(true);
    spectrum.filesDropped(
        juce::StringArray(writeSilentWav(dir.getChildFile("good.wav"), 2, 20000).getFullPathName()), 300,
        200);
    // A taken file clears the earlier note at once.
    EXPECT_EQ(spectrum.note().en, nullptr);
    EXPECT_FALSE(differ(render(spectrum), bare, noteLine));
    // Waits up to 30 s, in 10 ms sleeps, for the analysis of the file to finish.
    for (int i = 0; i < 3000 && a.processor->audioProgress() >= 0.0; ++i)
        juce::Thread::sleep(10);
    ASSERT_EQ(a.processor->audioProgress(), -1.0);
    // Fills every trace row, so the finished result has nowhere to go; the next refresh reports
    // it.
    for (int r = 0; r < gv::kMaxTraces; ++r)
    {
        gv::Trace t;
        t.db.assign(gv::kGridPoints, -30.0);
        a.processor->traces().setTrace(r, t);
    }
    content.refresh();
    ASSERT_NE(spectrum.note().en, nullptr);
    EXPECT_STREQ(spectrum.note().en, "No free rows");
    dir.deleteRecursively();
}

namespace
{

/** A pop-up menu of the editor, opened by a click, wears the theme: its background is panel2 and its
    items are written in the theme's text colour. Closes it again. */
void expectThemedMenu(GrivoContent& content, juce::Point<float> at, const juce::String& name)
{
    // A new Pointer on the same content; the caller's OnScreen must already hold it on screen.
    Pointer mouse(content);
    mouse.click(at);
    auto* menu = waitForMenu();
    ASSERT_NE(menu, nullptr) << name;
    const auto image = render(*menu);
    saveRender(image, "menu-" + name + "-theme" + juce::String(ui::shownTheme));

    // The right-hand margin of the items, away from their text, swatches and ticks.
    int background = 0, rows = 0;
    // Samples a column 4 pixels from the right edge, skipping 4 rows at the top and bottom. More
    // than three quarters of it must be panel2.
    for (int y = 4; y < image.getHeight() - 4; ++y, ++rows)
        background += near(image.getPixelAt(image.getWidth() - 4, y), ui::panel2, 3) ? 1 : 0;
    EXPECT_GT(background, rows * 3 / 4)
        << name << ": " << describe(image.getPixelAt(image.getWidth() - 4, 8));
    EXPECT_TRUE(anyNear(image, image.getBounds(), ui::text, 12)) << name;

    // Escape closes the menu, and the wait makes sure it is gone before the next menu opens.
    menu->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    waitForNoMenu();
}

} // namespace

TEST(Editor, EveryMenuOfTheEditorWearsTheTheme)
{
    Preferences restore;
    Instance a;
    // A reference trace is needed for the delta strip and its pickers.
    gv::Trace star;
    star.name = "REF";
    star.reference = true;
    star.db.assign(gv::kGridPoints, -30.0);
    a.processor->traces().setTrace(0, star);
    auto v = a.processor->currentView();
    v.multi = true;
    // MULTI with sources 0 and 3 (bits 1 and 8), matching the two multi entries of the snapshot
    // below.
    v.multiSrc = 1 | 8;
    a.processor->setView(v);
    a.open();
    auto& content = a.content();
    content.refresh();

    gv::Snapshot s;
    for (int j = 0; j < gv::kGridPoints; ++j)
    {
        s.hz.push_back(gv::gridFrequency(j));
        s.db.push_back(-40.0);
    }
    // Curves for sources 0 and 3 at -40 dB on every grid point, so each multi row has a swatch to
    // click.
    s.multi = {{0, s.db, {}, {}}, {3, s.db, {}, {}}};
    content.spectrum.setSnapshot(s);
    ASSERT_FALSE(content.spectrum.stripArea().isEmpty()) << "the star makes the delta strip appear";

    OnScreen screen(content);
    // Turns a spectrum point into a content click point.
    const auto inSpectrum = [&](juce::Point<float> p)
    { return content.spectrum.getPosition().toFloat() + p; };
    // A light theme first and then theme 0, each applied before its menus open.
    for (const int theme : {4, 0})
    {
        ui::setThemeId(theme);
        ui::applyTheme(false);
        const auto swatch = content.spectrum.multiRow(0);
        expectThemedMenu(content, centreOf(content.presetsButton), "presets");
        // 12 units into the first multi row's swatch opens its colour menu.
        expectThemedMenu(content, inSpectrum({swatch.getX() + 12.0f, swatch.getCentreY()}), "multi-colour");
        expectThemedMenu(content, inSpectrum(content.spectrum.deltaPick(false).getCentre()), "delta-a");
        expectThemedMenu(content, inSpectrum(content.spectrum.deltaPick(true).getCentre()), "delta-b");
        expectThemedMenu(content, inSpectrum(content.spectrum.deltaRangePick().getCentre()), "delta-scale");

        content.openSettings(0);
        auto* themeMenu = content.settingsPanel.findChildWithID("THEME");
        ASSERT_NE(themeMenu, nullptr);
        expectThemedMenu(content,
                         content.settingsPanel.getPosition().toFloat() +
                             themeMenu->getBounds().getCentre().toFloat(),
                         "settings-theme");
        // -1 closes the settings panel again before the next theme.
        content.openSettings(-1);
    }
}

namespace
{

/** Every tooltip text set on a component under `root`. */
void collectTips(juce::Component& root, std::set<juce::String>& tips)
{
    for (auto* child : root.getChildren())
    {
        // The qualified call reads the text that was set, not an override that depends on the
        // mouse. Only non-empty tips are kept.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(child))
            if (const auto tip = client->SettableTooltipClient::getTooltip(); tip.isNotEmpty())
                tips.insert(tip);
        // Depth first through every descendant; the root's own tip is not read.
        collectTips(*child, tips);
    }
}

/** One line of ink in a picture of text: how much ink (in fully covered pixels) and how far it reaches. */
struct InkLine
{
    // The sum of ink shares over the line, where 1 is a pixel fully in ink.
    float ink = 0.0f;
    int left = 0, right = 0;
};

/** The lines of ink in a picture of text in `ink` on `paper`, top to bottom, split at rows without ink. */
std::vector<InkLine> inkLines(const juce::Image& image, juce::Colour paper, juce::Colour ink)
{
    std::vector<InkLine> lines;
    bool open = false;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        // left starts at the width and right at -1, so a row with no ink keeps right below zero.
        InkLine row{0.0f, image.getWidth(), -1};
        for (int x = 0; x < image.getWidth(); ++x)
            if (const float c = juce::jlimit(0.0f, 1.0f, share(image.getPixelAt(x, y), paper, ink));
                c > 0.02f)
            {
                row.ink += c;
                row.left = std::min(row.left, x);
                row.right = std::max(row.right, x);
            }
        // A row without ink ends the current line.
        if (row.right < 0)
        {
            open = false;
            continue;
        }
        // The first inked row after a gap starts a line; later rows add their ink and widen its
        // reach.
        if (!open)
            lines.push_back(row);
        else
        {
            lines.back().ink += row.ink;
            lines.back().left = std::min(lines.back().left, row.left);
            lines.back().right = std::max(lines.back().right, row.right);
        }
        open = true;
    }
    return lines;
}

} // namespace

TEST(Editor, TheLongestTipsShowEveryLineAtNaturalWidthOnTheDisplay)
{
    Preferences restore;
    Instance a;
    gv::Trace star;
    star.reference = true;
    star.db.assign(gv::kGridPoints, -30.0);
    a.processor->traces().setTrace(0, star);
    a.open();
    auto& content = a.content();
    content.refresh();
    content.openSettings(0);

    std::set<juce::String> tips;
    collectTips(content, tips);
    auto& spectrum = content.spectrum;
    // The spectrum's tooltips come from the set text, the delta strip 20 below its centre and the
    // first legend entry.
    tips.insert(spectrum.SettableTooltipClient::getTooltip());
    tips.insert(spectrum.tooltipAt(spectrum.stripArea().getCentre().translated(0.0f, 20.0f)));
    tips.insert(spectrum.tooltipAt(spectrum.legendEntries(nullptr, nullptr).at(0).rect.getCentre()));

    const auto font = ui::plain(13.0f);
    const juce::Rectangle<int> display(0, 0, 1000, 640);
    auto& lnf = content.lookAndFeel();
    for (const bool english : {true, false})
    {
        std::vector<juce::String> texts;
        for (const auto& tip : tips)
        {
            // A tip that holds both languages has the Spanish text before the separator and the
            // English after; a tip without one serves both.
            const int split = tip.indexOfChar(0x1f);
            texts.push_back(split < 0 ? tip : english ? tip.substring(split + 1) : tip.substring(0, split));
        }
        std::sort(texts.begin(), texts.end(),
                  [&font](const juce::String& x, const juce::String& y)
                  { return font.getStringWidthFloat(x) > font.getStringWidthFloat(y); });
        // The eight widest texts, the ones most likely to wrap.
        texts.resize(8);

        for (size_t t = 0; t < texts.size(); ++t)
        {
            const auto& text = texts[t];
            // Shown at the bottom right corner of the display: the box moves to stay on it.
            const auto box = lnf.getTooltipBounds(text, {990, 630}, display);
            EXPECT_TRUE(display.contains(box)) << text;
            // Wraps the text at the box width less two 8 margins. The height must then be 17 per
            // line plus 10, e.g. 3 lines give 61.
            const auto expected = wrapWords(text, font, (float) box.getWidth() - 16.0f);
            EXPECT_EQ(box.getHeight(), 17 * (int) expected.size() + 10) << text;

            for (const float scale : {1.0f, 2.0f})
            {
                const auto drawn = [&](const std::function<void(juce::Graphics&)>& paint, int w, int h)
                {
                    juce::Image image(juce::Image::RGB, juce::roundToInt((float) w * scale),
                                      juce::roundToInt((float) h * scale), true);
                    juce::Graphics g(image);
                    g.addTransform(juce::AffineTransform::scale(scale));
                    paint(g);
                    return image;
                };
                const auto tipImage = drawn([&](juce::Graphics& g)
                                            { lnf.drawTooltip(g, text, box.getWidth(), box.getHeight()); },
                                            box.getWidth(), box.getHeight());
                saveRender(tipImage, "tip-" + juce::String(english ? "en" : "es") + juce::String((int) t) +
                                         "@" + juce::String(scale));

                // Each line of the tip against the same words written alone on a line of their own.
                const auto lines = inkLines(tipImage, ui::panel2, ui::text);
                ASSERT_EQ(lines.size(), expected.size()) << text << " at " << scale;
                for (size_t i = 0; i < lines.size(); ++i)
                {
                    // The same words drawn alone at 8 from the left, at natural width, on a canvas
                    // 200 wider than the box.
                    const auto alone = drawn(
                        [&](juce::Graphics& g)
                        {
                            g.fillAll(ui::panel2);
                            g.setColour(ui::text);
                            g.setFont(font);
                            g.drawText(expected[i], juce::Rectangle<float>(8.0f, 0.0f, 2000.0f, 17.0f),
                                       juce::Justification::centredLeft, false);
                        },
                        box.getWidth() + 200, 17);
                    const auto reference = inkLines(alone, ui::panel2, ui::text);
                    ASSERT_EQ(reference.size(), 1u) << expected[i];
                    // A squeezed or clipped line shows as less ink or a shorter reach: within 5%
                    // of the ink and 2 pixels per scale.
                    EXPECT_NEAR(lines[i].ink / reference[0].ink, 1.0f, 0.05f)
                        << expected[i] << " at " << scale;
                    EXPECT_NEAR((float) (lines[i].right - lines[i].left),
                                (float) (reference[0].right - reference[0].left), 2.0f * scale)
                        << expected[i] << " at " << scale;
                }
            }
        }
    }
}
