/*
 * Tests for the editor's custom controls (Knob, Dropdown, ButtonRow and ArrowButton), driving them
 * through real mouse and key events on an on-screen panel and checking their values, callbacks and
 * rendered pixels. Each test builds a Panel that carries the project's look-and-feel, adds the
 * controls, puts the panel on screen and then acts through the Pointer and key helpers. Tests that
 * switch the global language or theme set it back at the end so later tests start from the
 * defaults.
 */
#include "GrivoLookAndFeel.h"
#include "GuiTestSupport.h"
#include "Themes.h"
#include "controls/ArrowButton.h"
#include "controls/ButtonRow.h"
#include "controls/Dropdown.h"
#include "controls/Knob.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

/** A window-sized panel with the look-and-feel, holding the controls under test. */
struct Panel : juce::Component
{
    explicit Panel(int w = 400, int h = 120)
    {
        // The look-and-feel is installed before any child is added, so every control added later
        // inherits it and paints with the project's colours.
        setLookAndFeel(&lnf);
        setSize(w, h);
    }
    // The look-and-feel is detached here because the lnf member is destroyed only after this
    // destructor body runs, and the component must not keep pointing at it.
    ~Panel() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override { g.fillAll(ui::panel); }

    GrivoLookAndFeel lnf;
};

juce::String dbText(double v)
{
    // Keeps one decimal from ui::fmtDb, so the dB knob's display and its entry text both end in "
    // dB".
    return ui::fmtDb(v, 1) + " dB";
}

juce::String hzText(double v)
{
    // Values from 1000 upward are shown in kHz with one decimal, and lower values as whole Hz; for
    // example, 20000 becomes "20.0 kHz" and 95 becomes "95 Hz".
    return v >= 1000.0 ? juce::String(v / 1000.0, 1) + " kHz" : juce::String(juce::roundToInt(v)) + " Hz";
}

juce::String msText(double v)
{
    // The value is in seconds and is shown as whole milliseconds; for example, 0.538 becomes "538
    // ms".
    return juce::String(juce::roundToInt(v * 1000.0)) + " ms";
}

/** A knob on screen at (10, 10) with the values it reported. */
struct KnobOnScreen
{
    KnobOnScreen(double lo, double hi, double step, std::function<juce::String(double)> format)
        : knob("GANANCIA", "GAIN", lo, hi, step, std::move(format))
    {
        // The knob spans x 10 to 142 and y 10 to 50 on the panel. The button placed beside it at x
        // 200 to 280 gives clicks and focus somewhere else to go.
        knob.setBounds(10, 10, 132, 40);
        panel.addAndMakeVisible(knob);
        panel.addAndMakeVisible(elsewhere);
        elsewhere.setBounds(200, 10, 80, 24);
        // Every value the knob reports is recorded, so tests can check both whether a report
        // happened and how many.
        knob.onChange = [this](double v) { reported.push_back(v); };
        // The panel goes on screen only after its children are placed. screen is the last member
        // declared, so it is destroyed first, before the panel and the controls.
        screen = std::make_unique<OnScreen>(panel);
    }

    // This point is 16 px right of and 20 px below the knob's top-left corner, which puts it over
    // the left part of the knob rather than the middle of its bounds.
    juce::Point<float> knobCentre() const { return {26.0f, 30.0f}; }

    juce::TextEditor& entry()
    {
        // Returns the knob's first TextEditor child, which is the value entry, and throws when the
        // knob has none.
        for (auto* c : knob.getChildren())
            if (auto* e = dynamic_cast<juce::TextEditor*>(c))
                return *e;
        throw std::logic_error("no entry");
    }

    Panel panel;
    Knob knob;
    juce::TextButton elsewhere{"ELSEWHERE"};
    std::vector<double> reported;
    std::unique_ptr<OnScreen> screen;
};

