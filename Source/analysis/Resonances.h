#pragma once

#include "Snapshot.h"

#include <cstddef>
#include <vector>

namespace gv
{

/** Prominent peaks of a band curve. A band m with 4 bands on either side is one when its level y is
    above its left neighbour, not below its right one, at least -150 dB, and stands minProminence dB
    above the higher of its floors (the lowest level among the 4 bands to each side; the right floor
    never above y). audible is y > threshold[m]. Only the first min(sizes) bands are searched. With more
    than maxCount peaks the maxCount highest remain, highest first; otherwise they are in band order. */
std::vector<Resonance> findResonances(const std::vector<double>& hz, const std::vector<double>& signal,
                                      const std::vector<double>& threshold, double minProminence,
                                      std::size_t maxCount);

} // namespace gv
