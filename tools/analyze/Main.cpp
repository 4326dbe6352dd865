// grivo-analyze: measures audio files with the plug-in's own engine and prints one JSON object per
// file and line. HelpText holds the interface.

#include "DemoSignal.h"
#include "EditorPicture.h"
#include "ExtraOutputs.h"
#include "HelpText.h"
#include "OfflineAnalysis.h"
#include "traces/AudioFileOpener.h"
#include "traces/AudioJob.h"
#include "traces/TraceFileTexts.h"
#include "traces/TraceFiles.h"

#include <algorithm>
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
        refusal
    };
    Kind kind = Kind::file;
    juce::String path, out;
    /** The file name of its timeline; empty when an earlier input of the run has the same one. */
    std::string timelineName;

    /** Lines in the order they were written, each to stdout or to stderr. */
    std::vector<std::pair<bool, std::string>> lines;
    bool ok = true;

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
    task.print(gvtool::toJson(report));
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
            break;
    }
}

/** Runs the tasks on `jobs` threads at once, each taking the next task not yet started, and prints
    every task's lines in the order of the tasks as soon as it and all before it are done. One task at a
    time runs on two threads of its own (three with a long-term average); with several at once, each
    runs on one. */
bool runAll(std::vector<Task>& tasks, int jobs, Batch& batch)
{
    const int workers = std::max(1, std::min(jobs, (int) tasks.size()));
    batch.options.pipelined = workers == 1;

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<bool> done(tasks.size(), false);
    size_t next = 0;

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
            }
            finished.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
        threads.emplace_back(work);

    bool allGood = true;
    for (size_t i = 0; i < tasks.size(); ++i)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return done[i]; });
        }
        for (const auto& [error, line] : tasks[i].lines)
            (error ? std::cerr : std::cout) << line << std::endl;
        allGood = allGood && tasks[i].ok;
    }
    for (auto& thread : threads)
        thread.join();
    return allGood;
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
    Batch batch;
    std::optional<juce::String> timelineArgument, againstArgument;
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
        else if (arg == "--timeline" || arg == "--against")
        {
            auto& argument = arg == "--timeline" ? timelineArgument : againstArgument;
            if (i + 1 >= args.size() || argument.has_value())
            {
                std::cerr << "grivo-analyze: " << arg << (argument ? " is given twice" : " needs a value")
                          << " (see --help)\n";
                return kExitFailure;
            }
            argument = args[++i];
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

    std::string error;
    if (timelineArgument)
    {
        batch.timeline = gvtool::TimelineFolder::make(*timelineArgument, error);
        if (!batch.timeline)
        {
            std::cerr << "grivo-analyze: " << error << "\n";
            return kExitFailure;
        }
        // Names are taken in the order of the arguments, so that every --jobs gives the same files.
        std::set<std::string> taken;
        for (auto& task : tasks)
        {
            const auto name = gvtool::TimelineFolder::nameFor(task.path, task.kind == Task::Kind::demo);
            if (task.kind != Task::Kind::refusal && taken.insert(name).second)
                task.timelineName = name;
        }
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
    return runAll(tasks, jobs, batch) ? 0 : kExitFailure;
}
