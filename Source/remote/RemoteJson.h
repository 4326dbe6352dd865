#pragma once

#include "../ViewSettings.h"
#include "../WarningSettings.h"
#include "../analysis/Warnings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gvr
{

/** Compact JSON, written by hand so that no whitespace appears and numbers keep a fixed number of
    decimals at most. Every text it writes is plain ASCII. */
namespace json
{
/** Appends a quoted string: quote and backslash escaped, tab, CR and LF as \t, \r, \n, every other
    character outside printable ASCII as \u and the four lowercase hex digits of its UTF-16 code units.
    Bytes that are not valid UTF-8 count as U+FFFD. */
void appendString(std::string& out, std::string_view utf8);

/** Appends a number with at most `decimals` decimal places, trailing zeros dropped; a whole number
    has no decimal point. A non-finite value is written as null. */
void appendNumber(std::string& out, double value, int decimals);

void appendBool(std::string& out, bool value);
} // namespace json

/** The title of warning `index` in the chosen language; an index outside 0-5 gets the first title. */
const char* warningTitle(int index, bool english);

/** The source ids the page knows, by `gv::Source` value. */
inline constexpr const char* kSourceIds[gv::kNumSources] = {"lr", "l", "r", "mid", "side", "ms"};

/** The instance list: one {"id","name"} object per (id, name), in the given order. */
std::string listJson(const std::vector<std::pair<int32_t, std::string>>& instances);

/** The "view" event: the settings the page needs to lay out and label the frame's curves. */
std::string viewJson(const gv::ViewSettings& view, const gv::WarningSettings& warnings,
                     const std::vector<double>& hz, bool english);

/** The "history" event: the warning activations, oldest first. */
std::string historyJson(const std::vector<gv::WarnEvent>& history, bool english);

} // namespace gvr
