// grivo-analyze: measures audio files with the plug-in's own engine and prints one JSON object per
// file and line (a table on a terminal), optionally with a verdict against a delivery spec. HelpText
// holds the interface.

#include "BatchOutput.h"
#include "Catalogue.h"
#include "DeliveryCheck.h"
#include "DemoSignal.h"
#include "EditorPicture.h"
#include "ExtraOutputs.h"
#include "HelpText.h"
#include "OfflineAnalysis.h"
#include "TerminalText.h"
#include "traces/AudioFileOpener.h"
#include "traces/AudioJob.h"
#include "traces/TraceFileTexts.h"
#include "traces/TraceFiles.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
/** Every file was read and every output written, but a file failed its --check. */
constexpr int kExitCheckFailed = 1;
constexpr int kExitFailure = 2;

int defaultJobs()
{
    return std::max(1, (int) std::thread::hardware_concurrency());
}

void printHelp()
{
    std::cout << gvtool::formatHelp(gvtool::helpText(), defaultJobs());
}

/** What one argument (or `--trace OUT FILE`) asks for, and what doing it printed. */
struct Task
{
    enum class Kind
    {
        file,
        trace,
        demo,
        refusal,
        /** The list of a --files-from or --files0-from, replaced by its files before the run. */
        list
    };
    Kind kind = Kind::file;
    juce::String path, out;
    /** A list whose names end with NULs (--files0-from). */
    bool nulSeparated = false;
    /** The file name of its timeline; empty when an earlier input of the run has the same one. */
    std::string timelineName;

    /** Lines in the order they were written, each to stdout or to stderr. */
    std::vector<std::pair<bool, std::string>> lines;
    bool ok = true;
    bool failedCheck = false;

    void print(const std::string& line) { lines.emplace_back(false, line); }
    void fail(const std::string& line)
    {
        lines.emplace_back(true, line);
        ok = false;
    }
};

/** What every task of a run shares. */
struct Batch
{
    gvtool::OfflineOptions options;
    std::optional<gvtool::TimelineFolder> timeline;
    std::optional<gv::Trace> reference;
    std::optional<gvtool::DeliverySpec> spec;
    /** Set when the lines are a table for a terminal instead of JSON. */
    std::optional<gvtool::TerminalTable> table;
};

/** Analyses one opened input into the task's lines, with the timeline and comparison the run asks
    for; with --trace also writes the long-term average to the task's row file. */
void analyseInput(juce::AudioFormatReader& reader, const std::string& name, bool truncated, Task& task,
                  const Batch& batch)
{
    gvtool::ExtraRequest request;
    request.timeline = batch.timeline ? &*batch.timeline : nullptr;
    request.timelineName = task.timelineName;
    request.reference = batch.reference ? &*batch.reference : nullptr;
    auto options = batch.options;
    options.longTermAverage = task.kind == Task::Kind::trace;
    auto outcome = gvtool::analyseWithExtras(reader, name, options, request);
    auto& report = outcome.report;
    report.truncated = truncated;

    if (batch.timeline && task.timelineName.empty())
        outcome.errors.insert(outcome.errors.begin(),
                              "grivo-analyze: " + name +
                                  ": an earlier file of this run has the timeline name " +
                                  gvtool::TimelineFolder::nameFor(task.path, task.kind == Task::Kind::demo) +
                                  "; reported without a timeline");
    if (task.kind == Task::Kind::trace)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory();
        auto trace = report.average;
        trace.name = gv::AudioJob::nameFor(folder.getChildFile(task.path));
        if (trace.db.empty() || !gv::saveTrace(trace, folder.getChildFile(task.out)))
            outcome.errors.push_back("grivo-analyze: " + task.out.toStdString() + ": " +
                                     gv::kCouldNotSaveText.en);
    }
    if (batch.spec)
    {
        report.check = gvtool::checkReport(*batch.spec, report);
        task.failedCheck = !report.check->pass;
    }
    task.print(batch.table ? batch.table->row(report) : gvtool::toJson(report));
    for (const auto& error : outcome.errors)
        task.fail(error);
}

