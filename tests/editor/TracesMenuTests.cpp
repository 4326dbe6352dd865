// The traces panel's menus and offset dialog on a real processor: what each menu offers, what its items
// do, and that menus and the dialog are drawn in the theme.

#include "GrivoLookAndFeel.h"
#include "Themes.h"
#include "TracesTestSupport.h"

using namespace gvtest;

TEST(TracesMenus, EmptyRowsAndSectionsOfferOnlyWhatTheyCanDo)
{
    TracesInstance a;
    // flatTrace(-20.0, 1) gives a row at -20 dB with one section 3 dB lower (db - 3 * (s + 1)), so
    // {0, 0} is a stored section.
    auto row = flatTrace(-20.0, 1);
    a.store().setTrace(0, row);
    a.openWindow();
    auto& panel = a.panel();
    // Clicking + makes a pending section at {0, 1}; the menu checked for {0, 1} below only exists
    // because of this click.
    a.click(a.row({0, -1}).plus);

    // Row 3 holds no curve, so its menu has nothing to save, offset, fade or delete. textsOf drops
    // separators, so only the order of the real items is compared.
    const auto empty = panel.rowMenu({3, -1});
    EXPECT_EQ(textsOf(empty),
              juce::StringArray(utf8("TAKE 2ND"), utf8("LOAD\xE2\x80\xA6"), utf8("SECTIONS")));
    // SECTIONS is the third item; its submenu pointer is checked before the next line dereferences
    // it.
    ASSERT_NE(itemsOf(empty)[2].subMenu, nullptr);
    EXPECT_EQ(textsOf(*itemsOf(empty)[2].subMenu),
              juce::StringArray("+ ADD SECTION", "FOLD ALL", "UNFOLD ALL"));

    EXPECT_EQ(textsOf(panel.rowMenu({0, 1})), juce::StringArray("TAKE", "TAKE 2ND")) << "the pending section";

    const auto full = panel.rowMenu({0, -1});
    EXPECT_EQ(textsOf(full), juce::StringArray(utf8("TAKE 2ND"), utf8("LOAD\xE2\x80\xA6"),
                                               utf8("SAVE\xE2\x80\xA6"), utf8("OFFSET\xE2\x80\xA6 (0.0 dB)"),
                                               "RESET TO 0 dB", "OPACITY (100 %)", "SECTIONS", "DELETE"));
    // A stored section's menu has no LOAD, SAVE or SECTIONS, but adds NAME, whose submenu is the
    // fixed list of names checked below.
    const auto section = panel.rowMenu({0, 0});
    EXPECT_EQ(textsOf(section),
              juce::StringArray("TAKE", "TAKE 2ND", "NAME", utf8("OFFSET\xE2\x80\xA6 (0.0 dB)"),
                                "RESET TO 0 dB", "OPACITY (100 %)", "DELETE"));
    EXPECT_EQ(textsOf(*findItem(section, "NAME")->subMenu),
              juce::StringArray("INTRO", "VERSE", "PRE-CHORUS", "CHORUS", "BRIDGE", "SOLO", "OUTRO"));

    // With the 2nd type set to NONE, TAKE 2ND says why it cannot be used.
    auto v = a.processor().currentView();
    // A 2nd type of 0 is the setting the menu reports as NONE. setView applies it before the menu
    // is rebuilt, because a menu's items are fixed when rowMenu builds it.
    v.type2 = 0;
    a.processor().setView(v);
    const auto none = panel.rowMenu({3, -1});
    // The disabled item stays listed under a longer text, so it must be looked up by that full
    // text.
    const auto* take2 = findItem(none, "TAKE 2ND (the 2ND TYPE is NONE)");
    ASSERT_NE(take2, nullptr);
    EXPECT_FALSE(take2->isEnabled);
}

