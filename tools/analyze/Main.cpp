// grivo-analyze: measures audio files with the plug-in's own engine and prints one JSON object per
// file and line. See printHelp for the interface.

#include "DemoSignal.h"
#include "EditorPicture.h"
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
    std::cout
        << "Usage: grivo-analyze [--help] [--jobs N] [--demo] [--trace OUT FILE]... FILE...\n"
           "       grivo-analyze --png OUT.png [--size WxH] [--theme 0..4] [--lang en|es]\n"
           "                     [--reference ROWFILE]... FILE|--demo\n"
           "\n"
           "Measures WAV, AIFF and FLAC files (mono or stereo) with the Grivo engine and prints one\n"
           "JSON object per file, one per line, with these keys:\n"
           "  file              the path as given\n"
           "  sampleRate        the file's sample rate, Hz\n"
           "  channels          1 or 2\n"
           "  seconds           duration\n"
           "  integratedLufs    integrated loudness (ITU-R BS.1770 / EBU R128 gating), LUFS\n"
           "  momentaryMaxLufs  largest momentary loudness (400 ms), LUFS\n"
           "  shortTermMaxLufs  largest short-term loudness of a full 3 s window, LUFS (for audio\n"
           "                    shorter than 3 s, the value over all of it)\n"
           "  loudnessRangeLu   loudness range after EBU Tech 3342 (short-term loudness of full\n"
           "                    3 s windows every 100 ms, gated at -70 LUFS and 20 LU below their\n"
           "                    mean; 95th minus 10th percentile), LU; -100 when no window passes\n"
           "  truePeakMaxDbtp   largest true peak (8x oversampled up to 100 kHz), dBTP\n"
           "  samplePeakDbfs    largest sample magnitude, dBFS\n"
           "  dr                DR value (Pleasurize Music Foundation method) at the end, unrounded\n"
           "  plr               truePeakMaxDbtp - integratedLufs; null without integrated loudness\n"
           "  correlation       mean correlation of L and R over the snapshots with signal\n"
           "  warnings          the warning history, oldest first: [{\"id\": bassWide, bassPhase,\n"
           "                    monoLoss, truePeak, loudness or crushed, \"time\": seconds of audio,\n"
           "                    \"value\": the measurement that triggered it}]\n"
           "  snapshots         number of analysis snapshots published during the run\n"
           "  truncated         true when the file's audio data ends before its header says\n"
           "Loudness values and DR are -100 when there is none; peaks are -240 for digital silence.\n"
           "The analysis runs on the audio's own clock, as fast as the machine allows: a snapshot\n"
           "every 33 ms of audio (about 30 per second of audio), warning timers and warning times\n"
           "in seconds of audio, so the same file always gives the same output, whatever the\n"
           "machine's speed or load.\n"
           "Keys may be added in later versions; existing keys keep their meaning.\n"
           "\n"
           "  --jobs N          analyse N files at once (default: the number of cores, here " +
               std::to_string(defaultJobs()) +
               ");\n"
               "                    the lines still come in the order of the arguments, and the output\n"
               "                    is the same for every N. One file at a time runs on two threads\n"
               "                    (the audio path and the analysis); with several at once, each runs\n"
               "                    on one. Memory grows with N: one processor per file being analysed\n"
               "  --demo            analyse a short built-in demo signal instead of files\n"
               "  --trace OUT FILE  analyse FILE as above and also write its long-term average spectrum,\n"
               "                    as LOAD AUDIO makes it with the factory analyser settings, to the\n"
               "                    row file OUT (.gvh); FILE must be 1 or 2 channels, at least one FFT\n"
               "                    block and at most 30 minutes long\n"
               "  --png OUT.png     analyse FILE (or the demo signal) as above, then draw the plug-in\n"
               "                    window as it looks at the end of it into the PNG file OUT.png (no\n"
               "                    window is opened, no display is needed):\n"
               "  --size WxH          window size in pixels, default 1000x640, kept within 750x480 to\n"
               "                      3000x1920; the design is scaled as the plug-in scales it\n"
               "  --theme N           colour theme 0 DAVAV, 1 NIGHT, 2 CHARCOAL, 3 HIGH CONTRAST,\n"
               "                      4 LIGHT (default: the user's)\n"
               "  --lang en|es        interface language (default: the user's)\n"
               "  --reference FILE    a trace file (.gvh, .gvhs or a foreign curve text) shown as\n"
               "                      stored traces, to picture a mix against its references;\n"
               "                      repeatable\n"
               "                    A bad option, a missing or unreadable FILE or reference, or an\n"
               "                    OUT.png that cannot be written is named on stderr, status 2.\n"
               "\n"
               "A file that is missing, unreadable, not audio or has more than 2 channels is reported\n"
               "on stderr; the other files are still analysed and the exit status is 2. A truncated\n"
               "file is analysed over the audio it holds, printed with its real duration and\n"
               "\"truncated\": true, named on stderr with both durations, and also gives status 2.\n";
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

