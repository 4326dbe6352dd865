/*
 * Shows the processor's trace store as a scrolling list of trace lines, section lines and
 * add-section lines, and turns clicks, drops and timer ticks into store changes and analysis
 * requests. `show` takes a fresh copy of the store, `buildLines` turns it into `listed` with a y
 * offset per line, and `bindVisible` hands pooled `Row` components only to the lines in view,
 * reusing them as the list scrolls. Every action writes through the store or the processor and
 * then calls `show`, so the copy is read again before anything is drawn. `update` merges each
 * analysis snapshot with a capture just requested here. A timer polls the processor's counters and
 * progress to post status messages, blink the capturing row and grow the list.
 */
#include "TracesPanel.h"

#include "../GrivoLookAndFeel.h"
#include "../PluginProcessor.h"
#include "../Themes.h"
#include "../traces/SourceTokens.h"
#include "../traces/TraceFunctions.h"
#include "TraceLines.h"
#include "TracesRow.h"
#include "TracesTexts.h"

#include <algorithm>
#include <cmath>

namespace
{

/** Width of a button that fits the longest of its captions in bold 14, plus 8. */
int widthFor(const juce::Font& font, const juce::StringArray& captions)
{
    // Starts at zero, so an empty caption list gives a width of 8; a widest caption of 57.2 px
    // gives 58 + 8 = 66.
    float widest = 0.0f;
    for (const auto& c : captions)
        widest = std::max(widest, font.getStringWidthFloat(c));
    return (int) std::ceil(widest) + 8;
}

int widthFor(const juce::Font& font, const gv::Caption& c)
{
    // Measures both language versions, so a button keeps its width when the language changes.
    return widthFor(font, juce::StringArray(juce::String::fromUTF8(c.en), juce::String::fromUTF8(c.es)));
}

double nowMs()
{
    // Only differences of this counter matter; status expiry compares against it.
    return juce::Time::getMillisecondCounterHiRes();
}

} // namespace

TracesPanel::TracesPanel(GrivoAudioProcessor& p) : processor(p), buttonFont(ui::bold(14.0f))
{
    // Source buttons show a menu arrow after their text, so the arrow is part of every measured
    // caption.
    const auto arrow = juce::String::fromUTF8(gv::kMenuArrow);
    metrics.filled = widthFor(buttonFont, gv::kFilledCaption);
    metrics.guide3 = widthFor(buttonFont, gv::kGuide3Caption);
    metrics.guide6 = widthFor(buttonFont, gv::kGuide6Caption);
    metrics.set = widthFor(buttonFont, gv::kSetCaption);
    metrics.loadAudio = widthFor(buttonFont, gv::kLoadAudioCaption);
    metrics.addTrace = widthFor(buttonFont, gv::kAddTraceCaption);
    metrics.undo = widthFor(buttonFont, gv::kUndoCaption);
    metrics.take = widthFor(buttonFont, gv::kTakeCaption);
    metrics.nextSection = widthFor(buttonFont, gv::kNextSectionCaption);
    metrics.capture = widthFor(buttonFont, gv::kCaptureCaption);
    metrics.show = widthFor(buttonFont, gv::kShowCaption);
    metrics.addSection = widthFor(buttonFont, gv::kAddSectionCaption);
    juce::StringArray rowSources{juce::String::fromUTF8(gv::kViewSourceCaption.en) + arrow,
                                 juce::String::fromUTF8(gv::kViewSourceCaption.es) + arrow};
    juce::StringArray sectionSources{juce::String::fromUTF8(gv::kTraceSourceCaption.en) + arrow,
                                     juce::String::fromUTF8(gv::kTraceSourceCaption.es) + arrow};
    for (size_t i = 0; i < gv::kSourceTokens.size(); ++i)
    {
        rowSources.add(gv::kSourceTokens[i] + arrow);
        // Section source menus offer only sources 0 to 4, which is also the range `sourceOf`
        // accepts for a section.
        if (i <= 4)
            sectionSources.add(gv::kSourceTokens[i] + arrow);
    }
    metrics.rowSource = widthFor(buttonFont, rowSources);
    metrics.sectionSource = widthFor(buttonFont, sectionSources);
    // Measured in the plain font on the longest expected time text, so the time column keeps its
    // width as the digits change.
    metrics.timeWidth = (int) std::ceil(ui::plain(14.0f).getStringWidthFloat("888 min 88 s"));
    // "100 %" is the widest percentage, so the progress area never has to grow while a file is
    // analysed.
    metrics.progress =
        widthFor(buttonFont, juce::StringArray(juce::String::fromUTF8(gv::kAnalyzingText.en) + "100 %",
                                               juce::String::fromUTF8(gv::kAnalyzingText.es) + "100 %"));

    // -1 means no source has been chosen for a pending section; `pendingSections` starts at zero
    // from its initializer.
    pendingSource.fill(-1);

    for (auto* b : {&filledButton, &guide3Button, &guide6Button, &setButton, &loadAudioButton,
                    &addTraceButton, &undoButton})
    {
        b->getProperties().set(GrivoLookAndFeel::kFontProperty, 14.0);
        addAndMakeVisible(b);
    }
    // UNDO appears only once `say` is called with `withUndo` and a non-empty text.
    undoButton.setVisible(false);
    // Each switch passes the member it flips, so one `toggleSwitch` serves all three buttons.
    filledButton.onClick = [this] { toggleSwitch(&gv::TraceView::filled); };
    guide3Button.onClick = [this] { toggleSwitch(&gv::TraceView::guide3); };
    guide6Button.onClick = [this] { toggleSwitch(&gv::TraceView::guide6); };
    setButton.onClick = [this] { popup(setMenu(), setButton); };
    loadAudioButton.onClick = [this] { chooseAudio(); };
    addTraceButton.onClick = [this] { addTrace(); };
    undoButton.onClick = [this] { undo(); };

    // The list is a member of the panel, so the viewport must not delete it.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    viewport.setSingleStepSizes(16, 16);
    // Every scroll rebinds pooled rows to the lines that are now in view.
    viewport.onMove = [this] { bindVisible(); };
    addAndMakeVisible(viewport);

    retranslate();
    // Five trace rows plus the chrome: 92 + 5 × 54 = 362 px.
    setSize(kWidth, kChrome + 5 * kTraceRowHeight);
}

