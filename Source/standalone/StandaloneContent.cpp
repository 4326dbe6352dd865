/*
 * Lays out the standalone window's content: the input bar sits on top and the plug-in editor fills
 * the rest, and the content resizes itself whenever the editor changes its own size. Device
 * changes, theme changes and a 200 ms language poll each refresh the bar, and the theme also
 * recolours the window and any open settings dialog.
 */
#include "StandaloneContent.h"

#include "StandaloneDevices.h"

#include <juce_audio_utils/juce_audio_utils.h>

// `english` starts at the current language, so the first timer tick does nothing unless the
// language has changed since construction.
StandaloneContent::StandaloneContent(juce::AudioProcessor& processor, StandaloneDevices& dm)
    : devices(dm), english(ui::langEn())
{
    editor.reset(processor.createEditorIfNeeded());
    applyColours();
    bar.setLookAndFeel(&lnf);
    bar.onOpenSettings = [this] { openDeviceSettings(); };
    bar.setStatus(devices.status());
    addAndMakeVisible(bar);
    addAndMakeVisible(*editor);

    devices.addChangeListener(this);
    ui::onThemeChanged().add(this);
    startTimer(200);
    // Sizes the content to the editor's size plus the bar's height.
    fitEditor();
}

StandaloneContent::~StandaloneContent()
{
    // The dialog is only weakly held, so it is deleted here; if the user already closed it, this
    // deletes nothing.
    delete dialog.getComponent();
    ui::onThemeChanged().remove(this);
    devices.removeChangeListener(this);
    // The bar lets go of `lnf` before the members are torn down.
    bar.setLookAndFeel(nullptr);
    editor = nullptr;
}

void StandaloneContent::resized()
{
    // Setting the editor's bounds below calls `childBoundsChanged`; this flag keeps that call from
    // running `fitEditor`, which would resize the content again from inside its own layout.
    const juce::ScopedValueSetter<bool> inside(laying, true);
    bar.setBounds(0, 0, getWidth(), InputBar::kHeight);
    // The height is clamped at zero so that a window shorter than the bar gives the editor no
    // negative height.
    editor->setBounds(0, InputBar::kHeight, getWidth(), juce::jmax(0, getHeight() - InputBar::kHeight));
}

void StandaloneContent::childBoundsChanged(juce::Component* child)
{
    if (child == editor.get() && !laying)
        fitEditor();
}

void StandaloneContent::fitEditor()
{
    // For example, an 800 × 500 editor makes the content 800 wide and 500 + `InputBar::kHeight`
    // tall.
    setSize(editor->getWidth(), editor->getHeight() + InputBar::kHeight);
}

void StandaloneContent::openDeviceSettings()
{
    // Inputs only: the analyser never plays anything.
    auto selector =
        std::make_unique<juce::AudioDeviceSelectorComponent>(devices, 0, 2, 0, 0, false, false, true, false);
    selector->setLookAndFeel(&lnf);
    selector->setSize(520, 360);

    juce::DialogWindow::LaunchOptions o;
    o.content.setOwned(selector.release());
    o.dialogTitle = juce::String::fromUTF8(ui::langEn() ? "Audio input" : "Entrada de audio");
    o.dialogBackgroundColour = ui::bg;
    o.componentToCentreAround = this;
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    // Any dialog still open is closed first, so only one settings dialog exists at a time.
    delete dialog.getComponent();
    dialog = o.launchAsync();
    // `launchAsync` can give null, so the look-and-feel is set only on a dialog that exists.
    if (dialog != nullptr)
        dialog->setLookAndFeel(&lnf);
}

// The framework's device settings are labels, combo boxes, lists and tick boxes: give them the theme's
// colours too, so that they stay readable on LIGHT.
void StandaloneContent::applyColours()
{
    lnf.applyColours();
    const std::pair<int, juce::Colour> themed[] = {
        {juce::ResizableWindow::backgroundColourId, ui::bg},
        {juce::Label::textColourId, ui::text},
        {juce::ComboBox::backgroundColourId, ui::panel2},
        {juce::ComboBox::textColourId, ui::text},
        {juce::ComboBox::outlineColourId, ui::panel2},
        {juce::ComboBox::arrowColourId, ui::textDim},
        {juce::ListBox::backgroundColourId, ui::panel},
        {juce::ListBox::textColourId, ui::text},
        {juce::ListBox::outlineColourId, ui::panel2},
        {juce::ToggleButton::textColourId, ui::text},
        {juce::ToggleButton::tickColourId, ui::live},
        {juce::ToggleButton::tickDisabledColourId, ui::textDim},
        {juce::TextButton::buttonColourId, ui::panel2},
    };
    for (const auto& [id, colour] : themed)
        lnf.setColour(id, colour);
}

void StandaloneContent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    bar.setStatus(devices.status());
}

void StandaloneContent::timerCallback()
{
    // The editor changes the language without notifying anyone, so the timer compares it with the
    // last value seen.
    if (ui::langEn() == english)
        return;
    english = ui::langEn();
    bar.retranslate();
}

void StandaloneContent::themeChanged()
{
    applyColours();
    bar.sendLookAndFeelChange();
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setBackgroundColour(ui::bg);
    if (dialog != nullptr)
    {
        dialog->setBackgroundColour(ui::bg);
        dialog->sendLookAndFeelChange();
    }
    repaint();
}
