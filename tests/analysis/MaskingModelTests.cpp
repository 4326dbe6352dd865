/*
 * Tests the masking threshold model and the resonance finder against synthetic spectra at 48 kHz.
 * LiveSpectrum runs one second of sine tones through a Spectrum analyser and keeps its band
 * centres and real-time curve; evaluate() prepares a fresh MaskingModel on those centres and asks
 * it for the mask and the resonances. A model must be prepared on a band layout before threshold()
 * or evaluate() gives anything; an unprepared one returns an empty curve. Other tests call the
 * static tables and findResonances directly on flat curves with a few raised bands.
 */
#include "AllocationGuard.h"
#include "analysis/MaskingModel.h"
#include "analysis/Resonances.h"
#include "analysis/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// One second at this rate is also the length, in samples, of the signal each LiveSpectrum feeds.
constexpr double kRate = 48000.0;

struct Tone
{
    double hz;
    double amplitude;
};

/** A main A analyser as the analysis thread runs it with the auditory model on, fed one second of
    the tones (or silence), and its unsmoothed real-time curve. */
struct LiveSpectrum
{
    // The analyser settings are assigned before prepare(kRate), so the analyser is set up with
    // them.
    explicit LiveSpectrum(const std::vector<Tone>& tones)
    {
        spectrum.sizeIndex = 3;
        spectrum.window = 0;
        spectrum.overlap = 75.0;
        spectrum.tonalityOn = true;
        spectrum.prepare(kRate);

        // Tones are summed in float over kRate samples, each starting at phase 0.3 rad; an empty
        // tone list leaves digital silence.
        std::vector<float> x((size_t) kRate, 0.0f);
        for (size_t n = 0; n < x.size(); ++n)
            for (const auto& t : tones)
                x[n] += (float) (t.amplitude * std::sin(2.0 * kPi * t.hz * (double) n / kRate + 0.3));
        spectrum.push(x.data(), (int) x.size());

        // centres and db are parallel by band index j, which is how evaluate() hands them to the
        // model as layout and curve.
        for (size_t j = 0; j < spectrum.bands.size(); ++j)
        {
            centres.push_back(spectrum.bands[j].centre);
            db.push_back(spectrum.value(gv::SpecType::RT, (int) j));
        }
    }

    gv::Spectrum spectrum;
    std::vector<double> centres;
    std::vector<double> db;
};

struct Evaluation
{
    std::vector<double> mask;
    std::vector<gv::Resonance> resonances;
};

// An empty db2 means no partner curve; earSpl defaults to 83, which the silence test ties to an
// offset of 101 dB.
Evaluation evaluate(const LiveSpectrum& a, const std::vector<double>& db2 = {}, double earSpl = 83.0)
{
    gv::MaskingModel model;
    model.prepare(a.centres);
    Evaluation e;
    model.evaluate(a.db, db2, a.spectrum, earSpl, e.mask, e.resonances);
    return e;
}

/** The resonance within one band of hz, or nullptr. */
const gv::Resonance* resonanceAt(const std::vector<gv::Resonance>& found, double hz)
{
    for (const auto& r : found)
        if (std::abs(std::log2(r.hz / hz)) < 1.01 / 24.0)
            return &r;
    return nullptr;
}

/** A flat curve of n bands at floorDb on the 1/24-octave layout from 5 Hz. */
std::vector<double> flat(size_t n, double floorDb)
{
    return std::vector<double>(n, floorDb);
}

std::vector<double> layout(size_t n)
{
    // Band j sits at 5·2^(j/24) Hz; for example band 183 is 5·2^7.625 ≈ 987 Hz, the "about 1 kHz"
    // band used below.
    std::vector<double> hz(n);
    for (size_t j = 0; j < n; ++j)
        hz[j] = 5.0 * std::pow(2.0, (double) j / 24.0);
    return hz;
}
} // namespace

