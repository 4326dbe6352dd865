/*
 * Tests how traces become text and come back: writing a trace or set as text, parsing numbers,
 * keys, sections and two-column data back, the limits on names, sections, traces and file size,
 * and file writes that replace the target in one step and leave no temporary behind. Fixture tests
 * work in a scratch folder that is removed after each test; the TraceText tests work on strings
 * only. Further tests find the trace folder from HOME and the XDG user-dirs file, and place a
 * loaded set into blank rows while the capture and take rows are skipped.
 */
#include "ScratchFolder.h"
#include "traces/SourceTokens.h"
#include "traces/Trace.h"
#include "traces/TraceFiles.h"
#include "traces/TraceFunctions.h"
#include "traces/TraceGrid.h"
#include "traces/TraceSet.h"
#include "traces/TraceText.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

/** A smooth curve with the slopes of real spectra (well under 1 dB between neighbouring points). */
std::vector<double> musicCurve()
{
    // The slope is -0.08 dB a point plus a sine of amplitude 3 with period 2π·9 ≈ 56.5 points. The
    // largest step between neighbours is about 0.08 + 3/9 ≈ 0.41 dB.
    std::vector<double> db(gv::kGridPoints);
    for (int j = 0; j < gv::kGridPoints; ++j)
        db[static_cast<size_t>(j)] = -20.0 - 0.08 * j + 3.0 * std::sin(j / 9.0);
    return db;
}

// A flat curve at `level` on every grid point.
gv::Trace curveTrace(const std::string& name, double level)
{
    gv::Trace t;
    t.name = name;
    t.db.assign(gv::kGridPoints, level);
    return t;
}

std::string readAll(const juce::File& f)
{
    return f.loadFileAsString().toStdString();
}

/** A scratch folder under the system temp folder, removed after each test. */
class TraceFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = gvtest::makeScratchFolder("grivo_trace_files");
        ASSERT_TRUE(dir.isDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    // Writes the raw bytes, so a BOM, CR and NUL characters reach the file unchanged.
    juce::File write(const std::string& name, const std::string& text)
    {
        const auto f = dir.getChildFile(name);
        f.replaceWithData(text.data(), text.size());
        return f;
    }

    juce::File dir;
};

TEST(TraceText, BlockIsWrittenByteForByte)
{
    gv::Trace t;
    t.name = "Ref mix";
    t.meta.origin = gv::TraceOrigin::Capture;
    t.meta.type = "AVG";
    t.meta.seconds = 185.3;
    t.meta.block = 8192;
    t.meta.window = "Hann";
    t.meta.samplerate = 48000.0;
    t.meta.channel = "L+R";
    // Points without data are not written, so only three data lines follow "# hz dB".
    t.db.assign(gv::kGridPoints, gv::kNoData);
    t.db[0] = -61.27;
    t.db[1] = -60.9;
    // Points 0, 1 and 293 lie at 5.000, 5.147 and 23661.623 Hz. Levels get two decimals, and
    // -1.005 prints as -1.00 because its nearest double is a little smaller in magnitude.
    t.db[293] = -1.005;

    EXPECT_EQ(gv::traceToText(gv::kTraceHeader, t),
              "# Grivo trace 1\nname: Ref mix\norigin: CAPTURE\ntype: AVG\n"
              "seconds: 185.3\nblock: 8192\nwindow: Hann\n"
              "samplerate: 48000\nchannel: L+R\noffset: 0.00\n# hz dB\n"
              "5.000 -61.27\n5.147 -60.90\n23661.623 -1.00\n");

    gv::Trace s;
    // 40 'x' followed by CR LF. The replace below swaps characters 3 and 4 for another CR LF.
    s.name = std::string(40, 'x') + "\r\n";
    s.name.replace(3, 2, "\r\n");
    s.offset = -3.5;
    s.fullPass = true;
    s.source = 5;
    s.meta.origin = static_cast<gv::TraceOrigin>(9);
    // The expected text shows that CR and LF become spaces, trailing ones are trimmed, and names
    // are cut to 32 characters ("xxx  " plus 27 'x'). It also shows that an origin out of range is
    // written as NONE and that source 5 is written as M+S. The fullpass and source lines appear
    // here but not in the first trace.
    EXPECT_EQ(gv::traceToText(gv::kSectionHeader, s),
              "# section\nname: xxx  " + std::string(27, 'x') +
                  "\norigin: NONE\ntype: \nseconds: 0.0\nblock: 0\n"
                  "window: \nsamplerate: 0\nchannel: \noffset: -3.50\n"
                  "fullpass: 1\nsource: M+S\n# hz dB\n");
}

