#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** What a file dialog of the traces window asks for. */
struct FileRequest
{
    juce::String title;
    juce::File initial; ///< the file or folder the dialog starts at
    juce::String wildcard;
    bool save = false; ///< save mode, else open mode; the caller asks before replacing a file
    /** The component the dialog belongs to: its own dialog takes this component's look and centres on
        its window. */
    juce::Component* owner = nullptr;
};

/** One file dialog. The traces window asks through this layer so that tests can answer with a file of
    their own and still run the window's real file code. */
class FileChoice
{
public:
    virtual ~FileChoice() = default;

    /** Shows the dialog without waiting for it. `chosen` is called once, on the message thread, with the
        chosen file, or with no file when the dialog is cancelled. Destroying the object closes a dialog
        that is still open without calling `chosen`. */
    virtual void launch(const FileRequest& request, std::function<void(const juce::File&)> chosen) = 0;
};

/** The product's dialog: the desktop's own when "zenity" or "kdialog" is installed, else the program's. */
std::unique_ptr<FileChoice> makeDesktopChoice();

/** The program's own dialog (`FileDialog`), in the owner's theme and the interface language. */
std::unique_ptr<FileChoice> makeDialogChoice();

/** Whether "zenity" or "kdialog" was found on the search path; looked up once per process. */
bool desktopDialogAvailable();
