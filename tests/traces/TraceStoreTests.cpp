/*
 * Tests gv::TraceStore, which holds rows of curves with up to 16 sections each, one starred
 * reference row, a delta pair, view flags and undo records. The fixture connects the store's
 * callbacks to a generation counter, a log of abandoned rows and a result queue that the test
 * fills. collectTraceResults drains that queue and drops results whose generation is older than a
 * change to their row's sections or a full restore. The tests cover normalisation in setTrace,
 * undo of overwrites and deleted sections, mid/side results split across two rows, loading a set
 * into free rows, and the star offset following the live level over time.
 */
#include "traces/TraceStore.h"

#include "traces/TraceGrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// Name suffixes for the M and S rows of a pair. The store matches them when it pairs rows and adds
// them when it names rows.
const std::string kM = " \xC2\xB7 M";
const std::string kS = " \xC2\xB7 S";

std::vector<double> flat(double level)
{
    return std::vector<double>(gv::kGridPoints, level);
}

// A flat curve, so the level at any grid point is the level given here.
gv::Trace curveTrace(double level, const std::string& name = {})
{
    gv::Trace t;
    t.name = name;
    t.db = flat(level);
    return t;
}

gv::Trace withSections(double level, int count, const std::string& name = {})
{
    gv::Trace t = curveTrace(level, name);
    // Section i sits 1 + i dB below the row, so withSections(-10.0, 3) gives s0, s1 and s2 at -11,
    // -12 and -13.
    for (int i = 0; i < count; ++i)
        t.sections.push_back(curveTrace(level - i - 1, "s" + std::to_string(i)));
    return t;
}

/** A store wired to a stand-in for the analysis thread: a generation counter, a log of abandon requests
    and a result queue the test fills. */
class TraceStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each call increments the counter and returns the new value, so a result stamped earlier
        // is older than any change that called it.
        store.bumpGeneration = [this] { return ++generation; };
        store.requestAbandon = [this](int r) { abandoned.push_back(r); };
        store.takeResults = [this]
        {
            auto out = std::move(queue);
            // The vector is cleared because a moved-from vector is only left valid, not empty, and
            // each result must be collected only once.
            queue.clear();
            return out;
        };
        // Gives the store the row a capture writes to, or -1 when there is none. The pair tests
        // set this to make the store skip a row.
        store.captureRow = [this] { return capturing; };
        // Chooses the language of default row names, as the unnamed-pair tests show.
        store.langEn = [this] { return english; };
    }

    /** Queues a result as if it had been requested now. */
    void deliver(gv::TraceRef ref, gv::Trace first, gv::Trace second = {})
    {
        // Stamps the current generation, so the result counts as current unless the store moves
        // the generation on before collecting.
        deliverAt(generation.load(), ref, std::move(first), std::move(second));
    }

    void deliverAt(int32_t gen, gv::TraceRef ref, gv::Trace first, gv::Trace second = {})
    {
        gv::TraceResult r;
        r.ref = ref;
        r.first = std::move(first);
        r.generation = gen;
        r.second = std::move(second);
        queue.push_back(std::move(r));
    }

    std::string name(int r) const { return store.trace({r, -1}).name; }
    double level(gv::TraceRef ref) const
    {
        const auto t = store.trace(ref);
        // Point 150 stands for the whole curve because test curves are flat. A missing curve gives
        // NaN, which never equals an expected level.
        return t.db.empty() ? std::nan("") : t.db[150];
    }
    gv::DeltaPair deltaPair() const { return store.contents().delta; }

    gv::TraceStore store;
    std::atomic<int32_t> generation{0};
    std::vector<int> abandoned;
    std::vector<gv::TraceResult> queue;
    int capturing = -1;
    bool english = true;
};

//======================================================================================================
// Storing rows and sections

TEST_F(TraceStoreTest, SetTraceNormalisesAndKeepsOneStar)
{
    gv::Trace a = curveTrace(-10.0);
    a.reference = true;
    // Row 0 takes the star first so that storing row 2 with a star can be seen to take it away.
    store.setTrace(0, a);

    // Every field of b is out of range: 20 sections, a 40-character name, colour 12, source 9, a
    // section marked fullPass and a nested section.
    gv::Trace b = withSections(-20.0, 20, std::string(40, 'x'));
    b.colour = 12;
    b.source = 9;
    b.sections[0].source = 5;
    b.sections[1].fullPass = true;
    b.sections[1].sections.push_back(curveTrace(-1.0));
    b.reference = true;
    store.setTrace(2, b);

    gv::Trace empty;
    empty.reference = true;
    store.setTrace(3, empty);
    // Row 64 is past the last slot, so the store ignores it and keeps four rows.
    store.setTrace(64, curveTrace(-5.0));

    const auto rows = store.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].reference);
    EXPECT_TRUE(rows[2].reference);
    EXPECT_FALSE(rows[3].reference) << "a star needs a curve of its own";
    EXPECT_EQ(rows[1].colour, 1) << "rows created on the way take index mod 8";
    const auto& row = rows[2];
    EXPECT_EQ(row.sections.size(), 16u);
    EXPECT_EQ(row.name.size(), 32u);
    EXPECT_EQ(row.colour, 7);
    EXPECT_EQ(row.source, -1);
    EXPECT_EQ(row.sections[0].source, -1);
    EXPECT_FALSE(row.sections[1].fullPass);
    EXPECT_TRUE(row.sections[1].sections.empty());
}