TEST(TracesMenus, OffsetItemsFollowTheStarAndTheOffset)
{
    TracesInstance a;
    auto star = flatTrace(-20.0);
    star.reference = true;
    // The star's own offset of 2.0 must not unlock RESET: the star's items stay disabled whatever
    // its offset.
    star.offset = 2.0;
    a.store().setTrace(0, star);
    auto other = flatTrace(-20.0, 1);
    other.offset = 1.5;
    other.opacity = 0.5;
    a.store().setTrace(1, other);
    a.openWindow();
    auto& panel = a.panel();

    const auto starMenu = panel.rowMenu({0, -1});
    const auto* locked =
        findItem(starMenu, utf8("OFFSET\xE2\x80\xA6 (the \xE2\x98\x85 is matched automatically)"));
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->isEnabled);
    EXPECT_FALSE(findItem(starMenu, "RESET TO 0 dB")->isEnabled) << "the star's offset is its level follow";

    const auto menu = panel.rowMenu({1, -1});
    // The offset in the item text has a sign and one decimal: 1.5 is shown as +1.5 dB.
    ASSERT_NE(findItem(menu, utf8("OFFSET\xE2\x80\xA6 (+1.5 dB)")), nullptr);
    const auto* opacity = findItem(menu, "OPACITY (50 %)");
    ASSERT_NE(opacity, nullptr);
    // Opacity 0.5 is shown as 50 %, and only the matching submenu item is ticked.
    for (const auto& item : itemsOf(*opacity->subMenu))
        EXPECT_EQ(item.isTicked, item.text == "50 %") << item.text;

    // findItem also searches submenus, so choosing "25 %" runs the OPACITY submenu's action, which
    // stores 0.25.
    choose(menu, "25 %");
    EXPECT_DOUBLE_EQ(a.rows()[1].opacity, 0.25);
    // The menu is rebuilt after each change, because a menu built earlier keeps the texts and
    // states it was built with.
    choose(panel.rowMenu({1, -1}), "RESET TO 0 dB");
    EXPECT_DOUBLE_EQ(a.rows()[1].offset, 0.0);
    EXPECT_FALSE(findItem(panel.rowMenu({1, -1}), "RESET TO 0 dB")->isEnabled) << "already at 0 dB";

    // Row 1 has one section (flatTrace(-20.0, 1)), so {1, 0} is that stored section. The NAME tick
    // follows the stored name.
    choose(panel.rowMenu({1, 0}), "CHORUS");
    EXPECT_EQ(a.rows()[1].sections[0].name, "CHORUS");
    EXPECT_TRUE(findItem(panel.rowMenu({1, 0}), "CHORUS")->isTicked);
}

TEST(TracesMenus, TheOffsetDialogClampsAndIgnoresTextWithoutDigits)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0));
    a.openWindow();
    auto& panel = a.panel();

    // The cases run in order, and each one starts from the offset the previous case left. Traced:
    // -30 is clamped to -24; "abc" has no digits and leaves -24; "2,46" is read with a decimal
    // comma and lands on 2.5; the signed "7.04 dB" text lands on -7.0; 12 with button 0 is not
    // applied and leaves -7.0; 99 is clamped to 24.
    const struct
    {
        const char* typed;
        double offset;
        int button;
    } cases[] = {{"-30", -24.0, 1},
                 {"abc", -24.0, 1},
                 {"2,46", 2.5, 1},
                 {"\xE2\x88\x92"
                  "7.04 dB",
                  -7.0, 1},
                 {"12", -7.0, 0},
                 {"99", 24.0, 1}};
    for (const auto& c : cases)
    {
        // The item text includes the current offset through ui::offsetText, so the text to choose
        // is built again from the stored offset for each case.
        choose(panel.rowMenu({0, -1}),
               utf8("OFFSET\xE2\x80\xA6 (") + ui::offsetText(a.rows()[0].offset) + ")");
        auto* dialog = panel.alertShown();
        ASSERT_NE(dialog, nullptr) << c.typed;
        EXPECT_EQ(dialog->getName(), "Offset the trace");
        EXPECT_EQ(&dialog->getLookAndFeel(), &a.content().lookAndFeel()) << "drawn in the theme";
        EXPECT_TRUE(dialog->isCurrentlyModal());
        // exitModalState(c.button) closes the dialog as if the button returning that value were
        // pressed. In these cases 1 applies the typed text and 0 does not.
        dialog->getTextEditor("db")->setText(utf8(c.typed));
        dialog->exitModalState(c.button);
        // Messages are pumped so the dialog's result is handled and the dialog is removed before
        // the checks.
        pumpMessages(30);
        EXPECT_EQ(panel.alertShown(), nullptr);
        EXPECT_DOUBLE_EQ(a.rows()[0].offset, c.offset) << c.typed;
    }

    // Hiding the panel closes an open dialog without applying it.
    panel.askOffset({0, -1});
    ASSERT_NE(panel.alertShown(), nullptr);
    panel.alertShown()->getTextEditor("db")->setText("3");
    a.content().openTraces(false);
    pumpMessages(30);
    EXPECT_EQ(panel.alertShown(), nullptr);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    // 24.0 is what the last case stored, so the typed 3 was never applied.
    EXPECT_DOUBLE_EQ(a.rows()[0].offset, 24.0);
}

