/*
 * Helpers over stored traces: clipping names by code point, growing the row list, and rebuilding a
 * row's curve from its sections. refreshParent picks its weighting through weightBySeconds and
 * adds only sections whose curve fills the whole grid, so a partial curve never shapes a row.
 */
#include "TraceFunctions.h"

#include "TraceGrid.h"

#include <array>
#include <cmath>

namespace gv
{

namespace
{

/** An infinite duration would turn every weighted sum into NaN, so only finite positive seconds count
    as a duration. */
bool usableSeconds(double s)
{
    return std::isfinite(s) && s > 0.0;
}

bool fullGrid(const Trace& t)
{
    return t.db.size() == static_cast<size_t>(kGridPoints);
}

} // namespace

bool hasCurve(const Trace& t)
{
    for (const auto& s : t.sections)
        if (!s.db.empty())
            return true;

    return false;
}

std::string clipName(const std::string& s, int n)
{
    int count = 0;

    for (size_t i = 0; i < s.size(); ++i)
    {
        // Only bytes not of the form 10xxxxxx start a character, so the cut falls just before the
        // lead byte of character n+1 and never inside one.
        const bool continuation = (static_cast<unsigned char>(s[i]) & 0xc0u) == 0x80u;

        if (!continuation && ++count > n)
            return s.substr(0, i);
    }

    return s;
}

bool weightBySeconds(const std::vector<Trace>& sections)
{
    for (const auto& s : sections)
        if (fullGrid(s) && usableSeconds(s.meta.seconds))
            return true;

    return false;
}

void refreshParent(Trace& row)
{
    if (row.fullPass)
        return;

    const bool weighted = weightBySeconds(row.sections);
    std::array<double, kGridPoints> energy{};
    std::array<double, kGridPoints> weightSum{};
    const Trace* first = nullptr;
    double seconds = 0.0;

    for (const auto& s : row.sections)
    {
        // When weighting by seconds, a section without a usable duration is left out altogether,
        // not given weight zero.
        if (!fullGrid(s) || (weighted && !usableSeconds(s.meta.seconds)))
            continue;

        const double weight = weighted ? s.meta.seconds : 1.0;

        for (size_t j = 0; j < energy.size(); ++j)
        {
            const double v = s.db[j];

            if (hasData(v))
            {
                // Averaging is done in power, not dB: sections at 0 dB and -10 dB with equal
                // weights give 10*log10((1 + 0.1) / 2), about -2.6 dB.
                energy[j] += weight * std::pow(10.0, v / 10.0);
                weightSum[j] += weight;
            }
        }

        if (first == nullptr)
            first = &s;

        if (usableSeconds(s.meta.seconds))
            seconds += s.meta.seconds;
    }

    if (first == nullptr)
        return;

    // A point that no section had data for stays kNoData.
    row.db.assign(energy.size(), kNoData);
    for (size_t j = 0; j < energy.size(); ++j)
        if (weightSum[j] > 0.0)
            row.db[j] = 10.0 * std::log10(energy[j] / weightSum[j]);

    row.meta = first->meta;
    row.meta.seconds = seconds;
}

Trace& rowAt(std::vector<Trace>& rows, int r)
{
    while (rows.size() <= static_cast<size_t>(r))
    {
        Trace blank;
        // The loop also runs for every index between the old end and r, so gaps are filled with
        // blank rows.
        blank.colour = static_cast<int32_t>(rows.size() % 8);
        rows.push_back(std::move(blank));
    }
    return rows[static_cast<size_t>(r)];
}

} // namespace gv
