#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gvtool
{

struct OfflineReport;

/** One limit on one number of the JSON line: `key<=v`, `key<v`, `key>=v`, `key>v`, or `key=t+-d`
    (within d of t; `key=t` is within 0). */
struct DeliveryLimit
{
    enum class Op
    {
        atMost,
        below,
        atLeast,
        above,
        within
    };
    std::string key;
    Op op = Op::atMost;
    double value = 0.0;
    double tolerance = 0.0;
    /** The limit without its key, numbers as written: "<=-1", "=-23+-0.5". */
    std::string text;
};

/** What --check asks of every file: a built-in profile, a list of limits, or both. */
struct DeliverySpec
{
    /** The SPEC as given. */
    std::string text;
    std::vector<DeliveryLimit> limits;
    /** The first integratedLufs=t limit: the level a player normalising to the spec plays at. */
    std::optional<double> targetLufs;

    bool needsAgainst() const;
};

/** A built-in profile: its name and the list of limits it stands for. */
struct DeliveryProfile
{
    const char* name;
    const char* limits;
};

/** ebu-r128, atsc-a85 and streaming. */
const std::vector<DeliveryProfile>& deliveryProfiles();

/** Reads a SPEC: comma-separated items, each a profile name or a limit; white space is ignored and
    "±" may stand for "+-". Nothing after saying in `error` which part is wrong and why. */
std::optional<DeliverySpec> parseDeliverySpec(const std::string& text, std::string& error);

/** The verdict on one file. Values are the numbers as the JSON line prints them, so the verdict can be
    checked against the line by hand. */
struct CheckResult
{
    struct Failure
    {
        std::string key;
        /** Nothing when the file has no such value (no loudness, no comparison). */
        std::optional<double> value;
        std::string limit;
        /** How far outside the limit the value lies; nothing without a value. */
        std::optional<double> miss;
        int decimals = 2;
    };

    std::string spec;
    bool pass = true;
    std::vector<Failure> failed;
    /** The gain a player normalising to the spec's loudness target applies to the file, dB; nothing
        without a target or without integrated loudness. */
    std::optional<double> targetGainDb;
};

/** Checks a report against every limit of the spec, in the spec's order. */
CheckResult checkReport(const DeliverySpec& spec, const OfflineReport& report);

/** The verdict as one JSON object. */
std::string toJson(const CheckResult& result);

/** One failure as a person reads it: "integratedLufs -22.40 (=-23+-0.5, 0.10 off)". */
std::string describe(const CheckResult::Failure& failure);

} // namespace gvtool