TEST(Knob, ShiftAtThePressMakesTheWholeDragTenTimesFiner)
{
    KnobOnScreen k(-24.0, 24.0, 0.001, dbText);
    Pointer mouse(k.panel);
    const auto c = k.knobCentre();

    // Right and up both turn the knob up; 50 px of 250 is a fifth of the 48 dB range.
    mouse.down(c);
    mouse.drag(c + juce::Point<float>(50.0f, 0.0f));
    EXPECT_NEAR(k.knob.slider.getValue(), 9.6, 1e-3);
    // The second 50 px upward adds another 9.6 dB at the coarse rate, giving 19.2. This shows that
    // the rate is decided when the button is pressed.
    mouse.drag(c + juce::Point<float>(50.0f, -50.0f), juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(k.knob.slider.getValue(), 19.2, 1e-3) << "Shift pressed mid-drag changes nothing";
    mouse.up(c + juce::Point<float>(50.0f, -50.0f));
    ASSERT_FALSE(k.reported.empty());
    EXPECT_NEAR(k.reported.back(), 19.2, 1e-3);

    // The value is reset without notification, so the next reports come only from the fine drag.
    k.knob.slider.setValue(0.0, juce::dontSendNotification);
    // Because Shift is held at the press, the drag is ten times finer: 50 px gives 0.96 instead of
    // 9.6.
    mouse.down(c, juce::ModifierKeys::shiftModifier);
    mouse.drag(c + juce::Point<float>(50.0f, 0.0f), juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(k.knob.slider.getValue(), 0.96, 1e-3);
    // Shift is no longer held, but the next 50 px still adds only 0.96, for a total of 1.92.
    mouse.drag(c + juce::Point<float>(100.0f, 0.0f));
    EXPECT_NEAR(k.knob.slider.getValue(), 1.92, 1e-3) << "releasing Shift keeps the fine rate";
    mouse.up(c + juce::Point<float>(100.0f, 0.0f));

    mouse.down(c);
    // A new press without Shift is coarse again: 25 px left is a tenth of the range, so the value
    // drops by 4.8 from 1.92.
    mouse.drag(c + juce::Point<float>(-25.0f, 0.0f));
    EXPECT_NEAR(k.knob.slider.getValue(), 1.92 - 4.8, 1e-3) << "the next press without Shift is coarse again";
    mouse.up(c + juce::Point<float>(-25.0f, 0.0f));
}

TEST(Knob, WheelMovesOneStepAndReports)
{
    KnobOnScreen k(40.0, 300.0, 5.0, hzText);
    k.knob.slider.setValue(100.0, juce::dontSendNotification);
    Pointer mouse(k.panel);

    // Each wheel notch moves the knob one 5 Hz step regardless of its size. So up once from 100
    // gives 105, and down twice then gives 95, with three reports in order.
    mouse.wheel(k.knobCentre(), 0.01f);
    EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 105.0);
    mouse.wheel(k.knobCentre(), -0.01f);
    mouse.wheel(k.knobCentre(), -0.01f);
    EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 95.0);
    EXPECT_EQ(k.reported, (std::vector<double>{105.0, 100.0, 95.0}));
}

/** Whether a component holds a text caret: each one blinks on a timer of its own, shown or not. */
bool holdsCaret(const juce::Component& c)
{
    // Searches depth-first through all descendants, because the caret can sit inside a child of
    // the editor rather than directly under the component.
    for (auto* child : c.getChildren())
        if (dynamic_cast<juce::CaretComponent*>(child) != nullptr || holdsCaret(*child))
            return true;
    return false;
}

