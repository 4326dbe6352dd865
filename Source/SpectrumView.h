#pragma once

#include "Caption.h"
#include "CurvePixels.h"
#include "OverlayLayer.h"
#include "SpectrumGeometry.h"
#include "ViewSettings.h"
#include "analysis/Snapshot.h"
#include "traces/MultiCurve.h"
#include "traces/Trace.h"
#include "traces/TraceRef.h"
#include "traces/TraceView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The spectrum panel: live curves, stored traces, guides, the auditory model's marks, a legend that
    shows, hides, moves and fades traces, a look-only zoom, listening to one resonance and, below the
    plot while a delta pair is active, the delta strip. It draws only the copies it was last given and
    never changes anything itself: every change is a callback to its owner. Message thread only. */
class SpectrumView : public juce::Component,
                     public juce::SettableTooltipClient,
                     public juce::FileDragAndDropTarget
{
public:
    /** A legend entry: the row or section it stands for and where it lies. */
    struct LegendEntry
    {
        gv::TraceRef ref;
        juce::Rectangle<float> rect;
    };

    SpectrumView();
    ~SpectrumView() override;

    //==============================================================================
    /** The view settings in force. A change of the frequency or level range switches the zoom off. */
    void setSettings(const gv::ViewSettings& settings);

    /** The live curves, resonance marks, MULTI curves, live average and capture of a snapshot. Copies
        into storage kept from the previous call, so snapshots of one size allocate nothing. */
    void setSnapshot(const gv::Snapshot& s);

    /** The trace rows, delta pair, trace-view switches and the store's change counter. Clears the
        cache of smoothed curves and ends a legend drag whose curve no longer exists or changed. */
    void setTraces(const std::vector<gv::Trace>& rows, const gv::DeltaPair& pair, const gv::TraceView& view,
                   int64_t revision);

    /** A new offset of the star row that follows the live level. The star is drawn over the cached
        picture of the other traces, so nothing but the star and the strip is drawn again. */
    void setStarLevel(int row, double offset);

    void setFrozen(bool frozen);
    void setLagging(bool lagging);

    /** A short message at the bottom right of the plot, above "analysis lagging", painted in the
        language of the moment; a caption without text takes it away. */
    void setNote(gv::Caption message);
    const gv::Caption& note() const { return shownNote; }

    /** The warning band to highlight; 0, 0 for none. */
    void setWarningBand(double lowerHz, double upperHz);

    /** Forgets every smoothed trace curve (the next paint smooths again). */
    void clearTraceCache();

    /** Repaints what the latest data and settings change in the picture, and nothing else: the picture
        is drawn anew off screen and only the parts that differ from the one on screen are repainted.
        When the drawn curves, marks and texts are the same as on screen (a standing transport) nothing
        is drawn at all. Before the first paint it repaints everything. */
    void repaintChanges();

    bool isListening() const { return listening; }
    double listenFrequency() const { return listenHz; }
    double listenQ() const { return listenQuality; }

    /** Listening on at F (Q kept), reported through onListen. */
    void startListening(double hz);

    /** Listening off, reported through onListen; nothing when not listening. */
    void stopListening();

    bool isZoomed() const { return zoomed; }
    void zoomOff();

    /** The axes shown: the zoom's when zoomed, else the settings' range. */
    gv::PlotAxes axes() const;

    /** Zooms to the window given, clamped to the settings' range and its floors. */
    void zoomTo(double lo, double hi, double bottom, double top);

    /** Zooms around a point of the view by the factors given, starting from start. */
    void zoomAround(juce::Point<float> p, double frequencyFactor, double levelFactor,
                    const gv::PlotAxes& start);

    //==============================================================================
    juce::Rectangle<float> fullArea() const;
    juce::Rectangle<float> plotArea() const;
    juce::Rectangle<float> stripArea() const;
    float xOf(double hz, float x, float width) const;
    juce::Rectangle<float> multiRow(int i) const;
    juce::Rectangle<float> zoomBadge() const;
    std::vector<LegendEntry> legendEntries(int* more, juce::Rectangle<float>* moreRect) const;

    /** The smooth path through the live bins of values, open or closed down to the rectangle's bottom,
        written into out. */
    void curve(juce::Path& out, const std::vector<double>& values, juce::Rectangle<float> r, bool closed);

    /** The smooth path over the trace grid of values plus offset, one sub-path per run of points with
        data, written into out. */
    void tracePath(juce::Path& out, const std::vector<double>& values, double offset,
                   juce::Rectangle<float> r, bool closed);

    /** The row or section of the copy a reference names; null when there is none. */
    const gv::Trace* curveOf(gv::TraceRef ref) const;

    juce::String legendName(gv::TraceRef ref) const;

    /** The tooltip for a point of the view, first match wins. */
    juce::String tooltipAt(juce::Point<float> p) const;

    //==============================================================================
    juce::Rectangle<float> deltaPick(bool b) const;
    juce::String deltaPickText(bool b) const;
    juce::Rectangle<float> deltaRangePick() const;
    juce::Colour deltaColour(gv::TraceRef ref) const;

    /** The pair the strip compares: the view's pair when both operands are usable, else live - star. */
    gv::DeltaPair pairInUse() const;

    //==============================================================================
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    juce::String getTooltip() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    std::function<void()> onRestart;
    std::function<bool(const juce::File&)> canLoad;
    std::function<void(const juce::File&)> onFileDropped;
    std::function<void(gv::TraceRef)> onToggleVisible;
    std::function<void(gv::TraceRef, double)> onOffset;
    std::function<void(gv::TraceRef)> onCommit;
    std::function<void(gv::TraceRef, double)> onOpacity;
    std::function<void()> onOpenTraces;
    std::function<void(int source, int colour)> onMultiColour;
    std::function<void(int)> onDeltaRange;
    std::function<void(gv::DeltaPair)> onDeltaPair;
    std::function<void(bool on, double hz, double q)> onListen;

private:
    float yOf(double level, double hz, juce::Rectangle<float> r) const;
    juce::Colour refColour(gv::TraceRef ref) const;
    juce::Colour multiColour(int source) const;
    const std::vector<double>& referenceCurve();
    const std::vector<double>* smoothedTrace(gv::TraceRef ref, const gv::Trace& t);
    gv::Trace* editableCurve(gv::TraceRef ref);
    bool isStarRow(gv::TraceRef ref) const;
    static std::unique_ptr<juce::Drawable> menuSwatch(juce::Colour c, bool ticked);

    /** The width of a text in a font, remembered: the legend and the strip's header measure the same
        few texts on every paint and every hit test. */
    float measure(const juce::Font& font, const juce::String& text) const;
    bool stripActive() const;
    double pressFrequency(float x) const;
    const LegendEntry* entryAt(const std::vector<LegendEntry>& entries, juce::Point<float> p) const;

    void appendSmooth(juce::Path& out, int count, bool closed, float bottom);
    int livePoints(const std::vector<double>& values, juce::Rectangle<float> r);
    template <typename Run>
    void forEachRun(const std::vector<double>& values, double offset, juce::Rectangle<float> r, Run&& run);

    /** Curves drawn straight into the pixels of a picture (the backdrop or the frame), clipped to a
        rectangle of the view (the plot, or the strip's curve area): aim at the picture, then fill under
        or stroke the count points in px and py. */
    void aimPixels(juce::Image& picture, juce::Rectangle<float> clip, float scale);
    void fillUnder(int count, const gv::AreaPaint& paint);
    void clearTops();
    void addTops(int count);
    void fillTops(const gv::AreaPaint& paint);
    void strokePoints(int count, bool smooth, float width, juce::Colour colour, gv::Dashes dashes = {});

    /** Marks the picture as out of date (every change of state but the live data does), then repaints. */
    void touch();
    void redraw();

    /** Everything but the live data that the picture depends on. */
    struct PictureKey
    {
        int64_t revision = -1;
        int lang = -1;
        int theme = -1;
        float lineScale = 0.0f;
        float scale = 0.0f;
        int width = 0;
        int height = 0;

        bool operator==(const PictureKey& o) const;
    };
    PictureKey pictureKey(float scale) const;
    /** The live data as drawn: the points of every live curve, the marks, the guides' anchor, the strip's
        inputs and the hover reading, into out. Equal lists draw equal pictures. */
    void liveSignature(std::vector<double>& out);
    /** Draws the whole picture into target at the device scale. */
    void renderFrame(juce::Image& target, float scale);

    void paintGrid(juce::Graphics& g, juce::Rectangle<float> plot, const gv::PlotAxes& a);
    void prepareBackdrop(juce::Rectangle<float> plot, float scale, int width, int height);
    void paintTraces(juce::Rectangle<float> plot);
    void paintStar(juce::Rectangle<float> plot);
    int starRow() const;
    void paintTrace(juce::Rectangle<float> plot, gv::TraceRef ref, const gv::Trace& t, juce::Colour colour);
    void paintGuides(juce::Rectangle<float> plot);
    void paintLiveCurves(juce::Rectangle<float> plot);
    /** What follows the pointer and the auditory model's marks, over the curves. */
    /** The plot less the margin its texts keep from its edges. */
    static juce::Rectangle<float> innerArea(juce::Rectangle<float> plot);
    void paintOverlays(juce::Graphics& g, juce::Rectangle<float> plot);
    void paintModelCaption(juce::Graphics& g, juce::Rectangle<float> inner);
    juce::String modelCaption() const;
    /** Where the caption and its band lie. */
    juce::Rectangle<float> captionArea(juce::Rectangle<float> inner) const;
    void paintLegend(juce::Graphics& g);
    /** Where the legend's boxes and texts lie. */
    juce::Rectangle<float> legendArea() const;
    void paintStripScale(juce::Graphics& g, juce::Rectangle<float> area);
    void paintStripCurve(juce::Image& target, juce::Rectangle<float> area, float scale);
    /** The strip's marks of values beyond its scale, or its wait for audio. */
    void paintStripBars(juce::Graphics& g, juce::Rectangle<float> area);
    /** The strip's boxes: the two operands, the scale and the level match. */
    void paintStripHeader(juce::Graphics& g, juce::Rectangle<float> area);

    void showMultiMenu(int index);
    void showDeltaMenu(bool b);
    void showRangeMenu();
    void grab(const LegendEntry& entry, juce::Point<float> p);
    void keepDragged();
    void dragLegend(const juce::MouseEvent& e);

    //==============================================================================
    gv::ViewSettings v;
    std::vector<double> hz, db, db2, second, third, mask;
    std::vector<gv::Resonance> resonances;
    std::vector<gv::MultiCurve> multi;
    std::vector<double> liveAvg;
    double liveSeconds = 0.0;
    gv::TraceRef captureRef{-1, -1};
    std::vector<double> capture;

    std::vector<gv::Trace> rows;
    gv::DeltaPair pair;
    gv::TraceView traceView;
    int64_t revision = 0;

    struct CachedCurve
    {
        bool valid = false;
        std::vector<double> values;
    };
    std::vector<CachedCurve> smoothCache;
    int cacheSmoothing = -1;

    bool frozen = false;
    bool lagging = false;
    gv::Caption shownNote{};
    double hover = -1.0;

    bool listening = false;
    double listenHz = 1000.0;
    double listenQuality = 30.0;

    bool zoomed = false;
    gv::PlotAxes zoom;
    gv::PlotAxes dragZoom;
    int dragMode = 0;
    juce::Point<float> pressPoint;

    gv::TraceRef grabbed{-1, -1};
    float lastY = 0.0f;
    double startOffset = 0.0;
    double dragOffset = 0.0;
    int legendMode = 0;
    float lastX = 0.0f;
    double dragOpacity = 1.0;
    bool dragging = false;
    int clicks = 0;

    double bandLo = 0.0;
    double bandHi = 0.0;

    /** What the cached picture of the panel, grids, band and stored curves (all but the star row, which
        follows the live level) was drawn for: another key draws it again. */
    struct BackdropKey
    {
        gv::PlotAxes axes;
        juce::Rectangle<float> plot;
        juce::Rectangle<int> bounds;
        float scale = 0.0f;
        double slope = 0.0;
        int smoothing = -1;
        int theme = -1;
        float lineScale = 0.0f;
        bool filled = false;
        double bandLo = 0.0;
        double bandHi = 0.0;
        int deltaRange = 0;
    };
    juce::Image backdrop;
    BackdropKey backdropKey;
    bool backdropDirty = true;
    /** Counts the drawings of the backdrop. */
    uint64_t backdropDrawings = 0;
    /** The strip's header, the model's caption and the legend: boxes and texts over moving curves, each
        in a layer of its own, so that the header's matched level, which moves with the music, draws
        only its own layer again. */
    gv::OverlayLayer headerLayer, captionLayer, legendLayer;

    /** The backdrop with the star's curve drawn over it, for the backdrop and the star's row, level and
        colour it was drawn for: while the star stands still (no follow, no drag, no capture) a frame
        starts from it instead of drawing the star again. */
    struct StarredKey
    {
        uint64_t backdrop = 0;
        int row = -1;
        double offset = 0.0;
        juce::uint32 colour = 0;

        bool operator==(const StarredKey& o) const
        {
            return backdrop == o.backdrop && row == o.row && offset == o.offset && colour == o.colour;
        }
    };
    juce::Image starred;
    StarredKey starredKey;
    /** The backdrop, or with a visible star the backdrop with the star over it, drawn again if needed. */
    const juce::Image& prepareStarred(juce::Rectangle<float> plot, float scale);

    /** The picture on screen: the backdrop with the live curves, the strip and every overlay drawn over
        it, laid down by each paint; and the one drawn off screen to find what changed. */
    juce::Image frame, spare;
    PictureKey shownKey;
    std::vector<double> shownSignature, nextSignature;
    std::vector<double> shownHz;
    int64_t pictureRevision = 0;
    /** The device scale of the last paint, 0 before the first. */
    float lastScale = 0.0f;

    /** Where the live bins lie for the hz, axes, rectangle and tilt they were worked out for. */
    struct LiveGeometry
    {
        std::vector<double> hz;
        gv::PlotAxes axes;
        juce::Rectangle<float> r;
        double slope = 0.0;
        std::vector<float> x;
        std::vector<double> tilt;
    };
    LiveGeometry geometry;

    struct MeasuredText
    {
        juce::String text;
        float height = 0.0f;
        bool bold = false;
        float width = 0.0f;
    };
    mutable std::array<MeasuredText, 48> measured;
    mutable size_t measuredNext = 0;

    // Painting scratch, kept between paints so that a paint of the same load allocates nothing new.
    std::vector<float> px, py, pt;
    std::vector<int> tops;
    juce::Image* pixels = nullptr;
    juce::Rectangle<int> pixelArea;
    float pixelScale = 1.0f;
    std::vector<double> energy, stripValues;
    double stripMatched = 0.0;
    bool stripDirty = true;
    juce::Path outline;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SpectrumView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumView)
};
