#pragma once

#include "../Caption.h"
#include "../analysis/Snapshot.h"
#include "../traces/AudioJob.h"
#include "../traces/SectionPlan.h"
#include "../traces/Trace.h"
#include "../traces/TraceGrid.h"
#include "../traces/TraceRef.h"
#include "../traces/TraceView.h"
#include "FileChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GrivoAudioProcessor;

/** The list of trace rows and their sections in the traces window, with the buttons that capture, take,
    name, colour, show, order, save, load and undo traces, and a status line at the bottom.

    It is laid out for a width of 640 and scaled as a whole by its window. The editor's content owns it
    for the editor's whole life (so fold states survive closing the window) and the window only borrows
    it. It reads the processor's trace store through copies and writes it through the store's members;
    capture and take requests go straight to the analysis thread, and what that thread is doing comes in
    through `update`. Only the lines in view have components (`Row`), reused as the list scrolls and
    refreshes, so a list of 64 rows of 16 sections costs no more to show than a short one.

    Message thread only. Every asynchronous answer (menus, dialogs, file choosers) checks first that the
    panel still exists. */
class TracesPanel : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    explicit TracesPanel(GrivoAudioProcessor& processor);
    ~TracesPanel() override;

    static constexpr int kWidth = 640;
    /** Height of the header above the list and the footer below it together. */
    static constexpr int kChrome = 92;
    static constexpr int kTraceRowHeight = 54;
    static constexpr int kSectionRowHeight = 32;
    /** Status messages with UNDO stay this long; other notices 4 s. The progress of an audio file shows
        beside them for as long as the file is analysed. */
    static constexpr int kUndoMs = 6000;
    static constexpr int kNoticeMs = 4000;
    static constexpr int kPollMs = 125;

    /** One line of the list: a trace row (section -1), a section row, or the add-section row of a row. */
    struct Line
    {
        int row = 0;
        int section = -1;
        bool addSection = false;
        int y = 0;
        int height = kTraceRowHeight;

        gv::TraceRef ref() const { return {row, section}; }
    };

    class Row;

    //==================================================================================================
    /** Prepares an opening of the window: lists the rows up to the highest used one (5 to 64) and drops
        every pending empty section. */
    void open();

    /** Rebuilds the list from a fresh copy of the store; every action ends with it. */
    void show();

    /** Takes the capture and take state of a new snapshot; rebuilds only what it changes. */
    void update(const gv::Snapshot& snapshot);

    /** Shows a status message for `ms` milliseconds (a text in both languages, as `ui::both` makes, shows
        in the language of the moment); with `withUndo` the UNDO button follows it. An empty text hides
        the message and the button. */
    void say(const juce::String& text, int ms, bool withUndo);
    void say(const gv::Caption& text, int ms);

    /** The highest row with data, -1 if none. */
    int highestUsed() const;

    /** Whether a row holds data: a curve of its own or of a section. */
    static bool holdsData(const gv::Trace& t);

    /** The source a request for a row or section uses: a section's own source (or, for the pending
        section, the source chosen for it) when 0-4, otherwise the row's. */
    int sourceOf(gv::TraceRef ref) const;

    /** The sources of a row's existing sections and of its pending one, -1 everywhere else. */
    gv::SectionPlan planOf(int row) const;

    /** Applies `change` to a copy of a row or section and stores it back; a section that no longer
        exists is left alone. */
    void mutate(gv::TraceRef ref, const std::function<void(gv::Trace&)>& change);

    /** Starts analysing an audio file into `row` (-1: the first empty row) and says how that went. */
    gv::AudioRefusal loadAudio(const juce::File& file, int row);

    //==================================================================================================
    // Menus and the offset dialog.

    /** The ⋯ menu of a row (section -1) or of a section. */
    juce::PopupMenu rowMenu(gv::TraceRef ref);
    /** The source menu of a trace row, and of a section row or pending section. */
    juce::PopupMenu sourceMenu(int row);
    juce::PopupMenu sectionSourceMenu(gv::TraceRef ref);
    /** SAVE SET… and LOAD SET…. */
    juce::PopupMenu setMenu();
    /** Shows a menu below the button that opened it, in the theme. */
    void popup(juce::PopupMenu menu, juce::Component& button);

    /** The offset dialog of a row or section that has a curve and is not the star. */
    void askOffset(gv::TraceRef ref);
    /** The panel's open alert (the offset dialog or the question before replacing a file), null when none. */
    juce::AlertWindow* alertShown() const noexcept { return dialog.get(); }

    //==================================================================================================
    // Files.

    /** Opens a file dialog; `then` gets the chosen file only if one was chosen and the panel still
        exists. A new dialog replaces one that is still open. Save dialogs do not warn about an existing
        file themselves: the name typed may still get its extension, so `confirmReplace` asks about the
        final one. */
    void pickFile(const gv::Caption& title, const juce::File& initial, const juce::String& wildcard,
                  bool save, std::function<void(const juce::File&)> then);
    /** Runs `then` at once when `file` does not exist; otherwise asks first, in the window's theme and
        language, and runs it only when the user agrees to replace the file. */
    void confirmReplace(const juce::File& file, std::function<void()> then);
    void saveRow(int row);
    void loadRow(int row);
    void saveSet();
    void loadSet();
    /** The LOAD AUDIO button: a chosen audio file goes into the first empty row. */
    void chooseAudio();
    /** Closes a file dialog that is still open, without an answer. */
    void closeChooser();
    bool choosing() const noexcept { return chooser != nullptr; }

    /** Makes the file dialogs; the desktop's by default, a test's own in tests. */
    std::function<std::unique_ptr<FileChoice>()> makeChoice = makeDesktopChoice;

    //==================================================================================================
    // The window's side.

    /** Height of all listed lines, and the panel height that shows them all. */
    int listHeight() const noexcept { return listTotal; }
    int wantedHeight() const noexcept { return listTotal + kChrome; }
    /** The tallest the window lets the panel be; the list scrolls beyond it. */
    void setMaxHeight(int height);
    /** Called whenever the panel's height changes. */
    std::function<void()> onHeightChanged;

    //==================================================================================================
    // What the panel shows, for its window and for tests.

    const std::vector<Line>& lines() const noexcept { return listed; }
    int shownRowCount() const noexcept { return shownRows; }
    /** The component of a line in view, null when it is scrolled out of view or not listed. */
    Row* rowFor(gv::TraceRef ref, bool addSection = false) const;
    /** Scrolls the list so that a line is in view and returns its component. */
    Row* reveal(gv::TraceRef ref, bool addSection = false);
    /** The status message in the language of the moment; empty when none shows. */
    juce::String message() const;
    /** The progress of an audio file being analysed ("Analyzing… 42 %"), shown at the right of the
        status line so that it never takes the place of a message; empty when no file is analysed. */
    juce::String progress() const;
    bool unfoldedRow(int row) const { return unfolded[(size_t) row]; }
    int pendingSectionsOf(int row) const { return pendingSections[(size_t) row]; }
    int pendingSourceOf(int row) const { return pendingSource[(size_t) row]; }
    /** How many times the list was rebuilt (`show`) or a line set up again. */
    int64_t rebuildCount() const noexcept { return rebuilds; }

    juce::TextButton filledButton, guide3Button, guide6Button, setButton, loadAudioButton, addTraceButton,
        undoButton;

    //==================================================================================================
    void paint(juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    /** Widths of the buttons whose width is that of the longer of their two captions. */
    struct Metrics
    {
        int filled = 0, guide3 = 0, guide6 = 0, set = 0, loadAudio = 0, addTrace = 0, undo = 0;
        int take = 0, nextSection = 0, capture = 0, show = 0, addSection = 0;
        int rowSource = 0, sectionSource = 0;
        int timeWidth = 0; ///< "888 min 88 s" in plain 14: the time column of section rows
        int progress = 0;  ///< "Analyzing… 100 %" in either language, bold 14
    };

    /** The viewport of the list, telling the panel when it scrolls. */
    struct ListViewport : juce::Viewport
    {
        std::function<void()> onMove;
        void visibleAreaChanged(const juce::Rectangle<int>&) override
        {
            if (onMove)
                onMove();
        }
    };

    void timerCallback() override;
    void takeCountersAsSeen();
    void pollProgress();
    void refreshStarLine();
    void copyStore();
    void buildLines();
    void bindVisible();
    void layoutStatus();
    /** Where the status message may be drawn: from its x0 to the UNDO button, or to the progress. */
    juce::Rectangle<int> statusArea() const;
    juce::Rectangle<int> progressArea() const;
    Row* rowOf(const Line& line) const;
    void setupCapturingRow();
    void retranslate();

    /** A copy of row r, a blank one when it does not exist. */
    const gv::Trace& rowCopy(int r) const;
    bool sectionExists(gv::TraceRef ref) const;

    // Actions of the rows and of the footer.
    void toggleStar(int row);
    void toggleSwitch(bool gv::TraceView::*field);
    void capture(gv::TraceRef ref);
    void take(gv::TraceRef ref, bool second);
    void nextSection(int row);
    void addSection(int row);
    void rename(gv::TraceRef ref, const juce::String& text);
    void addTrace();
    void undo();

    /** A menu action that first checks that the panel still exists and ends with `show`. */
    std::function<void()> act(std::function<void()> action);
    void addOffsetItems(juce::PopupMenu& menu, gv::TraceRef ref, const gv::Trace& t, bool star);
    /** Shows a modal alert in the panel's look, closing one that is open; `answered` gets the alert and
        the result of its button once it is down, if the panel still exists and the alert was not replaced
        meanwhile. */
    void showAlert(std::unique_ptr<juce::AlertWindow> alert,
                   std::function<void(juce::AlertWindow&, int)> answered);
    void closeAlert();
    void deleteSection(gv::TraceRef ref);
    void emptyRow(int row);

    GrivoAudioProcessor& processor;
    Metrics metrics;
    const juce::Font buttonFont;

    ListViewport viewport;
    juce::Component list;
    std::vector<std::unique_ptr<Row>> pool;
    std::vector<Line> listed;

    std::vector<gv::Trace> rows;
    gv::TraceView switches;
    gv::Trace blank;

    int shownRows = 5;
    std::array<int32_t, gv::kMaxTraces> pendingSections{};
    std::array<int32_t, gv::kMaxTraces> pendingSource{};
    std::array<bool, gv::kMaxTraces> unfolded{};
    std::array<bool, gv::kMaxTraces> hadData{};

    gv::TraceRef captureRef{-1, -1};
    int captureSections = -1;
    double captureSeconds = 0.0;
    gv::TraceMeta captureMeta;
    gv::TraceRef takeRef{-1, -1};
    /** A capture asked for here and not yet seen running: it counts as running until the snapshot of
        `startingSeq` or a later one says otherwise. */
    gv::TraceRef startingRef{-1, -1};
    int32_t startingSeq = 0;

    juce::String statusText;
    double statusUntil = 0.0;
    bool statusUndo = false;
    int statusWidth = 0;

    int listTotal = 0;
    int maxHeight = 1 << 20;

    int32_t seenReplaced = 0, seenAudioStatus = 0, seenNoRowForS = 0;
    int progressPercent = -1; ///< the whole percent shown, -1 when no file is analysed
    int blinkPhase = 0;
    int64_t rebuilds = 0;

    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<FileChoice> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TracesPanel)
};
