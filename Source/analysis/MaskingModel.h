#pragma once

#include "Snapshot.h"
#include "Spectrum.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gv
{

/** Simultaneous-masking model on the band layout of the main analyser: Bark scale, threshold of
    hearing, a spreading function between bands, half-Bark partitions and tone/noise masking offsets.

    Levels are band levels in dB (0 dB = a full-scale sine); earSpl is the SPL a -18 dBFS signal
    produces, so a level x is heard at x + earSpl + 18 dB SPL. prepare() allocates every table and
    working buffer; threshold() and evaluate() allocate nothing but the vectors they return or fill.
    Not thread-safe: one thread prepares and evaluates. */
class MaskingModel
{
public:
    /** Builds the tables for the band centres (Hz, ascending, at most 24 kHz as the spectrum lays
        them out). An empty list leaves a model of size 0, which produces nothing. */
    void prepare(const std::vector<double>& centres);

    /** Number of bands the model was prepared for; 0 before prepare(). */
    std::size_t size() const { return freq.size(); }

    /** Masked threshold per band in the signal's dB scale, one value for each of the first
        min(size(), signal.size()) bands, always finite. tonality holds 0 (noise) to 1 (tone) per band;
        when its size differs from the signal's, 0.5 is used throughout. With excludeOwn every
        partition whose masker is the band itself is left out of that band's threshold. */
    std::vector<double> threshold(const std::vector<double>& signal, const std::vector<double>& tonality,
                                  double earSpl, bool excludeOwn);

    /** As above, into out (resized to the band count, so a vector of that capacity is reused). */
    void threshold(const std::vector<double>& signal, const std::vector<double>& tonality, double earSpl,
                   bool excludeOwn, std::vector<double>& out);

    /** One publication's work: the signal is db, or the per-band maximum of db and db2 when db2 is
        not empty; the tonality comes from mainA's bands. mask receives the threshold, resonances the
        peaks of the signal judged against the threshold without own masking (3 dB prominence, at
        most 24). Both are emptied when the model's band count differs from mainA's. */
    void evaluate(const std::vector<double>& db, const std::vector<double>& db2, const Spectrum& mainA,
                  double earSpl, std::vector<double>& mask, std::vector<Resonance>& resonances);

    /** Critical-band rate of a frequency, Bark. */
    static double barkOf(double hz);

    /** Threshold of hearing at a frequency, dB SPL (frequencies below 20 Hz count as 20 Hz). */
    static double quietDb(double hz);

    /** Spreading of a masker onto a maskee dz Bark above it (negative below), dB. */
    static double spreadDb(double dz);

    /** Tonality 0..1 of a band from its smoothed unpredictability (1 = noise-like). */
    static double tonalityOf(double unpredictability);

    /** Centre frequency of band j, Hz. */
    double frequency(std::size_t j) const { return freq[j]; }

    /** Bark value of band j. */
    double barkAt(std::size_t j) const { return bark[j]; }

    /** Threshold of hearing of band j as SPL power. */
    double quietPower(std::size_t j) const { return quiet[j]; }

    /** Spreading of masker band j onto maskee band i as a power ratio. */
    double spreadAt(std::size_t i, std::size_t j) const { return spread[j * freq.size() + i]; }

    /** Half-Bark partition of band j. */
    int64_t partitionOf(std::size_t j) const { return partition[j]; }

    /** Largest partition index + 1; 0 before prepare(). */
    int64_t partitionCount() const { return partitions; }

    static constexpr double kMinProminence = 3.0;
    static constexpr std::size_t kMaxResonances = 24;

private:
    /** Fills activeBand and activePower with the masker of each partition that masks; returns how
        many. */
    std::size_t collectMaskers(const std::vector<double>& signal, const std::vector<double>& tonality,
                               double toSpl, std::size_t n);

    /** threshold() without and with excludeOwn, the maskers collected once. */
    void thresholdsWithAndWithoutOwn(const std::vector<double>& signal, const std::vector<double>& tonality,
                                     double earSpl, std::vector<double>& withOwn,
                                     std::vector<double>& withoutOwn);

    /** The threshold's power per band (n of them, into power): the threshold of hearing and the spread
        of the first active maskers, each band's own masker only when own is set. */
    void spreadMaskers(std::size_t active, std::size_t n, bool own, std::vector<double>& power) const;

    /** Powers as levels in the signal's dB scale. */
    static void toLevels(const std::vector<double>& power, std::size_t n, double toSpl,
                         std::vector<double>& out);

    std::vector<double> freq;
    std::vector<double> bark;
    std::vector<double> quiet;
    std::vector<double> spread; // one run of maskees per masker, so a masker's reach is read in a row
    std::vector<int64_t> partition;
    int64_t partitions = 0;

    std::vector<int64_t> maskerBand;  // per partition, -1 without a band
    std::vector<double> maskerLevel;  // dB SPL
    std::vector<double> energy;       // per partition
    std::vector<double> tonalEnergy;  // per partition
    std::vector<int64_t> activeBand;  // masker bands of the partitions that mask
    std::vector<double> activePower;  // their masking powers
    std::vector<double> signalWork;   // evaluate(): combined signal
    std::vector<double> tonalityWork; // evaluate(): band tonalities
    std::vector<double> ownFree;      // evaluate(): threshold without own masking
    std::vector<double> powerWork;    // threshold powers per band, the maskers added one by one
};

} // namespace gv
