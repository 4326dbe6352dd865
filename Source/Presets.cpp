/*
 * Turns preset names into files in a fixed folder under the user's documents directory, and turns
 * settings trees into XML text and back. Saving goes name → presetFile → presetText → writeText.
 * Loading reads the bytes, parses them and accepts only a settings root. Listing gathers the
 * folder's preset files in a fixed byte order, so the menu order does not depend on the file
 * system.
 */
#include "Presets.h"

#include "SettingsTree.h"
#include "XmlText.h"
#include "traces/TraceFiles.h"

#include <algorithm>

namespace gv
{

juce::File presetFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
        .getChildFile("Orlenfold/Grivo/Presets");
}

std::string presetText(const juce::ValueTree& settingsTree)
{
    const auto xml = settingsTree.createXml();
    // A tree that yields no XML gives an empty string rather than a null, so callers always
    // receive text.
    return xml != nullptr ? xml->toString().toStdString() : std::string();
}

juce::File presetFile(const juce::String& name)
{
    // Trimming comes first, so a name of only spaces leaves nothing legal and gets the invalid
    // default File.
    const auto legal = juce::File::createLegalFileName(name.trim());

    if (legal.isEmpty())
        return {};

    return presetFolder().getChildFile(legal + kPresetExtension);
}

bool savePreset(const juce::String& name, const juce::ValueTree& settingsTree)
{
    const auto file = presetFile(name);
    // The test against a default File short-circuits, so a name with nothing usable never reaches
    // writeText.
    return file != juce::File() && writeText(file, presetText(settingsTree));
}

std::vector<juce::File> presetFiles()
{
    // Hidden files are listed too: a name starting with a dot is legal and must not vanish once saved.
    const auto found =
        presetFolder().findChildFiles(juce::File::findFiles, false, juce::String("*") + kPresetExtension);
    std::vector<juce::File> files(found.begin(), found.end());
    // Raw byte comparison ignores locale and letter case, e.g. "Bright" sorts before "airy"
    // because 'B' (0x42) is below 'a' (0x61).
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              {
                  // UTF-8 byte order is code-point order.
                  return a.getFullPathName().toStdString() < b.getFullPathName().toStdString();
              });
    return files;
}

juce::String presetName(const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::ValueTree loadPreset(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};
    const auto xml = parseXmlBytes(bytes.getData(), bytes.getSize());

    // Any other root, or unparsable bytes, gives an invalid tree that callers can test with
    // isValid.
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(kSettingsTreeType.toString()))
        return {};

    return juce::ValueTree::fromXml(*xml);
}

juce::ValueTree factoryPreset()
{
    return settingsToTree(ViewSettings{}, WarningSettings{});
}

juce::String factoryPresetName(bool english)
{
    return juce::String::fromUTF8(english ? kFactoryPresetEn : kFactoryPresetEs);
}

bool openPresetFolder()
{
    const auto folder = presetFolder();
    // The folder is created first so the file manager has something to open; creating a folder
    // that already exists still reports success.
    return folder.createDirectory().wasOk() && folder.startAsProcess();
}

} // namespace gv