TEST_F(TraceStoreTest, RenameKeepsSectionStateButNewSectionsDropIt)
{
    // Both passes restore the same edit, first with unchanged section curves and then with new
    // ones, so they differ only in whether the sections changed.
    for (const bool newSections : {false, true})
    {
        SCOPED_TRACE(newSections ? "new section curves" : "rename");
        store.replaceAll({}, {}, {});
        store.setTrace(0, withSections(-10.0, 3, "Song"));
        const int32_t asked = generation.load();
        // Overwrites section 1 (was -12) with -40, which leaves an undo record.
        deliver({0, 1}, curveTrace(-40.0)); // leaves an undo record of section 1
        store.collectTraceResults();
        store.setDelta({{0, 1}, gv::kRefLive});
        abandoned.clear();

        gv::Trace edited = store.trace({0, -1});
        edited.name = "Song B";
        edited.offset = 3.0;
        // Giving section 2 a new curve changes the sections. That abandons row 0, resets the delta
        // pair and drops the section's undo record, while a plain rename keeps all three.
        if (newSections)
            edited.sections[2].db = flat(-30.0);
        store.setTrace(0, edited);

        EXPECT_EQ(abandoned, newSections ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(deltaPair().a, (newSections ? gv::kRefLive : gv::TraceRef{0, 1}))
            << "the delta pair is reset";
        EXPECT_EQ(deltaPair().b, newSections ? gv::kRefStar : gv::kRefLive);
        EXPECT_EQ(store.undoLast(), !newSections) << "the section's undo record";
        // The rename keeps the record, so undo brings section 1 back to -12. With new sections
        // there is nothing to undo and -40 stays.
        EXPECT_EQ(level({0, 1}), newSections ? -40.0 : -12.0);

        // A section result asked for before the edit lands only while the sections mean what they meant.
        deliverAt(asked, {0, 2}, curveTrace(-50.0));
        // After a rename the older result still lands (-50). After new section curves it is
        // dropped and section 2 keeps -30.
        store.collectTraceResults();
        EXPECT_EQ(level({0, 2}), newSections ? -30.0 : -50.0);
    }
}

TEST_F(TraceStoreTest, ClearingARowWithoutSectionsStillAbandonsIt)
{
    store.setTrace(5, curveTrace(-10.0));
    abandoned.clear();
    // Clearing always abandons the row, even with no sections. The row is left blank with its
    // index colour.
    store.clearTrace(5);

    EXPECT_EQ(abandoned, std::vector<int>{5});
    EXPECT_TRUE(store.trace({5, -1}).db.empty());
    EXPECT_EQ(store.trace({5, -1}).colour, 5);
}

TEST_F(TraceStoreTest, ReadsOfUnstoredReferencesGiveDefaults)
{
    store.setTrace(0, withSections(-10.0, 2));

    // An unstored row reads as a default row with colour 9 mod 8 = 1, and a section of it as a
    // default section with colour 0.
    EXPECT_EQ(store.trace({9, -1}).colour, 1);
    EXPECT_EQ(store.trace({9, 0}).colour, 0);
    EXPECT_TRUE(store.trace({0, 2}).db.empty());
    EXPECT_TRUE(store.trace({0, 16}).db.empty());
    EXPECT_TRUE(store.trace({64, -1}).db.empty());
    EXPECT_EQ(level({0, 1}), -12.0);
}

TEST_F(TraceStoreTest, AnEditIsReadChangedAndStoredInOneGo)
{
    store.setTrace(0, withSections(-10.0, 2, "Song"));
    int calls = 0;
    // The edit counts its calls so the test can tell when updateTrace did not call it at all.
    const auto rename = [&calls](const std::string& to)
    {
        return [&calls, to](gv::Trace& t)
        {
            ++calls;
            t.name = to;
            return true;
        };
    };

    // Editing row 9, which did not exist, creates it and then stores it by the normal setTrace
    // rules.
    EXPECT_TRUE(store.updateTrace({9, -1}, rename(std::string(40, 'n'))));
    EXPECT_EQ(name(9).size(), 32u) << "stored by the rules of setTrace";
    EXPECT_EQ(store.trace({9, -1}).colour, 1) << "a row made by the edit takes index mod 8";
    EXPECT_TRUE(store.updateTrace({0, 1}, rename("Chorus")));
    EXPECT_EQ(store.trace({0, 1}).name, "Chorus");
    EXPECT_EQ(level({0, 1}), -12.0);
    EXPECT_EQ(calls, 2);

    const int32_t version = store.tracesVersion.load();
    // A missing section or row returns false without calling the edit, so calls stays at 2.
    EXPECT_FALSE(store.updateTrace({0, 2}, rename("none"))) << "a section must exist";
    EXPECT_FALSE(store.updateTrace({64, -1}, rename("none")));
    EXPECT_EQ(calls, 2);
    // An edit that returns false changes nothing. The name stays and tracesVersion does not move.
    EXPECT_FALSE(store.updateTrace({0, -1},
                                   [](gv::Trace& t)
                                   {
                                       t.name = "declined";
                                       return false;
                                   }));
    EXPECT_EQ(name(0), "Song");
    EXPECT_EQ(store.tracesVersion.load(), version) << "nothing stored, nothing announced";
}

TEST_F(TraceStoreTest, StarSwitchesDeltaAndDraggedOffsetsKeepTheirRules)
{
    store.setTrace(0, curveTrace(-10.0));
    store.setTrace(1, withSections(-11.0, 2));
    gv::Trace onlySections = withSections(-12.0, 1);
    onlySections.db.clear();
    store.setTrace(2, onlySections);

    // starLevel gives nothing when no row is starred, shown here as -1.
    const auto star = [this] { return store.starLevel() ? store.starLevel()->row : -1; };
    store.toggleStar(0);
    EXPECT_EQ(star(), 0);
    store.toggleStar(1);
    EXPECT_EQ(star(), 1) << "one star at a time";
    EXPECT_FALSE(store.trace({0, -1}).reference);
    store.toggleStar(1);
    EXPECT_EQ(star(), -1) << "a second click clears it";
    store.toggleStar(2);
    EXPECT_EQ(star(), -1) << "a star needs a curve of its own";

    // toggleView flips the view flag named by the member pointer.
    store.toggleView(&gv::TraceView::guide3);
    EXPECT_TRUE(store.contents().view.guide3);
    store.toggleView(&gv::TraceView::guide3);
    EXPECT_FALSE(store.contents().view.guide3);

    store.setDelta({{1, 1}, {0, -1}});
    EXPECT_EQ(deltaPair().a, (gv::TraceRef{1, 1}));
    gv::Trace hidden = store.trace({0, -1});
    hidden.visible = false;
    // Hiding row 0, operand b, resets the whole pair to the default.
    store.setTrace(0, hidden);
    EXPECT_EQ(deltaPair().a, gv::kRefLive) << "an operand that cannot be shown resets the pair";
    // b names the hidden row 0, so the whole request is refused and a stays live.
    store.setDelta({{1, 0}, {0, -1}});
    EXPECT_EQ(deltaPair().a, gv::kRefLive) << "a hidden operand is refused";
    store.setDelta({{1, 0}, {1, -1}});
    EXPECT_EQ(deltaPair().b, (gv::TraceRef{1, -1}));

    const int32_t version = store.tracesVersion.load();
    const int32_t moved = store.offsetVersion.load();
    // 30 is clamped to 24 for section {1,1}. Section {1,5} does not exist, so that move does
    // nothing.
    store.moveOffset({1, 1}, 30.0);
    store.moveOffset({1, -1}, -2.5);
    store.moveOffset({1, 5}, 1.0);
    // offsets() lists each row followed by its sections: row 0, row 1, its s0 and s1, row 2 and
    // its s0.
    EXPECT_EQ(store.offsets(), (std::vector<double>{0.0, -2.5, 0.0, 24.0, 0.0, 0.0}));
    EXPECT_EQ(store.tracesVersion.load(), version) << "a drag announces nothing until it ends";
    // Only the two moves that changed an offset are counted.
    EXPECT_EQ(store.offsetVersion.load(), moved + 2);
}

//======================================================================================================
// Undo records
//======================================================================================================
// Undo records

TEST_F(TraceStoreTest, ConsecutiveOverwritesKeepOnlyTheNewestRecord)
{
    // setTrace leaves no record. Each replaceRow does, but the second overwrite of the same row
    // replaces the first record.
    store.setTrace(0, curveTrace(-10.0, "first"));
    store.replaceRow(0, curveTrace(-20.0, "next"));
    store.replaceRow(0, curveTrace(-30.0, "next"));

    // replacedVersion counts both overwrites even though only one record is kept.
    EXPECT_EQ(store.replacedVersion.load(), 2);
    EXPECT_TRUE(store.undoLast());
    EXPECT_EQ(level({0, -1}), -20.0) << "back to before the second overwrite only";
    EXPECT_FALSE(store.undoLast());
    EXPECT_EQ(level({0, -1}), -20.0);
}

TEST_F(TraceStoreTest, RowUndoGivesTheStarBack)
{
    gv::Trace star = curveTrace(-10.0);
    star.reference = true;
    store.setTrace(0, star);
    gv::Trace old = curveTrace(-20.0, "old");
    old.colour = 5;
    store.setTrace(1, old);

    gv::Trace file = curveTrace(-30.0, "song");
    file.colour = 2;
    // The first argument names the target row. The stored row takes the star from row 0 but keeps
    // its own colour, not the file's colour 2.
    EXPECT_EQ(store.storeAudioResult(1, file, -1, -1), gv::TraceStore::AudioOutcome::Stored);
    EXPECT_TRUE(store.trace({1, -1}).reference);
    EXPECT_FALSE(store.trace({0, -1}).reference);
    EXPECT_EQ(store.trace({1, -1}).colour, 5) << "the row keeps its colour";

    // Undo restores the old row and gives the star back to row 0.
    EXPECT_TRUE(store.undoLast());
    EXPECT_EQ(name(1), "old");
    EXPECT_FALSE(store.trace({1, -1}).reference);
    EXPECT_TRUE(store.trace({0, -1}).reference);
}

TEST_F(TraceStoreTest, AudioResultOutcomes)
{
    // Every row except 40 gets a curve, so row 40 is the only free row.
    for (int r = 0; r < gv::kMaxTraces; ++r)
        if (r != 40)
            store.setTrace(r, curveTrace(-10.0));

    EXPECT_EQ(store.storeAudioResult(-1, gv::Trace{}, -1, -1), gv::TraceStore::AudioOutcome::NoCurve);
    // With -1 as the target and 40 as the third argument, row 40 is left out of the search and no
    // free row is found. With 3 there, row 40 is used.
    EXPECT_EQ(store.storeAudioResult(-1, curveTrace(-5.0), 40, -1), gv::TraceStore::AudioOutcome::NoFreeRow);
    EXPECT_EQ(store.storeAudioResult(-1, curveTrace(-5.0), 3, -1), gv::TraceStore::AudioOutcome::Stored);
    EXPECT_TRUE(store.trace({40, -1}).reference);
    // Filling a blank row replaced nothing, so there is no undo record.
    EXPECT_EQ(store.lastReplacement().ref, gv::TraceRef{}) << "a blank row leaves nothing to undo";
    EXPECT_FALSE(store.undoLast());
}

TEST_F(TraceStoreTest, DeletingASectionShiftsReferencesAndUndoShiftsThemBack)
{
    store.setTrace(0, withSections(-10.0, 5, "Song"));
    store.setDelta({{0, 3}, {0, 4}});
    int32_t asked = generation.load();
    abandoned.clear();

    // Deleting s2 moves s3 and s4 down one place. Delta references behind it move with them, and
    // the row is abandoned.
    ASSERT_TRUE(store.deleteSection({0, 2}));
    auto row = store.trace({0, -1});
    ASSERT_EQ(row.sections.size(), 4u);
    EXPECT_EQ(row.sections[2].name, "s3");
    EXPECT_EQ(deltaPair().a, (gv::TraceRef{0, 2}));
    EXPECT_EQ(deltaPair().b, (gv::TraceRef{0, 3}));
    const auto last = store.lastReplacement();
    EXPECT_EQ(last.ref, (gv::TraceRef{0, 2}));
    // A removal record keeps the row's name and the deleted index, so undo can put the section
    // back.
    EXPECT_TRUE(last.removed);
    EXPECT_EQ(last.name, "Song");
    EXPECT_EQ(abandoned, std::vector<int>{0});
    // Stamped before the deletion, so the result is dropped and section 0 keeps s0's -11.
    deliverAt(asked, {0, 0}, curveTrace(-60.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 0}), -11.0) << "results asked for before the deletion are dropped";

    asked = generation.load();
    abandoned.clear();
    // Undo puts s2 back at index 2, moves the delta references back up and abandons the row again,
    // which makes older results stale once more.
    ASSERT_TRUE(store.undoLast());
    row = store.trace({0, -1});
    ASSERT_EQ(row.sections.size(), 5u);
    EXPECT_EQ(row.sections[2].name, "s2");
    EXPECT_EQ(row.sections[3].name, "s3");
    EXPECT_EQ(deltaPair().a, (gv::TraceRef{0, 3}));
    EXPECT_EQ(deltaPair().b, (gv::TraceRef{0, 4}));
    EXPECT_EQ(abandoned, std::vector<int>{0});
    deliverAt(asked, {0, 0}, curveTrace(-60.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 0}), -11.0) << "and those asked for before the section came back";
}

