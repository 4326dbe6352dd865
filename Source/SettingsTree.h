#pragma once

#include "ViewSettings.h"
#include "WarningSettings.h"

#include <juce_data_structures/juce_data_structures.h>

namespace gv
{

/** Type of the settings tree and current format version. */
inline const juce::Identifier kSettingsTreeType{"GRIVO"};
inline const juce::Identifier kWarningsTreeType{"WARNINGS"};
constexpr int kSettingsVersion = 4;

/** Builds the settings tree of a view and a warning record: `version`, every stored view field and the
    "WARNINGS" child, in the order the stored files use. `freeze` is never written. */
juce::ValueTree settingsToTree(const ViewSettings& view, const WarningSettings& warnings);

/** Reads the view fields of a settings tree of any version onto factory values, forcing every value
    into its valid range or set; a missing key keeps its default. `freeze` stays false. */
ViewSettings viewFromTree(const juce::ValueTree& tree);

/** Reads the "WARNINGS" child of a settings tree onto factory values; a missing child, key or a
    non-finite value keeps the default. Thresholds are not clamped here (setWarnings does that),
    `lufsPreset` is clamped to 0..4. */
WarningSettings warningsFromTree(const juce::ValueTree& tree);

} // namespace gv
