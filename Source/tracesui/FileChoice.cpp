#include "FileChoice.h"

#include "FileDialog.h"

namespace
{

/** The desktop's own dialog, through the toolkit. */
class NativeChoice : public FileChoice
{
public:
    void launch(const FileRequest& request, std::function<void(const juce::File&)> chosen) override
    {
        chooser = std::make_unique<juce::FileChooser>(
            request.title, request.initial, request.wildcard.isEmpty() ? "*" : request.wildcard, true);
        const int flags =
            (request.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode) |
            juce::FileBrowserComponent::canSelectFiles;
        chooser->launchAsync(flags, [chosen = std::move(chosen)](const juce::FileChooser& c)
                             { chosen(c.getResult()); });
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};

class DialogChoice : public FileChoice
{
public:
    void launch(const FileRequest& request, std::function<void(const juce::File&)> chosen) override
    {
        dialog = std::make_unique<FileDialog>(request, std::move(chosen));
        dialog->launch();
    }

private:
    std::unique_ptr<FileDialog> dialog;
};

} // namespace

std::unique_ptr<FileChoice> makeDesktopChoice()
{
    if (desktopDialogAvailable())
        return std::make_unique<NativeChoice>();
    return makeDialogChoice();
}

std::unique_ptr<FileChoice> makeDialogChoice()
{
    return std::make_unique<DialogChoice>();
}

bool desktopDialogAvailable()
{
    // The toolkit asks the shell for each program once; this keeps even that to the first dialog.
    static const bool available = juce::FileChooser::isPlatformDialogAvailable();
    return available;
}