TracesPanel::~TracesPanel()
{
    // The timer stops first so that no tick runs while members are being destroyed.
    stopTimer();
    chooser = nullptr;
    dialog = nullptr;
    // `list` is declared after `viewport` and is therefore destroyed before it, so it is detached
    // here to keep the viewport from holding a pointer to a dead component.
    viewport.setViewedComponent(nullptr, false);
}

//======================================================================================================
void TracesPanel::open()
{
    // The copy must be fresh before `highestUsed` reads it; nothing is rebuilt here.
    copyStore();
    // If the highest used row is 9, ten rows are listed; with no data (-1) the floor of 5 applies.
    shownRows = std::clamp(highestUsed() + 1, 5, gv::kMaxTraces);
    pendingSections.fill(0);
    pendingSource.fill(-1);
}

void TracesPanel::copyStore()
{
    // The panel only reads this copy; changes go through the store and come back at the next copy.
    auto copy = processor.traces().contents();
    rows = std::move(copy.rows);
    switches = copy.view;
}

const gv::Trace& TracesPanel::rowCopy(int r) const
{
    // Rows past the end of the copy read as the empty `blank`, so callers may ask for any listed
    // row.
    return r >= 0 && r < (int) rows.size() ? rows[(size_t) r] : blank;
}

bool TracesPanel::holdsData(const gv::Trace& t)
{
    return !t.db.empty() || gv::hasCurve(t);
}

int TracesPanel::highestUsed() const
{
    // Scans downward, so the first row that holds data is the highest one.
    for (int r = (int) rows.size() - 1; r >= 0; --r)
        if (holdsData(rows[(size_t) r]))
            return r;
    return -1;
}

void TracesPanel::show()
{
    // Counted for tests.
    ++rebuilds;
    copyStore();
    buildLines();
    retranslate();

    // Beyond `maxHeight` the list scrolls instead of the panel growing.
    const int height = std::min(wantedHeight(), maxHeight);
    if (getHeight() != height || getWidth() != kWidth)
    {
        setSize(kWidth, height);
        if (onHeightChanged)
            onHeightChanged();
    }
    else
    {
        // The size did not change, so JUCE will not call `resized`; it is called here because the
        // lines and `listTotal` may have changed anyway.
        resized();
    }
    repaint();
}

