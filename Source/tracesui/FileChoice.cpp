#include "FileChoice.h"

namespace
{

class DesktopChoice : public FileChoice
{
public:
    void launch(const FileRequest& request, std::function<void(const juce::File&)> chosen) override
    {
        chooser = std::make_unique<juce::FileChooser>(request.title, request.initial,
                                                      request.wildcard.isEmpty() ? "*" : request.wildcard,
                                                      desktopDialogAvailable());
        const int flags =
            request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                               juce::FileBrowserComponent::warnAboutOverwriting
                         : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        chooser->launchAsync(flags, [chosen = std::move(chosen)](const juce::FileChooser& c)
                             { chosen(c.getResult()); });
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace

std::unique_ptr<FileChoice> makeDesktopChoice()
{
    return std::make_unique<DesktopChoice>();
}

bool desktopDialogAvailable()
{
    // The toolkit asks the shell for each program once; this keeps even that to the first dialog.
    static const bool available = juce::FileChooser::isPlatformDialogAvailable();
    return available;
}
