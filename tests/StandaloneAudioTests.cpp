#include "PluginProcessor.h"
#include "standalone/InputAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

/** Runs `seconds` of device callbacks of `block` samples through the analyser: a -20 dBFS 1 kHz sine on
    every one of `inputs` channels, and outputs that hold garbage before each call. Returns the largest
    output magnitude seen. */
float runDevice(InputAnalyser& analyser, int inputs, int outputs, int block, double seconds)
{
    std::vector<std::vector<float>> in((size_t) inputs, std::vector<float>((size_t) block));
    std::vector<std::vector<float>> out((size_t) outputs, std::vector<float>((size_t) block));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (auto& c : in)
        inPtrs.push_back(c.data());
    for (auto& c : out)
        outPtrs.push_back(c.data());

    float loudest = 0.0f;
    int64_t t = 0;
    for (int64_t done = 0; done < (int64_t) (seconds * 48000.0); done += block)
    {
        for (int i = 0; i < block; ++i, ++t)
            for (auto& c : in)
                c[(size_t) i] =
                    0.1f * (float) std::sin(2.0 * 3.14159265358979 * 1000.0 * (double) t / 48000.0);
        for (auto& c : out)
            std::fill(c.begin(), c.end(), 0.5f);

        analyser.audioDeviceIOCallbackWithContext(inPtrs.data(), inputs, outPtrs.data(), outputs, block, {});

        for (auto& c : out)
            for (float v : c)
                loudest = std::max(loudest, std::abs(v));
    }
    return loudest;
}

} // namespace

TEST(StandaloneInput, AnalysesTheInputAndLeavesTheOutputsSilent)
{
    // Device blocks longer than the prepared block are cut into pieces; a mono input feeds both channels.
    struct Case
    {
        int inputs, block;
    };
    for (const Case c : {Case{2, 256}, Case{1, 1000}})
    {
        GrivoAudioProcessor processor;
        InputAnalyser analyser(processor);
        analyser.prepare(48000.0, 256);

        EXPECT_EQ(runDevice(analyser, c.inputs, 2, c.block, 1.0), 0.0f) << c.inputs << " inputs";

        // A sine of peak 0.1 on both channels reads about -20 LUFS (-23 dB RMS, +3 dB for two channels).
        EXPECT_NEAR(processor.analysis.meterMailbox.momentaryLufs.load(), -20.0, 0.5)
            << c.inputs << " inputs";
        analyser.audioDeviceStopped();
    }
}

TEST(StandaloneInput, ADeviceWithoutInputsIsAnalysedAsSilence)
{
    GrivoAudioProcessor processor;
    InputAnalyser analyser(processor);
    analyser.prepare(48000.0, 512);

    EXPECT_EQ(runDevice(analyser, 0, 2, 512, 0.5), 0.0f);
    EXPECT_LE(processor.analysis.meterMailbox.momentaryLufs.load(), -99.0f);
}