TEST_F(TraceStoreTest, UndoRecordsOfLaterSectionsMoveWithThem)
{
    gv::Trace song = withSections(-10.0, 3, "Song");
    // s0 has no curve. Its deletion then leaves no record, and only the record for section 2 is
    // left to move.
    song.sections[0].db.clear();
    store.setTrace(0, song);
    // Overwrites s2 (was -13) with -40. This record belongs to section 2 and must move to index 1
    // with it.
    deliver({0, 2}, curveTrace(-40.0));
    store.collectTraceResults();

    // An empty section leaves no record of its own: UNDO still restores the section that moved down.
    ASSERT_TRUE(store.deleteSection({0, 0}));
    EXPECT_EQ(store.lastReplacement().ref, (gv::TraceRef{0, 1}));
    ASSERT_TRUE(store.undoLast());
    const auto row = store.trace({0, -1});
    ASSERT_EQ(row.sections.size(), 2u);
    EXPECT_EQ(row.sections[1].name, "s2");
    // Undo restores the moved section's old curve, -13, at its new index.
    EXPECT_EQ(row.sections[1].db[150], -13.0);
}

TEST_F(TraceStoreTest, UndoOfADeletedSectionIntoAFullRowKeepsItsRecord)
{
    store.setTrace(0, withSections(-10.0, 5, "Song"));
    ASSERT_TRUE(store.deleteSection({0, 2}));
    // Indices 4 to 15 refill the row to 16 sections, and the last one gets no curve.
    for (int s = 4; s < gv::kMaxSections; ++s)
    {
        gv::Trace section;
        section.name = "new";
        if (s < gv::kMaxSections - 1)
            section.db.assign(gv::kGridPoints, -20.0);
        store.setSection({0, s}, section);
    }
    // The row is full, so the removed section cannot go back. undoLast returns false and keeps the
    // record for later.
    EXPECT_FALSE(store.undoLast()); // nowhere to put it back: nothing done, nothing lost
    EXPECT_EQ(store.trace({0, -1}).sections.size(), 16u);
    EXPECT_TRUE(store.lastReplacement().removed);

    // Deleting the empty last section makes room without a record of its own.
    ASSERT_TRUE(store.deleteSection({0, gv::kMaxSections - 1}));
    // Deleting the empty last section leaves 15 sections, so the kept removal record now fits.
    ASSERT_TRUE(store.undoLast());
    const auto row = store.trace({0, -1});
    ASSERT_EQ(row.sections.size(), 16u);
    EXPECT_EQ(row.sections[2].name, "s2");
    EXPECT_FALSE(store.undoLast()) << "nothing is left to undo";
}

