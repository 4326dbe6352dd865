/*
 * Builds the three-tab settings panel: VIEW has dropdowns, knobs and toggles; WARNINGS has one
 * toggle row per warning with its knobs; REMOTE DISPLAY holds a RemotePanel. Every control is
 * owned by `owned`, positioned through `placed` and listed in one tab's contents, which setTab
 * shows while hiding the rest. Controls never edit settings themselves: each passes a small
 * mutator to onView or onWarnings, and show later pushes the resulting settings back through the
 * refresher lists without notifications. Captions are kept in both languages, and retranslate
 * rewrites them.
 */
#include "SettingsPanel.h"

#include "Formats.h"
#include "SettingsTables.h"
#include "Themes.h"

namespace
{

// Reads the language flag on every call, so a language switch shows on the next retranslate or
// paint.
juce::String text(const gv::Caption& c)
{
    return juce::String::fromUTF8(ui::langEn() ? c.en : c.es);
}

// For labels that read the same in both languages, such as block sizes: each item becomes both its
// English and its Spanish caption.
std::vector<gv::Caption> same(std::initializer_list<const char*> items)
{
    std::vector<gv::Caption> out;
    for (const char* item : items)
        out.push_back({item, item});
    return out;
}

template <size_t N>
std::vector<gv::Caption> captionsOf(const std::array<gv::Caption, N>& names)
{
    return {names.begin(), names.end()};
}

// Keeps only the captions, in table order, so menu index i stays paired with choices[i].
template <size_t N>
std::vector<gv::Caption> captionsOf(const std::array<gv::Choice, N>& choices)
{
    std::vector<gv::Caption> out;
    for (const auto& c : choices)
        out.push_back(c.caption);
    return out;
}

/** Menu index of a stored value; a value that is not offered selects nothing. */
template <size_t N>
int indexOf(const std::array<gv::Choice, N>& choices, int32_t value)
{
    for (size_t i = 0; i < N; ++i)
        if (choices[i].value == value)
            return (int) i;
    return -1;
}

// The index is clamped into the table, so -1 (nothing selected) gives the first value and 7 on a
// five-entry table gives choices[4].value.
template <size_t N>
int32_t valueAt(const std::array<gv::Choice, N>& choices, int index)
{
    return choices[(size_t) juce::jlimit(0, (int) N - 1, index)].value;
}

juce::String percent(double v)
{
    return ui::fmtNumber(v, 1) + " %";
}

juce::String dbPerSecond(double v)
{
    return ui::fmtNumber(v, 0) + " dB/s";
}

juce::String dbPerOctave(double v)
{
    return ui::fmtDb(v, 2) + " dB/oct";
}

juce::String dbSpl(double v)
{
    return ui::fmtNumber(v, 1) + " dB SPL";
}

juce::String dbtp(double v)
{
    return ui::fmtDb(v, 1) + " dBTP";
}

juce::String lufs(double v)
{
    return ui::fmtDb(v, 1) + " LUFS";
}

juce::String plusMinusLu(double v)
{
    return juce::String::fromUTF8("\xc2\xb1") + ui::fmtNumber(v, 1) + " LU";
}

// Toggle row j takes name j, but knobs are placed by their Warn value. This order must therefore
// follow gv::Warn for each knob to land on its own toggle's row.
constexpr gv::Caption kWarningNames[gv::kNumWarnings] = {
    {"Wide lows", "Graves abiertos"},
    {"Lows out of phase", "Graves en contrafase"},
    {"Mono loss", "Se pierde en mono"},
    {"True peak over ceiling", "True peak sobre el techo"},
    {"LUFS over ceiling", "LUFS sobre el techo"},
    {"Crushed dynamics", "Dinámica aplastada"}};

// Rows are 44 px apart from y 54: row 0 sits at 54 and row 5 at 274.
constexpr int warningRowY(int j)
{
    return 54 + 44 * j;
}

} // namespace

