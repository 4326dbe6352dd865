// grivo-analyze --check as a delivery gate: verdicts on generated signals of known loudness and peak,
// refused specs, exit statuses; the table it prints on a terminal (a pseudo-terminal here) and the JSON
// it prints everywhere else, byte for byte as before the check existed.

#include "AnalyzeToolFixture.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace gvtest;

namespace
{
juce::var checkOf(const juce::String& line)
{
    return juce::JSON::parse(line)["check"];
}

/** The k-th failed limit of a verdict; void when there is none. */
juce::var failureOf(const juce::var& check, int k)
{
    const auto* failed = check["failed"].getArray();
    return failed != nullptr && k >= 0 && k < failed->size() ? failed->getReference(k) : juce::var();
}

/** The failed limits of a verdict as (key, limit) pairs, in order. */
std::vector<std::pair<juce::String, juce::String>> failuresOf(const juce::var& check)
{
    std::vector<std::pair<juce::String, juce::String>> failures;
    if (const auto* failed = check["failed"].getArray())
        for (const auto& f : *failed)
            failures.emplace_back(f["key"].toString(), f["limit"].toString());
    return failures;
}

struct TerminalRun
{
    int exitCode = -1;
    /** What the terminal received, its line ends as "\n". */
    std::string text;
};

/** Runs a shell command with its standard output and error on a new pseudo-terminal, as in a terminal
    window 200 columns wide, and collects what it writes there until it ends (at most a minute). */
TerminalRun runOnTerminal(const juce::String& command)
{
    TerminalRun run;
    int terminal = -1;
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0)
        return run;
    if (pid == 0)
    {
        ::execl("/bin/sh", "sh", "-c", command.toRawUTF8(), (char*) nullptr);
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string raw;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const auto n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) // EIO once the command and everything it started have closed the terminal
            break;
        raw.append(buffer, (size_t) n);
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(terminal);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The terminal turns every line end into "\r\n".
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            run.text += raw[i];
    return run;
}

/** The lines a person sees: of each line, what follows the last "clear the line" of a progress line;
    lines left empty are dropped. */
std::vector<std::string> visibleLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        const auto cleared = line.rfind("\r\033[K");
        if (cleared != std::string::npos)
            line.erase(0, cleared + 4);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
} // namespace

