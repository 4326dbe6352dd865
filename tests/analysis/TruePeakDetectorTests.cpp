#include "analysis/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

/** Outputs of the onset, where the sudden start of the signal rings through the interpolators, are
    left out; the rest cover many periods of the lowest test frequency. */
constexpr int kSettle = 1000;
constexpr int kLength = 12000;

double sineTruePeak(double sampleRate, double frequency, double phase, double amplitude)
{
    gv::TruePeakDetector detector;
    detector.prepare(sampleRate);
    float peak = 0.0f;
    for (int i = 0; i < kLength; ++i)
    {
        const float p =
            detector.push((float) (amplitude * std::sin(2.0 * kPi * frequency * i / sampleRate + phase)));
        if (i >= kSettle)
            peak = std::max(peak, p);
    }
    return peak;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}
} // namespace

// The true peak of a pure sine is its amplitude: the reading must stay within 0.1 dB of it whatever the
// frequency (up to 20 kHz), the phase against the sample clock and the rate. At rate / 10 the stream points
// lock to the waveform; phase 0.45 pi puts the crest midway between two of them at 192 kHz, where only the
// parabola finds it.
TEST(TruePeakDetector, SineTruePeakIsItsAmplitude)
{
    for (double rate : kRates)
    {
        const double frequencies[] = {
            100.0,   997.0,       5000.0,  rate / 8.0, 10000.0, rate / 4.0, rate / 4.0 + 3.7,
            15000.0, rate / 10.0, 17000.0, 19000.0,    19900.0, 20000.0};
        for (double frequency : frequencies)
        {
            if (frequency > 20000.0)
                continue;
            for (double phase : {0.0, 0.3, kPi / 4.0, 1.0, 0.45 * kPi, kPi / 2.0, 2.5})
                for (double amplitude : {1.0, 0.25})
                {
                    SCOPED_TRACE(::testing::Message() << rate << " Hz, tone " << frequency << " Hz, phase "
                                                      << phase << ", amplitude " << amplitude);
                    EXPECT_NEAR(db(sineTruePeak(rate, frequency, phase, amplitude) / amplitude), 0.0, 0.1);
                }
        }
    }
}

// Samples at +-0.707 only: the sample peak says -3 dBFS while the waveform reaches full scale.
TEST(TruePeakDetector, QuarterRateSineAt45DegreesShowsTheHiddenPeak)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::TruePeakDetector detector;
        detector.prepare(rate);
        float samplePeak = 0.0f, truePeak = 0.0f;
        for (int i = 0; i < kLength; ++i)
        {
            const float x = (float) std::sin(kPi / 2.0 * i + kPi / 4.0);
            samplePeak = std::max(samplePeak, std::fabs(x));
            const float p = detector.push(x);
            if (i >= kSettle)
                truePeak = std::max(truePeak, p);
        }
        EXPECT_NEAR(db(samplePeak), -3.01, 0.01);
        EXPECT_NEAR(db(truePeak), 0.0, 0.1);
    }
}

// Every input sample is itself a point of the oversampled stream, so no signal reads below its sample peak.
TEST(TruePeakDetector, NeverReadsBelowTheSamplePeak)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::TruePeakDetector detector;
        detector.prepare(rate);
        float samplePeak = 0.0f, truePeak = 0.0f;
        for (int i = 0; i < 5000; ++i)
        {
            const float x = noise(random) * (i % 700 == 0 ? 1.0f : 0.5f);
            samplePeak = std::max(samplePeak, std::fabs(x));
            truePeak = std::max(truePeak, detector.push(x));
        }
        for (int i = 0; i < 300; ++i)
            truePeak = std::max(truePeak, detector.push(0.0f));
        EXPECT_GE(truePeak, samplePeak);
    }
}

TEST(TruePeakDetector, PrepareClearsTheState)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        gv::TruePeakDetector detector;
        detector.prepare(rate);
        for (int i = 0; i < 1000; ++i)
            detector.push(i % 2 == 0 ? 1.0f : -1.0f);

        detector.prepare(rate);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(detector.push(0.0f), 0.0f);
    }
}

TEST(TruePeakDetector, NonFiniteInputCountsAsSilence)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (double rate : kRates)
        for (float x : bad)
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, input " << x);
            gv::TruePeakDetector detector;
            detector.prepare(rate);
            float peakAfter = 0.0f;
            for (int i = 0; i < kLength; ++i)
            {
                const float p = detector.push(i == kLength / 2 ? x : (float) (0.5 * std::sin(0.05 * i)));
                ASSERT_TRUE(std::isfinite(p));
                if (i >= kLength / 2 + kSettle)
                    peakAfter = std::max(peakAfter, p);
            }
            EXPECT_NEAR(db(peakAfter / 0.5), 0.0, 0.1);
        }
}

