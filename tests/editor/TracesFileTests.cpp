// The traces panel's file actions with real files: the names and folders it proposes, row and set
// files written and read through it, audio files chosen or dropped, and bad files, each with its message
// and without touching a row.

#include "Themes.h"
#include "TracesTestSupport.h"
#include "traces/TraceFiles.h"
#include "traces/TraceText.h"
#include "tracesui/FileDialog.h"

using namespace gvtest;

// Saving a row proposes its name with the characters a file name cannot hold dropped. "Mix:
// v2/final?*" becomes "Mix v2final.gvh": the colon, slash, question mark and asterisk go, and the
// space stays. The name stored inside the written file keeps all of them (checked below).
TEST(TracesFiles, SavingARowProposesALegalNameInTheTraceFolder)
{
    Preferences restore;
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 0, "Mix: v2/final?*"));
    a.store().setTrace(6, flatTrace(-20.0));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    // The dialog is answered with "mix" and no extension, so the file actually written must be
    // mix.gvh.
    a.dialogs.answer = folder.file("mix");
    choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
    ASSERT_EQ(a.dialogs.requests.size(), 1u);
    const auto& request = a.dialogs.requests[0];
    EXPECT_EQ(request.title, "Save the trace");
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.wildcard, "*.gvh");
    EXPECT_EQ(request.initial, gv::traceFolder().getChildFile("Mix v2final.gvh"));
    // The trace folder has to exist by the time the request is made, not only once something is
    // saved into it.
    EXPECT_TRUE(gv::traceFolder().isDirectory()) << "made before the dialog opens";
    ASSERT_TRUE(folder.file("mix.gvh").existsAsFile()) << "the extension is added when none was typed";
    EXPECT_EQ(gv::readTraceFile(folder.file("mix.gvh")).front().name, "Mix: v2/final?*");

    // Switching to Spanish renames the menu items, so the item is chosen by its Spanish caption
    // and the language is set back straight after.
    ui::setLangEn(false);
    choose(panel.rowMenu({6, -1}), utf8("GUARDAR\xE2\x80\xA6"));
    ui::setLangEn(true);
    ASSERT_EQ(a.dialogs.requests.size(), 2u);
    EXPECT_EQ(a.dialogs.requests[1].title, "Guardar la huella");
    // Row 6 was stored without a name, so the proposal falls back to a numbered name shown
    // one-based: index 6 gives "HUELLA 7".
    EXPECT_EQ(a.dialogs.requests[1].initial.getFileName(), "HUELLA 7.gvh");

    // A file that cannot be written says so; a cancelled dialog does nothing.
    a.dialogs.answer = juce::File("/proc/grivo/cannot.gvh");
    choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
    EXPECT_EQ(panel.message(), "Could not save the file");
    // Clears the error so that the check after the cancelled dialog sees only what that dialog
    // left, which should be nothing.
    panel.say({}, 0, false);
    // An empty file stands for a cancelled dialog.
    a.dialogs.answer = juce::File();
    choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
    EXPECT_TRUE(panel.message().isEmpty());
}

