/*
 * Tests SettingsHistory's undo and redo stacks and its A/B slots against a Settings pair that
 * round-trips through settings trees. The fixture mirrors the editor: edit pushes the current tree
 * with a time stamp before changing fall. Undo, redo and select apply the returned tree only when
 * it is valid, so an invalid tree means nothing changed.
 */
#include "SettingsHistory.h"
#include "SettingsTree.h"

#include <gtest/gtest.h>

namespace
{

/** Settings records edited and restored through settings trees, as the processor does. */
struct Settings
{
    gv::ViewSettings view;
    gv::WarningSettings warnings;

    juce::ValueTree tree() const { return gv::settingsToTree(view, warnings); }

    void apply(const juce::ValueTree& t)
    {
        view = gv::viewFromTree(t);
        warnings = gv::warningsFromTree(t);
    }
};

class SettingsHistoryTest : public ::testing::Test
{
protected:
    /** An edit as the editor makes it: record, then change. */
    void edit(double timeMs, double fall)
    {
        // The tree pushed is the state before the change, which is what undo later restores.
        history.pushUndo(settings.tree(), timeMs);
        settings.view.fall = fall;
    }

    bool undo()
    {
        // The current tree goes in so that the history can keep it for the opposite direction.
        const auto t = history.undo(settings.tree());
        if (t.isValid())
            settings.apply(t);
        return t.isValid();
    }

    bool redo()
    {
        const auto t = history.redo(settings.tree());
        if (t.isValid())
            settings.apply(t);
        return t.isValid();
    }

    bool select(int slot)
    {
        const auto t = history.selectAB(slot, settings.tree());
        if (t.isValid())
            settings.apply(t);
        return t.isValid();
    }

    gv::SettingsHistory history;
    Settings settings;
};

TEST_F(SettingsHistoryTest, AGestureIsOneStepHoldingTheStateBeforeIt)
{
    settings.view.fall = 6.0;

    // Ten knob movements within one second, 100 ms apart.
    for (int i = 0; i < 10; ++i)
        edit(1000.0 + 100.0 * i, 20.0 + i);

    // Each push comes 100 ms after the last, so all ten merge into one step holding fall 6. Redo
    // returns to 29, the last value set.
    EXPECT_EQ(history.undoSteps(), 1u);
    ASSERT_TRUE(undo());
    EXPECT_EQ(settings.view.fall, 6.0);
    EXPECT_FALSE(history.canUndo());

    ASSERT_TRUE(redo());
    EXPECT_EQ(settings.view.fall, 29.0);
    EXPECT_FALSE(history.canRedo());
}

TEST_F(SettingsHistoryTest, EditsSplitIntoStepsOnlyAfterMoreThanTheGestureTime)
{
    struct Case
    {
        double gapMs;
        std::size_t steps;
    };

    // Gaps of 400 and 0 ms merge into one step, while 400.5 and 5000 ms make two. A gap exactly
    // equal to the gesture time still merges.
    for (const auto& c : {Case{400.0, 1u}, Case{400.5, 2u}, Case{5000.0, 2u}, Case{0.0, 1u}})
    {
        gv::SettingsHistory h;
        h.pushUndo(settings.tree(), 10000.0);
        h.pushUndo(settings.tree(), 10000.0 + c.gapMs);
        EXPECT_EQ(h.undoSteps(), c.steps) << "gap " << c.gapMs;
    }
}

TEST_F(SettingsHistoryTest, UndoAndRedoWalkTheChainAndANewEditClearsRedo)
{
    settings.view.fall = 6.0;
    edit(0.0, 12.0);
    edit(1000.0, 24.0);
    edit(2000.0, 48.0);

    // Each undo restores the previous step and moves the current tree to redo.
    ASSERT_TRUE(undo());
    EXPECT_EQ(settings.view.fall, 24.0);
    ASSERT_TRUE(undo());
    EXPECT_EQ(settings.view.fall, 12.0);
    ASSERT_TRUE(redo());
    EXPECT_EQ(settings.view.fall, 24.0);
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.redoSteps(), 1u);

