/*
 * Tests the per-user settings file and the ui caches read from it. It covers saving and loading
 * defaults, clamping and fallback of stored text, the remote keys, file permissions, concurrent
 * writers and the locale-based language default. A fixture points HOME at a scratch folder, unsets
 * the locale variables and resets the three ui caches before each test. It restores HOME and the
 * locale variables afterwards, so no test reaches the real home or sees another test's values.
 * writeRaw stores raw text through changeSettings, bypassing the typed setters, so the readers can
 * be fed malformed values.
 */
#include "GlobalSettings.h"
#include "ScratchFolder.h"
#include "SettingsTree.h"
#include "UiPrefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{

/** Points HOME at a fresh folder and clears the locale variables and the ui caches for every test, so
    no test sees the real home or another test's values. */
class GlobalSettingsTest : public ::testing::Test
{
protected:
    // Old values are captured before anything is overwritten, so TearDown can restore a variable
    // that was originally unset by unsetting it again.
    void SetUp() override
    {
        for (auto& v : saved)
            v.old = read(v.name);

        home = gvtest::makeScratchFolder("grivo-settings-test");
        ASSERT_TRUE(home.isDirectory());
        setHome(home);
        // All three locale variables are unset, so a test's language default never follows the
        // machine running it.
        setLocale(nullptr, nullptr, nullptr);
        resetCaches();
    }

    // Variables are restored before the scratch home is deleted, and the caches are reset last, so
    // a value cached from the deleted file cannot leak into the next test.
    void TearDown() override
    {
        for (auto& v : saved)
        {
            if (v.old)
                ::setenv(v.name, v.old->c_str(), 1);
            else
                ::unsetenv(v.name);
        }

        home.deleteRecursively();
        resetCaches();
    }

    static void setHome(const juce::File& dir) { ::setenv("HOME", dir.getFullPathName().toRawUTF8(), 1); }