TEST_F(AnalyzeTool, R128PassesHalfALoudnessUnitAroundItsTargetAndNoProfileTakesAPeakOfMinusHalf)
{
    const struct
    {
        const char* name;
        double offset;
        bool pass;
    } cases[] = {{"up04.wav", 0.4, true},
                 {"down04.wav", -0.4, true},
                 {"up06.wav", 0.6, false},
                 {"down06.wav", -0.6, false}};
    juce::StringArray args{"--check", "ebu-r128"};
    for (const auto& c : cases)
        args.add(
            writeWav(c.name, toneBuffer(48000.0, 6.0, [&c](double) { return -23.0 + c.offset; }), 48000.0)
                .getFullPathName());
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    ASSERT_EQ(r.lines.size(), 4) << r.errors;
    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[i];
        const auto json = juce::JSON::parse(r.lines[i]);
        const double lufs = json["integratedLufs"];
        // A stereo 997 Hz tone reads its level in LUFS, to the 0.1 LU of the loudness histogram.
        EXPECT_NEAR(lufs, -23.0 + c.offset, 0.06) << c.name;
        const auto check = json["check"];
        EXPECT_EQ(check["spec"].toString(), "ebu-r128");
        EXPECT_EQ((bool) check["pass"], c.pass) << r.lines[i];
        EXPECT_NEAR((double) check["targetGainDb"], -23.0 - lufs, 1e-9) << r.lines[i];
        const auto* failed = check["failed"].getArray();
        ASSERT_NE(failed, nullptr);
        ASSERT_EQ(failed->size(), c.pass ? 0 : 1) << r.lines[i];
        if (c.pass)
            continue;
        const auto& f = failed->getReference(0);
        EXPECT_EQ(f["key"].toString(), "integratedLufs");
        EXPECT_EQ((double) f["value"], lufs);
        EXPECT_EQ(f["limit"].toString(), "=-23+-0.5");
        EXPECT_NEAR((double) f["miss"], std::abs(lufs + 23.0) - 0.5, 1e-9) << r.lines[i];
    }

    // At the R128 target, with one sample at -0.5 dBFS: its true peak is over every profile's ceiling.
    auto clicked = toneBuffer(48000.0, 6.0, [](double) { return -23.0; });
    for (int ch = 0; ch < 2; ++ch)
        clicked.setSample(ch, 3 * 48000, (float) std::pow(10.0, -0.5 / 20.0));
    const auto click = writeWav("click.wav", clicked, 48000.0).getFullPathName();
    const struct
    {
        const char* profile;
        double ceiling;
        std::vector<juce::String> failedKeys;
    } profiles[] = {{"ebu-r128", -1.0, {"truePeakMaxDbtp"}},
                    {"atsc-a85", -2.0, {"truePeakMaxDbtp"}},
                    {"streaming", -1.0, {"integratedLufs", "truePeakMaxDbtp"}}};
    for (const auto& p : profiles)
    {
        const auto c = run({"--check", p.profile, click});
        EXPECT_EQ(c.exitCode, 1) << p.profile << c.errors;
        ASSERT_EQ(c.lines.size(), 1) << p.profile;
        const double peak = juce::JSON::parse(c.lines[0])["truePeakMaxDbtp"];
        EXPECT_NEAR(peak, -0.5, 0.15);
        const auto check = checkOf(c.lines[0]);
        const auto failures = failuresOf(check);
        ASSERT_EQ(failures.size(), p.failedKeys.size()) << c.lines[0];
        for (size_t k = 0; k < failures.size(); ++k)
            EXPECT_EQ(failures[k].first, p.failedKeys[k]) << p.profile;
        const auto last = failureOf(check, (int) failures.size() - 1);
        EXPECT_EQ(last["limit"].toString(), "<=" + juce::String((int) p.ceiling));
        EXPECT_EQ((double) last["value"], peak);
        EXPECT_NEAR((double) last["miss"], peak - p.ceiling, 1e-9) << p.profile;
    }
}