TEST(TraceText, ParseNumAcceptsOnlyOneWholeFiniteNumber)
{
    const struct
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1", true, 1.0},        {"+2.5", true, 2.5},    {"-3e2", true, -300.0}, {"1E-3", true, 0.001},
        {".5", true, 0.5},       {"-0.25", true, -0.25}, {"", false, 0},         {"+", false, 0},
        {"-", false, 0},         {"+-5", false, 0},      {"++5", false, 0},      {" 1", false, 0},
        {"1 ", false, 0},        {"1,5", false, 0},      {"1.5.2", false, 0},    {"inf", false, 0},
        {"-infinity", false, 0}, {"nan", false, 0},      {"1e999", false, 0},    {"0x10", false, 0},
        {"12dB", false, 0},      {"--1", false, 0}};

    for (const auto& c : cases)
    {
        // 42 marks the value left untouched on failure, which the second check confirms.
        double v = 42.0;
        EXPECT_EQ(gv::parseNum(c.text, v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 42.0) << c.text;
    }
}

TEST_F(TraceFilesTest, SavedRowReadsBackWithItsKeysAndCurve)
{
    gv::Trace row;
    row.name = "Ref mix";
    row.colour = 5;
    row.offset = 4.5;
    row.opacity = 0.5;
    row.visible = false;
    row.source = 3;
    row.fullPass = true;
    row.db = musicCurve();
    row.db[100] = gv::kNoData;
    for (int j = 250; j < gv::kGridPoints; ++j)
        row.db[static_cast<size_t>(j)] = gv::kNoData;
    // Seconds 185.34 and sample rate 44100.4 check the rounding on the way back: one decimal for
    // seconds and a whole number for the rate.
    row.meta = {gv::TraceOrigin::Capture, "AVG", "Kaiser-8", "MID", 185.34, 16384, 44100.4};

    gv::Trace withCurve = row;
    withCurve.name = "Verse";
    withCurve.fullPass = false;
    withCurve.source = 5;
    withCurve.sections.clear();
    gv::Trace withoutCurve;
    withoutCurve.name = "Empty";
    // Three sections, the middle one without a curve.
    row.sections = {withCurve, withoutCurve, withCurve};
    row.sections[2].name = "Chorus";
    row.sections[2].source = 2;

    const auto file = dir.getChildFile("row.gvh");
    ASSERT_TRUE(gv::saveTrace(row, file));

    const auto traces = gv::readTraceFile(file);
    ASSERT_EQ(traces.size(), 1u);
    const auto& back = traces[0];

    EXPECT_EQ(back.name, "Ref mix");
    EXPECT_EQ(back.meta.type, "AVG");
    EXPECT_EQ(back.meta.window, "Kaiser-8");
    EXPECT_EQ(back.meta.channel, "MID");
    EXPECT_NEAR(back.meta.seconds, 185.3, 1e-9);
    EXPECT_EQ(back.meta.block, 16384);
    EXPECT_EQ(back.meta.samplerate, 44100.0);
    // A trace read from disk reports File as its origin whatever it was saved with, and its offset
    // comes back as 0.
    EXPECT_EQ(back.meta.origin, gv::TraceOrigin::File);
    EXPECT_EQ(back.source, 3);
    EXPECT_TRUE(back.fullPass);
    EXPECT_EQ(back.offset, 0.0);

    ASSERT_EQ(back.db.size(), static_cast<size_t>(gv::kGridPoints));
    // Every point with data must come back within 0.01 dB. The run from point 250 up must stay
    // empty; the lone gap at point 100 is not checked.
    for (size_t j = 0; j < back.db.size(); ++j)
    {
        if (gv::hasData(row.db[j]))
        {
            EXPECT_NEAR(back.db[j], row.db[j], 0.01) << j;
        }
        else if (j >= 250)
        {
            EXPECT_FALSE(gv::hasData(back.db[j])) << j;
        }
    }

    ASSERT_EQ(back.sections.size(), 2u) << "only the sections with a curve are written";
    EXPECT_EQ(back.sections[0].name, "Verse");
    EXPECT_EQ(back.sections[0].source, -1) << "a section cannot measure M+S";
    EXPECT_EQ(back.sections[1].name, "Chorus");
    EXPECT_EQ(back.sections[1].source, 2);
    EXPECT_FALSE(back.sections[1].fullPass);
    EXPECT_NEAR(back.sections[1].db[10], row.db[10], 0.01);
}

