/*
 * Holds five fixed colour themes, loads the chosen one into the `ui` globals and formats the
 * numbers, notes, levels and times the interface shows. `applyTheme` gets the id from `themeId()`,
 * copies that theme's named colours and line scale from `gv::themeColours` into the globals,
 * records the id in `shownTheme`, then tells every `ThemeListener`. Painting code reads the
 * globals afterwards, and `loadEmblem` tints its artwork from them. The number formatters share
 * `signedNumber`, which writes the magnitude and puts U+2212 in front of nonzero negatives.
 */
#include "Themes.h"

#include "GrivoWeb.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gv
{

namespace
{

// Table entries give only red, green and blue; OR-ing in a full alpha byte makes every theme
// colour opaque.
juce::Colour rgb(juce::uint32 hex)
{
    return juce::Colour(0xff000000u | hex);
}

/** One theme from its hex table, in the order of `ThemeColours`. */
ThemeColours makeTheme(std::initializer_list<juce::uint32> named, std::initializer_list<juce::uint32> trace,
                       std::initializer_list<juce::uint32> multi, float lineScale)
{
    ThemeColours t;
    // The ten `named` values are written through these pointers in this order, so each table row
    // must list its colours in the same order; list lengths are checked only by the jassert in
    // debug builds.
    juce::Colour* fields[] = {&t.bg,   &t.panel, &t.panel2, &t.live,    &t.sage,
                              &t.bone, &t.brick, &t.text,   &t.textDim, &t.third};
    jassert(named.size() == std::size(fields) && trace.size() == 8 && multi.size() == 5);

    auto n = named.begin();
    for (auto* f : fields)
        *f = rgb(*n++);
    // Eight trace colours and five multi colours, each made opaque like the named ones.
    std::transform(trace.begin(), trace.end(), t.trace, rgb);
    std::transform(multi.begin(), multi.end(), t.multi, rgb);
    t.lineScale = lineScale;
    return t;
}

const ThemeColours* themes()
{
    // Built once, on the first call, as a function-local static, and indexed by theme id. Row 0
    // must match the initial values of the `ui` globals below, because `applyTheme` skips the copy
    // while `shownTheme` is still 0.
    static const ThemeColours table[kThemeCount] = {
        makeTheme({0x14110d, 0x1c1813, 0x28221a, 0xe8d6a4, 0x93ad8c, 0xf3eee2, 0xe0563b, 0xe9e2d2, 0x8a8172,
                   0xa9b8e0},
                  {0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff9020, 0x1fcf8a, 0xffb3d9, 0xe8175d},
                  {0xe8d6a4, 0xd7875f, 0x87a0b4, 0xa5ffdc, 0x9b8764}, 1.0f),
        makeTheme({0x0c0f15, 0x12161f, 0x1d2330, 0xe6e6da, 0x8fb5a8, 0xa9bcd8, 0xe5583e, 0xe2e6ee, 0x7d8597,
                   0xc7a6e6},
                  {0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff8c00, 0x1fcf8a, 0xffb3d9, 0xe8175d},
                  {0xe6e6da, 0xd7875f, 0x87a0b4, 0xa5ffdc, 0x9b8764}, 1.0f),
        makeTheme({0x121212, 0x1a1a1a, 0x272727, 0xf3ede0, 0x94ab9b, 0xb0b0b0, 0xe0563b, 0xe6e6e6, 0x8c8c8c,
                   0x9fc0e6},
                  {0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff8c00, 0x1fcf8a, 0xffb3d9, 0xe8175d},
                  {0xf3ede0, 0xd7875f, 0x87a0b4, 0xa5ffdc, 0x9b8764}, 1.0f),
        makeTheme({0x000000, 0x000000, 0x242424, 0xffffff, 0x7fe0c0, 0xa8d0ff, 0xe8583c, 0xffffff, 0xb4b4b4,
                   0xc8a8ff},
                  {0x2f7bff, 0x6fe3ff, 0xa05cff, 0xff3fb0, 0xff8c00, 0x1fcf8a, 0xffb3d9, 0xe8175d},
                  {0xffffff, 0xd7875f, 0x87a0b4, 0xa5ffdc, 0x9b8764}, 1.3f),
        makeTheme({0xe9e6df, 0xf6f4ef, 0xe0dcd3, 0x0f0d0a, 0x4f7a5a, 0x4d6688, 0xb81d2a, 0x1e1a14, 0x6e675c,
                   0x8a3fa0},
                  {0x1f5fd6, 0x0a8fb0, 0x7a3fd6, 0xd0207f, 0xd06a00, 0x0e9a78, 0xd06aa0, 0xb0103f},
                  {0x0f0d0a, 0x96876e, 0x694b78, 0x0582d2, 0xa6653a}, 1.25f),
    };
    return table;
}

} // namespace

const ThemeColours& themeColours(ThemeId id)
{
    // Out-of-range ids are clamped, so -3 gives theme 0 and 9 gives the last theme.
    return themes()[std::clamp(id, 0, kThemeCount - 1)];
}

const char* themeName(ThemeId id, bool english)
{
    static const char* const names[kThemeCount][2] = {{"DAVAV", "DAVAV"},
                                                      {"NOCHE", "NIGHT"},
                                                      {"CARB\xc3\x93N", "CHARCOAL"},
                                                      {"ALTO CONTRASTE", "HIGH CONTRAST"},
                                                      {"CLARO", "LIGHT"}};
    // Column 0 holds the Spanish name and column 1 the English one.
    return names[std::clamp(id, 0, kThemeCount - 1)][english ? 1 : 0];
}

} // namespace gv

