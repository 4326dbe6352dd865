#pragma once

#include "GlobalSettings.h"
#include "UiPrefs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace gv
{

/** Index of a colour theme, 0..4: DAVAV, NIGHT, CHARCOAL, HIGH CONTRAST, LIGHT. */
using ThemeId = int;

/** The fixed colours of one theme, all opaque. */
struct ThemeColours
{
    juce::Colour bg, panel, panel2, live, sage, bone, brick, text, textDim, third;
    juce::Colour trace[8];
    juce::Colour multi[5];
    float lineScale = 1.0f;
};

/** The constant record of a theme; ids below 0 give theme 0, above 4 theme 4. */
const ThemeColours& themeColours(ThemeId id);

/** The name a theme is shown under, in English or Spanish (UTF-8); clamped like `themeColours`. */
const char* themeName(ThemeId id, bool english);

} // namespace gv

namespace ui
{

/** The colours in force. Only the message thread reads or writes them; `applyTheme` loads them. Before
    any theme is applied they hold DAVAV's. */
extern juce::Colour bg, panel, panel2, live, sage, bone, brick, text, textDim, third;

/** Stroke factor of spectrum curves and traces in the theme shown. */
extern float lineScale;

/** The theme whose colours are loaded; its `trace` and `multi` arrays are read from `gv::themeColours`. */
extern int shownTheme;

/** Told when the colours in force change. */
class ThemeListener
{
public:
    virtual ~ThemeListener() = default;
    virtual void themeChanged() = 0;
};

/** The process-wide list of theme listeners, created on first use. Message thread only. */
juce::ListenerList<ThemeListener>& onThemeChanged();

/** Loads the theme of `ui::themeId()` (read again from the settings file when `reload` is true). When
    it is already shown nothing happens; otherwise the colours are copied and every listener is told. */
void applyTheme(bool reload);

/** The default sans-serif typeface, regular or bold, at a full line height of h (clamped to
    0.1..10000) logical pixels. */
juce::Font plain(float h);
juce::Font bold(float h);

/** A text in both languages: Spanish, U+001F, English. A null pointer is an empty text; both are UTF-8. */
juce::String tip(const char* es, const char* en);

/** The nearest equal-tempered note and the distance from it, e.g. "A4 +0c", "B5 +21c"; empty for a
    frequency that is not positive and finite. */
juce::String noteName(double hz);

/** A level with exactly `decimals` decimals and U+2212 as minus; "−∞" at or below -99; values that
    round to zero read as an unsigned zero. With 0 decimals the general format (six significant digits)
    is used. */
juce::String fmtDb(double v, int decimals);

/** A plain number with exactly `decimals` decimals and U+2212 as minus; a value that rounds to zero
    reads as an unsigned zero, and a value that is not finite reads as zero. */
juce::String fmtNumber(double v, int decimals);

/** A correlation: `fmtDb` with two decimals. */
juce::String fmtCorr(double v);

/** Whole seconds as "59 s" or "1 min 0 s". */
juce::String fmtTime(double seconds);

/** Perceived brightness sqrt(0.241 r² + 0.691 g² + 0.068 b²), channels in 0..1. */
float perceivedBrightness(juce::Colour c);

/** The emblem in the current theme (its hole in `bg`, a darker gold on light panels); null when the
    artwork does not parse. The editor uses the small one. */
std::unique_ptr<juce::Drawable> loadEmblem(bool small);

} // namespace ui
