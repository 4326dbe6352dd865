#include "GlobalSettings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <mutex>
#include <optional>
#include <sstream>

#include <unistd.h>

namespace gv
{

namespace
{

std::mutex& writerMutex()
{
    static std::mutex m;
    return m;
}

/** Parses the whole text as one finite number, independent of the process locale. */
std::optional<double> parseNumber(const juce::String& text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    double v = 0.0;

    if (!(in >> v))
        return std::nullopt;

    in >> std::ws;

    if (!in.eof() || !std::isfinite(v))
        return std::nullopt;

    return v;
}

juce::String localeName()
{
    // Same precedence setlocale uses for the messages category; getenv avoids touching the process
    // locale, which the host and other threads rely on.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(var); value != nullptr && *value != 0)
            return juce::String::fromUTF8(value);

    return {};
}

/** The file's text as the framework writes and reads it: one VALUE element per key, XML values as
    children. */
juce::String settingsText(juce::PropertiesFile& file)
{
    juce::XmlElement doc("PROPERTIES");
    const auto& props = file.getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement("VALUE");
        e->setAttribute("name", props.getAllKeys()[i]);
        if (auto child = juce::parseXML(props.getAllValues()[i]))
            e->addChildElement(child.release());
        else
            e->setAttribute("val", props.getAllValues()[i]);
    }
    return doc.toString();
}

/** Replaces `file` with `text` through a temporary file made owner-only from its first byte: the file
    holds the remote display's key, so no other account may read it at any moment, whatever mode an
    earlier version or the user left on it. */
bool replaceOwnerOnly(const juce::File& file, const juce::String& text)
{
    if (!file.getParentDirectory().createDirectory())
        return false;

    auto temporary = (file.getFullPathName() + ".XXXXXX").toStdString();
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        return false;

    const char* data = text.toRawUTF8();
    size_t left = std::strlen(data);
    bool ok = true;
    while (ok && left > 0)
    {
        const auto n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
        {
            data += n;
            left -= (size_t) n;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), file.getFullPathName().toRawUTF8()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Grivo";
    o.filenameSuffix = ".settings";
    o.folderName = "Orlenfold";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

std::unique_ptr<juce::PropertiesFile> settings()
{
    return std::make_unique<juce::PropertiesFile>(settingsOptions());
}

bool changeSettings(const std::function<void(juce::PropertiesFile&)>& change)
{
    // Each writer rewrites the whole file from what it read, so reading and saving must not interleave
    // with another writer of this process.
    const std::lock_guard<std::mutex> lock(writerMutex());
    auto file = settings();
    change(*file);
    if (!file->needsToBeSaved())
        return true;
    if (!replaceOwnerOnly(file->getFile(), settingsText(*file)))
        return false;
    file->setNeedsToBeSaved(false);
    return true;
}

int readIntSetting(const juce::PropertySet& props, juce::StringRef key, int fallback, int lo, int hi)
{
    if (!props.containsKey(key))
        return fallback;

    const auto v = parseNumber(props.getValue(key));

    if (!v)
        return fallback;

    return static_cast<int>(std::clamp(std::round(*v), static_cast<double>(lo), static_cast<double>(hi)));
}

double readDoubleSetting(const juce::PropertySet& props, juce::StringRef key, double fallback, double lo,
                         double hi)
{
    if (!props.containsKey(key))
        return fallback;

    const auto v = parseNumber(props.getValue(key));
    return v ? std::clamp(*v, lo, hi) : fallback;
}

bool localeIsSpanish()
{
    // The language code leads the locale name ("es_AR.UTF-8").
    return localeName().startsWithIgnoreCase("es");
}

double tracesWindowScale()
{
    return readDoubleSetting(*settings(), kTracesWindowScaleKey, kTracesWindowScaleDefault,
                             kTracesWindowScaleMin, kTracesWindowScaleMax);
}

void setTracesWindowScale(double scale)
{
    if (std::isfinite(scale))
        changeSettings([scale](juce::PropertiesFile& f) { f.setValue(kTracesWindowScaleKey, scale); });
}

juce::ValueTree loadUserDefaults()
{
    const auto text = settings()->getValue(kDefaultsKey);

    if (text.isEmpty())
        return {};

    if (const auto xml = juce::parseXML(text))
        return juce::ValueTree::fromXml(*xml);

    return {};
}

bool saveUserDefaults(const juce::ValueTree& settingsTree)
{
    const auto text = settingsTree.toXmlString();
    return changeSettings([&text](juce::PropertiesFile& f) { f.setValue(kDefaultsKey, text); });
}

bool clearUserDefaults()
{
    return changeSettings([](juce::PropertiesFile& f) { f.removeValue(kDefaultsKey); });
}

bool remoteOn()
{
    return settings()->getBoolValue(kRemoteOnKey, false);
}

void setRemoteOn(bool on)
{
    changeSettings([on](juce::PropertiesFile& f) { f.setValue(kRemoteOnKey, on); });
}

juce::String remoteKey()
{
    return settings()->getValue(kRemoteKeyKey);
}

void setRemoteKey(const juce::String& key)
{
    changeSettings([&key](juce::PropertiesFile& f) { f.setValue(kRemoteKeyKey, key); });
}

juce::String remoteAddr()
{
    return settings()->getValue(kRemoteAddrKey);
}

void setRemoteAddr(const juce::String& address)
{
    changeSettings([&address](juce::PropertiesFile& f) { f.setValue(kRemoteAddrKey, address); });
}

} // namespace gv