TEST(TracesMenus, SourceMenusChooseWhatToCaptureAndLockWhileCapturing)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 1));
    a.openWindow();
    auto& panel = a.panel();

    // VIEW is listed first and is ticked while the row has no source of its own.
    const auto menu = panel.sourceMenu(0);
    EXPECT_EQ(textsOf(menu), juce::StringArray("VIEW", "L+R", "L", "R", "MID", "SIDE", "M+S"));
    EXPECT_TRUE(itemsOf(menu)[0].isTicked);
    choose(menu, "M+S");
    // M+S, the seventh item, is stored as 5; in the section menu below, SIDE is stored as 4 and L
    // as 1.
    EXPECT_EQ(a.rows()[0].source, 5);
    // The button shows the chosen source followed by a marker, and it is toggled on once the
    // source is not VIEW.
    EXPECT_EQ(a.row({0, -1}).source.getButtonText(), utf8("M+S \xE2\x96\xBE"));
    EXPECT_TRUE(a.row({0, -1}).source.getToggleState());

    // The pending section's source is kept by the panel and goes into the plan of the row's requests.
    a.click(a.row({0, -1}).plus);
    const auto sectionMenu = panel.sectionSourceMenu({0, 1});
    EXPECT_EQ(textsOf(sectionMenu), juce::StringArray("TRACE", "L+R", "L", "R", "MID", "SIDE"));
    // The pending section has no stored data yet, so its chosen source is kept by the panel, and
    // the plan carries it at index 1.
    choose(sectionMenu, "SIDE");
    EXPECT_EQ(panel.pendingSourceOf(0), 4);
    EXPECT_EQ(panel.planOf(0).sourceAt(1), 4);
    EXPECT_EQ(panel.sourceOf({0, 1}), 4);
    EXPECT_EQ(panel.sourceOf({0, 0}), 5) << "a section without its own source uses the row's";
    // Section 0 is stored, so its chosen source is written to the store instead of being held by
    // the panel.
    choose(panel.sectionSourceMenu({0, 0}), "L");
    EXPECT_EQ(a.rows()[0].sections[0].source, 1);
    EXPECT_EQ(panel.sourceOf({0, 0}), 1);

    // While the row is captured, its source stays and the button says why.
    a.click(a.row({0, -1}).captureButton);
    // 0.3 s of pink noise at -20 dB on both channels is fed, and the content is refreshed, so the
    // snapshot reports row 0 as the capture target.
    a.live.feed(0.3, {kPink, -20.0}, {kPink, -20.0});
    a.content().refresh();
    ASSERT_EQ(a.content().snapshot().captureRef, (gv::TraceRef{0, -1}));
    EXPECT_FALSE(a.row({0, -1}).source.isEnabled());
    EXPECT_EQ(a.row({0, -1}).source.getTooltip(),
              ui::tip("Qu\xC3\xA9 capturar: no se cambia mientras captura o toma",
                      "What to capture: it cannot change while capturing or taking"));
    // The L item is still enabled (choose asserts that), yet choosing it leaves the source at 5:
    // the row is locked in the action, not by disabling the item.
    choose(panel.sourceMenu(0), "L");
    EXPECT_EQ(a.rows()[0].source, 5);
    EXPECT_FALSE(a.row({0, 0}).captureButton.isEnabled()) << "sections wait for the pass";
}