TEST(Knob, DoubleClickOpensThePrefilledEntryAndReturnKeepsAnUnchangedValue)
{
    KnobOnScreen k(-24.0, 24.0, 0.1, dbText);
    k.knob.slider.setValue(-3.0, juce::dontSendNotification);
    // The panel must hold keyboard focus, or the double-click could not give the entry focus and
    // the key presses would go nowhere.
    ASSERT_TRUE(k.screen->focus());
    Pointer mouse(k.panel);
    EXPECT_FALSE(holdsCaret(k.knob)) << "a closed entry keeps no blinking caret";

    mouse.doubleClick(k.knobCentre());
    ASSERT_TRUE(k.knob.isEditing());
    EXPECT_TRUE(holdsCaret(k.entry()));
    // The entry is prefilled with the value's display text, and the whole of it is selected, so
    // typing replaces it.
    EXPECT_EQ(k.entry().getText(), juce::String::fromUTF8("\xe2\x88\x92"
                                                          "3.0"));
    EXPECT_TRUE(k.entry().hasKeyboardFocus(false));
    EXPECT_EQ(k.entry().getHighlightedRegion().getLength(), k.entry().getText().length());
    EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), -3.0) << "a double-click does not reset the value";

    // Return on an untouched entry closes it without reporting, since the value has not changed.
    pressKey(k.panel, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(k.knob.isEditing());
    EXPECT_FALSE(holdsCaret(k.knob));
    EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), -3.0);
    EXPECT_TRUE(k.reported.empty());
}

TEST(Knob, TypedValuesAreParsedAndClampedOnReturnOnly)
{
    struct Case
    {
        const char* typed;
        juce::KeyPress key;
        double expected;
        bool reports;
    };
    // "999" and "2k" both end at the 24 dB maximum, so "2k" is taken as 2000 before the clamp.
    // "-6,5" accepts a comma as the decimal separator. Blank text, or Escape, leaves 1.0
    // unreported.
    const Case cases[] = {
        {"999", juce::KeyPress(juce::KeyPress::returnKey), 24.0, true},
        {"-6,5", juce::KeyPress(juce::KeyPress::returnKey), -6.5, true},
        {"2k", juce::KeyPress(juce::KeyPress::returnKey), 24.0, true},
        {"   ", juce::KeyPress(juce::KeyPress::returnKey), 1.0, false},
        {"12", juce::KeyPress(juce::KeyPress::escapeKey), 1.0, false},
    };

    KnobOnScreen k(-24.0, 24.0, 0.1, dbText);
    ASSERT_TRUE(k.screen->focus());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // Each case starts again from 1.0 with an empty report list, so its checks see only its
        // own edit.
        k.knob.slider.setValue(1.0, juce::dontSendNotification);
        k.reported.clear();
        // The Pointer is created anew for each case, so one case's double-click does not run into
        // the next case's clicks.
        Pointer mouse(k.panel);
        mouse.doubleClick(k.knobCentre());
        ASSERT_TRUE(k.knob.isEditing());

        typeText(k.panel, c.typed);
        pressKey(k.panel, c.key);
        EXPECT_FALSE(k.knob.isEditing());
        EXPECT_NEAR(k.knob.slider.getValue(), c.expected, 1e-9);
        EXPECT_EQ(k.reported.size(), c.reports ? 1u : 0u);
    }
}

TEST(Knob, ClickingElsewhereClosesTheEntryWithoutChange)
{
    KnobOnScreen k(-24.0, 24.0, 0.1, dbText);
    k.knob.slider.setValue(2.0, juce::dontSendNotification);
    ASSERT_TRUE(k.screen->focus());
    Pointer mouse(k.panel);

    mouse.doubleClick(k.knobCentre());
    ASSERT_TRUE(k.knob.isEditing());
    typeText(k.panel, "7");
    // The point (60, 28) is still inside the knob's bounds and so inside the open entry, which
    // stays open and keeps its typed text.
    mouse.click({60.0f, 28.0f});
    EXPECT_TRUE(k.knob.isEditing()) << "a click inside the entry keeps it open";

    // The point (240, 22) lands on the button beside the knob. The entry closes and discards the
    // typed "7", leaving 2.0 with no report.
    mouse.click({240.0f, 22.0f});
    // Pending messages are processed before checking, so the close has a chance to run if it is
    // queued.
    pumpMessages();
    EXPECT_FALSE(k.knob.isEditing());
    EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 2.0);
    EXPECT_TRUE(k.reported.empty());

    mouse.doubleClick(k.knobCentre());
    ASSERT_TRUE(k.knob.isEditing());
    // The button does not take focus by itself, so it is set to accept focus before focus is moved
    // to it.
    k.elsewhere.setWantsKeyboardFocus(true);
    k.elsewhere.grabKeyboardFocus();
    pumpMessages();
    EXPECT_FALSE(k.knob.isEditing()) << "losing the focus closes it too";
    EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 2.0);
}

