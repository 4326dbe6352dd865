#pragma once

// The built plug-in as the host of one format sees it, through JUCE's own hosting.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace gvtest
{

/** How a host of one format loads the built plug-in, and where Grivo's own state block (what its
    getStateInformation gives) sits inside the state that host keeps in its project. */
struct HostedFormat
{
    std::function<std::unique_ptr<juce::AudioPluginInstance>(double rate, int block)> load;
    /** Grivo's state block inside `hostState`, byte for byte; empty when there is none. */
    std::function<juce::MemoryBlock(const juce::MemoryBlock& hostState)> grivoBlock;
    /** `hostState` with Grivo's state block replaced by `block`. */
    std::function<juce::MemoryBlock(const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)>
        withGrivoBlock;

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate = 48000.0, int block = 4096) const
    {
        return load(rate, block);
    }
    /** The "GRIVO" document inside `hostState`, or null. */
    std::unique_ptr<juce::XmlElement> grivoOf(const juce::MemoryBlock& hostState) const;
    /** `hostState` with the "GRIVO" document replaced by `grivo`, as the plug-in writes its block. */
    juce::MemoryBlock withGrivo(const juce::MemoryBlock& hostState, const juce::XmlElement& grivo) const;
    /** The "GRIVO" document of the plug-in's current state, or null. */
    std::unique_ptr<juce::XmlElement> grivoState(juce::AudioPluginInstance& plugin) const;
};

/** Grivo.vst3 as built, or the bundle GRIVO_VST3_BUNDLE names (the package checks load the packaged one):
    the host state is the VST3 wrapper's XML with the component state in base64. */
HostedFormat vst3();

/** Grivo.lv2 as built, or the bundle GRIVO_LV2_BUNDLE names, found by its URI in ~/.lv2 (a link there to
    the bundle; the tests run in a temporary home, and installed copies are hidden, OwnBundlesOnly.h): the
    host state is the LV2 state in Turtle, with Grivo's block as one base64 string property. */
HostedFormat lv2();

} // namespace gvtest
