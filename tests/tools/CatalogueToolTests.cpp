// grivo-analyze over a catalogue: lists of files (lines, NULs, standard input), a run killed halfway and
// resumed, and the list split over GNU parallel's job slots.

#include "AnalyzeToolFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace gvtest;

namespace
{
constexpr int kCatalogueSize = 200;

/** The lines of a text, sorted, each with its line end. */
juce::String sortedLines(const juce::String& text)
{
    auto lines = juce::StringArray::fromLines(text);
    lines.removeEmptyStrings(false);
    lines.sortNatural();
    return lines.joinIntoString("\n") + "\n";
}

class Catalogue : public AnalyzeTool
{
protected:
    /** Writes the catalogue: short mono takes at 48 kHz, their levels going round from -30 to -11 dBFS, so
        that some pass the streaming profile and most fail it; and the list of their relative names. */
    void SetUp() override
    {
        AnalyzeTool::SetUp();
        folder.getChildFile("takes").createDirectory();
        juce::WavAudioFormat wav;
        juce::String list;
        for (int k = 0; k < kCatalogueSize; ++k)
        {
            names.add("takes/take-" + juce::String(k).paddedLeft('0', 3) + ".wav");
            writeSine(names[k], wav, 48000.0, 1, 0.5, -30.0 + k % 20, 16);
            // An empty line now and then: lists written by hand have them.
            list << names[k] << (k % 50 == 7 ? "\n\n" : "\n");
        }
        // With CR LF line ends, as lists written on Windows have them.
        folder.getChildFile("list.txt").replaceWithText(list, false, false, "\r\n");
    }

    juce::String textOf(const juce::String& name) const
    {
        return folder.getChildFile(name).loadFileAsString();
    }

    /** Writes a list of names, each ended by a NUL. */
    void writeNulList(const juce::String& name, const juce::StringArray& entries) const
    {
        std::string list;
        for (const auto& entry : entries)
            list += entry.toStdString() + '\0';
        ASSERT_TRUE(folder.getChildFile(name).replaceWithData(list.data(), list.size()));
    }

    juce::StringArray names;
};
} // namespace

TEST_F(Catalogue, ListsOfFilesGiveTheLinesTheirFilesWouldGiveAsArguments)
{
    auto args = juce::StringArray{"--check", "streaming"};
    args.addArray(names);
    const auto direct = run(args, "> direct.jsonl", true);
    EXPECT_EQ(direct.exitCode, 1) << direct.errors;
    const auto expected = textOf("direct.jsonl");
    ASSERT_EQ(juce::StringArray::fromLines(expected.trim()).size(), kCatalogueSize);

    const auto fromFile = run({"--check", "streaming", "--files-from", "list.txt"}, "> list.jsonl", true);
    EXPECT_EQ(fromFile.exitCode, 1) << fromFile.errors;
    EXPECT_EQ(textOf("list.jsonl"), expected);
    const auto fromInput =
        run({"--check", "streaming", "--files-from", "-"}, "< list.txt > input.jsonl", true);
    EXPECT_EQ(fromInput.exitCode, 1) << fromInput.errors;
    EXPECT_EQ(textOf("input.jsonl"), expected);

    // A name with a line break in it, which only the NUL-separated list can give; a list mixed with
    // arguments keeps their order.
    const juce::String odd = "odd\nname.wav";
    ASSERT_TRUE(folder.getChildFile(names[3]).copyFileTo(folder.getChildFile(odd)));
    writeNulList("list0", {names[1], odd});
    const auto nul = run({names[0], "--files0-from", "list0", names[2]}, {}, true);
    EXPECT_EQ(nul.exitCode, 0) << nul.errors;
    ASSERT_EQ(nul.lines.size(), 4);
    const juce::String order[] = {names[0], names[1], odd, names[2]};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(juce::JSON::parse(nul.lines[i])["file"].toString(), order[i]);
    const auto original = run({names[3]}, {}, true);
    ASSERT_EQ(original.lines.size(), 1);
    EXPECT_EQ(nul.lines[2].fromFirstOccurrenceOf(",", false, false),
              original.lines[0].fromFirstOccurrenceOf(",", false, false));

    // Nothing to analyse is no clean batch, and a list that cannot be read stops the run before it starts.
    folder.getChildFile("empty.txt").replaceWithText("\n\n");
    const auto empty = run({"--files-from", "empty.txt"}, {}, true);
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_TRUE(empty.lines.isEmpty());
    EXPECT_TRUE(empty.errors.contains("no FILE given: the lists are empty")) << empty.errors;
    const auto unreadable = run({names[0], "--files-from", "nowhere.txt"}, {}, true);
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_TRUE(unreadable.lines.isEmpty());
    EXPECT_EQ(unreadable.errors, "grivo-analyze: nowhere.txt: cannot read the list of files\n");
}

