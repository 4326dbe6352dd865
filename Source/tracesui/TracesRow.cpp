/*
 * Builds one reusable line of the traces list and keeps it in step with the panel. The constructor
 * adds every child hidden and wires each callback to read `bound` at click time and call back into
 * the panel. `setup` clears the painted-text state, then hands off to one of three layout
 * routines. Each routine places, captions, enables and tips the children from the panel's capture,
 * take and fold state, laying buttons out right to left from x 628. `paint` draws the separator
 * and the text that setup chose, and `paintOverChildren` adds the blinking record dot.
 * `mouseDown`, fed by every child, records the click count that `repeatedPress` uses to drop the
 * second click of a double click.
 */
#include "TracesRow.h"

#include "../GrivoLookAndFeel.h"
#include "../SectionTone.h"
#include "../Themes.h"
#include "../traces/SourceTokens.h"
#include "TraceLines.h"
#include "TracesTexts.h"

#include <algorithm>
#include <unordered_map>

namespace
{

/** A tooltip in both languages, built once: rows set the same few tips again on every refresh. */
const juce::String& tipOf(const gv::Caption& c)
{
    // The cache is keyed by the Caption's address, so it relies on captions living for the whole
    // program, as the inline constexpr gv constants do. Two different Caption objects with equal
    // text get separate entries, and entries are never erased.
    static std::unordered_map<const gv::Caption*, juce::String> made;
    auto found = made.find(&c);
    if (found == made.end())
        found = made.emplace(&c, ui::both(c)).first;
    // The returned reference stays valid across later insertions, because unordered_map never
    // moves its elements on rehash; only iterators are invalidated.
    return found->second;
}

void setFontHeight(juce::TextButton& b, double height)
{
    // TextButton has no font of its own, so the height goes into the component's properties under
    // the look-and-feel's key, where drawing code can find it.
    b.getProperties().set(GrivoLookAndFeel::kFontProperty, height);
}

void setCaption(juce::TextButton& b, const juce::String& text)
{
    // setup runs on every refresh, so a caption that has not changed is left untouched.
    if (b.getButtonText() != text)
        b.setButtonText(text);
}

void setTip(juce::SettableTooltipClient& c, const gv::Caption& tip)
{
    c.setTooltip(tipOf(tip));
}

void setLit(juce::Button& b, bool on)
{
    // dontSendNotification lights or dims the button from stored state without firing its click
    // handlers, so refreshing a row never toggles anything back.
    b.setToggleState(on, juce::dontSendNotification);
}

} // namespace

