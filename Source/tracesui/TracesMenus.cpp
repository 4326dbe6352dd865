// The traces panel's pop-up menus, its offset dialog and the alerts it shows.

#include "../PluginProcessor.h"
#include "../controls/Knob.h"
#include "../traces/CurveText.h"
#include "../traces/SourceTokens.h"
#include "TraceLines.h"
#include "TracesPanel.h"
#include "TracesTexts.h"

#include <cmath>

namespace
{

// The opacity levels offered. The one equal to the trace's rounded percentage is ticked, so a
// trace at 0.6 (60 %) shows no tick.
constexpr int kOpacities[4] = {100, 75, 50, 25};

} // namespace

// Menus run asynchronously, so their actions can fire after the panel is gone; the wrapped action
// then does nothing.
std::function<void()> TracesPanel::act(std::function<void()> action)
{
    return [safe = juce::Component::SafePointer<TracesPanel>(this), action = std::move(action)]
    {
        if (safe != nullptr)
            action();
    };
}

void TracesPanel::popup(juce::PopupMenu menu, juce::Component& button)
{
    // Gives the menu the panel's look-and-feel so it is drawn in the panel's theme.
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&button));
}

//======================================================================================================
juce::PopupMenu TracesPanel::rowMenu(gv::TraceRef ref)
{
    juce::PopupMenu menu;
    const auto& row = rowCopy(ref.row);
    // With no second type in the view, the second take item is still listed but disabled, and
    // carries its own caption.
    const bool noType2 = processor.currentView().type2 == 0;
    const auto take2Text = ui::caption(noType2 ? gv::kTake2NoneItem : gv::kTake2Item);

    if (ref.section >= 0)
    {
        // While the whole row is being captured, its sections cannot be taken into.
        const bool rowCaptured = captureRef == gv::TraceRef{ref.row, -1};
        menu.addItem(ui::caption(gv::kTakeCaption), !rowCaptured, false,
                     act([this, ref] { take(ref, false); }));
        menu.addItem(take2Text, !rowCaptured && !noType2, false, act([this, ref] { take(ref, true); }));

        const bool exists = ref.section < (int) row.sections.size();
        // A section past the row's stored ones is a pending one, read as `blank`. It, or a stored
        // section with no data, gets only the take items.
        const auto& sec = exists ? row.sections[(size_t) ref.section] : blank;
        if (!exists || sec.db.empty())
            return menu;

        juce::PopupMenu names;
        for (const auto& quick : gv::kQuickNames)
        {
            const auto text = ui::caption(quick);
            // A quick name is ticked when it equals the section's current name in the language in
            // force.
            names.addItem(text, true, juce::String::fromUTF8(sec.name.c_str()) == text,
                          act(
                              [this, ref, text]
                              {
                                  mutate(ref, [&text](gv::Trace& t) { t.name = text.toStdString(); });
                                  show();
                              }));
        }
        menu.addSubMenu(ui::caption(gv::kNameItem), names);
        addOffsetItems(menu, ref, sec, false);
        menu.addSeparator();
        juce::PopupMenu remove;
        // Deletion sits inside a submenu, so it needs a second, deliberate click.
        remove.addItem(ui::caption(gv::kDeleteSectionItem) + juce::String(ref.section + 1),
                       act([this, ref] { deleteSection(ref); }));
        menu.addSubMenu(ui::caption(gv::kDeleteItem), remove);
        return menu;
    }

    const int r = ref.row;
    menu.addItem(take2Text, !noType2, false, act([this, ref] { take(ref, true); }));
    menu.addItem(ui::caption(gv::kLoadItem), act([this, r] { loadRow(r); }));

    juce::PopupMenu sections;
    const int n = (int) row.sections.size();
    // Rows outside 0..kMaxTraces−1 count as having no pending sections, which keeps the array
    // index in range.
    const int pending = r >= 0 && r < gv::kMaxTraces ? pendingSections[(size_t) r] : 0;
    // A section can be added only when none is pending, and only while the row is under
    // kMaxSections.
    if (pending == 0)
        sections.addItem(ui::caption(gv::kAddSectionCaption), std::max(n, pending) < gv::kMaxSections, false,
                         act([this, r] { addSection(r); }));
    sections.addItem(ui::caption(gv::kFoldAllItem), act(
                                                        [this]
                                                        {
                                                            unfolded.fill(false);
                                                            show();
                                                        }));
    sections.addItem(ui::caption(gv::kUnfoldAllItem), act(
                                                          [this]
                                                          {
                                                              unfolded.fill(true);
                                                              show();
                                                          }));

    // A row without data offers only the second take, loading and the sections submenu.
    if (!holdsData(row))
    {
        menu.addSubMenu(ui::caption(gv::kSectionsItem), sections);
        return menu;
    }

    menu.addItem(ui::caption(gv::kSaveItem), act([this, r] { saveRow(r); }));
    addOffsetItems(menu, ref, row, row.reference);
    menu.addSubMenu(ui::caption(gv::kSectionsItem), sections);
    menu.addSeparator();
    juce::PopupMenu remove;
    remove.addItem(ui::caption(gv::kEmptyRowItem) + juce::String(r + 1), act([this, r] { emptyRow(r); }));
    menu.addSubMenu(ui::caption(gv::kDeleteItem), remove);
    return menu;
}