TEST_F(Catalogue, ARunKilledHalfwayAndResumedEndsAsOneWholeRun)
{
    const juce::StringArray args{"--check", "streaming", "--files-from", "list.txt"};
    const auto whole = run(args, "> whole.jsonl", true);
    EXPECT_EQ(whole.exitCode, 1);
    const auto expected = textOf("whole.jsonl");

    // The run stalls at the 101st take, as on a network mount that stopped answering: a named pipe in its
    // place holds the file's open until the run is killed, 100 lines written.
    const auto stalled = folder.getChildFile(names[100]);
    const auto aside = folder.getChildFile("aside.wav");
    ASSERT_TRUE(stalled.moveFileTo(aside));
    ASSERT_EQ(::mkfifo(stalled.getFullPathName().toRawUTF8(), 0600), 0);
    juce::ChildProcess killed;
    // exec, so that the process killed is the tool itself.
    const auto command = "cd " + folder.getFullPathName().quoted() + " && exec env " +
                         commandLine(args, "> killed.jsonl 2>/dev/null");
    ASSERT_TRUE(killed.start(juce::StringArray{"/bin/sh", "-c", command}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (linesOf(folder.getChildFile("killed.jsonl")).size() < 100 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto written = linesOf(folder.getChildFile("killed.jsonl")).size();
    // Killed before anything is asserted: a run left waiting on the pipe would outlive the test.
    ASSERT_TRUE(killed.kill());
    killed.waitForProcessToFinish(10000);
    ASSERT_EQ(written, 100);
    ASSERT_TRUE(stalled.deleteFile());
    ASSERT_TRUE(aside.moveFileTo(stalled));
    // A line cut short, as when a run is stopped while its output is being copied through a pipe.
    const auto cut = juce::StringArray::fromLines(expected)[100].substring(0, 60);
    ASSERT_TRUE(folder.getChildFile("killed.jsonl").appendText(cut));

    auto resume = args;
    resume.addArray({"--resume", "killed.jsonl"});
    const auto resumed = run(resume, ">> killed.jsonl", true);
    EXPECT_EQ(resumed.exitCode, whole.exitCode) << resumed.errors;
    EXPECT_EQ(textOf("killed.jsonl"), expected);

    // Resumed once more, nothing is left to do; the failed checks of the lines already there still count.
    const auto again = run(resume, ">> killed.jsonl", true);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(textOf("killed.jsonl"), expected);
    const auto missing = run({"--resume", "nothing.jsonl", names[0]}, {}, true);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.errors, "grivo-analyze: nothing.jsonl: cannot read the output to resume\n");
}

TEST_F(Catalogue, SplitOverParallelJobSlotsItGivesTheLinesOfOneRun)
{
    ASSERT_TRUE(juce::File("/usr/bin/parallel").existsAsFile())
        << "GNU parallel is missing: run scripts/deps.sh";
    writeNulList("list0", names);
    const auto whole = run({"--check", "streaming", "--files0-from", "list0"}, "> whole.jsonl", true);
    EXPECT_EQ(whole.exitCode, 1);

    // The recipe of the manual, on two job slots of this machine instead of several machines.
    const auto command = "cd " + folder.getFullPathName().quoted() +
                         " && HOME=" + folder.getFullPathName().quoted() +
                         " parallel --pipe --recend '\\0' -N 50 --sshlogin 2/: " +
                         juce::String(GRIVO_ANALYZE_BINARY).quoted() +
                         " --check streaming --files0-from - < list0 > split.jsonl 2> parallel.txt";
    juce::ChildProcess parallel;
    ASSERT_TRUE(parallel.start(juce::StringArray{"/bin/sh", "-c", command}));
    ASSERT_TRUE(parallel.waitForProcessToFinish(120000));
    // Four batches of 50, each with a file that fails its check.
    EXPECT_EQ(parallel.getExitCode(), 4u) << textOf("parallel.txt");
    EXPECT_EQ(sortedLines(textOf("split.jsonl")), sortedLines(textOf("whole.jsonl")));
}
