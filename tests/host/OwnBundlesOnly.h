#pragma once

// The host tests load the plug-ins this build made and never a copy installed on the machine.
//
// JUCE's LV2 host searches ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 whatever LV2_PATH says, and lilv
// merges two bundles of one URI: the plug-in from the first, its window from either. So before main(),
// while it has a single thread, the host test program moves into a mount namespace of its own in which
// the system LV2 and VST3 folders are empty; the tests' own bundles sit in ~/.lv2 of their temporary
// home (LV2) or are loaded by path (VST3).

#include <juce_core/juce_core.h>

namespace gvtest
{

/** Why the system plug-in folders could not be hidden from this process; empty when they are. */
juce::String whySystemFoldersShow();

/** LV2 bundles in the system folders whose manifest names `uri`: none while they are hidden. */
juce::StringArray installedLv2Copies(const juce::String& uri);

} // namespace gvtest