TEST_F(TraceStoreTest, DeletingTheDeltaOperandResetsThePair)
{
    store.setTrace(0, withSections(-10.0, 3));
    store.setDelta({{0, 1}, {0, 2}});
    ASSERT_EQ(deltaPair().a, (gv::TraceRef{0, 1}));
    // Deleting the section that operand a names resets both operands to their defaults.
    store.deleteSection({0, 1});
    EXPECT_EQ(deltaPair().a, gv::kRefLive);
    EXPECT_EQ(deltaPair().b, gv::kRefStar);
    // Only sections 0 and 1 are left, so index 2 no longer exists. Row 3 was never stored.
    EXPECT_FALSE(store.deleteSection({0, 2}));
    EXPECT_FALSE(store.deleteSection({3, 0}));
}

TEST_F(TraceStoreTest, AnOverwriteDoesNotSupersedeARemoval)
{
    store.setTrace(0, withSections(-10.0, 4));
    store.deleteSection({0, 2});
    // This result overwrites s3, which now sits at index 2, and stacks on top of the removal
    // record instead of replacing it.
    deliver({0, 2}, curveTrace(-50.0));
    store.collectTraceResults();

    // Records are undone newest first: first the overwrite (s3 back to -14), then the removal.
    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(store.trace({0, 2}).name, "s3") << "first the overwrite is undone";
    EXPECT_EQ(level({0, 2}), -14.0);
    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(store.trace({0, 2}).name, "s2") << "then the deleted section comes back";
    EXPECT_EQ(store.trace({0, 3}).name, "s3");
    EXPECT_FALSE(store.undoLast());
}