namespace ui
{

// These start equal to theme 0's named colours and `shownTheme` starts at 0, so painting before
// any `applyTheme` already shows theme 0; changing row 0 of the table means changing these too.
juce::Colour bg{0xff14110d}, panel{0xff1c1813}, panel2{0xff28221a}, live{0xffe8d6a4}, sage{0xff93ad8c},
    bone{0xfff3eee2}, brick{0xffe0563b}, text{0xffe9e2d2}, textDim{0xff8a8172}, third{0xffa9b8e0};
float lineScale = 1.0f;
int shownTheme = 0;

juce::ListenerList<ThemeListener>& onThemeChanged()
{
    static juce::ListenerList<ThemeListener> listeners;
    return listeners;
}

void applyTheme(bool reload)
{
    // Setting the cache to -1 makes `themeId()` read the settings file again instead of returning
    // the cached id.
    if (reload)
        currentTheme.store(-1);

    const int id = themeId();
    // An unchanged id leaves the colours alone and tells no listener; this is also why applying
    // theme 0 first does nothing.
    if (id == shownTheme)
        return;

    const auto& t = gv::themeColours(id);
    bg = t.bg;
    panel = t.panel;
    panel2 = t.panel2;
    live = t.live;
    sage = t.sage;
    bone = t.bone;
    brick = t.brick;
    text = t.text;
    textDim = t.textDim;
    third = t.third;
    lineScale = t.lineScale;
    shownTheme = id;

    // Listeners are told only after every global has its new value, so each one sees a complete
    // theme.
    onThemeChanged().call([](ThemeListener& l) { l.themeChanged(); });
}

namespace
{

juce::Font sansSerif(const char* style, float h)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), style, std::clamp(h, 0.1f, 10000.0f));
}

const juce::String& minusSign()
{
    static const juce::String minus = juce::String::charToString(0x2212);
    return minus;
}

} // namespace

juce::Font plain(float h)
{
    return sansSerif("Regular", h);
}

juce::Font bold(float h)
{
    return sansSerif("Bold", h);
}

juce::String tip(const char* es, const char* en)
{
    // U+001F separates the Spanish text from the English one.
    return juce::String::fromUTF8(es != nullptr ? es : "") + juce::String::charToString(0x1f) +
           juce::String::fromUTF8(en != nullptr ? en : "");
}

juce::String noteName(double hz)
{
    // The negated test also rejects NaN, since NaN fails every comparison.
    if (!(hz > 0.0) || !std::isfinite(hz))
        return {};

    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Fractional MIDI note number with A4 = 440 Hz = 69. For 1000 Hz, n ≈ 83.21, so i = 83, cents
    // = 21, pitch 11 ("B"), octave (83 − 11) / 12 − 1 = 5, giving "B5 +21c".
    const double n = 12.0 * std::log2(hz / 440.0) + 69.0;
    const auto i = (long long) std::llround(n);
    const auto cents = (long long) std::llround((n - (double) i) * 100.0);
    // The double modulo keeps pitch in 0..11 below MIDI note 0; i = −1 gives pitch 11 and octave
    // −2.
    const auto pitch = ((i % 12) + 12) % 12;
    const auto octave = (i - pitch) / 12 - 1;

    return juce::String(names[pitch]) + juce::String(octave) + " " + (cents < 0 ? minusSign() : "+") +
           juce::String(std::llabs(cents)) + "c";
}