TEST_F(AnalyzeTool, AListOfLimitsTakesEveryOperatorOnTheLinesNumbers)
{
    const auto tone = writeWav("tone.wav", toneBuffer(48000.0, 5.0, [](double) { return -20.0; }), 48000.0);
    const auto plain = run({tone.getFullPathName()});
    ASSERT_EQ(plain.lines.size(), 1) << plain.errors;
    const auto line = juce::JSON::parse(plain.lines[0]);

    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    struct Failure
    {
        const char* key;
        const char* limit;
        /** The end of the allowed range that the value lies beyond. */
        double bound;
    };
    const struct
    {
        const char* spec;
        std::vector<Failure> failures;
        double target;
    } cases[] = {
        {"integratedLufs=-20+-0.2,truePeakMaxDbtp<=-19,loudnessRangeLu<1,plr>-1,sampleRate=48000,channels=2,"
         "seconds>=5,samplePeakDbfs>=-20.1",
         {},
         -20.0},
        {" integratedLufs = -20 \xC2\xB1 0.2 , dr < 1 ", {}, -20.0},
        {"integratedLufs=-14+-1", {{"integratedLufs", "=-14+-1", -15.0}}, -14.0},
        {"integratedLufs=-26+-1", {{"integratedLufs", "=-26+-1", -25.0}}, -26.0},
        {"truePeakMaxDbtp<=-21", {{"truePeakMaxDbtp", "<=-21", -21.0}}, none},
        {"samplePeakDbfs<-25,seconds<4.5",
         {{"samplePeakDbfs", "<-25", -25.0}, {"seconds", "<4.5", 4.5}},
         none},
        {"loudnessRangeLu>=3", {{"loudnessRangeLu", ">=3", 3.0}}, none},
        // Strictly more than 2 channels: a stereo file misses by nothing, and still fails.
        {"channels>2", {{"channels", ">2", 2.0}}, none},
        {"sampleRate=44100", {{"sampleRate", "=44100", 44100.0}}, none},
        {"dr>=8,plr>=8", {{"dr", ">=8", 8.0}, {"plr", ">=8", 8.0}}, none},
        {"ebu-r128,loudnessRangeLu<=12", {{"integratedLufs", "=-23+-0.5", -22.5}}, -23.0},
    };
    for (const auto& c : cases)
    {
        const auto r = run({"--check", juce::String::fromUTF8(c.spec), tone.getFullPathName()});
        EXPECT_EQ(r.exitCode, c.failures.empty() ? 0 : 1) << c.spec << r.errors;
        ASSERT_EQ(r.lines.size(), 1) << c.spec << r.errors;
        const auto check = checkOf(r.lines[0]);
        EXPECT_EQ(check["spec"].toString(), juce::String::fromUTF8(c.spec));
        EXPECT_EQ((bool) check["pass"], c.failures.empty()) << r.lines[0];
        const auto* failed = check["failed"].getArray();
        ASSERT_NE(failed, nullptr);
        ASSERT_EQ(failed->size(), (int) c.failures.size()) << r.lines[0];
        for (size_t k = 0; k < c.failures.size(); ++k)
        {
            const auto& f = failed->getReference((int) k);
            const auto& expected = c.failures[k];
            EXPECT_EQ(f["key"].toString(), expected.key) << c.spec;
            EXPECT_EQ(f["limit"].toString(), expected.limit) << c.spec;
            const double value = line[expected.key];
            EXPECT_EQ((double) f["value"], value) << c.spec << ": the line's own " << expected.key;
            EXPECT_NEAR((double) f["miss"], std::abs(value - expected.bound), 1e-9) << c.spec;
        }
        if (std::isnan(c.target))
            EXPECT_TRUE(check["targetGainDb"].isVoid()) << r.lines[0];
        else
            EXPECT_NEAR((double) check["targetGainDb"], c.target - (double) line["integratedLufs"], 1e-9);
        // The check only adds its key: the rest of the line is the plain run's.
        EXPECT_TRUE(r.lines[0].startsWith(plain.lines[0].dropLastCharacters(1) + ",\"check\":{"));
    }

    // A file without integrated loudness has nothing to hold to a loudness target: it fails, without a
    // value; its true peak of digital silence is under any ceiling.
    juce::WavAudioFormat wav;
    const auto silence = writeSine("silence.wav", wav, 48000.0, 2, 2.0, -1000.0);
    const auto quiet = run({"--check", "streaming", silence.getFullPathName()});
    EXPECT_EQ(quiet.exitCode, 1);
    ASSERT_EQ(quiet.lines.size(), 1);
    EXPECT_TRUE(quiet.lines[0].endsWith(",\"check\":{\"spec\":\"streaming\",\"pass\":false,\"failed\":[{"
                                        "\"key\":\"integratedLufs\",\"value\":null,"
                                        "\"limit\":\"=-14+-1\",\"miss\":null}],\"targetGainDb\":null}}"))
        << quiet.lines[0];
}

