/*
 * Builds the analyzer's editor. GrivoContent lays out its buttons and panels at a fixed design
 * size, and GrivoAudioProcessorEditor scales it with a transform to fit the window. A timer polls
 * the processor for new analysis snapshots, stored-trace versions, view changes and the language,
 * and passes only what changed to the spectrum, scope, meter strip and warning chips. Most user
 * edits go through changeView or the same steps: push an undo point, edit a copy of the view or
 * warnings, store it, then refresh the buttons and any open settings panel. The traces panel is a
 * member that is shown in a separate window, which openTraces creates and destroys.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"
#include "Presets.h"
#include "UiPrefs.h"
#include "remote/ServerControl.h"
#include "traces/DeltaStrip.h"
#include "traces/TraceFunctions.h"
#include "tracesui/TraceLines.h"
#include "tracesui/TracesTexts.h"
#include "tracesui/TracesWindow.h"

#include <algorithm>

namespace
{

/** The corner radius the panel views round their rectangles with. */
constexpr int kPanelRadius = 6;

// Timer interval at full pace, in milliseconds; pace() switches to kSettledRefreshMs once the
// analysis has settled and the pointer has been still for longer than kStirMs.
constexpr int kRefreshMs = 33;
constexpr int kSettledRefreshMs = 100;
/** How long the pointer's last move or press keeps the refresh at its full pace: the hover readout
    and what a click changes follow at once. */
constexpr double kStirMs = 2000.0;
// How long the spectrum shows itself as lagging after a snapshot reports more dropped blocks than
// the one before.
constexpr double kLaggingMs = 2000.0;
// How long a note from showNote stays on the spectrum before refresh() clears it.
constexpr double kNoteMs = 4000.0;
constexpr const char* kVersion = "2.3.0";

// The literals in this file hold UTF-8 text (accents, the minus sign), so they are read explicitly
// as UTF-8.
juce::String u8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Chooses by the language at the moment of the call, so retranslate() calls it again whenever the
// language changes.
juce::String pick(const char* en, const char* es)
{
    return u8(ui::langEn() ? en : es);
}

/** The source buttons' tooltips: turning a curve on or off in MULTI, choosing the source otherwise. */
constexpr const char* kMultiTipsEn[5] = {"STEREO: turns the curve of L and R together (energy) on or off",
                                         "L: turns the L curve on or off", "R: turns the R curve on or off",
                                         "MID: turns the mid curve, (L + R) / 2, on or off",
                                         "SIDE: turns the side curve, (L − R) / 2, on or off"};
// Same order as the English table: index 0 to 4 is the source, and updateButtons picks the entry
// by the button's index.
constexpr const char* kMultiTipsEs[5] = {
    "ESTÉREO: enciende o apaga la curva de L y R juntas (energía)", "L: enciende o apaga la curva de L",
    "R: enciende o apaga la curva de R", "MID: enciende o apaga la curva del centro, (L + R) / 2",
    "SIDE: enciende o apaga la curva de los lados, (L − R) / 2"};
constexpr const char* kSourceTipsEn[5] = {"Spectrum of L (main line) and R (second line)",
                                          "Left channel only", "Right channel only", "Mid: (L + R) / 2",
                                          "Side: (L − R) / 2"};
constexpr const char* kSourceTipsEs[5] = {"Espectro de L (línea principal) y R (2.ª línea)",
                                          "Solo el canal izquierdo", "Solo el canal derecho",
                                          "Centro: (L + R) / 2", "Lados: (L − R) / 2"};

// A caption's index is the value passed to sourceAction: 0 to 4 are single sources, 5 is M+S and 6
// switches MULTI; kSourceX and kSourceW place each button in design units on the top row.
constexpr const char* kSourceCaptions[7] = {"L+R", "L", "R", "MID", "SIDE", "M+S", "MULTI"};
constexpr int kSourceX[7] = {184, 220, 246, 272, 312, 352, 392};
constexpr int kSourceW[7] = {34, 24, 24, 38, 38, 38, 46};

} // namespace

//======================================================================================================
GrivoContent::Watched GrivoContent::Watched::of(const gv::ViewSettings& v)
{
    // Copies only the view fields that refresh() watches; a change to a field left out does not by
    // itself make refresh() redraw, and it reaches the spectrum with the next fresh snapshot or
    // watched change.
    Watched w;
    w.source = v.source;
    w.smoothing = v.smoothing;
    w.traceSmoothing = v.traceSmoothing;
    w.radarMin = v.radarMin;
    w.multiSrc = v.multiSrc;
    w.slope = v.slope;
    w.freqLo = v.freqLo;
    w.freqHi = v.freqHi;
    w.rangeLo = v.rangeLo;
    w.rangeHi = v.rangeHi;
    w.freeze = v.freeze;
    w.filled = v.filled;
    w.multi = v.multi;
    w.multiTypes = v.multiTypes;
    return w;
}

// Compares field by field; refresh() uses the negation to decide whether the buttons and the
// spectrum need updating.
bool GrivoContent::Watched::operator==(const Watched& o) const
{
    return source == o.source && smoothing == o.smoothing && traceSmoothing == o.traceSmoothing &&
           radarMin == o.radarMin && multiSrc == o.multiSrc && slope == o.slope && freqLo == o.freqLo &&
           freqHi == o.freqHi && rangeLo == o.rangeLo && rangeHi == o.rangeHi && freeze == o.freeze &&
           filled == o.filled && multi == o.multi && multiTypes == o.multiTypes;
}

