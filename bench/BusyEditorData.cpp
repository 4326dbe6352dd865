/*
 * Builds repeatable synthetic spectra for the benchmarks. pink makes one smoothed curve from its
 * own seeded generator, so a seed always gives the same curve. busySnapshot fills every curve of a
 * snapshot from pink with distinct seeds, and busyRows does the same for eight traces of three
 * sections.
 */
#include "BusyEditorData.h"

#include "ViewSettings.h"
#include "analysis/CurveHelpers.h"
#include "traces/TraceGrid.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace gvbench
{

std::vector<double> pink(double level, unsigned seed, size_t n)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> scatter(0.0, 1.0);
    std::vector<double> out;
    for (size_t j = 0; j < n; ++j)
    {
        const double f = gv::gridFrequency(static_cast<int>(j));
        // The scatter shrinks with frequency: 6 dB at 20 Hz, 0.6 dB at 2 kHz, and clamped to 0.4
        // dB from about 4.5 kHz up.
        const double spread = std::clamp(6.0 / std::sqrt(f / 20.0), 0.4, 6.0);
        // This falls 3 dB per doubling, with level at 1 kHz, so 2 kHz sits at level - 3.
        out.push_back(level - 3.0 * std::log2(f / 1000.0) + spread * scatter(rng));
    }
    gv::smoothLive(out, gv::ViewSettings{}.smoothing, gv::SmoothShape::True);
    return out;
}

gv::Snapshot busySnapshot(bool multi, unsigned seed)
{
    gv::Snapshot s;
    const size_t n = static_cast<size_t>(gv::kGridPoints);
    for (size_t j = 0; j < n; ++j)
        s.hz.push_back(gv::gridFrequency(static_cast<int>(j)));
    s.db = pink(-30.0, seed + 1, n);
    s.db2 = pink(-33.0, seed + 2, n);
    s.second = pink(-26.0, seed + 3, n);
    s.third = pink(-28.0, seed + 4, n);
    s.mask = pink(-60.0, seed + 5, n);
    for (int i = 0; i < 24; ++i)
    {
        // The resonances are spaced a third of an octave apart from 40 Hz (80 Hz at i = 3) up to
        // about 8.1 kHz at i = 23. Each sits 4 dB above the -30 dB pink line, and every even one
        // is flagged true.
        const double f = 40.0 * std::pow(2.0, i / 3.0);
        s.resonances.push_back({f, -30.0 - 3.0 * std::log2(f / 1000.0) + 4.0, i % 2 == 0});
    }
    if (multi)
        for (int k = 0; k < 5; ++k)
            s.multi.push_back({k, pink(-30.0 - k, seed + 10u + static_cast<unsigned>(k), n),
                               pink(-26.0 - k, seed + 20u + static_cast<unsigned>(k), n),
                               pink(-28.0 - k, seed + 30u + static_cast<unsigned>(k), n)});
    // The fixed seed keeps liveAvg the same whatever seed is passed.
    s.liveAvg = pink(-31.0, 6, n);
    s.liveSeconds = 20.0;
    return s;
}

std::vector<gv::Trace> busyRows()
{
    std::vector<gv::Trace> rows;
    for (int r = 0; r < 8; ++r)
    {
        gv::Trace t;
        t.colour = r;
        t.reference = r == 0;
        t.db = pink(-36.0 - r, 100u + static_cast<unsigned>(r), static_cast<size_t>(gv::kGridPoints));
        for (int s = 0; s < 3; ++s)
        {
            gv::Trace sec;
            // The seeds 200 + r * 3 + s give each of the 24 sections its own curve, from 200 to
            // 223.
            sec.db = pink(-40.0 - r - s, 200u + static_cast<unsigned>(r * 3 + s),
                          static_cast<size_t>(gv::kGridPoints));
            t.sections.push_back(sec);
        }
        rows.push_back(t);
    }
    return rows;
}

} // namespace gvbench
