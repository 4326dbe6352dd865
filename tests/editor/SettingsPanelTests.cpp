/*
 * Drives the settings panel on a virtual display with clicks, drags and key presses, then checks
 * where its controls stand, when they are enabled, what they store, and the pixels and text they
 * draw. PanelOnScreen stands in for the editor: each edit the panel sends through onView or
 * onWarnings is applied to its own ViewSettings or WarningSettings and shown back. After any
 * interaction, a test can therefore read both the records and the controls. Some tests change the
 * process-wide language and theme, and they reset them before they end.
 */
#include "GrivoLookAndFeel.h"
#include "GuiTestSupport.h"
#include "Themes.h"
#include "settingsui/SettingsPanel.h"

#include <gtest/gtest.h>

namespace
{

/** A remote server that stays off: these tests are about the other tabs. */
struct OffServer : gvr::RemoteControl
{
    // Every query answers empty and every setter does nothing, so the remote tab has nothing live
    // to show.
    State state() override { return {}; }
    std::vector<std::string> addresses() const override { return {}; }
    void setEnabled(bool) override {}
    void setKey(const std::string&) override {}
    void setAddress(const std::string&) override {}
};

/** A settings panel at its design size on the virtual display, wired to records the way the editor
    wires it to the processor: every edit is applied and the panel shown again. */
struct PanelOnScreen
{
    // The look and feel is set and the records are shown before the panel is put on the display.
    PanelOnScreen()
    {
        panel.setLookAndFeel(&lnf);
        // Each callback counts the edit, applies the function to the record and shows both records
        // again. edits lets a test prove that an action sent no edit.
        panel.onView = [this](const SettingsPanel::ViewEdit& f)
        {
            ++edits;
            f(view);
            panel.show(view, warnings);
        };
        panel.onWarnings = [this](const SettingsPanel::WarningEdit& f)
        {
            ++edits;
            f(warnings);
            panel.show(view, warnings);
        };
        panel.show(view, warnings);
        screen = std::make_unique<OnScreen>(panel);
    }
    ~PanelOnScreen()
    {
        // The panel leaves the display before its look and feel is detached. The members then die
        // in reverse order, so panel goes before lnf.
        screen = nullptr;
        panel.setLookAndFeel(nullptr);
    }

    // Looks a control up by component ID and type. A missing ID or a wrong type throws, and the
    // test fails with the ID in the message.
    template <typename T>
    T& find(const juce::String& id)
    {
        auto* c = dynamic_cast<T*>(panel.findChildWithID(id));
        if (c == nullptr)
            throw std::logic_error(("no control " + id).toStdString());
        return *c;
    }

    juce::Point<float> centreOf(const juce::String& id)
    {
        // Gives the centre in the panel's coordinates, where Pointer clicks; there is no null
        // check, so the ID must exist.
        return panel.findChildWithID(id)->getBounds().getCentre().toFloat();
    }