//======================================================================================================
GrivoContent::GrivoContent(GrivoAudioProcessor& p)
    : settingsPanel(std::make_unique<gvr::ServerControl>()), tracesPanel(p), processor(p)
{
    // Outcomes of files dropped before this editor opened are not this editor's to report.
    seenAudioOutcomes = processor.audioStatusCount.load();
    // Every pixel is painted here or by a child, so nothing behind needs repainting with it.
    setOpaque(true);
    // The colours are set from the current theme before this look and feel is installed, so the
    // children added below inherit the right colours.
    lnf.applyColours();
    setLookAndFeel(&lnf);

    // Each of the seven source buttons passes its own index to sourceAction.
    for (int i = 0; i < 7; ++i)
    {
        auto& b = sourceButtons[(size_t) i];
        b.setButtonText(kSourceCaptions[i]);
        b.onClick = [this, i] { sourceAction(i); };
        addAndMakeVisible(b);
    }

    // Edits the view directly rather than through changeView, so freezing does not push an undo
    // point.
    freezeButton.onClick = [this]
    {
        auto v = processor.currentView();
        v.freeze = !v.freeze;
        processor.setView(v);
        updateButtons();
    };
    // Recording the new language in lastLang here keeps refresh() from running retranslate() a
    // second time.
    langButton.onClick = [this]
    {
        ui::setLangEn(!ui::langEn());
        lastLang = ui::langEn() ? 1 : 0;
        retranslate();
        repaint();
    };
    // A negative tab hides the panel and tab 0 opens it on its first page, so the button toggles
    // the panel.
    settingsButton.onClick = [this] { openSettings(settingsPanel.isVisible() ? -1 : 0); };
    presetsButton.onClick = [this] { showPresetMenu(); };
    // Selecting a slot swaps the processor's settings, so the buttons and any open settings panel
    // have to read them again.
    aButton.onClick = [this]
    {
        processor.selectAB(0);
        updateButtons();
        afterStateChange();
    };
    bButton.onClick = [this]
    {
        processor.selectAB(1);
        updateButtons();
        afterStateChange();
    };
    undoButton.onClick = [this]
    {
        processor.undo();
        updateButtons();
        afterStateChange();
    };
    redoButton.onClick = [this]
    {
        processor.redo();
        updateButtons();
        afterStateChange();
    };
    tipsButton.setButtonText("?");
    // Gives the tips button the component ID declared as LangTooltipWindow::kTipsButtonId.
    tipsButton.setComponentID(LangTooltipWindow::kTipsButtonId);
    tipsButton.setToggleState(ui::tipsOn(), juce::dontSendNotification);
    tipsButton.onClick = [this]
    {
        ui::setTipsOn(!ui::tipsOn());
        tipsButton.setToggleState(ui::tipsOn(), juce::dontSendNotification);
    };
    aButton.setButtonText("A");
    bButton.setButtonText("B");
    presetsButton.setButtonText("PRESETS");

    // Opens the window when none exists and closes it otherwise.
    tracesButton.onClick = [this] { openTraces(traces == nullptr); };
    // The traces panel is not added as a child here, so it does not inherit this look and feel and
    // is given it explicitly.
    tracesPanel.setLookAndFeel(&lnf);

    for (auto* b : {&freezeButton, &langButton, &settingsButton, &presetsButton, &aButton, &bButton,
                    &tipsButton, &tracesButton})
        addAndMakeVisible(b);
    addAndMakeVisible(undoButton);
    addAndMakeVisible(redoButton);

    meterStrip.resetButton.setButtonText("RESET");
    meterStrip.resetButton.setToggleState(true, juce::dontSendNotification);
    meterStrip.onReset = [this] { processor.resetMeters(); };
    // The band marked on the spectrum follows the selected chip; showWarningBand clears it when no
    // chip is selected.
    chips.onSelect = [this](int)
    {
        showWarningBand();
        spectrum.repaint();
    };
    connectSpectrum();
    setSpectrumTip();
    addAndMakeVisible(spectrum);
    addAndMakeVisible(scope);
    addAndMakeVisible(meterStrip);
    addAndMakeVisible(chips);

    // Edits to the view from the settings panel follow the same undo, edit, store and refresh
    // steps as the buttons.
    settingsPanel.onView = [this](const SettingsPanel::ViewEdit& edit) { changeView(edit); };
    settingsPanel.onWarnings = [this](const SettingsPanel::WarningEdit& edit)
    {
        // The undo point is pushed before the warnings are read, so undo brings back the warnings
        // as they were before this edit.
        processor.pushUndo();
        auto w = processor.currentWarnings();
        edit(w);
        processor.setWarnings(w);
        updateButtons();
        afterStateChange();
    };
    settingsPanel.onSaveDefaults = [this] { processor.saveUserDefaults(); };
    settingsPanel.onFactory = [this]
    {
        processor.factory();
        updateButtons();
        afterStateChange();
    };
    // Added hidden; openSettings shows it.
    addChildComponent(settingsPanel);

    retranslate();
    // Setting the size runs resized(), which lays the children out at the design size.
    setSize(kDesignWidth, kDesignHeight);

    // Registered for theme notifications, and themeChanged() is also called directly here so the
    // emblem and colours are set whatever applyTheme announces.
    ui::onThemeChanged().add(this);
    ui::applyTheme(true);
    themeChanged();
    // The traces panel lives in a window of its own: work there is as much a stir as over the editor.
    addMouseListener(&pointer, true);
    tracesPanel.addMouseListener(&pointer, true);
    // Starts at full pace; pace() slows the timer down later.
    startTimer(kRefreshMs);
}