namespace
{
/** The detector written out literally, one scalar at a time and with sums in double, to hold the vector
    kernels against. */
class ReferenceDetector
{
public:
    explicit ReferenceDetector(double sampleRate)
        : twoStage(sampleRate <= 100000.0), phases(twoStage ? 4 : 2), taps(sampleRate <= 50000.0 ? 256 : 64),
          ring((size_t) taps, 0.0f), history(16, 0.0f)
    {
        const int c = taps / 2;
        double sum = 0.0;
        for (int k = -c; k < c; ++k)
        {
            const double x = (k + 0.5) * kPi;
            halfTaps.push_back((0.5 + 0.5 * std::cos(x / c)) * std::sin(x) / x);
            sum += halfTaps.back();
        }
        for (double& h : halfTaps)
            h = (float) (h / sum);

        for (int m = 1; m < phases; ++m)
        {
            std::vector<double> g;
            double gSum = 0.0;
            for (int k = -8; k < 8; ++k)
            {
                const double x = (k + (double) m / phases) * kPi;
                g.push_back((0.5 + 0.5 * std::cos(x / 9.0)) * std::sin(x) / x);
                gSum += g.back();
            }
            std::vector<double> reversed;
            for (int i = 0; i < 16; ++i)
                reversed.push_back((float) (g[(size_t) (15 - i)] / gSum));
            phaseTaps.push_back(reversed);
        }
    }

    float push(float x)
    {
        if (!std::isfinite(x))
            x = 0.0f;
        peak = 0.0f;
        if (twoStage)
        {
            ring.pop_front();
            ring.push_back(x);
            historyStep(ring[(size_t) (taps / 2 - 1)]);
            historyStep(dot(halfTaps, ring));
        }
        else
        {
            historyStep(x);
        }
        return peak;
    }

private:
    static float dot(const std::vector<double>& taps, const std::deque<float>& window)
    {
        double sum = 0.0;
        for (size_t i = 0; i < taps.size(); ++i)
            sum += taps[i] * window[i];
        return (float) sum;
    }

    void historyStep(float v)
    {
        history.pop_front();
        history.push_back(v);
        examine(history[7]);
        for (const std::vector<double>& g : phaseTaps)
            examine(dot(g, history));
    }

    void examine(float z)
    {
        peak = std::max(peak, std::fabs(z));
        const float curvature = a - 2.0f * b + z;
        if (std::fabs(b) >= std::fabs(a) && std::fabs(b) >= std::fabs(z) && curvature != 0.0f &&
            !std::isnan(curvature))
            peak = std::max(peak, std::fabs(b - (z - a) * (z - a) / (8.0f * curvature)));
        a = b;
        b = z;
    }

    bool twoStage;
    int phases, taps;
    std::vector<double> halfTaps;
    std::vector<std::vector<double>> phaseTaps;
    std::deque<float> ring, history;
    float a = 0.0f, b = 0.0f, peak = 0.0f;
};
} // namespace

// The vector kernels only reorder the sums, so every output matches the literal scalar form up to float
// rounding, on both instruction sets, for noise (every kind of neighbourhood) and for sines near full scale.
TEST(TruePeakDetector, MatchesScalarReference)
{
    struct Signal
    {
        double frequency; // 0 for white noise
        double amplitude;
        double phase;
    };
    const Signal signals[] = {{0.0, 1.0, 0.0}, {997.0, 0.9, 0.3}, {15011.0, 1.0, 1.1}};

    using Instructions = gv::TruePeakDetector::Instructions;
    for (Instructions instructions : {Instructions::best, Instructions::sse})
        for (double rate : kRates)
            for (const Signal& signal : signals)
            {
                gv::TruePeakDetector detector;
                detector.prepare(rate, instructions);
                SCOPED_TRACE(::testing::Message() << (detector.usesAvx2() ? "AVX2, " : "SSE, ") << rate
                                                  << " Hz, tone " << signal.frequency << " Hz");
                ReferenceDetector reference(rate);
                std::mt19937 random(3);
                std::uniform_real_distribution<double> noise(-1.0, 1.0);
                double worst = 0.0;
                for (int i = 0; i < kLength; ++i)
                {
                    const double phase = 2.0 * kPi * signal.frequency * i / rate + signal.phase;
                    const float x = (float) (signal.amplitude *
                                             (signal.frequency > 0.0 ? std::sin(phase) : noise(random)));
                    const float expected = reference.push(x);
                    worst = std::max(worst, (double) std::fabs(detector.push(x) - expected));
                }
                EXPECT_LE(worst, 1e-6);
            }
}
