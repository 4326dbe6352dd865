/*
 * Holds the text of grivo-analyze --help as data and lays it out for a terminal. makeHelp fills a
 * HelpText with the name, the usage forms and an ordered list of sections; helpText builds it once
 * and keeps it. formatHelp prints the usage forms with a hanging indent. For each section it
 * prints, in this order: paragraphs, two-column entries, closing paragraphs, and example lines. It
 * wraps each text with wrap at the given width and replaces "{cores}" in entry texts with the
 * number of cores.
 */
#include "HelpText.h"

#include <sstream>

namespace gvtool
{

namespace
{
// The order of the sections pushed here is the order they are printed in. An entry's optional
// third value is its level: level 1 prints two columns further in, beneath the entry before it.
HelpText makeHelp()
{
    HelpText h;
    h.name = "grivo-analyze";
    h.summary = "measure audio files with the Grivo engine";
    // Each string is one usage form. Each is wrapped on its own, with continuation lines indented
    // deeper than the first line.
    h.synopsis = {
        "grivo-analyze [--jobs N] [--check SPEC] [--json] [--timeline DIR] [--against ROWFILE] "
        "[--files-from LIST] [--files0-from LIST] [--resume DONE.jsonl] [--trace OUT FILE]... [--demo] "
        "FILE...",
        "grivo-analyze --png OUT.png [--size WxH] [--theme 0..4] [--lang en|es] [--reference ROWFILE]... "
        "[--timeline DIR] [--against ROWFILE] FILE|--demo",
        "grivo-analyze --help",
    };

    // Paragraphs are wrapped at word boundaries, so the line breaks inside these literals have no
    // effect on the output.
    HelpText::Section description{"Description"};
    description.paragraphs = {
        "Measures WAV, AIFF and FLAC files (mono or stereo) with the Grivo engine and prints one JSON object "
        "per file, one per line, in the order of the arguments. With --check it also says whether each file "
        "meets a delivery spec (loudness within a tolerance of a target, true peak under a ceiling, ...), "
        "why not, and ends with status 1 when one does not.",
        "When standard output is a terminal it prints a table instead, one aligned row per file: its name, "
        "integrated loudness, true peak and loudness range, and with --check PASS, or FAIL and the limits "
        "the file misses. Piped or redirected, the output is the JSON lines.",
        "The analysis runs on the audio's own clock, as fast as the machine allows: a publication every "
        "33 ms of audio (about 30 per second of audio), warning timers and warning times in seconds of "
        "audio, so the same file always gives the same output, whatever the machine's speed or load.",
        "What goes wrong is said on stderr, one line each starting with \"grivo-analyze: \" and naming the "
        "file or option, in the order of the files; the other files are still analysed.",
    };
    h.sections.push_back(description);

    // Entries print as a term column and a text column. "{cores}" in the --jobs text is filled in
    // by formatHelp; a paragraph or a closing text containing it would be printed literally.
    HelpText::Section options{"Options"};
    options.entries = {
        {"--jobs N",
         "Analyse N files at once (default: the number of cores, here {cores}). The lines still come in the "
         "order of the arguments, and every output is the same for every N. One file at a time runs on two "
         "threads (the audio path and the analysis) and a third for --against and --trace; with several at "
         "once, each runs on one. Memory grows with N: one processor per file being "
         "analysed."},
        {"--check SPEC",
         "Check every file against a delivery spec: a built-in profile (ebu-r128, atsc-a85, streaming), a "
         "list of limits separated by commas, such as integratedLufs=-14+-1,truePeakMaxDbtp<=-1 or "
         "loudnessRangeLu<=12,plr>=8, or both, as in ebu-r128,loudnessRangeLu<=20 (see Check). The file's "
         "JSON line gains \"check\" (see "
         "Verdict). A malformed SPEC is refused, naming the part that is wrong, before any file is read."},
        {"--json", "Print JSON lines also when standard output is a terminal."},
        {"--files-from LIST",
         "Analyse the files named in LIST, one path per line (empty lines are skipped; lines may end in CR "
         "LF), as if they were "
         "given in its place; - reads the list from standard input. For a catalogue: when standard error is "
         "a terminal, a line under the output shows the files done of all, the files per second and the time "
         "left."},
        {"--files0-from LIST",
         "The same, each path ended by a NUL character (as find -print0 writes them), for names with line "
         "breaks."},
        {"--resume DONE.jsonl",
         "Skip every FILE that has a line in DONE.jsonl, the output of an earlier run of the same command "
         "that was stopped; append this run's output to it, and it ends as one whole run's would. A last "
         "line cut short is removed from DONE.jsonl and its file analysed again. A skipped file whose line "
         "failed its check still makes the status 1."},
        {"--demo",
         "Analyse the built-in demo signal instead of a file: 36 s of a stereo mix at 48 kHz with drums, a "
         "bass line, a wide pad, a quiet break and a ringing resonance at 2.5 kHz, made in code. Its name "
         "is \"demo\"; pictured with --png, the auditory model is on and the radar spans one minute."},
        {"--trace OUT FILE",
         "Analyse FILE as above and also write its long-term average spectrum, as LOAD AUDIO makes it with "
         "the factory analyser settings, to the row file OUT (.gvh). FILE must be 1 or 2 channels, at least "
         "one FFT block and at most 30 minutes long."},
        {"--timeline DIR",
         "For each FILE also write DIR/NAME.csv, NAME being the file's name with its extension (demo.csv "
         "for the demo): a header row, then one row per publication on the audio clock (see Timeline). "
         "DIR is made when missing. The file's JSON line gains \"timeline\": the path of the CSV file. Two "
         "files of one run with the same name cannot share DIR: the later one is reported without its "
         "timeline."},
        {"--against ROWFILE",
         "Compare each FILE's long-term average spectrum (the curve --trace writes) with the reference in "
         "ROWFILE: a .gvh row file, the first row of a .gvhs set, or any text of frequency and level pairs "
         "that a trace row loads from. The file's JSON line gains \"against\" (see Against). --trace of a "
         "file, read back with --against, gives zeros."},
        {"--png OUT.png",
         "Analyse FILE (or the demo signal) as above, then draw the plug-in window as it looks at the end "
         "of it into the PNG file OUT.png; no window is opened and no display is needed. With --against "
         "the reference is the \u2605 row and the file's long-term average a row beside it, and the delta "
         "strip shows the file minus the reference, matched in level as the numbers say."},
        {"--size WxH",
         "Window size in pixels, default 1000x640, kept within 750x480 to 3000x1920; the design is scaled "
         "as the plug-in scales it.",
         1},
        {"--theme N",
         "Colour theme 0 DAVAV, 1 NIGHT, 2 CHARCOAL, 3 HIGH CONTRAST, 4 LIGHT (default: the user's).", 1},
        {"--lang en|es", "Interface language (default: the user's).", 1},
        {"--reference ROWFILE",
         "A trace file (.gvh, .gvhs or a foreign curve text) shown as stored traces, to picture a mix "
         "against its references; repeatable.",
         1},
        {"--help", "Print this text."},
    };
    h.sections.push_back(options);

    // The keys are listed in the order the paragraph promises. Their texts are only words; nothing
    // in this file produces the JSON itself.
    HelpText::Section keys{"Output"};
    keys.paragraphs = {"Each JSON object has these keys, in this order:"};
    keys.entries = {
        {"file", "the path as given"},
        {"sampleRate", "the file's sample rate, Hz"},
        {"channels", "1 or 2"},
        {"seconds", "duration"},
        {"integratedLufs", "integrated loudness (ITU-R BS.1770 / EBU R128 gating), LUFS"},
        {"momentaryMaxLufs", "largest momentary loudness (400 ms), LUFS"},
        {"shortTermMaxLufs",
         "largest short-term loudness of a full 3 s window, LUFS (for audio shorter than 3 s, the value over "
         "all of it)"},
        {"loudnessRangeLu",
         "loudness range after EBU Tech 3342 (short-term loudness of full 3 s windows every 100 ms, gated "
         "at -70 LUFS and 20 LU below their mean; 95th minus 10th percentile), LU; -100 when no window "
         "passes"},
        {"truePeakMaxDbtp", "largest true peak (8x oversampled up to 100 kHz), dBTP"},
        {"samplePeakDbfs", "largest sample magnitude, dBFS"},
        {"dr", "DR value (Pleasurize Music Foundation method, 3 s blocks) at the end, unrounded"},
        {"plr", "truePeakMaxDbtp - integratedLufs; null without integrated loudness"},
        {"correlation", "mean correlation of L and R over the publications with signal"},
        {"warnings",
         "the warning history, oldest first: [{\"id\": bassWide, bassPhase, monoLoss, truePeak, loudness or "
         "crushed, \"time\": seconds of audio, \"value\": the measurement that triggered it}]"},
        {"snapshots", "number of publications during the run"},
        {"truncated", "true when the file's audio data ends before its header says"},
        {"timeline", "with --timeline: the path of the file's timeline"},
        {"against", "with --against: the comparison with the reference (see Against)"},
        {"check", "with --check: the verdict (see Verdict)"},
    };
    // Closing paragraphs print after the entries, each after a blank line.
    keys.closing = {
        "Loudness values and DR are -100 when there is none; peaks are -240 for digital silence. Keys may be "
        "added in later versions; existing keys keep their meaning.",
    };
    h.sections.push_back(keys);

    // The time column's example values step by 0.033 s, the 33 ms publication interval described
    // under Description.
    HelpText::Section timeline{"Timeline"};
    timeline.paragraphs = {
        "The CSV file of --timeline has a header row with these columns, then one row per publication, "
        "numbers and sentinels as in the JSON line:",
    };
    timeline.entries = {
        {"time", "seconds of audio at the end of the 33 ms the row covers, three decimals; the clock of the "
                 "warnings' times"},
        {"momentaryLufs", "momentary loudness, LUFS"},
        {"shortTermLufs", "short-term loudness, LUFS"},
        {"integratedLufs", "integrated loudness so far, LUFS"},
        {"truePeakDbtp", "largest true peak since the previous row, dBTP"},
        {"truePeakMaxDbtp", "largest true peak so far, dBTP"},
        {"correlation", "correlation of L and R"},
        {"warnings",
         "the ids of the warnings active at that moment, as in the JSON's warnings, separated by spaces; "
         "empty when none is"},
    };
    timeline.closing = {
        "For example, grivo-analyze --timeline out master-v2.wav writes out/master-v2.wav.csv:"};
    // Example lines are printed verbatim with a two-space indent and are never wrapped, so they
    // may run past the requested width.
    timeline.example = {
        "time,momentaryLufs,shortTermLufs,integratedLufs,truePeakDbtp,truePeakMaxDbtp,correlation,warnings",
        "0.033,-100.00,-100.00,-100.00,-10.04,-10.04,-0.002,",
        "...",
        "5.478,-16.46,-16.45,-16.47,-9.98,-8.30,-0.007,bassWide monoLoss",
        "5.511,-16.45,-16.46,-16.47,-10.64,-8.30,0.002,bassWide bassPhase monoLoss",
    };
    h.sections.push_back(timeline);

    // The numbers in this paragraph describe the comparison and must agree with what compare does,
    // which is not shown here.
    HelpText::Section against{"Against"};
    against.paragraphs = {
        "The \"against\" object compares the file (A) with the reference (B) as the plug-in's delta strip "
        "shows A - B: both long-term curves smoothed at 1/3 octave, the reference moved in level by the "
        "mean difference from 100 Hz to 10 kHz (rounded to 0.1 dB, within +-24 dB). Its keys:",
    };
    against.entries = {
        {"reference", "the reference's name"},
        {"levelMatchDb", "the level added to the reference to match it to the file, dB"},
        {"bands",
         "the 29 third-octave bands from 25 Hz to 16 kHz: [{\"hz\": nominal centre, \"db\": file - reference "
         "at the exact centre, null where either curve has no data}]"},
        {"rmsDb", "the root mean square of the bands' differences, dB; null when no band has one"},
        {"largest",
         "the band with the largest absolute difference (the lowest of equal ones), {\"hz\", \"db\"}; null "
         "when no band has one"},
    };
    against.closing = {"For example, grivo-analyze --against approved.gvh master-v2.wav ends the line with:"};
    // A long JSON example is split across several literals; each literal becomes one printed line.
    against.example = {
        "\"against\":{\"reference\":\"approved\",\"levelMatchDb\":4.20,\"bands\":[{\"hz\":25,\"db\":-2.67},",
        "{\"hz\":31.5,\"db\":-2.67},...,{\"hz\":1000,\"db\":-0.66},...,{\"hz\":16000,\"db\":3.32}],",
        "\"rmsDb\":1.95,\"largest\":{\"hz\":16000,\"db\":3.32}}",
    };
    h.sections.push_back(against);

    // The keys listed here are the ones a SPEC may name. The quoting advice matters because < and
    // > in an unquoted SPEC are taken by the shell as redirections.
    HelpText::Section check{"Check"};
    check.paragraphs = {
        "SPEC is a comma-separated list of built-in profiles and limits. A limit is a key of the JSON line, "
        "an operator and a number: KEY<=N, KEY<N, KEY>=N, KEY>N, or KEY=T+-D for within D of T (KEY=T for "
        "exactly T; \u00b1 may stand for +-). The keys: sampleRate, channels, seconds, integratedLufs, "
        "momentaryMaxLufs, shortTermMaxLufs, loudnessRangeLu, truePeakMaxDbtp, samplePeakDbfs, dr, plr, "
        "correlation and, with --against, againstRmsDb (the rmsDb of \"against\"). Put a SPEC with < or > "
        "in quotes: the shell reads them as redirections.",
        "Values are compared as the line prints them (two decimals; three for seconds and correlation), so "
        "every verdict can be checked by hand. A value that does not exist (a loudness, loudness range or DR "
        "of -100, a plr or rmsDb of null) fails its limit; a peak of -240, digital silence, is under every "
        "ceiling. The profiles, from the standards' public texts (LKFS and LUFS are the same unit):",
    };
    // Each profile's term is a name a SPEC accepts; its text begins with the limits the name
    // stands for, written in the SPEC syntax.
    check.entries = {
        {"ebu-r128",
         "integratedLufs=-23+-0.5,truePeakMaxDbtp<=-1: EBU R 128 version 3.0 (2014), Target Level -23.0 LUFS "
         "with a permitted deviation of \u00b10.5 LU, Maximum Permitted True Peak Level -1 dBTP. Version 4.0 "
         "(2020) keeps the target and the ceiling and permits \u00b11 LU in production and \u00b10.2 LU in "
         "quality control: ask for those with integratedLufs=-23+-1 or integratedLufs=-23+-0.2 and "
         "truePeakMaxDbtp<=-1."},
        {"atsc-a85",
         "integratedLufs=-24+-2,truePeakMaxDbtp<=-2: ATSC A/85:2013 (Techniques for Establishing and "
         "Maintaining Audio Loudness for Digital Television), target loudness -24 LKFS within \u00b12 dB, "
         "true peak at most -2 dBTP."},
        {"streaming",
         "integratedLufs=-14+-1,truePeakMaxDbtp<=-1: the common practice of music streaming services, which "
         "play music at about -14 LUFS, with the ceiling of AES TD1008 (2021), section 4: true peak at most "
         "-1 dBTP at the input of a lossy codec."},
    };
    h.sections.push_back(check);

    // The worked example: -22.40 LUFS against -23 ± 0.5 lies 0.10 outside, and -23 - (-22.40)
    // gives a target gain of -0.60.
    HelpText::Section verdict{"Verdict"};
    verdict.paragraphs = {"The \"check\" object of --check has these keys:"};
    verdict.entries = {
        {"spec", "the SPEC as given"},
        {"pass", "true when the file meets every limit"},
        {"failed",
         "the limits the file misses, in the order of the SPEC: [{\"key\", \"value\": the line's value, "
         "null when there is none, \"limit\": the limit as written, without its key, \"miss\": how far "
         "outside it the value lies, null without a value}]"},
        {"targetGainDb",
         "the gain a player that normalises loudness to the SPEC's integratedLufs target applies to the file "
         "(target - integratedLufs), dB; null without such a target or without integrated loudness"},
    };
    verdict.closing = {
        "For example, a master at -22.40 LUFS checked with --check ebu-r128 ends its line with:"};
    verdict.example = {
        "\"check\":{\"spec\":\"ebu-r128\",\"pass\":false,\"failed\":[{\"key\":\"integratedLufs\","
        "\"value\":-22.40,",
        "\"limit\":\"=-23+-0.5\",\"miss\":0.10}],\"targetGainDb\":-0.60}",
    };
    h.sections.push_back(verdict);

    // The following sections have only paragraphs and example lines; they have no entries.
    HelpText::Section examples{"Examples"};
    examples.paragraphs = {
        "Measure a batch of masters, four at a time, into one file of JSON lines; keep the approved "
        "master's long-term curve as a reference row; then check a new master against it, with its "
        "loudness over time, and picture it with the reference as the \u2605:",
    };
    examples.example = {
        "grivo-analyze --jobs 4 masters/*.wav > report.jsonl",
        "grivo-analyze --trace approved.gvh approved-master.wav",
        "grivo-analyze --against approved.gvh --timeline timelines master-v2.wav",
        "grivo-analyze --png master-v2.png --against approved.gvh master-v2.wav",
    };
    h.sections.push_back(examples);

    HelpText::Section delivery{"Delivery check"};
    delivery.paragraphs = {
        "Check the masters against EBU R 128, a loudness range and the tonal balance the client approved, in "
        "a script or a CI job that stops on status 1 (a file failed its check) or 2 (a file could not be "
        "read). On a terminal, without the redirection, the same command prints a row per file with PASS "
        "or FAIL and the reasons:",
    };
    delivery.example = {
        "grivo-analyze --check 'ebu-r128,loudnessRangeLu<=15,againstRmsDb<=2' --against approved.gvh \\",
        "    masters/*.wav > report.jsonl",
    };
    h.sections.push_back(delivery);

    // The second command appends with >> to the same report that --resume reads, which is how the
    // report ends up as one whole run's would.
    HelpText::Section catalogue{"Catalogues"};
    catalogue.paragraphs = {
        "Check a whole catalogue, and after a stop (a reboot, ^C) go on where it stopped: the second command "
        "adds the missing lines, and report.jsonl ends as one whole run's would.",
    };
    catalogue.example = {
        "find catalogue -name '*.flac' -print0 > list",
        "grivo-analyze --check streaming --files0-from list > report.jsonl",
        "grivo-analyze --check streaming --files0-from list --resume report.jsonl >> report.jsonl",
    };
    h.sections.push_back(catalogue);

    HelpText::Section machines{"Several machines"};
    machines.paragraphs = {
        "Where one machine is not enough, GNU parallel spreads the list over this machine (:) and two others "
        "in batches of 500 files, each machine running one grivo-analyze on all of its cores; the files must "
        "be at the same path on every machine. The lines come in another order, but sorted the report is "
        "the same as one run's, byte for byte. parallel's status is the number of batches that did not end "
        "with 0.",
    };
    machines.example = {
        "parallel --pipe --recend '\\0' -N 500 --sshlogin 1/:,1/host2,1/host3 \\",
        "    grivo-analyze --check streaming --files0-from - < list > report.jsonl",
    };
    h.sections.push_back(machines);

    // Each entry term is a status number; the "2" text lists every case that produces it, in one
    // long entry that wrap breaks into lines.
    HelpText::Section status{"Exit status"};
    status.entries = {
        {"0", "every file was analysed and every output written and, with --check, passed; --help"},
        {"1",
         "with --check: every file was analysed and every output written, and a file failed its check (with "
         "--resume, also a skipped one whose line failed)"},
        {"2",
         "no arguments (this text is printed); an unknown option (the files are still analysed, but for "
         "--png); an option without its value or with a bad one, --timeline, --against, --check or --resume "
         "given twice, or no "
         "FILE (nothing is analysed); a file that is missing, unreadable, "
         "not audio or has more than 2 channels (the other files are still analysed); a truncated file "
         "(analysed over the audio it holds, printed with its real duration and \"truncated\": true, named "
         "on stderr with both durations); a ROWFILE of --against that is missing, empty or not a trace "
         "(the files are still reported, without \"against\"; with --png nothing is analysed); a file "
         "shorter than one FFT block with --against (reported without \"against\"); a FILE of --trace that "
         "LOAD AUDIO would refuse (not analysed); a DIR of --timeline that cannot be made or written "
         "(nothing is analysed); a malformed SPEC of --check, or againstRmsDb without --against, a LIST of "
         "--files-from or a DONE.jsonl of --resume that cannot be read, or lists without a file (nothing is "
         "analysed); a timeline, trace or picture that could not be written, or standard output. 2 wins "
         "over 1: a file that cannot be read makes the status 2, whatever the checks of the others"},
    };
    h.sections.push_back(status);
    return h;
}

/** Appends `text` wrapped at `width` columns, every line indented by `indent`, the first line starting
    at column `column` of a line already begun. */
void wrap(std::ostringstream& out, const std::string& text, int indent, int column, int width)
{
    std::istringstream words(text);
    std::string word;
    bool first = true;
    while (words >> word)
    {
        // The cost of a word includes the space before it, except for the first word on a line.
        const int needed = (int) word.size() + (first ? 0 : 1);
        if (!first && column + needed > width)
        {
            // After a break the next word is treated as first, so it gets no leading space and no
            // further width check.
            out << "\n" << std::string((size_t) indent, ' ');
            column = indent;
            first = true;
        }
        out << (first ? "" : " ") << word;
        column += (int) word.size() + (first ? 0 : 1);
        first = false;
    }
    // Every call ends its text with a newline, so callers start each next item on a fresh line.
    out << "\n";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again: "{cores} x" with "8" gives "8 x".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

const HelpText& helpText()
{
    // A function-local static: it is built on the first call only, and C++ makes that first
    // initialisation safe across threads.
    static const HelpText help = makeHelp();
    return help;
}

std::string formatHelp(const HelpText& help, int cores, int width)
{
    // The column where entry texts start at level 0; each level adds 2 to it.
    constexpr int kTermColumn = 20;
    std::ostringstream out;
    out << help.name << ": " << help.summary << "\n\nUsage:\n";
    for (const auto& line : help.synopsis)
    {
        // The first line of a usage form starts at column 2, and continuation lines are indented
        // to 6, four columns further in.
        out << "  ";
        wrap(out, line, 6, 2, width);
    }
    for (const auto& section : help.sections)
    {
        out << "\n" << section.title << ":\n";
        for (size_t p = 0; p < section.paragraphs.size(); ++p)
        {
            // A blank line separates paragraphs within a section, but none comes before the first
            // one.
            out << (p > 0 ? "\n  " : "  ");
            wrap(out, section.paragraphs[p], 2, 2, width);
        }
        for (const auto& entry : section.entries)
        {
            // Level 0 puts the term at column 2 and the text at 20; level 1 puts them at 4 and 22.
            const int indent = 2 + 2 * entry.level;
            const int textColumn = kTermColumn + 2 * entry.level;
            out << std::string((size_t) indent, ' ') << entry.term;
            int column = indent + (int) entry.term.size();
            // A term that would leave less than one space before the text column goes on a line of
            // its own. "--jobs N" ends at column 10 and is padded 10 spaces; "--files-from LIST"
            // ends at 19, and since 20 ≥ 20 its text starts at column 20 on the next line.
            if (column + 1 >= textColumn)
            {
                out << "\n";
                column = 0;
            }
            // After a break, column is 0, so the padding is the whole text column.
            out << std::string((size_t) (textColumn - column), ' ');
            // The text wraps with every continuation line starting at the text column too, so the
            // text column stays aligned down the whole entry.
            wrap(out, replaceAll(entry.text, "{cores}", std::to_string(cores)), textColumn, textColumn,
                 width);
        }
        for (const auto& paragraph : section.closing)
        {
            out << "\n  ";
            wrap(out, paragraph, 2, 2, width);
        }
        // Example lines skip wrap and are printed exactly as stored.
        for (const auto& line : section.example)
            out << "  " << line << "\n";
    }
    return out.str();
}

} // namespace gvtool
