// The standalone analyser: the plug-in's processor and editor in a window of their own, analysing the
// chosen audio input from the start. Nothing is ever sent to an output, so no feedback loop can arise
// and no mute switch is needed. The device choice and the plug-in state are kept in a settings file of
// the standalone's own.

#include "InputAnalyser.h"
#include "Themes.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace
{

constexpr int kBarHeight = 30;
constexpr const char* kAudioSetupKey = "audioSetup";
constexpr const char* kStateKey = "pluginState";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Grivo Standalone";
    o.filenameSuffix = ".settings";
    o.folderName = "~/Orlenfold";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

/** The audio input bar above the editor: what is being analysed, and the button to the device
    settings. */
class InputBar : public juce::Component
{
public:
    explicit InputBar(juce::AudioDeviceManager& dm) : devices(dm)
    {
        button.onClick = [this] { openDeviceSettings(); };
        addAndMakeVisible(button);
    }

    void paint(juce::Graphics& g) override
    {
        const bool en = ui::langEn();
        button.setButtonText(juce::String::fromUTF8(en ? "AUDIO INPUT" : "ENTRADA DE AUDIO"));
        button.setTooltip(ui::tip("Dispositivo, frecuencia de muestreo y tama\xc3\xb1o del bloque",
                                  "Device, sample rate and buffer size"));

        g.fillAll(ui::bg);
        g.setColour(ui::textDim);
        g.setFont(ui::bold(12.0f));
        g.drawText(status(en), getLocalBounds().withTrimmedLeft(14).withTrimmedRight(button.getWidth() + 24),
                   juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        const int w = juce::jmax(ui::bold(14.0f).getStringWidth("AUDIO INPUT"),
                                 ui::bold(14.0f).getStringWidth(juce::String::fromUTF8("ENTRADA DE AUDIO"))) +
                      8;
        button.setBounds(getWidth() - 14 - w, 3, w, kBarHeight - 6);
    }

private:
    juce::String status(bool en) const
    {
        auto* device = devices.getCurrentAudioDevice();
        if (device == nullptr || device->getActiveInputChannels().isZero())
            return juce::String::fromUTF8(en ? "No audio input: choose one under AUDIO INPUT"
                                             : "Sin entrada de audio: elige una en ENTRADA DE AUDIO");

        return juce::String::fromUTF8(en ? "Analysing " : "Analizando ") + device->getName() +
               "  \xc2\xb7  " + juce::String(juce::roundToInt(device->getCurrentSampleRate())) +
               " Hz  \xc2\xb7  " + juce::String(device->getCurrentBufferSizeSamples()) +
               juce::String::fromUTF8(en ? " samples  \xc2\xb7  nothing is sent to the outputs"
                                         : " muestras  \xc2\xb7  no se env\xc3\xad"
                                           "a nada a las salidas");
    }

    void openDeviceSettings()
    {
        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent>(devices, 0, 2, 0, 0, false,
                                                                             false, true, false);
        selector->setSize(520, 360);

        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned(selector.release());
        o.dialogTitle = juce::String::fromUTF8(ui::langEn() ? "Audio input" : "Entrada de audio");
        o.dialogBackgroundColour = ui::bg;
        o.escapeKeyTriggersCloseButton = true;
        o.useNativeTitleBar = true;
        o.resizable = false;
        o.launchAsync();
    }

    juce::AudioDeviceManager& devices;
    juce::TextButton button;
};

/** The bar and the editor, one below the other; follows the editor when it resizes itself. */
class StandaloneContent : public juce::Component, private juce::ChangeListener
{
public:
    StandaloneContent(juce::AudioProcessor& processor, juce::AudioDeviceManager& dm) : devices(dm), bar(dm)
    {
        editor.reset(processor.createEditorIfNeeded());
        addAndMakeVisible(bar);
        addAndMakeVisible(*editor);
        setLookAndFeel(&editor->getLookAndFeel());
        devices.addChangeListener(this);
        fitEditor();
    }

    ~StandaloneContent() override
    {
        devices.removeChangeListener(this);
        setLookAndFeel(nullptr);
        editor = nullptr;
    }

    juce::AudioProcessorEditor& getEditor() { return *editor; }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> inside(laying, true);
        bar.setBounds(0, 0, getWidth(), kBarHeight);
        editor->setBounds(0, kBarHeight, getWidth(), juce::jmax(0, getHeight() - kBarHeight));
    }

    void childBoundsChanged(juce::Component* child) override
    {
        if (child == editor.get() && !laying)
            fitEditor();
    }

private:
    void fitEditor() { setSize(editor->getWidth(), editor->getHeight() + kBarHeight); }

    void changeListenerCallback(juce::ChangeBroadcaster*) override { bar.repaint(); }

    juce::AudioDeviceManager& devices;
    InputBar bar;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool laying = false;
};

class StandaloneWindow : public juce::DocumentWindow
{
public:
    StandaloneWindow(juce::AudioProcessor& processor, juce::AudioDeviceManager& devices)
        : juce::DocumentWindow("Grivo", ui::bg, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar(true);
        auto* content = new StandaloneContent(processor, devices);
        setContentOwned(content, true);

        if (auto* limits = content->getEditor().getConstrainer())
        {
            setResizable(true, false);
            setResizeLimits(limits->getMinimumWidth(), limits->getMinimumHeight() + kBarHeight,
                            limits->getMaximumWidth(), limits->getMaximumHeight() + kBarHeight);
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

    // Every device change is written at once, so a crash or a killed process keeps the user's choice.
    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        const auto state = devices.createStateXml();
        settings->setValue(kAudioSetupKey, state.get());
        settings->saveIfNeeded();
    }

    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager devices;
    std::unique_ptr<InputAnalyser> analyser;
    std::unique_ptr<StandaloneWindow> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new GrivoStandaloneApp();
}