TEST_F(TraceFilesTest, RowWithoutDataWritesNothing)
{
    gv::Trace row;
    row.name = "Named only";
    row.sections.resize(2);
    const auto file = dir.getChildFile("none.gvh");

    // A name and two empty sections are not data, so nothing is saved and no file is created.
    EXPECT_FALSE(gv::saveTrace(row, file));
    EXPECT_FALSE(file.exists());
}

TEST_F(TraceFilesTest, TwoColumnFilesLoadWithEverySeparator)
{
    const char* separators[] = {",", ";", "\t", " ", "  \t ", ", "};

    for (const auto* sep : separators)
    {
        const std::string s = sep;
        // Each variant has a UTF-8 BOM, a text header line, a CRLF line end, a three-column line,
        // a trailing comment and a blank line. Only the three two-column rows give points.
        const std::string text = "\xEF\xBB\xBF"
                                 "Frequency" +
                                 s + "Level\r\n" + "20" + s + "-30\r\n" + "10 20 30\n" + "1000" + s +
                                 "-40 # a comment\n" + "\n" + "20000" + s + "-45\n";
        const auto traces = gv::readTraceFile(write("measured mic.csv", text));

        ASSERT_EQ(traces.size(), 1u) << "separator '" << s << "'";
        const auto& t = traces[0];
        EXPECT_EQ(t.name, "measured mic");
        EXPECT_EQ(t.meta.origin, gv::TraceOrigin::File);

        for (int j = 0; j < gv::kGridPoints; ++j)
        {
            const double f = gv::gridFrequency(j);
            const double v = t.db[static_cast<size_t>(j)];

            // Data reaches only grid points within about 0.1 % of the 20 Hz and 20 kHz end points.
            // Between points, levels are linear in dB over log frequency: at about 141 Hz, halfway
            // in log terms from 20 Hz to 1 kHz, the level is -35 dB.
            if (f < 19.98 || f > 20020.0)
                EXPECT_EQ(v, gv::kNoData) << f;
            else if (f <= 20.0)
                EXPECT_EQ(v, -30.0) << f;
            else if (f >= 20000.0)
                EXPECT_EQ(v, -45.0) << f;
            else if (f <= 1000.0)
                EXPECT_NEAR(v, -30.0 - 10.0 * std::log(f / 20.0) / std::log(50.0), 1e-9) << f;
            else
                EXPECT_NEAR(v, -40.0 - 5.0 * std::log(f / 1000.0) / std::log(20.0), 1e-9) << f;
        }
    }
}