    /** Opens a drop-down with a click and chooses item `index` with the keys. */
    void choose(const juce::String& id, int index)
    {
        Pointer mouse(panel);
        mouse.click(centreOf(id));
        auto* menu = waitForMenu();
        ASSERT_NE(menu, nullptr);
        // index + 1 down presses are sent, so that the highlight lands on item index.
        for (int i = 0; i <= index; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // Returns only once the menu has closed.
        waitForNoMenu();
    }

    GrivoLookAndFeel lnf;
    // The panel takes ownership of the remote server.
    SettingsPanel panel{std::make_unique<OffServer>()};
    gv::ViewSettings view;
    gv::WarningSettings warnings;
    int edits = 0;
    std::unique_ptr<OnScreen> screen;
};

juce::String u8(const char* text)
{
    // IDs and expected texts hold UTF-8 bytes, and fromUTF8 reads them as such.
    return juce::String::fromUTF8(text);
}

} // namespace

TEST(SettingsPanel, ControlsStandWhereTheLayoutPutsThem)
{
    PanelOnScreen p;
    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // Bounds are in panel coordinates at the design size. The view tab shows first, so every
    // control listed here, the tab and settings buttons included, must be visible.
    const Case viewTab[] = {
        {"TYPE", {24, 78, 160, 42}},
        {"2ND TYPE", {196, 78, 160, 42}},
        {"BLOCK SIZE", {368, 78, 160, 42}},
        {"WINDOW", {540, 78, 160, 42}},
        {"3RD TYPE", {712, 78, 160, 42}},
        {"OVERLAP", {24, 134, 132, 40}},
        {"AVG TIME", {164, 134, 132, 40}},
        {"FALL", {304, 134, 132, 40}},
        {"HOLD", {444, 134, 132, 40}},
        {"FREQ LO", {24, 252, 132, 40}},
        {"FREQ HI", {164, 252, 132, 40}},
        {"RANGE LO", {304, 252, 132, 40}},
        {"RANGE HI", {444, 252, 132, 40}},
        {"SLOPE", {584, 252, 132, 40}},
        {"SMOOTHING", {24, 312, 160, 42}},
        {"SMOOTHING TYPE", {196, 312, 160, 42}},
        {"RADAR (TURN)", {368, 312, 160, 42}},
        {"TRACE SMOOTHING", {540, 312, 160, 42}},
        {"TYPES IN MULTI", {712, 312, 160, 42}},
        {"AUDITORY MODEL", {24, 372, 160, 26}},
        {"\xe2\x88\x92"
         "18 dBFS =",
         {200, 365, 160, 40}},
        {"FILLED", {380, 372, 100, 26}},
        {"THEME", {540, 360, 160, 42}},
        {"VIEW", {14, 10, 80, 26}},
        {"WARNINGS", {98, 10, 90, 26}},
        {"REMOTE DISPLAY", {192, 10, 150, 26}},
        {"FACTORY", {868, 10, 90, 26}},
        {"SAVE AS MY DEFAULTS", {632, 10, 230, 26}},
    };
    for (const auto& c : viewTab)
    {
        auto* control = p.panel.findChildWithID(u8(c.id));
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->getBounds(), c.bounds) << c.id;
        EXPECT_TRUE(control->isVisible()) << c.id;
    }

    // The warnings-tab controls already have their bounds but stay hidden while the view tab
    // shows. Each ID puts its warning's prefix before the control name.
    const Case warningsTab[] = {
        {"Wide lows", {18, 61, 220, 26}},
        {"bassWide.CUTOFF", {260, 54, 128, 40}},
        {"bassWide.MIN CORR", {392, 54, 128, 40}},
        {"bassWide.FOR", {524, 54, 128, 40}},
        {"Lows out of phase", {18, 105, 220, 26}},
        {"bassPhase.FOR", {392, 98, 128, 40}},
        {"monoLoss.MAX LOSS", {260, 142, 128, 40}},
        {"truePeak.CEILING", {260, 186, 128, 40}},
        {"LUFS PRESETS", {260, 230, 340, 40}},
        {"loudness.CEILING (S)", {610, 230, 128, 40}},
        {"loudness.RADAR MARGIN", {742, 230, 128, 40}},
        {"Crushed dynamics", {18, 281, 220, 26}},
        {"crushed.MIN PLR", {260, 274, 128, 40}},
    };
    for (const auto& c : warningsTab)
    {
        auto* control = p.panel.findChildWithID(u8(c.id));
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->getBounds(), c.bounds) << c.id;
        EXPECT_FALSE(control->isVisible()) << c.id;
    }

    // Pixels: the panel colour, the line under the tabs, the lit VIEW tab and the FILLED toggle.
    const auto image = render(p.panel, 2.0f);
    saveRender(image, "settings-view-2x");
    // The render is at scale 2, so every panel coordinate is doubled when reading pixels, within a
    // tolerance of 8. An empty spot shows the panel colour at 0.97 alpha, and the line at y 44 is
    // the panel mixed 8% toward live.
    EXPECT_TRUE(near(image.getPixelAt(2 * 900, 2 * 200), ui::panel.withAlpha(0.97f), 8));
    EXPECT_TRUE(near(image.getPixelAt(2 * 500, 2 * 44), ui::panel.interpolatedWith(ui::live, 0.08f), 8))
        << describe(image.getPixelAt(2 * 500, 2 * 44));
    // A panel2 fill marks a lit control: the VIEW tab at 16, 14 and FILLED at 382, 376.
    EXPECT_TRUE(anyNear(image, {2 * 16, 2 * 14, 20, 10}, ui::panel2, 8));
    EXPECT_TRUE(anyNear(image, {2 * 382, 2 * 376, 20, 10}, ui::panel2, 8));
    EXPECT_FALSE(anyNear(image, {2 * 26, 2 * 376, 20, 10}, ui::panel2, 8)) << "AUDITORY MODEL is off";
}

