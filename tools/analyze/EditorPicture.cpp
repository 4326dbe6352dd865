/*
 * Implements grivo-analyze --png. parse turns the command line into a PictureRequest. pictureMain
 * then checks the output folder, every --reference file, the --timeline folder and the --against
 * reference before any audio is opened. It runs the file or the demo through analyseWithExtras and
 * draws the picture inside the atEnd callback, while the processor still holds the state at the
 * end of the audio: showAgainst fills the trace store first, then the --reference sets are loaded,
 * then drawEditor snapshots a newly made editor. The JSON line is printed even when the picture
 * fails, and writePng replaces OUT.png only after a complete write.
 */
#include "EditorPicture.h"

#include "DemoSignal.h"
#include "ExtraOutputs.h"
#include "OfflineAnalysis.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UiPrefs.h"
#include "traces/AudioFileOpener.h"
#include "traces/AudioJob.h"
#include "traces/TraceFiles.h"

#include <iostream>
#include <mutex>
#include <optional>

namespace gvtool
{

namespace
{
// Every refusal in this mode uses status 2, the status the help text gives for bad arguments and
// unreadable inputs.
constexpr int kExitFailure = 2;

// One --png command line. Nothing is checked against the file system here; pictureMain does that
// later.
struct PictureRequest
{
    juce::File out;
    juce::String file;
    int width = GrivoContent::kDesignWidth;
    int height = GrivoContent::kDesignHeight;
    // -1 means the option was not given and the user's theme stays; parse only ever stores 0 to 4.
    int theme = -1;
    // -1 means not given; otherwise 1 for "en" and 0 for "es", the value drawEditor stores into
    // ui::currentLang.
    int english = -1;
    // Repeatable, in the order given, resolved against the working directory at parse time.
    std::vector<juce::File> references;
    // Optional rather than empty strings, so that a second --timeline or --against can be told
    // from the first and refused.
    std::optional<juce::String> timeline, against;
};

// Returns the status so that callers can write `return fail(...)`; parse ignores the value and
// returns nullopt instead.
int fail(const juce::String& message)
{
    std::cerr << "grivo-analyze: " << message << "\n";
    return kExitFailure;
}

/** The request of a command line, or nothing after saying what is wrong. */
std::optional<PictureRequest> parse(const juce::StringArray& args)
{
    // Relative paths of --png and --reference are resolved against this folder.
    const auto folder = juce::File::getCurrentWorkingDirectory();
    PictureRequest r;
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // The options that consume the next argument. Checking them here keeps every args[++i]
        // below inside the array: for args {"--png"}, i + 1 = 1 is not below the size 1, so the
        // option is refused.
        const bool takesValue = arg == "--png" || arg == "--size" || arg == "--theme" || arg == "--lang" ||
                                arg == "--reference" || arg == "--timeline" || arg == "--against";
        if (takesValue && i + 1 >= args.size())
        {
            fail(arg + " needs a value (see --help)");
            return std::nullopt;
        }
        if (arg == "--png")
            r.out = folder.getChildFile(args[++i]);
        else if (arg == "--size")
        {
            // parseSize may already have written a width such as 0 before it returns false; the
            // request is dropped then, so that value is never used.
            if (!parseSize(args[++i], r.width, r.height))
            {
                fail("--size wants WIDTHxHEIGHT in pixels, e.g. 1500x960, not " + args[i]);
                return std::nullopt;
            }
        }
        else if (arg == "--theme")
        {
            const auto value = args[++i];
            // Exactly one character out of "01234", so "10", "" and "-1" are all refused before
            // getIntValue.
            if (value.length() != 1 || !value.containsOnly("01234"))
            {
                fail("--theme wants 0 to 4 (DAVAV, NIGHT, CHARCOAL, HIGH CONTRAST, LIGHT), not " + value);
                return std::nullopt;
            }
            r.theme = value.getIntValue();
        }
        else if (arg == "--lang")
        {
            const auto value = args[++i];
            if (value != "en" && value != "es")
            {
                fail("--lang wants en or es, not " + value);
                return std::nullopt;
            }
            r.english = value == "en" ? 1 : 0;
        }
        else if (arg == "--reference")
            r.references.push_back(folder.getChildFile(args[++i]));
        else if (arg == "--timeline" || arg == "--against")
        {
            // A reference to whichever optional the option fills, so one duplicate check serves
            // both options.
            auto& value = arg == "--timeline" ? r.timeline : r.against;
            if (value.has_value())
            {
                fail(arg + " is given twice (see --help)");
                return std::nullopt;
            }
            value = args[++i];
        }
        else if (arg == "--demo")
            files.add(arg);
        else if (arg.startsWith("--"))
        {
            // Any other "--" option stops the whole run here, before anything is read.
            fail("unknown option " + arg + " with --png (see --help)");
            return std::nullopt;
        }
        else
            files.add(arg);
    }
    // Exactly one input is accepted: "a.wav b.wav" is refused with "2 given", and so is no input
    // at all.
    if (files.size() != 1)
    {
        fail("--png pictures exactly one FILE (or --demo), " + juce::String(files.size()) + " given");
        return std::nullopt;
    }
    r.file = files[0];
    return r;
}

/** Puts the file's long-term average into row 0 and the reference into row 1 as the star, at the level
    that matches it to the file, with the delta strip showing the file minus the star: the picture of
    what --against prints. Nothing when the file is too short for an average. */
void showAgainst(GrivoAudioProcessor& processor, const gv::Trace& average, const std::string& name,
                 const gv::Trace& reference)
{
    // With no comparison the trace store is left exactly as the analysis left it.
    const auto comparison = compare(average.db, reference);
    if (!comparison)
        return;
    auto mine = average;
    mine.name = name;
    // The file's curve takes colour 0 and the first slot of the list, the reference colour 1 and
    // the second.
    mine.colour = 0;
    auto star = reference;
    star.colour = 1;
    star.visible = true;
    star.reference = true;
    // The star is drawn shifted by the same level the comparison added to the reference, so the
    // two curves meet where the numbers say they match.
    star.offset = comparison->levelMatchDb;
    gv::DeltaPair pair;
    pair.a = {0, -1};
    pair.b = {-1, -1};
    auto& store = processor.traces();
    // Replaces every stored trace with these two rows and keeps the current view unchanged.
    store.replaceAll({mine, star}, pair, store.contents().view);
}

/** The editor of the processor at the requested size, as the host would make it, drawn into an image.
    The theme and language of the request hold for this run only: the user's settings file is left
    alone. */
juce::Image drawEditor(GrivoAudioProcessor& processor, const PictureRequest& r)
{
    // The language is stored before the editor is created; the theme below is stored only once the
    // editor exists, and is then applied.
    if (r.english >= 0)
        ui::currentLang.store(r.english);

    std::unique_ptr<GrivoAudioProcessorEditor> editor(
        static_cast<GrivoAudioProcessorEditor*>(processor.createEditor()));

    if (r.theme >= 0)
    {
        ui::currentTheme.store(r.theme);
        ui::applyTheme(false);
    }

    // The host's resize limits, then the editor's own scaling of the design to that size.
    editor->setSize(juce::jlimit(750, 3000, r.width), juce::jlimit(480, 1920, r.height));
    // Refreshed after the resize, so the snapshot shows the content laid out at the final size and
    // with the current state.
    editor->getContent().refresh();
    // A scale of 1.0 makes the image exactly the clamped size in pixels.
    return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
}

bool writePng(const juce::Image& image, const juce::File& out)
{
    // The image goes to a sibling ".tmp" file first and is moved over OUT.png only after a
    // successful write, so a failed write never leaves a half-written OUT.png in its place.
    const auto temporary = out.getSiblingFile(out.getFileName() + ".tmp");
    {
        juce::FileOutputStream stream(temporary);
        // juce::FileOutputStream appends to an existing file, so a leftover .tmp is rewound and
        // truncated before the PNG goes in.
        if (!stream.openedOk() || !stream.setPosition(0) || !stream.truncate().wasOk())
            return false;
        juce::PNGImageFormat png;
        if (!png.writeImageToStream(image, stream))
            return false;
        // Flushed before the status is read, so that a write error still pending in the buffer is
        // seen here rather than lost.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    // The stream's scope has closed the file before it is moved.
    return temporary.moveFileTo(out);
}
} // namespace

bool parseSize(const juce::String& text, int& width, int& height)
{
    // Splits at the first "x", ignoring case so that "X" works too: "1500x960" gives "1500" and
    // "960". Text without an "x" leaves h empty and is refused.
    const auto w = text.upToFirstOccurrenceOf("x", false, true);
    const auto h = text.fromFirstOccurrenceOf("x", false, true);
    // Digits only and at most six of each, so getIntValue cannot overflow an int. "1500x960x2"
    // fails because h is "960x2", and "-5x10" fails because of the minus sign.
    if (w.isEmpty() || h.isEmpty() || !w.containsOnly("0123456789") || !h.containsOnly("0123456789") ||
        w.length() > 6 || h.length() > 6)
        return false;
    // The outputs are written before the zero check, so on "0x480" width becomes 0 although false
    // is returned.
    width = w.getIntValue();
    height = h.getIntValue();
    // Zero is refused: "0x480" returns false.
    return width > 0 && height > 0;
}

int pictureMain(const juce::StringArray& args, juce::AudioFormatManager& formats)
{
    const auto request = parse(args);
    if (!request.has_value())
        return kExitFailure;
    const auto& r = *request;

    // The output place is checked before any audio is read, so a long analysis is not spent on a
    // picture that cannot be saved.
    if (r.out.isDirectory() || !r.out.getParentDirectory().isDirectory() ||
        !r.out.getParentDirectory().hasWriteAccess())
        return fail(r.out.getFullPathName() + ": cannot write the picture there");

    // Each --reference must yield at least one trace now; the same files are read again in atEnd
    // by loadTraceSet.
    for (const auto& reference : r.references)
        if (!reference.existsAsFile() || gv::readTraceFile(reference).empty())
            return fail(reference.getFullPathName() + ": no trace could be read from it");

    std::string error;
    std::optional<TimelineFolder> timeline;
    // make is called only when --timeline was given; on failure it has put the message into error.
    if (r.timeline && !(timeline = TimelineFolder::make(*r.timeline, error)))
        return fail(error);
    std::optional<gv::Trace> against;
    if (r.against && !(against = readReference(*r.against, error)))
        return fail(error);

    // parse stored the literal "--demo" as the file when the demo was asked for.
    const bool demo = r.file == "--demo";
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (demo)
    {
        reader = makeDemoReader();
    }
    else
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(r.file);
        if (!file.existsAsFile())
            return fail(r.file + ": no such file");
        reader = std::move(gv::openAudioFile(formats, file, true).reader);
        if (reader == nullptr)
            return fail(r.file + ": not a readable WAV, AIFF or FLAC file");
        // Only mono and stereo files with a positive sample rate are accepted; other channel
        // counts are refused here, before the analysis starts.
        if (reader->numChannels < 1 || reader->numChannels > 2 || reader->sampleRate <= 0.0)
            return fail(r.file + ": only mono and stereo files can be pictured");
    }