    // A nullptr unsets a variable, while an empty string sets it to empty, and
    // LanguageDefaultFollowsTheLocale uses both forms.
    static void setLocale(const char* all, const char* messages, const char* lang)
    {
        const std::pair<const char*, const char*> vars[] = {
            {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};

        for (const auto& [name, value] : vars)
        {
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }

    // The value -1 forces each ui getter to read the file again on its next call.
    static void resetCaches()
    {
        ui::currentLang = -1;
        ui::currentTips = -1;
        ui::currentTheme = -1;
    }

    // A failed ASSERT here only returns from writeRaw, and the calling test goes on running.
    static void writeRaw(const char* key, const juce::String& value)
    {
        ASSERT_TRUE(gv::changeSettings([&](juce::PropertiesFile& f) { f.setValue(key, value); }));
    }

    // The expected location of the settings file, two levels below the scratch home.
    juce::File settingsFile() const { return home.getChildFile("Orlenfold").getChildFile("Grivo.settings"); }

    juce::File home;

private:
    static std::optional<std::string> read(const char* name)
    {
        if (const char* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    }

    struct SavedVar
    {
        const char* name;
        std::optional<std::string> old;
    };

    // HOME and the three locale variables are exactly the variables that setHome and setLocale
    // change.
    SavedVar saved[4] = {{"HOME", {}}, {"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", {}}};
};

// With no file, every getter yields its default, for example a traces window scale of 0.8 and an
// empty remote key.
TEST_F(GlobalSettingsTest, MissingFileGivesEveryDefault)
{
    auto props = gv::settings();
    EXPECT_EQ(props->getFile(), settingsFile());
    EXPECT_FALSE(settingsFile().exists());
    EXPECT_TRUE(props->getAllProperties().getAllKeys().isEmpty());

    EXPECT_TRUE(ui::langEn());
    EXPECT_TRUE(ui::tipsOn());
    EXPECT_EQ(ui::themeId(), 0);
    EXPECT_DOUBLE_EQ(gv::tracesWindowScale(), 0.8);
    EXPECT_FALSE(gv::loadUserDefaults().isValid());
    EXPECT_FALSE(gv::remoteOn());
    EXPECT_TRUE(gv::remoteKey().isEmpty());
    EXPECT_TRUE(gv::remoteAddr().isEmpty());

    // Reading never creates the file.
    EXPECT_FALSE(settingsFile().exists());
}

// The defaults tree must be stored as an XML child of the VALUE element named defaults, with GRIVO
// as its root, and not as escaped text.
TEST_F(GlobalSettingsTest, SavingUserDefaultsCreatesFileWithTheTreeAsChild)
{
    gv::ViewSettings view;
    view.source = static_cast<int32_t>(gv::Source::Side);
    const auto tree = gv::settingsToTree(view, gv::WarningSettings{});

    ASSERT_TRUE(gv::saveUserDefaults(tree));
    ASSERT_TRUE(settingsFile().existsAsFile());

    const auto doc = juce::parseXML(settingsFile());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getTagName(), "PROPERTIES");
    const auto* value = doc->getChildByAttribute("name", "defaults");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getTagName(), "VALUE");
    ASSERT_NE(value->getFirstChildElement(), nullptr);
    EXPECT_EQ(value->getFirstChildElement()->getTagName(), "GRIVO");

    const auto loaded = gv::loadUserDefaults();
    ASSERT_TRUE(loaded.isValid());
    EXPECT_TRUE(loaded.isEquivalentTo(tree));
    EXPECT_EQ(gv::viewFromTree(loaded).source, static_cast<int32_t>(gv::Source::Side));
}

// Clearing the defaults must remove only that key, so the remote key set earlier stays in memory
// and in the file.
TEST_F(GlobalSettingsTest, ClearingUserDefaultsKeepsOtherKeys)
{
    gv::setRemoteKey("Ab3dE5fG");
    ASSERT_TRUE(gv::saveUserDefaults(gv::settingsToTree({}, {})));
    ASSERT_TRUE(gv::clearUserDefaults());

    EXPECT_FALSE(gv::loadUserDefaults().isValid());
    EXPECT_FALSE(gv::settings()->containsKey("defaults"));
    EXPECT_EQ(gv::remoteKey(), "Ab3dE5fG");
    EXPECT_FALSE(settingsFile().loadFileAsString().contains("defaults"));
}

// Empty text, unbalanced XML and non-XML all give an invalid tree. A well-formed document with
// another root still loads, with its own type, so loadUserDefaults does not check the root tag.
TEST_F(GlobalSettingsTest, UnusableDefaultsAreIgnored)
{
    struct Case
    {
        const char* text;
        const char* rootType; // nullptr: no tree
    };
    const Case cases[] = {{"", nullptr},
                          {"<GRIVO><WARNINGS></GRIVO>", nullptr},
                          {"not xml at all", nullptr},
                          {"<OTHER a=\"1\"/>", "OTHER"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        writeRaw("defaults", c.text);
        const auto tree = gv::loadUserDefaults();

        if (c.rootType == nullptr)
            EXPECT_FALSE(tree.isValid());
        else
            EXPECT_EQ(tree.getType().toString(), c.rootType);
    }
}

// Numbers clamp to the range 0.6 to 1.5, so 3 gives 1.5 and -2 gives 0.6, and surrounding spaces
// are accepted. Text, nan, inf, an overflow such as 1e999, a trailing suffix and empty text all
// fall back to 0.8.
TEST_F(GlobalSettingsTest, TracesWindowScaleIsClampedAndSanitised)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = {{"3", 1.5},     {"0.1", 0.6},  {"-2", 0.6},  {"1.25", 1.25},
                          {" 1.1 ", 1.1}, {"abc", 0.8},  {"nan", 0.8}, {"inf", 0.8},
                          {"1e999", 0.8}, {"1.2x", 0.8}, {"", 0.8},    {"0.6", 0.6}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        writeRaw("tracesWindowScale", c.text);
        EXPECT_DOUBLE_EQ(gv::tracesWindowScale(), c.expected);
    }

    gv::setTracesWindowScale(1.1);
    EXPECT_DOUBLE_EQ(gv::tracesWindowScale(), 1.1);
    // A NaN passed to the setter is ignored, so the 1.1 stored just before stays.
    gv::setTracesWindowScale(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(gv::tracesWindowScale(), 1.1);
}

// The flag is stored as the text 1 or 0. Clearing the address or turning remote off leaves the key
// untouched.
TEST_F(GlobalSettingsTest, RemoteKeysRoundTripAsText)
{
    gv::setRemoteOn(true);
    gv::setRemoteKey("x7Kp2QwZ");
    gv::setRemoteAddr("192.168.1.20");

    const auto props = gv::settings();
    EXPECT_EQ(props->getValue("remote.on"), "1");
    EXPECT_EQ(props->getValue("remote.key"), "x7Kp2QwZ");
    EXPECT_EQ(props->getValue("remote.addr"), "192.168.1.20");
    EXPECT_TRUE(gv::remoteOn());
    EXPECT_EQ(gv::remoteKey(), "x7Kp2QwZ");
    EXPECT_EQ(gv::remoteAddr(), "192.168.1.20");

    gv::setRemoteOn(false);
    gv::setRemoteAddr({});
    EXPECT_EQ(gv::settings()->getValue("remote.on"), "0");
    EXPECT_FALSE(gv::remoteOn());
    EXPECT_TRUE(gv::remoteAddr().isEmpty());
    EXPECT_EQ(gv::remoteKey(), "x7Kp2QwZ");
}

// The file holds truncated XML, which readers treat as empty, so they return defaults. The next
// write then replaces it with a document that parses.
TEST_F(GlobalSettingsTest, GarbageFileReadsAsEmptyAndIsReplacedByTheNextWriter)
{
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(settingsFile().replaceWithText("<PROPERTIES><VALUE name=\"theme\" val=\"3\""));

    EXPECT_EQ(ui::themeId(), 0);
    EXPECT_DOUBLE_EQ(gv::tracesWindowScale(), 0.8);

    gv::setRemoteKey("Zz9Yy8Xx");
    const auto doc = juce::parseXML(settingsFile());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(gv::remoteKey(), "Zz9Yy8Xx");
}

// With HOME pointing at a plain file, the settings folder cannot be created, so saving returns
// false. The ui setters still update their cached values, and loading gives no tree.
TEST_F(GlobalSettingsTest, UnwritableHomeFailsSilentlyAndKeepsTheCachedValue)
{
    const auto notADir = home.getChildFile("plain-file");
    ASSERT_TRUE(notADir.replaceWithText("x"));
    setHome(notADir);

    EXPECT_FALSE(gv::saveUserDefaults(gv::settingsToTree({}, {})));
    ui::setThemeId(3);
    ui::setTipsOn(false);
    EXPECT_EQ(ui::themeId(), 3);
    EXPECT_FALSE(ui::tipsOn());
    EXPECT_FALSE(gv::loadUserDefaults().isValid());
}

// The umask is set explicitly, so the 0600 checks do not depend on the runner's own mask.
TEST_F(GlobalSettingsTest, EverySaveLeavesTheFileReadableByItsOwnerOnly)
{
    // With the usual umask a plain write gives 0644; the file holds the remote display's key.
    const auto oldMask = ::umask(022);
    const auto file = gv::settings()->getFile();
    const auto mode = [&]
    {
        struct stat st
        {
        };
        // The mode function returns the permission bits, or -1 when stat fails, so a missing file
        // fails the comparison.
        return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    };

    gv::setRemoteKey("ABCDEFGH");
    EXPECT_EQ(mode(), 0600) << "the first save";

    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0644), 0); // as an earlier version left it
    ui::setThemeId(2);
    EXPECT_EQ(mode(), 0600) << "a settings save";

