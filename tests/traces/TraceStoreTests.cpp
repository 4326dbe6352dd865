#include "traces/TraceStore.h"

#include "traces/TraceGrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace
{

const std::string kM = " \xC2\xB7 M";
const std::string kS = " \xC2\xB7 S";

std::vector<double> flat(double level)
{
    return std::vector<double>(gv::kGridPoints, level);
}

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
        store.bumpGeneration = [this] { return ++generation; };
        store.requestAbandon = [this](int r) { abandoned.push_back(r); };
        store.takeResults = [this]
        {
            auto out = std::move(queue);
            queue.clear();
            return out;
        };
        store.captureRow = [this] { return capturing; };
        store.langEn = [this] { return english; };
    }

    /** Queues a result as if it had been requested now. */
    void deliver(gv::TraceRef ref, gv::Trace first, gv::Trace second = {})
    {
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
        return t.db.empty() ? std::nan("") : t.db[150];
    }
    size_t records()
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        return store.replaced.size();
    }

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
    store.setTrace(0, a);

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
    store.setTrace(64, curveTrace(-5.0));

    std::lock_guard<std::mutex> lock(store.traceLock);
    ASSERT_EQ(store.traces.size(), 4u);
    EXPECT_FALSE(store.traces[0].reference);
    EXPECT_TRUE(store.traces[2].reference);
    EXPECT_FALSE(store.traces[3].reference) << "a star needs a curve of its own";
    EXPECT_EQ(store.traces[1].colour, 1) << "rows created on the way take index mod 8";
    const auto& row = store.traces[2];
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
    store.setTrace(0, withSections(-10.0, 3, "Song"));
    const int32_t stamp = store.sectionStamp[0];
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.keepReplaced({0, 1}, false, false);
        store.delta = {{0, 1}, gv::kRefLive};
    }
    abandoned.clear();

    gv::Trace renamed = store.trace({0, -1});
    renamed.name = "Song B";
    renamed.offset = 3.0;
    store.setTrace(0, renamed);

    EXPECT_EQ(records(), 1u);
    EXPECT_TRUE(abandoned.empty());
    EXPECT_EQ(store.sectionStamp[0], stamp);
    EXPECT_EQ(store.delta.a, (gv::TraceRef{0, 1}));

    gv::Trace resectioned = renamed;
    resectioned.sections[2].db = flat(-40.0);
    store.setTrace(0, resectioned);

    EXPECT_EQ(records(), 0u);
    EXPECT_EQ(abandoned, std::vector<int>{0});
    EXPECT_GT(store.sectionStamp[0], stamp);
    EXPECT_EQ(store.delta.a, gv::kRefLive) << "the delta pair is reset";
    EXPECT_EQ(store.delta.b, gv::kRefStar);
}

TEST_F(TraceStoreTest, ClearingARowWithoutSectionsStillAbandonsIt)
{
    store.setTrace(5, curveTrace(-10.0));
    abandoned.clear();
    store.clearTrace(5);

    EXPECT_EQ(abandoned, std::vector<int>{5});
    EXPECT_TRUE(store.trace({5, -1}).db.empty());
    EXPECT_EQ(store.trace({5, -1}).colour, 5);
}

TEST_F(TraceStoreTest, ReadsOfUnstoredReferencesGiveDefaults)
{
    store.setTrace(0, withSections(-10.0, 2));

    EXPECT_EQ(store.trace({9, -1}).colour, 1);
    EXPECT_EQ(store.trace({9, 0}).colour, 0);
    EXPECT_TRUE(store.trace({0, 2}).db.empty());
    EXPECT_TRUE(store.trace({0, 16}).db.empty());
    EXPECT_TRUE(store.trace({64, -1}).db.empty());
    EXPECT_EQ(level({0, 1}), -12.0);
}

//======================================================================================================
// Undo records

