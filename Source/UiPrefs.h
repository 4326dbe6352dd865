#pragma once

#include <atomic>

namespace ui
{

/** Process-wide caches of the "lang", "tips" and "theme" keys; -1 means not read yet. Storing -1 makes
    the next query read the file again. */
extern std::atomic<int> currentLang;
extern std::atomic<int> currentTips;
extern std::atomic<int> currentTheme;

/** True for English. Read once from the settings file; when absent, Spanish for a Spanish locale. */
bool langEn();

/** Whether tooltips are shown; read once, default true. */
bool tipsOn();

/** The colour theme 0..4; read once, default 0. */
int themeId();

/** Sets the language for this process and stores it. */
void setLangEn(bool english);

/** Shows or hides tooltips for this process and stores the choice. */
void setTipsOn(bool on);

/** Clamps the theme to 0..4, sets it for this process and stores it. Applying it to open editors is
    the caller's business. */
void setThemeId(int id);

} // namespace ui