// Tab buttons are given tab -1, so they stay out of every tab's contents and remain visible on all
// tabs.
SettingsPanel::SettingsPanel(std::unique_ptr<gvr::RemoteControl> remoteServer)
{
    const gv::Caption tabNames[3] = {
        {"VIEW", "VISTA"}, {"WARNINGS", "AVISOS"}, {"REMOTE DISPLAY", "PANTALLA REMOTA"}};
    const juce::Rectangle<int> tabBounds[3] = {{14, 10, 80, 26}, {98, 10, 90, 26}, {192, 10, 150, 26}};
    for (int i = 0; i < 3; ++i)
    {
        auto& b = button(tabNames[i].es, tabNames[i].en, tabBounds[i], -1);
        b.onClick = [this, i] { setTab(i); };
        tabButtons[(size_t) i] = &b;
    }

    // The footer buttons get empty bounds, which resized skips; resized places them from the right
    // edge instead.
    factoryButton = &button("FÁBRICA", "FACTORY", {}, -1);
    factoryButton->setTooltip(ui::tip("Vuelve a los ajustes de serie (y borra los tuyos guardados)",
                                      "Back to factory settings (and clears your saved defaults)"));
    factoryButton->onClick = [this]
    {
        if (onFactory)
            onFactory();
    };
    saveDefaultsButton = &button("GUARDAR COMO MIS AJUSTES", "SAVE AS MY DEFAULTS", {}, -1);
    saveDefaultsButton->setTooltip(ui::tip("Guarda la vista y los avisos: cada Grivo nuevo arrancará así",
                                           "Saves view and warnings: every new Grivo will start like this"));
    saveDefaultsButton->onClick = [this]
    {
        if (onSaveDefaults)
            onSaveDefaults();
    };

    buildViewTab();
    buildWarningsTab();

    // The remote panel takes over the control object. It is listed only in tab 2 and added hidden,
    // so only setTab makes it visible.
    remote = &static_cast<RemotePanel&>(
        *owned.emplace_back(std::make_unique<RemotePanel>(std::move(remoteServer))));
    remote->setComponentID("REMOTE PANEL");
    tabContents[2].push_back(remote);
    addChildComponent(*remote);

    // retranslate has to run after the remote panel exists because it forwards to it. setTab(0)
    // runs last because it needs the tab and footer buttons.
    setSize(kWidth, kHeight);
    retranslate();
    setTab(0);
}

SettingsPanel::~SettingsPanel() = default;

// Registers the button in captions for retranslate and in placed for resized. When onTab is 0–2 it
// also joins that tab's contents; -1 keeps it out of tab switching. Its component ID is the
// English caption.
juce::TextButton& SettingsPanel::button(const char* es, const char* en, juce::Rectangle<int> bounds,
                                        int onTab)
{
    // owned keeps the unique_ptr, so the reference returned stays valid even when the vector
    // grows.
    auto& b = static_cast<juce::TextButton&>(*owned.emplace_back(std::make_unique<juce::TextButton>()));
    b.setComponentID(juce::String::fromUTF8(en));
    captions.push_back({&b, {en, es}});
    placed.push_back({&b, bounds});
    if (onTab >= 0)
        tabContents[(size_t) onTab].push_back(&b);
    addAndMakeVisible(b);
    return b;
}

// Wires a knob both ways. A user move sends a mutator through onView and is dropped while onView
// is unset. The refresher sets the slider with dontSendNotification, so refreshing never comes
// back as an edit.
Knob& SettingsPanel::viewKnob(const char* es, const char* en, double lo, double hi, double step,
                              std::function<juce::String(double)> format,
                              std::function<void(gv::ViewSettings&, double)> set,
                              std::function<double(const gv::ViewSettings&)> get, juce::Rectangle<int> bounds)
{
    auto& k = static_cast<Knob&>(
        *owned.emplace_back(std::make_unique<Knob>(es, en, lo, hi, step, std::move(format))));
    k.setComponentID(juce::String::fromUTF8(en));
    k.onChange = [this, set = std::move(set)](double value)
    {
        if (onView)
            onView([set, value](gv::ViewSettings& v) { set(v, value); });
    };
    // Captures the knob by reference, which holds because owned keeps it for the panel's lifetime.
    viewRefreshers.push_back([&k, get = std::move(get)](const gv::ViewSettings& v)
                             { k.slider.setValue(get(v), juce::dontSendNotification); });
    allKnobs.push_back(&k);
    viewKnobs.push_back(&k);
    placed.push_back({&k, bounds});
    tabContents[0].push_back(&k);
    addAndMakeVisible(k);
    return k;
}