namespace
{

/** |v| written with `decimals` decimals (fixed) or, with `general`, in up to six significant digits,
    preceded by U+2212 when v is negative and the digits are not all zero. */
juce::String signedNumber(double v, int decimals, bool general)
{
    const int d = std::clamp(decimals, 0, 17);
    // Large enough for fixed notation of the largest doubles (over 300 integer digits) plus 17
    // decimals.
    char buffer[400];
    const auto format = general ? std::chars_format::general : std::chars_format::fixed;
    // Only the magnitude is converted, so the sign can be written as U+2212 afterwards.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof(buffer), std::abs(v), format, general ? 6 : d);
    jassert(error == std::errc());

    const juce::String digits(buffer, (size_t) (end - buffer));
    // A value that rounds to zero reads as an unsigned zero, never "−0.0".
    const bool zero = digits.containsOnly("0.");
    return v < 0.0 && !zero ? minusSign() + digits : digits;
}

} // namespace

juce::String fmtNumber(double v, int decimals)
{
    // Infinity and NaN print as zero with the requested decimals, e.g. "0.00".
    return signedNumber(std::isfinite(v) ? v : 0.0, decimals, false);
}

juce::String fmtDb(double v, int decimals)
{
    // Negated so that NaN reads as minus infinity too, as does -99 itself.
    if (!(v > -99.0))
        return minusSign() + juce::String::charToString(0x221e);

    const int d = std::clamp(decimals, 0, 17);
    // The general format used for 0 decimals would print -0.3 as "−0.3". Zeroing anything under
    // half a unit of the last decimal prints "0" instead, and -0.04 with 1 decimal prints "0.0".
    if (std::abs(v) < 0.5 * std::pow(10.0, -d))
        v = 0.0;
    // With 0 decimals, up to six significant digits are shown, so -12 reads "−12".
    return signedNumber(v, d, d == 0);
}

juce::String fmtCorr(double v)
{
    return fmtDb(v, 2);
}

juce::String fmtTime(double seconds)
{
    // Clamping before rounding keeps the result within long long. 75.4 rounds to 75 and reads "1
    // min 15 s", 59.6 rounds to 60 and reads "1 min 0 s", and -5 reads "-5 s".
    const auto n = std::isfinite(seconds) ? std::llround(std::clamp(seconds, -1.0e15, 1.0e15)) : 0LL;
    if (n >= 60)
        return juce::String(n / 60) + " min " + juce::String(n % 60) + " s";
    return juce::String(n) + " s";
}

float perceivedBrightness(juce::Colour c)
{
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    // The weights sum to 1, so white gives 1.0 and black 0.0; the 0.5 thresholds used elsewhere
    // split light from dark.
    return std::sqrt(0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

std::unique_ptr<juce::Drawable> loadEmblem(bool small)
{
    auto svg = small ? juce::String::fromUTF8(GrivoWeb::emblemsmall_svg, GrivoWeb::emblemsmall_svgSize)
                     : juce::String::fromUTF8(GrivoWeb::emblem_svg, GrivoWeb::emblem_svgSize);

    // The artwork's hole colour becomes `bg`, written as six lowercase hex digits without alpha;
    // the replacement is case-sensitive, so the literal must match the artwork's text exactly.
    svg = svg.replace("#140b0d", "#" + bg.toDisplayString(false).toLowerCase());
    // A panel brighter than 0.5 swaps the gold for a darker one.
    if (perceivedBrightness(panel) > 0.5f)
        svg = svg.replace("#d7b579", "#9a7838");

    // Null is returned when the tinted text does not parse as XML.
    if (const auto xml = juce::parseXML(svg))
        return juce::Drawable::createFromSVG(*xml);
    return nullptr;
}

} // namespace ui