void TracesPanel::addOffsetItems(juce::PopupMenu& menu, gv::TraceRef ref, const gv::Trace& t, bool star)
{
    // The star's offset is set by matching, so its item is shown disabled and has no action.
    if (star)
        menu.addItem(ui::caption(gv::kOffsetStarItem), false, false, nullptr);
    else
        menu.addItem(ui::caption(gv::kOffsetItem) + " (" + ui::offsetText(t.offset) + ")",
                     act([this, ref] { askOffset(ref); }));

    // Reset is enabled only for a nonzero offset on a trace that is not the star.
    menu.addItem(ui::caption(gv::kResetOffsetItem), !star && t.offset != 0.0, false,
                 act(
                     [this, ref]
                     {
                         mutate(ref, [](gv::Trace& x) { x.offset = 0.0; });
                         show();
                     }));

    // Opacity 0.75 rounds to 75, ticking the 75 % item and labelling the submenu with 75.
    const int percent = (int) std::lround(t.opacity * 100.0);
    juce::PopupMenu opacity;
    for (const int p : kOpacities)
        opacity.addItem(juce::String(p) + " %", true, p == percent,
                        act(
                            [this, ref, p]
                            {
                                mutate(ref, [p](gv::Trace& x) { x.opacity = p / 100.0; });
                                show();
                            }));
    menu.addSubMenu(ui::caption(gv::kOpacityItem) + juce::String(percent) + " %)", opacity);
}

void TracesPanel::emptyRow(int row)
{
    processor.traces().clearTrace(row);
    // Emptying a row also drops its pending sections, so the next section added starts from none.
    if (row >= 0 && row < gv::kMaxTraces)
        pendingSections[(size_t) row] = 0;
    show();
}

void TracesPanel::deleteSection(gv::TraceRef ref)
{
    processor.traces().deleteSection(ref);
    auto& pending = pendingSections[(size_t) ref.row];
    // The pending count is decremented but never goes below 0.
    pending = std::max(0, pending - 1);
    show();
}

//======================================================================================================
juce::PopupMenu TracesPanel::sourceMenu(int row)
{
    juce::PopupMenu menu;
    const int current = rowCopy(row).source;
    // Choice −1 is the view-source entry; 0 to kNumSources−1 index the source tokens.
    for (int choice = -1; choice < gv::kNumSources; ++choice)
    {
        const auto text = choice < 0 ? ui::caption(gv::kViewSourceCaption)
                                     : juce::String(gv::kSourceTokens[(size_t) choice]);
        menu.addItem(text, true, choice == current,
                     act(
                         [this, row, choice]
                         {
                             // The source cannot change while the row is being captured or taken
                             // into; the click is ignored.
                             if (captureRef.row == row || takeRef.row == row)
                                 return;
                             mutate({row, -1}, [choice](gv::Trace& t) { t.source = choice; });
                             show();
                         }));
    }
    return menu;
}

