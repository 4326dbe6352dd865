/*
 * Tests the trace model against fixed cases: default records, origin tokens, how row and section
 * pack into one 64-bit word, the per-section source bytes, clipping names by whole characters,
 * which references deltaRefOk accepts, how a parent curve is rebuilt from its sections, and the
 * delta strip. The helpers build flat curves spanning the whole grid, so any one index can be
 * checked against a level worked out by hand. DeltaStripTest gives each strip test the same three
 * rows and one live curve. Its strip helper sets matched to 99 before every call, so a test can
 * tell whether stripCurve wrote to it.
 */
#include "traces/DeltaStrip.h"
#include "traces/SectionPlan.h"
#include "traces/SourceTokens.h"
#include "traces/Trace.h"
#include "traces/TraceFunctions.h"
#include "traces/TraceGrid.h"
#include "traces/TraceRef.h"
#include "traces/TraceView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Every point of the grid gets the same level, so a later check at any one index expects that
// level plus whatever the code under test applies.
std::vector<double> flat(double level)
{
    return std::vector<double>(gv::kGridPoints, level);
}

// Gives a full-length flat curve that a test can use as a row or as a section, with an optional
// duration in seconds.
gv::Trace curveTrace(double level, double seconds = 0.0)
{
    gv::Trace t;
    t.db = flat(level);
    t.meta.seconds = seconds;
    return t;
}

