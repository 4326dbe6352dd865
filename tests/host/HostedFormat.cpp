#include "HostedFormat.h"

#include "OwnBundlesOnly.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace gvtest
{

std::unique_ptr<juce::XmlElement> HostedFormat::grivoOf(const juce::MemoryBlock& hostState) const
{
    const auto block = grivoBlock(hostState);
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
}

juce::MemoryBlock HostedFormat::withGrivo(const juce::MemoryBlock& hostState,
                                          const juce::XmlElement& grivo) const
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(grivo, block);
    return withGrivoBlock(hostState, block);
}

std::unique_ptr<juce::XmlElement> HostedFormat::grivoState(juce::AudioPluginInstance& plugin) const
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    return grivoOf(hostState);
}

namespace
{
std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormat& format,
                                                       const juce::String& id, double rate, int block)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, id);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

//======================================================================================================
/** The bundle named by `variable`, when the package checks hand over the packaged copy. */
juce::File packagedBundle(const char* variable)
{
    const auto* path = std::getenv(variable);
    return path != nullptr && *path != '\0' ? juce::File(path) : juce::File();
}

juce::File vst3Bundle()
{
    if (const auto packaged = packagedBundle("GRIVO_VST3_BUNDLE"); packaged != juce::File())
        return packaged;
    // <bundle>.vst3/Contents/<arch>-linux/<name>.so
    return juce::File(GRIVO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** The host's XML, the component state decoded from it, and the length of Grivo's block at its start
    (the wrapper appends its own data after it). */
struct Vst3State
{
    std::unique_ptr<juce::XmlElement> host;
    juce::MemoryBlock component;
    size_t grivoLength = 0;
};

Vst3State splitVst3(const juce::MemoryBlock& hostState)
{
    Vst3State s;
    s.host = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (s.host == nullptr)
        return s;
    if (auto* c = s.host->getChildByName("IComponent"))
        s.component.fromBase64Encoding(c->getAllSubText());
    if (s.component.getSize() > 8)
    {
        const auto textLength =
            (size_t) juce::ByteOrder::littleEndianInt(static_cast<const char*>(s.component.getData()) + 4);
        s.grivoLength = juce::jmin(s.component.getSize(), 8 + textLength + 1);
    }
    return s;
}

//======================================================================================================
juce::File lv2Bundle()
{
    if (const auto packaged = packagedBundle("GRIVO_LV2_BUNDLE"); packaged != juce::File())
        return packaged;
    return juce::File(GRIVO_LV2_BUNDLE);
}

/** Where the base64 text of Grivo's block sits in the host's Turtle text: the string value of the
    wrapper's state property. */
juce::Range<int> lv2StateString(const juce::String& turtle)
{
    const auto property = turtle.indexOf(GRIVO_LV2_URI ":StateString>");
    const auto open = property < 0 ? -1 : turtle.indexOfChar(property, '"');
    const auto close = open < 0 ? -1 : turtle.indexOfChar(open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int>(open + 1, close);
}
} // namespace

HostedFormat vst3()
{
    HostedFormat f;
    f.load = [](double rate, int block)
    {
        juce::VST3PluginFormat format;
        return instantiate(format, vst3Bundle().getFullPathName(), rate, block);
    };
    f.grivoBlock = [](const juce::MemoryBlock& hostState)
    {
        const auto s = splitVst3(hostState);
        return juce::MemoryBlock(s.component.getData(), s.grivoLength);
    };
    f.withGrivoBlock = [](const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
    {
        const auto s = splitVst3(hostState);
        if (s.host == nullptr)
            return juce::MemoryBlock();
        juce::MemoryBlock component(block);
        component.append(static_cast<const char*>(s.component.getData()) + s.grivoLength,
                         s.component.getSize() - s.grivoLength);
        juce::XmlElement host(*s.host);
        if (auto* c = host.getChildByName("IComponent"))
        {
            c->deleteAllChildElements();
            c->addTextElement(component.toBase64Encoding());
        }
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary(host, out);
        return out;
    };
    return f;
}

HostedFormat lv2()
{
    HostedFormat f;
    f.load = [](double rate, int block)
    {
        // The host finds the built bundle where a user installs one, in ~/.lv2 of the temporary home the
        // tests run in; the system folders it searches as well are empty in this process (OwnBundlesOnly.h),
        // so no installed copy with the same URI can stand in for it or lend it its window. (Searching a
        // folder of the build instead would leak: the lilv of JUCE's LV2 hosting never frees a search path
        // it replaces.)
        if (const auto others = installedLv2Copies(GRIVO_LV2_URI); !others.isEmpty())
        {
            ADD_FAILURE() << "JUCE's LV2 host would mix the built bundle with " << others.joinIntoString(", ")
                          << ", which it always searches and this process could not hide ("
                          << whySystemFoldersShow() << ")";
            return std::unique_ptr<juce::AudioPluginInstance>();
        }
        const auto installed = juce::File("~/.lv2").getChildFile(lv2Bundle().getFileName());
        if (!installed.exists())
        {
            installed.getParentDirectory().createDirectory();
            lv2Bundle().createSymbolicLink(installed, false);
        }
        juce::LV2PluginFormat format;
        return instantiate(format, GRIVO_LV2_URI, rate, block);
    };
    f.grivoBlock = [](const juce::MemoryBlock& hostState)
    {
        const auto turtle = hostState.toString();
        const auto at = lv2StateString(turtle);
        juce::MemoryBlock block;
        block.fromBase64Encoding(turtle.substring(at.getStart(), at.getEnd()));
        return block;
    };
    f.withGrivoBlock = [](const juce::MemoryBlock& hostState, const juce::MemoryBlock& block)
    {
        const auto turtle = hostState.toString();
        const auto at = lv2StateString(turtle);
        const auto text = turtle.replaceSection(at.getStart(), at.getLength(), block.toBase64Encoding());
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    return f;
}

} // namespace gvtest