TEST(MaskingModel, TablesFollowTheBarkScaleAndHearingThreshold)
{
    EXPECT_NEAR(gv::MaskingModel::barkOf(1000.0), 8.51, 0.01);
    EXPECT_NEAR(gv::MaskingModel::quietDb(1000.0), 3.37, 0.01);
    EXPECT_DOUBLE_EQ(gv::MaskingModel::quietDb(10.0), gv::MaskingModel::quietDb(20.0));

    // Masking reaches much further up the scale than down.
    EXPECT_NEAR(gv::MaskingModel::spreadDb(0.0), 0.0, 0.01);
    EXPECT_NEAR(gv::MaskingModel::spreadDb(1.0), -4.31, 0.01);
    EXPECT_NEAR(gv::MaskingModel::spreadDb(-2.0), -27.56, 0.01);

    EXPECT_DOUBLE_EQ(gv::MaskingModel::tonalityOf(1e-7), 1.0);
    EXPECT_DOUBLE_EQ(gv::MaskingModel::tonalityOf(1.0), 0.0);
    EXPECT_NEAR(gv::MaskingModel::tonalityOf(std::exp(-0.799 / 0.43)), 0.5, 1e-12);

    // The silent analyser is used here only for its band centres.
    const LiveSpectrum bands({});
    gv::MaskingModel model;
    model.prepare(bands.centres);
    ASSERT_EQ(model.size(), bands.centres.size());
    const size_t last = model.size() - 1;
    EXPECT_EQ(model.partitionOf(0), 0);
    EXPECT_EQ(model.partitionCount(), model.partitionOf(last) + 1);
    // The integer cast truncates, so a band's partition is the whole part of twice its Bark value,
    // and the count is one past the last band's partition.
    EXPECT_EQ(model.partitionOf(last), (int64_t) (2.0 * model.barkAt(last)));
    // quietPower and spreadAt are the linear-power forms of quietDb and spreadDb; spreadAt(200,
    // 100) uses the Bark distance from band 100 up to band 200.
    EXPECT_NEAR(10.0 * std::log10(model.quietPower(last)), gv::MaskingModel::quietDb(model.frequency(last)),
                1e-9);
    EXPECT_NEAR(10.0 * std::log10(model.spreadAt(200, 100)),
                gv::MaskingModel::spreadDb(model.barkAt(200) - model.barkAt(100)), 1e-9);
}

TEST(MaskingModel, SilenceGivesTheThresholdOfHearingShiftedByTheListeningLevel)
{
    const LiveSpectrum silence({});
    ASSERT_EQ(silence.db.size(), 293u);
    const auto e83 = evaluate(silence, {}, 83.0);
    const auto e93 = evaluate(silence, {}, 93.0);
    ASSERT_EQ(e83.mask.size(), silence.db.size());
    EXPECT_TRUE(e83.resonances.empty());

    for (size_t j = 0; j < silence.centres.size(); ++j)
    {
        // In silence the mask is the hearing threshold alone, moved down by 101 dB at 83 dB SPL;
        // at 1 kHz that is 3.37 − 101 ≈ −97.6.
        EXPECT_NEAR(e83.mask[j], gv::MaskingModel::quietDb(silence.centres[j]) - 101.0, 1e-9) << j;
        // Ten dB more listening level lowers the mask by exactly ten dB.
        EXPECT_NEAR(e93.mask[j], e83.mask[j] - 10.0, 1e-9) << j;
        if (std::abs(std::log2(silence.centres[j] / 1000.0)) < 1.0 / 48.0)
        {
            EXPECT_NEAR(e83.mask[j], -97.6, 0.1);
        }
    }
}

