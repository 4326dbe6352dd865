#include "FileDialog.h"

#include "../GrivoLookAndFeel.h"
#include "../Themes.h"
#include "TraceLines.h"
#include "TracesTexts.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kButtonHeight = 26;
constexpr int kMargin = 12;

int flagsFor(const FileRequest& request)
{
    return (request.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode) |
           juce::FileBrowserComponent::canSelectFiles;
}

/** Wide enough for the longer of a caption's two languages, so that the buttons do not move when the
    language changes. */
int buttonWidth(const gv::Caption& c)
{
    const auto font = ui::bold(14.0f);
    const float widest = std::max(font.getStringWidthFloat(juce::String::fromUTF8(c.en)),
                                  font.getStringWidthFloat(juce::String::fromUTF8(c.es)));
    return (int) std::ceil(widest) + 24;
}

} // namespace

//======================================================================================================
/** The toolkit's browser with its own texts in the interface language: the places it offers, the label
    of the name box and the tip of the button that goes up a folder. */
class FileDialog::Browser : public juce::FileBrowserComponent
{
public:
    Browser(const FileRequest& request, const juce::FileFilter* filter)
        : juce::FileBrowserComponent(flagsFor(request), request.initial, filter, nullptr)
    {
        setFilenameBoxLabel(ui::caption(gv::kFileLabel));
        // The base class listed its places before this class existed to name them.
        resetRecentPaths();
        setRoot(getRoot());
        nameGoUpButton();
    }

    void lookAndFeelChanged() override
    {
        juce::FileBrowserComponent::lookAndFeelChanged();
        nameGoUpButton();
    }

protected:
    void getRoots(juce::StringArray& names, juce::StringArray& paths) override
    {
        names.add("/");
        paths.add("/");
        const std::pair<const gv::Caption*, juce::File::SpecialLocationType> places[] = {
            {&gv::kHomeFolder, juce::File::userHomeDirectory},
            {&gv::kDocumentsFolder, juce::File::userDocumentsDirectory},
            {&gv::kMusicFolder, juce::File::userMusicDirectory},
            {&gv::kDesktopFolder, juce::File::userDesktopDirectory},
        };
        for (const auto& [name, where] : places)
        {
            const auto folder = juce::File::getSpecialLocation(where);
            if (folder.isDirectory() && !paths.contains(folder.getFullPathName()))
            {
                names.add(ui::caption(*name));
                paths.add(folder.getFullPathName());
            }
        }
    }

private:
    void nameGoUpButton()
    {
        // The look-and-feel makes this button anew on every change of look, with the toolkit's tip.
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                button->setTooltip(ui::both(gv::kGoUpTip));
    }
};

//======================================================================================================
class FileDialog::Content : public juce::Component
{
public:
    Content(const FileRequest& request, const juce::FileFilter* filter)
        : browser(request, filter), okCaption(request.save ? gv::kSaveButton : gv::kOpenButton)
    {
        addAndMakeVisible(browser);
        for (auto* b : {&ok, &cancel})
        {
            b->getProperties().set(GrivoLookAndFeel::kFontProperty, 14.0);
            addAndMakeVisible(b);
        }
        ok.setButtonText(ui::caption(okCaption));
        ok.addShortcut(juce::KeyPress(juce::KeyPress::returnKey));
        cancel.setButtonText(ui::caption(gv::kCancelButton));
        cancel.addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
    }

    void paint(juce::Graphics& g) override { g.fillAll(ui::panel); }

    void resized() override
    {
        auto area = getLocalBounds();
        auto buttons = area.removeFromBottom(kButtonHeight + 2 * kMargin).reduced(kMargin);
        browser.setBounds(area);
        ok.setBounds(buttons.removeFromRight(buttonWidth(okCaption)));
        buttons.removeFromRight(8);
        cancel.setBounds(buttons.removeFromRight(buttonWidth(gv::kCancelButton)));
    }

    Browser browser;
    juce::TextButton ok, cancel;

private:
    const gv::Caption& okCaption;
};

//======================================================================================================
FileDialog::FileDialog(const FileRequest& request, std::function<void(const juce::File&)> done)
    : juce::DocumentWindow(request.title, ui::bg, juce::DocumentWindow::closeButton, false),
      owner(request.owner),
      filter(request.wildcard.isEmpty() ? juce::String("*") : request.wildcard, "*", {}),
      chosen(std::move(done))
{
    if (owner != nullptr)
        setLookAndFeel(&owner->getLookAndFeel());
    setUsingNativeTitleBar(false);
    setTitleBarHeight(kTitleHeight);
    setTitleBarButtonsRequired(juce::DocumentWindow::closeButton, false);

    content = std::make_unique<Content>(request, &filter);
    content->browser.addListener(this);
    content->ok.onClick = [this]
    {
        if (browser().currentFileIsValid())
            exitModalState(1);
    };
    content->cancel.onClick = [this] { exitModalState(0); };
    setContentNonOwned(content.get(), false);
    // The browser took its colours and made its buttons from the look it had before it had a parent.
    sendLookAndFeelChange();
    tooltips = std::make_unique<LangTooltipWindow>(this, 600);

    selectionChanged();
    setResizable(true, true);
    setResizeLimits(420, 300, 1600, 1200);
    setSize(kWidth, kHeight);
}

FileDialog::~FileDialog()
{
    content->browser.removeListener(this);
    tooltips = nullptr;
    clearContentComponent();
    setLookAndFeel(nullptr);
}

juce::FileBrowserComponent& FileDialog::browser() noexcept
{
    return content->browser;
}

juce::TextButton& FileDialog::okButton() noexcept
{
    return content->ok;
}

juce::TextButton& FileDialog::cancelButton() noexcept
{
    return content->cancel;
}

int FileDialog::getDesktopWindowStyleFlags() const
{
    return juce::DocumentWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}

void FileDialog::launch()
{
    auto* top = owner != nullptr ? owner->getTopLevelComponent() : nullptr;
    centreAroundComponent(top, getWidth(), getHeight());
    if (top != nullptr)
        setAlwaysOnTop(top->isAlwaysOnTop());
    addToDesktop(getDesktopWindowStyleFlags());
    setVisible(true);
    toFront(true);
    enterModalState(true,
                    juce::ModalCallbackFunction::create(
                        [safe = juce::Component::SafePointer<FileDialog>(this)](int result)
                        {
                            // Answered after the modal manager is done with the window, which the
                            // answer may destroy.
                            juce::MessageManager::callAsync(
                                [safe, result]
                                {
                                    if (auto* dialog = safe.getComponent())
                                        dialog->finish(result);
                                });
                        }),
                    false);
}

void FileDialog::closeButtonPressed()
{
    exitModalState(0);
}

void FileDialog::selectionChanged()
{
    content->ok.setEnabled(browser().currentFileIsValid());
}

void FileDialog::fileDoubleClicked(const juce::File&)
{
    selectionChanged();
    if (content->ok.isEnabled())
        exitModalState(1);
}

void FileDialog::finish(int result)
{
    setVisible(false);
    const auto file = result != 0 ? browser().getSelectedFile(0) : juce::File();
    const auto callback = std::move(chosen);
    chosen = nullptr;
    if (callback)
        callback(file);
}