GrivoContent::~GrivoContent()
{
    // The timer stops first so no refresh runs during teardown. The traces window and the dialog
    // are released before the look and feel is cleared, because both were given lnf.
    stopTimer();
    removeMouseListener(&pointer);
    tracesPanel.removeMouseListener(&pointer);
    ui::onThemeChanged().remove(this);
    openTraces(false);
    dialog = nullptr;
    tracesPanel.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

//======================================================================================================
void GrivoContent::resized()
{
    // Units are design units: the wrapper editor never makes the content smaller than kDesignWidth
    // by kDesignHeight and scales it with a transform.
    const int w = getWidth(), h = getHeight();

    for (size_t i = 0; i < sourceButtons.size(); ++i)
        sourceButtons[i].setBounds(kSourceX[i], 12, kSourceW[i], 24);

    // The top-right buttons are chained leftward from the language button: each one's x is the
    // previous one's x minus its own width plus a gap of 2 to 8.
    langButton.setBounds(w - 50, 12, 36, 24);
    settingsButton.setBounds(langButton.getX() - 82, 12, 78, 24);
    tracesButton.setBounds(settingsButton.getX() - 82, 12, 78, 24);
    freezeButton.setBounds(tracesButton.getX() - 84, 12, 80, 24);
    redoButton.setBounds(freezeButton.getX() - 36, 12, 28, 24);
    undoButton.setBounds(redoButton.getX() - 30, 12, 28, 24);
    bButton.setBounds(undoButton.getX() - 36, 12, 28, 24);
    aButton.setBounds(bButton.getX() - 30, 12, 28, 24);
    presetsButton.setBounds(aButton.getX() - 84, 12, 78, 24);
    tipsButton.setBounds(presetsButton.getX() - 30, 12, 26, 24);

    // 48 above and 222 below: the bottom row of panels is 150 high at h - 164, which leaves a 14
    // margin under it and 10 between it and the spectrum.
    spectrum.setBounds(14, 48, w - 28, h - 222);
    scope.setBounds(14, h - 164, 170, 150);
    meterStrip.setBounds(194, h - 164, 480, 150);
    // The chips panel takes the width from x 684 up to 14 from the right edge.
    chips.setBounds(684, h - 164, w - 698, 150);
    // Centred horizontally over the spectrum and aligned with its top.
    settingsPanel.setBounds(spectrum.getX() + (spectrum.getWidth() - SettingsPanel::kWidth) / 2,
                            spectrum.getY(), SettingsPanel::kWidth, SettingsPanel::kHeight);
}

void GrivoContent::paint(juce::Graphics& g)
{
    {
        // The panels paint their rounded rectangles in an opaque colour, so the background shows only at
        // their corners: it is not painted under them as well.
        juce::Graphics::ScopedSaveState state(g);
        for (const juce::Component* panel :
             {static_cast<juce::Component*>(&spectrum), static_cast<juce::Component*>(&scope),
              static_cast<juce::Component*>(&meterStrip), static_cast<juce::Component*>(&chips)})
            if (panel->isVisible())
            {
                // The two excluded rectangles form a cross covering the whole panel except four
                // kPanelRadius-square corners. For a 170 by 150 panel, only the four 6 by 6
                // corners are left to the background fill.
                g.excludeClipRegion(panel->getBounds().reduced(kPanelRadius, 0));
                g.excludeClipRegion(panel->getBounds().reduced(0, kPanelRadius));
            }
        g.fillAll(ui::bg);
    }

    // The panels' corners are painted with every frame of theirs: the emblem and the name only when asked.
    if (emblem != nullptr && g.clipRegionIntersects({14, 8, 28, 30}))
        emblem->drawWithin(g, {14.0f, 8.0f, 28.0f, 30.0f}, juce::RectanglePlacement::centred, 1.0f);

    // In design units, to the right of the emblem at 14..42.
    const juce::Rectangle<int> name(52, 8, 122, 30);
    if (g.clipRegionIntersects(name))
    {
        g.setColour(ui::text);
        g.setFont(ui::bold(17.0f).withExtraKerningFactor(0.14f));
        g.drawText("GRIVO+", name, juce::Justification::centredLeft, true);
    }
}

void GrivoContent::mouseDown(const juce::MouseEvent& e)
{
    // The area covers both the emblem and the name, so a click on either opens the about box.
    if (juce::Rectangle<float>(14.0f, 8.0f, 112.0f, 30.0f).contains(e.position))
        showAbout();
}

bool GrivoContent::keyPressed(const juce::KeyPress& key)
{
    // Only Escape while listening is ours; every other key belongs to the host.
    const bool escape =
        key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown();
    // Returning false passes the key on to the host.
    if (!escape || !spectrum.isListening())
        return false;
    spectrum.stopListening();
    return true;
}

//======================================================================================================
void GrivoContent::connectSpectrum()
{
    // Sets the analysis's restart flag atomically, because the processor side reads it.
    spectrum.onRestart = [this] { processor.analysis.restartRequest.exchange(true); };
    spectrum.canLoad = [this](const juce::File& file) { return processor.canLoadAudio(file); };
    spectrum.onFileDropped = [this](const juce::File& file)
    {
        // The window opens to show the analysis going; a refusal is said on the spectrum as well.
        openTraces(true);
        const auto refusal = tracesPanel.loadAudio(file, -1);
        // A None refusal passes an empty caption, which clears any note. Any other refusal shows
        // its text for kNoteMs.
        showNote(refusal == gv::AudioRefusal::None ? gv::Caption{} : gv::refusalText(refusal));
    };
    spectrum.onOpenTraces = [this] { openTraces(true); };
    spectrum.onToggleVisible = [this](gv::TraceRef ref)
    { storeTrace(ref, [](gv::Trace& t) { t.visible = !t.visible; }); };
    // Moves the offset without going through storeTrace, so the curve check is made only at the
    // commit.
    spectrum.onOffset = [this](gv::TraceRef ref, double db)
    {
        // Written in place while the legend is dragged; the commit at the end announces it.
        processor.traces().moveOffset(ref, db);
    };
    spectrum.onCommit = [this](gv::TraceRef ref) { storeTrace(ref, [](gv::Trace&) {}); };
    spectrum.onOpacity = [this](gv::TraceRef ref, double opacity)
    { storeTrace(ref, [opacity](gv::Trace& t) { t.opacity = opacity; }); };
    spectrum.onMultiColour = [this](int source, int colour)
    {
        // Only indices 0 to 4 address multiColours; anything else is ignored.
        if (source >= 0 && source < 5)
            changeView([source, colour](gv::ViewSettings& v) { v.multiColours[(size_t) source] = colour; });
    };
    spectrum.onDeltaRange = [this](int range)
    { changeView([range](gv::ViewSettings& v) { v.deltaRange = range; }); };
    spectrum.onDeltaPair = [this](gv::DeltaPair pair) { processor.traces().setDelta(pair); };
    // Q is clamped to 1..100 before it reaches the processor.
    spectrum.onListen = [this](bool on, double hz, double q)
    { processor.setListen(hz, juce::jlimit(1.0, 100.0, q), on); };
}

// Applies change only to a trace that shows a curve; the inner lambda's return value tells
// updateTrace whether anything was changed.
void GrivoContent::storeTrace(gv::TraceRef ref, const std::function<void(gv::Trace&)>& change)
{
    // Only what shows a curve can be toggled, dragged or faded on the legend.
    processor.traces().updateTrace(ref,
                                   [ref, &change](gv::Trace& t)
                                   {
                                       // A trace has a curve if it has its own dB values, or, for
                                       // a whole row (section below zero), if gv::hasCurve finds
                                       // one.
                                       const bool hasCurve =
                                           !t.db.empty() || (ref.section < 0 && gv::hasCurve(t));
                                       if (hasCurve)
                                           change(t);
                                       return hasCurve;
                                   });
}

void GrivoContent::setSpectrumTip()
{
    // ui::tip takes the Spanish text first and the English second, the reverse of pick().
    spectrum.setTooltip(ui::tip(
        "Clic: las curvas vuelven a empezar (máximo, media, retención). Shift + clic: escuchar la resonancia "
        "más "
        "cercana (se queda sonando); clic en otra para cambiar; rueda = Q; Shift + clic o Esc para parar. En "
        "la "
        "leyenda: clic = mostrar u ocultar la huella; arrastrar el nombre = desplazarla (arriba/abajo) o "
        "cambiar la "
        "opacidad (izquierda/derecha). Zoom: rueda = frecuencia, Ctrl + rueda = nivel, arrastrar con la "
        "rueda "
        "pulsada = los dos, botón derecho arrastrando = desplazar; doble clic = volver (no se guarda).",
        "Click: the curves start over (max, average, hold). Shift + click: listen to the nearest resonance "
        "(keeps "
        "playing); click another to switch; wheel = Q; Shift + click or Esc to stop. On the legend: click = "
        "show "
        "or hide the trace; drag the name = offset it (up/down) or change opacity (left/right). Zoom: wheel "
        "= "
        "frequency, Ctrl + wheel = level, drag with the wheel pressed = both, right-drag = pan; double-click "
        "= "
        "back (not saved)."));
}

// Any selection outside 0..kNumWarnings - 1, such as -1 for none, clears the band with an empty
// 0..0 range.
void GrivoContent::showWarningBand()
{
    const int selected = chips.selected;
    if (selected < 0 || selected >= gv::kNumWarnings)
        spectrum.setWarningBand(0.0, 0.0);
    else
        spectrum.setWarningBand(latest.warns[(size_t) selected].lo, latest.warns[(size_t) selected].hi);
}

void GrivoContent::copyTraces()
{
    auto copy = processor.traces().contents();
    rowsCopy = std::move(copy.rows);
    const auto pair = copy.delta;
    const auto traceView = copy.view;

    // The row or section being captured must be in the copy for the legend to show its preview.
    const auto capturing = latest.captureRef;
    // If the capture targets section 3 of a row holding 2 sections, that row's sections grow to 4
    // so the section exists in the copy. Existing sections are never shrunk.
    if (capturing.row >= 0 && capturing.row < gv::kMaxTraces)
    {
        auto& sections = gv::rowAt(rowsCopy, capturing.row).sections;
        if (capturing.section >= 0 && capturing.section < gv::kMaxSections)
            sections.resize(std::max(sections.size(), (size_t) capturing.section + 1));
    }

    spectrum.setTraces(rowsCopy, pair, traceView, lastTracesVersion);
    spectrum.repaint();
}

//======================================================================================================
void GrivoContent::sourceAction(int index)
{
    // Index 6 switches MULTI. In MULTI, indices 0 to 4 switch their bit in multiSrc. In every
    // other case, including index 5, the index becomes the single source.
    changeView(
        [index](gv::ViewSettings& v)
        {
            if (index == 6)
            {
                v.multi = !v.multi;
                return;
            }
            if (v.multi && index <= 4)
            {
                // The last curve left on stays on: MULTI with nothing to draw would be an empty plot.
                const int32_t bit = 1 << index;
                if (v.multiSrc != bit)
                    v.multiSrc ^= bit;
                return;
            }
            v.source = index;
        });
}

void GrivoContent::changeView(const std::function<void(gv::ViewSettings&)>& edit)
{
    // The undo point is pushed before the view is read and edited, so undo restores the view as it
    // was before this edit.
    processor.pushUndo();
    auto v = processor.currentView();
    edit(v);
    processor.setView(v);
    updateButtons();
    afterStateChange();
}

// A hidden settings panel is not updated here; openSettings fills it from the processor when it
// opens.
void GrivoContent::afterStateChange()
{
    if (settingsPanel.isVisible())
        settingsPanel.show(processor.currentView(), processor.currentWarnings());
}

void GrivoContent::updateButtons()
{
    const auto v = processor.currentView();

    for (int i = 0; i < 5; ++i)
    {
        auto& b = sourceButtons[(size_t) i];
        b.setTooltip(v.multi ? ui::tip(kMultiTipsEs[i], kMultiTipsEn[i])
                             : ui::tip(kSourceTipsEs[i], kSourceTipsEn[i]));
        // In MULTI each button is lit by its own bit of multiSrc; otherwise only the button of the
        // current source is lit.
        b.setToggleState(v.multi ? ((v.multiSrc >> i) & 1) != 0 : v.source == i, juce::dontSendNotification);
    }
    sourceButtons[5].setToggleState(v.source == 5, juce::dontSendNotification);
    // M+S is hidden in MULTI, since MULTI switches only sources 0 to 4.
    sourceButtons[5].setVisible(!v.multi);
    sourceButtons[6].setToggleState(v.multi, juce::dontSendNotification);
    freezeButton.setToggleState(v.freeze, juce::dontSendNotification);

    const int slot = processor.activeSlot();
    aButton.setToggleState(slot == 0, juce::dontSendNotification);
    bButton.setToggleState(slot == 1, juce::dontSendNotification);
    undoButton.setEnabled(processor.canUndo());
    redoButton.setEnabled(processor.canRedo());
}

void GrivoContent::retranslate()
{
    sourceButtons[5].setTooltip(
        ui::tip("Centro (línea principal) y lados (2.ª línea)", "Mid (main line) and side (second line)"));
    sourceButtons[6].setTooltip(
        ui::tip("MULTI: varias fuentes a la vez. Clic en L+R, L, R, MID o SIDE para "
                "encender o apagar cada una.",
                "MULTI: several sources at once. Click L+R, L, R, MID or SIDE to turn "
                "each one on or off."));
    freezeButton.setButtonText(pick("FREEZE", "CONGELAR"));
    freezeButton.setTooltip(ui::tip("Deja quieta la curva del espectro; los medidores siguen midiendo",
                                    "Holds the spectrum curve still; the meters keep measuring"));
    // Shows the language in use, not the one a click switches to.
    langButton.setButtonText(ui::langEn() ? "EN" : "ES");
    langButton.setTooltip(ui::tip("Idioma: español / inglés", "Language: Spanish / English"));
    tipsButton.setTooltip(
        ui::tip("Ayudas emergentes: encendido (botón iluminado) = salen; apagado = no sale "
                "ninguna, solo esta. Pulsa para cambiar (se recuerda para todos los Grivo)",
                "Pop-up hints: on (button lit) = shown; off = none are shown, only this one. "
                "Click to switch (remembered for every Grivo)"));
    settingsButton.setButtonText(pick("SETTINGS", "AJUSTES"));
    settingsButton.setTooltip(ui::tip("Ajustes de la vista y de los avisos", "View and warning settings"));
    tracesButton.setButtonText(pick("TRACES", "HUELLAS"));
    tracesButton.setTooltip(
        ui::tip("Huellas guardadas (en su propia ventana): captura, toma, nombra, alinea, "
                "carga y guarda hasta 64 curvas de referencia",
                "Stored traces (in their own window): capture, take, name, align, load and "
                "save up to 64 reference curves"));
    presetsButton.setTooltip(ui::tip("Guardar y cargar tus presets (vista y avisos)",
                                     "Save and load your presets (view and warnings)"));
    const auto abTip =
        ui::tip("Comparar A / B: dos juegos de ajustes", "A / B compare: two sets of settings");
    aButton.setTooltip(abTip);
    bButton.setTooltip(abTip);
    meterStrip.resetButton.setTooltip(
        ui::tip("Reinicia el LUFS integrado, el true peak máximo, el radar, el pico retenido del espectro y "
                "los avisos",
                "Resets integrated LUFS, max true peak, the radar, the spectrum peak hold and the warnings"));
    meterStrip.radar.setTooltip(ui::tip("Radar de sonoridad: el short-term de la última vuelta respecto a tu "
                                        "objetivo (anillo marcado; uno cada 6 "
                                        "LU). Arco exterior: LUFS integrado. Centro: DR (rango dinámico "
                                        "según el estándar de la Pleasurize Music "
                                        "Foundation). Trigo = en el objetivo, ladrillo = por encima.",
                                        "Loudness radar: short-term over the last revolution against your "
                                        "target (marked ring; one every 6 LU). "
                                        "Outer arc: integrated LUFS. Centre: DR (dynamic range per the "
                                        "Pleasurize Music Foundation standard). "
                                        "Wheat = on target, brick = above."));
    undoButton.setTooltip(ui::tip("Deshacer", "Undo"));
    redoButton.setTooltip(ui::tip("Rehacer", "Redo"));

    // The traces window is renamed only when its title differs, and its panel is told to show
    // again so its texts take the new language.
    if (traces != nullptr)
    {
        const auto name = ui::caption(gv::kTracesWindowName);
        if (traces->getName() != name)
            traces->setName(name);
        tracesPanel.show();
    }

    // updateButtons resets the source buttons' tooltips in the new language, because they depend
    // on the MULTI state.
    afterStateChange();
    updateButtons();
}

//======================================================================================================
void GrivoContent::openSettings(int tab)
{
    // A negative tab hides the panel. Only tab 0 is selected and filled from the processor here.
    settingsPanel.setVisible(tab >= 0);
    settingsButton.setToggleState(tab >= 0, juce::dontSendNotification);
    if (tab == 0)
    {
        settingsPanel.setTab(0);
        settingsPanel.show(processor.currentView(), processor.currentWarnings());
        settingsPanel.toFront(false);
    }
}

void GrivoContent::openTraces(bool open)
{
    tracesButton.setToggleState(open, juce::dontSendNotification);
    // The button's state is set before this early return, so it matches the request even when the
    // window is already in the requested state.
    if (open == (traces != nullptr))
        return;

    if (!open)
    {
        // The panel is a member that outlives the window: its menus, file chooser and visibility
        // are dealt with before the window is destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        tracesPanel.setVisible(false);
        tracesPanel.closeChooser();
        traces = nullptr;
        return;
    }

    // Opening: the panel is prepared, wrapped in a new window, given the latest snapshot and
    // shown. The window then opens relative to the editor's screen bounds at the position kept on
    // the processor.
    tracesPanel.open();
    auto window = std::make_unique<TracesWindow>(tracesPanel, lnf, ui::caption(gv::kTracesWindowName));
    // Deferred because setting traces to null destroys the window, which must not happen inside
    // its own close callback; the weak reference skips the call if the editor is already gone.
    window->onClose = [safe = juce::WeakReference<GrivoContent>(this)]
    {
        juce::MessageManager::callAsync(
            [safe]
            {
                if (auto* content = safe.get())
                    content->openTraces(false);
            });
    };
    // Kept on the processor so a later window, even from a new editor, opens where this one was
    // left.
    window->onMoved = [this](juce::Point<int> position) { processor.tracesWindowPosition = position; };
    tracesPanel.update(latest);
    tracesPanel.setVisible(true);
    tracesPanel.show();
    window->open(getTopLevelComponent()->getScreenBounds(), processor.tracesWindowPosition);
    traces = std::move(window);
    updateButtons();
}

// Item IDs: 3 is the factory preset, 1 saves, 2 opens the folder, and 100 + i loads preset file i.
// The file list is captured by value, so each ID maps to the same file as when the menu was built.
void GrivoContent::showPresetMenu()
{
    const bool en = ui::langEn();
    const auto files = gv::presetFiles();

    juce::PopupMenu menu;
    menu.setLookAndFeel(&lnf);
    menu.addItem(3, gv::factoryPresetName(en));
    menu.addSeparator();
    menu.addItem(1, pick("Save preset…", "Guardar preset…"));
    if (!files.empty())
    {
        menu.addSeparator();
        for (size_t i = 0; i < files.size(); ++i)
            menu.addItem(100 + (int) i, gv::presetName(files[i]));
    }
    menu.addSeparator();
    menu.addItem(2, pick("Open folder", "Abrir la carpeta"));

    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&presetsButton),
                       [safe = juce::WeakReference<GrivoContent>(this), files](int id)
                       {
                           if (auto* content = safe.get())
                               content->presetChosen(id, files);
                       });
}