TEST_F(AnalyzeTool, AgainstTheApprovedTonalBalanceTheBandRmsHasALimit)
{
    const double rate = 48000.0;
    const auto approved = writeWav("approved.wav", pinkNoise(rate, 10.0, 7), rate);
    auto noise = pinkNoise(rate, 10.0, 8);
    highShelf(noise, rate, 4000.0, 6.0);
    const auto bright = writeWav("bright.wav", noise, rate);
    const auto row = folder.getChildFile("approved.gvh");
    ASSERT_EQ(run({"--trace", row.getFullPathName(), approved.getFullPathName()}).exitCode, 0);

    const auto r = run({"--check", "againstRmsDb<=1", "--against", row.getFullPathName(),
                        approved.getFullPathName(), bright.getFullPathName()});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    ASSERT_EQ(r.lines.size(), 2) << r.errors;
    EXPECT_TRUE((bool) checkOf(r.lines[0])["pass"]) << r.lines[0];
    const auto json = juce::JSON::parse(r.lines[1]);
    const double rms = json["against"]["rmsDb"];
    EXPECT_GT(rms, 1.5) << r.lines[1];
    const auto f = failureOf(json["check"], 0);
    EXPECT_EQ(f["key"].toString(), "againstRmsDb");
    EXPECT_EQ((double) f["value"], rms);
    EXPECT_EQ(f["limit"].toString(), "<=1");
    EXPECT_NEAR((double) f["miss"], rms - 1.0, 1e-9);

    // A reference that cannot be read leaves nothing to compare: the status says so, and so does the check.
    const auto missing = run({"--check", "againstRmsDb<=1", "--against",
                              folder.getChildFile("none.gvh").getFullPathName(), approved.getFullPathName()});
    EXPECT_EQ(missing.exitCode, 2);
    ASSERT_EQ(missing.lines.size(), 1);
    EXPECT_TRUE(missing.lines[0].contains("\"failed\":[{\"key\":\"againstRmsDb\",\"value\":null"))
        << missing.lines[0];
}

TEST_F(AnalyzeTool, AMalformedSpecIsRefusedBeforeAnyFileIsRead)
{
    juce::WavAudioFormat wav;
    const auto tone = writeSine("tone.wav", wav, 48000.0, 2, 1.0, -20.0).getFullPathName();
    const auto timelines = folder.getChildFile("timelines");
    const struct
    {
        const char* spec;
        const char* says;
    } cases[] = {
        {"loudness<=-14", "unknown key \"loudness\" in \"loudness<=-14\""},
        {"plr>=", "missing number in \"plr>=\""},
        {"integratedLufs=-14+-", "missing number after +- in \"integratedLufs=-14+-\""},
        {"plr>=eight", "\"eight\" is not a number in \"plr>=eight\""},
        {"integratedLufs=-14+1", "\"+1\" is not a tolerance (+-N) in \"integratedLufs=-14+1\""},
        {"integratedLufs=-14+--1", "\"-1\" is not a tolerance of 0 or more in \"integratedLufs=-14+--1\""},
        {"plr=>8", "unknown operator \"=>\" in \"plr=>8\" (use <=, <, >=, > or =)"},
        {"plr~8", "unknown operator \"~\" in \"plr~8\" (use <=, <, >=, > or =)"},
        {"plr8", "missing operator (<=, <, >=, > or =) in \"plr8\""},
        {"ebu", "unknown profile \"ebu\" (the profiles are ebu-r128, atsc-a85, streaming)"},
        {"ebu-r128,,plr>=8", "an empty limit in \"ebu-r128,,plr>=8\""},
        {"truePeakMaxDbtp", "\"truePeakMaxDbtp\" needs an operator and a number, e.g. truePeakMaxDbtp<=-1"},
        {"   ", "needs a profile (ebu-r128, atsc-a85, streaming) or a list of limits"},
        {"againstRmsDb<=2", "againstRmsDb needs --against ROWFILE"},
    };
    for (const auto& c : cases)
    {
        const auto r = run({"--check", c.spec, "--timeline", timelines.getFullPathName(), tone});
        EXPECT_EQ(r.exitCode, 2) << c.spec;
        EXPECT_TRUE(r.lines.isEmpty()) << c.spec;
        EXPECT_EQ(r.errors, "grivo-analyze: --check: " + juce::String(c.says) + " (see --help)\n") << c.spec;
        EXPECT_FALSE(timelines.exists()) << c.spec << ": nothing is written either";
    }
    const auto twice = run({"--check", "ebu-r128", "--check", "streaming", tone});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_TRUE(twice.lines.isEmpty());
    EXPECT_TRUE(twice.errors.contains("--check is given twice")) << twice.errors;
}

