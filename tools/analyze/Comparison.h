#pragma once

#include "traces/Trace.h"

#include <optional>
#include <string>
#include <vector>

namespace gvtool
{

/** How far a file's long-term average is from a reference curve, band by band, as the delta strip
    shows A - B with the file as A and the reference as B. */
struct Comparison
{
    /** One third-octave band: its nominal centre (IEC 61260) and the difference file - reference in
        dB at its exact centre, nothing where either curve has no data. */
    struct Band
    {
        double hz = 0.0;
        std::optional<double> db;
    };

    std::string reference;
    /** What was added to the reference to match it to the file in level, dB. */
    double levelMatchDb = 0.0;
    /** The 29 bands from 25 Hz to 16 kHz. */
    std::vector<Band> bands;
    /** The root mean square of the band differences; nothing when no band has one. */
    std::optional<double> rmsDb;
    /** The band with the largest absolute difference (the lowest of equal ones); nothing when no band
        has one. */
    std::optional<Band> largest;
};

/** Compares a long-term average on the trace grid with the reference's own curve: both smoothed at
    1/3 octave, the reference matched to the file in level over 100 Hz-10 kHz (the mean difference,
    rounded to 0.1 dB, within +-24 dB), exactly as the delta strip compares two stored curves.
    Nothing when either curve is empty. */
std::optional<Comparison> compare(const std::vector<double>& file, const gv::Trace& reference);

/** The comparison as one JSON object. */
std::string toJson(const Comparison& comparison);

} // namespace gvtool