void GrivoContent::presetChosen(int id, const std::vector<juce::File>& files)
{
    // Any other ID, including 0 when the menu is dismissed, returns without updating anything.
    if (id == 3)
        processor.factoryPreset();
    else if (id == 1)
        showSaveDialog();
    else if (id == 2)
        gv::openPresetFolder();
    else if (id >= 100 && id - 100 < (int) files.size())
        processor.loadPreset(files[(size_t) (id - 100)]);
    else
        return;

    updateButtons();
    afterStateChange();
}

void GrivoContent::showDialog(std::unique_ptr<juce::AlertWindow> window)
{
    // The member owns the window, so a new dialog destroys any that was already shown.
    dialog = std::move(window);
    dialog->setLookAndFeel(&lnf);

    auto* shown = dialog.get();
    shown->enterModalState(true, juce::ModalCallbackFunction::create(
                                     [safe = juce::WeakReference<GrivoContent>(this), shown](int result)
                                     {
                                         // Deleted after the modal manager is done with the window.
                                         juce::MessageManager::callAsync(
                                             [safe, shown, result]
                                             {
                                                 auto* content = safe.get();
                                                 // The result is ignored if the editor is gone, or if
                                                 // another dialog has replaced this one in the
                                                 // meantime.
                                                 if (content == nullptr || content->dialog.get() != shown)
                                                     return;
                                                 // 1 is the ID given to the Save button in
                                                 // showSaveDialog; the about box has only ID 0.
                                                 if (result == 1)
                                                     content->processor.savePreset(
                                                         shown->getTextEditorContents("name"));
                                                 content->dialog = nullptr;
                                                 content->updateButtons();
                                             });
                                     }));
}

