#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace gv
{

/** Extension of preset files. */
inline constexpr const char* kPresetExtension = ".gpreset";

/** Menu text of the factory preset. */
inline constexpr const char* kFactoryPresetEn = "Venzoli Mastering's favorite";
inline constexpr const char* kFactoryPresetEs = "El favorito de Venzoli Mastering";

/** "Orlenfold/Grivo/Presets" in the user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents). Not
    created here. */
juce::File presetFolder();

/** The XML text a preset file and the user defaults hold: declaration, CRLF line breaks, lines wrapped
    at 60. Empty for an invalid tree. */
std::string presetText(const juce::ValueTree& settingsTree);

/** The file a preset name is saved to: the trimmed name made a legal file name, plus ".gpreset", in the
    preset folder. An invalid file when nothing of the name is left. */
juce::File presetFile(const juce::String& name);

/** Saves the settings tree under the name, replacing a preset of that name and creating the folder. The
    file is written beside its target and moved into place, so a preset is never half-written. False when
    the name leaves no file name or nothing could be written. */
bool savePreset(const juce::String& name, const juce::ValueTree& settingsTree);

/** The "*.gpreset" files directly in the preset folder, sorted by full path in code-point order. Empty
    when the folder is missing. */
std::vector<juce::File> presetFiles();

/** The name a preset file is listed by: its file name without the extension. */
juce::String presetName(const juce::File& file);

/** The settings tree a preset file holds; invalid when the file cannot be read, is not XML or its root
    is not "GRIVO" (in any letter case). */
juce::ValueTree loadPreset(const juce::File& file);

/** The settings the factory preset applies: a default view and default warnings. */
juce::ValueTree factoryPreset();

/** The menu text of the factory preset in the chosen language. */
juce::String factoryPresetName(bool english);

/** Creates the preset folder if needed and opens it in the desktop's file manager. False when the folder
    cannot be created or opened. */
bool openPresetFolder();

} // namespace gv