// A set holds only rows with data and loads into free rows in ascending order, stopping when none
// are left.
TEST(TracesFiles, SetsSaveEveryRowWithDataAndLoadIntoTheFreeRows)
{
    Preferences restore;
    TracesInstance a;
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    // With no row holding data, SAVE SET refuses before any dialog is requested.
    choose(panel.setMenu(), utf8("SAVE SET\xE2\x80\xA6"));
    EXPECT_EQ(panel.message(), "No traces to save");
    EXPECT_TRUE(a.dialogs.requests.empty());

    // Fills rows 0, 2, 4, 6 and 8 at -10 to -14 dB, leaving gaps between them that a set must
    // skip.
    for (int r = 0; r < 5; ++r)
        a.store().setTrace(r * 2, flatTrace(-10.0 - r, r % 2, "Set " + std::to_string(r)));
    a.dialogs.answer = folder.file("five.gvhs");
    choose(panel.setMenu(), utf8("SAVE SET\xE2\x80\xA6"));
    ASSERT_EQ(a.dialogs.requests.size(), 1u);
    EXPECT_EQ(a.dialogs.requests[0].initial,
              gv::traceFolder().getChildFile(juce::Time::getCurrentTime().formatted("%Y-%m-%d") + ".gvhs"));
    const auto saved = gv::readTraceFile(folder.file("five.gvhs"));
    ASSERT_EQ(saved.size(), 5u);
    // Rows are saved in index order, so "Set 4" from row 8 comes last.
    EXPECT_EQ(saved[4].name, "Set 4");

    // Into an instance with three free rows.
    TracesInstance b;
    // Instance b fills every row except 3, 20 and 40, so exactly three of the five set rows fit.
    for (int r = 0; r < gv::kMaxTraces; ++r)
        if (r != 3 && r != 20 && r != 40)
            b.store().setTrace(r, flatTrace(-50.0));
    b.openWindow();
    // Taken before loading so that an already filled row can be checked as untouched afterwards.
    const auto before = b.rows();
    b.dialogs.answer = folder.file("five.gvhs");
    choose(b.panel().setMenu(), utf8("LOAD SET\xE2\x80\xA6"));
    EXPECT_EQ(b.dialogs.requests[0].wildcard, "*.gvhs;*.trazas");
    // Set rows go into the free rows in order: Set 0 to row 3, Set 1 to row 20, Set 2 to row 40.
    // Sets 3 and 4 find no room, hence "3 of 5".
    EXPECT_EQ(b.panel().message(), "Loaded 3 of 5: no free rows left");
    const auto after = b.rows();
    EXPECT_EQ(after[3].name, "Set 0");
    EXPECT_EQ(after[20].name, "Set 1");
    EXPECT_EQ(after[40].name, "Set 2");
    // 20 % 8 = 4: the colour belongs to the receiving row's index, not to the loaded trace.
    EXPECT_EQ(after[20].colour, 20 % 8) << "a receiving row keeps its colour";
    EXPECT_EQ(after[0], before[0]);

    // The message is read again after the language changes and comes back in Spanish, so its text
    // follows the current language.
    ui::setLangEn(false);
    EXPECT_EQ(b.panel().message(), utf8("Cargadas 3 de 5: no hay m\xC3\xA1s filas libres"));
    ui::setLangEn(true);
}

