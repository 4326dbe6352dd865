// The standalone analyser: the plug-in's processor and editor in a window of their own, analysing the
// chosen audio input from the start. Nothing is ever sent to an output, so no feedback loop can arise
// and no mute switch is needed. The device choice, the JACK connections to restore and the plug-in
// state are kept in a settings file of the standalone's own.

#include "InputAnalyser.h"
#include "StandaloneContent.h"
#include "StandaloneDevices.h"
#include "Themes.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

namespace
{

constexpr const char* kAudioSetupKey = "audioSetup";
constexpr const char* kStateKey = "pluginState";
constexpr const char* kJackLinksKey = "jackConnections";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Grivo Standalone";
    o.filenameSuffix = ".settings";
    o.folderName = "~/Orlenfold";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

std::vector<JackLink> readLinks(const juce::PropertiesFile& settings)
{
    std::vector<JackLink> links;
    if (const auto xml = settings.getXmlValue(kJackLinksKey))
        for (const auto* e : xml->getChildWithTagNameIterator("LINK"))
        {
            const JackLink link{e->getIntAttribute("input", -1), e->getStringAttribute("source")};
            if ((link.input == 0 || link.input == 1) && link.source.isNotEmpty())
                links.push_back(link);
        }
    return links;
}

void writeLinks(juce::PropertiesFile& settings, const std::vector<JackLink>& links)
{
    juce::XmlElement xml("JACKCONNECTIONS");
    for (const auto& link : links)
    {
        auto* e = xml.createNewChildElement("LINK");
        e->setAttribute("input", link.input);
        e->setAttribute("source", link.source);
    }
    settings.setValue(kJackLinksKey, &xml);
    settings.saveIfNeeded();
}

class StandaloneWindow : public juce::DocumentWindow
{
public:
    StandaloneWindow(juce::AudioProcessor& processor, StandaloneDevices& devices)
        : juce::DocumentWindow("Grivo", ui::bg, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar(true);
        auto* content = new StandaloneContent(processor, devices);
        setContentOwned(content, true);

        if (auto* limits = content->getEditor().getConstrainer())
        {
            setResizable(true, false);
            setResizeLimits(limits->getMinimumWidth(), limits->getMinimumHeight() + InputBar::kHeight,
                            limits->getMaximumWidth(), limits->getMaximumHeight() + InputBar::kHeight);
        }
        centreWithSize(getWidth(), getHeight());
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class GrivoStandaloneApp : public juce::JUCEApplication, private juce::ChangeListener
{
public:
    const juce::String getApplicationName() override { return "Grivo"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        settings = std::make_unique<juce::PropertiesFile>(settingsOptions());

        processor = createPluginFilterOfType(juce::AudioProcessor::wrapperType_Standalone);
        processor->disableNonMainBuses();
        restoreState();

        // Every change is written at once, so a crash or a killed process keeps the user's choice.
        devices.jack().setRemembered(readLinks(*settings));
        devices.jack().onRememberedChanged = [this] { writeLinks(*settings, devices.jack().remembered()); };

        analyser = std::make_unique<InputAnalyser>(*processor);
        const auto saved = settings->getXmlValue(kAudioSetupKey);
        devices.initialise(processor->getTotalNumInputChannels(), 0, saved.get(), true);
        devices.addAudioCallback(analyser.get());
        devices.addChangeListener(this);

        window = std::make_unique<StandaloneWindow>(*processor, devices);
        window->setVisible(true);
    }

    void shutdown() override
    {
        window = nullptr;
        devices.removeChangeListener(this);
        devices.removeAudioCallback(analyser.get());
        devices.closeAudioDevice();
        saveState();
        analyser = nullptr;
        processor = nullptr;
        settings = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
        else
            quit();
    }

    void anotherInstanceStarted(const juce::String&) override {}

private:
    void restoreState()
    {
        juce::MemoryBlock data;
        if (data.fromBase64Encoding(settings->getValue(kStateKey)) && data.getSize() > 0)
            processor->setStateInformation(data.getData(), (int) data.getSize());
    }

    void saveState()
    {
        juce::MemoryBlock data;
        processor->getStateInformation(data);
        settings->setValue(kStateKey, data.toBase64Encoding());
        settings->saveIfNeeded();
    }

    // Only a device the user chose is written (a JACK server found at start is not a choice), so that
    // a start without a choice looks for a JACK server again.
    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        if (const auto state = devices.createStateXml())
        {
            settings->setValue(kAudioSetupKey, state.get());
            settings->saveIfNeeded();
        }
    }

    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    StandaloneDevices devices;
    std::unique_ptr<InputAnalyser> analyser;
    std::unique_ptr<StandaloneWindow> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new GrivoStandaloneApp();
}
