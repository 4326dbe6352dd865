/*
 * Tests the theme tables and how `ui::applyTheme` switches the global colours. The table test
 * checks clamping of theme ids, sample colour values, opacity, line scales and names. The
 * `ThemeSwitching` fixture points `HOME` at a scratch folder and registers counting listeners with
 * the global theme broadcaster. Its `TearDown` unregisters them and puts the shown theme back to
 * id 0. The fixture's tests check that an unchanged theme notifies nobody, that a change loads
 * every colour before telling listeners, that a listener removed mid-notification is skipped, and
 * that a reload re-reads and clamps the stored setting.
 */
#include "GlobalSettings.h"
#include "ScratchFolder.h"
#include "Themes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{

TEST(ThemeTables, IdsAreClampedAndTheTablesHoldTheirDistinctValues)
{
    // Ids below 0 resolve to table 0 and ids above the range to table 4; comparing addresses shows
    // the same table object is returned, not a copy.
    EXPECT_EQ(&gv::themeColours(-3), &gv::themeColours(0));
    EXPECT_EQ(&gv::themeColours(9), &gv::themeColours(4));

    const auto& davav = gv::themeColours(0);
    EXPECT_EQ(davav.bg, juce::Colour(0xff14110d));
    EXPECT_EQ(davav.trace[4], juce::Colour(0xffff9020));
    EXPECT_EQ(gv::themeColours(1).trace[4], juce::Colour(0xffff8c00));
    EXPECT_EQ(gv::themeColours(3).sage, juce::Colour(0xff7fe0c0));
    EXPECT_EQ(gv::themeColours(4).brick, juce::Colour(0xffb81d2a));
    EXPECT_EQ(gv::themeColours(4).multi[3], juce::Colour(0xff0582d2));

    // One expected line scale per theme id, 0 to 4, indexed by the loop below.
    const float scales[] = {1.0f, 1.0f, 1.0f, 1.3f, 1.25f};
    for (int id = 0; id < gv::kThemeCount; ++id)
    {
        const auto& t = gv::themeColours(id);
        // In every theme the first multi colour is the live colour.
        EXPECT_EQ(t.multi[0], t.live) << id;
        EXPECT_FLOAT_EQ(t.lineScale, scales[id]);
        for (const auto c :
             {t.bg, t.panel, t.panel2, t.live, t.sage, t.bone, t.brick, t.text, t.textDim, t.third})
            EXPECT_TRUE(c.isOpaque()) << id;
        for (const auto c : t.trace)
            EXPECT_TRUE(c.isOpaque()) << id;
        // Only LIGHT has a bright panel.
        EXPECT_EQ(ui::perceivedBrightness(t.panel) > 0.5f, id == 4) << id;
    }

    EXPECT_STREQ(gv::themeName(2, true), "CHARCOAL");
    // Compared as `juce::String` values built from UTF-8 because the expected name holds a
    // non-ASCII letter; the second argument picks between the two sets of names.
    EXPECT_EQ(juce::String::fromUTF8(gv::themeName(2, false)), juce::String::fromUTF8("CARB\xc3\x93N"));
    EXPECT_STREQ(gv::themeName(3, false), "ALTO CONTRASTE");
    // Names clamp like colours: id 7 gives the name of theme 4.
    EXPECT_STREQ(gv::themeName(7, true), "LIGHT");
}

/** Counts its notifications; optionally removes another listener while being told. */
struct CountingListener : ui::ThemeListener
{
    void themeChanged() override
    {
        ++calls;
        // Records the background in force at the moment of notification, so a test can tell
        // whether colours were loaded before listeners were told.
        seenBg = ui::bg;
        if (removeWhenTold != nullptr)
            ui::onThemeChanged().remove(removeWhenTold);
    }

    int calls = 0;
    juce::Colour seenBg;
    ui::ThemeListener* removeWhenTold = nullptr;
};

