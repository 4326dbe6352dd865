#pragma once

#include "analysis/Warnings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

/** The active warnings as chips that can be selected, the warning history below them, or the
    description of the selected warning instead of the history. Draws copies the editor content writes
    into it. */
class WarnChips : public juce::Component
{
public:
    /** One chip: its warning (a `gv::Warn` value) and its rectangle. */
    struct Chip
    {
        int32_t warning = 0;
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    };

    WarnChips() = default;

    /** Rebuilt by `layoutChips` from `states`. */
    std::vector<Chip> chips;
    /** Warning states and history (oldest first) of the latest snapshot. */
    std::array<gv::WarnState, gv::kNumWarnings> states{};
    std::vector<gv::WarnEvent> history;
    /** The warning whose chip is selected, -1 for none. */
    int32_t selected = -1;

    /** Called with the new selection whenever it changes. */
    std::function<void(int)> onSelect;

    /** Drops a selection whose warning is no longer active (telling `onSelect`), then lines the chips
        of the active warnings up in `gv::Warn` order from (14, 28), wrapping onto lines 21 pixels apart
        within the current width. */
    void layoutChips();

    /** A history time as minutes and seconds, "1:15" for 75.9 s (truncated, minutes not padded). */
    static juce::String historyTime(double seconds);

    /** The measurement of a history entry as its line shows it, e.g. "corr −0.42" or "+0.3 dBTP". */
    static juce::String historyValue(const gv::WarnEvent&);

    /** `brick` made readable as text on the panel: brighter on a dark panel, darker when it is itself
        bright. */
    static juce::Colour readableBrick();

    /** Repaints the chips when what they show changed since the last call: the active warnings, the
        selection or the history. */
    void repaintChanges();

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

private:
    std::vector<Chip> shownChips;
    std::vector<gv::WarnEvent> shownHistory;
    int32_t shownSelected = -1;

    void paintHistory(juce::Graphics&, float bottom) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WarnChips)
};