// Four bad inputs, each run from a cleared message. Each must give its own message, start no
// analysis and leave every row as it was.
TEST(TracesFiles, BadFilesSayWhyAndChangeNoRow)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 1, "Keep"));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    // A set cut off before its first data line.
    const auto set = folder.file("cut.gvhs");
    // Keeps everything before the first "# hz dB" line. The file therefore has the set's header
    // but not a single data point.
    const auto whole = gv::setText({flatTrace(-10.0, 0, "A"), flatTrace(-11.0, 0, "B")});
    set.replaceWithText(whole.substr(0, whole.find("# hz dB")));
    // Bytes that are not text.
    const auto binary = folder.file("noise.gvh");
    juce::MemoryBlock bytes;
    // 4096 repeats of four bytes, 16384 bytes in all.
    for (int i = 0; i < 4096; ++i)
        bytes.append("\x00\xff\x13\x80", 4);
    binary.replaceWithData(bytes.getData(), bytes.getSize());
    // A text file named as audio, and a file whose header claims 31 minutes.
    const auto notAudio = folder.file("notes.wav");
    notAudio.replaceWithText("1 2 3\nnot audio\n");
    // 31 × 60 × 44100 = 82,026,000 frames at 44.1 kHz. That is one minute over the limit named in
    // the expected message.
    const auto longWav = writeSparseWav(folder.file("long.wav"), 44100.0, (juce::int64) 31 * 60 * 44100);

    // Every case is compared against this copy, so one case changing a row would also show up in
    // the cases after it.
    const auto before = a.rows();
    // Each case names itself, performs one user action, and gives the message that action must
    // leave on the panel.
    const struct
    {
        const char* what;
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"truncated set",
         [&]
         {
             a.dialogs.answer = set;
             choose(panel.setMenu(), utf8("LOAD SET\xE2\x80\xA6"));
         },
         "Not a trace file"},
        {"binary row file",
         [&]
         {
             a.dialogs.answer = binary;
             choose(panel.rowMenu({0, -1}), utf8("LOAD\xE2\x80\xA6"));
         },
         "Not a trace file"},
        {"text dropped on a row",
         [&]
         {
             // The drop point (300, 20) lies in row 0's coordinates. filesDropped takes panel
             // coordinates, so it is converted first.
             const auto at = panel.getLocalPoint(&a.row({0, -1}), juce::Point<int>(300, 20));
             // The .wav name is enough for a drag to be accepted; the text inside is only found
             // out when the file is read.
             ASSERT_TRUE(panel.isInterestedInFileDrag({notAudio.getFullPathName()}));
             panel.filesDropped({notAudio.getFullPathName()}, at.x, at.y);
         },
         "Could not read the audio"},
        {"31 minutes",
         [&]
         {
             a.dialogs.answer = longWav;
             // The audio is chosen through the dialog's answer. Pumping messages lets whatever the
             // choice posts run before the message is checked.
             panel.chooseAudio();
             pumpMessages(20);
         },
         "The audio is longer than 30 min: not loaded"},
    };
    for (const auto& c : cases)
    {
        // Without this, a message left by the previous case could satisfy the check.
        panel.say({}, 0, false);
        c.action();
        EXPECT_EQ(panel.message(), c.message) << c.what;
        // A progress of -1 means no analysis is under way.
        EXPECT_EQ(a.processor().audioProgress(), -1.0) << c.what;
        EXPECT_EQ(a.rows(), before) << c.what;
    }
    // notes.txt is never created, so the refusal rests on the path alone.
    EXPECT_FALSE(panel.isInterestedInFileDrag({folder.file("notes.txt").getFullPathName()}))
        << "only audio files are taken by a drop";
    // The last request is the one chooseAudio made in the 31-minute case. It lists the audio
    // extensions and starts in the user's music folder.
    EXPECT_EQ(a.dialogs.requests.back().wildcard, "*.wav;*.bwf;*.aiff;*.aif;*.flac");
    EXPECT_EQ(a.dialogs.requests.back().initial,
              juce::File::getSpecialLocation(juce::File::userMusicDirectory));
}

// A file of 300 frequency-level pairs, log-spaced across 20 Hz to 20 kHz, must load and be
// resampled onto the grid without complaint.
TEST(TracesFiles, AForeignFileOfAnyLengthIsResampledOntoTheGrid)
{
    // 300 points are no fault of a trace file: any list of frequency-level pairs reads as a curve.
    TracesInstance a;
    a.openWindow();
    TestFolder folder;
    const auto file = folder.file("300 points.gvh");
    juce::String text;
    for (int i = 0; i < 300; ++i)
    {
        // hz = 20 × 1000^(i/299): i = 0 gives 20 Hz and i = 299 gives 20 kHz, evenly spaced in log
        // frequency.
        const double hz = 20.0 * std::pow(1000.0, i / 299.0);
        // The level falls 10 dB per decade: -20 dB at 20 Hz, -30 at 200 Hz, -50 at 20 kHz. It is
        // written with two decimals.
        text << juce::String(hz, 3) << " " << juce::String(-20.0 - 10.0 * std::log10(hz / 20.0), 2) << "\n";
    }
    file.replaceWithText(text);

    a.dialogs.answer = file;
    choose(a.panel().rowMenu({2, -1}), utf8("LOAD\xE2\x80\xA6"));
    const auto row = a.rows()[2];
    ASSERT_EQ(row.db.size(), (size_t) gv::kGridPoints);
    // The row takes its name from the file name without the extension.
    EXPECT_EQ(row.name, "300 points");
    EXPECT_EQ(row.meta.origin, gv::TraceOrigin::File);
    for (int j = 0; j < gv::kGridPoints; ++j)
    {
        const double hz = gv::gridFrequency(j);
        // Only grid points well inside the file's 20 Hz to 20 kHz span are compared.
        if (hz < 20.5 || hz > 19500.0)
            continue;
        // The curve is a straight line in log frequency. The stored values must match it within
        // 0.02 dB, against levels rounded to 0.01 in the file.
        EXPECT_NEAR(row.db[(size_t) j], -20.0 - 10.0 * std::log10(hz / 20.0), 0.02) << hz;
    }
    // A point count other than the grid's raises no message.
    EXPECT_TRUE(a.panel().message().isEmpty());
}