    gv::setRemoteKey("HGFEDCBA");
    EXPECT_EQ(mode(), 0600) << "a key change";

    EXPECT_EQ(gv::remoteKey(), "HGFEDCBA");
    EXPECT_EQ(gv::settings()->getIntValue(gv::kThemeKey), 2);
    // The settings folder must hold exactly one entry after the three saves.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
        << "no temporary file stays beside it";
    ::umask(oldMask);
}

// One reader keeps checking a key written before any writer starts, and any read that misses it
// counts as torn. Four writers each add twenty distinct keys through changeSettings, and all 80
// must survive.
TEST_F(GlobalSettingsTest, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles)
{
    writeRaw("stable", "yes");

    constexpr int writers = 4;
    constexpr int perWriter = 20;
    std::atomic<bool> done{false};
    std::atomic<int> tornReads{0};

    std::thread reader(
        [&]
        {
            while (!done)
                if (gv::settings()->getValue("stable") != "yes")
                    ++tornReads;
        });

    std::vector<std::thread> threads;

    for (int t = 0; t < writers; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < perWriter; ++i)
                    gv::changeSettings([&](juce::PropertiesFile& f)
                                       { f.setValue("k" + juce::String(t) + "_" + juce::String(i), i); });
            });

    for (auto& th : threads)
        th.join();

    done = true;
    reader.join();

    const auto props = gv::settings();
    int found = 0;

    for (int t = 0; t < writers; ++t)
        for (int i = 0; i < perWriter; ++i)
            found += props->getIntValue("k" + juce::String(t) + "_" + juce::String(i), -1) == i ? 1 : 0;

    EXPECT_EQ(found, writers * perWriter);
    EXPECT_EQ(tornReads.load(), 0);
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. Empty values count as unset, and the match
// ignores case, so ES_mx is Spanish. Spanish en_GB plus es_AR plus es_ES reads as English because
// LC_ALL is set.
TEST_F(GlobalSettingsTest, LanguageDefaultFollowsTheLocale)
{
    struct Case
    {
        const char* all;
        const char* messages;
        const char* lang;
        bool spanish;
    };
    const Case cases[] = {{nullptr, nullptr, "es_ES.UTF-8", true},  {nullptr, nullptr, "ES_mx", true},
                          {nullptr, nullptr, "en_US.UTF-8", false}, {nullptr, nullptr, "C", false},
                          {nullptr, nullptr, nullptr, false},       {"en_GB.UTF-8", "es_AR", "es_ES", false},
                          {nullptr, "es_AR.UTF-8", "en_GB", true},  {"", "", "es_CL", true},
                          {nullptr, nullptr, "de_DE@euro", false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.messages ? c.messages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        setLocale(c.all, c.messages, c.lang);
        EXPECT_EQ(gv::localeIsSpanish(), c.spanish);
        // The cache is dropped after each locale change so that langEn reads the locale again.
        ui::currentLang = -1;
        EXPECT_EQ(ui::langEn(), !c.spanish);
    }

    // A stored choice beats the locale either way.
    setLocale(nullptr, nullptr, "es_ES.UTF-8");
    writeRaw("lang", "1");
    ui::currentLang = -1;
    EXPECT_TRUE(ui::langEn());

    setLocale(nullptr, nullptr, "en_US.UTF-8");
    writeRaw("lang", "0");
    ui::currentLang = -1;
    EXPECT_FALSE(ui::langEn());
}

// Theme clamps to the range 0 to 4 and falls back to 0 for text that is not a number. For tips
// only 0 turns them off, and for lang only 0 selects Spanish, so any other value, such as 7 or ?,
// reads as 1.
TEST_F(GlobalSettingsTest, CachedKeysAreClampedOrFallBack)
{
    struct Case
    {
        const char* key;
        const char* text;
        int expected;
    };
    const Case cases[] = {{"theme", "9", 4}, {"theme", "-3", 0}, {"theme", "2", 2}, {"theme", "abc", 0},
                          {"theme", "", 0},  {"tips", "0", 0},   {"tips", "1", 1},  {"tips", "x", 1},
                          {"tips", "5", 1},  {"lang", "0", 0},   {"lang", "7", 1},  {"lang", "?", 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        writeRaw(c.key, c.text);
        // Each case clears the caches so the getter reads the value just written rather than a
        // cached one.
        resetCaches();
        const int got = std::string(c.key) == "theme"  ? ui::themeId()
                        : std::string(c.key) == "tips" ? (ui::tipsOn() ? 1 : 0)
                                                       : (ui::langEn() ? 1 : 0);
        EXPECT_EQ(got, c.expected);
    }
}

// Values cached on the first read ignore later file writes until their cache is reset. The setters
// update both the cache and the file, clamping on the way, so 9 is stored as 4.
TEST_F(GlobalSettingsTest, CachedValuesAreReadOnceAndWritersUpdateCacheAndFile)
{
    EXPECT_EQ(ui::themeId(), 0);
    EXPECT_TRUE(ui::tipsOn());

    // Another process changing the file is not seen until the cache is dropped.
    writeRaw("theme", "3");
    writeRaw("tips", "0");
    EXPECT_EQ(ui::themeId(), 0);
    EXPECT_TRUE(ui::tipsOn());
    ui::currentTheme = -1;
    EXPECT_EQ(ui::themeId(), 3);

    ui::setThemeId(9);
    ui::setTipsOn(true);
    // The default language with no locale is English, so toggling it stores 0.
    ui::setLangEn(!ui::langEn());

    EXPECT_EQ(ui::themeId(), 4);
    EXPECT_TRUE(ui::tipsOn());
    EXPECT_FALSE(ui::langEn());

    const auto props = gv::settings();
    EXPECT_EQ(props->getValue("theme"), "4");
    EXPECT_EQ(props->getValue("tips"), "1");
    EXPECT_EQ(props->getValue("lang"), "0");

    // After clearing the caches, the values written by the setters come back from the file.
    resetCaches();
    EXPECT_EQ(ui::themeId(), 4);
    EXPECT_FALSE(ui::langEn());
}

} // namespace
