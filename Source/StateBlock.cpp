#include "StateBlock.h"

#include "SettingsTree.h"

namespace gv
{

namespace
{
constexpr juce::uint32 kStateMagic = 0x21324356;

/** JUCE's parser accepts a document cut off inside the root's attribute list, which would restore a
    truncated state with defaults for everything missing; a complete document ends with its root closed. */
bool rootIsClosed(const juce::String& text, const juce::String& tag)
{
    const auto end = text.trimEnd();
    return end.endsWithIgnoreCase("</" + tag + ">") || end.endsWith("/>");
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != kStateMagic)
        return nullptr;

    const auto length = (int) juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (length <= 0)
        return nullptr;

    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(data) + 8, juce::jmin(sizeInBytes - 8, length));
    const auto tag = kSettingsTreeType.toString();
    if (!rootIsClosed(text, tag))
        return nullptr;

    auto xml = juce::parseXML(text);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(tag))
        return nullptr;
    return xml;
}

} // namespace gv
