/*
 * Tests the text formats behind the remote page. It covers parsing of HTTP request heads and
 * queries, key comparison and responses, and the head reader's time and size limits against a
 * scripted peer. It also covers the JSON for the list, view, history, traces and offsets, and the
 * colour tones for traces and sections. ScriptedSource stands in for a socket, so readRequestHead
 * runs on a fake clock with no network. Most JSON is parsed back with juce::JSON to check fields,
 * and a few outputs are compared byte for byte.
 */
#include "remote/RemoteColours.h"
#include "remote/RemoteHttp.h"
#include "remote/RemoteJson.h"
#include "remote/RemoteTraces.h"
#include "traces/TraceGrid.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
/** A scripted peer: each piece arrives after the given number of milliseconds. */
class ScriptedSource : public gvr::ByteSource
{
public:
    // Each piece has its arrival time in milliseconds on the fake clock, plus its text; next and
    // offset point at the piece being read and the position within it.
    std::vector<std::pair<uint32_t, std::string>> pieces;
    uint32_t clock = 0;
    size_t next = 0, offset = 0;

    bool stopRequested() const override { return false; }
    bool connected() const override { return true; }
    // Reports readable when the next piece arrives within the wait, and moves the clock to that
    // arrival (never backwards). Otherwise the whole wait passes. For example, at clock 50 with a
    // piece due at 1400, a 1000 ms wait returns 0 with the clock at 1050.
    int waitReadable(int ms) override
    {
        if (next < pieces.size() && pieces[next].first <= clock + (uint32_t) ms)
        {
            clock = std::max(clock, pieces[next].first);
            return 1;
        }
        clock += (uint32_t) ms;
        return 0;
    }
    // Expects a piece to remain: pieces[next] is indexed without a bound check. Each call copies
    // at most max bytes.
    int read(char* dest, int max) override
    {
        auto& text = pieces[next].second;
        const int n = std::min(max, (int) (text.size() - offset));
        std::memcpy(dest, text.data() + offset, (size_t) n);
        offset += (size_t) n;
        // Moving to the next piece once one is used up makes the following waitReadable test that
        // piece's arrival time.
        if (offset == text.size())
            ++next, offset = 0;
        return n;
    }
    uint32_t millis() const override { return clock; }
};

// A malformed text records a test failure that shows the text, and returns an empty var.
juce::var parsed(const std::string& text)
{
    juce::var v;
    EXPECT_TRUE(juce::JSON::parse(juce::String(text), v).wasOk()) << text;
    return v;
}
} // namespace