TracesPanel::Row::Row(TracesPanel& p) : panel(p)
{
    // Text buttons get 14 and the glyph-only buttons larger heights. `plus` is left out because it
    // is used both as a small glyph and as the wide add-section button, and each setup sets its
    // height.
    for (auto* b : {&star, &showButton, &captureButton, &takeButton, &nextButton, &source})
        setFontHeight(*b, 14.0);
    setFontHeight(more, 22.0);
    setFontHeight(fold, 18.0);
    // addChildComponent adds each child hidden; `place` shows only what the bound line needs.
    for (auto* c :
         std::initializer_list<juce::Component*>{&star, &showButton, &fold, &captureButton, &takeButton,
                                                 &nextButton, &more, &plus, &source, &swatch, &name})
        addChildComponent(c);

    // Every handler reads `bound` when it runs, not when it was made, so a row rebound to another
    // line acts on the new one.
    star.onClick = [this] { panel.toggleStar(bound.row); };
    showButton.onClick = [this]
    {
        // The trace is changed through the panel, then `show` rebuilds the list so every row
        // reflects it.
        panel.mutate(ref(), [](gv::Trace& t) { t.visible = !t.visible; });
        panel.show();
    };
    swatch.onClick = [this]
    {
        // Section swatches take their tone from the trace colour, so a click there does nothing.
        // On a trace row the colour cycles through 8 values: 7 becomes (7+1)%8 = 0.
        if (bound.section >= 0)
            return;
        panel.mutate(ref(), [](gv::Trace& t) { t.colour = (t.colour + 1) % 8; });
        panel.show();
    };
    fold.onClick = [this]
    {
        // `fold` is hidden on section and add-section rows, so `bound.row` here always names a
        // trace row.
        auto& flag = panel.unfolded[(size_t) bound.row];
        flag = !flag;
        panel.show();
    };
    // Every press in the row, on whichever child, to tell the second click of a double click.
    addMouseListener(this, true);
    captureButton.onClick = [this]
    {
        // The repeat check must come first, because `pressClicks` is only reset inside
        // `repeatedPress`.
        if (!repeatedPress())
            panel.capture(ref());
    };
    takeButton.onClick = [this] { panel.take(ref(), false); };
    nextButton.onClick = [this]
    {
        if (!repeatedPress())
            panel.nextSection(bound.row);
    };
    plus.onClick = [this] { panel.addSection(bound.row); };
    more.onClick = [this] { panel.popup(panel.rowMenu(ref()), more); };
    source.onClick = [this] {
        // A trace row's source menu is chosen by row index; a section row's menu needs the full
        // reference to know which section it sets.
        panel.popup(bound.section < 0 ? panel.sourceMenu(bound.row) : panel.sectionSourceMenu(ref()), source);
    };

    // A single click opens the editor; a double click does not, and losing focus keeps what was
    // typed rather than discarding it.
    name.setEditable(true, false, false);
    name.setJustificationType(juce::Justification::centredLeft);
    name.setBorderSize({0, 2, 0, 2});
    name.onEditorShow = [this]
    {
        auto* editor = name.getCurrentTextEditor();
        if (editor == nullptr)
            return;
        // A section index past the stored sections is a pending section still being added, so the
        // panel's `blank` trace stands in for its empty name.
        const auto& t = bound.section < 0 ? panel.rowCopy(bound.row)
                        : bound.section < (int) panel.rowCopy(bound.row).sections.size()
                            ? panel.rowCopy(bound.row).sections[(size_t) bound.section]
                            : panel.blank;
        // A row without a name shows its default name, which is not typed over but replaced.
        if (t.name.empty())
        {
            // The dim placeholder keeps the default name visible, and the editor starts empty, so
            // typing writes a new name instead of appending to "TRACE n".
            editor->setTextToShowWhenEmpty(name.getText(), ui::textDim);
            editor->setText({}, false);
        }
    };
    // Each text change from the editor goes straight to the panel, which stores it under the
    // reference bound at that moment.
    name.onTextChange = [this] { panel.rename(ref(), name.getText()); };
}

void TracesPanel::Row::place(juce::Component& c, juce::Rectangle<int> bounds, bool shown)
{
    // A hidden child keeps its old bounds; only visibility is changed for it.
    if (shown)
        c.setBounds(bounds);
    c.setVisible(shown);
}

void TracesPanel::Row::setEnabledLook(juce::Component& c, bool enabled)
{
    c.setEnabled(enabled);
    // Disabled children are drawn at 40% opacity, as well as being blocked from input.
    c.setAlpha(enabled ? 1.0f : 0.4f);
}

void TracesPanel::Row::setNameText(const juce::String& shown, float height)
{
    name.setFont(ui::bold(height));
    name.setColour(juce::Label::textColourId, ui::text);
    // A label being edited keeps its typed text; a refresh would otherwise overwrite it
    // mid-typing.
    if (!name.isBeingEdited())
        name.setText(shown, juce::dontSendNotification);
}

void TracesPanel::Row::setup(const Line& line)
{
    // A name being typed belongs to the line it was started on.
    if (name.isBeingEdited() &&
        (!boundOnce || line.ref() != bound.ref() || line.addSection != bound.addSection))
        name.hideEditor(true);
    bound = line;
    boundOnce = true;
    ++panel.rebuilds;

    // These painted fields are reset so nothing from the previously bound line is drawn; each
    // setup routine sets only what it uses.
    text.clear();
    textArea = {};
    textRight = false;
    textStrong = false;
    capturing = false;
    separator = false;

    const auto& row = panel.rowCopy(line.row);
    if (line.addSection)
        setupAddSection();
    else if (line.section < 0)
        setupTraceRow(row);
    else
        setupSectionRow(row);
    repaint();
}