    // Right after an undo the next edit records even within the gesture time of the last one.
    edit(2100.0, 96.0);
    // The redo stack is emptied by this new edit.
    EXPECT_EQ(history.undoSteps(), 3u);
    EXPECT_FALSE(history.canRedo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(settings.view.fall, 24.0);

    // The same holds after a redo.
    ASSERT_TRUE(redo());
    edit(2150.0, 6.0);
    // Two undo steps were left after the undo at 670. The redo makes three, and this edit makes
    // four.
    EXPECT_EQ(history.undoSteps(), 4u);
}

TEST_F(SettingsHistoryTest, EmptyStacksChangeNothing)
{
    settings.view.fall = 33.0;
    EXPECT_FALSE(undo());
    EXPECT_FALSE(redo());
    EXPECT_EQ(settings.view.fall, 33.0);
    EXPECT_FALSE(history.canRedo());

    // A failed undo keeps the gesture running.
    edit(0.0, 34.0);
    // The redo fails on an empty stack. It does not end the gesture, so the edit at 100 ms still
    // merges.
    EXPECT_FALSE(redo());
    edit(100.0, 35.0);
    EXPECT_EQ(history.undoSteps(), 1u);
}

TEST_F(SettingsHistoryTest, TheHundredAndFirstStepDropsTheOldest)
{
    for (int i = 0; i <= 100; ++i)
    {
        settings.view.earSpl = 60.0 + i * 0.25;
        history.pushUndo(settings.tree(), 1000.0 * i);
    }

    // 101 pushes 1000 ms apart each make their own step. The first one, with earSpl 60.0, is
    // dropped.
    EXPECT_EQ(history.undoSteps(), gv::SettingsHistory::kMaxUndo);

    double oldest = 0.0;
    while (undo())
        oldest = settings.view.earSpl;

    // Undoing every step ends at 60.25, the value from the second push, and every step moves to
    // redo.
    EXPECT_EQ(oldest, 60.25);
    EXPECT_EQ(history.redoSteps(), gv::SettingsHistory::kMaxUndo);
}

TEST_F(SettingsHistoryTest, StoredStepsAreIndependentOfTheCallersTree)
{
    settings.view.fall = 6.0;
    auto tree = settings.tree();
    history.pushUndo(tree, 0.0);
    // The caller's tree is changed after the push, yet undo still restores fall 6, so the stored
    // step does not follow later changes.
    tree.setProperty("fall", 96.0, nullptr);

    ASSERT_TRUE(undo());
    EXPECT_EQ(settings.view.fall, 6.0);
}

TEST_F(SettingsHistoryTest, ABSlotsSwapSettingsAndClearTheHistory)
{
    settings.view.fall = 6.0;
    edit(0.0, 12.0);
    EXPECT_EQ(history.activeSlot(), 0);

    // Selecting the active slot or an unknown one does nothing.
    EXPECT_FALSE(select(0));
    EXPECT_FALSE(select(2));
    EXPECT_FALSE(select(-1));
    EXPECT_EQ(history.undoSteps(), 1u);

    // The first switch keeps the settings and stores them as A.
    EXPECT_FALSE(select(1));
    // The switch also empties the history.
    EXPECT_EQ(history.activeSlot(), 1);
    EXPECT_EQ(settings.view.fall, 12.0);
    EXPECT_FALSE(history.canUndo());

    edit(5000.0, 48.0);
    // The ceiling is changed without a push, so only the slot store made on the next switch
    // captures it.
    settings.warnings.tpCeilingDb = -1.0;

    // Returning to A restores the tree stored at the first switch (fall 12, default ceiling) and
    // clears both stacks.
    ASSERT_TRUE(select(0));
    EXPECT_EQ(history.activeSlot(), 0);
    EXPECT_EQ(settings.view.fall, 12.0);
    EXPECT_EQ(settings.warnings.tpCeilingDb, gv::WarningSettings{}.tpCeilingDb);
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());

    // B was stored when switching away from it, including the unpushed ceiling change.
    ASSERT_TRUE(select(1));
    EXPECT_EQ(settings.view.fall, 48.0);
    EXPECT_EQ(settings.warnings.tpCeilingDb, -1.0);
}

TEST(SettingsHistoryClock, IsMonotonic)
{
    const double a = gv::SettingsHistory::nowMs();
    const double b = gv::SettingsHistory::nowMs();
    EXPECT_LE(a, b);
    // Checks that a reading minus kGestureMs stays above -1e9 ms.
    EXPECT_GT(a - gv::SettingsHistory::kGestureMs, -1.0e9);
}

} // namespace
