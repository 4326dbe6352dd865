#pragma once

#include "Caption.h"
#include "ViewSettings.h"
#include "WarningSettings.h"
#include "controls/ButtonRow.h"
#include "controls/Dropdown.h"
#include "controls/Knob.h"
#include "remote/RemoteControl.h"
#include "remote/RemotePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The settings page laid over the spectrum: VIEW (analysis and display), WARNINGS (the six warnings
    and their thresholds) and REMOTE DISPLAY (the remote panel, which holds the remote server through the
    control it is given). It keeps no settings of its own: every control hands an edit function to
    `onView` or `onWarnings`, and `show` sets every control from the owner's records. Each control's
    component ID is its English label, so that it can be found by its name. */
class SettingsPanel : public juce::Component
{
public:
    explicit SettingsPanel(std::unique_ptr<gvr::RemoteControl> remoteServer);
    ~SettingsPanel() override;

    using ViewEdit = std::function<void(gv::ViewSettings&)>;
    using WarningEdit = std::function<void(gv::WarningSettings&)>;

    std::function<void(const ViewEdit&)> onView;
    std::function<void(const WarningEdit&)> onWarnings;
    std::function<void()> onSaveDefaults;
    std::function<void()> onFactory;

    /** Re-translates every text, sets every control from the records without notification, applies the
        dependent states and the lit loudness preset, and repaints. */
    void show(const gv::ViewSettings& view, const gv::WarningSettings& warnings);

    /** Shows the controls of tab 0 (VIEW), 1 (WARNINGS) or 2 (REMOTE DISPLAY) and hides the others. */
    void setTab(int tab);
    int currentTab() const noexcept { return tab; }

    /** The content of the REMOTE DISPLAY tab. */
    RemotePanel& remotePanel() noexcept { return *remote; }

    /** Selects the theme shown in the THEME drop-down and repaints it. */
    void setShownTheme(int themeId);

    void paint(juce::Graphics&) override;
    void resized() override;

    static constexpr int kWidth = 972;
    static constexpr int kHeight = 418;

private:
    struct Placed
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };

    Knob& viewKnob(const char* es, const char* en, double lo, double hi, double step,
                   std::function<juce::String(double)> format,
                   std::function<void(gv::ViewSettings&, double)> set,
                   std::function<double(const gv::ViewSettings&)> get, juce::Rectangle<int> bounds);
    Knob& knob(int warning, const char* es, const char* en, double lo, double hi, double step,
               std::function<juce::String(double)> format,
               std::function<void(gv::WarningSettings&, double)> set,
               std::function<double(const gv::WarningSettings&)> get);
    Dropdown& viewDrop(const char* es, const char* en, std::vector<gv::Caption> items,
                       std::function<void(gv::ViewSettings&, int)> set,
                       std::function<int(const gv::ViewSettings&)> get, juce::Rectangle<int> bounds);
    juce::TextButton& viewToggle(const char* es, const char* en, bool gv::ViewSettings::*field,
                                 juce::Rectangle<int> bounds);
    juce::TextButton& button(const char* es, const char* en, juce::Rectangle<int> bounds, int onTab);

    void buildViewTab();
    void buildWarningsTab();
    void retranslate();

    int tab = 0;

    struct Translated
    {
        juce::TextButton* button;
        gv::Caption caption;
    };
    struct TranslatedDrop
    {
        Dropdown* dropdown;
        std::vector<gv::Caption> items;
    };

    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<Knob*> allKnobs, viewKnobs;
    std::vector<Dropdown*> viewDrops;
    std::array<std::vector<Knob*>, gv::kNumWarnings> warningKnobs;
    std::vector<std::function<void(const gv::ViewSettings&)>> viewRefreshers;
    std::vector<std::function<void(const gv::WarningSettings&)>> warningRefreshers;

    std::vector<Placed> placed;
    std::array<std::vector<juce::Component*>, 3> tabContents;
    std::vector<Translated> captions;
    std::vector<TranslatedDrop> translatedDrops;

    std::array<juce::TextButton*, 3> tabButtons{};
    std::array<juce::TextButton*, gv::kNumWarnings> warningToggles{};
    ButtonRow* lufsPresets = nullptr;
    Knob* holdKnob = nullptr;
    Knob* earSplKnob = nullptr;
    Dropdown* themeDrop = nullptr;
    RemotePanel* remote = nullptr;
    juce::TextButton* factoryButton = nullptr;
    juce::TextButton* saveDefaultsButton = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPanel)
};
