#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace gv
{

/** Reads the host state block: magic 0x21324356, the byte length n of the XML text, the text and a
    terminating zero, all integers little-endian. Returns the document element, or nullptr when the
    block is too short, has another magic, a length of zero or less, XML that does not parse or stops
    before the root element is closed, or a root other than "GRIVO" (in any letter case). */
std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes);

} // namespace gv