void TracesPanel::Row::setupTraceRow(const gv::Trace& t)
{
    const auto& m = panel.metrics;
    const int r = bound.row;
    const bool en = ui::langEn();
    const bool data = holdsData(t);
    const int sections = (int) t.sections.size();
    const int pending = panel.pendingSections[(size_t) r];
    // `rowCaptured` is a capture of the whole trace. `anyCapture` also counts a capture into one
    // of its sections, and `locked` adds any take on the row.
    const bool rowCaptured = panel.captureRef == gv::TraceRef{r, -1};
    const bool anyCapture = panel.captureRef.row == r;
    const bool rowTaking = panel.takeRef == gv::TraceRef{r, -1};
    const bool locked = anyCapture || panel.takeRef.row == r;
    capturing = rowCaptured;
    separator = r > 0;

    // The layout runs right to left. For example, with m.take = 60 the take button spans 538..598,
    // capture ends 4 px left of it, and source sits 4 px left of capture.
    const juce::Rectangle<int> moreBounds(602, 4, 26, 26);
    place(more, moreBounds, true);
    setCaption(more, ui::caption(gv::kMoreCaption));
    setTip(more, data ? gv::kMoreTip : gv::kMoreEmptyTip);

    // NEXT SECTION takes TAKE's place while the trace captures, so the slot's width follows
    // whichever of the two is shown.
    const int takeW = rowCaptured ? m.nextSection : m.take;
    const juce::Rectangle<int> takeBounds(598 - takeW, 4, takeW, 26);
    place(takeButton, takeBounds, !rowCaptured);
    place(nextButton, takeBounds, rowCaptured);
    setFontHeight(plus, 18.0);
    if (rowCaptured)
    {
        setCaption(nextButton, ui::caption(gv::kNextSectionCaption));
        // NEXT SECTION stays enabled while at most 14 sections are closed. From 15 on it is dimmed
        // and shows the tip that the last section keeps the rest.
        const bool room = panel.captureSections <= 14;
        setEnabledLook(nextButton, room);
        setTip(nextButton, room ? gv::kNextSectionTip : gv::kSixteenPassedTip);
    }
    else
    {
        setCaption(takeButton, ui::caption(gv::kTakeCaption));
        setEnabledLook(takeButton, !rowTaking);
        setTip(takeButton, gv::kTakeTip);
    }

    const juce::Rectangle<int> captureBounds(takeBounds.getX() - 4 - m.capture, 4, m.capture, 26);
    place(captureButton, captureBounds, true);
    setCaption(captureButton, ui::caption(rowCaptured ? gv::kStopCaption : gv::kCaptureCaption));
    // The capture button is lit only while blinkPhase is below 3, so it blinks as the panel
    // advances the phase.
    setLit(captureButton, rowCaptured && panel.blinkPhase < 3);
    setEnabledLook(captureButton, true);
    setTip(captureButton, gv::kCaptureTip);

    const juce::Rectangle<int> sourceBounds(captureBounds.getX() - 4 - m.rowSource, 4, m.rowSource, 26);
    place(source, sourceBounds, true);
    // A source in [0, kNumSources) shows its token; -1 or anything out of range shows the VIEW
    // caption and stays unlit.
    setCaption(source, (t.source >= 0 && t.source < gv::kNumSources
                            ? juce::String(gv::kSourceTokens[(size_t) t.source])
                            : ui::caption(gv::kViewSourceCaption)) +
                           juce::String::fromUTF8(gv::kMenuArrow));
    setLit(source, t.source >= 0);
    setEnabledLook(source, !locked);
    setTip(source, locked ? gv::kSourceLockedTip : gv::kSourceTip);

    const juce::Rectangle<int> starBounds(12, 4, 26, 26);
    // Star, show, swatch and name only exist for a row that holds data; without data, fold moves
    // to the left edge at x 12.
    place(star, starBounds, data);
    setCaption(star, ui::caption(gv::kStarCaption));
    setLit(star, t.reference);
    setTip(star, gv::kStarTip);

    const juce::Rectangle<int> showBounds(starBounds.getRight() + 4, 4, m.show, 26);
    place(showButton, showBounds, data);
    setCaption(showButton, ui::caption(gv::kShowCaption));
    setLit(showButton, t.visible);
    setTip(showButton, gv::kShowTip);

    const juce::Rectangle<int> swatchBounds(showBounds.getRight() + 4, 4, 20, 26);
    place(swatch, swatchBounds, data);
    swatch.setColour(gv::traceColour(t.colour, -1));
    setTip(swatch, gv::kSwatchTip);

    // Fold appears once the trace has stored sections or sections still pending.
    const bool foldShown = std::max(sections, pending) > 0;
    const juce::Rectangle<int> foldBounds(data ? swatchBounds.getRight() + 4 : 12, 4, 22, 26);
    place(fold, foldBounds, foldShown);
    const bool open = panel.unfolded[(size_t) r];
    setCaption(fold, ui::caption(open ? gv::kUnfoldedCaption : gv::kFoldedCaption));
    setTip(fold, open ? gv::kFoldTip : gv::kUnfoldTip);

    const bool plusShown = data || anyCapture;
    // With data, plus sits 24 px left of the source button; on an empty row it follows fold, or x
    // 12 when fold is hidden.
    const juce::Rectangle<int> plusBounds(data ? sourceBounds.getX() - 24 : foldBounds.getRight() + 2, 4, 22,
                                          26);
    place(plus, plusBounds, plusShown);
    setCaption(plus, ui::caption(gv::kPlusCaption));
    // Plus is refused while a section is still pending, at the section limit, or during a capture.
    // The tip names the first reason in that order; e.g. 2 sections with 3 pending gives the
    // empty-pending tip.
    const bool plusOk = sections >= pending && sections < gv::kMaxSections && !anyCapture;
    setEnabledLook(plus, plusOk);
    setTip(plus, plusOk                         ? gv::kAddSectionTip
                 : anyCapture                   ? gv::kFinishPassTip
                 : sections >= gv::kMaxSections ? gv::kSixteenSectionsTip
                                                : gv::kEmptyPendingTip);

    const int nameX = foldShown ? foldBounds.getRight() + 2 : swatchBounds.getRight() + 4;
    const int nameRight = (plusShown ? plusBounds.getX() : sourceBounds.getX()) - 2;
    // The name fills the gap between the left-hand controls and plus or source, clamped at zero
    // width when they meet.
    place(name, {nameX, 4, std::max(0, nameRight - nameX), 26}, data);
    // A trace without a name is shown as the word plus its 1-based row, e.g. row 0 shows "TRACE
    // 1".
    setNameText(t.name.empty() ? ui::caption(gv::kTraceWord) + juce::String(r + 1)
                               : juce::String::fromUTF8(t.name.c_str()),
                15.0f);
    name.setTooltip(tipOf(gv::kNameTip));

    ui::LineState state;
    state.capturing = rowCaptured;
    state.closedSections = std::max(0, panel.captureSections);
    state.captureSeconds = panel.captureSeconds;
    state.captureMeta = rowCaptured ? panel.captureMeta : gv::TraceMeta{};
    state.taking = rowTaking;
    state.star = t.reference;
    textStrong = rowCaptured;

    if (data)
    {
        text = ui::dataLine(t, state, en);
        // With data, the summary is painted on a second line at y 33, under the buttons, from the
        // name's left edge to x 628.
        textArea = {nameX + 2, 33, 628 - nameX - 2, 18};
        return;
    }

    // An empty row shows the live data line only while it captures or takes; otherwise it shows
    // the row number and the empty word.
    if (rowCaptured || rowTaking)
        text = ui::dataLine(t, state, en);
    else
        text = ui::caption(gv::kRowWord) + juce::String(r + 1) + "  " + juce::String::fromUTF8("\xC2\xB7") +
               "  " + ui::caption(gv::kEmptyWord);
    // The text starts right of the rightmost left-hand control that is shown, and plus wins over
    // fold.
    int x = 12;
    if (foldShown)
        x = foldBounds.getRight() + 6;
    if (plusShown)
        x = plusBounds.getRight() + 6;
    textArea = {x, 4, std::max(0, sourceBounds.getX() - 4 - x), 26};
}

