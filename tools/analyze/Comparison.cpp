/*
 * Compares a file's long-term average curve with a reference trace. It builds the same delta curve
 * the delta strip draws, with the file as row 0 and the reference as row 1. It then samples that
 * curve at the exact centre of each third-octave band and sums up the differences as an RMS value
 * and a largest band. toJson prints the result with two decimals and null wherever a band has no
 * data.
 */
#include "Comparison.h"

#include "Numbers.h"
#include "traces/DeltaStrip.h"
#include "traces/TraceGrid.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdio>

namespace gvtool
{

namespace
{
/** Nominal centres of the third-octave bands from 25 Hz to 16 kHz; band k's exact centre is
    1000 * 10^((k - 16) / 10) Hz. */
constexpr std::array<double, 29> kNominalHz{{25,   31.5, 40,   50,   63,   80,   100,   125,   160,  200,
                                             250,  315,  400,  500,  630,  800,  1000,  1250,  1600, 2000,
                                             2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000}};

/** A curve on the trace grid at frequency f, interpolated linearly in log frequency between the two
    grid points around it; nothing when either has no data or f lies outside the grid. */
std::optional<double> valueAt(const std::vector<double>& curve, double f)
{
    // The grid has 24 points per octave, counted from 5 Hz. For example, f = 1000 gives x = 24 *
    // log2(200) ≈ 183.45, so the value is taken 45% of the way from point 183 to point 184.
    const double x = 24.0 * std::log2(f / 5.0);
    const int j = (int) std::floor(x);
    // Both neighbouring points must exist; a frequency below 5 Hz gives a negative j.
    if (j < 0 || j + 1 >= (int) curve.size())
        return std::nullopt;
    const double a = curve[(size_t) j];
    const double b = curve[(size_t) j + 1];
    if (!gv::hasData(a) || !gv::hasData(b))
        return std::nullopt;
    return a + (b - a) * (x - j);
}

std::string hzText(double hz)
{
    char text[32];
    // %g keeps nominal values such as 31.5 and 1000 free of trailing zeros.
    std::snprintf(text, sizeof(text), "%g", hz);
    return text;
}

std::string bandJson(const Comparison::Band& band)
{
    return "{\"hz\":" + hzText(band.hz) + ",\"db\":" + (band.db ? fixed(*band.db, 2) : "null") + "}";
}
} // namespace

std::optional<Comparison> compare(const std::vector<double>& file, const gv::Trace& reference)
{
    std::vector<gv::Trace> rows(2);
    rows[0].db = file;
    rows[1].db = reference.db;
    gv::DeltaPair pair;
    pair.a = {0, -1};
    pair.b = {1, -1};
    double matched = 0.0;
    // The level offset used by the strip comes back through matched. An empty curve means one of
    // the inputs had nothing to compare.
    const auto delta = gv::stripCurve(rows, pair, {}, 0.0, &matched);
    if (delta.empty())
        return std::nullopt;

    Comparison c;
    c.reference = reference.name;
    c.levelMatchDb = matched;
    double squares = 0.0;
    int counted = 0;
    for (size_t k = 0; k < kNominalHz.size(); ++k)
    {
        const Comparison::Band band{kNominalHz[k],
                                    valueAt(delta, 1000.0 * std::pow(10.0, ((double) k - 16.0) / 10.0))};
        c.bands.push_back(band);
        if (!band.db)
            continue;
        squares += *band.db * *band.db;
        ++counted;
        // The strict > keeps the earlier band when two bands are equally far off.
        if (!c.largest || std::abs(*band.db) > std::abs(*c.largest->db))
            c.largest = band;
    }
    // rmsDb stays empty unless at least one band had data.
    if (counted > 0)
        c.rmsDb = std::sqrt(squares / counted);
    return c;
}

std::string toJson(const Comparison& c)
{
    std::string json = "{\"reference\":";
    // The JSON string form quotes the reference name and escapes it on a single line.
    json += juce::JSON::toString(juce::var(juce::String::fromUTF8(c.reference.c_str())), true).toStdString();
    json += ",\"levelMatchDb\":" + fixed(c.levelMatchDb, 2);
    json += ",\"bands\":[";
    for (size_t k = 0; k < c.bands.size(); ++k)
        json += (k > 0 ? "," : "") + bandJson(c.bands[k]);
    json += "],\"rmsDb\":" + (c.rmsDb ? fixed(*c.rmsDb, 2) : std::string("null"));
    json += ",\"largest\":" + (c.largest ? bandJson(*c.largest) : std::string("null"));
    return json + "}";
}

} // namespace gvtool