TEST_F(TraceStoreTest, ConsecutiveOverwritesKeepOnlyTheNewestRecord)
{
    store.setTrace(0, curveTrace(-10.0, "first"));
    const auto overwrite = [this](double db)
    {
        {
            std::lock_guard<std::mutex> lock(store.traceLock);
            store.keepReplaced({0, -1}, false, false);
        }
        store.setTrace(0, curveTrace(db, "next"));
    };
    overwrite(-20.0);
    overwrite(-30.0);

    EXPECT_EQ(records(), 1u);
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
    EXPECT_EQ(store.storeAudioResult(1, file, -1, -1), gv::TraceStore::AudioOutcome::Stored);
    EXPECT_TRUE(store.trace({1, -1}).reference);
    EXPECT_FALSE(store.trace({0, -1}).reference);
    EXPECT_EQ(store.trace({1, -1}).colour, 5) << "the row keeps its colour";

    EXPECT_TRUE(store.undoLast());
    EXPECT_EQ(name(1), "old");
    EXPECT_FALSE(store.trace({1, -1}).reference);
    EXPECT_TRUE(store.trace({0, -1}).reference);
}

TEST_F(TraceStoreTest, AudioResultOutcomes)
{
    for (int r = 0; r < gv::kMaxTraces; ++r)
        if (r != 40)
            store.setTrace(r, curveTrace(-10.0));

    EXPECT_EQ(store.storeAudioResult(-1, gv::Trace{}, -1, -1), gv::TraceStore::AudioOutcome::NoCurve);
    EXPECT_EQ(store.storeAudioResult(-1, curveTrace(-5.0), 40, -1), gv::TraceStore::AudioOutcome::NoFreeRow);
    EXPECT_EQ(store.storeAudioResult(-1, curveTrace(-5.0), 3, -1), gv::TraceStore::AudioOutcome::Stored);
    EXPECT_TRUE(store.trace({40, -1}).reference);
    EXPECT_EQ(records(), 0u) << "a blank row leaves nothing to undo";
}

TEST_F(TraceStoreTest, DeletingASectionShiftsReferencesAndUndoShiftsThemBack)
{
    store.setTrace(0, withSections(-10.0, 5, "Song"));
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.keepReplaced({0, 3}, false, false);
        store.keepReplaced({0, 4}, false, false);
        store.delta = {{0, 3}, {0, 4}};
    }
    const int32_t stamp = store.sectionStamp[0];
    abandoned.clear();

    ASSERT_TRUE(store.deleteSection({0, 2}));
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        ASSERT_EQ(store.traces[0].sections.size(), 4u);
        EXPECT_EQ(store.traces[0].sections[2].name, "s3");
        EXPECT_EQ(store.delta.a, (gv::TraceRef{0, 2}));
        EXPECT_EQ(store.delta.b, (gv::TraceRef{0, 3}));
        ASSERT_EQ(store.replaced.size(), 3u);
        EXPECT_EQ(store.replaced[0].ref, (gv::TraceRef{0, 2}));
        EXPECT_EQ(store.replaced[1].ref, (gv::TraceRef{0, 3}));
        EXPECT_TRUE(store.replaced[2].removed);
        EXPECT_EQ(store.lastReplaced, (gv::TraceRef{0, 2}));
    }
    EXPECT_GT(store.sectionStamp[0], stamp);
    EXPECT_EQ(abandoned, std::vector<int>{0});

    const int32_t afterDelete = store.sectionStamp[0];
    abandoned.clear();
    ASSERT_TRUE(store.undoLast());
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        ASSERT_EQ(store.traces[0].sections.size(), 5u);
        EXPECT_EQ(store.traces[0].sections[2].name, "s2");
        EXPECT_EQ(store.traces[0].sections[3].name, "s3");
        EXPECT_EQ(store.delta.a, (gv::TraceRef{0, 3}));
        EXPECT_EQ(store.delta.b, (gv::TraceRef{0, 4}));
        ASSERT_EQ(store.replaced.size(), 2u);
        EXPECT_EQ(store.replaced[0].ref, (gv::TraceRef{0, 3}));
        EXPECT_EQ(store.replaced[1].ref, (gv::TraceRef{0, 4}));
    }
    EXPECT_GT(store.sectionStamp[0], afterDelete);
    EXPECT_EQ(abandoned, std::vector<int>{0});
}