/** True when s is well-formed UTF-8 (no stray or missing continuation bytes). */
bool validUtf8(const std::string& s)
{
    // The lead byte sets the length: below 0x80 is one byte, 110xxxxx two, 1110xxxx three and
    // 11110xxx four. A stray continuation byte, or any byte from 0xf8 up, gives length 0 and
    // fails. For example, "\xc3\xb1" reads 0xc3 >> 5 == 6, so the length is 2, and 0xb1 & 0xc0 is
    // 0x80.
    for (size_t i = 0; i < s.size();)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80           ? 1
                           : (c >> 5) == 0x6  ? 2
                           : (c >> 4) == 0xe  ? 3
                           : (c >> 3) == 0x1e ? 4
                                              : 0;
        // A sequence cut short at the end of the string fails here, before the loop below reads
        // past the end.
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Counts every byte that is not a 10xxxxxx continuation byte. For valid UTF-8 this is the number
// of characters, so "\xc2\xb7" counts as 1.
size_t codePoints(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    return n;
}

std::string repeat(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

TEST(TraceModel, RecordsStartAtTheirDefaults)
{
    const gv::Trace t;
    EXPECT_TRUE(t.name.empty());
    EXPECT_EQ(t.colour, 0);
    EXPECT_TRUE(t.visible);
    EXPECT_EQ(t.opacity, 1.0);
    EXPECT_EQ(t.offset, 0.0);
    EXPECT_FALSE(t.reference);
    EXPECT_EQ(t.source, -1);
    EXPECT_TRUE(t.db.empty());
    EXPECT_EQ(t.meta, gv::TraceMeta{});
    EXPECT_EQ(t.meta.origin, gv::TraceOrigin::None);
    EXPECT_FALSE(t.fullPass);
    EXPECT_TRUE(t.sections.empty());

    const gv::DeltaPair pair;
    // The default pair's A uses row -2 and its B uses row -1. Later tests show that deltaRefOk
    // accepts row -2 even with no rows, while row -1 follows the row marked as reference.
    EXPECT_EQ(pair.a, (gv::TraceRef{-2, -1}));
    EXPECT_EQ(pair.b, (gv::TraceRef{-1, -1}));

    const gv::TraceView view;
    EXPECT_FALSE(view.filled || view.guide3 || view.guide6);

    // Index 0 is 5 Hz and index 24 is 10 Hz, which fits 5 * 2^(j/24), or 24 points to the octave.
    // The last point near 23662 Hz then falls at index 293, so a 293-point curve is one point
    // short.
    EXPECT_NEAR(gv::gridFrequency(0), 5.0, 1e-12);
    EXPECT_NEAR(gv::gridFrequency(24), 10.0, 1e-12);
    EXPECT_NEAR(gv::gridFrequency(gv::kGridPoints - 1), 23662.0, 1.0);
    // The cutoff lies between -998.9 and -999: -998.9 counts as data, while -999, kNoData and NaN
    // do not.
    EXPECT_TRUE(gv::hasData(-998.9));
    EXPECT_FALSE(gv::hasData(-999.0));
    EXPECT_FALSE(gv::hasData(gv::kNoData));
    EXPECT_FALSE(gv::hasData(std::numeric_limits<double>::quiet_NaN()));

    // kSufM is five bytes long. The clipName case below shows that it holds a two-byte character,
    // so byte and character counts differ.
    EXPECT_EQ(std::strlen(gv::kSufM), 5u);
    EXPECT_EQ(codePoints(gv::kSufS), 4u);
    EXPECT_STREQ(gv::kSourceTokens[5], "M+S");
}

// Values 0 to 5 map to an origin and back through both the int and the token forms. Anything else
// reads as None, and an out-of-range enum gives the token "NONE". Matching is case-sensitive, so
// "capture" is not the capture origin.
TEST(TraceModel, OriginTokensRoundTripAndUnknownsReadAsNone)
{
    for (int v = 0; v <= 5; ++v)
    {
        const auto origin = gv::originFromInt(v);
        EXPECT_EQ(static_cast<int>(origin), v);
        EXPECT_EQ(gv::originFromToken(gv::originToken(origin)), origin);
    }

    EXPECT_STREQ(gv::originToken(gv::TraceOrigin::Take2), "TAKE2");
    EXPECT_EQ(gv::originFromInt(6), gv::TraceOrigin::None);
    EXPECT_EQ(gv::originFromInt(-1), gv::TraceOrigin::None);
    EXPECT_STREQ(gv::originToken(static_cast<gv::TraceOrigin>(9)), "NONE");
    EXPECT_EQ(gv::originFromToken("capture"), gv::TraceOrigin::None);
    EXPECT_EQ(gv::originFromToken(""), gv::TraceOrigin::None);
}

// The row sits in the low 32 bits and the section in the high 32 bits, each as two's complement.
// So {5, 3} becomes 0x0000000300000005 and section -1 fills the top half with ones. In these cases
// storage holds for rows 0 to 63 with sections -1 to 15. Negative rows, row 64, section 16 and
// section -2 are not storage.
TEST(TraceModel, TraceRefPacksRowLowAndSectionHigh)
{
    struct Case
    {
        gv::TraceRef ref;
        uint64_t word;
        bool storage;
    };

    const Case cases[] = {
        {{0, -1}, 0xffffffff00000000ull, true},
        {{5, 3}, 0x0000000300000005ull, true},
        {{63, 15}, 0x0000000f0000003full, true},
        {{-1, -1}, 0xffffffffffffffffull, false},
        {{-2, -1}, 0xfffffffffffffffeull, false},
        {{64, -1}, 0xffffffff00000040ull, false},
        {{3, 16}, 0x0000001000000003ull, false},
        {{3, -2}, 0xfffffffe00000003ull, false},
        {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
         0x7fffffff80000000ull,
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ref.row << "," << c.ref.section);
        EXPECT_EQ(c.ref.pack(), c.word);
        EXPECT_EQ(gv::TraceRef::unpack(c.word), c.ref);
        EXPECT_EQ(c.ref.isStorage(), c.storage);
    }
}

TEST(TraceModel, SectionPlanReadsAnythingOutsideZeroToFourAsView)
{
    gv::SectionPlan plan;
    for (int k = 0; k < gv::kMaxSections; ++k)
        EXPECT_EQ(plan.sourceAt(k), -1);

    // setSource keeps 4 but stores -1 for 5 and -7, which reads back as byte 255. Index 16 must
    // leave nothing that sourceAt(16) reports.
    plan.setSource(0, 4);
    plan.setSource(1, 5);
    plan.setSource(2, -7);
    plan.setSource(16, 2);
    // Raw writes skip setSource's filtering, so sourceAt itself must turn -1, 9 and -100 into -1.
    plan.bytes[3] = static_cast<int8_t>(-1);
    plan.bytes[4] = 9;
    plan.bytes[5] = -100;

    EXPECT_EQ(plan.sourceAt(0), 4);
    EXPECT_EQ(plan.bytes[1], -1);
    EXPECT_EQ(static_cast<uint8_t>(plan.bytes[2]), 255);
    for (int k : {1, 2, 3, 4, 5, -1, 16})
        EXPECT_EQ(plan.sourceAt(k), -1) << k;
}

// The limit n counts characters, not bytes. In the star case, 32 characters keep 31 'a's plus the
// three-byte star, which is 34 bytes, and drop the 'b'.
TEST(TraceModel, ClipNameNeverSplitsACharacter)
{
    struct Case
    {
        std::string input;
        int n;
        std::string expected;
    };

    const std::string twoByte = "\xc3\xb1";          // ñ
    const std::string threeByte = "\xe2\x98\x85";    // ★
    const std::string fourByte = "\xf0\x9f\x8e\xb5"; // musical note
    const std::string ten = "Verse take";

    const Case cases[] = {
        {repeat(twoByte, 40), 32, repeat(twoByte, 32)},
        {ten, 32, ten},
        {repeat("a", 33), 32, repeat("a", 32)},
        {repeat("a", 32), 32, repeat("a", 32)},
        {repeat("a", 31) + threeByte + "b", 32, repeat("a", 31) + threeByte},
        {repeat("a", 30) + fourByte + fourByte + fourByte, 32, repeat("a", 30) + fourByte + fourByte},
        {"Mix" + std::string(gv::kSufM), 5, "Mix \xc2\xb7"},
        {ten, 0, ""},
        {"", 32, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        const auto out = gv::clipName(c.input, c.n);
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(validUtf8(out));
    }

    // Every cut of a mixed name keeps whole characters and stays a prefix.
    const std::string mixed = "A" + twoByte + threeByte + fourByte + "z" + twoByte + fourByte;
    // mixed has seven characters: A, ñ, star, note, z, ñ, note. Cuts from 0 to 7 keep exactly n of
    // them, and n = 8 returns the whole string.
    for (int n = 0; n <= 8; ++n)
    {
        const auto out = gv::clipName(mixed, n);
        EXPECT_TRUE(validUtf8(out)) << n;
        EXPECT_EQ(codePoints(out), static_cast<size_t>(std::min(n, 7))) << n;
        EXPECT_EQ(mixed.compare(0, out.size(), out), 0) << n;
    }
}

// A reference passes only when it names a visible row or section that has a curve. Here row 1 is
// hidden, row 2 has no curve of its own, section 1 is hidden, section 2 has an empty curve, and
// row 3, section 3, row -3 and row 64 do not exist. Row -2 always passes, but not with a section.
TEST(TraceModel, DeltaRefOkFollowsVisibilityCurvesAndBounds)
{
    std::vector<gv::Trace> rows(3);
    rows[0] = curveTrace(-20.0);
    rows[1] = curveTrace(-30.0);
    rows[1].reference = true;
    rows[1].visible = false;
    rows[2].sections.resize(3);
    rows[2].sections[0] = curveTrace(-10.0);
    rows[2].sections[1] = curveTrace(-10.0);
    rows[2].sections[1].visible = false;

    struct Case
    {
        gv::TraceRef ref;
        bool ok;
    };

    const Case cases[] = {
        {{-2, -1}, true}, {{-1, -1}, false}, {{-2, 0}, false}, {{-1, 0}, false}, {{-3, -1}, false},
        {{0, -1}, true},  {{1, -1}, false},  {{2, -1}, false}, {{3, -1}, false}, {{0, -2}, false},
        {{2, 0}, true},   {{2, 1}, false},   {{2, 2}, false},  {{2, 3}, false},  {{64, -1}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ(gv::deltaRefOk(rows, c.ref), c.ok) << c.ref.row << "," << c.ref.section;

    // Row -1 follows the reference row: it passes once that row is visible, fails once its curve
    // is emptied, and fails with no rows at all.
    rows[1].visible = true;
    EXPECT_TRUE(gv::deltaRefOk(rows, {-1, -1}));
    rows[1].db.clear();
    EXPECT_FALSE(gv::deltaRefOk(rows, {-1, -1}));

    // Hiding the parent row also rejects its section 0, even though the section itself is still
    // visible.
    rows[2].visible = false;
    EXPECT_FALSE(gv::deltaRefOk(rows, {2, 0}));
    EXPECT_FALSE(gv::deltaRefOk({}, {-1, -1}));
    EXPECT_TRUE(gv::deltaRefOk({}, {-2, -1}));
}

// The parent curve is 10*log10 of a weighted mean of 10^(L/10). With weights 10 and 30 seconds:
// (10*0.01 + 30*0.1)/40 = 3.1/40, about -11.1 dB. Without any duration the weights are equal:
// (0.01 + 0.1)/2 = 0.055. In these cases a finite positive duration turns weighting on, sections
// without one then weigh nothing, and the parent's seconds become their sum or 0. A 293-point
// section is left out completely, even when it has a duration. Points below the no-data cutoff
// (-1000 here) are skipped one by one, but their section's seconds still count toward the 40.
TEST(TraceModel, RefreshParentAveragesSectionPowerByDuration)
{
    constexpr int j = 100;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Section
    {
        double level;
        double seconds;
        int size;
    };

    struct Case
    {
        const char* what;
        std::vector<Section> sections;
        double expected;
        double seconds;
    };

    const Case cases[] = {
        {"weighted by seconds",
         {{-20.0, 10.0, 294}, {-10.0, 30.0, 294}},
         10.0 * std::log10(3.1 / 40.0),
         40.0},
        {"equal weights without seconds",
         {{-20.0, 0.0, 294}, {-10.0, 0.0, 294}},
         10.0 * std::log10(0.055),
         0.0},
        {"zero-second section skipped", {{-20.0, 10.0, 294}, {-10.0, 0.0, 294}}, -20.0, 10.0},
        {"NaN-second section skipped", {{-20.0, 10.0, 294}, {-10.0, nan, 294}}, -20.0, 10.0},
        {"infinite seconds not a duration",
         {{-20.0, 1e300 * 1e300, 294}, {-10.0, 0.0, 294}},
         10.0 * std::log10(0.055),
         0.0},
        {"short curve ignored", {{-20.0, 10.0, 294}, {0.0, 30.0, 293}}, -20.0, 10.0},
        {"only short curve decides no weighting",
         {{-20.0, 0.0, 294}, {-10.0, 0.0, 294}, {0.0, 5.0, 100}},
         10.0 * std::log10(0.055),
         0.0},
        {"no data is skipped per point", {{-20.0, 10.0, 294}, {-1000.0, 30.0, 294}}, -20.0, 40.0},
        {"no data anywhere", {{-1000.0, 10.0, 294}, {-1500.0, 30.0, 294}}, gv::kNoData, 40.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        gv::Trace row;
        row.name = "Song";
        row.colour = 5;
        row.offset = 3.0;
        row.db = flat(-60.0);

        for (size_t k = 0; k < c.sections.size(); ++k)
        {
            gv::Trace s;
            s.db.assign(static_cast<size_t>(c.sections[k].size), c.sections[k].level);
            s.meta.seconds = c.sections[k].seconds;
            s.meta.origin = gv::TraceOrigin::Capture;
            s.meta.type = "AVG";
            s.meta.channel = k == 0 ? "MID" : "SIDE";
            s.meta.block = 8192;
            s.meta.samplerate = 48000.0;
            s.offset = 10.0;
            row.sections.push_back(s);
        }

        // Metadata comes from the first section (channel "MID"), while the row keeps its own name,
        // colour and offset. The sections' offset of 10 does not enter the mean.
        gv::refreshParent(row);

        ASSERT_EQ(row.db.size(), static_cast<size_t>(gv::kGridPoints));
        EXPECT_NEAR(row.db[j], c.expected, 1e-9);
        EXPECT_EQ(row.meta.channel, "MID");
        EXPECT_EQ(row.meta.origin, gv::TraceOrigin::Capture);
        EXPECT_EQ(row.meta.block, 8192);
        EXPECT_EQ(row.meta.seconds, c.seconds);
        EXPECT_EQ(row.name, "Song");
        EXPECT_EQ(row.colour, 5);
        EXPECT_EQ(row.offset, 3.0);
    }
}

TEST(TraceModel, RefreshParentLeavesFullPassAndUnusableRowsAlone)
{
    gv::Trace row;
    row.db = flat(-60.0);
    row.meta.origin = gv::TraceOrigin::Audio;
    row.meta.seconds = 12.0;
    row.sections.push_back(curveTrace(-10.0, 5.0));

    gv::Trace fullPass = row;
    fullPass.fullPass = true;
    const gv::Trace before = fullPass;
    // A full-pass row, a row whose only section is 10 points long, and a row with no sections all
    // come back identical.
    gv::refreshParent(fullPass);
    EXPECT_EQ(fullPass, before);

    gv::Trace shortOnly = row;
    shortOnly.sections[0].db.resize(10);
    const gv::Trace shortBefore = shortOnly;
    gv::refreshParent(shortOnly);
    EXPECT_EQ(shortOnly, shortBefore);

    gv::Trace none = row;
    none.sections.clear();
    const gv::Trace noneBefore = none;
    gv::refreshParent(none);
    EXPECT_EQ(none, noneBefore);

    // Points a section leaves without data do not pull the mean down.
    gv::Trace partial;
    partial.sections.push_back(curveTrace(-10.0, 5.0));
    partial.sections.push_back(curveTrace(-30.0, 5.0));
    partial.sections[0].db[7] = gv::kNoData;
    partial.sections[1].db[8] = gv::kNoData;
    partial.sections[0].db[9] = gv::kNoData;
    partial.sections[1].db[9] = gv::kNoData;
    gv::refreshParent(partial);
    // At point 7 only section 1 has data, so the mean is its -30. At point 9 neither section has
    // data, so the result is kNoData rather than a mean of nothing.
    EXPECT_NEAR(partial.db[7], -30.0, 1e-9);
    EXPECT_NEAR(partial.db[8], -10.0, 1e-9);
    EXPECT_EQ(partial.db[9], gv::kNoData);

    // An empty section list never asks for weighting by seconds.
    EXPECT_FALSE(gv::weightBySeconds({}));
    EXPECT_FALSE(gv::hasCurve(row.sections[0]));
    EXPECT_TRUE(gv::hasCurve(row));
}

class DeltaStripTest : public testing::Test
{
protected:
    // Row 0 is a plain curve at -30. Row 1 is the reference at -25 with offset -4.5. Row 2 has no
    // curve of its own, only one section at -40, so {2, 0} is a valid B while {2, -1} is not.
    DeltaStripTest()
    {
        rows.resize(3);
        rows[0] = curveTrace(-30.0);
        rows[1] = curveTrace(-25.0);
        rows[1].reference = true;
        rows[1].offset = -4.5;
        rows[2].sections.push_back(curveTrace(-40.0));
    }

    std::vector<double> strip(gv::TraceRef a, gv::TraceRef b, double liveSeconds = 10.0)
    {
        matched = 99.0;
        return gv::stripCurve(rows, {a, b}, live, liveSeconds, &matched);
    }

    std::vector<gv::Trace> rows;
    std::vector<double> live = flat(-20.0);
    double matched = 99.0;
};

// The strip is A - (B + matched). For live -20 against the star this is -20 - (-25 - 4.5) = 9.5,
// with matched taken from the star's offset. Naming row 1 directly gives the same result.
TEST_F(DeltaStripTest, LiveAgainstTheStarUsesTheStarOffset)
{
    for (gv::TraceRef b : {gv::kRefStar, gv::TraceRef{1, -1}})
    {
        const auto out = strip(gv::kRefLive, b);
        ASSERT_EQ(out.size(), static_cast<size_t>(gv::kGridPoints));
        EXPECT_EQ(matched, -4.5);
        EXPECT_NEAR(out[150], -20.0 - (-25.0 - 4.5), 1e-9);
    }

    // Too little live audio: no A curve, so nothing, and matched stays as it was.
    EXPECT_TRUE(strip(gv::kRefLive, gv::kRefStar, 2.5).empty());
    EXPECT_EQ(matched, 99.0);

    live.clear();
    EXPECT_TRUE(strip(gv::kRefLive, gv::kRefStar).empty());
}

TEST_F(DeltaStripTest, ComputedMatchIsRoundedAndLimited)
{
    struct Case
    {
        double a;
        double b;
        double r;
    };

    const Case cases[] = {
        {-30.0, -40.0, 10.0}, {-30.0, -31.26, 1.3},  {-31.26, -30.0, -1.3}, {-30.0, -31.24, 1.2},
        {-10.0, -40.0, 24.0}, {-40.0, -10.0, -24.0}, {-95.0, -40.0, 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        rows[0].db = flat(c.a);
        rows[2].sections[0].db = flat(c.b);
        const auto out = strip({0, -1}, {2, 0});
        ASSERT_EQ(out.size(), static_cast<size_t>(gv::kGridPoints));
        EXPECT_NEAR(matched, c.r, 1e-12);
        EXPECT_NEAR(out[200], c.a - (c.b + c.r), 1e-9);
    }
}

// Indices 104 to 263 are the grid points from 100 Hz to 10 kHz. Only the 6 dB gap inside that band
// sets matched, not the 30 dB outside it, and the -120 dip in A does not move it either. Output
// point 180 is then -30 - (-36 + 6) = 0.
TEST_F(DeltaStripTest, MatchLooksOnlyBetween100HzAnd10kHz)
{
    EXPECT_LT(gv::gridFrequency(103), 100.0);
    EXPECT_GE(gv::gridFrequency(104), 100.0);
    EXPECT_LE(gv::gridFrequency(263), 10000.0);
    EXPECT_GT(gv::gridFrequency(264), 10000.0);

    // B is 6 dB below A from 100 Hz to 10 kHz and 30 dB below beyond. Gaps of no data keep each stretch a
    // run of its own, so the 1/3-octave smoothing leaves the flat pieces as they are.
    auto& a = rows[0].db;
    auto& b = rows[2].sections[0].db;
    a = flat(-30.0);
    b = flat(-60.0);
    for (int j = 104; j <= 263; ++j)
        b[static_cast<size_t>(j)] = -36.0;
    b[103] = gv::kNoData;
    b[264] = gv::kNoData;
    for (int j = 130; j < 135; ++j)
        b[static_cast<size_t>(j)] = gv::kNoData;
    a[199] = gv::kNoData;
    a[205] = gv::kNoData;
    for (int j = 200; j < 205; ++j)
        a[static_cast<size_t>(j)] = -120.0;

    const auto out = strip({0, -1}, {2, 0});
    EXPECT_NEAR(matched, 6.0, 1e-12);
    ASSERT_EQ(out.size(), static_cast<size_t>(gv::kGridPoints));
    EXPECT_EQ(out[132], gv::kNoData);
    EXPECT_NEAR(out[180], 0.0, 1e-9);
}

// A hidden A or a missing section sends the strip back to live against the star, with matched at
// -4.5. Once the star is hidden too, there is no result and matched is left at 99.
TEST_F(DeltaStripTest, UnusablePairsFallBackToLiveAgainstStar)
{
    rows[0].visible = false;
    const auto fallback = strip({0, -1}, {2, 0});
    EXPECT_EQ(matched, -4.5);
    EXPECT_EQ(fallback, strip(gv::kRefLive, gv::kRefStar));

    EXPECT_FALSE(strip({2, 5}, {2, 0}).empty());
    EXPECT_EQ(matched, -4.5);

    rows[1].visible = false;
    EXPECT_TRUE(strip({0, -1}, {2, 0}).empty());
    EXPECT_EQ(matched, 99.0);

    // A usable pair with the live mix as B is computed, not taken from the star.
    rows[1].visible = true;
    // With the star as A and live as B, matched is -25 - (-20) = -5 and the strip is 0. The star's
    // -4.5 offset is not applied on this path.
    const auto reversed = strip(gv::kRefStar, gv::kRefLive);
    EXPECT_NEAR(matched, -5.0, 1e-12);
    EXPECT_NEAR(reversed[150], 0.0, 1e-9);
}

// The result takes the shorter length, 293 points, and marks any point where either side lacks
// data. Point 22 is 9.5 as worked out above.
TEST_F(DeltaStripTest, ResultHasTheShorterLengthAndMarksGaps)
{
    live.resize(293);
    live[20] = gv::kNoData;
    rows[1].db[21] = gv::kNoData;
    const auto out = strip(gv::kRefLive, gv::kRefStar);
    ASSERT_EQ(out.size(), 293u);
    EXPECT_EQ(out[20], gv::kNoData);
    EXPECT_EQ(out[21], gv::kNoData);
    EXPECT_NEAR(out[22], 9.5, 1e-9);

    // {} gives the default live-against-star pair, and a null matched pointer is accepted, so
    // nothing is written back.
    EXPECT_NO_THROW(gv::stripCurve(rows, {}, live, 10.0, nullptr));
}
