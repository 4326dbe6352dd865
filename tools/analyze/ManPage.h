#pragma once

#include "HelpText.h"

#include <string>

namespace gvtool
{

/** The documentation as a manual page in roff (man macros), from the same text --help prints, so the two
    never disagree. Non-ASCII characters become groff's \[uXXXX] escapes, so the page renders the same
    whatever encoding man assumes. */
std::string formatManPage(const HelpText& help, const std::string& version, const std::string& date);

} // namespace gvtool