TEST_F(TraceStoreTest, UndoOfADeletedSectionIntoAFullRowKeepsItsRecord)
{
    store.setTrace(0, withSections(-10.0, 5, "Song"));
    ASSERT_TRUE(store.deleteSection({0, 2}));
    for (int s = 4; s < gv::kMaxSections; ++s)
    {
        gv::Trace section;
        section.name = "new";
        section.db.assign(gv::kGridPoints, -20.0);
        store.setSection({0, s}, section);
    }
    EXPECT_FALSE(store.undoLast()); // nowhere to put it back: nothing done, nothing lost
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        EXPECT_EQ(store.traces[0].sections.size(), 16u);
        ASSERT_EQ(store.replaced.size(), 1u);
        EXPECT_TRUE(store.replaced[0].removed);
        store.traces[0].sections.pop_back();
    }

    ASSERT_TRUE(store.undoLast());
    std::lock_guard<std::mutex> lock(store.traceLock);
    ASSERT_EQ(store.traces[0].sections.size(), 16u);
    EXPECT_EQ(store.traces[0].sections[2].name, "s2");
    EXPECT_TRUE(store.replaced.empty());
}

TEST_F(TraceStoreTest, DeletingTheDeltaOperandResetsThePair)
{
    store.setTrace(0, withSections(-10.0, 3));
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.delta = {{0, 1}, {0, 2}};
    }
    store.deleteSection({0, 1});
    EXPECT_EQ(store.delta.a, gv::kRefLive);
    EXPECT_EQ(store.delta.b, gv::kRefStar);
    EXPECT_FALSE(store.deleteSection({0, 2}));
    EXPECT_FALSE(store.deleteSection({3, 0}));
}

TEST_F(TraceStoreTest, AnOverwriteDoesNotSupersedeARemoval)
{
    store.setTrace(0, withSections(-10.0, 4));
    store.deleteSection({0, 2});
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.keepReplaced({0, 2}, false, false);
    }
    store.setSection({0, 2}, curveTrace(-50.0, "new"));

    EXPECT_EQ(records(), 2u);
    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(store.trace({0, 2}).name, "s3") << "first the overwrite is undone";
    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(store.trace({0, 2}).name, "s2") << "then the deleted section comes back";
    EXPECT_EQ(store.trace({0, 3}).name, "s3");
    EXPECT_FALSE(store.undoLast());
}

TEST_F(TraceStoreTest, DeletingAnEmptySectionLeavesNoStaleOverwriteRecord)
{
    gv::Trace t = withSections(-10.0, 3);
    store.setTrace(0, t);
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.keepReplaced({0, 1}, false, false);
    }
    store.setSection({0, 1}, gv::Trace{});
    store.deleteSection({0, 1});

    EXPECT_EQ(records(), 0u);
    EXPECT_FALSE(store.undoLast());
    EXPECT_EQ(store.trace({0, 1}).name, "s2") << "the successor is not overwritten";
}

TEST_F(TraceStoreTest, DropReplacedTakesPartnersAlong)
{
    store.setTrace(0, curveTrace(-10.0));
    store.setTrace(1, curveTrace(-11.0));
    store.setTrace(2, curveTrace(-12.0));
    std::lock_guard<std::mutex> lock(store.traceLock);
    store.keepReplaced({2, -1}, false, false);
    store.keepReplaced({0, -1}, false, false);
    store.keepReplaced({1, -1}, false, false);
    store.replaced[1].partner = {1, -1};
    store.replaced[2].partner = {0, -1};

    store.dropReplaced([](const gv::TraceStore::Replaced& r) { return r.ref.row == 1; });
    ASSERT_EQ(store.replaced.size(), 1u);
    EXPECT_EQ(store.replaced[0].ref, (gv::TraceRef{2, -1}));
}

