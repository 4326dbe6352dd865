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
    bool save = false; ///< save mode (warning before overwriting), else open mode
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

/** The product's dialog: the desktop's own when "zenity" or "kdialog" is installed, else the toolkit's. */
std::unique_ptr<FileChoice> makeDesktopChoice();

/** Whether "zenity" or "kdialog" was found on the search path; looked up once per process. */
bool desktopDialogAvailable();
