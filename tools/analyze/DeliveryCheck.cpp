/*
 * Parses a --check SPEC into limits and judges each file's report against them. parseDeliverySpec
 * strips white space, turns "±" into "+-", and hands the list to addList. addList expands profile
 * names recursively through their own limit strings and parses every other item with parseLimit.
 * checkReport reads each limited key through the kCheckedKeys table and rounds the value to the
 * decimals the JSON line prints. It then tests the value with a small slack and records every
 * failure with how far it missed. toJson and describe render that verdict.
 */
#include "DeliveryCheck.h"

#include "Numbers.h"
#include "OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gvtool
{

namespace
{
/** A number of the JSON line that a limit may name, with the decimals the line prints it with. */
struct CheckedKey
{
    const char* name;
    int decimals;
    // Returns nothing when the report has no such value; the limit then fails with a null value.
    std::optional<double> (*read)(const OfflineReport&);
};

/** -100 is the value of a loudness or DR that does not exist. */
std::optional<double> unlessNone(double value)
{
    // Anything at or below -100 is treated as absent.
    return value > -100.0 ? std::optional<double>(value) : std::nullopt;
}

const CheckedKey kCheckedKeys[] = {
    {"sampleRate", 0, [](const OfflineReport& r) { return std::optional<double>(r.sampleRate); }},
    {"channels", 0, [](const OfflineReport& r) { return std::optional<double>(r.channels); }},
    {"seconds", 3, [](const OfflineReport& r) { return std::optional<double>(r.seconds); }},
    {"integratedLufs", 2, [](const OfflineReport& r) { return unlessNone(r.integratedLufs); }},
    {"momentaryMaxLufs", 2, [](const OfflineReport& r) { return unlessNone(r.momentaryMaxLufs); }},
    {"shortTermMaxLufs", 2, [](const OfflineReport& r) { return unlessNone(r.shortTermMaxLufs); }},
    {"loudnessRangeLu", 2, [](const OfflineReport& r) { return unlessNone(r.loudnessRangeLu); }},
    // -240 is a measurement (no signal at all), not a missing one: silence is under every ceiling.
    {"truePeakMaxDbtp", 2, [](const OfflineReport& r) { return std::optional<double>(r.truePeakMaxDbtp); }},
    {"samplePeakDbfs", 2, [](const OfflineReport& r) { return std::optional<double>(r.samplePeakDbfs); }},
    {"dr", 2, [](const OfflineReport& r) { return unlessNone(r.dr); }},
    {"plr", 2,
     [](const OfflineReport& r)
     {
         // PLR is the true peak minus the integrated loudness; for example, -1 dBTP against -14
         // LUFS gives 13. Without a loudness there is no PLR.
         return r.integratedLufs > -100.0 ? std::optional<double>(r.truePeakMaxDbtp - r.integratedLufs)
                                          : std::nullopt;
     }},
    {"correlation", 3, [](const OfflineReport& r) { return std::optional<double>(r.correlation); }},
    {"againstRmsDb", 2,
     [](const OfflineReport& r) { return r.against ? r.against->rmsDb : std::optional<double>(); }},
};

// Returns nullptr for an unknown key. Parsing rejects unknown keys, so checkReport always finds
// one.
const CheckedKey* findKey(const std::string& name)
{
    for (const auto& key : kCheckedKeys)
        if (name == key.name)
            return &key;
    return nullptr;
}

const DeliveryProfile* findProfile(const std::string& name)
{
    for (const auto& profile : deliveryProfiles())
        if (name == profile.name)
            return &profile;
    return nullptr;
}

std::string profileNames()
{
    std::string names;
    for (const auto& profile : deliveryProfiles())
        names += (names.empty() ? "" : ", ") + std::string(profile.name);
    return names;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string leadingLetters(const std::string& text)
{
    // The key is the run of ASCII letters at the start; "truePeakMaxDbtp<=-1" gives
    // "truePeakMaxDbtp".
    size_t at = 0;
    while (at < text.size() && isLetter(text[at]))
        ++at;
    return text.substr(0, at);
}

/** A character that can begin or continue a number. */
bool isNumberChar(char c)
{
    // Signs count as number characters, so "-1" and "+3" begin numbers, and an operator ends at
    // the first sign.
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
}

/** Reads a finite number at the start of `text`; the rest is left in `rest`. */
std::optional<double> leadingNumber(const std::string& text, std::string& rest)
{
    // Only what a person writes as a number: no hexadecimal, no "inf" or "nan".
    if (text.empty() || !isNumberChar(text[0]))
        return std::nullopt;
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // strtod also reads forms such as "0x10". Such a form is consumed whole, but it contains
    // characters outside digits, point, signs and e, so it is rejected.
    if (end == start || !std::isfinite(value) ||
        std::string(start, (size_t) (end - start)).find_first_not_of("0123456789.+-eE") != std::string::npos)
        return std::nullopt;
    // For "-23+-0.5", strtod stops before the second sign, leaving a value of -23 and rest
    // "+-0.5".
    rest = text.substr((size_t) (end - start));
    return value;
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

/** Reads one limit, `item` being free of white space; false after saying why. */
bool parseLimit(const std::string& item, DeliveryLimit& limit, std::string& error)
{
    const auto key = leadingLetters(item);
    const size_t at = key.size();
    size_t opEnd = at;
    // The operator is the run of characters that are neither letters nor number characters. In
    // "integratedLufs=-23+-0.5" that run is just "=", because the '-' that follows starts the
    // number.
    while (opEnd < item.size() && !isNumberChar(item[opEnd]) && !isLetter(item[opEnd]))
        ++opEnd;
    const auto op = item.substr(at, opEnd - at);
    const auto number = item.substr(opEnd);
    const auto in = " in " + inQuotes(item);

    // The key is checked first, so a bad key is reported before any problem with its operator.
    if (findKey(key) == nullptr)
    {
        error =
            key.empty() ? "a limit starts with the key it limits" + in : "unknown key " + inQuotes(key) + in;
        return false;
    }
    static const std::pair<const char*, DeliveryLimit::Op> kOps[] = {{"<=", DeliveryLimit::Op::atMost},
                                                                     {"<", DeliveryLimit::Op::below},
                                                                     {">=", DeliveryLimit::Op::atLeast},
                                                                     {">", DeliveryLimit::Op::above},
                                                                     {"=", DeliveryLimit::Op::within}};
    // Operators must match exactly, so "=<" or "==" is reported as unknown rather than read as a
    // prefix.
    const auto found =
        std::find_if(std::begin(kOps), std::end(kOps), [&](const auto& o) { return op == o.first; });
    if (op.empty())
    {
        error = "missing operator (<=, <, >=, > or =)" + in;
        return false;
    }
    if (found == std::end(kOps))
    {
        error = "unknown operator " + inQuotes(op) + in + " (use <=, <, >=, > or =)";
        return false;
    }
    if (number.empty())
    {
        error = "missing number" + in;
        return false;
    }
    std::string rest;
    const auto value = leadingNumber(number, rest);
    if (!value)
    {
        error = inQuotes(number) + " is not a number" + in;
        return false;
    }
    limit.key = key;
    limit.op = found->second;
    limit.value = *value;
    // The text keeps the number as written, tolerance included, e.g. "=-23+-0.5".
    limit.text = op + number;
    // Only = takes a tolerance. "<=-1+-2" leaves rest "+-2" and fails below as not a number.
    if (limit.op == DeliveryLimit::Op::within && !rest.empty())
    {
        // rfind at position 0 tests whether rest starts with "+-".
        if (rest.rfind("+-", 0) != 0)
        {
            error = inQuotes(rest) + " is not a tolerance (+-N)" + in;
            return false;
        }
        rest.erase(0, 2);
        if (rest.empty())
        {
            error = "missing number after +-" + in;
            return false;
        }
        std::string after;
        const auto tolerance = leadingNumber(rest, after);
        // The tolerance must be the whole remainder and must not be negative; "=-23+-0.5x" fails
        // here.
        if (!tolerance || !after.empty() || *tolerance < 0.0)
        {
            error = inQuotes(rest) + " is not a tolerance of 0 or more" + in;
            return false;
        }
        limit.tolerance = *tolerance;
        rest.clear();
    }
    if (!rest.empty())
    {
        error = inQuotes(number) + " is not a number" + in;
        return false;
    }
    return true;
}

std::string withoutSpaces(const std::string& text)
{
    std::string out;
    // Removing white space lets "integratedLufs = -23 +- 0.5" parse the same as the compact form.
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so the replacement is never scanned again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/** Appends the limits of a list of limits and profile names, without white space; false after saying
    why. */
bool addList(const std::string& list, DeliverySpec& spec, std::string& error)
{
    size_t start = 0;
    for (;;)
    {
        const auto comma = list.find(',', start);
        // An empty item catches leading, trailing and doubled commas. Errors quote spec.text, so
        // even a failure inside an expanded profile names what the user wrote.
        const auto item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty())
        {
            error = "an empty limit in " + inQuotes(spec.text);
            return false;
        }
        // Profile names are tried before limits. A profile's limits are parsed exactly like the
        // user's own list.
        if (const auto* profile = findProfile(item))
        {
            if (!addList(profile->limits, spec, error))
                return false;
        }
        else if (const auto key = leadingLetters(item);
                 key == item || (findKey(key) == nullptr && item.find_first_of("<>=") == std::string::npos))
        {
            error = findKey(key) != nullptr && key == item
                        ? inQuotes(item) + " needs an operator and a number, e.g. " + item + "<=-1"
                        : "unknown profile " + inQuotes(item) + " (the profiles are " + profileNames() + ")";
            return false;
        }
        else
        {
            DeliveryLimit limit;
            if (!parseLimit(item, limit, error))
                return false;
            // The first integratedLufs= limit sets the target; "ebu-r128,integratedLufs=-16" keeps
            // -23.
            if (limit.key == "integratedLufs" && limit.op == DeliveryLimit::Op::within && !spec.targetLufs)
                spec.targetLufs = limit.value;
            spec.limits.push_back(limit);
        }
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool passes(const DeliveryLimit& limit, double value)
{
    // The values are decimals as printed; a limit met exactly must not fail on a rounding error.
    const double slack = 1e-9 * std::max(1.0, std::abs(limit.value));
    switch (limit.op)
    {
        case DeliveryLimit::Op::atMost:
            return value <= limit.value + slack;
        case DeliveryLimit::Op::below:
            // Strict operators subtract the slack, so a value exactly on the limit fails.
            return value < limit.value - slack;
        case DeliveryLimit::Op::atLeast:
            return value >= limit.value - slack;
        case DeliveryLimit::Op::above:
            return value > limit.value + slack;
        case DeliveryLimit::Op::within:
            return std::abs(value - limit.value) <= limit.tolerance + slack;
    }
    return false;
}

double missOf(const DeliveryLimit& limit, double value)
{
    // A positive result is how far outside the limit the value lies. For =-23+-0.5 and a value of
    // -22.4, it is 0.6 - 0.5 = 0.1.
    switch (limit.op)
    {
        case DeliveryLimit::Op::atMost:
        case DeliveryLimit::Op::below:
            return value - limit.value;
        case DeliveryLimit::Op::atLeast:
        case DeliveryLimit::Op::above:
            return limit.value - value;
        case DeliveryLimit::Op::within:
            return std::abs(value - limit.value) - limit.tolerance;
    }
    return 0.0;
}

/** The value as the JSON line prints it. */
double printed(double value, int decimals)
{
    // Reparses the text that fixed produces, so a comparison uses the printed decimals rather than
    // full precision; -22.404 at 2 decimals becomes -22.4.
    return std::strtod(fixed(value, decimals).c_str(), nullptr);
}

std::string jsonString(const std::string& text)
{
    return juce::JSON::toString(juce::var(juce::String::fromUTF8(text.c_str())), true).toStdString();
}
} // namespace

bool DeliverySpec::needsAgainst() const
{
    // Tells whether a limit needs the comparison with a reference, without which againstRmsDb has
    // no value.
    return std::any_of(limits.begin(), limits.end(), [](const auto& l) { return l.key == "againstRmsDb"; });
}

const std::vector<DeliveryProfile>& deliveryProfiles()
{
    // Each use re-parses the strings through addList, so a profile obeys the same grammar as a
    // typed list.
    static const std::vector<DeliveryProfile> profiles{
        {"ebu-r128", "integratedLufs=-23+-0.5,truePeakMaxDbtp<=-1"},
        {"atsc-a85", "integratedLufs=-24+-2,truePeakMaxDbtp<=-2"},
        {"streaming", "integratedLufs=-14+-1,truePeakMaxDbtp<=-1"},
    };
    return profiles;
}

std::optional<DeliverySpec> parseDeliverySpec(const std::string& text, std::string& error)
{
    DeliverySpec spec;
    spec.text = text;
    // White space is removed before "±" is replaced, so "± 0.5" also becomes "+-0.5".
    const auto list = replaceAll(withoutSpaces(text), "\xC2\xB1", "+-");
    // Empty or all-white-space text would otherwise report an empty limit.
    if (list.empty())
    {
        error = "needs a profile (" + profileNames() + ") or a list of limits";
        return std::nullopt;
    }
    if (!addList(list, spec, error))
        return std::nullopt;
    return spec;
}

CheckResult checkReport(const DeliverySpec& spec, const OfflineReport& report)
{
    CheckResult result;
    result.spec = spec.text;
    for (const auto& limit : spec.limits)
    {
        const auto* key = findKey(limit.key);
        jassert(key != nullptr);
        if (key == nullptr)
            continue;
        auto value = key->read(report);
        // Rounding first makes the verdict match what the JSON line shows.
        if (value)
            value = printed(*value, key->decimals);
        if (value && passes(limit, *value))
            continue;
        // miss stays empty when there is no value to measure from.
        CheckResult::Failure failure{limit.key, value, limit.text, std::nullopt, key->decimals};
        if (value)
            failure.miss = printed(missOf(limit, *value), key->decimals);
        result.failed.push_back(failure);
        result.pass = false;
    }
    if (spec.targetLufs && report.integratedLufs > -100.0)
        result.targetGainDb = printed(*spec.targetLufs - printed(report.integratedLufs, 2), 2);
    return result;
}

std::string toJson(const CheckResult& result)
{
    const auto number = [](const std::optional<double>& value, int decimals)
    { return value ? fixed(*value, decimals) : std::string("null"); };
    std::string json = "{\"spec\":" + jsonString(result.spec);
    json += std::string(",\"pass\":") + (result.pass ? "true" : "false");
    json += ",\"failed\":[";
    for (size_t i = 0; i < result.failed.size(); ++i)
    {
        const auto& f = result.failed[i];
        // Numbers are printed with each key's own decimals, and missing values become null.
        json += (i > 0 ? ",{\"key\":" : "{\"key\":") + jsonString(f.key) +
                ",\"value\":" + number(f.value, f.decimals) + ",\"limit\":" + jsonString(f.limit) +
                ",\"miss\":" + number(f.miss, f.decimals) + "}";
    }
    json += "],\"targetGainDb\":" + number(result.targetGainDb, 2) + "}";
    return json;
}

std::string describe(const CheckResult::Failure& f)
{
    // A missing value reads as "none", with no miss shown.
    if (!f.value)
        return f.key + " none (" + f.limit + ")";
    return f.key + " " + fixed(*f.value, f.decimals) + " (" + f.limit + ", " +
           fixed(f.miss.value_or(0.0), f.decimals) + " off)";
}

} // namespace gvtool
