/*
 * Reads two kinds of input for the batch tool: a list of paths to analyse, and the JSON-lines
 * output of an earlier run so that run can be resumed. Both go through readAll, which loads the
 * whole text at once from a file or from standard input. readFileList splits that text into paths.
 * readDoneFiles first cuts off a trailing line that has no line end, then collects each line's
 * "file" name and notes which of them failed their check.
 */
#include "Catalogue.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>

namespace gvtool
{

namespace
{
/** The whole content of a file, or of standard input for "-"; nothing when it cannot be read. */
std::optional<std::string> readAll(const juce::String& argument)
{
    if (argument == "-")
    {
        std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        // Only a bad stream counts as a failed read; any text read before that point is discarded.
        if (std::cin.bad())
            return std::nullopt;
        return text;
    }
    // A relative path is resolved against the current working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(argument);
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    // A directory or a missing path gives nothing, the same as an unreadable file.
    if (!file.existsAsFile() || !in)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return text;
}
} // namespace

std::optional<std::vector<juce::String>> readFileList(const juce::String& argument, bool nulSeparated,
                                                      std::string& error)
{
    const auto text = readAll(argument);
    if (!text)
    {
        error = (argument == "-" ? std::string("standard input") : argument.toStdString()) +
                ": cannot read the list of files";
        return std::nullopt;
    }
    std::vector<juce::String> paths;
    const char end = nulSeparated ? '\0' : '\n';
    // A last entry with no separator after it is still taken. For example, "a\r\n\nb" gives "a"
    // and "b": the empty middle line is skipped, and the loop ends once start passes the end.
    for (size_t start = 0; start < text->size();)
    {
        auto stop = text->find(end, start);
        if (stop == std::string::npos)
            stop = text->size();
        auto length = stop - start;
        // Lists written on Windows end their lines with CR LF; no one names a file with a CR at its end.
        if (!nulSeparated && length > 0 && (*text)[stop - 1] == '\r')
            --length;
        if (length > 0)
            paths.push_back(juce::String::fromUTF8(text->data() + start, (int) length));
        start = stop + 1;
    }
    return paths;
}

std::optional<DoneFiles> readDoneFiles(const juce::String& argument, std::string& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(argument);
    // Standard input is refused, because the file itself has to be truncated and later appended
    // to.
    const auto text = argument == "-" ? std::nullopt : readAll(argument);
    if (!text)
    {
        error = argument.toStdString() + ": cannot read the output to resume";
        return std::nullopt;
    }
    // whole is the length up to and including the last '\n'. For "{..}\n{.." it is 5, so only the
    // first line is read. Text with no line end gives 0, and all of it counts as cut short.
    const auto whole = text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1;
    if (whole < text->size() && ::truncate(file.getFullPathName().toRawUTF8(), (off_t) whole) != 0)
    {
        error = argument.toStdString() + ": cannot remove the line cut short at its end";
        return std::nullopt;
    }

    DoneFiles done;
    // Every line below whole ends in '\n', so find never returns npos here.
    for (size_t start = 0; start < whole;)
    {
        const auto stop = text->find('\n', start);
        const auto json =
            juce::JSON::parse(juce::String::fromUTF8(text->data() + start, (int) (stop - start)));
        start = stop + 1;
        // Lines that are not JSON objects, or that have no string "file", are skipped.
        if (!json.isObject() || !json["file"].isString())
            continue;
        const auto name = json["file"].toString().toStdString();
        done.files.insert(name);
        const auto& check = json["check"];
        // A file counts as failed only when "pass" is explicitly false; a missing or malformed
        // "check" does not.
        if (check.isObject() && check["pass"].isBool() && !(bool) check["pass"])
            done.failedCheck.insert(name);
    }
    return done;
}

} // namespace gvtool
