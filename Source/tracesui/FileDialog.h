#pragma once

#include "FileChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LangTooltipWindow;

/** The file dialog of the traces window where the desktop has none of its own ("zenity" or "kdialog"):
    the toolkit's file browser in a window of the program's own, drawn by its owner's look-and-feel (theme
    colours, title bar, close cross) and written in the interface language of the moment it opens. It
    never asks before replacing a file: its caller does, once the name typed has its extension.

    Modal while it is up. Message thread only. */
class FileDialog : public juce::DocumentWindow, private juce::FileBrowserListener
{
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 460;
    static constexpr int kTitleHeight = 26;

    /** `chosen` is called once, after the dialog went down, with the chosen file, or with no file when it
        was cancelled or closed; never once the dialog is destroyed. */
    FileDialog(const FileRequest& request, std::function<void(const juce::File&)> chosen);
    ~FileDialog() override;

    /** Puts the dialog on the desktop, centred on its owner's window, and makes it modal. */
    void launch();

    juce::FileBrowserComponent& browser() noexcept;
    /** "Save" or "Open", and "Cancel", in the interface language. */
    juce::TextButton& okButton() noexcept;
    juce::TextButton& cancelButton() noexcept;

    void closeButtonPressed() override;
    int getDesktopWindowStyleFlags() const override;

private:
    class Browser;
    class Content;

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override;
    void browserRootChanged(const juce::File&) override {}
    void finish(int result);

    juce::Component::SafePointer<juce::Component> owner;
    juce::WildcardFileFilter filter;
    std::unique_ptr<Content> content;
    std::unique_ptr<LangTooltipWindow> tooltips;
    std::function<void(const juce::File&)> chosen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileDialog)
};