/** A fresh HOME, and the theme shown put back to DAVAV afterwards. */
class ThemeSwitching : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept in an optional so that `TearDown` can tell an unset `HOME` apart from one that was
        // set, and restore whichever it was.
        if (const char* h = std::getenv("HOME"))
            oldHome = h;
        home = gvtest::makeScratchFolder("grivo-theme-test");
        ASSERT_TRUE(home.isDirectory());
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // Unregistered first, so the global broadcaster keeps no pointers to listeners after
        // `owned` destroys them with the fixture.
        for (auto* l : listeners)
            ui::onThemeChanged().remove(l);
        // Setting id 0 and applying it restores the DAVAV colours for the tests that follow.
        ui::currentTheme = 0;
        ui::applyTheme(false);
        ui::currentTheme = -1;

        if (oldHome)
            ::setenv("HOME", oldHome->c_str(), 1);
        else
            ::unsetenv("HOME");
        home.deleteRecursively();
    }

    CountingListener& addListener()
    {
        // `owned` keeps each listener alive; `listeners` keeps the raw pointers that `TearDown`
        // removes.
        auto& l = owned.emplace_back(std::make_unique<CountingListener>());
        listeners.push_back(l.get());
        ui::onThemeChanged().add(l.get());
        return *l;
    }

    juce::File home;
    std::optional<std::string> oldHome;
    std::vector<std::unique_ptr<CountingListener>> owned;
    std::vector<CountingListener*> listeners;
};

TEST_F(ThemeSwitching, StartsOnDavav)
{
    EXPECT_EQ(ui::shownTheme, 0);
    EXPECT_EQ(ui::bg, gv::themeColours(0).bg);
    EXPECT_EQ(ui::third, gv::themeColours(0).third);
    EXPECT_FLOAT_EQ(ui::lineScale, 1.0f);
}

TEST_F(ThemeSwitching, TheShownThemeNotifiesNobody)
{
    auto& a = addListener();
    // Asking for the theme already shown makes `applyTheme` see no change.
    ui::currentTheme = ui::shownTheme;
    ui::applyTheme(false);
    EXPECT_EQ(a.calls, 0);
}

TEST_F(ThemeSwitching, AChangeLoadsTheColoursAndReachesEveryListener)
{
    auto& a = addListener();
    auto& b = addListener();
    auto& c = addListener();

    ui::currentTheme = 3;
    ui::applyTheme(false);

    const auto& t = gv::themeColours(3);
    EXPECT_EQ(ui::shownTheme, 3);
    EXPECT_FLOAT_EQ(ui::lineScale, 1.3f);
    const std::pair<juce::Colour, juce::Colour> loaded[] = {
        {ui::bg, t.bg},           {ui::panel, t.panel}, {ui::panel2, t.panel2}, {ui::live, t.live},
        {ui::sage, t.sage},       {ui::bone, t.bone},   {ui::brick, t.brick},   {ui::text, t.text},
        {ui::textDim, t.textDim}, {ui::third, t.third}};
    for (const auto& [inForce, table] : loaded)
        EXPECT_EQ(inForce, table);

    for (auto* l : {&a, &b, &c})
    {
        EXPECT_EQ(l->calls, 1);
        EXPECT_EQ(l->seenBg, t.bg) << "listeners are told after the colours are loaded";
    }

    // A second apply with no change adds no calls, so the total stays 3, one per listener.
    ui::applyTheme(false);
    EXPECT_EQ(a.calls + b.calls + c.calls, 3);
}

TEST_F(ThemeSwitching, AListenerRemovedDuringTheCallIsSkipped)
{
    // Each removes the other, so whichever is told first keeps the other from being told.
    auto& a = addListener();
    auto& b = addListener();
    a.removeWhenTold = &b;
    b.removeWhenTold = &a;

    ui::currentTheme = 1;
    ui::applyTheme(false);
    EXPECT_EQ(a.calls + b.calls, 1);
}

TEST_F(ThemeSwitching, ReloadReadsTheSettingsFileAgainAndClampsIt)
{
    auto& a = addListener();
    ui::currentTheme = 0;

    // "9" clamps to 4 and "-3" clamps to 0; "2" appears twice so the second reload lands on the
    // theme already shown.
    const std::pair<const char*, int> cases[] = {{"9", 4}, {"-3", 0}, {"2", 2}, {"2", 2}};
    int expectedCalls = 0;
    int shown = ui::shownTheme;
    for (const auto& [text, id] : cases)
    {
        ASSERT_TRUE(
            gv::changeSettings([text = text](juce::PropertiesFile& f) { f.setValue("theme", text); }));
        ui::applyTheme(false);
        EXPECT_EQ(ui::shownTheme, shown) << "without reload the cached theme stays";

        ui::applyTheme(true);
        // A call is expected only when the clamped id differs from the one shown before; for
        // example, the repeated "2" adds none.
        expectedCalls += id != shown ? 1 : 0;
        shown = id;
        EXPECT_EQ(ui::shownTheme, id) << text;
        EXPECT_EQ(ui::bg, gv::themeColours(id).bg) << text;
        EXPECT_EQ(a.calls, expectedCalls) << text;
    }
}

} // namespace