    // Brings up the JUCE GUI subsystem for the analysis and the drawing, and only after every
    // argument has passed its checks.
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::Image picture;
    OfflineOptions options;
    // The picture shows the spectrum, so the curves no printed key needs are computed too.
    options.everything = true;
    if (demo)
        options.atStart = [](GrivoAudioProcessor& processor)
        {
            // The demo shows what the analyser can: the auditory model on, and a radar as long as the
            // demo, so that its whole course shows.
            auto view = processor.currentView();
            view.earModel = true;
            view.radarMin = 1;
            processor.setView(view);
        };
    // The name printed in the JSON line: the path as given, or "demo".
    const auto name = demo ? std::string("demo") : r.file.toStdString();
    // Captures picture, against, r and demo by reference, so analyseWithExtras must call it before
    // returning. The order inside matters: the --against rows are set first, the --reference sets
    // are added after them, and the editor is drawn last so that it shows all of them.
    options.atEnd = [&](GrivoAudioProcessor& processor, const OfflineReport& report)
    {
        if (against)
            showAgainst(
                processor, report.average,
                demo ? "demo"
                     : gv::AudioJob::nameFor(juce::File::getCurrentWorkingDirectory().getChildFile(r.file)),
                *against);
        for (const auto& reference : r.references)
            processor.loadTraceSet(reference);
        picture = drawEditor(processor, r);
    };
    ExtraRequest extras;
    // Pointers into the local optionals; they stay valid because analyseWithExtras returns before
    // those optionals go out of scope.
    extras.timeline = timeline ? &*timeline : nullptr;
    extras.timelineName = TimelineFolder::nameFor(r.file, demo);
    extras.reference = against ? &*against : nullptr;
    const auto outcome = analyseWithExtras(*reader, name, options, extras);
    // The JSON line and the collected errors are printed whether or not a picture results.
    std::cout << toJson(outcome.report) << std::endl;
    for (const auto& line : outcome.errors)
        std::cerr << line << "\n";

    // The picture stays invalid when atEnd never ran, and that is reported as a write failure as
    // well.
    if (!picture.isValid() || !writePng(picture, r.out))
        return fail(r.out.getFullPathName() + ": the picture could not be written");
    // A picture that was written still ends with status 2 when the timeline or the comparison
    // failed.
    return outcome.errors.empty() ? 0 : kExitFailure;
}

} // namespace gvtool
