#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <vector>

namespace gv
{

/** Undo and redo of the settings and the two A/B slots, as settings trees. The class never reads or
    applies settings itself: callers hand in the current settings tree and apply what they get back.

    Not synchronised. The processor guards it with its settings mutex, taken only around the calls into
    this object: the current tree is built before the lock and the returned tree applied after it, since
    building and applying take the same mutex. */
class SettingsHistory
{
public:
    /** Most undo steps kept; older ones are dropped. */
    static constexpr std::size_t kMaxUndo = 100;

    /** Edits closer together than this form one gesture and one undo step. */
    static constexpr double kGestureMs = 400.0;

    /** Milliseconds of a monotonic clock, the time base pushUndo expects. */
    static double nowMs();

    /** Called before every settings edit with the settings as they are and the time of the edit. Records
        them as an undo step unless the previous call was at most kGestureMs earlier, so that a gesture
        yields one step holding the state before it. Always clears the redo stack. */
    void pushUndo(const juce::ValueTree& current, double timeMs);

    /** Steps back: stores current for redo and returns the settings to apply. Returns an invalid tree and
        changes nothing when there is nothing to undo. The next pushUndo always records. */
    juce::ValueTree undo(const juce::ValueTree& current);

    /** The mirror of undo. */
    juce::ValueTree redo(const juce::ValueTree& current);

    bool canUndo() const noexcept { return !undoStack.empty(); }
    bool canRedo() const noexcept { return !redoStack.empty(); }
    std::size_t undoSteps() const noexcept { return undoStack.size(); }
    std::size_t redoSteps() const noexcept { return redoStack.size(); }

    /** The active A/B slot, 0 (A) or 1 (B). */
    int activeSlot() const noexcept { return active; }

    /** Switches to slot 0 or 1. Switching keeps current as the slot being left and returns the settings
        stored for the slot entered, invalid when it holds none yet (the first switch keeps the settings as
        they are). Clears both undo stacks. Selecting the active slot or any other number does nothing and
        returns an invalid tree. */
    juce::ValueTree selectAB(int slot, const juce::ValueTree& current);

private:
    static constexpr double kAlwaysRecord = -1.0e9;

    std::vector<juce::ValueTree> undoStack;
    std::vector<juce::ValueTree> redoStack;
    double lastPush = kAlwaysRecord;
    int active = 0;
    juce::ValueTree otherSlot;
};

} // namespace gv
