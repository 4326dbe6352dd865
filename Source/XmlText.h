#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace gv
{

/** Parses bytes written elsewhere (a host's state, a preset file) as an XML document. The text ends
    at the first zero byte. JUCE's parser reads past the end of some texts and loops for ever on
    others, so these are refused before it sees them: bytes that are not shortest-form UTF-8, a
    processing instruction after the XML declaration, a document type declaration, and an '&' that
    does not start a complete reference. None of them is in a document we write. Returns nullptr for
    anything that is not a well-formed document. */
std::unique_ptr<juce::XmlElement> parseXmlBytes(const void* data, size_t size);

} // namespace gv