TEST(TraceText, ParserRulesForHeadersKeysAndData)
{
    // The parser rules are checked key by key. A later header version still starts a trace, and
    // "name :" with a space before the colon is not a key. Values are trimmed, a bad number is
    // ignored, and block is held to 1,000,000. Lower-case "mid" and "yes" are not accepted, and
    // unknown keys are ignored. The 0 Hz point is dropped.
    const std::string text = "# Grivo trace 7 from the future\n"
                             "name :   not a key\n"
                             "name:   Padded name  \n"
                             "origin: CAPTURE\n"
                             "offset: 6\n"
                             "seconds: ten\n"
                             "block: 9999999\n"
                             "samplerate: 1e5\n"
                             "type: MAX\n"
                             "fullpass: yes\n"
                             "source: mid\n"
                             "unknown: 3\n"
                             "100 -10\n"
                             "1000 -20\n"
                             "500 -400\n"
                             "0 -10\n"
                             "# Grivo trace 1\n"
                             "name: Second\n"
                             "seconds: -4\n"
                             "block: 8192.9\n"
                             "source: SIDE\n"
                             "fullpass: 1\n"
                             "50 -1\n"
                             "60 -2\n";
    const auto traces = gv::parseTraces(text);
    ASSERT_EQ(traces.size(), 2u);

    const auto& a = traces[0];
    EXPECT_EQ(a.name, "Padded name");
    EXPECT_EQ(a.meta.origin, gv::TraceOrigin::File);
    EXPECT_EQ(a.offset, 0.0);
    EXPECT_EQ(a.meta.seconds, 0.0);
    EXPECT_EQ(a.meta.block, 1000000);
    EXPECT_EQ(a.meta.samplerate, 100000.0);
    EXPECT_EQ(a.meta.type, "MAX");
    EXPECT_FALSE(a.fullPass);
    EXPECT_EQ(a.source, -1);
    int withData = 0;
    for (double v : a.db)
        withData += gv::hasData(v) ? 1 : 0;
    // 100 Hz to 1 kHz is log2(10) ≈ 3.32 octaves, and at 24 points an octave that is 80 points.
    EXPECT_EQ(withData, 80) << "only 100 Hz to 1 kHz (3.3 octaves) holds data";

    const auto& b = traces[1];
    EXPECT_EQ(b.name, "Second");
    EXPECT_EQ(b.meta.seconds, 0.0);
    // A negative duration reads as 0, and block 8192.9 reads as 8192.
    EXPECT_EQ(b.meta.block, 8192);
    EXPECT_EQ(b.source, 4);
    EXPECT_TRUE(b.fullPass);
}

TEST(TraceText, SectionsAttachToTheLastTraceWithinTheLimits)
{
    const std::string points = "100 -10\n200 -20\n";
    // A section before any trace becomes a trace of its own, and its M+S source is refused.
    std::string text = "# section\nname: Orphan\nsource: M+S\n" + points;
    text += "# Grivo trace 1\nname: Parent\n";
    for (int s = 0; s < 18; ++s)
        text += "# section\nname: S" + std::to_string(s) + "\nseconds: 2\n" + points;
    text += "# section\nname: no curve\n";
    text += "# Grivo trace 1\nname: Lonely\n100 -10\n";

    const auto traces = gv::parseTraces(text);
    ASSERT_EQ(traces.size(), 2u) << "a trace with one point and no sections has no data";

    EXPECT_EQ(traces[0].name, "Orphan");
    EXPECT_EQ(traces[0].source, -1);
    // Of the 18 sections, the first kMaxSections are kept; the last one kept is S15, so the limit
    // is 16. The section with no curve is dropped too.
    ASSERT_EQ(traces[1].sections.size(), static_cast<size_t>(gv::kMaxSections));
    EXPECT_EQ(traces[1].sections.back().name, "S15");
    ASSERT_EQ(traces[1].db.size(), static_cast<size_t>(gv::kGridPoints)) << "combined from its sections";
    // Point 120 is 5 · 2^5 = 160 Hz. Between 100 Hz at -10 and 200 Hz at -20, the level is -10 -
    // 10 · log2(1.6) ≈ -16.78 dB.
    EXPECT_NEAR(traces[1].db[120], -10.0 - 10.0 * std::log2(1.6), 1e-9) << "160 Hz";
    // The parent's duration is the sum of its sections': 16 × 2 s.
    EXPECT_NEAR(traces[1].meta.seconds, 32.0, 1e-9);
}

TEST(TraceText, SeventyTracesReadAsSixtyFour)
{
    std::vector<gv::Trace> rows;
    for (int i = 0; i < 70; ++i)
        rows.push_back(curveTrace("T" + std::to_string(i), -i));

    const auto traces = gv::parseTraces(gv::setText(rows));
    ASSERT_EQ(traces.size(), static_cast<size_t>(gv::kMaxTraces));
    // Traces past kMaxTraces are dropped from the end, so the last kept is T63.
    EXPECT_EQ(traces.back().name, "T63");
}