TEST(MaskingModel, OffsetDependsOnTheTonalityOfTheMaskerPartition)
{
    const auto hz = layout(293);
    gv::MaskingModel model;
    model.prepare(hz);

    const size_t band = 183; // about 1 kHz
    // A −200 dB floor keeps every other band far below the one masker.
    auto signal = flat(hz.size(), -200.0);
    signal[band] = -10.0;
    // At earSpl 83 the masker's level in SPL is its curve level plus 101, here 91.
    const double spl = -10.0 + 101.0;
    const double self = gv::MaskingModel::spreadDb(0.0);
    const double z = model.barkAt(band);

    struct Case
    {
        std::vector<double> tonality;
        double offset;
    };
    // A fully tonal partition takes an offset of 14.5 + z, a fully noisy one 5.5; a tonality
    // vector whose length does not match the layout gives their even blend.
    const Case cases[] = {
        {std::vector<double>(hz.size(), 1.0), 14.5 + z},
        {std::vector<double>(hz.size(), 0.0), 5.5},
        {std::vector<double>(3, 1.0), 0.5 * (14.5 + z) + 0.5 * 5.5}, // unusable tonality
    };
    for (const auto& c : cases)
    {
        const auto withOwn = model.threshold(signal, c.tonality, 83.0, false);
        const auto ownFree = model.threshold(signal, c.tonality, 83.0, true);
        ASSERT_EQ(withOwn.size(), hz.size());
        // Removing the quiet power in linear terms leaves only the masking part, which must equal
        // SPL minus the offset plus the spread to its own band.
        const double masking =
            10.0 * std::log10(std::pow(10.0, (withOwn[band] + 101.0) / 10.0) - model.quietPower(band));
        EXPECT_NEAR(masking, spl - c.offset + self, 1e-6) << c.offset;

        // Its own partition is the only one that masks anything, so without it only quiet remains.
        EXPECT_NEAR(ownFree[band], gv::MaskingModel::quietDb(hz[band]) - 101.0, 1e-9);
        // Three bands up lies in another partition, so the masker still lifts that band more than
        // 1 dB over quiet when its own partition's masking is left out.
        EXPECT_GT(ownFree[band + 3], gv::MaskingModel::quietDb(hz[band + 3]) - 101.0 + 1.0);
    }
}

TEST(MaskingModel, ThresholdUsesOnlyTheBandsTheModelAndSignalShare)
{
    gv::MaskingModel model;
    model.prepare(layout(100));
    // The result covers the bands both share: 60 when the signal is shorter, 100 when the model
    // is.
    EXPECT_EQ(model.threshold(flat(60, -30.0), {}, 83.0, false).size(), 60u);
    EXPECT_EQ(model.threshold(flat(150, -30.0), {}, 83.0, true).size(), 100u);

    gv::MaskingModel empty;
    EXPECT_TRUE(empty.threshold(flat(60, -30.0), {}, 83.0, false).empty());
}

TEST(MaskingModel, StrongSineIsAnAudibleResonance)
{
    const LiveSpectrum sine({{1000.0, 0.5}});
    const auto e = evaluate(sine);

    ASSERT_FALSE(e.resonances.empty());
    const auto loudest = std::max_element(e.resonances.begin(), e.resonances.end(),
                                          [](const auto& a, const auto& b) { return a.db < b.db; });
    EXPECT_NEAR(std::log2(loudest->hz / 1000.0), 0.0, 1.01 / 24.0);
    EXPECT_GT(loudest->db, -12.0);
    EXPECT_TRUE(loudest->audible);
}

TEST(MaskingModel, WeakToneAboveAStrongOneIsFoundButMasked)
{
    // A quarter octave above 1 kHz, with a hundredth of the amplitude, so 40 dB lower.
    const double weakHz = 1000.0 * std::pow(2.0, 0.25);
    const LiveSpectrum both({{1000.0, 0.5}, {weakHz, 0.005}});
    const LiveSpectrum alone({{weakHz, 0.005}});

    const auto masked = evaluate(both);
    const auto* inMix = resonanceAt(masked.resonances, weakHz);
    ASSERT_NE(inMix, nullptr);
    EXPECT_FALSE(inMix->audible);
    // The mask is indexed with the 1/24-octave layout from 5 Hz, which the analyser's bands are
    // expected to follow.
    EXPECT_GT(masked.mask[(size_t) (std::lround(24.0 * std::log2(weakHz / 5.0)))], inMix->db);

    const auto unmasked = evaluate(alone);
    const auto* single = resonanceAt(unmasked.resonances, weakHz);
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->audible);
    // The weak tone's level moves by less than 1 dB with the strong one present, so only its
    // audibility changes.
    EXPECT_NEAR(single->db, inMix->db, 1.0);

    // The evaluation works both thresholds out in one pass: each exactly as threshold() alone.
    gv::MaskingModel model;
    model.prepare(both.centres);
    std::vector<double> tonality;
    // Each band's tonality is mapped through tonalityOf, and the mask from evaluate() must equal
    // threshold() on these values.
    for (const auto& band : both.spectrum.bands)
        tonality.push_back(gv::MaskingModel::tonalityOf(band.tonality));
    EXPECT_EQ(masked.mask, model.threshold(both.db, tonality, 83.0, false));
    const auto found =
        gv::findResonances(both.centres, both.db, model.threshold(both.db, tonality, 83.0, true),
                           gv::MaskingModel::kMinProminence, gv::MaskingModel::kMaxResonances);
    ASSERT_EQ(found.size(), masked.resonances.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_TRUE(found[i].hz == masked.resonances[i].hz && found[i].db == masked.resonances[i].db &&
                    found[i].audible == masked.resonances[i].audible);
}