TEST(SettingsPanel, HoldFollowsTheSecondAndThirdTypesAndTheCalibrationTheAuditoryModel)
{
    PanelOnScreen p;
    auto& hold = p.find<Knob>("HOLD");
    auto& spl = p.find<Knob>(u8("\xe2\x88\x92"
                                "18 dBFS ="));

    // With type2 2 and type3 0, HOLD is disabled and drawn at 0.35 alpha; the calibration knob
    // starts disabled along with the auditory model.
    p.view.type2 = 2;
    p.view.type3 = 0;
    p.panel.show(p.view, p.warnings);
    EXPECT_FALSE(hold.isEnabled());
    EXPECT_NEAR(hold.getAlpha(), 0.35f, 0.005f);
    EXPECT_FALSE(spl.isEnabled());

    // 3RD TYPE chosen from its menu: RT MAX is item 1.
    p.choose("3RD TYPE", 1);
    // The menu edit reaches view through onView, and showing the record again enables HOLD at full
    // alpha.
    EXPECT_EQ(p.view.type3, 1);
    EXPECT_TRUE(hold.isEnabled());
    EXPECT_FLOAT_EQ(hold.getAlpha(), 1.0f);

    // Item 3 disables HOLD again.
    p.choose("3RD TYPE", 3);
    EXPECT_EQ(p.view.type3, 3);
    EXPECT_FALSE(hold.isEnabled());

    Pointer mouse(p.panel);
    // One click on the toggle sets earModel, which enables the calibration knob.
    mouse.click(p.centreOf("AUDITORY MODEL"));
    EXPECT_TRUE(p.view.earModel);
    EXPECT_TRUE(spl.isEnabled());
    EXPECT_TRUE(p.find<juce::TextButton>("AUDITORY MODEL").getToggleState());
}

TEST(SettingsPanel, MenusStoreTheValuesTheirItemsStandFor)
{
    PanelOnScreen p;
    // Item index and stored value differ. SMOOTHING item 3 stores 6, TRACE SMOOTHING item 3 stores
    // 0, RADAR item 3 stores 60 and TYPES IN MULTI item 0 stores true, while BLOCK SIZE item 5
    // stores 5.
    p.choose("SMOOTHING", 3);
    EXPECT_EQ(p.view.smoothing, 6);
    p.choose("TRACE SMOOTHING", 3);
    EXPECT_EQ(p.view.traceSmoothing, 0);
    p.choose("RADAR (TURN)", 3);
    EXPECT_EQ(p.view.radarMin, 60);
    p.choose("TYPES IN MULTI", 0);
    EXPECT_TRUE(p.view.multiTypes);
    p.choose("BLOCK SIZE", 5);
    EXPECT_EQ(p.view.resolution, 5);
    // selected holds the item index, not the stored value.
    EXPECT_EQ(p.find<Dropdown>("SMOOTHING").selected, 3);

    // A stored value the menu does not offer selects nothing rather than a wrong item.
    p.view.smoothing = 24;
    p.panel.show(p.view, p.warnings);
    EXPECT_EQ(p.find<Dropdown>("SMOOTHING").selected, -1);
}