void TracesPanel::buildLines()
{
    listed.clear();
    int y = 0;
    for (int j = 0; j < shownRows; ++j)
    {
        const auto& t = rowCopy(j);
        const int n = (int) t.sections.size();
        const bool data = holdsData(t);
        // This is a reference into the array, so clearing it below persists across rebuilds.
        auto& pending = pendingSections[(size_t) j];
        // A pending empty section lasts only while it is the one after the row's sections: a capture that
        // fills it, or a row that lost its data, ends it.
        if (pending != n + 1 || (hadData[(size_t) j] && !data))
        {
            // For example, a row with 2 sections and a pending third keeps it; once a capture
            // makes the third section real, n is 3, pending 3 is not 4, and it is cleared.
            pending = 0;
            pendingSource[(size_t) j] = -1;
        }
        // Remembered per row, so only a change from data to no data clears a pending section, not
        // a row that was always empty.
        hadData[(size_t) j] = data;

        listed.push_back({j, -1, false, y, kTraceRowHeight});
        y += kTraceRowHeight;

        // Pending is either 0 or n + 1, so v is n or n + 1; with n = 2 and a pending section there
        // are 3 section lines, and the last one (index 2) is the pending one.
        const int v = std::max(n, (int) pending);
        // Folded rows, and rows with neither sections nor a pending one, show only their trace
        // line.
        if (!unfolded[(size_t) j] || v <= 0)
            continue;
        for (int s = 0; s < std::min(v, gv::kMaxSections); ++s)
        {
            listed.push_back({j, s, false, y, kSectionRowHeight});
            y += kSectionRowHeight;
        }
        // The add-section line is offered only while v is at most 15 and no pending section is
        // open, so at most one empty section waits at a time.
        if (v <= 15 && pending == 0)
        {
            listed.push_back({j, -1, true, y, kSectionRowHeight});
            y += kSectionRowHeight;
        }
    }
    // `wantedHeight` and the size of the list both derive from this total.
    listTotal = y;
}

void TracesPanel::setMaxHeight(int height)
{
    // Returning early avoids resizing and notifying the window again for an unchanged limit.
    if (height == maxHeight)
        return;
    maxHeight = height;
    const int wanted = std::min(wantedHeight(), maxHeight);
    if (wanted != getHeight())
    {
        setSize(kWidth, wanted);
        if (onHeightChanged)
            onHeightChanged();
    }
}

void TracesPanel::retranslate()
{
    filledButton.setButtonText(ui::caption(gv::kFilledCaption));
    guide3Button.setButtonText(ui::caption(gv::kGuide3Caption));
    guide6Button.setButtonText(ui::caption(gv::kGuide6Caption));
    setButton.setButtonText(ui::caption(gv::kSetCaption));
    loadAudioButton.setButtonText(ui::caption(gv::kLoadAudioCaption));
    addTraceButton.setButtonText(ui::caption(gv::kAddTraceCaption));
    undoButton.setButtonText(ui::caption(gv::kUndoCaption));

    // Tooltips hold both languages, so they are set only once; an empty tooltip on SET marks the
    // first call.
    if (setButton.getTooltip().isEmpty())
    {
        setButton.setTooltip(ui::both(gv::kSetTip));
        loadAudioButton.setTooltip(ui::both(gv::kLoadAudioTip));
        undoButton.setTooltip(ui::both(gv::kUndoTip));
    }

    // Without notification, so mirroring the copied switches never fires `onClick` and toggles the
    // store a second time.
    filledButton.setToggleState(switches.filled, juce::dontSendNotification);
    guide3Button.setToggleState(switches.guide3, juce::dontSendNotification);
    guide6Button.setToggleState(switches.guide6, juce::dontSendNotification);
}

