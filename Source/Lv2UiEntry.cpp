// The LV2 window's entry point, put in front of JUCE's (built as juce_lv2ui_descriptor).
//
// With two bundles of one URI installed (the package's in /usr/lib/lv2 and a per-user one in ~/.lv2), an
// LV2 host may run the plug-in from one library and take its window from the other. JUCE's window uses
// the instance it is handed as an object of its own library at once, which crashes the host; it has no
// hook before that. So the window checks first which library made the instance and, when it is another
// copy, shows OtherCopyNotice instead of the editor. Everything else goes to JUCE's window unchanged.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "OtherCopyNotice.h"
#include "Themes.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <dlfcn.h>
#include <memory>

extern "C" const LV2UI_Descriptor* juce_lv2ui_descriptor(uint32_t index);

namespace
{
/** A loaded library: where it is mapped, and its file. */
struct Library
{
    const void* base = nullptr;
    juce::File file;
};

/** The library whose mapping holds `address`; a null base when none does. */
Library libraryHolding(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return {};
    return {info.dli_fbase, info.dli_fname != nullptr ? juce::File(info.dli_fname) : juce::File()};
}

const Library& thisLibrary()
{
    static const char marker = 0;
    static const Library library = libraryHolding(&marker);
    return library;
}

/** The library that made the wrapper's plug-in object `instance`. That object has virtual functions, so
    its first word points to its class's table, which lies in the library whose code built it. */
Library libraryThatMade(const void* instance)
{
    const void* table = nullptr;
    std::memcpy(&table, instance, sizeof(table));
    return libraryHolding(table);
}

const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

const LV2UI_Descriptor& juceWindow()
{
    return *juce_lv2ui_descriptor(0);
}

template <typename Interface>
const Interface* juceInterface(const char* uri)
{
    return static_cast<const Interface*>(juceWindow().extension_data(uri));
}

//======================================================================================================
/** The notice on the host's window, with the message loop the host drives through the idle interface,
    as JUCE's own window has it. */
class OtherCopyWindow
{
public:
    OtherCopyWindow(const juce::File& pluginLibrary, const juce::File& windowLibrary, void* parent)
        : notice(pluginLibrary.getParentDirectory().getFullPathName(),
                 windowLibrary.getParentDirectory().getFullPathName())
    {
        ui::applyTheme(false);
        notice.addToDesktop(0, parent);
        notice.setVisible(true);
    }

    LV2UI_Widget widget() { return notice.getWindowHandle(); }
    int width() const { return notice.getWidth(); }
    int height() const { return notice.getHeight(); }
    void setSize(int w, int h) { notice.setSize(w, h); }
    void idle() { eventLoop->processPendingEvents(); }

private:
    juce::ScopedJuceInitialiser_GUI juceGui;
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    OtherCopyNotice notice;
};

/** What the host holds as the window: JUCE's with the editor, or the notice. */
struct Ui
{
    LV2UI_Handle editor = nullptr;
    std::unique_ptr<OtherCopyWindow> notice;
};

Ui& uiOf(LV2UI_Handle handle)
{
    return *static_cast<Ui*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    if (const auto* instance = featureData(features, LV2_INSTANCE_ACCESS_URI))
    {
        const auto maker = libraryThatMade(instance);
        if (maker.base != nullptr && maker.base != thisLibrary().base)
        {
            auto* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
            if (parent == nullptr)
                return nullptr;
            auto notice = std::make_unique<OtherCopyWindow>(maker.file, thisLibrary().file, parent);
            *widget = notice->widget();
            if (const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize)))
                resize->ui_resize(resize->handle, notice->width(), notice->height());
            return new Ui{nullptr, std::move(notice)};
        }
    }
    auto* editor =
        juceWindow().instantiate(&juceWindow(), pluginUri, bundlePath, write, controller, widget, features);
    return editor != nullptr ? new Ui{editor, nullptr} : nullptr;
}

void cleanup(LV2UI_Handle handle)
{
    const std::unique_ptr<Ui> ui(&uiOf(handle));
    if (ui->editor != nullptr)
        juceWindow().cleanup(ui->editor);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (auto* editor = uiOf(handle).editor)
        juceWindow().port_event(editor, port, size, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    auto& ui = uiOf(handle);
    if (ui.notice != nullptr)
    {
        ui.notice->idle();
        return 0;
    }
    const auto* wrapped = juceInterface<LV2UI_Idle_Interface>(LV2_UI__idleInterface);
    return wrapped != nullptr ? wrapped->idle(ui.editor) : 0;
}

int resize(LV2UI_Feature_Handle handle, int width, int height)
{
    auto& ui = uiOf(handle);
    if (ui.notice != nullptr)
    {
        ui.notice->setSize(width, height);
        return 0;
    }
    const auto* wrapped = juceInterface<LV2UI_Resize>(LV2_UI__resize);
    return wrapped != nullptr ? wrapped->ui_resize(ui.editor, width, height) : 1;
}

uint32_t getOptions(LV2_Handle handle, LV2_Options_Option* options)
{
    const auto* wrapped = juceInterface<LV2_Options_Interface>(LV2_OPTIONS__interface);
    if (auto* editor = uiOf(handle).editor; editor != nullptr && wrapped != nullptr)
        return wrapped->get(editor, options);
    return LV2_OPTIONS_SUCCESS;
}

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options)
{
    const auto* wrapped = juceInterface<LV2_Options_Interface>(LV2_OPTIONS__interface);
    if (auto* editor = uiOf(handle).editor; editor != nullptr && wrapped != nullptr)
        return wrapped->set(editor, options);
    return LV2_OPTIONS_SUCCESS;
}

const void* extensionData(const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface{idle};
    static const LV2UI_Resize resizeInterface{nullptr, resize};
    static const LV2_Options_Interface optionsInterface{getOptions, setOptions};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &resizeInterface;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;
    return nullptr;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    if (index != 0 || juce_lv2ui_descriptor(0) == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor{juceWindow().URI, instantiate, cleanup, portEvent,
                                             extensionData};
    return &descriptor;
}