TEST(SettingsPanel, KnobsShowTheirUnitsAndEditTheirField)
{
    PanelOnScreen p;
    p.view.freqHi = 1500.0;
    p.view.freqLo = 63.2;
    p.panel.show(p.view, p.warnings);

    // Saves a render so the layout can be looked at.
    saveRender(render(p.panel), "settings-view");

    EXPECT_DOUBLE_EQ(p.find<Knob>("FREQ HI").slider.getValue(), 1500.0);
    EXPECT_DOUBLE_EQ(p.find<Knob>("FREQ LO").slider.getValue(), 63.2);
    // The values as written, with their units, beside the knobs: the same texts drawn in the same font.
    for (const float scale : {1.0f, 2.0f})
    {
        const auto image = render(p.panel, scale);
        for (const auto& [id, shown] :
             {std::pair<const char*, const char*>{"FREQ HI", "1.5 kHz"}, {"FREQ LO", "63.2 Hz"}})
        {
            const auto knob = p.find<Knob>(id).getBounds().toFloat();
            // textMatch scores the given string drawn in bold 12 against the image within a
            // 16-high strip that starts 38 right of the knob's left edge. 0.9 is the lowest score
            // accepted.
            EXPECT_GE(textMatch(image, scale, ui::text, shown, ui::bold(12.0f),
                                {knob.getX() + 38.0f, knob.getY() + 22.0f, knob.getWidth() - 38.0f, 16.0f},
                                juce::Justification::topLeft),
                      0.9f)
                << id << " at " << scale;
        }
    }

    // Skews: the middle of the travel is the mid-point value.
    struct Skew
    {
        const char* id;
        double mid;
    };
    // proportionOfLengthToValue(0.5) gives the value at half travel; a tolerance of 1e-6 of that
    // value fits mid-points from 1 to 8000.
    for (const auto s : {Skew{"AVG TIME", 1.0}, Skew{"FALL", 24.0}, Skew{"HOLD", 2.0}, Skew{"FREQ LO", 40.0},
                         Skew{"FREQ HI", 8000.0}})
        EXPECT_NEAR(p.find<Knob>(s.id).slider.proportionOfLengthToValue(0.5), s.mid, s.mid * 1e-6) << s.id;

    // A drag on SLOPE edits the view through the callback; the shown value follows.
    Pointer mouse(p.panel);
    // The press lands 50 left of the control's centre, and the drag of 40 upward must raise the
    // value.
    const auto centre = p.centreOf("SLOPE").translated(-50.0f, 0.0f);
    mouse.down(centre);
    mouse.drag(centre.translated(0.0f, -40.0f));
    mouse.up(centre.translated(0.0f, -40.0f));
    EXPECT_GT(p.view.slope, 1.0);
    // After the edit is shown back, the slider shows the record's value.
    EXPECT_DOUBLE_EQ(p.find<Knob>("SLOPE").slider.getValue(), p.view.slope);
}

TEST(SettingsPanel, LoudnessPresetsLightAndTheCeilingKnobLeavesThem)
{
    PanelOnScreen p;
    // Tab 1 is the WARNINGS tab.
    p.panel.setTab(1);
    auto& presets = p.find<ButtonRow>("LUFS PRESETS");
    auto& ceiling = p.find<Knob>("loudness.CEILING (S)");

    Pointer mouse(p.panel);
    // Button bounds are in the row's coordinates, so the row's position is added to reach panel
    // coordinates.
    const auto apple =
        presets.buttons[2]->getBoundsInParent().getCentre().toFloat() + presets.getPosition().toFloat();
    mouse.click(apple);
    // Preset 2 sets a target of -16 and moves the ceiling knob with it, and only its button
    // lights.
    EXPECT_EQ(p.warnings.lufsPreset, 2);
    EXPECT_DOUBLE_EQ(p.warnings.lufsTarget, -16.0);
    EXPECT_DOUBLE_EQ(ceiling.slider.getValue(), -16.0);
    EXPECT_TRUE(presets.buttons[2]->getToggleState());
    EXPECT_FALSE(presets.buttons[0]->getToggleState());

    // 16, 20 from the knob's top-left lies on its dial. Dragging 30 up raises the target, which
    // clears the preset to kNoLufsPreset and unlights every preset button.
    const auto knobCentre = ceiling.getPosition().toFloat() + juce::Point<float>(16.0f, 20.0f);
    mouse.down(knobCentre);
    mouse.drag(knobCentre.translated(0.0f, -30.0f));
    mouse.up(knobCentre.translated(0.0f, -30.0f));
    EXPECT_EQ(p.warnings.lufsPreset, gv::kNoLufsPreset);
    EXPECT_GT(p.warnings.lufsTarget, -16.0);
    for (auto& b : presets.buttons)
        EXPECT_FALSE(b->getToggleState());

    // A warning's toggle flips its flag.
    mouse.click(p.centreOf("Mono loss"));
    // Mono loss is warning 2 and starts on; Wide lows is not touched and stays on.
    EXPECT_FALSE(p.warnings.warnOn[2]);
    EXPECT_FALSE(p.find<juce::TextButton>("Mono loss").getToggleState());
    EXPECT_TRUE(p.find<juce::TextButton>("Wide lows").getToggleState());
}

