/*
 * Encodes snapshots with gvr::encodeFrame and reads them back with FrameReader to pin the binary
 * format down. Curves travel as int16 in hundredths of a dB, with -24000 for missing data, and
 * scope points travel as int8 pairs. Header flags mark each optional block, and out-of-range
 * values and counts are clamped. Base64 is checked against known vectors and against juce's
 * decoder.
 */
#include "FrameDecoder.h"
#include "LiveProcessor.h"
#include "RemoteTestSupport.h"
#include "remote/RemoteFrame.h"
#include "traces/DeltaStrip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gvtest;

namespace
{
/** A value as the frame carries it, back in dB, for a value the frame can hold. */
void expectCurve(const std::vector<int16_t>& got, const std::vector<double>& want, size_t n, const char* what)
{
    // An entry beyond want, or a NaN, must be the -24000 fill. Any other entry must lie within
    // half a hundredth of want, clamped to ±327.67 dB.
    ASSERT_EQ(got.size(), n) << what;
    for (size_t i = 0; i < n; ++i)
    {
        if (i >= want.size() || std::isnan(want[i]))
            EXPECT_EQ(got[i], -24000) << what << " " << i;
        else
            EXPECT_NEAR(got[i] / 100.0, std::clamp(want[i], -327.67, 327.67), 0.005 + 1e-9)
                << what << " " << i;
    }
}
} // namespace

TEST(RemoteFrame, EveryBlockOfALiveSnapshotSurvivesTheRoundTrip)
{
    RemoteHome home("127.0.0.1", kTestKey, false);
    LiveProcessor live;
    // These settings are meant to fill every optional block, as the asserts below require before
    // the flags are checked.
    live.changeView(
        [](gv::ViewSettings& v)
        {
            v.multi = true;
            v.multiSrc = 0b11111;
            v.earModel = true;
            v.type2 = 1;
        });
    const auto& s = live.feed(4.0, {kPink, -12.0}, {kPink, -14.0});

    // A trace pair to compare live with: a row made from the live curve, as the star.
    std::vector<gv::Trace> rows(2);
    rows[0].db.assign(gv::kGridPoints, -30.0);
    rows[0].reference = true;
    rows[1].db.assign(gv::kGridPoints, -40.0);
    rows[1].db[10] = gv::kNoData;
    // The pair compares row 1 with row 0, the star; stripCurve writes the matched level into
    // strip.matched.
    gv::DeltaPair pair{{1, -1}, {0, -1}};
    gvr::Strip strip;
    strip.range = 12;
    strip.db = gv::stripCurve(rows, pair, s.liveAvg, s.liveSeconds, &strip.matched);
    ASSERT_FALSE(strip.db.empty());

    ASSERT_FALSE(s.db.empty());
    ASSERT_FALSE(s.db2.empty());
    ASSERT_FALSE(s.second.empty());
    ASSERT_FALSE(s.mask.empty());
    ASSERT_FALSE(s.multi.empty());
    ASSERT_FALSE(s.scope.empty());

    const auto f = decodeFrame(gvr::encodeFrame(s, strip));
    EXPECT_EQ(f.version, 1);
    EXPECT_EQ(f.flags, 1 | 2 | 4 | 8 | 16 | 32);

    // The sixteen meters are listed in frame order and compared exactly after narrowing to float.
    const double meters[16] = {s.corr,        s.bandCorr[0], s.bandCorr[1], s.bandCorr[2],
                               s.monoLoss[0], s.monoLoss[1], s.monoLoss[2], s.peakDb,
                               s.rmsDb,       s.crestDb,     s.truePeakDb,  s.maxTruePeakDb,
                               s.momentary,   s.shortTerm,   s.integrated,  s.dr};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(f.meters[(size_t) i], (float) meters[i]) << i;
    for (size_t k = 0; k < 6; ++k)
    {
        // Bit k of active mirrors warning k, and the bits from 6 upward stay clear.
        EXPECT_EQ(((f.active >> k) & 1) != 0, s.warns[k].active);
        EXPECT_EQ(f.warns[k].band, (uint8_t) s.warns[k].band);
        EXPECT_EQ(f.warns[k].lo, (float) s.warns[k].lo);
        EXPECT_EQ(f.warns[k].hi, (float) s.warns[k].hi);
    }
    EXPECT_EQ(f.active >> 6, 0u);

    const size_t n = s.db.size();
    expectCurve(f.db, s.db, n, "db");
    expectCurve(f.db2, s.db2, n, "db2");
    expectCurve(f.second, s.second, n, "second");
    expectCurve(f.mask, s.mask, n, "mask");

    // Only every other scope point is sent (the even indices), so there are ceil(size / 2) pairs.
    // Each component is clamped to ±1 and scaled by 127.
    ASSERT_EQ(f.scope.size(), (s.scope.size() + 1) / 2);
    for (size_t i = 0; i < f.scope.size(); ++i)
    {
        EXPECT_NEAR(f.scope[i].first / 127.0, std::clamp(s.scope[2 * i].mid, -1.0f, 1.0f), 0.5 / 127 + 1e-6);
        EXPECT_NEAR(f.scope[i].second / 127.0, std::clamp(s.scope[2 * i].side, -1.0f, 1.0f),
                    0.5 / 127 + 1e-6);
    }

    EXPECT_EQ(f.radarPos, (uint16_t) s.radarPos);
    std::vector<double> radar(s.radar.begin(), s.radar.end());
    expectCurve(f.radar, radar, radar.size(), "radar");
    EXPECT_EQ(f.radar.size(), 720u);

    ASSERT_EQ(f.multi.size(), s.multi.size());
    for (size_t m = 0; m < s.multi.size(); ++m)
    {
        EXPECT_EQ(f.multi[m].source, s.multi[m].source);
        expectCurve(f.multi[m].db, s.multi[m].main, n, "multi");
    }

    ASSERT_TRUE(f.hasStrip);
    EXPECT_EQ(f.range, 12);
    EXPECT_NEAR(f.matched / 100.0, strip.matched, 0.005);
    ASSERT_EQ(f.strip.size(), strip.db.size());
    for (size_t i = 0; i < strip.db.size(); ++i)
    {
        // Gaps in the strip are -32768, which differs from the -24000 fill used for curves.
        if (gv::hasData(strip.db[i]))
            EXPECT_NEAR(f.strip[i] / 100.0, strip.db[i], 0.005) << i;
        else
            EXPECT_EQ(f.strip[i], -32768) << i;
    }
}

