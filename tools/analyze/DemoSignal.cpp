#include "DemoSignal.h"

#include <cmath>

namespace gvtool
{

namespace
{
class DemoReader : public juce::AudioFormatReader
{
public:
    DemoReader() : juce::AudioFormatReader(nullptr, "Grivo demo")
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        lengthInSamples = 8 * 48000;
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
                out[i] = sampleAt(ch, startSampleInFile + i);
        }
        return true;
    }

private:
    float sampleAt(int channel, juce::int64 index) const
    {
        if (index < 0 || index >= lengthInSamples)
            return 0.0f;
        const double t = (double) index / sampleRate;
        const bool loudHalf = t >= 4.0;
        const double tone =
            (loudHalf ? 0.316227766 : 0.1) * std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 * t);
        // A hash of the index and channel gives repeatable, uncorrelated noise without any state.
        auto h = (uint32_t) (index * 2654435761u) ^ (uint32_t) (channel * 40503u + 0x9e3779b9u);
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        const double noise = ((double) (h & 0xffff) / 32767.5 - 1.0) * (loudHalf ? 0.0316 : 0.0);
        return (float) (tone + noise);
    }
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> makeDemoReader()
{
    return std::make_unique<DemoReader>();
}

} // namespace gvtool
