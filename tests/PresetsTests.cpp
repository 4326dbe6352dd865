/*
 * Tests the preset functions with HOME pointed at a new scratch folder for each test, so the
 * documents folder they resolve is empty and disposable. SetUp records the previous HOME and
 * TearDown puts it back, or unsets it if there was none, then deletes the folder. The tests cover
 * where the preset folder resolves, including an XDG documents override, and how saved names are
 * cleaned up. They also check the line endings of the saved XML, that a save loads back as equal
 * settings, that resaving replaces the file, that unusable names or folders write nothing, which
 * files the list holds and in what order, and which root elements load.
 */
#include "Presets.h"
#include "ScratchFolder.h"
#include "SettingsTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

/** Points HOME at a fresh folder for every test, so no test touches the real home. */
class PresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HOME may be unset, and then savedHome stays empty so that TearDown unsets the variable
        // rather than setting it to an empty path.
        if (const char* h = std::getenv("HOME"))
            savedHome = h;

        home = gvtest::makeScratchFolder("grivo-presets-test");
        // A failed ASSERT here ends SetUp before HOME is changed, and TearDown then restores the
        // saved value.
        ASSERT_TRUE(home.isDirectory());
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (savedHome)
            ::setenv("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv("HOME");

        // Removes everything a test wrote, including any Documents folder the code under test
        // created.
        home.deleteRecursively();
    }

    juce::File documents() const { return home.getChildFile("Documents"); }

    // Rebuilds a tree from the view and warning settings parsed out of `t`, so a loaded preset can
    // be compared with a tree that settingsToTree made, property for property.
    static juce::ValueTree normalised(const juce::ValueTree& t)
    {
        return gv::settingsToTree(gv::viewFromTree(t), gv::warningsFromTree(t));
    }

    // Settings that differ from the defaults: a fall of 48 and warnOn[2] set to false are checked
    // later to tell a loaded file from a default one.
    static juce::ValueTree customSettings()
    {
        gv::ViewSettings v;
        v.fall = 48.0;
        v.source = 3;
        v.multiColours = {{3, -1, -1, -1, 7}};
        gv::WarningSettings w;
        w.tpCeilingDb = -1.0;
        w.warnOn[2] = false;
        return gv::settingsToTree(v, w);
    }

    juce::File home;
    std::optional<std::string> savedHome;
};