//======================================================================================================
void TracesPanel::resized()
{
    const int h = getHeight();
    filledButton.setBounds(12, 10, metrics.filled, 26);
    guide3Button.setBounds(filledButton.getRight() + 4, 10, metrics.guide3, 26);
    guide6Button.setBounds(guide3Button.getRight() + 4, 10, metrics.guide6, 26);
    // SET ends 12 px from the right edge (628 = 640 − 12), and LOAD AUDIO ends 4 px to its left.
    setButton.setBounds(628 - metrics.set, 10, metrics.set, 26);
    loadAudioButton.setBounds(624 - metrics.set - metrics.loadAudio, 10, metrics.loadAudio, 26);

    // The list starts at y = 50 and ends 42 px above the bottom (50 + h − 92), leaving the footer
    // row at h − 36.
    const int viewHeight = std::max(0, h - kChrome);
    viewport.setBounds(0, 50, kWidth, viewHeight);
    // When the list is taller than the view, it narrows by the 8 px scroll bar so rows do not run
    // under it.
    list.setSize(listTotal > viewHeight ? kWidth - 8 : kWidth, listTotal);
    // Set again on every layout because the theme colour can change.
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, ui::live.withAlpha(0.3f));

    addTraceButton.setBounds(12, h - 36, metrics.addTrace, 26);
    addTraceButton.setVisible(shownRows < gv::kMaxTraces);
    // Status layout depends on whether ADD TRACE is visible, and the rows take the list's width,
    // so both calls come after the lines above.
    layoutStatus();
    bindVisible();
}

void TracesPanel::layoutStatus()
{
    // The status text starts 24 px past ADD TRACE, or at the 12 px margin when that button is
    // hidden.
    const int x0 = addTraceButton.isVisible() ? metrics.addTrace + 24 : 12;
    const int right = progressPercent >= 0 ? progressArea().getX() - 10 : kWidth - 12;
    statusWidth = (int) std::ceil(buttonFont.getStringWidthFloat(message()));
    // UNDO follows the text by 10 px but never passes the right limit; for example x0 = 100 and
    // text 300 px gives 410, against 628 − 60 = 568, so it sits at 410.
    undoButton.setBounds(std::min(right - metrics.undo, x0 + statusWidth + 10), getHeight() - 36,
                         metrics.undo, 26);
    undoButton.setVisible(statusUndo && statusText.isNotEmpty());
}

juce::Rectangle<int> TracesPanel::statusArea() const
{
    const int x0 = addTraceButton.isVisible() ? metrics.addTrace + 24 : 12;
    // Relies on `layoutStatus` having placed and shown or hidden UNDO; the text is clipped before
    // whatever sits to its right.
    const int right = undoButton.isVisible() ? undoButton.getX() - 10
                      : progressPercent >= 0 ? progressArea().getX() - 10
                                             : kWidth - 12;
    return {x0, getHeight() - 36, std::max(0, right - x0), 26};
}

juce::Rectangle<int> TracesPanel::progressArea() const
{
    return {kWidth - 12 - metrics.progress, getHeight() - 36, metrics.progress, 26};
}

void TracesPanel::paint(juce::Graphics& g)
{
    g.setColour(ui::panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
    g.setColour(ui::live.withAlpha(0.08f));
    // The thin separator under the header row.
    g.fillRect(12, 44, getWidth() - 24, 1);

    g.setFont(buttonFont);
    if (statusText.isNotEmpty())
    {
        // Cut with an ellipsis before UNDO rather than written under it.
        g.setColour(ui::live);
        g.drawText(message(), statusArea(), juce::Justification::centredLeft, true);
    }
    if (progressPercent >= 0)
    {
        g.setColour(ui::textDim);
        // Right-aligned, so the percentage stays against the panel's right margin.
        g.drawText(progress(), progressArea(), juce::Justification::centredRight, true);
    }
}

void TracesPanel::lookAndFeelChanged()
{
    // The thumb colour is taken from the theme, so it is refreshed when the look changes.
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, ui::live.withAlpha(0.3f));
    repaint();
}

