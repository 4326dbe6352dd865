#include "XmlText.h"

#include <string_view>

namespace gv
{

namespace
{
/** JUCE's parser loops for ever on some processing instructions inside the document; ours never
    write one after the XML declaration, so a text holding one is not ours. */
bool hasInnerProcessingInstruction(const char* text, size_t size)
{
    const std::string_view view(text, size);
    auto start = view.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && view.compare(start, 2, "<?") == 0)
    {
        const auto end = view.find("?>", start + 2);
        if (end == std::string_view::npos)
            return true;
        start = end + 2;
    }
    return start != std::string_view::npos && view.find("<?", start) != std::string_view::npos;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlBytes(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    auto text = static_cast<const char*>(data);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(text))
    {
        text += 3;
        size -= 3;
    }
    if (!juce::CharPointer_UTF8::isValidString(text, (int) size) || hasInnerProcessingInstruction(text, size))
        return nullptr;

    return juce::parseXML(juce::String::fromUTF8(text, (int) size));
}

} // namespace gv
