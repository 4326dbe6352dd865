#include "StateBlock.h"

#include "SettingsTree.h"
#include "XmlText.h"

#include <algorithm>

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

    const auto* text = static_cast<const char*>(data) + 8;
    // JUCE's blocks end their text with a zero byte; nothing after one is ever part of the document.
    const auto textSize =
        static_cast<size_t>(std::find(text, text + juce::jmin(sizeInBytes - 8, length), '\0') - text);
    auto xml = parseXmlBytes(text, textSize);
    const auto tag = kSettingsTreeType.toString();
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(tag) ||
        !rootIsClosed(juce::String::fromUTF8(text, (int) textSize), tag))
        return nullptr;
    return xml;
}

} // namespace gv
