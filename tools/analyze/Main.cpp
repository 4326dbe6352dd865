// grivo-analyze: measures audio files with the plug-in's own engine and prints one JSON object per
// file and line. See printHelp for the interface.

#include "DemoSignal.h"
#include "EditorPicture.h"
#include "OfflineAnalysis.h"
#include "traces/AudioFileOpener.h"
#include "traces/AudioJob.h"
#include "traces/TraceFileTexts.h"
#include "traces/TraceFiles.h"

#include <iostream>
#include <memory>
#include <optional>

namespace
{
constexpr int kExitFailure = 2;

void printHelp()
{
    std::cout << "Usage: grivo-analyze [--help] [--demo] [--trace OUT FILE]... FILE...\n"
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

/** Writes the long-term average spectrum of the file at `path` to the row file at `out`, analysed as
    LOAD AUDIO does with the factory view; returns false (after saying why on stderr) when the file is
    refused or the row file cannot be written. */
bool writeTrace(const juce::AudioFormatManager& formats, const juce::String& out, const juce::String& path)
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto file = folder.getChildFile(path);
    const gv::ViewSettings factory;
    auto opened = gv::AudioJob::open(formats, file, factory);
    std::optional<gv::Trace> trace;
    if (opened.refusal == gv::AudioRefusal::None)
        trace = gv::AudioJob::analyse(*opened.reader, factory, [](double) { return true; });
    if (!trace.has_value() || trace->db.empty())
    {
        const auto refusal =
            opened.refusal == gv::AudioRefusal::None ? gv::AudioRefusal::CouldNotRead : opened.refusal;
        std::cerr << "grivo-analyze: " << path << ": " << gv::refusalText(refusal).en << "\n";
        return false;
    }
    trace->name = gv::AudioJob::nameFor(file);
    if (!gv::saveTrace(*trace, folder.getChildFile(out)))
    {
        std::cerr << "grivo-analyze: " << out << ": " << gv::kCouldNotSaveText.en << "\n";
        return false;
    }
    return true;
}

/** Analyses one file and prints its line; returns false (after saying why on stderr) when it can't. */
bool analyseFile(juce::AudioFormatManager& formats, const juce::String& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    if (!file.existsAsFile())
    {
        std::cerr << "grivo-analyze: " << path << ": no such file\n";
        return false;
    }
    auto opened = gv::openAudioFile(formats, file, true);
    auto& reader = opened.reader;
    if (reader == nullptr)
    {
        std::cerr << "grivo-analyze: " << path << ": not a readable WAV, AIFF or FLAC file\n";
        return false;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2 || reader->sampleRate <= 0.0)
    {
        std::cerr << "grivo-analyze: " << path << ": " << reader->numChannels
                  << " channels; only mono and stereo files can be analysed\n";
        return false;
    }
    auto report = gvtool::analyse(*reader, path.toStdString());
    report.truncated = opened.truncated();
    std::cout << gvtool::toJson(report) << std::endl;
    if (report.truncated)
    {
        const double rate = reader->sampleRate;
        std::cerr << "grivo-analyze: " << path << ": truncated: the header promises "
                  << juce::String((double) opened.claimedLength / rate, 3) << " s of audio, the file holds "
                  << juce::String((double) reader->lengthInSamples / rate, 3)
                  << " s; only those were analysed\n";
        return false;
    }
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

    juce::AudioFormatManager formats;
    gv::AudioJob::registerFormats(formats);
    if (args.contains("--png"))
        return gvtool::pictureMain(args, formats);

    bool allGood = true;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--trace")
        {
            if (i + 2 >= args.size())
            {
                std::cerr << "grivo-analyze: --trace needs OUT and FILE (see --help)\n";
                allGood = false;
                break;
            }
            const auto out = args[++i];
            const auto path = args[++i];
            allGood = writeTrace(formats, out, path) && analyseFile(formats, path) && allGood;
        }
        else if (arg == "--demo")
        {
            const auto demo = gvtool::makeDemoReader();
            std::cout << gvtool::toJson(gvtool::analyse(*demo, "demo")) << std::endl;
        }
        else if (arg.startsWith("--"))
        {
            std::cerr << "grivo-analyze: unknown option " << arg << " (see --help)\n";
            allGood = false;
        }
        else
        {
            allGood = analyseFile(formats, arg) && allGood;
        }
    }
    return allGood ? 0 : kExitFailure;
}
