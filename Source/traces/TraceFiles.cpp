#include "TraceFiles.h"

#include "TraceFunctions.h"
#include "TraceGrid.h"
#include "TraceText.h"

#include <cstdio>

namespace gv
{

namespace
{

constexpr int kWriteBufferBytes = 8192;

/** A fresh hidden name in the target's folder. It is kept short so that a target whose name is near
    the file system's limit can still be written. */
juce::File temporarySibling(const juce::File& target)
{
    const auto name = ".grivo_" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    return target.getSiblingFile(name + ".tmp").getNonexistentSibling(false);
}

/** Writes text into a file that does not exist yet; true only when every byte reached the disk. */
bool writeWhole(const juce::File& file, const std::string& text)
{
    bool ok = false;

    {
        juce::FileOutputStream out(file, kWriteBufferBytes);

        if (!out.openedOk())
            return false;

        ok = out.write(text.data(), text.size());
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }

    return ok && file.getSize() == static_cast<juce::int64>(text.size());
}

} // namespace

bool writeText(const juce::File& file, const std::string& text)
{
    if (text.empty() || file.getFullPathName().isEmpty())
        return false;

    if (!file.getParentDirectory().createDirectory().wasOk())
        return false;

    // Deletes the temporary file on every way out that leaves it behind.
    const juce::TemporaryFile temp(file, temporarySibling(file));

    if (!writeWhole(temp.getFile(), text))
        return false;

    return std::rename(temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

std::vector<Trace> readTraceFile(const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return {};

    const juce::int64 size = file.getSize();

    if (size <= 0 || size > kMaxTraceFileBytes)
        return {};

    std::string text(static_cast<size_t>(size), '\0');
    juce::FileInputStream in(file);

    if (!in.openedOk() || in.read(text.data(), static_cast<int>(size)) != static_cast<int>(size))
        return {};

    auto traces = parseTraces(text);
    const auto fallbackName = clipName(file.getFileNameWithoutExtension().toStdString(), kMaxNameChars);

    for (auto& t : traces)
        if (t.name.empty())
            t.name = fallbackName;

    return traces;
}

bool saveTrace(const Trace& row, const juce::File& file)
{
    const auto text = rowText(row);
    return !text.empty() && writeText(file, text);
}

juce::File traceFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
        .getChildFile("Orlenfold/Grivo/Presets")
        .getParentDirectory()
        .getChildFile("Huellas");
}

} // namespace gv