//======================================================================================================
void TracesPanel::bindVisible()
{
    const auto area = viewport.getViewArea();
    // Binary search is valid because `buildLines` appends lines in increasing y; this finds the
    // first line whose bottom lies below the top of the view.
    const auto first = std::partition_point(listed.begin(), listed.end(),
                                            [&](const Line& l) { return l.y + l.height <= area.getY(); });
    auto last = first;
    // Stops at the first line that starts at or below the bottom of the view.
    while (last != listed.end() && last->y < area.getBottom())
        ++last;
    const auto count = (size_t) (last - first);

    // A row already showing a line that stays in view keeps it, so that a name being typed survives.
    std::vector<Row*> assigned(count, nullptr);
    std::vector<Row*> free;
    // A trace line and its add-section line share the same ref, so `addSection` is compared as
    // well when matching.
    for (auto& row : pool)
    {
        bool kept = false;
        if (row->isVisible())
            for (size_t i = 0; i < count && !kept; ++i)
            {
                const auto& l = *(first + (std::ptrdiff_t) i);
                if (assigned[i] == nullptr && l.ref() == row->ref() && l.addSection == row->line().addSection)
                {
                    assigned[i] = row.get();
                    kept = true;
                }
            }
        if (!kept)
            free.push_back(row.get());
    }

    size_t nextFree = 0;
    for (size_t i = 0; i < count; ++i)
    {
        auto* row = assigned[i];
        if (row == nullptr)
        {
            if (nextFree < free.size())
                row = free[nextFree++];
            else
            {
                // New rows are made only when more lines are in view than the pool holds, so the
                // pool's size is the largest count of lines in view so far; rows are hidden, never
                // removed.
                pool.push_back(std::make_unique<Row>(*this));
                row = pool.back().get();
                list.addChildComponent(row);
            }
        }
        const auto& l = *(first + (std::ptrdiff_t) i);
        row->setBounds(0, l.y, list.getWidth(), l.height);
        // Kept rows are set up again too, so a rebuild refreshes their content.
        row->setup(l);
        row->setVisible(true);
    }
    for (; nextFree < free.size(); ++nextFree)
        free[nextFree]->setVisible(false);
}

TracesPanel::Row* TracesPanel::rowFor(gv::TraceRef ref, bool addSection) const
{
    // Only visible rows count, so lines that are scrolled out of view give null.
    for (const auto& row : pool)
        if (row->isVisible() && row->ref() == ref && row->line().addSection == addSection)
            return row.get();
    return nullptr;
}

TracesPanel::Row* TracesPanel::rowOf(const Line& line) const
{
    return rowFor(line.ref(), line.addSection);
}

TracesPanel::Row* TracesPanel::reveal(gv::TraceRef ref, bool addSection)
{
    for (const auto& l : listed)
        if (l.ref() == ref && l.addSection == addSection)
        {
            // Scrolls as little as possible: a line above the view aligns to its top, a line below
            // aligns to its bottom.
            const auto area = viewport.getViewArea();
            if (l.y < area.getY())
                viewport.setViewPosition(0, l.y);
            else if (l.y + l.height > area.getBottom())
                viewport.setViewPosition(0, l.y + l.height - area.getHeight());
            // Moving the view fires `onMove`, which binds rows to the lines now in view before
            // `rowFor` looks for one.
            return rowFor(ref, addSection);
        }
    return nullptr;
}

//======================================================================================================
void TracesPanel::update(const gv::Snapshot& s)
{
    // A capture just asked for counts as running until a snapshot made after the request says otherwise,
    // so that a second click before then stops it rather than starting it again.
    const bool waiting = startingRef.row >= 0 && s.captureRef != startingRef && s.seq < startingSeq;
    // For example, after `capture` sets `startingSeq` to the published number + 2, an older
    // snapshot that still shows another capture keeps the local values; a snapshot that shows the
    // requested ref, or one that is new enough, ends the wait.
    if (!waiting)
        startingRef = {-1, -1};
    const auto ref = waiting ? captureRef : s.captureRef;
    // While waiting, the local count is kept; a capture of a trace row counts its passes; a
    // capture of a section, or no capture at all, gives -1.
    const int sections = waiting                                             ? captureSections
                         : s.captureRef.row >= 0 && s.captureRef.section < 0 ? s.passCount
                                                                             : -1;
    const double seconds = waiting ? captureSeconds : s.captureSeconds;
    const auto& meta = waiting ? captureMeta : s.captureMeta;

    const bool sameCapture = ref == captureRef;
    const bool sameTake = s.takeRef == takeRef;
    // Compared in whole seconds, so 2.6 s and 3.4 s both round to 3 and cause no refresh.
    const bool sameSeconds = std::llround(seconds) == std::llround(captureSeconds);
    // The meta is ignored while nothing is being captured.
    const bool sameMeta = captureRef.row < 0 || meta == captureMeta;
    if (sameCapture && sameTake && sameSeconds && sections == captureSections && sameMeta)
        return;

    captureRef = ref;
    captureSections = sections;
    captureSeconds = seconds;
    if (!sameMeta || !sameCapture)
        captureMeta = meta;
    takeRef = s.takeRef;

    // The state is stored even while hidden, so the next `show` uses it.
    if (!isVisible())
        return;
    // A new capture, take or meta changes many lines; only new seconds or a new section count need
    // just the capturing row set up again.
    if (!sameTake || !sameCapture || !sameMeta)
        show();
    else
        setupCapturingRow();
}