/** Analyses one file into the task's lines; fails (saying why) when it can't. With --trace, a file the
    trace is refused for (as LOAD AUDIO refuses it with the factory settings) is not analysed. */
void analyseFile(juce::AudioFormatManager& formats, Task& task, const Batch& batch)
{
    const auto& path = task.path;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    if (task.kind == Task::Kind::trace)
    {
        const auto refusal = gv::AudioJob::open(formats, file, gv::ViewSettings()).refusal;
        if (refusal != gv::AudioRefusal::None)
        {
            task.fail("grivo-analyze: " + path.toStdString() + ": " + gv::refusalText(refusal).en);
            return;
        }
    }
    if (!file.existsAsFile())
    {
        task.fail("grivo-analyze: " + path.toStdString() + ": no such file");
        return;
    }
    auto opened = gv::openAudioFile(formats, file, true);
    auto& reader = opened.reader;
    if (reader == nullptr)
    {
        task.fail("grivo-analyze: " + path.toStdString() + ": not a readable WAV, AIFF or FLAC file");
        return;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2 || reader->sampleRate <= 0.0)
    {
        task.fail("grivo-analyze: " + path.toStdString() + ": " + std::to_string(reader->numChannels) +
                  " channels; only mono and stereo files can be analysed");
        return;
    }
    analyseInput(*reader, path.toStdString(), opened.truncated(), task, batch);
    if (opened.truncated())
    {
        const double rate = reader->sampleRate;
        task.fail("grivo-analyze: " + path.toStdString() + ": truncated: the header promises " +
                  juce::String((double) opened.claimedLength / rate, 3).toStdString() +
                  " s of audio, the file holds " +
                  juce::String((double) reader->lengthInSamples / rate, 3).toStdString() +
                  " s; only those were analysed");
    }
}

void run(Task& task, const Batch& batch)
{
    juce::AudioFormatManager formats;
    gv::AudioJob::registerFormats(formats);
    switch (task.kind)
    {
        case Task::Kind::trace:
        case Task::Kind::file:
            analyseFile(formats, task, batch);
            break;
        case Task::Kind::demo:
        {
            const auto demo = gvtool::makeDemoReader();
            analyseInput(*demo, "demo", false, task, batch);
            break;
        }
        case Task::Kind::refusal:
        case Task::Kind::list:
            break;
    }
}

/** How a run ended. */
struct Verdict
{
    bool allGood = true;
    bool failedCheck = false;
};

/** Runs the tasks on `jobs` threads at once, each taking the next task not yet started, and prints
    every task's lines in the order of the tasks as soon as it and all before it are done, with the
    progress of the whole batch below them. One task at a time runs on two threads of its own (three with
    a long-term average); with several at once, each runs on one. */
Verdict runAll(std::vector<Task>& tasks, int jobs, Batch& batch, gvtool::BatchOutput& output)
{
    const int workers = std::max(1, std::min(jobs, (int) tasks.size()));
    batch.options.pipelined = workers == 1;

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<bool> done(tasks.size(), false);
    size_t next = 0;
    int doneCount = 0;

    const auto work = [&]
    {
        for (;;)
        {
            size_t index;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (next >= tasks.size())
                    return;
                index = next++;
            }
            run(tasks[index], batch);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                done[index] = true;
                ++doneCount;
            }
            finished.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
        threads.emplace_back(work);

    const auto start = std::chrono::steady_clock::now();
    const auto showProgress = [&](int count)
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        output.progress(gvtool::progressText(count, (int) tasks.size(), elapsed.count()));
    };
    Verdict verdict;
    for (size_t i = 0; i < tasks.size(); ++i)
    {
        for (;;)
        {
            int count;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The rate and the time left move on while a long file holds up the lines after it.
                finished.wait_for(lock, std::chrono::milliseconds(250), [&] { return done[i]; });
                if (done[i])
                    break;
                count = doneCount;
            }
            showProgress(count);
        }
        for (const auto& [error, line] : tasks[i].lines)
            error ? output.err(line) : output.out(line);
        verdict.allGood = verdict.allGood && tasks[i].ok;
        verdict.failedCheck = verdict.failedCheck || tasks[i].failedCheck;
        // A catalogue's lines would otherwise all stay in memory to the end.
        decltype(tasks[i].lines)().swap(tasks[i].lines);
        int count;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            count = doneCount;
        }
        showProgress(count);
    }
    output.endProgress();
    for (auto& thread : threads)
        thread.join();
    return verdict;
}

