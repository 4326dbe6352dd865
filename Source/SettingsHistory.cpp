#include "SettingsHistory.h"

#include <chrono>

namespace gv
{

namespace
{

/** Pushes a private copy, so that later changes to the caller's tree never reach the history. */
void push(std::vector<juce::ValueTree>& stack, const juce::ValueTree& tree)
{
    stack.push_back(tree.createCopy());

    if (stack.size() > SettingsHistory::kMaxUndo)
        stack.erase(stack.begin());
}

/** Moves the newest entry of from onto the caller's side, keeping current on the other stack. */
juce::ValueTree step(std::vector<juce::ValueTree>& from, std::vector<juce::ValueTree>& to,
                     const juce::ValueTree& current)
{
    if (from.empty())
        return {};

    push(to, current);
    auto tree = std::move(from.back());
    from.pop_back();
    return tree;
}

} // namespace

double SettingsHistory::nowMs()
{
    using Ms = std::chrono::duration<double, std::milli>;
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SettingsHistory::pushUndo(const juce::ValueTree& current, double timeMs)
{
    if (timeMs - lastPush > kGestureMs)
        push(undoStack, current);

    lastPush = timeMs;
    redoStack.clear();
}

juce::ValueTree SettingsHistory::undo(const juce::ValueTree& current)
{
    auto tree = step(undoStack, redoStack, current);

    if (tree.isValid())
        lastPush = kAlwaysRecord;

    return tree;
}

juce::ValueTree SettingsHistory::redo(const juce::ValueTree& current)
{
    auto tree = step(redoStack, undoStack, current);

    if (tree.isValid())
        lastPush = kAlwaysRecord;

    return tree;
}

juce::ValueTree SettingsHistory::selectAB(int slot, const juce::ValueTree& current)
{
    if (slot == active || (slot != 0 && slot != 1))
        return {};

    auto entered = std::move(otherSlot);
    otherSlot = current.createCopy();
    active = slot;
    undoStack.clear();
    redoStack.clear();
    return entered;
}

} // namespace gv