TEST_F(TraceFilesTest, RefusedFilesGiveNoTraces)
{
    const std::string valid = "# Grivo trace 1\n100 -10\n200 -20\n";
    std::string atLimit = valid;
    // Padding with newlines brings the text to exactly the byte limit; one more byte is refused
    // below.
    atLimit.resize(static_cast<size_t>(gv::kMaxTraceFileBytes), '\n');

    EXPECT_EQ(gv::readTraceFile(write("limit.gvh", atLimit)).size(), 1u);
    EXPECT_TRUE(gv::readTraceFile(write("over.gvh", atLimit + "\n")).empty());
    EXPECT_TRUE(gv::readTraceFile(juce::File()).empty());
    EXPECT_TRUE(gv::readTraceFile(dir.getChildFile("missing.gvh")).empty());
    EXPECT_TRUE(gv::readTraceFile(dir).empty());
    EXPECT_TRUE(gv::readTraceFile(write("empty.gvh", "")).empty());
    EXPECT_TRUE(gv::readTraceFile(write("prose.txt", "Dear reader,\nno numbers here: 1 2 3\n")).empty());
    EXPECT_TRUE(gv::readTraceFile(write("binary.dat", std::string("\0\x01\xff\n", 4))).empty());
}

TEST_F(TraceFilesTest, FileNameNamesUnnamedRowsOnly)
{
    const auto file =
        write(std::string(40, 'n') + ".dat",
              "# Grivo trace 1\n100 -10\n200 -20\n# Grivo trace 1\nname: Kept\n100 -10\n200 -20\n");
    const auto traces = gv::readTraceFile(file);

    ASSERT_EQ(traces.size(), 2u);
    // An unnamed trace takes the file name without its extension, cut to 32 characters; a named
    // one keeps its own name.
    EXPECT_EQ(traces[0].name, std::string(32, 'n'));
    EXPECT_EQ(traces[1].name, "Kept");
}

TEST_F(TraceFilesTest, WriteReplacesTheTargetAndLeavesNothingElse)
{
    const auto target = dir.getChildFile("new/folder/set.gvhs");

    // An empty text is refused and creates no file.
    EXPECT_FALSE(gv::writeText(target, ""));
    EXPECT_FALSE(target.exists());

    // Missing parent folders are created.
    ASSERT_TRUE(gv::writeText(target, "first\n"));
    ASSERT_TRUE(gv::writeText(target, "second\n"));
    EXPECT_EQ(readAll(target), "second\n");
    // One entry is counted both without and with hidden files, so no hidden temporary is left
    // beside the target.
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(
                  juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1);
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F(TraceFilesTest, FailedReplacementLeavesTheTargetAlone)
{
    const auto target = dir.getChildFile("busy.gvh");
    // A folder stands where the file should go, so the replacement must fail.
    ASSERT_TRUE(target.createDirectory().wasOk());
    ASSERT_TRUE(target.getChildFile("inside.txt").replaceWithText("keep"));

    EXPECT_FALSE(gv::writeText(target, "# Grivo trace 1\n"));
    EXPECT_EQ(readAll(target.getChildFile("inside.txt")), "keep");
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";
}

TEST_F(TraceFilesTest, WriteThatRunsOutOfSpaceNeverTouchesTheTarget)
{
    const auto target = dir.getChildFile("kept.gvh");
    ASSERT_TRUE(gv::writeText(target, "old content\n"));

    // The file size limit makes the write fail part way, as a full disk would.
    const std::string big(200000, 'x');
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that going over the limit makes the write return an error instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 20,000 bytes: a tenth of the 200,000 the write needs.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = gv::writeText(target, big);
    // The limit and handler are restored right after the write, before any check can end the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(target), "old content\n");
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1) << "no temporary left";

    // With the limit lifted, the same write succeeds in full.
    EXPECT_TRUE(gv::writeText(target, big));
    EXPECT_EQ(target.getSize(), 200000);
}

/** Points HOME at a scratch folder for the lifetime of the object. */
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& home)
    {
        // An empty saved value stands for "HOME was unset", and the destructor unsets it again.
        if (const char* h = std::getenv("HOME"))
            saved = h;
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (saved.empty())
            unsetenv("HOME");
        else
            setenv("HOME", saved.c_str(), 1);
    }