// Warning knobs run left to right along their warning's row, 132 px per knob already on it. They
// start at x 260, or at 610 on the loudness row where the LUFS presets fill 260–600. The third
// knob on row 0 lands at x 524, y 54.
Knob& SettingsPanel::knob(int warning, const char* es, const char* en, double lo, double hi, double step,
                          std::function<juce::String(double)> format,
                          std::function<void(gv::WarningSettings&, double)> set,
                          std::function<double(const gv::WarningSettings&)> get)
{
    auto& k = static_cast<Knob&>(
        *owned.emplace_back(std::make_unique<Knob>(es, en, lo, hi, step, std::move(format))));
    // Prefixes the warning id because labels such as FOR and MIN CORR repeat across warnings.
    k.setComponentID(juce::String(gv::kWarnIds[(size_t) warning]) + "." + en);
    k.onChange = [this, set = std::move(set)](double value)
    {
        if (onWarnings)
            onWarnings([set, value](gv::WarningSettings& w) { set(w, value); });
    };
    warningRefreshers.push_back([&k, get = std::move(get)](const gv::WarningSettings& w)
                                { k.slider.setValue(get(w), juce::dontSendNotification); });

    auto& row = warningKnobs[(size_t) warning];
    const int x0 = warning == (int) gv::Warn::Loudness ? 610 : 260;
    placed.push_back({&k, {x0 + 132 * (int) row.size(), warningRowY(warning), 128, 40}});
    row.push_back(&k);
    allKnobs.push_back(&k);
    tabContents[1].push_back(&k);
    addAndMakeVisible(k);
    return k;
}

// The dropdown is created with empty item strings, one per caption, which retranslate later fills
// from translatedDrops. The refresher writes selected directly, which sends no change.
Dropdown& SettingsPanel::viewDrop(const char* es, const char* en, std::vector<gv::Caption> items,
                                  std::function<void(gv::ViewSettings&, int)> set,
                                  std::function<int(const gv::ViewSettings&)> get,
                                  juce::Rectangle<int> bounds)
{
    auto& d = static_cast<Dropdown&>(
        *owned.emplace_back(std::make_unique<Dropdown>(es, en, std::vector<juce::String>(items.size()))));
    d.setComponentID(juce::String::fromUTF8(en));
    d.onChange = [this, set = std::move(set)](int index)
    {
        if (onView)
            onView([set, index](gv::ViewSettings& v) { set(v, index); });
    };
    viewRefreshers.push_back([&d, get = std::move(get)](const gv::ViewSettings& v) { d.selected = get(v); });
    translatedDrops.push_back({&d, std::move(items)});
    viewDrops.push_back(&d);
    placed.push_back({&d, bounds});
    tabContents[0].push_back(&d);
    addAndMakeVisible(d);
    return d;
}

// Flips the member that field points to in the settings the mutator receives. It toggles the
// current setting rather than the button's shown state.
juce::TextButton& SettingsPanel::viewToggle(const char* es, const char* en, bool gv::ViewSettings::*field,
                                            juce::Rectangle<int> bounds)
{
    auto& b = button(es, en, bounds, 0);
    b.onClick = [this, field]
    {
        if (onView)
            onView([field](gv::ViewSettings& v) { v.*field = !(v.*field); });
    };
    viewRefreshers.push_back([&b, field](const gv::ViewSettings& v)
                             { b.setToggleState(v.*field, juce::dontSendNotification); });
    return b;
}