//======================================================================================================
// Collecting results

TEST_F(TraceStoreTest, ResultsOlderThanTheirRowsSectionsOrARestoreAreDropped)
{
    store.setTrace(0, withSections(-10.0, 2));
    const int32_t before = generation.load();
    store.deleteSection({0, 0});

    deliverAt(before, {0, 0}, curveTrace(-60.0));
    deliverAt(before, {1, -1}, curveTrace(-61.0));
    deliver({0, 0}, curveTrace(-62.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 0}), -62.0);
    EXPECT_EQ(level({1, -1}), -61.0) << "other rows are not affected by a section change";

    const int32_t beforeRestore = generation.load();
    store.replaceAll({curveTrace(-5.0)}, {}, {});
    EXPECT_EQ(records(), 0u);
    deliverAt(beforeRestore, {0, -1}, curveTrace(-70.0));
    deliverAt(beforeRestore, {3, -1}, curveTrace(-70.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, -1}), -5.0);
    EXPECT_TRUE(store.trace({3, -1}).db.empty());

    deliver({0, -1}, curveTrace(-71.0));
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
    EXPECT_EQ(name(0), "Mix");
    EXPECT_EQ(level({0, -1}), -20.0);

    gv::Trace sec = curveTrace(-30.0);
    sec.source = 3;
    deliver({0, 5}, sec);
    store.collectTraceResults();
    const auto row = store.trace({0, -1});
    ASSERT_EQ(row.sections.size(), 1u);
    EXPECT_EQ(row.sections[0].source, 3);
    EXPECT_TRUE(row.fullPass) << "the whole curve stays as measured";
    EXPECT_EQ(row.db[150], -20.0);

    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(level({0, -1}), -10.0);
}

TEST_F(TraceStoreTest, SectionResultsStayWithinSixteenSections)
{
    gv::Trace full = withSections(-10.0, 16);
    full.db.clear();
    store.setTrace(0, full);

    deliver({0, 15}, curveTrace(-40.0));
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
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.keepReplaced({0, 1}, false, false);
    }
    abandoned.clear();
    deliver({0, -1}, withSections(-20.0, 2));
    store.collectTraceResults();

    const auto row = store.trace({0, -1});
    EXPECT_EQ(row.sections.size(), 2u);
    EXPECT_TRUE(row.fullPass);
    EXPECT_EQ(abandoned, std::vector<int>{0});
    std::lock_guard<std::mutex> lock(store.traceLock);
    ASSERT_EQ(store.replaced.size(), 1u);
    EXPECT_EQ(store.replaced[0].ref, (gv::TraceRef{0, -1}));
}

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
        store.replaceAll({}, {}, {});
        store.setTrace(0, curveTrace(-10.0, c.rowName));
        store.setTrace(1, curveTrace(-11.0, "Bass"));
        store.setTrace(2, curveTrace(-12.0, "Drums"));
        if (c.clashRow >= 0)
            store.setTrace(c.clashRow, curveTrace(-13.0, "Vocals" + kM));
        if (c.fillAll)
            for (int r = 3; r < gv::kMaxTraces; ++r)
                store.setTrace(r, curveTrace(-14.0));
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
            EXPECT_EQ(store.noRowForS.load(), noRow + 1);
        }
    }
}