TEST_F(TraceStoreTest, DeletingAnEmptySectionLeavesNoStaleOverwriteRecord)
{
    gv::Trace t = withSections(-10.0, 3);
    store.setTrace(0, t);
    deliver({0, 1}, curveTrace(-40.0));
    store.collectTraceResults();
    // Emptying section 1 before deleting it means the deletion leaves no record.
    store.setSection({0, 1}, gv::Trace{});
    store.deleteSection({0, 1});

    // The earlier overwrite record for index 1 is gone too, so undo cannot apply it to s2, which
    // moved into that index.
    EXPECT_FALSE(store.undoLast());
    EXPECT_EQ(store.trace({0, 1}).name, "s2") << "the successor is not overwritten";
}

TEST_F(TraceStoreTest, ChangingTheSectionsOfOneRowOfAPairDropsTheUndoOfBoth)
{
    store.setTrace(0, withSections(-10.0, 2, "Mix" + kM));
    store.setTrace(1, withSections(-10.0, 2, "Mix" + kS));
    // A result with two halves for the S row's section 1 writes both rows of the pair and leaves a
    // record covering both.
    deliver({1, 1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();

    gv::Trace mid = store.trace({0, -1});
    mid.sections[0].db = flat(-50.0);
    // New section curves in the M row drop the undo records of both rows of the pair.
    store.setTrace(0, mid);
    EXPECT_FALSE(store.undoLast()) << "the S row's record went with its partner";
    EXPECT_EQ(level({1, 1}), -30.0);
}

TEST_F(TraceStoreTest, ResultsOlderThanTheirRowsSectionsOrARestoreAreDropped)
{
    store.setTrace(0, withSections(-10.0, 2));
    const int32_t before = generation.load();
    // Deleting a section moves on the generation only for row 0's results.
    store.deleteSection({0, 0});

    deliverAt(before, {0, 0}, curveTrace(-60.0));
    deliverAt(before, {1, -1}, curveTrace(-61.0));
    // Stamped after the deletion, so it lands even though an older result for the same section was
    // dropped.
    deliver({0, 0}, curveTrace(-62.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 0}), -62.0);
    EXPECT_EQ(level({1, -1}), -61.0) << "other rows are not affected by a section change";

    const int32_t beforeRestore = generation.load();
    // A full restore clears the undo records and makes every earlier result stale, even for rows
    // it does not contain.
    store.replaceAll({curveTrace(-5.0)}, {}, {});
    EXPECT_EQ(store.lastReplacement().ref, gv::TraceRef{});
    EXPECT_FALSE(store.undoLast());
    deliverAt(beforeRestore, {0, -1}, curveTrace(-70.0));
    deliverAt(beforeRestore, {3, -1}, curveTrace(-70.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, -1}), -5.0);
    EXPECT_TRUE(store.trace({3, -1}).db.empty());

    deliver({0, -1}, curveTrace(-71.0));
    // Row 64 is out of range and a result without a curve has no data, so both are ignored.
    deliver({64, -1}, curveTrace(-71.0));
    deliver({2, -1}, gv::Trace{});
    store.collectTraceResults();
    EXPECT_EQ(level({0, -1}), -71.0);
    EXPECT_TRUE(store.trace({2, -1}).db.empty());
}