void GrivoContent::showSaveDialog()
{
    auto w = std::make_unique<juce::AlertWindow>(pick("Save preset", "Guardar preset"), juce::String(),
                                                 juce::MessageBoxIconType::NoIcon);
    w->addTextEditor("name", {}, pick("Preset name:", "Nombre del preset:"));
    // Return presses Save and Escape presses Cancel.
    w->addButton(pick("Save", "Guardar"), 1, juce::KeyPress(juce::KeyPress::returnKey));
    w->addButton(pick("Cancel", "Cancelar"), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showDialog(std::move(w));
}

void GrivoContent::showAbout()
{
    const auto about = pick("Spectrum, stereo and level analyzer with measurable warnings for mixing and "
                            "mastering. It never touches the audio.",
                            "Analizador de espectro, estéreo y nivel con avisos medibles para mezcla y "
                            "mastering. No toca el audio.");
    auto w = std::make_unique<juce::AlertWindow>(
        "Grivo", juce::String("Grivo ") + kVersion + u8("  ·  Orlenfold\n\n") + about,
        juce::MessageBoxIconType::NoIcon);
    w->addButton(pick("Close", "Cerrar"), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showDialog(std::move(w));
}

//======================================================================================================
void GrivoContent::themeChanged()
{
    // Colours, emblem and settings panel follow the new theme. The wrapper editor is repainted as
    // well, because it fills the edges the scaled content leaves with ui::bg.
    lnf.applyColours();
    emblem = ui::loadEmblem(true);
    settingsPanel.setShownTheme(ui::shownTheme);
    sendLookAndFeelChange();
    repaint();
    if (auto* editor = getParentComponent())
        editor->repaint();
    // The traces panel is not a child of this component, so it gets the look-and-feel change
    // separately, along with its window's background.
    tracesPanel.sendLookAndFeelChange();
    if (traces != nullptr)
    {
        traces->setBackgroundColour(ui::bg);
        traces->sendLookAndFeelChange();
        traces->repaint();
        tracesPanel.show();
    }
}

void GrivoContent::timerCallback()
{
    // Refresh first, so pace() sees whether the analysis has settled as of this frame.
    refresh();
    pace();
}

void GrivoContent::pace()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Both are needed: if the analysis settled but the pointer moved 500 ms ago, the timer stays
    // at 33 ms until 2000 ms have passed since that move.
    const bool settled = processor.analysis.isSettled() && now - pointer.lastMs > kStirMs;
    const int interval = settled ? kSettledRefreshMs : kRefreshMs;
    // The timer is restarted only when the interval changes, so calling this every tick does not
    // keep resetting the timer.
    if (getTimerInterval() != interval)
        startTimer(interval);
}

bool GrivoContent::isLagging() const
{
    // laggingUntil is pushed forward in refresh() whenever dropped blocks grow, so this stays true
    // until 2000 ms after the last growth.
    return juce::Time::getMillisecondCounterHiRes() < laggingUntil;
}

void GrivoContent::refresh()
{
    const int lang = ui::langEn() ? 1 : 0;
    if (lang != lastLang)
    {
        // A negative lastLang means no language has been recorded yet: it is only recorded, with
        // no retranslation.
        if (lastLang >= 0)
        {
            retranslate();
            repaint();
        }
        lastLang = lang;
    }

    // The traces window hides with the editor and comes back with it.
    if (traces != nullptr && traces->isVisible() != isShowing())
        traces->setVisible(isShowing());

    processor.collectTraceResults();
    // An analysed file whose result could not be stored says why where it was dropped.
    const auto audioOutcomes = processor.audioStatusCount.load();
    // Each new outcome counted by the processor shows one note. A status of 3 shows the
    // no-free-rows text; any other status shows the could-not-read text.
    if (audioOutcomes != seenAudioOutcomes)
    {
        seenAudioOutcomes = audioOutcomes;
        showNote(processor.audioStatus.load() == 3 ? gv::kNoFreeRowsText : gv::kCouldNotReadAudioText);
    }

    const double now = juce::Time::getMillisecondCounterHiRes();
    auto& store = processor.traces();
    const auto version = store.tracesVersion.load();
    const auto offsets = store.offsetVersion.load();
    if (version != lastTracesVersion)
    {
        lastTracesVersion = version;
        // The offset version is recorded along with the full copy, so the offset branch below does
        // not fire for the same change.
        lastOffsetVersion = offsets;
        copyTraces();
        if (traces != nullptr)
            tracesPanel.show();
    }
    else if (offsets != lastOffsetVersion)
    {
        // The processor's star level follow moved the star's offset without announcing a change: the
        // view takes the new level and repaints, its copies of the rows and its smoothed curves stay
        // as they are.
        lastOffsetVersion = offsets;
        // Nothing is done when starLevel gives no star.
        if (const auto star = store.starLevel())
        {
            spectrum.setStarLevel(star->row, star->offset);
            spectrum.repaintChanges();
        }
    }

    // When a snapshot is read, lastSeq takes its sequence number for the next call.
    const bool fresh = processor.analysis.readSnapshot(latest, lastSeq);
    if (fresh)
    {
        lastSeq = latest.seq;
        // A negative lastDropped means this is the first snapshot, which never counts as lagging.
        // If dropped goes from 5 to 7, the spectrum shows lagging for the next 2000 ms.
        if (lastDropped >= 0 && latest.dropped > lastDropped)
            laggingUntil = now + kLaggingMs;
        lastDropped = latest.dropped;
        tracesPanel.update(latest);
    }

    const auto view = processor.currentView();
    const auto seen = Watched::of(view);
    const bool changed = !(seen == watched);
    if (changed)
    {
        watched = seen;
        updateButtons();
    }
    // A note shown at time t is cleared by the first refresh at or after t + 4000 ms; a noteUntil
    // of 0 means no note is pending.
    const bool noteEnded = noteUntil > 0.0 && now >= noteUntil;
    if (noteEnded)
        showNote({});
    // Nothing changed, so nothing is pushed and nothing repaints.
    if (!changed && !fresh && !noteEnded)
        return;

    spectrum.setSettings(view);
    if (fresh)
        spectrum.setSnapshot(latest);
    spectrum.setFrozen(view.freeze);
    spectrum.setLagging(isLagging());
    spectrum.repaintChanges();

    if (fresh)
        updateMeters(view);
    // Counts the refreshes that reached the spectrum.
    ++repaints;
}

void GrivoContent::showNote(gv::Caption message)
{
    // A caption with a null English text is the empty note: it clears the spectrum's note and
    // stops the expiry.
    noteUntil = message.en != nullptr ? juce::Time::getMillisecondCounterHiRes() + kNoteMs : 0.0;
    spectrum.setNote(message);
    spectrum.repaint();
}

void GrivoContent::updateMeters(const gv::ViewSettings& view)
{
    const auto warnings = processor.currentWarnings();

    // The scope, meters, radar and chips are updated only on a fresh snapshot, from the latest one
    // and the current warnings.
    scope.points = latest.scope;
    scope.correlation = latest.corr;
    scope.lowsCorrelation = latest.bandCorr[0];
    scope.stereo = latest.stereo;
    scope.updateGain();
    scope.repaintChanges();

    meterStrip.snapshot = latest;
    meterStrip.tpCeilingDb = warnings.tpCeilingDb;
    meterStrip.repaintChanges();

    auto& radar = meterStrip.radar;
    radar.slots = latest.radar;
    radar.position = latest.radarPos;
    radar.minutes = view.radarMin;
    radar.integrated = latest.integrated;
    radar.dr = latest.dr;
    radar.target = warnings.lufsTarget;
    radar.tolerance = warnings.lufsTolerance;
    radar.repaintChanges();

    chips.states = latest.warns;
    chips.history = latest.history;
    chips.layoutChips();
    chips.repaintChanges();
    // The marked band is re-read because the warnings' frequency ranges may have moved with the
    // new snapshot.
    if (chips.selected >= 0)
        showWarningBand();
}

//======================================================================================================
void GrivoAudioProcessorEditor::CornerLnf::drawCornerResizer(juce::Graphics& g, int w, int h, bool mouseOver,
                                                             bool dragging)
{
    // Draws the resizer with the content's look and feel, so it follows the theme.
    content.lookAndFeel().drawCornerResizer(g, w, h, mouseOver, dragging);
}

GrivoAudioProcessorEditor::GrivoAudioProcessorEditor(GrivoAudioProcessor& p)
    : juce::AudioProcessorEditor(p), grivo(p), content(p)
{
    // Read before anything lays the editor out, which stores the geometry of the moment.
    const int savedW = p.editorWidth(), savedH = p.editorHeight();
    const double savedScale = p.editorScale();

    addAndMakeVisible(content);
    // paint() fills what the scaled content leaves: the window behind is never painted under the editor,
    // which the component tree would otherwise do wherever the transformed content repaints.
    setOpaque(true);
    // The resizer is drawn through cornerLnf, which forwards to the content's look and feel.
    setLookAndFeel(&cornerLnf);
    setResizable(true, true);
    sizeLimits.setSizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setConstrainer(&sizeLimits);

    // The saved size is used only if it lies within the limits. Otherwise the design size is
    // scaled by the saved scale clamped to 0.75..2, so a saved scale of 3 gives twice the design
    // size.
    if (savedW >= kMinWidth && savedW <= kMaxWidth && savedH >= kMinHeight && savedH <= kMaxHeight)
    {
        setSize(savedW, savedH);
    }
    else
    {
        const double s = juce::jlimit(0.75, 2.0, savedScale);
        setSize(juce::roundToInt(GrivoContent::kDesignWidth * s),
                juce::roundToInt(GrivoContent::kDesignHeight * s));
    }
}

GrivoAudioProcessorEditor::~GrivoAudioProcessorEditor()
{
    setLookAndFeel(nullptr);
}

void GrivoAudioProcessorEditor::paint(juce::Graphics& g)
{
    // The scaled content is opaque and covers the window but for a rounding sliver at its edges; the
    // component tree only leaves out opaque children that are not transformed, so it is left out here.
    g.excludeClipRegion(content.getBoundsInParent().reduced(1));
    g.fillAll(ui::bg);
}

void GrivoAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // The scale is the smaller of the height and width ratios, clamped to 0.75..2. For a window
    // twice the design width and 1.5 times the design height, s is 1.5 and the content is 4/3 of
    // the design width wide, so the wider layout fills the window.
    const double s = juce::jlimit(
        0.75, 2.0,
        juce::jmin((double) h / GrivoContent::kDesignHeight, (double) w / GrivoContent::kDesignWidth));

    content.setTransform(juce::AffineTransform::scale((float) s));
    content.setBounds(0, 0, juce::jmax(GrivoContent::kDesignWidth, juce::roundToInt(w / s)),
                      juce::jmax(GrivoContent::kDesignHeight, juce::roundToInt(h / s)));
    // Stored on the processor, where the constructor reads it back when the editor is created
    // again.
    grivo.setEditorGeometry(s, w, h);
}

void GrivoAudioProcessorEditor::parentSizeChanged()
{
    lv2Window.windowResized();
}

void GrivoAudioProcessorEditor::SizeLimits::checkBounds(juce::Rectangle<int>& bounds,
                                                        const juce::Rectangle<int>& previous,
                                                        const juce::Rectangle<int>& limits,
                                                        bool stretchingTop, bool stretchingLeft,
                                                        bool stretchingBottom, bool stretchingRight)
{
    // A size of 10 or less on either side is treated as a size the host has not laid out yet, and
    // the previous size is kept instead of being clamped up to the limits.
    constexpr int kNotLaidOut = 10;
    if (bounds.getWidth() <= kNotLaidOut || bounds.getHeight() <= kNotLaidOut)
        bounds.setSize(previous.getWidth(), previous.getHeight());
    else
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, stretchingTop, stretchingLeft,
                                                      stretchingBottom, stretchingRight);
}
