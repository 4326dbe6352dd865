#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look: pill buttons, bold captions, theme-coloured menus, tooltips, rotary knobs, title
    bars and resize corners. Reads the colours in force at every draw; `applyColours` refreshes the
    framework colour ids after a theme change. */
class GrivoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GrivoLookAndFeel();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    bool shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float pos, float startAngle,
                          float endAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& text, juce::Point<int> mouse,
                                          juce::Rectangle<int> area) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool mouseOver, bool dragging) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon,
                                    bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void layoutFileBrowserComponent(juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                    juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                    juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon,
                            const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                            bool isDirectory, bool isItemSelected, int itemIndex,
                            juce::DirectoryContentsDisplayComponent&) override;

    /** Sets the framework colour ids (buttons, menus, alerts, text editors, caret, and the file browser of
        the program's own file dialog with its lists, boxes, labels and scroll bars) from the colours in
        force. */
    void applyColours();

    /** Name of the component property that holds a text button's caption height. */
    static constexpr const char* kFontProperty = "gvFont";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrivoLookAndFeel)
};

/** Tooltips in the user's language: the part of a bilingual tip for the language in force, nothing at
    all while tips are off, except for the tips button itself (component ID "grivo.tips"). */
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    explicit LangTooltipWindow(juce::Component* parent, int delayMs = 600);

    juce::String getTipFor(juce::Component&) override;

    /** Component ID of the button whose tip shows even with tips off. */
    static constexpr const char* kTipsButtonId = "grivo.tips";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LangTooltipWindow)
};

/** The close button of a document window drawn by `GrivoLookAndFeel`: a thin cross. */
class CloseCross : public juce::Button
{
public:
    CloseCross();

    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloseCross)
};
