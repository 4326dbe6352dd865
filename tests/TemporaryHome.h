#pragma once

#include "ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace gvtest
{

/** Points HOME at a fresh folder while it lives, so nothing reads or touches the real one (the per-user
    settings file and its saved defaults, presets, trace files). */
class TemporaryHome
{
public:
    TemporaryHome() : folder(makeScratchFolder("grivo-home"))
    {
        previous = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        setenv("HOME", previous.c_str(), 1);
        folder.deleteRecursively();
    }

    juce::File folder;

private:
    std::string previous;
};

} // namespace gvtest