TEST_F(PresetsTest, FolderFollowsTheDocumentsFolderAndIsNotCreated)
{
    // Only resolving the path must not create anything, so Documents is still absent afterwards.
    EXPECT_EQ(gv::presetFolder(), documents().getChildFile("Orlenfold/Grivo/Presets"));
    EXPECT_FALSE(documents().exists());

    // With a user-dirs.dirs file that sets XDG_DOCUMENTS_DIR, the preset folder must move under
    // that folder, with $HOME expanded against the redirected HOME.
    const auto dokumente = home.getChildFile("Dokumente");
    ASSERT_TRUE(dokumente.createDirectory().wasOk());
    const auto dirs = home.getChildFile(".config/user-dirs.dirs");
    ASSERT_TRUE(dirs.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(dirs.replaceWithText("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));

    EXPECT_EQ(gv::presetFolder(), dokumente.getChildFile("Orlenfold/Grivo/Presets"));
    EXPECT_FALSE(dokumente.getChildFile("Orlenfold").exists());
}

TEST_F(PresetsTest, SavedPresetLoadsBackAsTheSameSettings)
{
    const auto settings = customSettings();
    // Surrounding spaces are trimmed and ':' and '?' are dropped, so "  My: Mix?  " becomes "My
    // Mix" and the file is "My Mix.gpreset".
    ASSERT_TRUE(gv::savePreset("  My: Mix?  ", settings));

    const auto file = gv::presetFolder().getChildFile("My Mix.gpreset");
    ASSERT_TRUE(file.existsAsFile());

    const auto text = file.loadFileAsString();
    // Expects the XML declaration, a blank line, and CRLF as the only line ending, with child
    // elements indented by two spaces.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<GRIVO "));
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
    EXPECT_TRUE(text.contains("\r\n  <WARNINGS"));

    const auto loaded = gv::loadPreset(file);
    ASSERT_TRUE(loaded.isValid());
    EXPECT_TRUE(normalised(loaded).isEquivalentTo(settings));
    EXPECT_EQ(gv::viewFromTree(loaded).fall, 48.0);
    EXPECT_FALSE(gv::warningsFromTree(loaded).warnOn[2]);
}

TEST_F(PresetsTest, SavingAgainReplacesThePresetAndLeavesNoTemporaryFile)
{
    // "Mix " trims to the same name as "Mix", so the second save must overwrite the first file.
    ASSERT_TRUE(gv::savePreset("Mix", gv::factoryPreset()));
    ASSERT_TRUE(gv::savePreset("Mix ", customSettings()));

    // A recursive search with "*" would also find any temporary file or folder left behind by the
    // save, so exactly one entry is required.
    const auto all = gv::presetFolder().findChildFiles(juce::File::findFilesAndDirectories, true, "*");
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].getFileName(), "Mix.gpreset");
    EXPECT_EQ(gv::viewFromTree(gv::loadPreset(all[0])).fall, 48.0);
}

TEST_F(PresetsTest, NamesLeavingNoFileNameWriteNothing)
{
    // Each of these names is empty once trimmed and stripped of disallowed characters, so nothing
    // is saved and presetFile returns a default File.
    for (const char* name : {"", "   ", " /?: ", "\t"})
    {
        EXPECT_FALSE(gv::savePreset(name, customSettings())) << name;
        EXPECT_EQ(gv::presetFile(name), juce::File()) << name;
    }

    // A refused name must not even create the Documents folder.
    EXPECT_FALSE(documents().exists());
}

TEST_F(PresetsTest, UnwritableFolderWritesNothing)
{
    ASSERT_TRUE(documents().createDirectory().wasOk());
    // A plain file where the company folder should be makes creating the preset folder fail.
    ASSERT_TRUE(documents().getChildFile("Orlenfold").replaceWithText("a file, not a folder"));
    EXPECT_FALSE(gv::savePreset("Mix", customSettings()));
    EXPECT_TRUE(gv::presetFiles().empty());
}

TEST_F(PresetsTest, ListHoldsOnlyPresetFilesSortedByPath)
{
    // Before the folder exists, the list is empty rather than an error.
    EXPECT_TRUE(gv::presetFiles().empty());

    const auto folder = gv::presetFolder();
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory().wasOk());

    // The files include a hidden preset, which is listed, and a text file, a .bak copy and a
    // preset in a subfolder, none of which are listed.
    for (const char* name : {"b.gpreset", "\xC3\xA9t\xC3\xA9.gpreset", "a.gpreset", "Z.gpreset", "B.gpreset",
                             ".hidden.gpreset", "notes.txt", "a.gpreset.bak", "sub/inner.gpreset"})
        ASSERT_TRUE(folder.getChildFile(juce::String::fromUTF8(name)).replaceWithText("<GRIVO/>"));

    // A directory with the preset extension is not listed either.
    ASSERT_TRUE(folder.getChildFile("dir.gpreset").createDirectory().wasOk());

    juce::StringArray names;
    for (const auto& f : gv::presetFiles())
        names.add(gv::presetName(f));

    // Names drop the extension and are ordered by path byte by byte, so uppercase comes before
    // lowercase and the UTF-8 name comes last.
    EXPECT_EQ(names.joinIntoString("|"), juce::String::fromUTF8(".hidden|B|Z|a|b|\xC3\xA9t\xC3\xA9"));
}

TEST_F(PresetsTest, OnlyFilesWithAGrivoRootLoad)
{
    const auto folder = gv::presetFolder();
    ASSERT_TRUE(folder.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        const char* text;
        bool loads;
    };

    // The root element's name is matched regardless of case. Another root, malformed XML, plain
    // text and an empty file all fail to load.
    const Case cases[] = {
        {"upper", "<?xml version=\"1.0\"?>\n<GRIVO version=\"4\" fall=\"24\"/>", true},
        {"lower", "<grivo version=\"4\" fall=\"24\"/>", true},
        {"other", "<PRESET version=\"4\" fall=\"24\"/>", false},
        {"broken", "<GRIVO version=\"4\"><X></GRIVO>", false},
        {"plain", "fall = 24", false},
        {"empty", "", false},
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile(juce::String(c.name) + ".gpreset");
        ASSERT_TRUE(file.replaceWithText(c.text));
        const auto tree = gv::loadPreset(file);
        EXPECT_EQ(tree.isValid(), c.loads) << c.name;

        if (c.loads)
        {
            EXPECT_EQ(gv::viewFromTree(tree).fall, 24.0) << c.name;
        }
    }

    // A missing file also gives an invalid tree.
    EXPECT_FALSE(gv::loadPreset(folder.getChildFile("missing.gpreset")).isValid());
}

TEST_F(PresetsTest, FactoryPresetIsTheDefaultRecords)
{
    const auto tree = gv::factoryPreset();
    EXPECT_TRUE(tree.hasType(gv::kSettingsTreeType));
    EXPECT_TRUE(tree.isEquivalentTo(gv::settingsToTree(gv::ViewSettings{}, gv::WarningSettings{})));
    // The factory preset holds only view and warning settings, not the UI scale.
    EXPECT_FALSE(tree.hasProperty("uiScale"));

    // The flag chooses between the English and the Spanish name.
    EXPECT_EQ(gv::factoryPresetName(true), "Venzoli Mastering's favorite");
    EXPECT_EQ(gv::factoryPresetName(false), "El favorito de Venzoli Mastering");
}

} // namespace
