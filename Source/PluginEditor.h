#pragma once

#include "GrivoLookAndFeel.h"
#include "Lv2WindowFit.h"
#include "MeterStrip.h"
#include "ScopeView.h"
#include "SpectrumView.h"
#include "Themes.h"
#include "WarnChips.h"
#include "analysis/Snapshot.h"
#include "controls/ArrowButton.h"
#include "settingsui/SettingsPanel.h"
#include "tracesui/TracesPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class GrivoAudioProcessor;
class TracesWindow;

/** Everything the user sees in the plug-in window, at the design size of 1000 x 640 logical pixels or
    larger: the top bar, the views and the settings panel. Every 33 ms it pulls the latest snapshot, the
    settings and the trace results from the processor; it owns no settings, so changes made elsewhere
    (another editor, undo, A/B, presets, the remote display) show within one tick. */
class GrivoContent : public juce::Component, private juce::Timer, private ui::ThemeListener
{
public:
    explicit GrivoContent(GrivoAudioProcessor& processor);
    ~GrivoContent() override;

    static constexpr int kDesignWidth = 1000;
    static constexpr int kDesignHeight = 640;

    void resized() override;
    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;

    /** The per-tick update: language, trace results, snapshot, settings; copies and repaints only what
        changed. */
    void refresh();

    void themeChanged() override;
    void retranslate();
    void updateButtons();

    /** Records an undo step, applies `edit` to a copy of the view settings and hands it back. */
    void changeView(const std::function<void(gv::ViewSettings&)>& edit);
    /** Shows the settings panel again, when it is visible, with the processor's current records. */
    void afterStateChange();

    /** Shows the settings panel on tab `tab` (0 and up), or hides it (below 0). */
    void openSettings(int tab);
    /** Opens the traces window beside the editor, or closes it; the TRACES button lights while it is
        open. */
    void openTraces(bool open);
    /** The traces window while it is open, else null. */
    TracesWindow* tracesWindow() const noexcept { return traces.get(); }
    void showPresetMenu();
    void showAbout();

    /** The source buttons' action: 0..5 choose a source (or, in MULTI, switch one on or off), 6 MULTI. */
    void sourceAction(int index);

    GrivoLookAndFeel& lookAndFeel() noexcept { return lnf; }

    /** The top-bar buttons, in source order, then FREEZE, language, SETTINGS, PRESETS, A, B, tips, TRACES. */
    std::array<juce::TextButton, 7> sourceButtons;
    juce::TextButton freezeButton, langButton, settingsButton, presetsButton, aButton, bButton, tipsButton,
        tracesButton;
    ArrowButton undoButton{false}, redoButton{true};

    /** The views: the spectrum, the bottom row, and the settings panel laid over the spectrum. */
    SpectrumView spectrum;
    ScopeView scope;
    MeterStrip meterStrip;
    WarnChips chips;
    SettingsPanel settingsPanel;
    /** The traces list, kept for the editor's life and shown in the traces window while it is open. */
    TracesPanel tracesPanel;

    /** The dialog open now (about box or save-preset dialog), if any. */
    juce::AlertWindow* openDialog() const noexcept { return dialog.get(); }

    /** The latest snapshot and the milliseconds for which "analysis lagging" is still shown. */
    const gv::Snapshot& snapshot() const noexcept { return latest; }
    bool isLagging() const;

    /** Counts the refreshes that found something new and repainted (for tests and benchmarks). */
    int64_t repaintCount() const noexcept { return repaints; }

private:
    void timerCallback() override;
    void showDialog(std::unique_ptr<juce::AlertWindow> window);
    void showSaveDialog();
    void presetChosen(int id, const std::vector<juce::File>& files);
    void updateMeters(const gv::ViewSettings& view);
    void copyTraces();
    void setSpectrumTip();
    void connectSpectrum();
    void storeTrace(gv::TraceRef ref, const std::function<void(gv::Trace&)>& change);
    void showWarningBand();

    /** Sets the refresh's pace: 30 a second, 10 while the analysis has settled and the pointer has not
        moved or pressed for a moment. */
    void pace();

    /** Shows a short message on the spectrum for a few seconds; a caption without text takes it away.
        Audio files dropped on the spectrum report there why they were not taken. */
    void showNote(gv::Caption message);

    struct Watched
    {
        int32_t source = -1, smoothing = -1, traceSmoothing = -1, radarMin = -1, multiSrc = -1;
        double slope = 0.0, freqLo = 0.0, freqHi = 0.0, rangeLo = 0.0, rangeHi = 0.0;
        bool freeze = false, filled = false, multi = false, multiTypes = false;

        static Watched of(const gv::ViewSettings& v);
        bool operator==(const Watched& o) const;
    };

    GrivoAudioProcessor& processor;
    GrivoLookAndFeel lnf;
    LangTooltipWindow tooltips{this, 600};
    std::unique_ptr<juce::Drawable> emblem;
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<TracesWindow> traces;

    gv::Snapshot latest;
    int lastSeq = -1;
    int64_t lastDropped = -1;
    double laggingUntil = 0.0;
    double noteUntil = 0.0;
    /** When the pointer last moved, pressed, dragged or turned the wheel over the window. */
    struct PointerWatch : juce::MouseListener
    {
        void mouseMove(const juce::MouseEvent&) override { stir(); }
        void mouseDown(const juce::MouseEvent&) override { stir(); }
        void mouseDrag(const juce::MouseEvent&) override { stir(); }
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { stir(); }
        void stir() { lastMs = juce::Time::getMillisecondCounterHiRes(); }
        double lastMs = 0.0;
    };
    PointerWatch pointer;
    int32_t seenAudioOutcomes = 0;
    int lastLang = -1;
    int32_t lastTracesVersion = -1;
    int32_t lastOffsetVersion = 0;
    std::vector<gv::Trace> rowsCopy;
    Watched watched;
    int64_t repaints = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(GrivoContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrivoContent)
};

/** The host-facing editor: keeps the 1000 x 640 design and scales the content (0.75 to 2) to the
    window the host or the user gives it, remembering the size and scale in the processor. */
class GrivoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit GrivoAudioProcessorEditor(GrivoAudioProcessor& processor);
    ~GrivoAudioProcessorEditor() override;

    static constexpr int kMinWidth = 750, kMinHeight = 480, kMaxWidth = 3000, kMaxHeight = 1920;

    void paint(juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;

    GrivoContent& getContent() noexcept { return content; }

    /** Draws the editor's resize corner in the theme, through the content's look-and-feel. */
    class CornerLnf : public juce::LookAndFeel_V4
    {
    public:
        explicit CornerLnf(GrivoContent& c) : content(c) {}
        void drawCornerResizer(juce::Graphics&, int w, int h, bool mouseOver, bool dragging) override;

    private:
        GrivoContent& content;
    };

    /** The size limits, except that a window not laid out yet (10 pixels or less on a side, as a host may
        hand over before it sizes its own) keeps the editor's size rather than shrinking it to the
        minimum, which would also become the size saved with the project. */
    class SizeLimits : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                         bool stretchingBottom, bool stretchingRight) override;
    };

private:
    GrivoAudioProcessor& grivo;
    GrivoContent content;
    CornerLnf cornerLnf{content};
    SizeLimits sizeLimits;
    Lv2WindowFit lv2Window{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrivoAudioProcessorEditor)
};