TEST(Knob, ScaledDisplaysKeepTheirUnitInTheEntry)
{
    {
        KnobOnScreen k(1000.0, 24000.0, 100.0, hzText);
        k.knob.slider.setValue(20000.0, juce::dontSendNotification);
        ASSERT_TRUE(k.screen->focus());
        Pointer mouse(k.panel);
        mouse.doubleClick(k.knobCentre());
        EXPECT_EQ(k.entry().getText(), "20.0 kHz");
        pressKey(k.panel, juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 20000.0);

        // Waiting keeps this double-click from being counted together with the previous clicks as
        // a single run of clicks.
        mouse.wait(1000);
        mouse.doubleClick(k.knobCentre());
        // Typed text with a unit is scaled back into the knob's own unit: 12.3 kHz is stored as
        // 12300 Hz, and 250 ms is stored as 0.25 s.
        typeText(k.panel, "12.3 kHz");
        pressKey(k.panel, juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 12300.0);
    }
    {
        KnobOnScreen k(0.01, 10.0, 0.001, msText);
        k.knob.slider.setValue(0.538, juce::dontSendNotification);
        ASSERT_TRUE(k.screen->focus());
        Pointer mouse(k.panel);
        mouse.doubleClick(k.knobCentre());
        EXPECT_EQ(k.entry().getText(), "538 ms");
        pressKey(k.panel, juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_DOUBLE_EQ(k.knob.slider.getValue(), 0.538);

        mouse.wait(1000);
        mouse.doubleClick(k.knobCentre());
        typeText(k.panel, "250 ms");
        pressKey(k.panel, juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_NEAR(k.knob.slider.getValue(), 0.25, 1e-12);
    }
}

TEST(Knob, PaintsLabelValueAndArcInTheirPlaces)
{
    Panel panel(132, 40);
    Knob knob("GANANCIA", "GAIN", -24.0, 24.0, 0.1, dbText);
    knob.setBounds(0, 0, 132, 40);
    panel.addAndMakeVisible(knob);
    knob.slider.setValue(24.0, juce::dontSendNotification);

    // Language 1 gives the English render and 0 the Spanish render. The value is reset afterwards
    // so the tests that follow do not inherit the language.
    ui::currentLang = 1;
    const auto image = render(panel);
    EXPECT_TRUE(anyNear(image, {38, 12, 60, 10}, ui::textDim, 12)) << "label, bottom-left above y 22";
    EXPECT_TRUE(anyNear(image, {38, 22, 60, 16}, ui::text, 12)) << "value below it";
    // At full value the arc is drawn in the live colour near the knob's top-left corner.
    EXPECT_TRUE(near(image.getPixelAt(16, 7), ui::live, 3)) << describe(image.getPixelAt(16, 7));
    saveRender(image, "knob");
    saveRender(render(panel, 2.0f), "knob@2x");

    const auto english = image;
    ui::currentLang = 0;
    const auto spanish = render(panel);
    ui::currentLang = -1;
    EXPECT_NE(english.getPixelAt(0, 0), juce::Colour()) << "rendered";
    bool labelDiffers = false;
    // The label area (x 38 to 132, y 4 to 22) is compared pixel by pixel across the two languages.
    // The check passes only if some pixel differs there, which shows the label is read when
    // painting.
    for (int x = 38; x < 132 && !labelDiffers; ++x)
        for (int y = 4; y < 22 && !labelDiffers; ++y)
            labelDiffers = english.getPixelAt(x, y) != spanish.getPixelAt(x, y);
    EXPECT_TRUE(labelDiffers) << "the label follows the language at paint time";

    const auto tip = knob.slider.getTooltip();
    // The tooltip carries both the Spanish and the English hint, and the English one comes last.
    EXPECT_TRUE(tip.contains(juce::String::fromUTF8("doble clic = escribir el valor")));
    EXPECT_TRUE(tip.endsWith("double-click = type the value"));
}

TEST(Knob, EntryColoursFollowALookAndFeelChange)
{
    Knob knob("GANANCIA", "GAIN", -24.0, 24.0, 0.1, dbText);
    juce::TextEditor* entry = nullptr;
    for (auto* c : knob.getChildren())
        if (auto* e = dynamic_cast<juce::TextEditor*>(c))
            entry = e;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->findColour(juce::TextEditor::backgroundColourId), ui::panel2);
    // The entry's outline is the live colour at half alpha (0x80).
    EXPECT_EQ(entry->findColour(juce::TextEditor::outlineColourId), ui::live.withAlpha((juce::uint8) 0x80));

    ui::currentTheme = 4;
    ui::applyTheme(false);
    // The entry's colours must follow theme 4 once a look-and-feel change is sent; without that
    // notification they would stay at the old theme's values.
    knob.sendLookAndFeelChange();
    const auto& light = gv::themeColours(4);
    EXPECT_EQ(entry->findColour(juce::TextEditor::backgroundColourId), light.panel2);
    EXPECT_EQ(entry->findColour(juce::TextEditor::textColourId), light.live);
    EXPECT_EQ(entry->findColour(juce::TextEditor::outlineColourId), light.live.withAlpha((juce::uint8) 0x80));

    // The default theme is restored, and the selection set back, so later tests paint with the
    // default colours.
    ui::currentTheme = 0;
    ui::applyTheme(false);
    ui::currentTheme = -1;
}

TEST(Dropdown, ChoosingFromTheMenuReportsTheIndexEvenWhenUnchanged)
{
    Panel panel;
    Dropdown drop("TEMA", "THEME", {"DAVAV", "NIGHT", "CHARCOAL"});
    drop.setBounds(10, 10, 160, 42);
    panel.addAndMakeVisible(drop);
    std::vector<int> chosen;
    drop.onChange = [&](int i) { chosen.push_back(i); };
    OnScreen screen(panel);
    Pointer mouse(panel);

    // Opens the menu by clicking the pill and moves down the given number of times. It presses
    // Return to choose, or Escape when there are no moves.
    const auto choose = [&](int downPresses)
    {
        mouse.wait(1000);
        mouse.click({80.0f, 40.0f});
        auto* menu = waitForMenu();
        EXPECT_NE(menu, nullptr);
        if (menu == nullptr)
            return;
        for (int i = 0; i < downPresses; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(
            juce::KeyPress(downPresses > 0 ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        waitForNoMenu();
    };

    // Two downward moves land on the second item, index 1. Choosing it again still reports 1, even
    // though the selection does not change.
    choose(2);
    EXPECT_EQ(drop.selected, 1);
    choose(2);
    EXPECT_EQ(drop.selected, 1);
    choose(0);
    EXPECT_EQ(chosen, (std::vector<int>{1, 1})) << "a dismissed menu reports nothing";
}

TEST(Dropdown, AMenuThatOutlivesItsControlDoesNothing)
{
    Panel panel;
    auto drop = std::make_unique<Dropdown>("TEMA", "THEME", std::vector<juce::String>{"A", "B"});
    drop->setBounds(10, 10, 160, 42);
    panel.addAndMakeVisible(*drop);
    bool called = false;
    drop->onChange = [&](int) { called = true; };
    OnScreen screen(panel);
    Pointer mouse(panel);

    mouse.click({80.0f, 40.0f});
    pumpMessages(40);
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(menu, nullptr);
    // The control is destroyed while its menu is still open. The choice made afterwards must
    // neither call onChange nor touch the deleted control.
    drop.reset();
    menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The menu answers asynchronously: wait until it has gone, then long enough for any late callback.
    pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    // After the menu is gone, a further wait gives any late callback time to arrive before the
    // check.
    pumpMessages(300);
    EXPECT_FALSE(called);
}

TEST(Dropdown, PaintsLabelPillItemAndArrow)
{
    Panel panel(160, 42);
    Dropdown drop("TEMA", "THEME", {"DAVAV", "NIGHT"});
    drop.setBounds(0, 0, 160, 42);
    panel.addAndMakeVisible(drop);

    // H 42: the pill is (0, 17, 160, 24) and the arrow's tip points down at (145, 32).
    auto image = render(panel);
    // At height 42 the pill starts at y 17, so y 18 is inside it and y 15 is in the background
    // above it.
    EXPECT_EQ(image.getPixelAt(80, 18), ui::panel2);
    EXPECT_EQ(image.getPixelAt(80, 15), ui::panel);
    EXPECT_EQ(image.getPixelAt(1, 18), ui::panel) << "rounded ends";
    EXPECT_TRUE(near(image.getPixelAt(145, 28), ui::live, 12)) << describe(image.getPixelAt(145, 28));
    EXPECT_TRUE(anyNear(image, {12, 17, 60, 24}, ui::live, 12)) << "the selected item";
    EXPECT_TRUE(anyNear(image, {0, 0, 60, 14}, ui::textDim, 12)) << "the label";
    saveRender(image, "dropdown");
    saveRender(render(panel, 2.0f), "dropdown@2x");

    // An index outside the two items draws no item text, but the arrow is still drawn.
    drop.selected = 5;
    image = render(panel);
    EXPECT_FALSE(anyNear(image, {12, 17, 110, 24}, ui::live, 60)) << "no item outside the list";
    EXPECT_TRUE(near(image.getPixelAt(145, 28), ui::live, 12));
}

TEST(ButtonRow, ClickLightsExactlyOneAndAlwaysReports)
{
    Panel panel(500, 40);
    ButtonRow row("PRESET", "PRESET", {"SPOTIFY", "YOUTUBE", "APPLE", "CD / CLUB"});
    row.setBounds(0, 0, 500, 40);
    panel.addAndMakeVisible(row);
    std::vector<int> clicks;
    row.onChange = [&](int i) { clicks.push_back(i); };
    OnScreen screen(panel);
    Pointer mouse(panel);

    const auto lit = [&]
    {
        std::vector<int> on;
        for (size_t i = 0; i < row.buttons.size(); ++i)
            if (row.buttons[i]->getToggleState())
                on.push_back((int) i);
        return on;
    };
    const auto clickButton = [&](int i)
    {
        mouse.wait(1000);
        mouse.click(row.buttons[(size_t) i]->getBounds().getCentre().toFloat());
    };

    clickButton(2);
    EXPECT_EQ(lit(), std::vector<int>{2});
    // Clicking the button that is already lit keeps it lit and reports again, so clicks records 2
    // twice.
    clickButton(2);
    EXPECT_EQ(lit(), std::vector<int>{2});
    clickButton(0);
    EXPECT_EQ(lit(), std::vector<int>{0});
    EXPECT_EQ(clicks, (std::vector<int>{2, 2, 0}));

    // select() lights the button without calling onChange, so the count of reports stays at three.
    row.select(3);
    EXPECT_EQ(lit(), std::vector<int>{3});
    EXPECT_EQ(clicks.size(), 3u) << "the owner's lighting is silent";
}

TEST(ButtonRow, LaysOutFromTheLabelColumnWithCaptionWidths)
{
    const auto font = ui::bold(11.0f);
    for (const bool labelled : {true, false})
    {
        ButtonRow row(labelled ? "FUENTE" : "", labelled ? "SOURCE" : "", {"L+R", "MID", "SIDE"});
        row.setBounds(0, 0, 500, 31);
        // A label takes a 150 px column on the left. Each button is its caption's width plus 26
        // and starts 4 px after the previous one; for example, a 20 px caption gives a 46 px
        // button, and the next button starts 50 px further on.
        int x = labelled ? 150 : 0;
        for (auto& b : row.buttons)
        {
            const int tw = font.getStringWidth(b->getButtonText());
            EXPECT_EQ(b->getBounds(), juce::Rectangle<int>(x, 3, tw + 26, 24));
            x += tw + 30;
        }
    }

    Panel panel(500, 40);
    ButtonRow labelled("FUENTE", "SOURCE", {"L+R"}), bare("", "", {"L+R"});
    labelled.setBounds(0, 0, 500, 40);
    panel.addAndMakeVisible(labelled);
    EXPECT_TRUE(anyNear(render(panel), {0, 0, 150, 40}, ui::textDim, 12));
    saveRender(render(panel, 2.0f), "buttonrow@2x");
    panel.removeChildComponent(&labelled);
    bare.setBounds(0, 0, 500, 40);
    panel.addAndMakeVisible(bare);
    // With no label, no label text is drawn in the area where a label column would begin.
    EXPECT_FALSE(anyNear(render(panel), {60, 0, 90, 40}, ui::textDim, 12)) << "no label column";
}

TEST(ArrowButton, UndoAndRedoAreMirrorImagesInTheirStateColours)
{
    Panel panel(60, 24);
    ArrowButton undo(false), redo(true);
    undo.setBounds(0, 0, 28, 24);
    redo.setBounds(30, 0, 28, 24);
    panel.addAndMakeVisible(undo);
    panel.addAndMakeVisible(redo);

    // W 28, H 24: r = 5.32 around (14, 14); undo starts lower right and ends upper left, with its head
    // at (9.8, 10.7) pointing left to x = 5.8; redo is mirrored. (7, 10) lies inside the head only.
    auto image = render(panel);
    saveRender(render(panel, 2.0f), "arrows@2x");
    // The undo head is near (9, 10), and the mirrored redo head is near (18, 10) within its own
    // button.
    EXPECT_TRUE(near(image.getPixelAt(9, 10), ui::textDim, 30)) << describe(image.getPixelAt(9, 10));
    EXPECT_TRUE(near(image.getPixelAt(30 + 18, 10), ui::textDim, 30));
    EXPECT_NE(image.getPixelAt(18, 17), ui::panel) << "undo's arc starts lower right";
    EXPECT_EQ(image.getPixelAt(9, 17), ui::panel) << "and leaves the lower left open";
    EXPECT_NE(image.getPixelAt(30 + 9, 17), ui::panel);
    EXPECT_EQ(image.getPixelAt(30 + 18, 17), ui::panel);

    // Hover changes the arrow from the dim text colour to the full text colour.
    undo.setState(juce::Button::buttonOver);
    image = render(panel);
    EXPECT_TRUE(near(image.getPixelAt(9, 10), ui::text, 30)) << describe(image.getPixelAt(9, 10));

    undo.setState(juce::Button::buttonNormal);
    undo.setEnabled(false);
    // A disabled button is drawn at about 40% alpha in its normal colour. The point (7, 10) lies
    // only inside the head.
    const auto alone = render(undo);
    const auto p = alone.getPixelAt(7, 10);
    EXPECT_NEAR(p.getFloatAlpha(), 0.4f, 0.05f);
    EXPECT_TRUE(near(p, ui::textDim, 6)) << describe(p);
}

TEST(ArrowButton, NarrowButtonsDrawOnlyTheHead)
{
    ArrowButton narrow(false);
    narrow.setSize(14, 24);
    const auto image = render(narrow);
    EXPECT_GT(image.getPixelAt(6, 14).getAlpha(), 200) << "the head around x = 7";
    int inked = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 14; ++x)
            inked += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    // At 14 px wide only the head is drawn: a dense mark around x 7 and fewer than 45 inked pixels
    // in total.
    EXPECT_LT(inked, 45) << "no arc, only a small triangle";
}

} // namespace
