#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace gvtest
{

/** Makes a new, empty folder under the system temp folder named after `prefix`. mkdtemp picks the name and
    creates the folder in one step, so tests running side by side never share one, as they can when each
    takes the first name that does not exist yet. Gives a file that does not exist when it could not. */
inline juce::File makeScratchFolder(const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile(prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(pattern);
}

} // namespace gvtest