// Settings stored as indices take the menu index directly. Smoothing, radar and trace smoothing
// store values instead, mapped through valueAt and indexOf, so a stored value missing from the
// table shows no selection.
void SettingsPanel::buildViewTab()
{
    using V = gv::ViewSettings;

    viewDrop(
        "TIPO", "TYPE", captionsOf(gv::kSpecTypeNames), [](V& v, int i) { v.type = i; },
        [](const V& v) { return (int) v.type; }, {24, 78, 160, 42});
    viewDrop(
        "2.º TIPO", "2ND TYPE", captionsOf(gv::kSecondNames), [](V& v, int i) { v.type2 = i; },
        [](const V& v) { return (int) v.type2; }, {196, 78, 160, 42});
    viewDrop(
        "BLOQUE", "BLOCK SIZE", same({"1024", "2048", "4096", "8192", "16384", "32768"}),
        [](V& v, int i) { v.resolution = i; }, [](const V& v) { return (int) v.resolution; },
        {368, 78, 160, 42});
    viewDrop(
        "VENTANA", "WINDOW", captionsOf(gv::kWindowNames), [](V& v, int i) { v.window = i; },
        [](const V& v) { return (int) v.window; }, {540, 78, 160, 42})
        .setTooltip(
            ui::tip("SUAVE: más detalle en graves que Blackman-Harris y faldas más limpias que Hann. Un "
                    "buen punto medio para mirar una mezcla. Con ruido lee ~1,5–2 dB menos que "
                    "Blackman-Harris; con tonos, igual.",
                    "SMOOTH: more bass detail than Blackman-Harris and cleaner skirts than Hann. A good "
                    "middle ground for looking at a mix. On noise it reads ~1.5–2 dB below "
                    "Blackman-Harris; on tones, the same."));
    viewDrop(
        "3.er TIPO", "3RD TYPE", captionsOf(gv::kSecondNames), [](V& v, int i) { v.type3 = i; },
        [](const V& v) { return (int) v.type3; }, {712, 78, 160, 42})
        .setTooltip(
            ui::tip("Otra línea fina sobre el espectro, en su propio color, con las mismas opciones que el "
                    "2.º TIPO (por ejemplo MÁXIMO en el 2.º y MEDIA aquí). RETENCIÓN solo vale con MÁX. T. "
                    "REAL. NINGUNO no la calcula.",
                    "Another thin line over the spectrum, in its own colour, with the same options as 2ND "
                    "TYPE (for example MAX on the 2nd and AVERAGE here). HOLD only applies to RT MAX. NONE "
                    "does not compute it."));

    viewKnob(
        "SOLAPAMIENTO", "OVERLAP", 0.0, 95.0, 0.1, percent, [](V& v, double x) { v.overlap = x; },
        [](const V& v) { return v.overlap; }, {24, 134, 132, 40});
    // Average time runs from 10 ms to 10 s, skewed so that 1 s sits at the middle of the slider.
    viewKnob(
        "PROMEDIO", "AVG TIME", 0.01, 10.0, 0.001, ui::fmtMs, [](V& v, double x) { v.avgSec = x; },
        [](const V& v) { return v.avgSec; }, {164, 134, 132, 40})
        .slider.setSkewFactorFromMidPoint(1.0);
    viewKnob(
        "CAÍDA", "FALL", 3.0, 120.0, 1.0, dbPerSecond, [](V& v, double x) { v.fall = x; },
        [](const V& v) { return v.fall; }, {304, 134, 132, 40})
        .slider.setSkewFactorFromMidPoint(24.0);
    // holdKnob is kept so that show can enable it only when a real-time maximum type is chosen.
    holdKnob = &viewKnob(
        "RETENCIÓN", "HOLD", 0.5, 10.0, 0.1, ui::fmtSec, [](V& v, double x) { v.peakHold = x; },
        [](const V& v) { return v.peakHold; }, {444, 134, 132, 40});
    holdKnob->slider.setSkewFactorFromMidPoint(2.0);

    viewKnob(
        "FREC. MÍN.", "FREQ LO", 5.0, 1000.0, 0.1, ui::fmtHz, [](V& v, double x) { v.freqLo = x; },
        [](const V& v) { return v.freqLo; }, {24, 252, 132, 40})
        .slider.setSkewFactorFromMidPoint(40.0);
    viewKnob(
        "FREC. MÁX.", "FREQ HI", 1000.0, 24000.0, 100.0, ui::fmtHz, [](V& v, double x) { v.freqHi = x; },
        [](const V& v) { return v.freqHi; }, {164, 252, 132, 40})
        .slider.setSkewFactorFromMidPoint(8000.0);
    viewKnob(
        "RANGO MÍN.", "RANGE LO", -150.0, -30.0, 0.1, ui::fmtDbU, [](V& v, double x) { v.rangeLo = x; },
        [](const V& v) { return v.rangeLo; }, {304, 252, 132, 40});
    viewKnob(
        "RANGO MÁX.", "RANGE HI", -24.0, 24.0, 0.1, ui::fmtDbU, [](V& v, double x) { v.rangeHi = x; },
        [](const V& v) { return v.rangeHi; }, {444, 252, 132, 40});
    viewKnob(
        "PENDIENTE", "SLOPE", -3.0, 9.0, 0.01, dbPerOctave, [](V& v, double x) { v.slope = x; },
        [](const V& v) { return v.slope; }, {584, 252, 132, 40});

    viewDrop(
        "SUAVIZADO", "SMOOTHING", captionsOf(gv::kSmoothingChoices),
        [](V& v, int i) { v.smoothing = valueAt(gv::kSmoothingChoices, i); },
        [](const V& v) { return indexOf(gv::kSmoothingChoices, v.smoothing); }, {24, 312, 160, 42});
    // Index 0 is TRUE and 1 is CALM, stored directly as smoothShape.
    viewDrop(
        "TIPO DE SUAVIZADO", "SMOOTHING TYPE", {{"TRUE", "FIEL"}, {"CALM", "CALMADO"}},
        [](V& v, int i) { v.smoothShape = i; }, [](const V& v) { return (int) v.smoothShape; },
        {196, 312, 160, 42})
        .setTooltip(
            ui::tip("FIEL: las resonancias salen a su altura real. CALMADO: picos más tranquilos, más cerca "
                    "del aspecto clásico. Los dos son curvas lisas, sin esquinas; la medida no cambia.",
                    "TRUE: resonances show at their real height. CALM: quieter peaks, closer to the classic "
                    "look. Both are smooth curves without corners; the measurement does not change."));
    viewDrop(
        "RADAR (VUELTA)", "RADAR (TURN)", captionsOf(gv::kRadarChoices),
        [](V& v, int i) { v.radarMin = valueAt(gv::kRadarChoices, i); },
        [](const V& v) { return indexOf(gv::kRadarChoices, v.radarMin); }, {368, 312, 160, 42});
    viewDrop(
        "SUAVIZADO DE HUELLAS", "TRACE SMOOTHING", captionsOf(gv::kTraceSmoothingChoices),
        [](V& v, int i) { v.traceSmoothing = valueAt(gv::kTraceSmoothingChoices, i); },
        [](const V& v) { return indexOf(gv::kTraceSmoothingChoices, v.traceSmoothing); }, {540, 312, 160, 42})
        .setTooltip(
            ui::tip("Suavizado del dibujo de las huellas, de la captura en marcha y de la ★ (la medida no "
                    "cambia). En una media larga cada nota que más sonó deja un bulto: 1/3 de octava da "
                    "una curva limpia para comparar. COMO LA VISTA usa el SUAVIZADO del espectro.",
                    "Smoothing for drawing traces, a capture in progress and the ★ (the measurement does "
                    "not change). In a long average every note that rang most leaves a bump: 1/3 octave "
                    "gives a clean curve to compare. AS VIEW uses the spectrum SMOOTHING."));
    // Yes is index 0, so true maps to 0 and false to 1 in both directions.
    viewDrop(
        "TIPOS EN MULTI", "TYPES IN MULTI", {{"Yes", "Sí"}, {"No", "No"}},
        [](V& v, int i) { v.multiTypes = i == 0; }, [](const V& v) { return v.multiTypes ? 0 : 1; },
        {712, 312, 160, 42})
        .setTooltip(ui::tip("Con MULTI, cada fuente dibuja también su 2.º y 3.er tipo (si no, solo la curva "
                            "principal).",
                            "In MULTI, each source also draws its 2nd and 3rd type (otherwise only the main "
                            "curve)."));

    viewToggle("MODELO AUDITIVO", "AUDITORY MODEL", &V::earModel, {24, 372, 160, 26})
        .setTooltip(
            ui::tip("Marca las resonancias (picos destacados): punto relleno = se oye; circulito hueco = "
                    "probablemente tapada por lo que suena cerca o bajo el umbral de audición. La línea "
                    "discontinua es el umbral de enmascaramiento (los tonos tapan menos que los ruidos). Es "
                    "una estimación: ante la duda, escucha con Shift + clic. Depende del volumen de "
                    "escucha: ajusta la calibración.",
                    "Marks resonances (prominent peaks): filled dot = audible; hollow circle = probably "
                    "masked by nearby sound or below the threshold of hearing. The dashed line is the "
                    "masking threshold (tones mask less than noise). It is an estimate: when in doubt, "
                    "listen with Shift + click. It depends on listening level: set the calibration."));
    // earSplKnob is kept so that show can enable it only while the auditory model is on.
    earSplKnob = &viewKnob(
        "−18 dBFS =", "−18 dBFS =", 60.0, 100.0, 0.5, dbSpl, [](V& v, double x) { v.earSpl = x; },
        [](const V& v) { return v.earSpl; }, {200, 365, 160, 40});
    viewToggle("RELLENO", "FILLED", &V::filled, {380, 372, 100, 26});

    std::vector<gv::Caption> themes;
    for (int i = 0; i < 5; ++i)
        themes.push_back({gv::themeName(i, true), gv::themeName(i, false)});
    // The theme bypasses onView: picking one applies it globally at once, clamped to 0–4. It has
    // no refresher, so show sets its selection from themeId.
    auto& theme = static_cast<Dropdown&>(
        *owned.emplace_back(std::make_unique<Dropdown>("TEMA", "THEME", std::vector<juce::String>(5))));
    theme.setComponentID("THEME");
    theme.setTooltip(ui::tip(
        "Colores de Grivo: DAVAV (el de siempre), NOCHE (azulado, para salas oscuras), CARBÓN (gris neutro, "
        "para "
        "juzgar los colores de las huellas), ALTO CONTRASTE (negro puro, trazos más gruesos) y CLARO (para "
        "estudios con mucha luz). Vale para todos los Grivo y se recuerda; no va en la sesión ni en los "
        "presets.",
        "Grivo colours: DAVAV (the usual one), NIGHT (bluish, for dark rooms), CHARCOAL (neutral grey, to "
        "judge "
        "trace colours), HIGH CONTRAST (pure black, thicker lines) and LIGHT (for bright studios). It "
        "applies to "
        "every Grivo and is remembered; it is not stored in the session or in presets."));
    theme.onChange = [](int index)
    {
        ui::setThemeId(juce::jlimit(0, 4, index));
        ui::applyTheme(false);
    };
    translatedDrops.push_back({&theme, std::move(themes)});
    placed.push_back({&theme, {540, 360, 160, 42}});
    tabContents[0].push_back(&theme);
    addAndMakeVisible(theme);
    themeDrop = &theme;
}

