#pragma once

// Busy, realistic data for the editor's benchmarks: what a mix shows on the spectrum with eight stored
// traces of three sections each.

#include "analysis/Snapshot.h"
#include "traces/Trace.h"

#include <vector>

namespace gvbench
{

/** Pink noise as the analysis shows it on the 1/24-octave grid: -3 dB per octave around level at 1 kHz,
    with the seeded scatter of a measured band, smoothed at the factory display smoothing. */
std::vector<double> pink(double level, unsigned seed, size_t n);

/** A snapshot with every live curve, 24 resonances, the live average and, with `multi`, five MULTI
    sources. */
gv::Snapshot busySnapshot(bool multi, unsigned seed);

/** Eight rows (the first the star), each with three sections. */
std::vector<gv::Trace> busyRows();

} // namespace gvbench
