/*
 * Builds the delta strip: the difference between two curves chosen by TraceRef, each either the
 * live mix, the star row, a row or one of a row's sections. deltaRefOk() decides whether a
 * reference can be used now, and operandCurve() resolves it to a curve. stripCurve() smooths both
 * operands and subtracts them after shifting B by a level match. That match is either the star's
 * own offset or meanLevelDifference() bounded by computedMatch().
 */
#include "DeltaStrip.h"

#include "../analysis/CurveHelpers.h"
#include "TraceGrid.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{

constexpr double kMatchLoHz = 100.0;
constexpr double kMatchHiHz = 10000.0;
constexpr double kMatchFloorDb = -90.0;

/** The row holding the star: the first with its reference flag set, or -1. */
int starRow(const std::vector<Trace>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].reference)
            return static_cast<int>(i);

    return -1;
}

std::vector<double> operandCurve(const std::vector<Trace>& rows, TraceRef r, const std::vector<double>& live,
                                 double liveSeconds)
{
    if (r.isLive())
        return liveSeconds >= kLevelMatchMinSeconds ? live : std::vector<double>{};

    // Callers pass only references that passed deltaRefOk, so the star row exists and the indices
    // are in range.
    const auto& row = rows[static_cast<size_t>(r.isStar() ? starRow(rows) : r.row)];

    if (r.section < 0)
        return row.db;

    return row.sections[static_cast<size_t>(r.section)].db;
}

double computedMatch(const std::vector<double>& a, const std::vector<double>& b)
{
    const auto mean = meanLevelDifference(a, b);
    // A mean of 30.0 dB clamps to 24.0, and a pair with no counted point matches at 0.
    return mean ? std::clamp(*mean, -kMaxLevelMatchDb, kMaxLevelMatchDb) : 0.0;
}

} // namespace

std::optional<double> meanLevelDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    int count = 0;

    for (size_t j = 0; j < n; ++j)
    {
        const double f = gridFrequency(static_cast<int>(j));

        // The -90 dB floor applies to a only, so points where the first curve is near silence do
        // not count.
        if (f >= kMatchLoHz && f <= kMatchHiHz && hasData(a[j]) && hasData(b[j]) && a[j] > kMatchFloorDb)
        {
            sum += a[j] - b[j];
            ++count;
        }
    }

    if (count == 0)
        return std::nullopt;

    // Rounding to tenths: 12.34 dB over 4 points gives 3.085, then 30.85, which rounds to 31 and
    // becomes 3.1.
    const double mean = std::round(sum / count * 10.0) / 10.0;
    // A single infinite level reaching the sum would make the mean non-finite, and then no match
    // is offered.
    if (!std::isfinite(mean))
        return std::nullopt;
    return mean;
}

bool deltaRefOk(const std::vector<Trace>& rows, TraceRef r)
{
    if (r.isLive())
        return true;

    if (r.isStar())
    {
        const int star = starRow(rows);
        return star >= 0 && rows[static_cast<size_t>(star)].visible &&
               !rows[static_cast<size_t>(star)].db.empty();
    }

    if (r.row < 0 || r.row >= static_cast<int>(rows.size()) || r.section < -1)
        return false;

    const auto& row = rows[static_cast<size_t>(r.row)];

    if (r.section == -1)
        return row.visible && !row.db.empty();

    if (r.section >= static_cast<int>(row.sections.size()))
        return false;

    const auto& section = row.sections[static_cast<size_t>(r.section)];
    return row.visible && section.visible && !section.db.empty();
}

std::vector<double> stripCurve(const std::vector<Trace>& rows, const DeltaPair& pair,
                               const std::vector<double>& live, double liveSeconds, double* matched)
{
    DeltaPair p = pair;

    if (!deltaRefOk(rows, p.a) || !deltaRefOk(rows, p.b))
    {
        // When either operand fails, the documented live - star pair is used instead. Its live
        // side is always accepted, so only B needs checking.
        p = DeltaPair{};

        if (!deltaRefOk(rows, p.b))
            return {};
    }

    const auto a = smoothRuns(operandCurve(rows, p.a, live, liveSeconds), kLevelMatchSmoothing);
    const auto b = smoothRuns(operandCurve(rows, p.b, live, liveSeconds), kLevelMatchSmoothing);

    if (a.empty() || b.empty())
        return {};

    const int star = starRow(rows);
    // The star counts whether it is referenced as the star or by its own row with no section.
    const bool bIsStar = p.b.isStar() || (star >= 0 && p.b == TraceRef{star, -1});
    double r = 0.0;

    if (p.a.isLive() && bIsStar)
    {
        const double offset = rows[static_cast<size_t>(star)].offset;
        // Live against the star uses the offset the star row already carries rather than a fresh
        // match.
        r = std::isfinite(offset) ? offset : 0.0;
    }
    else
    {
        r = computedMatch(a, b);
    }

    std::vector<double> out(std::min(a.size(), b.size()), kNoData);
    for (size_t j = 0; j < out.size(); ++j)
        if (hasData(a[j]) && hasData(b[j]))
            out[j] = a[j] - (b[j] + r);

    if (matched != nullptr)
        *matched = r;

    return out;
}

} // namespace gv