void SettingsPanel::buildWarningsTab()
{
    using W = gv::WarningSettings;

    // Each toggle flips warnOn[j] in the settings it is handed. Its refresher shows that flag
    // without sending a click.
    for (int j = 0; j < gv::kNumWarnings; ++j)
    {
        auto& toggle = button(kWarningNames[j].es, kWarningNames[j].en, {18, warningRowY(j) + 7, 220, 26}, 1);
        toggle.setTooltip(ui::tip("Encender o apagar este aviso", "Turn this warning on or off"));
        toggle.onClick = [this, j]
        {
            if (onWarnings)
                onWarnings([j](W& w) { w.warnOn[(size_t) j] = !w.warnOn[(size_t) j]; });
        };
        warningRefreshers.push_back(
            [&toggle, j](const W& w)
            { toggle.setToggleState(w.warnOn[(size_t) j], juce::dontSendNotification); });
        warningToggles[(size_t) j] = &toggle;
    }

    // These Warn values pick the row each knob goes on in knob().
    constexpr int wide = (int) gv::Warn::BassWide, phase = (int) gv::Warn::BassPhase,
                  mono = (int) gv::Warn::MonoLoss, peak = (int) gv::Warn::TruePeak,
                  loud = (int) gv::Warn::Loudness, crushed = (int) gv::Warn::Crushed;

    knob(
        wide, "CORTE", "CUTOFF", 40.0, 300.0, 5.0, ui::fmtHz, [](W& w, double x) { w.bassCutHz = x; },
        [](const W& w) { return w.bassCutHz; });
    knob(
        wide, "CORR. MÍN.", "MIN CORR", 0.0, 1.0, 0.05, ui::fmtCorr,
        [](W& w, double x) { w.bassWideCorr = x; }, [](const W& w) { return w.bassWideCorr; });
    knob(
        wide, "DURANTE", "FOR", 0.1, 5.0, 0.1, ui::fmtSec, [](W& w, double x) { w.bassWideSec = x; },
        [](const W& w) { return w.bassWideSec; });

    knob(
        phase, "CORR. MÍN.", "MIN CORR", -1.0, 0.5, 0.05, ui::fmtCorr,
        [](W& w, double x) { w.bassPhaseCorr = x; }, [](const W& w) { return w.bassPhaseCorr; });
    knob(
        phase, "DURANTE", "FOR", 0.1, 5.0, 0.1, ui::fmtSec, [](W& w, double x) { w.bassPhaseSec = x; },
        [](const W& w) { return w.bassPhaseSec; });

    knob(
        mono, "PÉRDIDA MÁX.", "MAX LOSS", 1.0, 12.0, 0.5, ui::fmtDbU,
        [](W& w, double x) { w.monoLossDb = x; }, [](const W& w) { return w.monoLossDb; });
    knob(
        mono, "DURANTE", "FOR", 0.1, 5.0, 0.1, ui::fmtSec, [](W& w, double x) { w.monoLossSec = x; },
        [](const W& w) { return w.monoLossSec; });

    knob(
        peak, "TECHO", "CEILING", -3.0, 0.0, 0.1, dbtp, [](W& w, double x) { w.tpCeilingDb = x; },
        [](const W& w) { return w.tpCeilingDb; });

    // The LUFS preset row sits in the loudness row at x 260, 340 px wide, which is why loudness
    // knobs start at 610. A click applies the chosen preset, and the refresher selects
    // w.lufsPreset.
    std::vector<juce::String> presetNames;
    for (const char* label : gv::kLufsPresetLabels)
        presetNames.emplace_back(label);
    auto& presets =
        static_cast<ButtonRow&>(*owned.emplace_back(std::make_unique<ButtonRow>("", "", presetNames)));
    presets.setComponentID("LUFS PRESETS");
    presets.onChange = [this](int index)
    {
        if (onWarnings)
            onWarnings([index](W& w) { gv::applyLufsPreset(w, index); });
    };
    warningRefreshers.push_back([&presets](const W& w) { presets.select(w.lufsPreset); });
    placed.push_back({&presets, {260, warningRowY(loud), 340, 40}});
    tabContents[1].push_back(&presets);
    addAndMakeVisible(presets);
    lufsPresets = &presets;

    // The ceiling goes through setLufsTargetByHand instead of a plain assignment, while the
    // refresher reads lufsTarget.
    knob(
        loud, "TECHO (S)", "CEILING (S)", -24.0, -6.0, 0.5, lufs,
        [](W& w, double x) { gv::setLufsTargetByHand(w, x); }, [](const W& w) { return w.lufsTarget; });
    knob(
        loud, "MARGEN RADAR", "RADAR MARGIN", 0.5, 3.0, 0.5, plusMinusLu,
        [](W& w, double x) { w.lufsTolerance = x; }, [](const W& w) { return w.lufsTolerance; });

    knob(
        crushed, "PLR MÍN.", "MIN PLR", 4.0, 14.0, 0.5, ui::fmtDbU, [](W& w, double x) { w.minPlrDb = x; },
        [](const W& w) { return w.minPlrDb; });
}

