#include "DemoSignal.h"

#include <cmath>
#include <cstdint>

namespace gvtool
{

namespace
{
constexpr double kRate = 48000.0;
constexpr double kSeconds = 36.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5; // 120 beats per minute
constexpr double kGain = 0.58;

/** Repeatable white noise in -1..1, the same on every machine. */
class Noise
{
public:
    explicit Noise(uint32_t seed) : state(seed) {}

    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double) state / 2147483648.0 - 1.0;
    }

private:
    uint32_t state;
};

/** White noise through Paul Kellet's pink filter, about as loud as the white noise. */
class PinkNoise
{
public:
    explicit PinkNoise(uint32_t seed) : white(seed) {}

    double next()
    {
        const double w = white.next();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        return pink * 0.11;
    }

private:
    Noise white;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

/** A second-order section (RBJ cookbook), transposed direct form II. */
class Biquad
{
public:
    static Biquad highPass(double hz) { return make(hz, true); }
    static Biquad lowPass(double hz) { return make(hz, false); }

    double process(double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

private:
    static Biquad make(double hz, bool high)
    {
        const double w = 2.0 * kPi * hz / kRate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        Biquad q;
        q.b0 = (high ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
        q.b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
        q.b2 = q.b0;
        q.a1 = -2.0 * c / a0;
        q.a2 = (1.0 - alpha) / a0;
        return q;
    }

    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
};

/** The song's form: how loud the band plays at time t, and whether the drums and bass play. */
struct Part
{
    double level;
    bool drums;
    bool busyHats;
};

Part partAt(double t)
{
    if (t < 12.0)
        return {0.6, true, false}; // verse
    if (t < 24.0)
        return {1.0, true, true}; // chorus
    if (t < 28.0)
        return {0.3, false, false}; // break
    return {1.0, true, true};       // last chorus
}

/** The stereo programme, rendered sample by sample with the state of each instrument. */
juce::AudioBuffer<float> renderDemo()
{
    const int n = (int) (kSeconds * kRate);
    juce::AudioBuffer<float> out(2, n);

    Noise click(7), snareNoise(11), hatNoise(13);
    PinkNoise padCommon(17), padLeft(19), padRight(23);
    Biquad padHighL = Biquad::highPass(220.0), padHighR = Biquad::highPass(220.0);
    Biquad padLowL = Biquad::lowPass(4500.0), padLowR = Biquad::lowPass(4500.0);
    Biquad hatHigh = Biquad::highPass(7000.0), snareHigh = Biquad::highPass(900.0);
    double kickPhase = 0.0, bassPhase = 0.0, level = 0.6;
    // A1, F1, C2, G1: one note a bar.
    const double bassNotes[] = {55.0, 43.654, 65.406, 48.999};

    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        const Part part = partAt(t);
        // Level changes glide over about 50 ms, as a band changes dynamics, not as a switch.
        level += (part.level - level) * 0.0004;

        const double beatTime = std::fmod(t, 2.0 * kBeat);
        double mono = 0.0, left = 0.0, right = 0.0;
        if (part.drums)
        {
            // Kick on beats 1 and 3: a falling sine with a click.
            const double tk = beatTime;
            const double kickHz = 48.0 + 110.0 * std::exp(-tk / 0.025);
            kickPhase += 2.0 * kPi * kickHz / kRate;
            mono +=
                0.62 * std::exp(-tk / 0.16) * std::sin(kickPhase) + (tk < 0.003 ? 0.12 * click.next() : 0.0);

            // Snare on beats 2 and 4: a short tone and bright noise.
            const double ts = std::fmod(t + kBeat, 2.0 * kBeat);
            const double snare = 0.28 * std::exp(-ts / 0.07) * std::sin(2.0 * kPi * 185.0 * ts) +
                                 0.5 * std::exp(-ts / 0.11) * snareHigh.process(snareNoise.next());
            mono += snare;

            // Hi-hats on the eighths (sixteenths in the chorus), alternately left and right of centre.
            const double step = part.busyHats ? kBeat / 4.0 : kBeat / 2.0;
            const double th = std::fmod(t, step);
            const bool toLeft = ((int) std::floor(t / step)) % 2 == 0;
            const double hat = 0.22 * std::exp(-th / 0.03) * hatHigh.process(hatNoise.next());
            left += hat * (toLeft ? 0.9 : 0.45);
            right += hat * (toLeft ? 0.45 : 0.9);

            // Bass: a plucked sine per eighth note, one root a bar.
            const double bassHz = bassNotes[(int) std::floor(t / (4.0 * kBeat)) % 4];
            bassPhase += 2.0 * kPi * bassHz / kRate;
            const double tb = std::fmod(t, kBeat / 2.0);
            const double pluck = (1.0 - std::exp(-tb / 0.004)) * (0.45 + 0.55 * std::exp(-tb / 0.12));
            mono += 0.3 * pluck * (std::sin(bassPhase) + 0.15 * std::sin(2.0 * bassPhase));
        }
        else
        {
            hatHigh.process(hatNoise.next());
            snareHigh.process(snareNoise.next());
        }

        // The pad: noise shared by both sides and noise of each side's own, so it is wide but keeps
        // most of its level in mono; it swells over every two bars.
        const double swell = 0.75 + 0.25 * std::sin(2.0 * kPi * t / 8.0);
        const double common = padCommon.next();
        const double padL = padLowL.process(padHighL.process(common + padLeft.next()));
        const double padR = padLowR.process(padHighR.process(common + padRight.next()));
        left += 0.8 * swell * padL;
        right += 0.8 * swell * padR;

        // The resonance: a steady ring in the middle, as a room mode or a ringing drum would leave.
        mono += 0.05 * std::sin(2.0 * kPi * kDemoResonanceHz * t);

        out.setSample(0, i, (float) (kGain * level * (mono + left)));
        out.setSample(1, i, (float) (kGain * level * (mono + right)));
    }
    return out;
}

class DemoReader : public juce::AudioFormatReader
{
public:
    DemoReader() : juce::AudioFormatReader(nullptr, "Grivo demo"), programme(renderDemo())
    {
        sampleRate = kRate;
        bitsPerSample = 32;
        lengthInSamples = programme.getNumSamples();
        numChannels = 2;
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*>(destChannels[ch]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto index = startSampleInFile + i;
                out[i] = index >= 0 && index < lengthInSamples && ch < 2
                             ? programme.getSample(ch, (int) index)
                             : 0.0f;
            }
        }
        return true;
    }

private:
    juce::AudioBuffer<float> programme;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> makeDemoReader()
{
    return std::make_unique<DemoReader>();
}

} // namespace gvtool
