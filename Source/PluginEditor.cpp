#include "PluginEditor.h"

#include "PluginProcessor.h"

namespace
{
constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 640;

juce::String formatLevel(float value, float noValue, const char* unit)
{
    return value <= noValue ? juce::String("-- ") + unit : juce::String(value, 1) + " " + unit;
}
} // namespace

GrivoAudioProcessorEditor::GrivoAudioProcessorEditor(GrivoAudioProcessor& p)
    : juce::AudioProcessorEditor(p), grivo(p)
{
    setResizable(true, true);
    setResizeLimits(750, 480, 3000, 1920);
    setSize(kDesignWidth, kDesignHeight);
    timerCallback();
    startTimerHz(30);
}

GrivoAudioProcessorEditor::~GrivoAudioProcessorEditor()
{
    stopTimer();
}

void GrivoAudioProcessorEditor::timerCallback()
{
    const auto& m = grivo.analysis.meterMailbox;
    const float now[5] = {m.momentaryLufs.load(), m.shortTermLufs.load(), m.integratedLufs.load(),
                          m.blockPeakDb.load(), m.maxPeakDb.load()};
    if (!std::equal(std::begin(now), std::end(now), std::begin(readings)))
    {
        std::copy(std::begin(now), std::end(now), std::begin(readings));
        repaint();
    }
}

void GrivoAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff15171a));
    auto area = getLocalBounds().reduced(32);

    g.setColour(juce::Colour(0xffe8e4da));
    g.setFont(juce::Font(34.0f, juce::Font::bold));
    g.drawText("Grivo", area.removeFromTop(48), juce::Justification::centredLeft);

    g.setColour(juce::Colour(0xff9aa09a));
    g.setFont(juce::Font(15.0f));
    g.drawText("Spectrum, stereo and level analyzer with measurable warnings for mixing and mastering. "
               "It never touches the audio.",
               area.removeFromTop(28), juce::Justification::centredLeft);
    area.removeFromTop(24);

    const char* labels[5] = {"MOMENTARY", "SHORT-TERM", "INTEGRATED", "TRUE PEAK", "MAX TRUE PEAK"};
    for (int i = 0; i < 5; ++i)
    {
        auto row = area.removeFromTop(40);
        g.setColour(juce::Colour(0xff9aa09a));
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(labels[i], row.removeFromLeft(200), juce::Justification::centredLeft);
        g.setColour(juce::Colour(0xffe8e4da));
        g.setFont(juce::Font(24.0f));
        const bool lufs = i < 3;
        g.drawText(formatLevel(readings[i], lufs ? -100.0f : -240.0f, lufs ? "LUFS" : "dBTP"), row,
                   juce::Justification::centredLeft);
    }
}
