/*
 * Formats doubles at a fixed number of decimals through snprintf.
 */
#include "Numbers.h"

#include <cstdio>

namespace gvtool
{

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    std::string s = text;
    // Example: -0.004 at 2 decimals prints "-0.00", which becomes "0.00".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

} // namespace gvtool
