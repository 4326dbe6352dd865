/*
 * Computes a masked threshold per band. prepare() builds the Bark values, quiet powers, half-Bark
 * partitions, a masker-by-maskee spreading table and every scratch buffer. Each pass picks the
 * loudest band of each partition as its masker, lowers it by an offset set by the partition's
 * energy-weighted tonality, adds every masker's spread power onto the quiet power of each band,
 * and converts back to the signal's dB scale. evaluate() runs that pass with and without own
 * masking and gives the second result to the resonance search.
 */
#include "MaskingModel.h"

#include "Resonances.h"

#include <algorithm>
#include <cmath>

namespace gv
{
namespace
{
constexpr double kNoLevel = -1e9;
constexpr double kAudibleSpl = -20.0;
constexpr double kSplOffset = 18.0; // earSpl is the SPL of a -18 dBFS signal

double powerOf(double db)
{
    return std::pow(10.0, db / 10.0);
}
} // namespace

double MaskingModel::barkOf(double hz)
{
    const double r = hz / 7500.0;
    // Example: 1 kHz gives 13·atan(0.76) + 3.5·atan(0.0178) ≈ 8.45 + 0.06 ≈ 8.5 Bark.
    return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan(r * r);
}

double MaskingModel::quietDb(double hz)
{
    // Pinning k keeps pow(k, -0.8) from growing without bound as the frequency approaches 0.
    const double k = hz < 20.0 ? 0.02 : hz / 1000.0;
    const double dip = k - 3.3;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * dip * dip) + 0.001 * k * k * k * k;
}

double MaskingModel::spreadDb(double dz)
{
    // The 0.474 shift puts the curve's maximum at dz = 0, where it gives about 0 dB.
    const double d = dz + 0.474;
    return 15.81 + 7.5 * d - 17.5 * std::sqrt(1.0 + d * d);
}

double MaskingModel::tonalityOf(double unpredictability)
{
    // Tiny values would drive the log towards infinity, so they count as fully tonal; 0.05 gives
    // about 0.99, and about 0.5 or more gives 0.
    if (unpredictability < 1e-6)
        return 1.0;
    return std::clamp(-0.299 - 0.43 * std::log(unpredictability), 0.0, 1.0);
}

void MaskingModel::prepare(const std::vector<double>& centres)
{
    const std::size_t n = centres.size();
    freq = centres;
    bark.resize(n);
    quiet.resize(n);
    partition.resize(n);
    partitions = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
        bark[j] = barkOf(freq[j]);
        quiet[j] = powerOf(quietDb(freq[j]));
        // Example: 8.5 Bark goes to partition 17; negative Bark values fall into partition 0.
        partition[j] = (int64_t) std::floor(2.0 * std::max(0.0, bark[j]));
        partitions = std::max(partitions, partition[j] + 1);
    }

    spread.resize(n * n);
    for (std::size_t masker = 0; masker < n; ++masker)
        for (std::size_t i = 0; i < n; ++i)
            spread[masker * n + i] = powerOf(spreadDb(bark[i] - bark[masker]));

    const auto p = (std::size_t) partitions;
    maskerBand.resize(p);
    maskerLevel.resize(p);
    energy.resize(p);
    tonalEnergy.resize(p);
    activeBand.resize(p);
    activePower.resize(p);
    signalWork.resize(n);
    tonalityWork.resize(n);
    ownFree.reserve(n);
    powerWork.resize(n);
}

std::vector<double> MaskingModel::threshold(const std::vector<double>& signal,
                                            const std::vector<double>& tonality, double earSpl,
                                            bool excludeOwn)
{
    std::vector<double> out;
    threshold(signal, tonality, earSpl, excludeOwn, out);
    return out;
}

void MaskingModel::threshold(const std::vector<double>& signal, const std::vector<double>& tonality,
                             double earSpl, bool excludeOwn, std::vector<double>& out)
{
    const std::size_t n = std::min(freq.size(), signal.size());
    const double toSpl = earSpl + kSplOffset;
    const std::size_t active = collectMaskers(signal, tonality, toSpl, n);
    // The flag is inverted because spreadMaskers takes whether to add the own masker.
    spreadMaskers(active, n, !excludeOwn, powerWork);
    toLevels(powerWork, n, toSpl, out);
}

void MaskingModel::spreadMaskers(std::size_t active, std::size_t n, bool own,
                                 std::vector<double>& power) const
{
    // A masker's reach is one run of the table, added to every band's sum in the order of the maskers.
    std::copy(quiet.begin(), quiet.begin() + (std::ptrdiff_t) n, power.begin());
    // Because power starts at the quiet power, every band stays positive and the log in toLevels
    // stays finite.
    for (std::size_t k = 0; k < active; ++k)
    {
        const auto masker = (std::size_t) activeBand[k];
        const double* column = spread.data() + masker * freq.size();
        const double p = activePower[k];
        // The loop is split around the masker band so only that band's own term depends on own;
        // every other band is always reached.
        for (std::size_t j = 0; j < masker; ++j)
            power[j] += p * column[j];
        if (own)
            power[masker] += p * column[masker];
        for (std::size_t j = masker + 1; j < n; ++j)
            power[j] += p * column[j];
    }
}