namespace
{

/** The alert the panel put up, once it is up; null when none came. */
juce::AlertWindow* waitForAlert()
{
    // Whatever modal component appeared, cast to an alert; any other kind gives null.
    return dynamic_cast<juce::AlertWindow*>(waitForMenu());
}

/** The button of an alert with this caption, or null. */
juce::Button* buttonOf(juce::AlertWindow& alert, const juce::String& caption)
{
    // Only direct children are searched, and the first text button with that caption wins.
    for (auto* child : alert.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == caption)
            return b;
    return nullptr;
}

/** The message of an alert, as it gives it to a screen reader after its title. */
juce::String messageOf(juce::AlertWindow& alert)
{
    // The description reads "title. message". The text after the first "title. " is returned, or
    // an empty string if that prefix is absent.
    return alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
}

/** Answers an alert with its own button, as a click does. */
void answerAlert(juce::AlertWindow& alert, const juce::String& button)
{
    auto* b = buttonOf(alert, button);
    // A failed ASSERT here returns from this helper only, so the caller carries on and fails later
    // on its own checks.
    ASSERT_NE(b, nullptr) << button;
    // The click may arrive asynchronously, so the helper then waits until no modal component is
    // left.
    b->triggerClick();
    waitForNoMenu();
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    // If the file is missing, the block stays empty.
    file.loadFileAsData(bytes);
    return bytes;
}

} // namespace