TEST_F(TraceStoreTest, CaptureResultKeepsUndoAndSectionResultsFillSections)
{
    store.setTrace(0, curveTrace(-10.0, "Mix"));
    const int32_t version = store.tracesVersion.load();

    deliver({0, -1}, curveTrace(-20.0));
    store.collectTraceResults();
    EXPECT_GT(store.tracesVersion.load(), version);
    // A whole-row result replaces the curve but keeps the row's name, and leaves an undo record.
    EXPECT_EQ(name(0), "Mix");
    EXPECT_EQ(level({0, -1}), -20.0);

    gv::Trace sec = curveTrace(-30.0);
    sec.source = 3;
    // Index 5 does not exist yet, so the section is appended as section 0. Its source 3 is kept.
    deliver({0, 5}, sec);
    store.collectTraceResults();
    const auto row = store.trace({0, -1});
    ASSERT_EQ(row.sections.size(), 1u);
    EXPECT_EQ(row.sections[0].source, 3);
    EXPECT_TRUE(row.fullPass) << "the whole curve stays as measured";
    EXPECT_EQ(row.db[150], -20.0);

    // A single undo reverts the whole-row capture, so appending the section left no record on top
    // of it.
    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(level({0, -1}), -10.0);
}

TEST_F(TraceStoreTest, SectionResultsStayWithinSixteenSections)
{
    // Sixteen sections and no row curve, so the row's curve has to come from its sections.
    gv::Trace full = withSections(-10.0, 16);
    full.db.clear();
    store.setTrace(0, full);

    deliver({0, 15}, curveTrace(-40.0));
    // Index 16 would be a seventeenth section, so this result is dropped.
    deliver({0, 16}, curveTrace(-41.0));
    store.collectTraceResults();
    const auto after = store.trace({0, -1});
    EXPECT_EQ(after.sections.size(), 16u);
    EXPECT_EQ(after.sections[15].db[150], -40.0);
    EXPECT_FALSE(after.fullPass) << "the row's curve is the combination of its sections";
    EXPECT_FALSE(after.db.empty());
}

TEST_F(TraceStoreTest, WholeRowCaptureWithSectionsReplacesThemAndAbandons)
{
    store.setTrace(0, withSections(-10.0, 3));
    deliver({0, 1}, curveTrace(-40.0));
    store.collectTraceResults();
    abandoned.clear();
    // A whole-row result that carries sections replaces all three existing ones, abandons the row
    // and takes over the section's undo record.
    deliver({0, -1}, withSections(-20.0, 2));
    store.collectTraceResults();

    const auto row = store.trace({0, -1});
    EXPECT_EQ(row.sections.size(), 2u);
    EXPECT_TRUE(row.fullPass);
    EXPECT_EQ(abandoned, std::vector<int>{0});
    EXPECT_EQ(store.lastReplacement().ref, (gv::TraceRef{0, -1}));
    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(store.trace({0, -1}).sections.size(), 3u);
    EXPECT_EQ(level({0, 1}), -40.0);
    // The row record replaced the earlier section record, so only one undo step is left.
    EXPECT_FALSE(store.undoLast());
}

TEST_F(TraceStoreTest, ASetFillsBlankRowsAndDropsResultsAskedForThemBefore)
{
    store.setTrace(0, curveTrace(-10.0, "Mix"));
    store.setTrace(2, withSections(-10.0, 1));
    store.clearTrace(2);
    const int32_t asked = generation.load();
    const int32_t version = store.tracesVersion.load();
    abandoned.clear();

    // The second and third arguments name rows to keep clear, 1 and 3 here. Blank rows 2, 4 and 5
    // are filled in order, and row 0 keeps its data.
    const auto placed =
        store.loadSet({withSections(-20.0, 1, "A"), curveTrace(-21.0, "B"), curveTrace(-22.0, "C")}, 1, 3);
    EXPECT_EQ(placed, (std::vector<int>{2, 4, 5})) << "past the rows a capture and a take write to";
    EXPECT_EQ(abandoned, placed);
    EXPECT_GT(store.tracesVersion.load(), version);
    EXPECT_EQ(name(2), "A");
    EXPECT_EQ(store.trace({2, -1}).colour, 2);
    EXPECT_EQ(name(0), "Mix");

    // Stamped before the set was loaded, so the result is dropped and section 0 keeps A's s0 at
    // -21.
    deliverAt(asked, {2, 0}, curveTrace(-60.0));
    store.collectTraceResults();
    EXPECT_EQ(level({2, 0}), -21.0) << "a section result asked for before the set is dropped";
}