TEST_F(AnalyzeTool, ABatchEndsWithTwoWhenAFileCannotBeReadOneWhenAFileFailsElseZero)
{
    const auto pass = writeWav("pass.wav", toneBuffer(48000.0, 3.0, [](double) { return -23.0; }), 48000.0);
    const auto fail = writeWav("fail.wav", toneBuffer(48000.0, 3.0, [](double) { return -14.0; }), 48000.0);
    const auto notes = folder.getChildFile("notes.wav");
    notes.replaceWithText("not audio");
    const auto missing = folder.getChildFile("missing.wav");
    const struct
    {
        std::vector<juce::File> files;
        int status;
    } cases[] = {{{pass}, 0}, {{pass, fail}, 1}, {{fail, pass, missing}, 2}, {{notes, fail}, 2}};
    for (const auto& c : cases)
    {
        juce::StringArray args{"--check", "ebu-r128"};
        int readable = 0;
        for (const auto& f : c.files)
        {
            args.add(f.getFullPathName());
            readable += f == pass || f == fail;
        }
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, c.status) << args.joinIntoString(" ") << r.errors;
        EXPECT_EQ(r.lines.size(), readable) << args.joinIntoString(" ");
    }
}

TEST_F(AnalyzeTool, OnATerminalEachFileIsAnAlignedRowWithItsVerdict)
{
    const auto ok = writeWav("ok.wav", toneBuffer(48000.0, 3.0, [](double) { return -23.0; }), 48000.0);
    const auto loud = writeWav("a-much-longer-name-for-a-loud-master.wav",
                               toneBuffer(48000.0, 3.0, [](double) { return -22.2; }), 48000.0);
    const juce::StringArray args{"--check", "ebu-r128", ok.getFileName(), loud.getFileName(), "missing.wav"};
    const auto piped = run(args, {}, true);
    ASSERT_EQ(piped.lines.size(), 2) << piped.errors;
    const auto loudCheck = failureOf(checkOf(piped.lines[1]), 0);

    const auto table = runOnTerminal(commandLine(args, {}, true));
    EXPECT_EQ(table.exitCode, 2);
    const auto lines = visibleLines(table.text);
    ASSERT_EQ(lines.size(), 4) << table.text;
    const auto nameColumn = (size_t) loud.getFileName().length();
    EXPECT_EQ(lines[0],
              "file" + std::string(nameColumn - 4, ' ') + "    integrated     true peak        LRA  check");
    EXPECT_EQ(lines[1].rfind("ok.wav  ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(loud.getFileName().toStdString() + "  ", 0), 0u) << lines[2];
    for (const auto* column : {" LUFS  ", " dBTP  ", " LU  "})
        EXPECT_EQ(lines[1].find(column), lines[2].find(column)) << column;
    EXPECT_EQ(lines[1].substr(lines[1].find(" LU  ")), " LU  PASS");
    EXPECT_EQ(lines[2].substr(lines[2].find(" LU  ")),
              " LU  FAIL  integratedLufs " + juce::String((double) loudCheck["value"], 2).toStdString() +
                  " (=-23+-0.5, " + juce::String((double) loudCheck["miss"], 2).toStdString() + " off)");
    EXPECT_EQ(lines[3], "grivo-analyze: missing.wav: no such file");
    EXPECT_EQ(table.text.find('{'), std::string::npos);

    // Without a check the table has no verdict column; --json keeps the lines a pipe would get.
    const auto plain = visibleLines(runOnTerminal(commandLine({ok.getFileName()}, {}, true)).text);
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0], "file      integrated     true peak        LRA");
    EXPECT_EQ(plain[1].find("PASS"), std::string::npos);
    auto jsonArgs = args;
    jsonArgs.add("--json");
    const auto json = runOnTerminal(commandLine(jsonArgs, "2>/dev/null", true));
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_EQ(json.text, (piped.lines.joinIntoString("\n") + "\n").toStdString());
}