TEST(RemoteFrame, ClampsSentinelsAndCountsFollowTheFormat)
{
    gv::Snapshot s;
    s.stereo = false;
    // Traced values: -1000 clamps to -32767, NaN becomes -24000, 1e9 becomes 32767, ±0.005 rounds
    // away from zero to ±1, -3.214 becomes -321 and 12.345 becomes 1235.
    s.db = {-1000.0, std::numeric_limits<double>::quiet_NaN(), 1e9, -0.005, 0.005, -3.214, 12.345};
    s.second = {1.0, 2.0};                   // shorter than db: padded with -240 dB
    s.mask = std::vector<double>(20, -10.0); // longer: cut
    s.radar = {-100.0f, -23.456f};
    // Only the low 16 bits are sent: 0x12345 becomes 0x2345.
    s.radarPos = 0x12345;
    // Points 0 and 2 are kept. 0.5 becomes 64, 2 clamps to 127 and the NaN side becomes 0, while
    // (9, 9) at index 1 is dropped.
    s.scope = {{0.5f, -0.5f}, {9.0f, 9.0f}, {2.0f, std::numeric_limits<float>::quiet_NaN()}};
    // Band 0x102 keeps only its low byte, 2.
    s.warns[2] = {true, 0x102, 250.0, 4000.0};
    // The 300 multi curves are capped at 255. Curve 254 sits at -127 dB, which is -12700, and each
    // curve is cut to db's length of 7.
    for (int m = 0; m < 300; ++m)
        s.multi.push_back({m % 5, std::vector<double>(7, -m * 0.5), {}, {}});

    gvr::Strip strip;
    // A range of 400 saturates to 255, and -3 becomes 0. Matched -1.235 becomes -124. In the
    // strip, -999 and NaN both give the gap value, while -998 clamps to -32767.
    strip.range = 400;
    strip.matched = -1.235;
    strip.db = {-999.0, -998.0, std::numeric_limits<double>::quiet_NaN()};

    const auto f = decodeFrame(gvr::encodeFrame(s, strip));
    EXPECT_EQ(f.flags, 4 | 8 | 16 | 32);
    EXPECT_TRUE(f.db2.empty());
    EXPECT_EQ(f.db, (std::vector<int16_t>{-32767, -24000, 32767, -1, 1, -321, 1235}));
    EXPECT_EQ(f.second, (std::vector<int16_t>{100, 200, -24000, -24000, -24000, -24000, -24000}));
    EXPECT_EQ(f.mask.size(), 7u);
    EXPECT_EQ(f.radar, (std::vector<int16_t>{-10000, -2346}));
    EXPECT_EQ(f.radarPos, 0x2345);
    EXPECT_EQ(f.scope, (std::vector<std::pair<int8_t, int8_t>>{{64, -64}, {127, 0}}));
    EXPECT_EQ(f.active, 4u);
    EXPECT_EQ(f.warns[2].band, 2);
    EXPECT_EQ(f.warns[2].lo, 250.0f);
    ASSERT_EQ(f.multi.size(), 255u);
    EXPECT_EQ(f.multi[254].source, 254 % 5);
    EXPECT_EQ(f.multi[254].db[0], -12700);
    EXPECT_EQ(f.range, 255);
    EXPECT_EQ(f.matched, -124);
    EXPECT_EQ(f.strip, (std::vector<int16_t>{-32768, -32767, -32768}));

    // Nothing but meters, warnings, scope and radar; an empty strip still carries range and match.
    gv::Snapshot empty;
    strip.db.clear();
    strip.range = -3;
    const auto g = decodeFrame(gvr::encodeFrame(empty, strip));
    EXPECT_EQ(g.flags, 1 | 32);
    EXPECT_TRUE(g.db.empty() && g.db2.empty() && g.multi.empty() && g.strip.empty());
    EXPECT_EQ(g.range, 0);
    EXPECT_EQ(g.meters[7], -240.0f);
    // With n = 0 the fixed part is 1 + 1 + 2 + 64 + 4 + 6·9 = 126 bytes. The scope count, radarPos
    // and radar count add 6, for 132 in all.
    EXPECT_EQ(gvr::encodeFrame(empty, std::nullopt).size(), 126u + 2 + 4);
}

TEST(RemoteFrame, Base64IsStandardWithPadding)
{
    // These are the RFC 4648 test vectors, plus bytes that produce '+' and '/', which confirms the
    // standard alphabet rather than the URL-safe one.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0xfb, 0xff, 0xbf}, "+/+/"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(gvr::base64(bytes), text);

    // Bytes i·7 mod 256 cover every value over 1000 bytes, and juce's decoder must give each one
    // back.
    std::vector<uint8_t> all(1000);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = (uint8_t) (i * 7);
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE(juce::Base64::convertFromBase64(decoded, gvr::base64(all)));
    EXPECT_EQ(decoded.getDataSize(), all.size());
    EXPECT_EQ(std::memcmp(decoded.getData(), all.data(), all.size()), 0);
}
