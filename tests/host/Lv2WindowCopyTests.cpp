// Two copies of the LV2 bundle in one host: the plug-in from one library, its window from the other, as
// LV2 hosts do when the package and a per-user copy are both installed. A small host of the test's own
// calls the bundles' entry points the way every LV2 host finally does (dlopen, lv2_descriptor,
// lv2ui_descriptor with instance-access), so the test, not a search, picks which library gives what.

#include "OtherCopyNotice.h"
#include "ScratchFolder.h"
#include "WindowPixels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <map>
#include <string>

namespace
{
/** The host's URI map. */
class UridMap
{
public:
    LV2_URID map(const char* uri)
    {
        const auto [it, added] = ids.try_emplace(uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }
    LV2_URID_Map feature{this, [](LV2_URID_Map_Handle self, const char* uri)
                         { return static_cast<UridMap*>(self)->map(uri); }};

private:
    std::map<std::string, LV2_URID> ids;
};

/** One copy of the bundle's library, loaded as a host loads it. */
struct Lv2Library
{
    explicit Lv2Library(const juce::File& bundle)
        : folder(bundle), handle(dlopen(bundle.getChildFile("libGrivo.so").getFullPathName().toRawUTF8(),
                                        RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~Lv2Library()
    {
        if (handle != nullptr)
            dlclose(handle);
    }

    const LV2_Descriptor* plugin() const
    {
        using Entry = const LV2_Descriptor* (*) (uint32_t);
        return reinterpret_cast<Entry>(dlsym(handle, "lv2_descriptor"))(0);
    }
    const LV2UI_Descriptor* window() const
    {
        using Entry = const LV2UI_Descriptor* (*) (uint32_t);
        return reinterpret_cast<Entry>(dlsym(handle, "lv2ui_descriptor"))(0);
    }

    juce::File folder;
    void* handle;
};

/** The host's window for the plug-in's: a component on the display, and the size the plug-in asks for
    through the resize feature. */
struct HostWindow
{
    HostWindow()
    {
        component.setSize(1100, 700);
        component.addToDesktop(0);
        component.setVisible(true);
    }

    juce::Component component;
    juce::Point<int> asked;
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle self, int w, int h)
                        {
                            static_cast<HostWindow*>(self)->asked = {w, h};
                            return 0;
                        }};
};

/** Runs both the test's message loop and the plug-in window's, which the host drives by its idle
    interface, until `done` or 5 s. */
template <typename Done>
bool pump(const LV2UI_Descriptor& window, LV2UI_Handle ui, Done&& done)
{
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(window.extension_data(LV2_UI__idleInterface));
    for (int waited = 0; waited < 5000; waited += 20)
    {
        if (idle != nullptr)
            idle->idle(ui);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        if (done())
            return true;
    }
    return false;
}

/** The share of pixels in which two images of one size differ by more than a little per channel. */
double differingShare(const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            differing += std::abs(p.getRed() - q.getRed()) > 8 || std::abs(p.getGreen() - q.getGreen()) > 8 ||
                         std::abs(p.getBlue() - q.getBlue()) > 8;
        }
    return differing / (double) (a.getWidth() * a.getHeight());
}
} // namespace

TEST(Lv2Window, ShowsTheEditorForItsOwnCopysInstanceAndANoticeForAnotherCopys)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display";

    // The other copy is the same build in another folder: byte for byte the same library, which a check
    // of a build number or version would take for its own.
    const auto scratch = gvtest::makeScratchFolder("grivo-lv2-copies");
    const juce::File built(GRIVO_LV2_BUNDLE);
    const auto copy = scratch.getChildFile("lv2").getChildFile(built.getFileName());
    ASSERT_TRUE(copy.getParentDirectory().createDirectory());
    ASSERT_TRUE(built.copyDirectoryTo(copy));

    UridMap urids;
    {
        const Lv2Library pluginCopy(built), otherCopy(copy);
        ASSERT_NE(pluginCopy.handle, nullptr) << dlerror();
        ASSERT_NE(otherCopy.handle, nullptr) << dlerror();
        ASSERT_NE(pluginCopy.handle, otherCopy.handle);

        int32_t blockSize = 512;
        const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0,
                                               urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(blockSize),
                                               urids.map(LV2_ATOM__Int), &blockSize},
                                              {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        const LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* pluginFeatures[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
        const auto* plugin = pluginCopy.plugin();
        ASSERT_NE(plugin, nullptr);
        auto* instance = plugin->instantiate(plugin, 48000.0, pluginCopy.folder.getFullPathName().toRawUTF8(),
                                             pluginFeatures);
        ASSERT_NE(instance, nullptr);

        for (const auto* windowCopy : {&pluginCopy, &otherCopy})
        {
            const bool own = windowCopy == &pluginCopy;
            SCOPED_TRACE(own ? "window from the plug-in's own copy" : "window from the other copy");
            HostWindow host;
            const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, instance};
            const LV2_Feature parentFeature{LV2_UI__parent, host.component.getWindowHandle()};
            const LV2_Feature resizeFeature{LV2_UI__resize, &host.resize};
            const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
            const LV2_Feature* windowFeatures[] = {&instanceFeature, &parentFeature, &resizeFeature,
                                                   &idleFeature,     &mapFeature,    nullptr};

            const auto* window = windowCopy->window();
            ASSERT_NE(window, nullptr);
            LV2UI_Widget widget = nullptr;
            auto* ui =
                window->instantiate(window, GRIVO_LV2_URI, windowCopy->folder.getFullPathName().toRawUTF8(),
                                    nullptr, nullptr, &widget, windowFeatures);
            ASSERT_NE(ui, nullptr);
            ASSERT_NE(widget, nullptr);

            if (own)
            {
                EXPECT_EQ(host.asked.toString(), "1000, 640") << "the editor at its design size";
            }
            else
            {
                // The notice, naming both folders, exactly as it draws itself here.
                OtherCopyNotice expected(built.getFullPathName(), copy.getFullPathName());
                for (const bool english : {true, false})
                    EXPECT_TRUE(expected.text(english).contains(built.getFullPathName()) &&
                                expected.text(english).contains(copy.getFullPathName()))
                        << expected.text(english);
                EXPECT_EQ(host.asked.toString(), expected.getBounds().getBottomRight().toString());
                const auto want = expected.createComponentSnapshot(expected.getLocalBounds(), true, 1.0f);
                juce::Image shown;
                EXPECT_TRUE(pump(
                    *window, ui,
                    [&]
                    {
                        shown = gvtest::windowPixels((unsigned long) (juce::pointer_sized_int) widget);
                        return shown.getBounds() == want.getBounds() && differingShare(shown, want) < 0.01;
                    }))
                    << "the window does not show the notice";
                const auto renders = juce::File(GRIVO_RENDER_DIR);
                renders.createDirectory();
                for (const auto& [name, image] : {std::pair{"lv2-other-copy-window.png", shown},
                                                  std::pair{"lv2-other-copy-notice.png", want}})
                {
                    renders.getChildFile(name).deleteFile();
                    juce::FileOutputStream out(renders.getChildFile(name));
                    juce::PNGImageFormat().writeImageToStream(image, out);
                }
            }
            window->cleanup(ui);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        }
        plugin->cleanup(instance);
    }
    scratch.deleteRecursively();
}
