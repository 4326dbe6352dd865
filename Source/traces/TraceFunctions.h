#pragma once

#include "Trace.h"

#include <string>
#include <vector>

namespace gv
{

/** True when some section of t has a curve; t's own curve is not looked at. */
bool hasCurve(const Trace& t);

/** s cut to at most n characters (UTF-8 code points). A character is never split; a string that
    already fits is returned unchanged. */
std::string clipName(const std::string& s, int n);

/** True when the sections are to be weighted by duration: some section has a full grid curve and a
    positive, finite number of seconds. */
bool weightBySeconds(const std::vector<Trace>& sections);

/** Recomputes a row's curve and meta as the duration-weighted power average of its sections' full
    grid curves (equal weights when no section has a usable duration). A row measured in one whole
    pass, or one with no section taking part, is left as it is. Offsets, name, colour and flags are
    never touched. */
void refreshParent(Trace& row);

/** Grows `rows` with blank rows until row r exists; each new row takes the colour of its index (mod 8),
    as a row the user never touched has. Returns row r. */
Trace& rowAt(std::vector<Trace>& rows, int r);

} // namespace gv
