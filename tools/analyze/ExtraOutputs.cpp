/*
 * Provides the --timeline and --against additions shared by the analysis modes. TimelineFolder
 * checks or creates the folder and names each input's CSV file, and readReference loads the first
 * trace of a row file. analyseWithExtras wraps analyse(): when a timeline is asked for, it hooks
 * every publication into a TimelineFile, and when a reference is given it turns on the long-term
 * average. Afterwards it adds the timeline path or the comparison to the report, or puts a message
 * for stderr into the outcome's errors.
 */
#include "ExtraOutputs.h"

#include "Timeline.h"
#include "traces/AudioJob.h"
#include "traces/TraceFileTexts.h"
#include "traces/TraceFiles.h"

#include <memory>

namespace gvtool
{

std::optional<TimelineFolder> TimelineFolder::make(const juce::String& argument, std::string& error)
{
    auto shown = argument;
    // Trailing slashes are dropped but a lone "/" is kept: "out//" becomes "out", and "/" stays
    // "/".
    while (shown.length() > 1 && shown.endsWithChar('/'))
        shown = shown.dropLastCharacters(1);
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(shown);
    // An empty argument is refused outright; a missing folder is created, and both a new and an
    // existing folder must be writable.
    if (argument.isEmpty() || (!folder.isDirectory() && !folder.createDirectory().wasOk()) ||
        !folder.hasWriteAccess())
    {
        error = argument.toStdString() + ": cannot write timelines there";
        return std::nullopt;
    }
    // The trimmed text is kept as the user wrote it, for the paths printed in reports.
    return TimelineFolder{shown.toStdString(), folder};
}

std::string TimelineFolder::nameFor(const juce::String& input, bool demo)
{
    // Only the file name of the input is used: "mixes/a.wav" gives "a.wav.csv".
    return (demo ? juce::String("demo")
                 : juce::File::getCurrentWorkingDirectory().getChildFile(input).getFileName())
               .toStdString() +
           ".csv";
}

std::string TimelineFolder::shownPath(const std::string& name) const
{
    // Avoids a doubled slash for the root folder: "/" gives "/x.csv", while "out" gives
    // "out/x.csv".
    return (shown == "/" ? "" : shown) + "/" + name;
}

std::optional<gv::Trace> readReference(const juce::String& argument, std::string& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(argument);
    const auto prefix = argument.toStdString() + ": ";
    if (!file.existsAsFile())
    {
        error = prefix + "no such file";
        return std::nullopt;
    }
    auto traces = gv::readTraceFile(file);
    // Only the first trace is used, and it must have a curve of its own.
    if (traces.empty() || traces.front().db.empty())
    {
        error = prefix + gv::kNotTraceFileText.en;
        return std::nullopt;
    }
    return std::move(traces.front());
}

Outcome analyseWithExtras(juce::AudioFormatReader& reader, const std::string& name, OfflineOptions options,
                          const ExtraRequest& request)
{
    Outcome outcome;
    std::unique_ptr<TimelineFile> timeline;
    // An empty name means another input of the run already writes this CSV file, so this input
    // gets no timeline.
    if (request.timeline != nullptr && !request.timelineName.empty())
    {
        timeline =
            std::make_unique<TimelineFile>(request.timeline->folder.getChildFile(request.timelineName));
        // Captures the local pointer by reference; this is sound only because analyse runs to
        // completion inside this call.
        options.onPublication = [&timeline](const Publication& p) { timeline->add(p); };
    }
    // A reference needs the file's long-term average, so the average is forced on even when the
    // options did not ask for it.
    options.longTermAverage = options.longTermAverage || request.reference != nullptr;

    outcome.report = analyse(reader, name, options);
    auto& report = outcome.report;

    if (timeline != nullptr)
    {
        const auto shown = request.timeline->shownPath(request.timelineName);
        // The "timeline" key is set only when the file was finished successfully; otherwise the
        // report lacks it and an error names the path.
        if (timeline->finish())
            report.timeline = shown;
        else
            outcome.errors.push_back("grivo-analyze: " + shown + ": the timeline could not be written");
    }
    if (request.reference != nullptr)
    {
        // An empty comparison means the file is too short for an average; the report then has no
        // "against" key.
        report.against = compare(report.average.db, *request.reference);
        if (!report.against)
            outcome.errors.push_back("grivo-analyze: " + name + ": " +
                                     gv::refusalText(gv::AudioRefusal::TooShort).en +
                                     " to compare with the reference");
    }
    return outcome;
}

} // namespace gvtool