TEST(SettingsPanel, TabsLanguageThemeAndTheTwoSettingsButtons)
{
    PanelOnScreen p;
    int saved = 0, factory = 0;
    p.panel.onSaveDefaults = [&] { ++saved; };
    p.panel.onFactory = [&] { ++factory; };

    Pointer mouse(p.panel);
    // Each button fires its callback once per click.
    mouse.click(p.centreOf("SAVE AS MY DEFAULTS"));
    mouse.click(p.centreOf("FACTORY"));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(factory, 1);

    // Tab 2 hides the settings buttons and the view controls, and clicking WARNINGS shows the
    // settings buttons again with the warning rows.
    mouse.click(p.centreOf("REMOTE DISPLAY"));
    EXPECT_EQ(p.panel.currentTab(), 2);
    EXPECT_FALSE(p.find<juce::TextButton>("FACTORY").isVisible());
    EXPECT_FALSE(p.find<juce::TextButton>("SAVE AS MY DEFAULTS").isVisible());
    EXPECT_FALSE(p.find<Dropdown>("TYPE").isVisible());
    EXPECT_TRUE(p.find<juce::TextButton>("REMOTE DISPLAY").getToggleState());
    mouse.click(p.centreOf("WARNINGS"));
    EXPECT_TRUE(p.find<juce::TextButton>("FACTORY").isVisible());
    EXPECT_TRUE(p.find<juce::TextButton>("Wide lows").isVisible());

    // currentLang 0 gives the Spanish texts and 1 the English ones, both on the next show. The
    // test ends by setting -1, as LanguageGuard's destructor does.
    ui::currentLang = 0;
    p.panel.show(p.view, p.warnings);
    EXPECT_EQ(p.find<juce::TextButton>("VIEW").getButtonText(), "VISTA");
    EXPECT_EQ(p.find<juce::TextButton>("Wide lows").getButtonText(), "Graves abiertos");
    EXPECT_EQ(p.find<Dropdown>("TYPE").items[0], u8("TIEMPO REAL"));
    EXPECT_EQ(p.find<Dropdown>("THEME").items[1], "NOCHE");
    EXPECT_EQ(p.find<juce::TextButton>("FACTORY").getButtonText(), u8("F\xc3\x81"
                                                                      "BRICA"));
    ui::currentLang = 1;
    p.panel.show(p.view, p.warnings);
    EXPECT_EQ(p.find<Dropdown>("TYPE").items[0], "REAL TIME");
    ui::currentLang = -1;

    // THEME is no view setting: it switches the process-wide theme at once.
    const int edits = p.edits;
    // THEME sits on the view tab.
    p.panel.setTab(0);
    p.choose("THEME", 3);
    // Theme item 3 becomes theme id 3 and is shown at once, yet no edit reaches the records.
    EXPECT_EQ(ui::themeId(), 3);
    EXPECT_EQ(ui::shownTheme, 3);
    EXPECT_EQ(p.edits, edits);
    // Puts theme 0 back and applies it, so later tests start from DAVAV.
    ui::setThemeId(0);
    ui::applyTheme(false);
}