// Saving over a file asks first. Nothing is written while the question is open, Cancel leaves the
// old bytes and no stray file, and Replace or a new name writes one row.
TEST(TracesFiles, SavingOverAnExistingFileAsksFirstAndCancellingKeepsItWhole)
{
    Preferences restore;
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 1, "New mix"));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    // What was there before: bytes that no trace file holds, and that a save must not touch unasked.
    juce::MemoryBlock old;
    // Each append passes its length of 5 explicitly, so the whole literal goes in: 3000 × 5 =
    // 15000 bytes.
    for (int i = 0; i < 3000; ++i)
        old.append("old\x00\xff", 5);

    const struct
    {
        const char* what;
        bool set;
        const char* typed;
        const char* existing; ///< null: nothing there
        const char* answer;   ///< the button pressed, null: no question expected
    } cases[] = {
        {"row, typed without its extension, cancelled", false, "mix", "mix.gvh", "Cancel"},
        {"row, typed with it, cancelled", false, "mix.gvh", "mix.gvh", "Cancel"},
        {"row, replaced", false, "mix", "mix.gvh", "Replace"},
        {"set, typed without its extension, cancelled", true, "all", "all.gvhs", "Cancel"},
        {"set, replaced", true, "all", "all.gvhs", "Replace"},
        {"row, a new name", false, "fresh", nullptr, nullptr},
    };
    // Each case starts from an empty folder, so the file counts and contents seen are its own.
    for (const auto& c : cases)
    {
        folder.dir.deleteRecursively();
        folder.dir.createDirectory();
        // The file to watch is the existing one, or else the typed name plus .gvh: "fresh" gives
        // fresh.gvh.
        const auto target = folder.file(c.existing != nullptr ? c.existing : juce::String(c.typed) + ".gvh");
        if (c.existing != nullptr)
            target.replaceWithData(old.getData(), old.getSize());

        // When "mix" is typed, the question still concerns mix.gvh, because the extension is added
        // before the existence check.
        a.dialogs.answer = folder.file(c.typed);
        choose(c.set ? panel.setMenu() : panel.rowMenu({0, -1}),
               utf8(c.set ? "SAVE SET\xE2\x80\xA6" : "SAVE\xE2\x80\xA6"));
        if (c.answer != nullptr)
        {
            auto* alert = waitForAlert();
            ASSERT_NE(alert, nullptr) << c.what;
            // The alert on screen must be the one the panel reports as its own.
            EXPECT_EQ(alert, panel.alertShown()) << c.what;
            EXPECT_EQ(alert->getName(), "Replace the file?") << c.what;
            EXPECT_EQ(&alert->getLookAndFeel(), &a.content().lookAndFeel()) << "drawn in the theme";
            EXPECT_TRUE(messageOf(*alert).startsWith(target.getFileName() + " already exists in "))
                << messageOf(*alert);
            // The old bytes are still there while the question waits for an answer.
            EXPECT_EQ(bytesOf(target), old) << "nothing written before the answer: " << c.what;
            answerAlert(*alert, c.answer);
        }
        // Once answered, or when no question was expected, the panel holds no alert.
        EXPECT_EQ(panel.alertShown(), nullptr) << c.what;

        const auto now = bytesOf(target);
        // After Cancel the folder must hold exactly one entry, the untouched target, with no
        // partial or temporary file left beside it.
        if (c.answer != nullptr && juce::String(c.answer) == "Cancel")
        {
            EXPECT_EQ(now, old) << "byte for byte: " << c.what;
            EXPECT_EQ(folder.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
                << "no other file left: " << c.what;
        }
        else
        {
            // Both Replace and the new name end in a readable file holding the single row.
            const auto read = gv::readTraceFile(target);
            ASSERT_EQ(read.size(), 1u) << c.what;
            EXPECT_EQ(read[0].name, "New mix") << c.what;
        }
        // Neither answer, nor a plain save, leaves a message on the panel.
        EXPECT_TRUE(panel.message().isEmpty()) << c.what;
    }

    // The question speaks the window's language.
    ui::setLangEn(false);
    // The old bytes are put back under mix.gvh; fresh.gvh from the last case is still in the
    // folder.
    folder.file("mix.gvh").replaceWithData(old.getData(), old.getSize());
    a.dialogs.answer = folder.file("mix");
    choose(panel.rowMenu({0, -1}), utf8("GUARDAR\xE2\x80\xA6"));
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), utf8("\xC2\xBFSustituir el archivo?"));
    // The message names the folder by its name alone, not its full path.
    EXPECT_EQ(messageOf(*alert), "mix.gvh ya existe en " + folder.dir.getFileName() +
                                     ". Al guardar se sustituye lo que contiene.");
    ASSERT_NE(buttonOf(*alert, utf8("Sustituir")), nullptr);
    answerAlert(*alert, utf8("Cancelar"));
    EXPECT_EQ(bytesOf(folder.file("mix.gvh")), old);
}

namespace
{

/** The child of a component (searched through its children) of type T that `pick` accepts. */
template <typename T>
T* findChild(
    juce::Component& parent, const std::function<bool(T&)>& pick = [](T&) { return true; })
{
    // Depth first: a child is tested before its descendants, so a match in an earlier subtree wins
    // over one in a later sibling.
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*>(child); found != nullptr && pick(*found))
            return found;
        if (auto* deeper = findChild<T>(*child, pick))
            return deeper;
    }
    return nullptr;
}

} // namespace