/** Writes the long-term average spectrum of the file at `path` to the row file at `out`, analysed as
    LOAD AUDIO does with the factory view; fails (saying why) when the file is refused or the row file
    cannot be written. */
bool writeTrace(const juce::AudioFormatManager& formats, Task& task)
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto file = folder.getChildFile(task.path);
    const gv::ViewSettings factory;
    auto opened = gv::AudioJob::open(formats, file, factory);
    std::optional<gv::Trace> trace;
    if (opened.refusal == gv::AudioRefusal::None)
        trace = gv::AudioJob::analyse(*opened.reader, factory, [](double) { return true; });
    if (!trace.has_value() || trace->db.empty())
    {
        const auto refusal =
            opened.refusal == gv::AudioRefusal::None ? gv::AudioRefusal::CouldNotRead : opened.refusal;
        task.fail("grivo-analyze: " + task.path.toStdString() + ": " + gv::refusalText(refusal).en);
        return false;
    }
    trace->name = gv::AudioJob::nameFor(file);
    if (!gv::saveTrace(*trace, folder.getChildFile(task.out)))
    {
        task.fail("grivo-analyze: " + task.out.toStdString() + ": " + gv::kCouldNotSaveText.en);
        return false;
    }
    return true;
}

/** Analyses one file into the task's line; fails (saying why) when it can't. */
void analyseFile(juce::AudioFormatManager& formats, Task& task, const gvtool::OfflineOptions& options)
{
    const auto& path = task.path;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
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
    auto report = gvtool::analyse(*reader, path.toStdString(), options);
    report.truncated = opened.truncated();
    task.print(gvtool::toJson(report));
    if (report.truncated)
    {
        const double rate = reader->sampleRate;
        task.fail("grivo-analyze: " + path.toStdString() + ": truncated: the header promises " +
                  juce::String((double) opened.claimedLength / rate, 3).toStdString() +
                  " s of audio, the file holds " +
                  juce::String((double) reader->lengthInSamples / rate, 3).toStdString() +
                  " s; only those were analysed");
    }
}

void run(Task& task, const gvtool::OfflineOptions& options)
{
    juce::AudioFormatManager formats;
    gv::AudioJob::registerFormats(formats);
    switch (task.kind)
    {
        case Task::Kind::trace:
            if (writeTrace(formats, task))
                analyseFile(formats, task, options);
            break;
        case Task::Kind::demo:
        {
            const auto demo = gvtool::makeDemoReader();
            task.print(gvtool::toJson(gvtool::analyse(*demo, "demo", options)));
            break;
        }
        case Task::Kind::file:
            analyseFile(formats, task, options);
            break;
        case Task::Kind::refusal:
            break;
    }
}

/** Runs the tasks on `jobs` threads at once, each taking the next task not yet started, and prints
    every task's lines in the order of the tasks as soon as it and all before it are done. One task at a
    time runs on two threads of its own; with several at once, each runs on one. */
bool runAll(std::vector<Task>& tasks, int jobs)
{
    const int workers = std::max(1, std::min(jobs, (int) tasks.size()));
    gvtool::OfflineOptions options;
    options.pipelined = workers == 1;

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
            run(tasks[index], options);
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
    return runAll(tasks, jobs) ? 0 : kExitFailure;
}