void TracesPanel::setupCapturingRow()
{
    for (const auto& l : listed)
        if (l.ref() == captureRef && !l.addSection)
        {
            // Nothing is done when the capturing line is scrolled out of view.
            if (auto* row = rowOf(l))
                row->setup(l);
            return;
        }
}

//======================================================================================================
void TracesPanel::say(const juce::String& text, int ms, bool withUndo)
{
    statusText = text;
    // The timer clears the message once this time has passed.
    statusUntil = nowMs() + ms;
    // UNDO needs a visible message to follow.
    statusUndo = withUndo && text.isNotEmpty();
    layoutStatus();
    repaint();
}

void TracesPanel::say(const gv::Caption& text, int ms)
{
    // Plain captions never offer UNDO.
    say(ui::both(text), ms, false);
}

juce::String TracesPanel::message() const
{
    // Picks the current language's half of a text built by `ui::both`.
    return ui::inLanguage(statusText, ui::langEn());
}

juce::String TracesPanel::progress() const
{
    if (progressPercent < 0)
        return {};
    // For example 42 gives the analysing caption followed by "42 %".
    return ui::caption(gv::kAnalyzingText) + juce::String(progressPercent) + " %";
}

void TracesPanel::visibilityChanged()
{
    if (isVisible())
    {
        // Counters are taken as seen, so events that happened while the panel was hidden raise no
        // stale notices.
        takeCountersAsSeen();
        pollProgress();
        startTimer(kPollMs);
        return;
    }
    stopTimer();
    // Hiding clears the message and its UNDO, and closes any open alert.
    say({}, 0, false);
    closeAlert();
}

void TracesPanel::takeCountersAsSeen()
{
    auto& store = processor.traces();
    // Each of these counters changes when the store or processor has something to report; the
    // timer compares them against these saved values.
    seenReplaced = store.replacedVersion.load();
    seenAudioStatus = processor.audioStatusCount.load();
    seenNoRowForS = store.noRowForS.load();
}

void TracesPanel::timerCallback()
{
    // Only a non-empty message expires, so clearing does not repeat on every tick.
    if (statusText.isNotEmpty() && nowMs() >= statusUntil)
        say({}, 0, false);

    pollProgress();

    auto& store = processor.traces();
    const auto replaced = store.replacedVersion.load();
    if (replaced != seenReplaced)
    {
        seenReplaced = replaced;
        const auto [ref, removed, name] = store.lastReplacement();
        // A negative row from the store posts nothing.
        if (ref.row >= 0)
            say(ui::both(ui::replacedNotice(name, ref, removed, false),
                         ui::replacedNotice(name, ref, removed, true)),
                kUndoMs, true);
    }

    const auto audio = processor.audioStatusCount.load();
    if (audio != seenAudioStatus)
    {
        seenAudioStatus = audio;
        // An audio status of 3 selects the no-free-rows text; any other value selects the
        // could-not-read text.
        say(processor.audioStatus.load() == 3 ? gv::kNoFreeRowsText : gv::kCouldNotReadAudioText, kNoticeMs);
    }

    const auto noS = store.noRowForS.load();
    if (noS != seenNoRowForS)
    {
        seenNoRowForS = noS;
        // An undoable message already showing gets the no-free-row notice appended in each
        // language after a separator, so UNDO stays; the time restarts at `kUndoMs`.
        if (statusUndo && statusText.isNotEmpty())
        {
            const auto dot = juce::String::fromUTF8(" \xC2\xB7 ");
            say(ui::both(ui::inLanguage(statusText, false) + dot +
                             juce::String::fromUTF8(gv::kNoFreeRowForSText.es),
                         ui::inLanguage(statusText, true) + dot +
                             juce::String::fromUTF8(gv::kNoFreeRowForSText.en)),
                kUndoMs, true);
        }
        else
        {
            say(ui::both(gv::kNoFreeRowForSText), kUndoMs, false);
        }
    }

    // At 125 ms per tick the button is on for 3 ticks and off for 3, a 750 ms blink, without
    // rebuilding the list.
    blinkPhase = (blinkPhase + 1) % 6;
    if (captureRef.row >= 0)
        if (auto* row = rowFor(captureRef))
        {
            row->captureButton.setToggleState(blinkPhase < 3, juce::dontSendNotification);
            row->repaint();
        }

    refreshStarLine();

    // This never lowers `shownRows`; data landing in row 7, for example, raises it to 8, capped at
    // `kMaxTraces`.
    const int wanted = std::min(gv::kMaxTraces, std::max({5, highestUsed() + 1, shownRows}));
    if (wanted != shownRows)
    {
        shownRows = wanted;
        show();
    }
}