// Covers themes 0 and 4 in both languages. It checks the dialog's texts, its first selection and,
// through a snapshot, its colours; each pass then removes the trace folder.
TEST(TracesFiles, TheProgramsOwnFileDialogIsDrawnInTheThemeAndSpeaksTheLanguage)
{
    Preferences restore;
    TestFolder folder;
    for (const int theme : {0, 4})
        for (const bool english : {true, false})
        {
            ui::setThemeId(theme);
            ui::applyTheme(false);
            ui::setLangEn(english);
            const auto& colours = gv::themeColours(theme);
            const auto where = juce::String(theme) + (english ? " en" : " es");

            TracesInstance a;
            a.store().setTrace(0, flatTrace(-20.0, 0, "Mix"));
            a.openWindow();
            auto& panel = a.panel();
            // Makes the panel open the program's own FileDialog component rather than a desktop
            // dialog.
            panel.makeChoice = makeDialogChoice;
            gv::traceFolder().getChildFile("Older mixes").createDirectory();
            // Together with the folder above, this gives the list exactly two entries to show.
            gv::traceFolder().getChildFile("Bus.gvh").replaceWithText("# Grivo trace 1\n");
            choose(panel.rowMenu({0, -1}), utf8(english ? "SAVE\xE2\x80\xA6" : "GUARDAR\xE2\x80\xA6"));
            auto* dialog = dynamic_cast<FileDialog*>(waitForMenu());
            ASSERT_NE(dialog, nullptr) << where;
            auto* list = dynamic_cast<juce::ListBox*>(dialog->browser().getDisplayComponent());
            ASSERT_NE(list, nullptr);
            // A thread of the browser lists the folder.
            for (int i = 0; i < 1000 && list->getModel()->getNumRows() < 2; ++i)
                pumpMessages(10);
            // The two entries are the folder "Older mixes" and Bus.gvh.
            ASSERT_EQ(list->getModel()->getNumRows(), 2) << where;

            // Its texts.
            EXPECT_EQ(dialog->getName(), english ? "Save the trace" : "Guardar la huella") << where;
            EXPECT_EQ(dialog->okButton().getButtonText(), english ? "Save" : "Guardar") << where;
            EXPECT_EQ(dialog->cancelButton().getButtonText(), english ? "Cancel" : "Cancelar") << where;
            // The file name caption is found as the label attached to another component.
            auto* label = findChild<juce::Label>(dialog->browser(), [](juce::Label& l)
                                                 { return l.getAttachedComponent() != nullptr; });
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getText(), english ? "file:" : "archivo:") << where;
            auto* places = findChild<juce::ComboBox>(dialog->browser());
            ASSERT_NE(places, nullptr);
            juce::StringArray placeNames;
            for (int i = 0; i < places->getNumItems(); ++i)
                placeNames.add(places->getItemText(i));
            EXPECT_TRUE(placeNames.contains(english ? "Home folder" : "Carpeta personal")) << where;
            auto* up = findChild<juce::DrawableButton>(dialog->browser());
            ASSERT_NE(up, nullptr);
            EXPECT_EQ(up->getTooltip(), ui::tip("Subir a la carpeta que contiene esta",
                                                "Up to the folder that holds this one"));
            // Mix.gvh is selected even though it does not exist yet; the name comes from row 0's
            // name.
            EXPECT_EQ(dialog->browser().getSelectedFile(0), gv::traceFolder().getChildFile("Mix.gvh"))
                << "it opens on the proposed file";

            // Its colours: title bar, panel, the list's well, the path and name boxes, the captions.
            EXPECT_EQ(&dialog->getLookAndFeel(), &a.content().lookAndFeel());
            // Taken at scale 1.0, so component coordinates map onto image pixels one to one.
            const auto image = dialog->createComponentSnapshot(dialog->getLocalBounds(), true, 1.0f);
            saveRender(image, "file-dialog-theme" + juce::String(theme) + (english ? "-en" : "-es"));
            // Converts a point inside a child into dialog coordinates and reads the snapshot's
            // pixel there.
            const auto at = [&](juce::Component& c, juce::Point<int> p)
            {
                const auto q = dialog->getLocalPoint(&c, p);
                return image.getPixelAt(q.x, q.y);
            };
            const auto boundsOf = [&](juce::Component& c)
            { return dialog->getLocalArea(&c, c.getLocalBounds()); };
            // Sampled at mid-width, 4 pixels down, inside the title bar.
            EXPECT_TRUE(near(image.getPixelAt(dialog->getWidth() / 2, 4), colours.bg))
                << "title bar " << where << describe(image.getPixelAt(dialog->getWidth() / 2, 4));
            EXPECT_TRUE(anyNear(image, {8, 1, 300, FileDialog::kTitleHeight - 2}, colours.text, 30))
                << "title " << where;
            auto& ok = dialog->okButton();
            // Six pixels left of the OK button, at its mid-height, lies bare panel.
            EXPECT_TRUE(near(at(ok, {-6, ok.getHeight() / 2}), colours.panel, 3))
                << "panel " << where << describe(at(ok, {-6, ok.getHeight() / 2}));
            EXPECT_TRUE(anyNear(image, boundsOf(ok), colours.textDim, 40)) << "its caption " << where;
            // Six pixels above the list's bottom, below its two rows, only the list's background
            // shows.
            EXPECT_TRUE(near(at(*list, {list->getWidth() / 2, list->getHeight() - 6}), colours.bg, 3))
                << "list " << where << describe(at(*list, {list->getWidth() / 2, list->getHeight() - 6}));
            // A band two rows high from the list's top, where both entries are drawn.
            const auto rows = boundsOf(*list).withHeight(2 * list->getRowHeight());
            EXPECT_TRUE(anyNear(image, rows, colours.text, 40)) << "the names " << where;
            EXPECT_TRUE(anyNear(image, rows, colours.textDim, 40)) << "the size and date " << where;
            EXPECT_TRUE(near(at(*places, {4, places->getHeight() / 2}), colours.panel2, 3))
                << "path box " << where << describe(at(*places, {4, places->getHeight() / 2}));
            EXPECT_TRUE(anyNear(image, boundsOf(*places), colours.text, 40)) << "the path " << where;
            EXPECT_TRUE(anyNear(image, boundsOf(*label), colours.text, 40)) << "file: " << where;
            EXPECT_TRUE(anyNear(image, boundsOf(*up), colours.textDim, 30)) << "the arrow up " << where;

            // Cancel writes nothing and gives no answer.
            dialog->cancelButton().triggerClick();
            waitForNoMenu();
            // Cancel must leave no Mix.gvh behind.
            EXPECT_FALSE(gv::traceFolder().getChildFile("Mix.gvh").exists()) << where;
            // The next theme and language start without the folder and file made above.
            gv::traceFolder().deleteRecursively();
        }
}