// One case of a two-half capture into row 0. busyRow becomes the capture row, and wantSRow is -1
// when the S half should find no row.
struct PairCase
{
    const char* label;
    std::string rowName;
    int clashRow; // a row with data named "Vocals · M", or -1
    bool fillAll;
    int busyRow;
    std::string wantM;
    int wantSRow;
    std::string wantS;
};

TEST_F(TraceStoreTest, MidSidePairsAreNamedAndPlaced)
{
    // The S half goes to the first free row that is not the capture row. A name already used by
    // another M row gets " 2", an empty name becomes a default with row number 1, and an existing
    // S suffix is replaced, not doubled.
    const std::vector<PairCase> cases{
        {"free row 3", "Vocals", -1, false, -1, "Vocals" + kM, 3, "Vocals" + kS},
        {"capture row skipped", "Vocals", -1, false, 3, "Vocals" + kM, 4, "Vocals" + kS},
        {"name clash", "Vocals", 5, false, -1, "Vocals 2" + kM, 3, "Vocals 2" + kS},
        {"empty name", "", -1, false, -1, "TRACE 1" + kM, 3, "TRACE 1" + kS},
        {"suffix reused", "Vocals" + kS, -1, false, -1, "Vocals" + kM, 3, "Vocals" + kS},
        {"no free row", "Vocals", -1, true, -1, "Vocals" + kM, -1, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Clears the store between cases so the earlier cases' rows do not take up the free rows.
        store.replaceAll({}, {}, {});
        store.setTrace(0, curveTrace(-10.0, c.rowName));
        store.setTrace(1, curveTrace(-11.0, "Bass"));
        store.setTrace(2, curveTrace(-12.0, "Drums"));
        if (c.clashRow >= 0)
            store.setTrace(c.clashRow, curveTrace(-13.0, "Vocals" + kM));
        if (c.fillAll)
            for (int r = 3; r < gv::kMaxTraces; ++r)
                store.setTrace(r, curveTrace(-14.0));
        // A busy row of 3 makes the S half skip row 3 and go to row 4.
        capturing = c.busyRow;
        const int32_t noRow = store.noRowForS.load();

        deliver({0, -1}, curveTrace(-20.0), curveTrace(-30.0));
        store.collectTraceResults();

        EXPECT_EQ(name(0), c.wantM);
        EXPECT_EQ(level({0, -1}), -20.0);
        if (c.wantSRow >= 0)
        {
            EXPECT_EQ(name(c.wantSRow), c.wantS);
            EXPECT_EQ(level({c.wantSRow, -1}), -30.0);
            EXPECT_EQ(store.trace({c.wantSRow, -1}).colour, c.wantSRow % 8);
            EXPECT_EQ(store.noRowForS.load(), noRow);
        }
        else
        {
            // With every row full, only the M half is stored and noRowForS counts the miss.
            EXPECT_EQ(store.noRowForS.load(), noRow + 1);
        }
    }
}

TEST_F(TraceStoreTest, SpanishNameForAnUnnamedPair)
{
    english = false;
    deliver({6, -1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    // The number in the default name is the row index plus one, so row 6 gives 7.
    EXPECT_EQ(name(6), "HUELLA 7" + kM);
    EXPECT_EQ(name(7), "HUELLA 7" + kS);
    EXPECT_EQ(store.lastReplacement().ref, gv::TraceRef{}) << "nothing was replaced";
}

TEST_F(TraceStoreTest, UndoAfterAMidSideCaptureRestoresBothRowsInOneStep)
{
    store.setTrace(0, curveTrace(-10.0, "Vocals" + kM));
    store.setTrace(1, curveTrace(-11.0, "Vocals" + kS));
    store.setTrace(2, curveTrace(-13.0, "Other"));
    // Leaves an older overwrite record for row 2 that the later pair capture will supersede.
    store.replaceRow(2, curveTrace(-12.0, "Other")); // an older record of another row

    deliver({0, -1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, -1}), -20.0);
    // Row 1 already carries the pair's S name, so the S half goes there and not to a free row.
    EXPECT_EQ(level({1, -1}), -30.0) << "the existing S row of the pair is reused";

    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(level({0, -1}), -10.0);
    EXPECT_EQ(level({1, -1}), -11.0);
    EXPECT_EQ(level({2, -1}), -12.0);
    // After that undo nothing is left, so row 2's older record did not survive the pair's capture.
    EXPECT_FALSE(store.undoLast()) << "both halves went back in that one step";
}

TEST_F(TraceStoreTest, MidSideSectionResultIntoTheSRowSwapsHalves)
{
    store.setTrace(0, withSections(-10.0, 2, "Mix" + kM));
    store.setTrace(1, withSections(-10.0, 2, "Mix" + kS));

    // The result is addressed to the S row. The first (mid) half still goes to the M row and the
    // second stays in the S row.
    deliver({1, 1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 1}), -20.0) << "the mid half goes to the M row";
    EXPECT_EQ(level({1, 1}), -30.0) << "the side half stays in the S row";

    ASSERT_TRUE(store.undoLast());
    // One undo restores section 1 of both rows to s1's -12.
    EXPECT_EQ(level({0, 1}), -12.0);
    EXPECT_EQ(level({1, 1}), -12.0);
}

TEST_F(TraceStoreTest, MidSideSectionResultStaysUnpairedWhenThePartnerChanged)
{
    store.setTrace(0, withSections(-10.0, 2, "Mix" + kM));
    store.setTrace(1, withSections(-10.0, 2, "Mix" + kS));
    const int32_t asked = generation.load();
    gv::Trace other = store.trace({1, -1});
    other.sections[0].db = flat(-50.0);
    // Changing the S row's sections after the request makes the pairing stale.
    store.setTrace(1, other);

    // Only the half for the addressed row 0 lands, and the S row keeps -12.
    deliverAt(asked, {0, 1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 1}), -20.0);
    EXPECT_EQ(level({1, 1}), -12.0) << "the S row's sections changed after the request";
}