TEST(TracesMenus, DeletingASectionOffersUndoAndEmptyingARowDoesNot)
{
    TracesInstance a;
    // The sections sit at -23, -26 and -29 dB, so after the undo, section index 1 is expected back
    // at -26 dB.
    a.store().setTrace(0, flatTrace(-20.0, 3, "Song"));
    a.store().setTrace(1, flatTrace(-20.0, 0, "Other"));
    a.openWindow();
    auto& panel = a.panel();

    const auto sectionMenu = panel.rowMenu({0, 1});
    const auto* remove = findItem(sectionMenu, "DELETE");
    ASSERT_NE(remove, nullptr);
    // DELETE opens a submenu with a single confirming item, which numbers the section from 1:
    // index 1 is SECTION 2.
    EXPECT_EQ(textsOf(*remove->subMenu), juce::StringArray(utf8("YES, DELETE SECTION 2")));
    choose(sectionMenu, "YES, DELETE SECTION 2");
    EXPECT_EQ(a.rows()[0].sections.size(), 2u);
    // The notice only appears after a content refresh, which waitFor keeps running.
    ASSERT_TRUE(a.waitFor([&] { return panel.message().isNotEmpty(); }));
    EXPECT_EQ(panel.message(), utf8("Song \xC2\xB7 section 2 removed"));
    a.click(panel.undoButton);
    EXPECT_EQ(a.rows()[0].sections.size(), 3u);
    EXPECT_DOUBLE_EQ(a.rows()[0].sections[1].db[50], -26.0);

    // Row index 1 is called ROW 2 in the confirming item; emptying it clears both its curve and
    // its name.
    choose(panel.rowMenu({1, -1}), "YES, EMPTY ROW 2");
    EXPECT_TRUE(a.rows()[1].db.empty());
    EXPECT_TRUE(a.rows()[1].name.empty());
    // 200 ms of messages give a delayed UNDO time to appear before checking that none is shown.
    pumpMessages(200);
    EXPECT_FALSE(panel.undoButton.isVisible()) << "emptying a row is not undoable";
}

TEST(TracesMenus, MenusAndSubmenusAreDrawnInTheTheme)
{
    // Its destructor puts the language, tips and theme back after both theme passes.
    Preferences restore;
    for (const int theme : {1, 4})
    {
        ui::setThemeId(theme);
        ui::applyTheme(false);
        TracesInstance a;
        a.store().setTrace(0, flatTrace(-20.0));
        a.openWindow();

        a.click(a.row({0, -1}).more);
        // more opens the row's popup menu; waitForMenu gives back its window, or null if no menu
        // appeared.
        auto* menu = waitForMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(&menu->getLookAndFeel(), &a.content().lookAndFeel());
        const auto image = menu->createComponentSnapshot(menu->getLocalBounds(), true, 1.0f);
        saveRender(image, "traces-menu-theme" + juce::String(theme));
        const auto& colours = gv::themeColours(theme);
        // The pixel 4 px in from the left edge, halfway down, is menu background, so it must be
        // within 3 of panel2; some pixel must be near the text colour.
        EXPECT_TRUE(near(image.getPixelAt(4, image.getHeight() / 2), colours.panel2, 3))
            << describe(image.getPixelAt(4, image.getHeight() / 2));
        EXPECT_TRUE(anyNear(image, image.getBounds(), colours.text, 40));

        // The OPACITY submenu (items: TAKE 2ND, LOAD, SAVE, OFFSET, RESET, OPACITY).
        for (int i = 0; i < 6; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
        pumpMessages(50);
        juce::Component* submenu = nullptr;
        // The submenu is found as another showing desktop component that carries the menu window's
        // name.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        {
            auto* c = juce::Desktop::getInstance().getComponent(i);
            if (c != menu && c->isShowing() && c->getName() == menu->getName())
                submenu = c;
        }
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ(&submenu->getLookAndFeel(), &a.content().lookAndFeel());
        const auto subImage = submenu->createComponentSnapshot(submenu->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE(near(subImage.getPixelAt(4, subImage.getHeight() / 2), colours.panel2, 3));

        // All menus are closed and the wait ends before the next theme, so the next pass's search
        // does not find this pass's windows.
        juce::PopupMenu::dismissAllActiveMenus();
        waitForNoMenu();
    }
}