// Typing in the program's own dialog saves into the folder it shows. The extension is added after
// the dialog closes, and an existing file still prompts the question.
TEST(TracesFiles, TheOwnDialogSavesIntoTheFolderItShowsAndAsksBeforeReplacing)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 0, "Mix"));
    a.openWindow();
    auto& panel = a.panel();
    panel.makeChoice = makeDialogChoice;
    const auto folder = gv::traceFolder();
    folder.createDirectory();
    const auto existing = folder.getChildFile("bus.gvh");
    // Written with plain line feeds and no byte order mark, so the exact string can be compared
    // later.
    existing.replaceWithText("not to be lost\n", false, false, "\n");

    // Opens the save dialog, types a name, presses OK, and waits until the dialog is gone.
    const auto saveAs = [&](const juce::String& typed)
    {
        choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
        auto* dialog = dynamic_cast<FileDialog*>(waitForMenu());
        ASSERT_NE(dialog, nullptr);
        dialog->browser().setFileName(typed);
        // OK only works with a name typed, so it must be enabled at this point.
        ASSERT_TRUE(dialog->okButton().isEnabled());
        dialog->okButton().triggerClick();
        // The dialog goes, and what its answer brings up (a question) may come at once.
        for (int i = 0; i < 1000 && (dialog->isCurrentlyModal() || dialog->isVisible()); ++i)
            pumpMessages(10);
        // A question posted once the dialog has closed gets time to appear.
        pumpMessages(40);
    };

    // "bus" becomes bus.gvh, which exists, so a question must come up.
    saveAs("bus");
    auto* alert = dynamic_cast<juce::AlertWindow*>(waitForMenu());
    ASSERT_NE(alert, nullptr) << "bus.gvh is there: the extension is added after the dialog";
    answerAlert(*alert, "Cancel");
    EXPECT_EQ(existing.loadFileAsString(), "not to be lost\n");

    saveAs("drums");
    // With no modal component left, no question was asked for the new file.
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << "no question for a new file";
    ASSERT_EQ(gv::readTraceFile(folder.getChildFile("drums.gvh")).size(), 1u);
    EXPECT_EQ(gv::readTraceFile(folder.getChildFile("drums.gvh"))[0].name, "Mix");
    // The trace folder is not the test's temporary folder, so what was written there is removed by
    // hand.
    existing.deleteFile();
    folder.getChildFile("drums.gvh").deleteFile();
}