TEST(MaskingModel, EvaluateCombinesThePartnerCurveAndChecksTheLayout)
{
    const LiveSpectrum left({});
    const LiveSpectrum right({{2000.0, 0.5}});

    const auto stereo = evaluate(left, right.db);
    EXPECT_NE(resonanceAt(stereo.resonances, 2000.0), nullptr);
    const auto leftOnly = evaluate(left);
    EXPECT_EQ(resonanceAt(leftOnly.resonances, 2000.0), nullptr);
    const auto band = (size_t) std::lround(24.0 * std::log2(2000.0 / 5.0));
    // The 2 kHz tone on the partner curve raises the mask there by more than 40 dB over the
    // left-only case.
    EXPECT_GT(stereo.mask[band], leftOnly.mask[band] + 40.0);

    gv::MaskingModel other;
    // The model's 100-band layout does not match the 293 bands of the spectrum, so both outputs,
    // filled beforehand, must come back empty.
    other.prepare(layout(100));
    std::vector<double> mask{1.0};
    std::vector<gv::Resonance> found{{1.0, 1.0, true}};
    other.evaluate(right.db, {}, right.spectrum, 83.0, mask, found);
    EXPECT_TRUE(mask.empty());
    EXPECT_TRUE(found.empty());
}

TEST(MaskingModel, ThresholdIntoAPreparedVectorDoesNotAllocate)
{
    const LiveSpectrum sine({{1000.0, 0.5}, {3000.0, 0.1}});
    gv::MaskingModel model;
    model.prepare(sine.centres);
    const std::vector<double> tonality(sine.db.size(), 0.7);
    // out is sized ahead so threshold() can write into it without growing it.
    std::vector<double> out(sine.db.size());

    // Starting at −1 keeps the check failing if the guarded block never sets it.
    long allocations = -1;
    {
        const gvtest::AllocationGuard guard;
        model.threshold(sine.db, tonality, 83.0, false, out);
        model.threshold(sine.db, tonality, 83.0, true, out);
        // Locks are counted together with allocations.
        allocations = guard.allocations() + guard.locks();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(FindResonances, PeakNeedsFourBandsOnEachSideAndEnoughProminence)
{
    struct Case
    {
        const char* name;
        size_t size;
        std::vector<std::pair<size_t, double>> levels; // band, dB over a -60 dB floor
        double minProminence;
        std::vector<size_t> expected;
    };
    // A peak needs four bands on each side (so nine bands at least), must stand 3 dB or more over
    // its neighbours (−57 over a −60 floor just passes), and a 1 dB drop held for four bands on
    // one side is rejected; a two-band plateau reports its lower band.
    const Case cases[] = {
        {"at band 3", 40, {{3, -20.0}}, 3.0, {}},
        {"at band 4", 40, {{4, -20.0}}, 3.0, {4}},
        {"at size - 5", 40, {{35, -20.0}}, 3.0, {35}},
        {"at size - 4", 40, {{36, -20.0}}, 3.0, {}},
        {"nine bands", 9, {{4, -20.0}}, 3.0, {4}},
        {"eight bands", 8, {{4, -20.0}}, 3.0, {}},
        {"just prominent", 40, {{20, -57.0}}, 3.0, {20}},
        {"not prominent", 40, {{20, -57.1}}, 3.0, {}},
        {"right shoulder", 40, {{20, -20.0}, {21, -21.0}, {22, -21.0}, {23, -21.0}, {24, -21.0}}, 3.0, {}},
        {"left shoulder", 40, {{16, -21.0}, {17, -21.0}, {18, -21.0}, {19, -21.0}, {20, -20.0}}, 3.0, {}},
        {"shoulder too short", 40, {{20, -20.0}, {21, -21.0}, {22, -21.0}, {23, -21.0}}, 3.0, {20}},
        {"plateau", 40, {{20, -20.0}, {21, -20.0}}, 3.0, {20}},
        {"higher bar", 40, {{20, -50.0}}, 12.0, {}},
    };
    for (const auto& c : cases)
    {
        auto signal = flat(c.size, -60.0);
        for (const auto& [band, db] : c.levels)
            signal[band] = db;
        const auto found =
            gv::findResonances(layout(c.size), signal, flat(c.size, -100.0), c.minProminence, 24);
        ASSERT_EQ(found.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < found.size(); ++k)
        {
            EXPECT_DOUBLE_EQ(found[k].hz, layout(c.size)[c.expected[k]]) << c.name;
            EXPECT_DOUBLE_EQ(found[k].db, signal[c.expected[k]]) << c.name;
        }
    }
}

TEST(FindResonances, LevelFloorAndAudibilityAreStrictWhereTheyShouldBe)
{
    auto signal = flat(60, -200.0);
    // −150 dB is still searched while −151 dB is not; the three peaks found come in band order 10,
    // 30, 40.
    signal[10] = -150.0; // lowest level still searched
    signal[20] = -151.0;
    signal[30] = -40.0;
    signal[40] = -40.0;
    auto threshold = flat(60, -160.0);
    threshold[30] = -40.0; // level equal to the threshold is not above it
    threshold[40] = -40.001;

    const auto found = gv::findResonances(layout(60), signal, threshold, 3.0, 24);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_DOUBLE_EQ(found[0].db, -150.0);
    EXPECT_TRUE(found[0].audible);
    EXPECT_FALSE(found[1].audible);
    EXPECT_TRUE(found[2].audible);

    // A threshold shorter than the signal gives no resonances.
    EXPECT_TRUE(gv::findResonances(layout(60), signal, flat(8, -100.0), 3.0, 24).empty());
}

TEST(FindResonances, ManyPeaksKeepTheLoudestFirst)
{
    const size_t peaks = 30;
    // 160 bands with peaks every fifth band from band 5 to band 150, each with four quieter bands
    // on both sides.
    const size_t n = 10 + 5 * peaks;
    auto signal = flat(n, -80.0);
    std::vector<double> levels;
    for (size_t k = 0; k < peaks; ++k)
    {
        // Since 7 and 30 share no factor, (k·7) mod 30 visits every value once, giving levels from
        // −10 to −39 dB in scrambled band order.
        const double db = -10.0 - (double) ((k * 7) % peaks); // every level once, scrambled over bands
        signal[5 + 5 * k] = db;
        levels.push_back(db);
    }
    std::sort(levels.rbegin(), levels.rend());

    const auto found = gv::findResonances(layout(n), signal, flat(n, -100.0), 3.0, 24);
    // With a limit of 24 the loudest 24 are kept and reported loudest first; with a limit of 30
    // all fit and come back in frequency order.
    ASSERT_EQ(found.size(), 24u);
    for (size_t k = 0; k < found.size(); ++k)
        EXPECT_DOUBLE_EQ(found[k].db, levels[k]) << k;

    const auto all = gv::findResonances(layout(n), signal, flat(n, -100.0), 3.0, 30);
    ASSERT_EQ(all.size(), 30u);
    EXPECT_TRUE(
        std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.hz < b.hz; }));
}
