#include "ManPage.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

namespace gvtool
{

namespace
{
/** Reads one UTF-8 sequence at `i`, advancing `i`; a malformed byte stands for itself. */
std::uint32_t nextCodePoint(const std::string& s, size_t& i)
{
    const auto lead = static_cast<unsigned char>(s[i++]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

/** Text as roff reads it literally: backslashes and dashes escaped, other characters than ASCII named. */
std::string roff(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        const auto c = nextCodePoint(text, i);
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
        {
            char name[16];
            std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(c));
            out += name;
        }
    }
    // A line that starts with a period or an apostrophe would be read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

/** The help's "{cores}" is the count of this machine; a page describes any machine. */
std::string withoutCores(std::string text)
{
    for (const std::string placeholder : {", here {cores}", " (here {cores})", "{cores}"})
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
            text.replace(at, placeholder.size(), placeholder == "{cores}" ? "the number of cores" : "");
    return text;
}

std::string upper(std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void paragraphs(std::ostringstream& out, const std::vector<std::string>& texts)
{
    for (const auto& p : texts)
        out << ".PP\n" << roff(withoutCores(p)) << "\n";
}
} // namespace

std::string formatManPage(const HelpText& help, const std::string& version, const std::string& date)
{
    std::ostringstream out;
    out << ".TH " << upper(roff(help.name)) << " 1 \"" << date << "\" \"" << roff(help.name) << " "
        << roff(version) << "\" \"User Commands\"\n";
    // Ragged right and no hyphenation: option names and JSON keys are read and copied whole.
    out << ".ad l\n.nh\n";
    out << ".SH NAME\n" << roff(help.name) << " \\- " << roff(help.summary) << "\n";
    out << ".SH SYNOPSIS\n";
    for (size_t i = 0; i < help.synopsis.size(); ++i)
        out << (i == 0 ? "" : ".br\n") << roff(help.synopsis[i]) << "\n";

    for (const auto& section : help.sections)
    {
        out << ".SH " << upper(roff(section.title)) << "\n";
        paragraphs(out, section.paragraphs);
        bool nested = false;
        for (const auto& entry : section.entries)
        {
            if (entry.level > 0 && !nested)
                out << ".RS\n";
            else if (entry.level == 0 && nested)
                out << ".RE\n";
            nested = entry.level > 0;
            out << ".TP\n.B " << roff(entry.term) << "\n" << roff(withoutCores(entry.text)) << "\n";
        }
        if (nested)
            out << ".RE\n";
        paragraphs(out, section.closing);
        if (!section.example.empty())
        {
            out << ".PP\n.RS\n.nf\n";
            for (const auto& line : section.example)
                out << roff(line) << "\n";
            out << ".fi\n.RE\n";
        }
    }
    return out.str();
}

} // namespace gvtool