// Each dropdown's items are written into the slots made when it was created. Every entry here was
// sized from its own caption list, so the counts match.
void SettingsPanel::retranslate()
{
    for (auto& c : captions)
        c.button->setButtonText(text(c.caption));
    for (auto& d : translatedDrops)
        for (size_t i = 0; i < d.items.size(); ++i)
            d.dropdown->items[i] = text(d.items[i]);
    remote->retranslate();
}

// Captions are refreshed before the values, then the theme selection is read from the global
// theme.
void SettingsPanel::show(const gv::ViewSettings& view, const gv::WarningSettings& warnings)
{
    retranslate();
    for (auto& refresh : viewRefreshers)
        refresh(view);
    for (auto& refresh : warningRefreshers)
        refresh(warnings);
    themeDrop->selected = ui::themeId();

    // HOLD is live when either the 2nd or the 3rd type is the real-time maximum. Disabled knobs
    // are dimmed to 35% opacity.
    const bool hold = view.type2 == (int) gv::Second::RtMax || view.type3 == (int) gv::Second::RtMax;
    for (auto [k, on] : {std::pair{holdKnob, hold}, std::pair{earSplKnob, view.earModel}})
    {
        k->setEnabled(on);
        k->setAlpha(on ? 1.0f : 0.35f);
    }

    // Dropdown selections were set directly without repainting, so every child is repainted here.
    for (auto* c : getChildren())
        c->repaint();
    repaint();
}