void MaskingModel::toLevels(const std::vector<double>& power, std::size_t n, double toSpl,
                            std::vector<double>& out)
{
    out.resize(n);
    for (std::size_t j = 0; j < n; ++j)
        out[j] = 10.0 * std::log10(power[j]) - toSpl;
}

std::size_t MaskingModel::collectMaskers(const std::vector<double>& signal,
                                         const std::vector<double>& tonality, double toSpl, std::size_t n)
{
    // A size mismatch stands for unknown tonality, and every band then counts as 0.5.
    const bool tonalityKnown = tonality.size() == signal.size();

    std::fill(maskerBand.begin(), maskerBand.end(), -1);
    std::fill(maskerLevel.begin(), maskerLevel.end(), kNoLevel);
    std::fill(energy.begin(), energy.end(), 0.0);
    std::fill(tonalEnergy.begin(), tonalEnergy.end(), 0.0);

    for (std::size_t j = 0; j < n; ++j)
    {
        const auto p = (std::size_t) partition[j];
        const double level = signal[j] + toSpl;
        // Only a strictly greater level replaces the masker, so ties keep the lower band and a NaN
        // level never wins.
        if (level > maskerLevel[p])
        {
            maskerLevel[p] = level;
            maskerBand[p] = (int64_t) j;
        }
        // max before min keeps a NaN tonality at 0 rather than spreading it.
        const double t = tonalityKnown ? std::min(1.0, std::max(0.0, tonality[j])) : 0.5;
        const double e = powerOf(signal[j]);
        energy[p] += e;
        tonalEnergy[p] += e * t;
    }

    std::size_t active = 0;
    for (std::size_t p = 0; p < (std::size_t) partitions; ++p)
    {
        // The negated test also skips partitions still at kNoLevel and those whose level is NaN.
        if (!(maskerLevel[p] > kAudibleSpl))
            continue;
        // alpha is the partition's energy-weighted tonality; a partition without energy takes the
        // neutral 0.5.
        const double alpha = energy[p] > 0.0 ? tonalEnergy[p] / energy[p] : 0.5;
        // A tone masks noise far less than noise masks a tone.
        const double offset = (14.5 + bark[(std::size_t) maskerBand[p]]) * alpha + 5.5 * (1.0 - alpha);
        activeBand[active] = maskerBand[p];
        // At 10 Bark, a fully tonal masker is lowered by 24.5 dB and a noise masker by 5.5 dB.
        activePower[active] = powerOf(maskerLevel[p] - offset);
        ++active;
    }
    return active;
}

void MaskingModel::thresholdsWithAndWithoutOwn(const std::vector<double>& signal,
                                               const std::vector<double>& tonality, double earSpl,
                                               std::vector<double>& withOwn, std::vector<double>& withoutOwn)
{
    const std::size_t n = std::min(freq.size(), signal.size());
    const double toSpl = earSpl + kSplOffset;
    // Both passes share the collected maskers and powerWork, so withOwn must be converted before
    // the second spread overwrites the powers.
    const std::size_t active = collectMaskers(signal, tonality, toSpl, n);
    spreadMaskers(active, n, true, powerWork);
    toLevels(powerWork, n, toSpl, withOwn);
    spreadMaskers(active, n, false, powerWork);
    toLevels(powerWork, n, toSpl, withoutOwn);
}

void MaskingModel::evaluate(const std::vector<double>& db, const std::vector<double>& db2,
                            const Spectrum& mainA, double earSpl, std::vector<double>& mask,
                            std::vector<Resonance>& resonances)
{
    const std::size_t n = freq.size();
    // The tonality is read from mainA.bands by band index, so the band counts must match.
    if (n == 0 || n != mainA.bands.size())
    {
        mask.clear();
        resonances.clear();
        return;
    }

    const std::size_t used = std::min(n, db.size());
    signalWork.resize(used);
    for (std::size_t j = 0; j < used; ++j)
        signalWork[j] = j < db2.size() ? std::max(db[j], db2[j]) : db[j];
    tonalityWork.resize(used);
    for (std::size_t j = 0; j < used; ++j)
        tonalityWork[j] = tonalityOf(mainA.bands[j].tonality);

    thresholdsWithAndWithoutOwn(signalWork, tonalityWork, earSpl, mask, ownFree);
    // Peaks are judged against the threshold without own masking, so a peak is not hidden by its
    // own masking.
    resonances = findResonances(freq, signalWork, ownFree, kMinProminence, kMaxResonances);
}

} // namespace gv