void TracesPanel::Row::setupSectionRow(const gv::Trace& row)
{
    const auto& m = panel.metrics;
    const int r = bound.row, s = bound.section;
    // `exists` is false for a pending section not stored yet, which reads the panel's blank trace
    // instead.
    const bool exists = s < (int) row.sections.size();
    const auto& sec = exists ? row.sections[(size_t) s] : panel.blank;
    // A section counts as holding a curve only when it is stored and has dB values.
    const bool curve = exists && !sec.db.empty();
    const bool sectionCaptured = panel.captureRef == gv::TraceRef{r, s};
    const bool rowCaptured = panel.captureRef == gv::TraceRef{r, -1};
    const bool taking = panel.takeRef == gv::TraceRef{r, s};
    capturing = sectionCaptured;

    // These controls belong to trace rows only; section rows never show them.
    for (auto* c : std::initializer_list<juce::Component*>{&star, &fold, &takeButton, &nextButton, &plus})
        c->setVisible(false);

    // Everything is shifted left by the time width so the right-aligned time text fits beside the
    // more button.
    const int u = m.timeWidth;
    const juce::Rectangle<int> moreBounds(594 - u, 3, 26, 26);
    place(more, moreBounds, true);
    setCaption(more, ui::caption(gv::kMoreCaption));
    setTip(more, curve ? gv::kSectionMoreTip : gv::kSectionMoreEmptyTip);

    const juce::Rectangle<int> captureBounds(590 - u - m.capture, 3, m.capture, 26);
    place(captureButton, captureBounds, true);
    setCaption(captureButton, ui::caption(sectionCaptured ? gv::kStopCaption : gv::kCaptureCaption));
    setLit(captureButton, sectionCaptured && panel.blinkPhase < 3);
    // A section cannot start its own capture while the whole trace is capturing.
    setEnabledLook(captureButton, !rowCaptured);
    setTip(captureButton, rowCaptured ? gv::kFinishPassTip : gv::kSectionCaptureTip);

    // A section not yet stored takes the source chosen for the pending one.
    const int src = exists ? sec.source : panel.pendingSource[(size_t) r];
    const bool locked = sectionCaptured || taking || rowCaptured;
    const juce::Rectangle<int> sourceBounds(captureBounds.getX() - 4 - m.sectionSource, 3, m.sectionSource,
                                            26);
    place(source, sourceBounds, true);
    // Sources 0 to 4 show their token; anything else, such as -1, shows the TRACE caption, meaning
    // the trace's own source.
    setCaption(source, (src >= 0 && src <= 4 ? juce::String(gv::kSourceTokens[(size_t) src])
                                             : ui::caption(gv::kTraceSourceCaption)) +
                           juce::String::fromUTF8(gv::kMenuArrow));
    setLit(source, src >= 0 && src <= 4);
    setEnabledLook(source, !locked);
    setTip(source, locked ? gv::kSectionSourceLockedTip : gv::kSectionSourceTip);

    place(showButton, {42, 3, 26, 26}, curve);
    setCaption(showButton, ui::caption(gv::kTickCaption));
    setLit(showButton, sec.visible);
    setTip(showButton, gv::kSectionShowTip);

    place(swatch, {72, 3, 20, 26}, curve);
    swatch.setColour(gv::traceColour(row.colour, s));
    setTip(swatch, gv::kSectionSwatchTip);

    place(name, {96, 3, std::max(0, sourceBounds.getX() - 2 - 96), 26}, curve);
    setNameText(sec.name.empty() ? ui::caption(gv::kSectionWord) + juce::String(s + 1)
                                 : juce::String::fromUTF8(sec.name.c_str()),
                14.0f);
    name.setTooltip(tipOf(gv::kSectionNameTip));

    textStrong = sectionCaptured;
    if (curve)
    {
        // The first matching case wins: live capture time, then TAKING, then the stored duration,
        // then TAKE or TAKE 2ND from the origin when no duration was stored.
        text = sectionCaptured ? ui::fmtTime(panel.captureSeconds)
               : taking        ? ui::caption(gv::kTakingWord)
               : sec.meta.seconds > 0.0
                   ? ui::fmtTime(sec.meta.seconds)
                   : ui::caption(sec.meta.origin == gv::TraceOrigin::Take2 ? gv::kTake2Word : gv::kTakeWord);
        // The text runs from just right of the more button to x 628, right aligned, where the
        // shifted layout left room.
        textArea = {moreBounds.getRight() + 4, 3, 628 - moreBounds.getRight() - 4, 26};
        textRight = true;
        return;
    }
    // An empty section line reads its 1-based number, a separator, then CAPTURING with the elapsed
    // time, TAKING, or the empty word.
    text = ui::caption(gv::kSectionWord) + juce::String(s + 1) + "  " + juce::String::fromUTF8("\xC2\xB7") +
           "  " +
           (sectionCaptured ? ui::caption(gv::kCapturingWord) + " " + ui::fmtTime(panel.captureSeconds)
            : taking        ? ui::caption(gv::kTakingWord)
                            : ui::caption(gv::kEmptyWord));
    textArea = {44, 3, std::max(0, sourceBounds.getX() - 4 - 44), 26};
}

