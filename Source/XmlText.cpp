#include "XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace gv
{

namespace
{
/** Shortest-form UTF-8. JUCE's own check lets an overlong sequence through, and its decoder turns one
    into the ASCII character it spells, so "<" followed by C0 BF reads as "<?" although the bytes hold
    no such pair; only the shortest form of each code point is accepted here, so that the checks below
    see the characters the parser will see. */
bool isShortestFormUtf8(const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        size_t extra = 0;
        uint32_t codePoint = lead, lowest = 0;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
            lowest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
            lowest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            codePoint = lead & 0x07u;
            lowest = 0x10000;
        }
        else
        {
            return false;
        }

        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        if (codePoint < lowest || codePoint > 0x10ffff)
            return false;
        i += extra + 1;
    }
    return true;
}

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

/** JUCE expands the entities a document type declares, and it loops for ever on some of them (a value
    holding a ';' before its '&'); ours never declare a document type, so a text holding one is not ours. */
bool hasDocumentType(const char* text, size_t size)
{
    static constexpr std::string_view doctype{"<!doctype"};
    const std::string_view view(text, size);
    const auto found =
        std::search(view.begin(), view.end(), doctype.begin(), doctype.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != view.end();
}

/** The number of characters from `from` on that `accepts` takes, one after another. */
template <typename Predicate>
size_t runLength(std::string_view view, size_t from, Predicate accepts)
{
    auto end = from;
    while (end < view.size() && accepts(static_cast<unsigned char>(view[end])))
        ++end;
    return end - from;
}

/** True when an '&' starts anything but "&name;", "&#digits;" or "&#xhexdigits;". JUCE's parser steps
    past the end of the text over a character reference cut off there ("&#x" at the end), and our
    writer escapes every '&', so a text holding a bare one is not ours. */
bool hasMalformedReference(const char* text, size_t size)
{
    const std::string_view view(text, size);

    for (auto at = view.find('&'); at != std::string_view::npos; at = view.find('&', at + 1))
    {
        auto first = at + 1;
        size_t length = 0, longest = 0;

        if (view.compare(first, 2, "#x") == 0 || view.compare(first, 2, "#X") == 0)
        {
            first += 2;
            length = runLength(view, first, [](unsigned char c) { return std::isxdigit(c) != 0; });
            longest = 8;
        }
        else if (view.compare(first, 1, "#") == 0)
        {
            first += 1;
            length = runLength(view, first, [](unsigned char c) { return std::isdigit(c) != 0; });
            longest = 12;
        }
        else
        {
            length = runLength(view, first, [](unsigned char c) { return std::isalnum(c) != 0; });
            longest = 32;
        }

        const auto end = first + length;
        if (length == 0 || length > longest || end >= view.size() || view[end] != ';')
            return true;
    }
    return false;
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
    // A host's block ends its text with a zero byte, and so does JUCE's string: nothing after one is part
    // of the document, and nothing after one should reach the parser unchecked.
    size = static_cast<size_t>(std::find(text, text + size, '\0') - text);

    if (!isShortestFormUtf8(text, size) || hasInnerProcessingInstruction(text, size) ||
        hasDocumentType(text, size) || hasMalformedReference(text, size))
        return nullptr;

    return juce::parseXML(juce::String::fromUTF8(text, (int) size));
}

} // namespace gv
