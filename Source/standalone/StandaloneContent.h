#pragma once

#include "GrivoLookAndFeel.h"
#include "InputBar.h"
#include "Themes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class StandaloneDevices;

/** The standalone window's content: the input bar above the plug-in's editor, following the editor when
    it resizes itself. The bar and the device settings draw with a `GrivoLookAndFeel` of their own, which
    follows theme changes through the theme listeners; the bar's texts follow the language within 200 ms
    of a change made in the editor and the device status as soon as the devices announce a change.
    Message thread only. */
class StandaloneContent : public juce::Component,
                          private juce::ChangeListener,
                          private juce::Timer,
                          private ui::ThemeListener
{
public:
    StandaloneContent(juce::AudioProcessor& processor, StandaloneDevices& devices);
    ~StandaloneContent() override;

    juce::AudioProcessorEditor& getEditor() { return *editor; }
    InputBar& inputBar() noexcept { return bar; }
    GrivoLookAndFeel& lookAndFeel() noexcept { return lnf; }

    /** Opens the device settings (the AUDIO INPUT button). */
    void openDeviceSettings();

    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

private:
    void fitEditor();
    void applyColours();
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void themeChanged() override;

    StandaloneDevices& devices;
    GrivoLookAndFeel lnf;
    InputBar bar;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component::SafePointer<juce::DialogWindow> dialog;
    bool english;
    bool laying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneContent)
};
