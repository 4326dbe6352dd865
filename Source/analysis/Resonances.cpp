/*
 * Scans a band curve for local maxima that stand clear of the bands around them, then keeps only
 * the loudest.
 */
#include "Resonances.h"

#include <algorithm>

namespace gv
{

std::vector<Resonance> findResonances(const std::vector<double>& hz, const std::vector<double>& signal,
                                      const std::vector<double>& threshold, double minProminence,
                                      std::size_t maxCount)
{
    std::vector<Resonance> found;
    const std::size_t n = std::min({signal.size(), hz.size(), threshold.size()});
    // With n = 9 only band 4 has four neighbours on each side, so fewer bands yield nothing.
    if (n <= 8)
        return found;

    for (std::size_t m = 4; m + 5 <= n; ++m)
    {
        const double y = signal[m];
        if (!(y > signal[m - 1] && y >= signal[m + 1] && y >= -150.0))
            continue;

        double right = y;
        double left = signal[m - 1];
        // Starting right at y keeps the right floor at or below y; left starts from signal[m - 1],
        // already below y.
        for (std::size_t k = 1; k <= 4; ++k)
        {
            right = std::min(right, signal[m + k]);
            left = std::min(left, signal[m - k]);
        }
        if (y - std::max(left, right) >= minProminence)
            found.push_back({hz[m], y, y > threshold[m]});
    }

    // partial_sort leaves the maxCount loudest first, in descending order; for example, 12 found
    // with a maxCount of 5 keeps the top 5.
    if (found.size() > maxCount)
    {
        const auto keep = found.begin() + (std::ptrdiff_t) maxCount;
        std::partial_sort(found.begin(), keep, found.end(),
                          [](const Resonance& a, const Resonance& b) { return a.db > b.db; });
        found.erase(keep, found.end());
    }
    return found;
}

} // namespace gv