// Changes only the shown selection, without applying a theme, for when the theme changes outside
// this panel.
void SettingsPanel::setShownTheme(int themeId)
{
    themeDrop->selected = themeId;
    themeDrop->repaint();
}

void SettingsPanel::setTab(int newTab)
{
    // The tab is clamped to 0–2. Each tab's contents are shown only when that tab is current, and
    // the footer buttons hide on the remote tab.
    tab = juce::jlimit(0, 2, newTab);
    for (size_t t = 0; t < tabContents.size(); ++t)
        for (auto* c : tabContents[t])
            c->setVisible((int) t == tab);
    for (size_t t = 0; t < tabButtons.size(); ++t)
        tabButtons[t]->setToggleState((int) t == tab, juce::dontSendNotification);
    factoryButton->setVisible(tab != 2);
    saveDefaultsButton->setVisible(tab != 2);
    repaint();
}

// Entries with empty bounds are skipped and placed below. The remote panel fills everything under
// the 50 px tab strip. The save button ends 6 px left of the factory button: at width 900, factory
// starts at x 796 and save spans 560–790.
void SettingsPanel::resized()
{
    for (const auto& p : placed)
        if (!p.bounds.isEmpty())
            p.component->setBounds(p.bounds);

    remote->setBounds(0, 50, getWidth(), getHeight() - 50);
    factoryButton->setBounds(getWidth() - 104, 10, 90, 26);
    saveDefaultsButton->setBounds(factoryButton->getX() - 236, 10, 230, 26);
}

