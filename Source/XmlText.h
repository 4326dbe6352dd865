#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace gv
{

/** Parses bytes written elsewhere (a host's state, a preset file) as an XML document. Three kinds
    of text are refused before JUCE's parser sees them: bytes that are not valid UTF-8 (it steps over
    a broken multi-byte sequence by its lead byte alone and would read past the end of the text, and
    it reads an overlong sequence as the ASCII character it spells), a
    processing instruction after the XML declaration, and a document type declaration (it can loop
    for ever on either). Returns nullptr for anything that is not a well-formed document. */
std::unique_ptr<juce::XmlElement> parseXmlBytes(const void* data, size_t size);

} // namespace gv
