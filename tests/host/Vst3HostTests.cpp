// Loads the built Grivo.vst3 through JUCE's own VST3 hosting, as a DAW would, and checks what a host
// relies on: identity, bus layouts, bit-exact pass-through, the state round trip and the editor.

#include "HostChecks.h"

#include <gtest/gtest.h>

using gvtest::layoutOf;

namespace
{
const gvtest::HostedFormat format = gvtest::vst3();

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate = 48000.0, int block = 4096)
{
    return format.loadPlugin(rate, block);
}
} // namespace

TEST(Vst3Host, IdentifiesAsGrivoWithoutLatencyOrTail)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Grivo");
    plugin->prepareToPlay(48000.0, 512);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    // The processor declares no parameter; the only one a host sees is the wrapper's own bypass.
    const auto& parameters = plugin->getParameters();
    EXPECT_LE(parameters.size(), 1);
    if (!parameters.isEmpty())
        EXPECT_EQ(parameters[0], plugin->getBypassParameter());
    plugin->releaseResources();
}

TEST(Vst3Host, AcceptsEqualMonoOrStereoBusesOnly)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::mono())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::stereo())));
    EXPECT_FALSE(plugin->checkBusesLayoutSupported(layoutOf(Set::create5point1(), Set::create5point1())));
}

TEST(Vst3Host, SurvivesAHostThatDisablesTheOutput)
{
    // VST3 lets a host switch any bus off, and the wrapper accepts it for the plug-in, whose own layout
    // stays one it supports. It must run that way, and pass both channels untouched once the host
    // switches the output on again.
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(
        plugin->setBusesLayout(layoutOf(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled())));
    EXPECT_EQ(plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(plugin->getMainBusNumOutputChannels(), 0);

    gvtest::playStereoBlocks(*plugin, false);

    ASSERT_TRUE(
        plugin->setBusesLayout(layoutOf(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_EQ(plugin->getMainBusNumOutputChannels(), 2);
    gvtest::playStereoBlocks(*plugin, true);
}

TEST(Vst3Host, OutputEqualsInputBitForBitIncludingNonFiniteSamples)
{
    gvtest::expectBitExactPassThrough(format,
                                      {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()});
}

TEST(Vst3Host, StateRoundTripsThroughTheWrapper)
{
    gvtest::expectStateRoundTrip(format);
}

TEST(Vst3Host, SettingsTracesAndDeltaPairSurviveTheWrapper)
{
    gvtest::expectSettingsTracesAndDeltaPairSurvive(format);
}

TEST(Vst3Host, EditorOpensAndCloses)
{
    gvtest::expectEditorOpensAndCloses(format);
}

TEST(Vst3Host, EditorResizesTakesClicksAndReopensWhileAudioRuns)
{
    gvtest::expectEditorWorksWhileAudioRuns(format);
}