TEST_F(TraceStoreTest, SpanishNameForAnUnnamedPair)
{
    english = false;
    deliver({6, -1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    EXPECT_EQ(name(6), "HUELLA 7" + kM);
    EXPECT_EQ(name(7), "HUELLA 7" + kS);
    EXPECT_EQ(records(), 0u) << "nothing was replaced";
}

TEST_F(TraceStoreTest, UndoAfterAMidSideCaptureRestoresBothRowsInOneStep)
{
    store.setTrace(0, curveTrace(-10.0, "Vocals" + kM));
    store.setTrace(1, curveTrace(-11.0, "Vocals" + kS));
    store.setTrace(2, curveTrace(-12.0, "Other"));
    {
        std::lock_guard<std::mutex> lock(store.traceLock);
        store.keepReplaced({2, -1}, false, false);
    }

    deliver({0, -1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, -1}), -20.0);
    EXPECT_EQ(level({1, -1}), -30.0) << "the existing S row of the pair is reused";
    EXPECT_EQ(records(), 3u);

    ASSERT_TRUE(store.undoLast());
    EXPECT_EQ(level({0, -1}), -10.0);
    EXPECT_EQ(level({1, -1}), -11.0);
    EXPECT_EQ(records(), 1u) << "the unrelated record survives";
}

TEST_F(TraceStoreTest, MidSideSectionResultIntoTheSRowSwapsHalves)
{
    store.setTrace(0, withSections(-10.0, 2, "Mix" + kM));
    store.setTrace(1, withSections(-10.0, 2, "Mix" + kS));

    deliver({1, 1}, curveTrace(-20.0), curveTrace(-30.0));
    store.collectTraceResults();
    EXPECT_EQ(level({0, 1}), -20.0) << "the mid half goes to the M row";
    EXPECT_EQ(level({1, 1}), -30.0) << "the side half stays in the S row";

    ASSERT_TRUE(store.undoLast());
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
    store.setTrace(1, other);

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
        gv::Trace star = curveTrace(-30.0);
        star.reference = true;
        store.setTrace(0, star);

        // 100 Hz to 10 kHz is 6.04 dB above the star; far outside that range the difference is huge
        // and must not count.
        live = flat(-23.96);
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
    EXPECT_TRUE(store.followStarLevel(live, 10.0, 0.1));
    EXPECT_NEAR(offset(), 0.3, 1e-9);
    EXPECT_TRUE(store.followStarLevel(live, 10.0, 5.0));
    EXPECT_NEAR(offset(), 0.6, 1e-9) << "a long pause counts as 0.1 s";

    for (int i = 0; i < 8; ++i)
        store.followStarLevel(live, 10.0, 0.1);
    EXPECT_NEAR(offset(), 3.0, 1e-9) << "one second after the start";

    for (int i = 0; i < 40; ++i)
        store.followStarLevel(live, 10.0, 0.1);
    EXPECT_NEAR(offset(), 6.0, 1e-12);
    EXPECT_FALSE(store.followStarLevel(live, 10.0, 0.1)) << "settled";
    EXPECT_EQ(store.tracesVersion.load(), version);
}

TEST_F(StarFollowTest, FallsTowardsALowerLiveLevelAndStopsAtTheLimit)
{
    std::vector<double> loud = flat(0.0);
    for (int i = 0; i < 200; ++i)
        store.followStarLevel(loud, 10.0, 0.1);
    EXPECT_DOUBLE_EQ(offset(), 24.0);

    std::vector<double> quieter = flat(-35.0);
    EXPECT_TRUE(store.followStarLevel(quieter, 10.0, 0.05));
    EXPECT_NEAR(offset(), 23.85, 1e-9);
}

TEST_F(StarFollowTest, NeedsThreeSecondsOfLiveAverageAndAStar)
{
    EXPECT_FALSE(store.followStarLevel(live, 2.9, 0.1));
    EXPECT_FALSE(store.followStarLevel({}, 10.0, 0.1));
    EXPECT_FALSE(store.followStarLevel(flat(-95.0), 10.0, 0.1)) << "no live point above -90 dB";
    EXPECT_EQ(offset(), 0.0);

    gv::Trace plain = store.trace({0, -1});
    plain.reference = false;
    store.setTrace(0, plain);
    EXPECT_FALSE(store.followStarLevel(live, 10.0, 0.1));
}

} // namespace