TEST_F(AnalyzeTool, ACatalogueShowsItsProgressOnTheTerminalAndWritesJsonLines)
{
    juce::StringArray names;
    for (int k = 0; k < 12; ++k)
    {
        names.add("take" + juce::String(k) + ".wav");
        writeWav(names[k], toneBuffer(44100.0, 2.0, [k](double) { return -30.0 + k; }), 44100.0);
    }
    folder.getChildFile("list.txt").replaceWithText(names.joinIntoString("\n") + "\n", false, false, "\n");
    const juce::StringArray args{"--check", "streaming", "--files-from", "list.txt"};
    const auto piped = run(args, {}, true);
    EXPECT_EQ(piped.exitCode, 1) << piped.errors;
    ASSERT_EQ(piped.lines.size(), 12);

    const auto progress = runOnTerminal(commandLine(args, "> report.jsonl", true));
    EXPECT_EQ(progress.exitCode, 1);
    EXPECT_EQ(linesOf(folder.getChildFile("report.jsonl")), piped.lines);
    // Every shown count of files done, in order, the last one all of them; then the line is cleared.
    std::vector<int> counts;
    for (size_t at = progress.text.find("\r\033[K"); at != std::string::npos;
         at = progress.text.find("\r\033[K", at + 1))
    {
        const auto shown = progress.text.substr(at + 4, progress.text.find('\r', at + 4) - at - 4);
        if (!shown.empty())
        {
            EXPECT_EQ(shown.find("/12 files"), shown.find('/')) << shown;
            counts.push_back(std::stoi(shown));
        }
    }
    ASSERT_FALSE(counts.empty()) << progress.text;
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), 12);
    EXPECT_TRUE(progress.text.size() >= 4 && progress.text.substr(progress.text.size() - 4) == "\r\033[K")
        << "the progress line is taken away at the end";
    EXPECT_TRUE(progress.text.find("files/s") != std::string::npos) << progress.text;
}

TEST_F(AnalyzeTool, PipedOutputIsTheSameAsBeforeTheCheckExisted)
{
    // Files with every kind of line: stereo and mono, WAV, AIFF and FLAC, noise, a peak over full scale,
    // silence, a file too short for a spectrum, errors. Names are relative, so the output is the same
    // wherever the folder is; the expected output was written by grivo-analyze before --check.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeSine("tone.wav", wav, 48000.0, 2, 5.0, -20.0);
    writeSine("mono.aiff", aiff, 44100.0, 1, 2.0, -12.0);
    writeSine("hot.flac", flac, 96000.0, 2, 1.5, -0.3, 16);
    writeWav("noise.wav", pinkNoise(48000.0, 6.0, 3), 48000.0);
    writeSine("silence.wav", wav, 48000.0, 2, 1.0, -1000.0);
    writeSine("blip.wav", wav, 48000.0, 2, 0.02, -30.0);
    folder.getChildFile("notes.wav").replaceWithText("not audio");

    const juce::StringArray runs[] = {
        {"--trace", "ref.gvh", "noise.wav", "tone.wav", "mono.aiff", "hot.flac", "silence.wav", "blip.wav",
         "notes.wav", "missing.wav"},
        {"--against", "ref.gvh", "--timeline", "timelines", "tone.wav", "noise.wav", "blip.wav"},
        {"--jobs", "1", "--demo", "--unknown"},
    };
    juce::String output;
    for (const auto& args : runs)
    {
        const auto r = run(args, "> out.txt", true);
        output << "$ grivo-analyze " << args.joinIntoString(" ") << "\n"
               << folder.getChildFile("out.txt").loadFileAsString() << "[stderr]\n"
               << r.errors << "[status " << r.exitCode << "]\n";
    }
    const auto expected =
        juce::File(GRIVO_TOOL_GOLDEN_DIR).getChildFile("piped-output.txt").loadFileAsString();
    if (output != expected)
    {
        const auto actual = juce::File(GRIVO_RENDER_DIR).getChildFile("piped-output.txt");
        actual.getParentDirectory().createDirectory();
        actual.replaceWithText(output, false, false, "\n");
        FAIL() << "the piped output changed: compare " << actual.getFullPathName() << " with "
               << GRIVO_TOOL_GOLDEN_DIR << "/piped-output.txt";
    }
}
