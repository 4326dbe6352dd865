#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace gv
{

/** Keys of the per-user settings file. */
inline constexpr const char* kLangKey = "lang";
inline constexpr const char* kTipsKey = "tips";
inline constexpr const char* kThemeKey = "theme";
inline constexpr const char* kTracesWindowScaleKey = "tracesWindowScale";
inline constexpr const char* kDefaultsKey = "defaults";
inline constexpr const char* kRemoteOnKey = "remote.on";
inline constexpr const char* kRemoteKeyKey = "remote.key";
inline constexpr const char* kRemoteAddrKey = "remote.addr";

constexpr int kThemeCount = 5;
constexpr double kTracesWindowScaleDefault = 0.8;
constexpr double kTracesWindowScaleMin = 0.6;
constexpr double kTracesWindowScaleMax = 1.5;

/** The options every instance opens the per-user file with: ~/Orlenfold/Grivo.settings, XML, saved only
    when a writer asks. */
juce::PropertiesFile::Options settingsOptions();

/** Opens and reads the per-user settings file. A missing or unreadable file gives an empty set. The
    caller owns the object and should release it soon: every access opens its own. */
std::unique_ptr<juce::PropertiesFile> settings();

/** Opens the file, lets `change` edit it and saves it, all under a process-wide lock, so that writers in
    one process never lose each other's changes. Returns false when the file could not be written. */
bool changeSettings(const std::function<void(juce::PropertiesFile&)>& change);

/** Reads an integer key rounded and clamped to lo..hi; a missing, non-numeric or non-finite value gives
    `fallback`. */
int readIntSetting(const juce::PropertySet& props, juce::StringRef key, int fallback, int lo, int hi);

/** Reads a double key clamped to lo..hi; a missing, non-numeric or non-finite value gives `fallback`. */
double readDoubleSetting(const juce::PropertySet& props, juce::StringRef key, double fallback, double lo,
                         double hi);

/** True when the language of the user's locale (LC_ALL, else LC_MESSAGES, else LANG) is Spanish. */
bool localeIsSpanish();

/** The stored scale of the traces window, 0.8 when absent, always within 0.6..1.5. */
double tracesWindowScale();

/** Stores the scale of the traces window and saves; a non-finite scale is ignored. */
void setTracesWindowScale(double scale);

/** The user's saved default settings as a tree; invalid when none are stored or the text does not
    parse as XML. The root type is not checked. */
juce::ValueTree loadUserDefaults();

/** Stores a settings tree as the user's defaults and saves at once. Returns false when not written. */
bool saveUserDefaults(const juce::ValueTree& settingsTree);

/** Removes the user's saved defaults and saves at once. Returns false when not written. */
bool clearUserDefaults();

/** Whether the remote display is switched on (false when absent). */
bool remoteOn();
void setRemoteOn(bool on);

/** The stored access key of the remote display; empty when absent. */
juce::String remoteKey();
void setRemoteKey(const juce::String& key);

/** The local address the user chose for the remote display; empty means the first address found. */
juce::String remoteAddr();
void setRemoteAddr(const juce::String& address);

} // namespace gv