// A faint divider sits under the tabs at y 44, and its width is clamped so a narrow panel never
// gets a negative width.
void SettingsPanel::paint(juce::Graphics& g)
{
    const float w = (float) getWidth();
    g.setColour(ui::panel.withAlpha(0.97f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);

    const auto line = ui::live.withAlpha(0.08f);
    g.setColour(line);
    g.fillRect(14.0f, 44.0f, juce::jmax(0.0f, w - 28.0f), 1.0f);

    auto heading = [&g](const gv::Caption& c, int y)
    {
        g.setColour(ui::textDim);
        g.setFont(ui::bold(10.0f));
        g.drawText(text(c), 24, y, 400, 14, juce::Justification::centredLeft, false);
    };

    if (tab == 0)
    {
        heading({"ANALYSIS", "ANÁLISIS"}, 56);
        heading({"DISPLAY", "VISUALIZACIÓN"}, 228);
        g.setColour(line);
        g.fillRect(14.0f, 218.0f, juce::jmax(0.0f, w - 28.0f), 1.0f);
    }
    else if (tab == 1)
    {
        g.setColour(line);
        for (int j = 1; j < gv::kNumWarnings; ++j)
            g.fillRect(14.0f, (float) (warningRowY(j) - 2), juce::jmax(0.0f, w - 28.0f), 1.0f);
    }
}