void TracesPanel::Row::setupAddSection()
{
    for (auto* c :
         std::initializer_list<juce::Component*>{&star, &showButton, &fold, &captureButton, &takeButton,
                                                 &nextButton, &more, &source, &swatch, &name})
        c->setVisible(false);
    // The same plus button becomes the wide add-section button here at 14; trace-row setup sets 18
    // again.
    setFontHeight(plus, 14.0);
    place(plus, {42, 3, panel.metrics.addSection, 26}, true);
    setCaption(plus, ui::caption(gv::kAddSectionCaption));
    setEnabledLook(plus, true);
    setTip(plus, gv::kAddSectionRowTip);
}

void TracesPanel::Row::paint(juce::Graphics& g)
{
    // Every trace row but the first draws a faint 1 px line across its top, so trace groups read
    // as separate blocks.
    if (separator)
    {
        g.setColour(ui::live.withAlpha(0.08f));
        g.fillRect(12, 0, 616, 1);
    }
    // Add-section rows leave both text and area empty, so only the separator check can paint
    // there.
    if (text.isEmpty() || textArea.isEmpty())
        return;
    g.setFont(textStrong ? ui::bold(14.0f) : ui::plain(14.0f));
    g.setColour(textStrong ? ui::brick : ui::textDim);
    // The final true lets long text end with an ellipsis rather than being cut.
    g.drawText(text, textArea,
               textRight ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
}

void TracesPanel::Row::mouseDown(const juce::MouseEvent& e)
{
    // Thanks to the listener added in the constructor, this runs for presses on any child, before
    // the button's click fires.
    pressClicks = e.getNumberOfClicks();
}

bool TracesPanel::Row::repeatedPress()
{
    // CAPTURE shows as STOP from its click on, and NEXT SECTION takes the place where CAPTURE was: the
    // second click of a double click on CAPTURE would stop the capture or close a section of a few
    // milliseconds. Only the first click of a double click counts on these two buttons.
    const bool repeated = pressClicks > 1;
    // The count goes back to 1 so a later single click is not mistaken for a repeat.
    pressClicks = 1;
    return repeated;
}

void TracesPanel::Row::paintOverChildren(juce::Graphics& g)
{
    // The dot blinks with the capture button while this line records.
    if (!capturing || panel.blinkPhase >= 3 || !captureButton.isVisible())
        return;
    const auto b = captureButton.getBounds().toFloat();
    g.setColour(ui::brick);
    // A 6 px dot placed 7 px in from the capture button's left edge, centred vertically on it.
    g.fillEllipse(b.getX() + 7.0f, b.getCentreY() - 3.0f, 6.0f, 6.0f);
}