void TracesPanel::pollProgress()
{
    const double done = processor.audioProgress();
    // Negative progress means no file is being analysed; the percentage is truncated, so 0.427
    // shows 42.
    const int percent = done >= 0.0 ? (int) (done * 100.0) : -1;
    // Repaints only when the whole percentage changes.
    if (percent == progressPercent)
        return;
    progressPercent = percent;
    layoutStatus();
    repaint();
}

void TracesPanel::refreshStarLine()
{
    // The star's level follow moves its offset without announcing a change.
    for (int r = 0; r < (int) rows.size(); ++r)
    {
        if (!rows[(size_t) r].reference)
            continue;
        // The offset is read from the store itself because the copy is not refreshed when it
        // moves.
        const double offset = processor.traces().trace({r, -1}).offset;
        if (offset != rows[(size_t) r].offset)
        {
            rows[(size_t) r].offset = offset;
            if (auto* row = rowFor({r, -1}))
                row->setup(row->line());
        }
        // Only the first row marked as reference is checked.
        return;
    }
}

//======================================================================================================
int TracesPanel::sourceOf(gv::TraceRef ref) const
{
    const auto& row = rowCopy(ref.row);
    if (ref.section >= 0)
    {
        // An index past the existing sections is the pending section, which uses the source chosen
        // for it (possibly -1).
        const int s = ref.section < (int) row.sections.size() ? row.sections[(size_t) ref.section].source
                                                              : pendingSource[(size_t) ref.row];
        if (s >= 0 && s <= 4)
            return s;
    }
    // Falls back to the row's own source, or -1 when that is out of range.
    return row.source >= 0 && row.source < gv::kNumSources ? row.source : -1;
}

gv::SectionPlan TracesPanel::planOf(int row) const
{
    gv::SectionPlan plan;
    const auto& t = rowCopy(row);
    const int n = (int) t.sections.size();
    for (int k = 0; k < n; ++k)
        plan.setSource(k, t.sections[(size_t) k].source);
    // Set only while the pending section is open, that is, while it equals n + 1.
    if (row >= 0 && row < gv::kMaxTraces && pendingSections[(size_t) row] == n + 1)
        plan.setSource(n, pendingSource[(size_t) row]);
    return plan;
}

bool TracesPanel::sectionExists(gv::TraceRef ref) const
{
    // Trace lines (section -1) never count as sections.
    return ref.section >= 0 && processor.traces().holds(ref);
}

void TracesPanel::mutate(gv::TraceRef ref, const std::function<void(gv::Trace&)>& change)
{
    processor.traces().updateTrace(ref,
                                   [&change](gv::Trace& t)
                                   {
                                       // The wrapper always returns true after applying the
                                       // change.
                                       change(t);
                                       return true;
                                   });
}

//======================================================================================================
void TracesPanel::toggleStar(int row)
{
    processor.traces().toggleStar(row);
    show();
}

void TracesPanel::toggleSwitch(bool gv::TraceView::*field)
{
    processor.traces().toggleView(field);
    show();
}