juce::PopupMenu TracesPanel::sectionSourceMenu(gv::TraceRef ref)
{
    juce::PopupMenu menu;
    const auto& row = rowCopy(ref.row);
    const bool exists = ref.section < (int) row.sections.size();
    // A section not yet stored shows the row's pending source as the ticked entry.
    const int current = exists ? row.sections[(size_t) ref.section].source : pendingSource[(size_t) ref.row];
    // Offers choice −1 and the first five source tokens.
    for (int choice = -1; choice <= 4; ++choice)
    {
        const auto text = choice < 0 ? ui::caption(gv::kTraceSourceCaption)
                                     : juce::String(gv::kSourceTokens[(size_t) choice]);
        menu.addItem(
            text, true, choice == current,
            act(
                [this, ref, choice]
                {
                    // The click is ignored while this section or its whole row is being captured,
                    // or while this section is taken into.
                    if (captureRef == ref || takeRef == ref || captureRef == gv::TraceRef{ref.row, -1})
                        return;
                    if (sectionExists(ref))
                        mutate(ref, [choice](gv::Trace& t) { t.source = choice; });
                    else if (pendingSections[(size_t) ref.row] == ref.section + 1)
                        pendingSource[(size_t) ref.row] = choice;
                    show();
                }));
    }
    return menu;
}

juce::PopupMenu TracesPanel::setMenu()
{
    juce::PopupMenu menu;
    menu.addItem(ui::caption(gv::kSaveSetItem), act([this] { saveSet(); }));
    menu.addItem(ui::caption(gv::kLoadSetItem), act([this] { loadSet(); }));
    return menu;
}

//======================================================================================================
void TracesPanel::showAlert(std::unique_ptr<juce::AlertWindow> alert,
                            std::function<void(juce::AlertWindow&, int)> answered)
{
    // Only one alert is kept: a previous one is closed before the new one takes its place.
    closeAlert();
    dialog = std::move(alert);
    dialog->setLookAndFeel(&getLookAndFeel());

    auto* shown = dialog.get();
    shown->enterModalState(true, juce::ModalCallbackFunction::create(
                                     [safe = juce::Component::SafePointer<TracesPanel>(this), shown,
                                      answered = std::move(answered)](int result)
                                     {
                                         // Deleted after the modal manager is done with the window.
                                         juce::MessageManager::callAsync(
                                             [safe, shown, answered, result]
                                             {
                                                 auto* panel = safe.getComponent();
                                                 // Nothing runs if the panel is gone or the dialog is
                                                 // another alert. closeAlert clears `dialog` straight
                                                 // after exitModalState(0), so a closed alert never
                                                 // reaches `answered`.
                                                 if (panel == nullptr || panel->dialog.get() != shown)
                                                     return;
                                                 // Moving the alert out empties `dialog` before
                                                 // `answered` runs. `answered` may then open a new
                                                 // alert, while `done` keeps the old one alive until
                                                 // it returns.
                                                 const auto done = std::move(panel->dialog);
                                                 answered(*done, result);
                                             });
                                     }));
}

void TracesPanel::closeAlert()
{
    if (dialog == nullptr)
        return;
    dialog->exitModalState(0);
    dialog = nullptr;
}

void TracesPanel::askOffset(gv::TraceRef ref)
{
    const auto t = processor.traces().trace(ref);
    // Empty traces and the reference get no offset dialog.
    if (t.db.empty() || t.reference)
        return;

    auto alert = std::make_unique<juce::AlertWindow>(
        ui::caption(ref.section < 0 ? gv::kOffsetTraceTitle : gv::kOffsetSectionTitle),
        ui::caption(gv::kOffsetPrompt), juce::MessageBoxIconType::NoIcon, this);
    // The field starts with the current offset at one decimal.
    alert->addTextEditor("db", gv::fixedText(t.offset, 1));
    alert->addButton(ui::caption(gv::kOkButton), 1, juce::KeyPress(juce::KeyPress::returnKey));
    alert->addButton(ui::caption(gv::kCancelButton), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showAlert(std::move(alert),
              [this, ref](juce::AlertWindow& answered, int result)
              {
                  const auto typed = answered.getTextEditorContents("db");
                  // An answer without a digit is ignored.
                  if (result == 1 && typed.containsAnyOf("0123456789"))
                  {
                      // The typed value is rounded to tenths and clamped to ±24 dB, so "1.26"
                      // becomes 1.3 and "30" becomes 24.0.
                      const double db =
                          juce::jlimit(-24.0, 24.0, std::round(Knob::parse(typed) * 10.0) / 10.0);
                      // The trace is read again because it may have been emptied or become the
                      // reference while the dialog was up.
                      const auto now = processor.traces().trace(ref);
                      if (!now.db.empty() && !now.reference)
                          mutate(ref, [db](gv::Trace& x) { x.offset = db; });
                  }
                  show();
              });
}