/** Replaces every --files-from task by a task for each file of its list; false after saying why. */
bool expandLists(std::vector<Task>& tasks)
{
    std::vector<Task> expanded;
    for (auto& task : tasks)
    {
        if (task.kind != Task::Kind::list)
        {
            expanded.push_back(std::move(task));
            continue;
        }
        std::string error;
        const auto paths = gvtool::readFileList(task.path, task.nulSeparated, error);
        if (!paths)
        {
            std::cerr << "grivo-analyze: " << error << "\n";
            return false;
        }
        for (const auto& path : *paths)
        {
            Task file;
            file.path = path;
            expanded.push_back(std::move(file));
        }
    }
    tasks = std::move(expanded);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.isEmpty())
    {
        printHelp();
        return kExitFailure;
    }
    if (args.contains("--help") || args.contains("-h"))
    {
        printHelp();
        return 0;
    }

    if (args.contains("--png"))
    {
        juce::AudioFormatManager formats;
        gv::AudioJob::registerFormats(formats);
        return gvtool::pictureMain(args, formats);
    }

    int jobs = defaultJobs();
    bool json = false;
    Batch batch;
    std::optional<juce::String> timelineArgument, againstArgument, checkArgument, resumeArgument;
    std::vector<Task> tasks;
    const auto refuse = [&tasks](const std::string& line)
    {
        Task task;
        task.kind = Task::Kind::refusal;
        task.fail(line);
        tasks.push_back(std::move(task));
    };
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        Task task;
        if (arg == "--trace")
        {
            if (i + 2 >= args.size())
            {
                refuse("grivo-analyze: --trace needs OUT and FILE (see --help)");
                break;
            }
            task.kind = Task::Kind::trace;
            task.out = args[++i];
            task.path = args[++i];
        }
        else if (arg == "--jobs")
        {
            const auto value = i + 1 < args.size() ? args[++i] : juce::String();
            if (!value.containsOnly("0123456789") || value.isEmpty() || value.getIntValue() < 1)
            {
                std::cerr << "grivo-analyze: --jobs needs a whole number of at least 1 (see --help)\n";
                return kExitFailure;
            }
            jobs = value.getIntValue();
            continue;
        }
        else if (arg == "--timeline" || arg == "--against" || arg == "--check" || arg == "--resume")
        {
            auto& argument = arg == "--timeline"  ? timelineArgument
                             : arg == "--against" ? againstArgument
                             : arg == "--check"   ? checkArgument
                                                  : resumeArgument;
            if (i + 1 >= args.size() || argument.has_value())
            {
                std::cerr << "grivo-analyze: " << arg << (argument ? " is given twice" : " needs a value")
                          << " (see --help)\n";
                return kExitFailure;
            }
            argument = args[++i];
            continue;
        }
        else if (arg == "--files-from" || arg == "--files0-from")
        {
            if (i + 1 >= args.size())
            {
                std::cerr << "grivo-analyze: " << arg << " needs a value (see --help)\n";
                return kExitFailure;
            }
            task.kind = Task::Kind::list;
            task.nulSeparated = arg == "--files0-from";
            task.path = args[++i];
        }
        else if (arg == "--json")
        {
            json = true;
            continue;
        }
        else if (arg == "--demo")
        {
            task.kind = Task::Kind::demo;
        }
        else if (arg.startsWith("--"))
        {
            refuse("grivo-analyze: unknown option " + arg.toStdString() + " (see --help)");
            continue;
        }
        else
        {
            task.path = arg;
        }
        tasks.push_back(std::move(task));
    }
    // Options alone would print nothing and succeed, which a script would take for a clean batch.
    if (tasks.empty())
    {
        std::cerr << "grivo-analyze: no FILE given (see --help)\n";
        return kExitFailure;
    }

    // A spec that means something else than was meant would pass or fail a whole catalogue for nothing:
    // it is refused before anything is read or written.
    std::string error;
    if (checkArgument)
    {
        batch.spec = gvtool::parseDeliverySpec(checkArgument->toStdString(), error);
        if (!batch.spec)
        {
            std::cerr << "grivo-analyze: --check: " << error << " (see --help)\n";
            return kExitFailure;
        }
        if (batch.spec->needsAgainst() && !againstArgument)
        {
            std::cerr << "grivo-analyze: --check: againstRmsDb needs --against ROWFILE (see --help)\n";
            return kExitFailure;
        }
    }
    if (!expandLists(tasks))
        return kExitFailure;
    if (tasks.empty())
    {
        std::cerr << "grivo-analyze: no FILE given: the lists are empty (see --help)\n";
        return kExitFailure;
    }
    std::optional<gvtool::DoneFiles> resumed;
    if (resumeArgument)
    {
        resumed = gvtool::readDoneFiles(*resumeArgument, error);
        if (!resumed)
        {
            std::cerr << "grivo-analyze: " << error << "\n";
            return kExitFailure;
        }
    }

    if (timelineArgument)
    {
        batch.timeline = gvtool::TimelineFolder::make(*timelineArgument, error);
        if (!batch.timeline)
        {
            std::cerr << "grivo-analyze: " << error << "\n";
            return kExitFailure;
        }
        // Names are taken in the order of the arguments, so that every --jobs gives the same files, and
        // before a resumed run leaves out what is done, so that it never takes a done file's name.
        std::set<std::string> taken;
        for (auto& task : tasks)
        {
            const auto name = gvtool::TimelineFolder::nameFor(task.path, task.kind == Task::Kind::demo);
            if (task.kind != Task::Kind::refusal && taken.insert(name).second)
                task.timelineName = name;
        }
    }
    bool resumedFailure = false;
    if (resumed)
    {
        const auto isDone = [&](const Task& task)
        {
            if (task.kind != Task::Kind::file || resumed->files.count(task.path.toStdString()) == 0)
                return false;
            resumedFailure = resumedFailure || resumed->failedCheck.count(task.path.toStdString()) > 0;
            return true;
        };
        tasks.erase(std::remove_if(tasks.begin(), tasks.end(), isDone), tasks.end());
    }
    if (againstArgument)
    {
        batch.reference = gvtool::readReference(*againstArgument, error);
        if (!batch.reference)
        {
            Task task;
            task.kind = Task::Kind::refusal;
            task.fail("grivo-analyze: " + error + " (--against); the files are reported without \"against\"");
            tasks.insert(tasks.begin(), std::move(task));
        }
    }

    gvtool::BatchOutput output(isatty(STDERR_FILENO) != 0);
    if (!json && isatty(STDOUT_FILENO) != 0)
    {
        juce::StringArray names;
        for (const auto& task : tasks)
            if (task.kind != Task::Kind::refusal)
                names.add(task.kind == Task::Kind::demo ? "demo" : task.path);
        batch.table = gvtool::TerminalTable::forNames(names, batch.spec.has_value());
        output.out(batch.table->header());
    }
    const auto verdict = runAll(tasks, jobs, batch, output);
    if (!verdict.allGood || !output.ok())
        return kExitFailure;
    return verdict.failedCheck || resumedFailure ? kExitCheckFailed : 0;
}
