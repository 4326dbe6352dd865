#pragma once

#include <string>
#include <vector>

namespace gvtool
{

/** The whole user documentation of grivo-analyze as data: --help prints it, and a manual page can be
    generated from it or checked against it (sections map to .SH, entries to .TP). Texts are single
    paragraphs without line breaks; "{cores}" stands for the number of cores of the machine. */
struct HelpText
{
    /** A term and what it means: an option, a JSON key, a column, an exit status. */
    struct Entry
    {
        std::string term;
        std::string text;
        /** 1 for an entry that belongs to the entry before it (the options of --png). */
        int level = 0;
    };

    /** A titled part: paragraphs, then entries, then closing paragraphs. Examples are kept as they are,
        line by line. */
    struct Section
    {
        std::string title;
        std::vector<std::string> paragraphs;
        std::vector<Entry> entries;
        std::vector<std::string> closing;
        std::vector<std::string> example;
    };

    std::string name;
    std::string summary;
    std::vector<std::string> synopsis;
    std::vector<Section> sections;
};

/** The documentation of grivo-analyze. */
const HelpText& helpText();

/** The documentation as --help prints it, wrapped at `width` columns, with "{cores}" filled in. */
std::string formatHelp(const HelpText& help, int cores, int width = 100);

} // namespace gvtool
