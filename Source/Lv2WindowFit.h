#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

/** Keeps the LV2 wrapper's window, and with it the host's, at the size of the editor inside it.

    JUCE 7's LV2 wrapper is the editor's parent component. It gives its window whatever size the host asks
    for and hands that size to the editor, which keeps within its limits; but it reports the editor's
    answer neither to the host nor to its own window, so a size outside the limits would leave a window
    larger or smaller than the editor. What the wrapper does report, through the host's resize feature
    and to its own window, is a resize the editor makes on its own. Message thread only. */
class Lv2WindowFit : private juce::AsyncUpdater
{
public:
    explicit Lv2WindowFit(juce::AudioProcessorEditor& editor);
    ~Lv2WindowFit() override;

    /** The editor's parentSizeChanged: under LV2, answers a window of another size than the editor once
        the host's resize has returned. */
    void windowResized();

private:
    void handleAsyncUpdate() override;

    juce::AudioProcessorEditor& editor;
    juce::Rectangle<int> lastAsked;
    int answers = 0;
    uint32_t firstAnswerAt = 0;

    JUCE_DECLARE_NON_COPYABLE(Lv2WindowFit)
};