void TracesPanel::capture(gv::TraceRef ref)
{
    // A second click on the ref being captured, including one only just requested and still
    // waiting, asks for a stop.
    if (captureRef == ref)
    {
        processor.requestTrace(ref, gv::TraceRequest::Stop, sourceOf(ref), planOf(ref.row));
        startingRef = {-1, -1};
        show();
        return;
    }
    processor.requestTrace(ref, gv::TraceRequest::Capture, sourceOf(ref), planOf(ref.row));
    startingRef = ref;
    // Snapshots numbered below this leave the locally set capture state in place in `update`.
    startingSeq = processor.analysis.publishedSeq() + 2;
    captureRef = ref;
    // These follow `update`'s rule: 0 passes for a trace row, -1 for a section.
    captureSections = ref.section < 0 ? 0 : -1;
    captureSeconds = 0.0;
    captureMeta = {};
    show();
}

void TracesPanel::take(gv::TraceRef ref, bool second)
{
    processor.requestTrace(ref, second ? gv::TraceRequest::Take2 : gv::TraceRequest::Take, sourceOf(ref),
                           planOf(ref.row));
    show();
}

void TracesPanel::nextSection(int row)
{
    processor.requestTrace({row, -1}, gv::TraceRequest::PassSection, -1, {});
    show();
}

void TracesPanel::addSection(int row)
{
    if (row < 0 || row >= gv::kMaxTraces)
        return;
    const int n = (int) rowCopy(row).sections.size();
    // The pending section is the next one after the row's sections, capped at `kMaxSections`;
    // `buildLines` keeps it only while it equals n + 1.
    pendingSections[(size_t) row] = std::min(gv::kMaxSections, n + 1);
    pendingSource[(size_t) row] = -1;
    // Unfolds the row so the new pending line shows at once.
    unfolded[(size_t) row] = true;
    show();
}

void TracesPanel::rename(gv::TraceRef ref, const juce::String& text)
{
    // Trimmed, then clipped to `kMaxNameChars`.
    const auto name = gv::clipName(text.trim().toStdString(), gv::kMaxNameChars);
    mutate(ref, [&name](gv::Trace& t) { t.name = name; });
    show();
}

void TracesPanel::addTrace()
{
    shownRows = std::min(gv::kMaxTraces, shownRows + 1);
    show();
    // Scrolls only after `show`, so that `listTotal` already includes the new row.
    viewport.setViewPosition(0, std::max(0, listTotal - viewport.getViewHeight()));
}

void TracesPanel::undo()
{
    processor.traces().undoLast();
    // Clearing the message also hides UNDO, so it cannot be pressed twice for one replacement.
    say({}, 0, false);
    show();
}

//======================================================================================================
gv::AudioRefusal TracesPanel::loadAudio(const juce::File& file, int row)
{
    const auto refusal = processor.loadAudio(file, row);
    if (refusal == gv::AudioRefusal::None)
    {
        // Shows 0 % at once, before the next poll reports real progress.
        progressPercent = 0;
        layoutStatus();
        repaint();
    }
    else
    {
        say(gv::refusalText(refusal), kNoticeMs);
    }
    return refusal;
}

bool TracesPanel::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Only the first dropped file is considered.
    return !files.isEmpty() && juce::File::isAbsolutePath(files[0]) &&
           processor.canLoadAudio(juce::File(files[0]));
}

void TracesPanel::filesDropped(const juce::StringArray& files, int x, int y)
{
    if (files.isEmpty() || !juce::File::isAbsolutePath(files[0]))
        return;
    int target = -1;
    if (viewport.getBounds().contains(x, y))
    {
        // Turns the panel's y into list coordinates; a drop at y = 120 with the view scrolled by
        // 200 gives 270, which is the trace line of row 5 when rows above it are folded.
        const int at = y - viewport.getY() + viewport.getViewPositionY();
        for (const auto& l : listed)
            if (at >= l.y && at < l.y + l.height)
            {
                // A section line and the + ADD SECTION line belong to their row as much as its own line.
                target = l.row;
                break;
            }
    }
    // The target stays -1 when the drop is outside the list or below its last line.
    loadAudio(juce::File(files[0]), target);
    show();
}
