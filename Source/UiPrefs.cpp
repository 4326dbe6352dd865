#include "UiPrefs.h"

#include "GlobalSettings.h"

#include <algorithm>

namespace ui
{

std::atomic<int> currentLang{-1};
std::atomic<int> currentTips{-1};
std::atomic<int> currentTheme{-1};

namespace
{

/** Returns the cached value, reading it on first use. A value set meanwhile by a writer wins over the
    one just read, so a slow first read never undoes a user's change. */
template <typename Read>
int cached(std::atomic<int>& cache, Read read)
{
    if (const int v = cache.load(); v >= 0)
        return v;

    int expected = -1;
    const int fresh = read();
    return cache.compare_exchange_strong(expected, fresh) ? fresh : expected;
}

void store(std::atomic<int>& cache, const char* key, int value)
{
    cache.store(value);
    gv::changeSettings([key, value](juce::PropertiesFile& f) { f.setValue(key, value); });
}

} // namespace

bool langEn()
{
    return cached(currentLang,
                  []
                  {
                      const int fallback = gv::localeIsSpanish() ? 0 : 1;
                      return gv::readIntSetting(*gv::settings(), gv::kLangKey, fallback, 0, 1);
                  }) == 1;
}

bool tipsOn()
{
    return cached(currentTips, [] { return gv::readIntSetting(*gv::settings(), gv::kTipsKey, 1, 0, 1); }) ==
           1;
}

int themeId()
{
    return cached(currentTheme, []
                  { return gv::readIntSetting(*gv::settings(), gv::kThemeKey, 0, 0, gv::kThemeCount - 1); });
}

void setLangEn(bool english)
{
    store(currentLang, gv::kLangKey, english ? 1 : 0);
}

void setTipsOn(bool on)
{
    store(currentTips, gv::kTipsKey, on ? 1 : 0);
}

void setThemeId(int id)
{
    store(currentTheme, gv::kThemeKey, std::clamp(id, 0, gv::kThemeCount - 1));
}

} // namespace ui