private:
    std::string saved;
};

TEST_F(TraceFilesTest, TraceFolderSitsBesideThePresetFolder)
{
    const ScopedHome home(dir);
    // With no user-dirs file, the folder sits under Documents in HOME.
    EXPECT_EQ(gv::traceFolder(), dir.getChildFile("Documents/Orlenfold/Grivo/Huellas"));

    ASSERT_TRUE(dir.getChildFile("Dokumente").createDirectory().wasOk());
    ASSERT_TRUE(dir.getChildFile(".config").createDirectory().wasOk());
    // XDG_DOCUMENTS_DIR is followed with $HOME expanded; the music entry has no effect.
    ASSERT_TRUE(dir.getChildFile(".config/user-dirs.dirs")
                    .replaceWithText("# user dirs\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));
    EXPECT_EQ(gv::traceFolder(), dir.getChildFile("Dokumente/Orlenfold/Grivo/Huellas"));
}

TEST_F(TraceFilesTest, SetLoadsIntoBlankRowsOnlyUpToSixtyFour)
{
    std::vector<gv::Trace> fileRows;
    for (int i = 0; i < 70; ++i)
        fileRows.push_back(curveTrace("T" + std::to_string(i), -i));
    const auto file = dir.getChildFile("seventy.gvhs");
    ASSERT_TRUE(gv::writeText(file, gv::setText(fileRows)));

    auto traces = gv::readTraceFile(file);
    const int found = static_cast<int>(traces.size());
    EXPECT_EQ(found, 64);

    // Rows 1, 4, 5 and 8 each hold something (a curve, a name, a source, a section), so they are
    // not blank and must be kept.
    std::vector<gv::Trace> rows(10);
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r].colour = static_cast<int32_t>(r % 8);
    rows[1] = curveTrace("Mine", -3.0);
    rows[1].colour = 1;
    rows[4].name = "Named";
    rows[5].source = 2;
    rows[8].sections.resize(1);
    const int captureRow = 6;
    const int takeRow = 30;

    // Blank rows take the parsed traces in order. The capture and take rows are skipped, and the
    // table grows to kMaxTraces rows: 64 minus those 6 leaves 58 rows.
    const auto placed = gv::placeTraceSet(rows, std::move(traces), captureRow, takeRow);

    std::vector<int> expected;
    for (int r = 0; r < gv::kMaxTraces; ++r)
        if (r != 1 && r != 4 && r != 5 && r != 6 && r != 8 && r != 30)
            expected.push_back(r);
    EXPECT_EQ(placed, expected);
    ASSERT_EQ(rows.size(), static_cast<size_t>(gv::kMaxTraces));

    EXPECT_EQ(rows[0].name, "T0");
    EXPECT_EQ(rows[2].name, "T1");
    EXPECT_EQ(rows[1].name, "Mine");
    EXPECT_EQ(rows[4].name, "Named");
    EXPECT_TRUE(rows[6].name.empty());
    EXPECT_TRUE(rows[30].name.empty());
    EXPECT_EQ(rows[63].name, "T" + std::to_string(expected.size() - 1));
    // Each row keeps the colour its index gives modulo 8, including the rows the call added.
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rows[r].colour, static_cast<int32_t>(r % 8)) << r;

    const gv::SetLoadCount count{static_cast<int32_t>(placed.size()), found};
    // `found` goes in the upper 32 bits and `loaded` in the lower: 64 << 32 | 58.
    EXPECT_EQ(count.pack(), (uint64_t{64} << 32) | 58u);
    EXPECT_EQ(gv::SetLoadCount::unpack(count.pack()).loaded, 58);
    EXPECT_EQ(gv::SetLoadCount::unpack(count.pack()).found, 64);

    // With no capture or take row, a second set fills only the two rows that were skipped before,
    // 6 and 30.
    EXPECT_EQ(gv::placeTraceSet(rows, gv::parseTraces(gv::setText(fileRows)), -1, -1),
              (std::vector<int>{6, 30}))
        << "rows are skipped only while a capture or take writes to them";
}

} // namespace