//======================================================================================================
// Star level follow

class StarFollowTest : public TraceStoreTest
{
protected:
    void SetUp() override
    {
        TraceStoreTest::SetUp();
        // The star row sits at -30 with offset 0, and the live curve below is compared against it.
        gv::Trace star = curveTrace(-30.0);
        star.reference = true;
        store.setTrace(0, star);

        // 100 Hz to 10 kHz is 6.04 dB above the star; far outside that range the difference is huge
        // and must not count.
        live = flat(-23.96);
        // Points outside 40 Hz to 18 kHz get an extreme level. If they were counted, the settled
        // offset could not come out at 6.0.
        for (int j = 0; j < gv::kGridPoints; ++j)
            if (gv::gridFrequency(j) < 40.0 || gv::gridFrequency(j) > 18000.0)
                live[static_cast<size_t>(j)] = 10.0;
    }

    double offset() const { return store.trace({0, -1}).offset; }

    std::vector<double> live;
};

TEST_F(StarFollowTest, ClimbsAtThreeDbPerSecondAndSettlesOnTheRoundedMean)
{
    const int32_t version = store.tracesVersion.load();
    // The first two arguments are the live curve and how many seconds it has been averaged. The
    // third is the elapsed time, so 0.1 s at 3 dB/s moves the offset by 0.3.
    EXPECT_TRUE(store.followStarLevel(live, 10.0, 0.1));
    EXPECT_NEAR(offset(), 0.3, 1e-9);
    // Elapsed time is capped at 0.1 s, so 5 s still adds only 0.3.
    EXPECT_TRUE(store.followStarLevel(live, 10.0, 5.0));
    EXPECT_NEAR(offset(), 0.6, 1e-9) << "a long pause counts as 0.1 s";

    for (int i = 0; i < 8; ++i)
        store.followStarLevel(live, 10.0, 0.1);
    // After ten steps of 0.3 the offset has reached 3.0.
    EXPECT_NEAR(offset(), 3.0, 1e-9) << "one second after the start";

    // Ten more steps reach 6.0. The other thirty find the star at its target and do not move it.
    for (int i = 0; i < 40; ++i)
        store.followStarLevel(live, 10.0, 0.1);
    EXPECT_NEAR(offset(), 6.0, 1e-12);
    const int32_t moves = store.offsetVersion.load();
    // Reaching 6.0 takes 20 moving steps of 0.3, and each of them bumps offsetVersion.
    EXPECT_GE(moves, 20) << "every step that moved the star counts";
    // Once settled it returns false, bumps nothing and never announces through tracesVersion.
    EXPECT_FALSE(store.followStarLevel(live, 10.0, 0.1)) << "settled";
    EXPECT_EQ(store.offsetVersion.load(), moves);
    EXPECT_EQ(store.tracesVersion.load(), version);
    ASSERT_TRUE(store.starLevel());
    EXPECT_EQ(store.starLevel()->offset, 6.0);
}

TEST_F(StarFollowTest, FallsTowardsALowerLiveLevelAndStopsAtTheLimit)
{
    std::vector<double> loud = flat(0.0);
    for (int i = 0; i < 200; ++i)
        store.followStarLevel(loud, 10.0, 0.1);
    // The live level is 30 dB above the star, and the offset stops at the 24 dB limit.
    EXPECT_DOUBLE_EQ(offset(), 24.0);

    std::vector<double> quieter = flat(-35.0);
    // The target is now below 24, so the offset falls at the same rate: 0.05 s gives 0.15 dB,
    // leaving 23.85.
    EXPECT_TRUE(store.followStarLevel(quieter, 10.0, 0.05));
    EXPECT_NEAR(offset(), 23.85, 1e-9);
}

TEST_F(StarFollowTest, NeedsThreeSecondsOfLiveAverageAndAStar)
{
    // 2.9 s of averaging is below the three seconds needed. An empty curve or one with every point
    // at or below -90 dB has nothing to follow.
    EXPECT_FALSE(store.followStarLevel(live, 2.9, 0.1));
    EXPECT_FALSE(store.followStarLevel({}, 10.0, 0.1));
    EXPECT_FALSE(store.followStarLevel(flat(-95.0), 10.0, 0.1)) << "no live point above -90 dB";
    EXPECT_EQ(offset(), 0.0);

    gv::Trace plain = store.trace({0, -1});
    plain.reference = false;
    store.setTrace(0, plain);
    // Without a starred row there is nothing to move.
    EXPECT_FALSE(store.followStarLevel(live, 10.0, 0.1));
}

} // namespace