TEST(RemoteHttp, RequestLinesAndQueries)
{
    // In the query, "+" becomes a space and %2b a plus. The empty pair from "&&" is skipped, the
    // later id replaces the earlier one, "flag" with no "=" maps to empty, and %3D decodes to a
    // literal "=" inside the value.
    const auto r = gvr::parseRequestHead(
        "POST /cmd?k=AB%2bC+D&&id=7&do=source%3Dside&flag&id=8 HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->path, "/cmd");
    EXPECT_EQ(r->query, (std::map<std::string, std::string>{
                            {"k", "AB+C D"}, {"id", "8"}, {"do", "source=side"}, {"flag", ""}}));
    // intParameter gives 0 both for a value that is not a number and for a missing key.
    EXPECT_EQ(gvr::intParameter(*r, "id"), 8);
    EXPECT_EQ(gvr::intParameter(*r, "do"), 0);
    EXPECT_EQ(gvr::intParameter(*r, "none"), 0);

    // Each of these lacks a part of "METHOD /path HTTP/…" or has an extra or leading space. The
    // next check shows that any method word and HTTP version are accepted.
    for (const char* bad : {"GET /x", "GET /x HTTP", " GET /x HTTP/1.1", "GET x HTTP/1.1", "GET  HTTP/1.1",
                            "", "GET", "GET /x  HTTP/1.1"})
        EXPECT_FALSE(gvr::parseRequestHead(std::string(bad) + "\r\n\r\n")) << bad;
    EXPECT_TRUE(gvr::parseRequestHead("X / HTTP/2\r\n\r\n"));

    // Bad or truncated escapes stay literal, "%%41" keeps the first % and decodes the rest, %00
    // yields a real NUL byte, and multi-byte escapes give raw bytes.
    const std::pair<const char*, std::string> decoded[] = {
        {"a+b", "a b"},
        {"%41%4a%4A", "AJJ"},
        {"%", "%"},
        {"%4", "%4"},
        {"50%", "50%"},
        {"%zz", "%zz"},
        {"%%41", "%A"},
        {"%00x", std::string("\0x", 2)},
        {"%e2%98%85", "\xe2\x98\x85"},
    };
    for (const auto& [in, out] : decoded)
        EXPECT_EQ(gvr::detail::urlDecode(in), out) << in;

    // Keys must match in length and in every byte. A trailing NUL, one character fewer, a megabyte
    // of text and an empty string all fail.
    EXPECT_TRUE(gvr::keysEqual("ABCDEFGH", "ABCDEFGH"));
    EXPECT_FALSE(gvr::keysEqual("ABCDEFGJ", "ABCDEFGH"));
    EXPECT_FALSE(gvr::keysEqual("ABCDEFG", "ABCDEFGH"));
    EXPECT_FALSE(gvr::keysEqual(std::string("ABCDEFGH\0", 9), "ABCDEFGH"));
    EXPECT_FALSE(gvr::keysEqual(std::string(1 << 20, 'A'), "ABCDEFGH"));
    EXPECT_FALSE(gvr::keysEqual("", "ABCDEFGH"));

    // Every response carries Content-Length, Cache-Control: no-store and Connection: close; status
    // 500 is given the reason "Error".
    EXPECT_EQ(gvr::httpResponse(204, "text/plain", ""),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(gvr::httpResponse(500, "a", "xyz").substr(0, 19), "HTTP/1.1 500 Error\r");
    EXPECT_EQ(gvr::sseEvent("gone", "{}"), "event: gone\ndata: {}\n\n");
}

TEST(RemoteHttp, TheHeadReaderKeepsItsLimits)
{
    // Each call makes a fresh source, so its clock starts at zero.
    const auto read = [](std::vector<std::pair<uint32_t, std::string>> pieces)
    {
        ScriptedSource source;
        source.pieces = std::move(pieces);
        return gvr::readRequestHead(source, 0);
    };
    // Reading stops at the blank line, and the body after it is left unread.
    EXPECT_EQ(read({{0, "GET / HTTP/1.1\r\n\r\nBODY"}}), std::string("GET / HTTP/1.1\r\n\r\n"));
    // A head whose last byte arrives at 1400 ms is read. One whose blank line arrives at 1700 ms
    // is refused, and so is one that never ends.
    EXPECT_EQ(read({{0, "GET / HTTP/1.1\r"}, {50, "\n\r"}, {1400, "\n"}}),
              std::string("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(read({{0, "GET / HTTP/1.1\r\n"}, {1700, "\r\n"}}));
    EXPECT_FALSE(read({{0, "GET / HTTP/1.1\r\n"}}));
    EXPECT_FALSE(read({{0, std::string(5000, 'a')}, {10, "\r\n\r\n"}}));
    // The line is 5 + 4080 + 9 = 4094 characters. The accepted head totals 4092 bytes and the
    // refused one 4098, so the size limit falls between them.
    const std::string line = "GET /" + std::string(4096 - 16, 'a') + " HTTP/1.1";
    EXPECT_TRUE(read({{0, line.substr(0, 4092 - 4) + "\r\n\r\n"}}));
    EXPECT_FALSE(read({{0, line + "\r\n\r\n"}}));
}

TEST(RemoteJson, ListViewAndHistory)
{
    EXPECT_EQ(gvr::listJson({}), "[]");
    EXPECT_EQ(gvr::listJson({{3, "Bass \xe2\x98\x85\t\"q\"\\"}, {9, "\xf0\x9f\x8e\xb5\xff"}}),
              "[{\"id\":3,\"name\":\"Bass "
              "\\u2605\\t\\\"q\\\"\\\\\"},{\"id\":9,\"name\":\"\\ud83c\\udfb5\\ufffd\"}]");

    gv::ViewSettings view;
    view.source = 9;
    view.freqLo = 20.1234567;
    gv::WarningSettings warnings;
    warnings.warnOn[2] = false;
    // The view JSON is compact, with no newlines and no spaces after ':' or ','. freqLo is written
    // to six decimals, so 20.1234567 becomes 20.123457.
    const auto text = gvr::viewJson(view, warnings, {20.0, 1000.5}, false);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_EQ(text.substr(0, 48), "{\"lang\":\"es\",\"hz\":[20,1000.5],\"freqLo\":20.123457");
    const auto v = parsed(text);
    EXPECT_EQ(v["source"].toString(), "ms");
    EXPECT_EQ((int) v["radarMinutes"], 5);
    EXPECT_EQ((double) v["lufsTarget"], -7.0);
    EXPECT_FALSE((bool) v["warnOn"][2]);
    EXPECT_EQ(v["warnTitles"][5].toString(), juce::String::fromUTF8("Din\xc3\xa1mica aplastada"));
    EXPECT_EQ(v["warnTitles"].size(), 6);

    // Whole numbers are written without a fraction, so 1.0 appears as 1.
    EXPECT_EQ(gvr::historyJson({}, true), "[]");
    EXPECT_EQ(gvr::historyJson({{4, 61.5, -6.25}, {17, 1.0, 2.0}}, true),
              "[{\"w\":4,\"t\":61.5,\"v\":-6.25,\"title\":\"LUFS over ceiling\"},"
              "{\"w\":17,\"t\":1,\"v\":2,\"title\":\"Wide lows\"}]");
}

TEST(RemoteJson, TracesListNamesColoursAndDelta)
{
    // Row 0 is hidden together with its section, row 1 is the starred reference, row 2 has a
    // hidden first section and a visible second one, and row 3 has no curve and stays out of the
    // list.
    std::vector<gv::Trace> rows(4);
    rows[0].visible = false; // hidden: its visible sections do not appear either
    rows[0].sections.resize(1);
    rows[0].sections[0].db.assign(gv::kGridPoints, -10.0);
    rows[1].name = "Ref";
    rows[1].reference = true;
    rows[1].db.assign(gv::kGridPoints, -20.04);
    rows[1].db[0] = gv::kNoData;
    rows[1].offset = 1.25;
    rows[1].opacity = 1.7;
    rows[2].colour = 10;
    rows[2].db.assign(gv::kGridPoints, -30.0);
    rows[2].sections.resize(2);
    rows[2].sections[1].db.assign(gv::kGridPoints, -31.0);
    rows[2].sections[1].offset = -0.04;
    rows[2].sections[0].db.assign(gv::kGridPoints, -32.0);
    rows[2].sections[0].visible = false;

    // Expected results: offset 1.25 is shown as 1.3, opacity 1.7 is capped at 1, kNoData becomes
    // null, -20.04 becomes -20, and -0.04 is never written as "-0". The delta names pair {2, 1} as
    // trace · section against the star.
    const auto text = gvr::tracesJson(rows, {{2, 1}, {-1, -1}}, 0, true, 0, true);
    const auto v = parsed(text);
    EXPECT_TRUE((bool) v["filled"]);
    ASSERT_EQ(v["list"].size(), 3);
    EXPECT_EQ(v["list"][0]["name"].toString(), juce::String::fromUTF8("\xe2\x98\x85 Ref"));
    EXPECT_EQ(v["list"][0]["col"].toString(), "#2f7bff");
    EXPECT_TRUE((bool) v["list"][0]["star"]);
    EXPECT_EQ((double) v["list"][0]["off"], 1.3);
    EXPECT_EQ((double) v["list"][0]["op"], 1.0);
    EXPECT_TRUE(v["list"][0]["db"][0].isVoid());
    EXPECT_EQ((double) v["list"][0]["db"][1], -20.0);
    EXPECT_EQ(v["list"][0]["db"].size(), gv::kGridPoints);
    EXPECT_EQ(v["list"][1]["name"].toString(), "SECTION 2");
    EXPECT_TRUE((bool) v["list"][1]["sec"]);
    EXPECT_FALSE((bool) v["list"][1]["star"]);
    EXPECT_EQ(v["list"][1]["col"].toString(),
              juce::String::formatted("#%06x", (unsigned) gvr::sectionTone(gvr::traceColour(0, 2), 1, 0)));
    EXPECT_EQ(v["list"][2]["name"].toString(), "TRACE 3");
    EXPECT_EQ(v["list"][2]["col"].toString(), "#a05cff");
    EXPECT_EQ(text.find("\"off\":-0"), std::string::npos);

    EXPECT_EQ(v["delta"]["a"].toString(), juce::String::fromUTF8("TRACE 3 \xc2\xb7 SECTION 2"));
    EXPECT_EQ(v["delta"]["b"].toString(), juce::String::fromUTF8("\xe2\x98\x85 Ref"));
    EXPECT_FALSE((bool) v["delta"]["liveA"]);
    EXPECT_EQ(gvr::offsetsJson(rows), "{\"off\":[1.3,0,0]}");

    // B hidden: the reset pair (live, star) is described instead; star hidden too: null.
    rows[2].visible = false;
    // With row 2 hidden, pair {2, 1} cannot be shown, so the reset pair of live against the star
    // is described instead. In these calls, as with tracesDetail::name given false, the labels
    // come out in Spanish.
    const auto reset = parsed(gvr::tracesJson(rows, {{2, 1}, {-1, -1}}, 3, false, 4, false));
    EXPECT_EQ(reset["delta"]["a"].toString(), "MEZCLA EN VIVO");
    EXPECT_TRUE((bool) reset["delta"]["liveA"]);
    EXPECT_EQ(reset["delta"]["colA"].toString(), "#0f0d0a");
    EXPECT_EQ(reset["delta"]["colB"].toString(), "#1f5fd6");
    rows[1].visible = false;
    EXPECT_TRUE(parsed(gvr::tracesJson(rows, {{2, 1}, {-1, -1}}, 3, false, 4, false))["delta"].isVoid());
    EXPECT_EQ(gvr::tracesDetail::name(rows, {2, 0}, false), "SECCI\xc3\x93N 1");
    EXPECT_EQ(gvr::tracesDetail::name(rows, {3, -1}, false), "HUELLA 4");
}

TEST(RemoteJson, OffsetsRoundTheirHalvesAwayFromZero)
{
    // Dividing by a step of 0.1 turns several of these ties into x.4999… and rounds them the other way.
    const std::vector<std::pair<double, std::string>> cases{
        {0.15, "0.2"},   {-0.15, "-0.2"}, {0.25, "0.3"}, {-29.65, "-29.7"}, {1.05, "1.1"},
        {-0.35, "-0.4"}, {23.95, "24"},   {0.04, "0"},   {-0.04, "0"},      {-23.45, "-23.5"}};
    // Every row gets a curve so that it is listed; the same rounding must appear both in
    // offsetsJson and in each row's "off".
    std::vector<gv::Trace> rows(cases.size());
    std::string expected = "{\"off\":[";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        rows[i].db.assign(gv::kGridPoints, -20.0);
        rows[i].offset = cases[i].first;
        expected += (i > 0 ? "," : "") + cases[i].second;
    }
    EXPECT_EQ(gvr::offsetsJson(rows), expected + "]}");

    const auto list = parsed(gvr::tracesJson(rows, {}, 0, false, 0, true))["list"];
    ASSERT_EQ(list.size(), (int) cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ((double) list[(int) i]["off"], std::stod(cases[i].second)) << cases[i].first;
}

TEST(RemoteColours, SectionTonesRepeatEveryFiveAndStayInGamut)
{
    // For every theme and colour, tones repeat every five sections and negative indices wrap (−1
    // matches 4). Five consecutive tones must all differ.
    for (int theme = 0; theme < 5; ++theme)
        for (int c = 0; c < 8; ++c)
        {
            const auto base = gvr::traceColour(theme, c);
            EXPECT_EQ(gvr::sectionTone(base, 5, theme), gvr::sectionTone(base, 0, theme));
            EXPECT_EQ(gvr::sectionTone(base, -1, theme), gvr::sectionTone(base, 4, theme));
            std::set<uint32_t> tones;
            for (int k = 0; k < 5; ++k)
                tones.insert(gvr::sectionTone(base, k, theme));
            EXPECT_EQ(tones.size(), 5u);
        }
    // A grey keeps its chroma of zero: only the lightness moves.
    const auto grey = gvr::sectionTone(0x808080, 2, 0);
    EXPECT_EQ(grey >> 16, (grey >> 8) & 0xff);
    EXPECT_EQ(grey & 0xff, (grey >> 8) & 0xff);
    // Theme 9, colour 12 and the negative live index all lie outside the ranges looped over above,
    // yet each still maps to a fixed colour.
    EXPECT_EQ(gvr::traceColour(9, 12), 0xd06a00u);
    EXPECT_EQ(gvr::liveColour(-3), 0xe8d6a4u);
}
