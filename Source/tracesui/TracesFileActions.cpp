// The traces panel's file actions: one row, a set of rows, and audio files analysed as references.

#include "../PluginProcessor.h"
#include "../traces/TraceFileTexts.h"
#include "../traces/TraceFiles.h"
#include "../traces/TraceText.h"
#include "TraceLines.h"
#include "TracesPanel.h"
#include "TracesTexts.h"

namespace
{

/** A file named in a save dialog without an extension gets the one the dialog offered. */
juce::File withExtension(const juce::File& file, const char* extension)
{
    // A name with any extension, even a different one, is kept as typed.
    return file.getFileExtension().isEmpty() ? file.withFileExtension(extension) : file;
}

juce::String replaceQuestion(const juce::File& file)
{
    return file.getFileName() + ui::caption(gv::kAlreadyIn) + file.getParentDirectory().getFileName() +
           ui::caption(gv::kReplaceIt);
}

} // namespace

void TracesPanel::pickFile(const gv::Caption& title, const juce::File& initial, const juce::String& wildcard,
                           bool save, std::function<void(const juce::File&)> then)
{
    // The previous chooser is destroyed before the next is made, so only one is open at a time.
    chooser = nullptr;
    chooser = makeChoice();
    // With no chooser available, nothing opens and `then` is never called.
    if (chooser == nullptr)
        return;
    FileRequest request;
    request.title = ui::caption(title);
    request.initial = initial;
    // An empty wildcard would match nothing, so it becomes "*".
    request.wildcard = wildcard.isEmpty() ? juce::String("*") : wildcard;
    request.save = save;
    request.owner = this;
    chooser->launch(request,
                    [safe = juce::Component::SafePointer<TracesPanel>(this),
                     then = std::move(then)](const juce::File& file)
                    {
                        // Cancelling or closing yields an empty File, which is dropped here. The
                        // callback is also dropped if the panel has been destroyed while the
                        // dialog was up.
                        if (safe != nullptr && file != juce::File())
                            then(file);
                    });
}

void TracesPanel::closeChooser()
{
    chooser = nullptr;
}

void TracesPanel::confirmReplace(const juce::File& file, std::function<void()> then)
{
    // A new file needs no question, so `then` runs at once, without an alert.
    if (!file.exists())
    {
        then();
        return;
    }
    auto alert = std::make_unique<juce::AlertWindow>(ui::caption(gv::kReplaceTitle), replaceQuestion(file),
                                                     juce::MessageBoxIconType::NoIcon, this);
    // Return answers 1 (replace) and Escape answers 0. Only 1 runs `then`, so closing the alert
    // any other way keeps the file.
    alert->addButton(ui::caption(gv::kReplaceButton), 1, juce::KeyPress(juce::KeyPress::returnKey));
    alert->addButton(ui::caption(gv::kCancelButton), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showAlert(std::move(alert),
              [then = std::move(then)](juce::AlertWindow&, int result)
              {
                  if (result == 1)
                      then();
              });
}

void TracesPanel::saveRow(int row)
{
    const auto folder = gv::traceFolder();
    // Creating the folder first lets the dialog open inside it even on the first save.
    folder.createDirectory();
    // The proposed name comes from the row's stored name via rowFileName, so an unnamed row 0
    // proposes "HUELLA 1.gvh".
    const auto proposed = folder.getChildFile(ui::rowFileName(processor.traces().trace({row, -1}).name, row));
    pickFile(gv::kSaveTraceTitle, proposed, "*.gvh", true,
             [this, row](const juce::File& file)
             {
                 // The extension is added before the replace check, so the file asked about is the
                 // one actually written.
                 const auto target = withExtension(file, gv::kRowFileExtension);
                 confirmReplace(target,
                                [this, row, target]
                                {
                                    // show() runs whether or not the save worked, refreshing the
                                    // panel after the notice.
                                    if (!processor.saveTrace(row, target))
                                        say(gv::kCouldNotSaveText, kNoticeMs);
                                    show();
                                });
             });
}

void TracesPanel::loadRow(int row)
{
    const auto folder = gv::traceFolder();
    folder.createDirectory();
    pickFile(gv::kLoadTraceTitle, folder, "*.gvh;*.traza;*.txt;*.csv;*.frd;*.dat", false,
             [this, row](const juce::File& file)
             {
                 // A file may hold several traces; only the first replaces the row. An unreadable
                 // or empty file leaves the row as it was and shows a notice.
                 auto found = gv::readTraceFile(file);
                 if (found.empty())
                     say(gv::kNotTraceFileText, kNoticeMs);
                 else
                     processor.traces().replaceRow(row, std::move(found.front()));
                 show();
             });
}

void TracesPanel::saveSet()
{
    copyStore();
    // A negative highestUsed stops here with a notice, before any dialog opens.
    if (highestUsed() < 0)
    {
        say(gv::kNoTracesToSaveText, kNoticeMs);
        return;
    }
    const auto folder = gv::traceFolder();
    folder.createDirectory();
    // The proposed set name is today's date with the set extension.
    const auto proposed =
        folder.getChildFile(juce::Time::getCurrentTime().formatted("%Y-%m-%d") + gv::kSetFileExtension);
    pickFile(gv::kSaveSetTitle, proposed, "*.gvhs", true,
             [this](const juce::File& file)
             {
                 const auto target = withExtension(file, gv::kSetFileExtension);
                 confirmReplace(target,
                                [this, target]
                                {
                                    if (!gv::writeText(target, gv::setText(processor.traces().rows())))
                                        say(gv::kCouldNotSaveText, kNoticeMs);
                                    show();
                                });
             });
}

void TracesPanel::loadSet()
{
    const auto folder = gv::traceFolder();
    folder.createDirectory();
    pickFile(gv::kLoadSetTitle, folder, "*.gvhs;*.trazas", false,
             [this](const juce::File& file)
             {
                 // `found` counts the traces in the file and `loaded` the ones that got a row.
                 // When all fit, no notice is shown.
                 const auto count = processor.loadTraceSet(file);
                 if (count.found == 0)
                     say(gv::kNotTraceFileText, kNoticeMs);
                 else if (count.loaded < count.found)
                 {
                     // Builds the partial-load notice in one language; 3 of 5 loaded reads as the
                     // loaded word, "3", the of word, "5" and the no-rows-left word.
                     const auto loaded = [&count](bool en)
                     {
                         const auto word = [en](const gv::Caption& c)
                         { return juce::String::fromUTF8(en ? c.en : c.es); };
                         return word(gv::kLoadedWord) + juce::String(count.loaded) + word(gv::kOfWord) +
                                juce::String(count.found) + word(gv::kNoRowsLeftWord);
                     };
                     // Both languages are built and joined with ui::both, as the panel's status
                     // messages are held.
                     say(ui::both(loaded(false), loaded(true)), kNoticeMs, false);
                 }
                 show();
             });
}

void TracesPanel::chooseAudio()
{
    // Audio files are looked for from the user's music folder, filtered by every extension the
    // processor's formats know.
    const auto folder = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    pickFile(gv::kLoadAudioTitle, folder, ui::audioWildcard(processor.audioFormats()), false,
             [this](const juce::File& file)
             {
                 loadAudio(file, -1);
                 show();
             });
}
