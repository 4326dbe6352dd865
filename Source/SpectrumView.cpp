/*
 * Draws a live spectrum with stored traces, guide slopes, a delta strip, a legend and overlays,
 * and handles the mouse gestures on it. The setters (setSnapshot, setTraces, setSettings and the
 * small flags) only store data and bump a picture revision or set dirty flags. paint and
 * repaintChanges compare a PictureKey and a signature of the live curves with what is on screen,
 * and call renderFrame only when something differs. renderFrame copies a cached backdrop (grid,
 * warning band, strip scale, stored traces), or a starred copy of it, then draws guides and live
 * curves straight into its pixels through the px/py/pt scratch buffers and finishes with Graphics
 * overlays. Clicks and drags pick among source swatches, strip pickers, the zoom badge, legend
 * entries and the plot, and report through the on… callbacks.
 */
#include "SpectrumView.h"

#include "PicturePixels.h"
#include "SectionTone.h"
#include "Themes.h"
#include "analysis/CurveHelpers.h"
#include "traces/DeltaStrip.h"
#include "traces/SourceTokens.h"
#include "traces/TraceFunctions.h"
#include "traces/TraceGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

namespace
{

/** The English or Spanish text (both UTF-8), whichever language is shown now. */
juce::String say(const char* en, const char* es)
{
    // ui::langEn() picks which pointer is converted; the result is a new juce::String, so the
    // literals only need to outlive the call.
    return juce::String(juce::CharPointer_UTF8(ui::langEn() ? en : es));
}

/** The frequency as the readouts write it: kHz with two decimals from 1 kHz, else Hz. */
juce::String readoutHz(double hz, int hzDecimals)
{
    // From 1 kHz up, hzDecimals is ignored: 1234.5 Hz gives "1.23 kHz". Below that, 440 with 0
    // decimals goes through ui::fmtDb(440, 0) and gets " Hz" appended.
    if (hz >= 1000.0)
        return juce::String(hz / 1000.0, 2) + " kHz";
    return (hzDecimals > 0 ? juce::String(hz, hzDecimals) : ui::fmtDb(hz, 0)) + " Hz";
}

// Slot of a curve in smoothCache. Each row owns kMaxSections + 1 consecutive slots: the row itself
// (section −1) takes the first, its sections the rest. With kMaxSections = 8, row 2 takes slot 18
// and its section 3 takes 2·9 + 3 + 1 = 22. Slots stay distinct only while section lies in
// −1..kMaxSections − 1.
int cacheIndex(gv::TraceRef ref)
{
    return ref.row * (gv::kMaxSections + 1) + ref.section + 1;
}

/** The fade under a filled live curve: the colour at 0.28 at the plot's top down to 0.02 at its bottom. */
gv::AreaPaint fade(juce::Colour c, juce::Rectangle<float> plot, float scale)
{
    // The gradient ends are given in device pixels, because fillBelow works on the image itself;
    // multiplying by scale moves the plot's view coordinates there.
    return {c.withAlpha(0.28f), c.withAlpha(0.02f), plot.getY() * scale, plot.getBottom() * scale};
}

/** One alpha all over. */
gv::AreaPaint solid(juce::Colour c, float alpha)
{
    // Both ends carry the same colour, so the 0..1 span handed over for the gradient makes no
    // difference.
    return {c.withAlpha(alpha), c.withAlpha(alpha), 0.0f, 1.0f};
}

// The on and off lengths are in view pixels; strokePoints multiplies them by pixelScale before
// stroking.
const gv::Dashes kDashGuide{6.0f, 5.0f};
const gv::Dashes kDashThreshold{5.0f, 4.0f};

} // namespace

// Not opaque because paint can clip the picture to a rounded outline, which leaves the corners
// showing what lies behind the view.
SpectrumView::SpectrumView()
{
    setOpaque(false);
    // The scratch point buffers are reserved up front, so curves of up to 1024 points fill them
    // without growing them.
    px.reserve(1024);
    py.reserve(1024);
    pt.reserve(1024);
}

SpectrumView::~SpectrumView() = default;

//==============================================================================
void SpectrumView::setSettings(const gv::ViewSettings& settings)
{
    // Only a change of the axis ranges drops the zoom, since zoomTo clamps a zoom into exactly
    // these ranges.
    if (settings.freqLo != v.freqLo || settings.freqHi != v.freqHi || settings.rangeLo != v.rangeLo ||
        settings.rangeHi != v.rangeHi)
        zoomed = false;
    // The fields the picture is drawn from.
    if (settings.freqLo != v.freqLo || settings.freqHi != v.freqHi || settings.rangeLo != v.rangeLo ||
        settings.rangeHi != v.rangeHi || settings.slope != v.slope || settings.filled != v.filled ||
        settings.smoothing != v.smoothing || settings.traceSmoothing != v.traceSmoothing ||
        settings.multiColours != v.multiColours || settings.deltaRange != v.deltaRange)
        touch();
    // Assigned only after both comparisons, which need the previous settings.
    v = settings;
}

// Live arrays are copied on every call without touch(): whether the live curves moved is found
// later by liveSignature. The strip follows the live average, so it is always marked dirty.
void SpectrumView::setSnapshot(const gv::Snapshot& s)
{
    hz = s.hz;
    db = s.db;
    db2 = s.db2;
    second = s.second;
    third = s.third;
    mask = s.mask;
    resonances = s.resonances;
    multi = s.multi;
    liveAvg = s.liveAvg;
    liveSeconds = s.liveSeconds;
    stripDirty = true;
    // The curve being captured is drawn with the stored traces in the backdrop. The backdrop must
    // therefore be redrawn when the capture target changes, and for as long as a capture delivers
    // data.
    if (s.captureRef != captureRef || (s.captureRef.row >= 0 && !s.capture.empty()))
    {
        backdropDirty = true;
        touch();
    }
    // Stored after the comparison above, which needs the previous target.
    captureRef = s.captureRef;
    capture = s.capture;
}

void SpectrumView::setTraces(const std::vector<gv::Trace>& newRows, const gv::DeltaPair& newPair,
                             const gv::TraceView& view, int64_t newRevision)
{
    // While a legend entry is grabbed, the grab survives new rows only if the same ref still holds
    // the same data. If that curve vanished, is empty or has other values (rows deleted or
    // reordered), the grab is dropped, so a drag in progress cannot move some other curve.
    if (grabbed.row >= 0)
    {
        const gv::Trace* before = curveOf(grabbed);
        // The values are copied rather than pointed at, because the assignment below replaces the
        // vector such a pointer would lead into.
        const std::vector<double> was = before != nullptr ? before->db : std::vector<double>();
        rows = newRows;
        const gv::Trace* after = curveOf(grabbed);
        if (after == nullptr || after->db.empty() || after->db != was)
            grabbed = {-1, -1};
    }
    else
    {
        rows = newRows;
    }
    // Puts the value being dragged back over what the store sent.
    keepDragged();
    pair = newPair;
    traceView = view;
    stripDirty = true;
    backdropDirty = true;
    revision = newRevision;
    // Cached smoothed curves are indexed by row and section, which may now belong to other curves;
    // this also marks the backdrop dirty.
    clearTraceCache();
    touch();
}

void SpectrumView::keepDragged()
{
    // A copy of the rows carries what the store holds, which for an opacity drag is the value before the
    // drag began: what the user drags stays on screen until the release hands it to the store.
    if (!dragging)
        return;
    gv::Trace* t = editableCurve(grabbed);
    if (t == nullptr)
        return;
    // legendMode 2 is the opacity drag and 1 the offset drag, as dragLegend chooses them. The
    // opacity is rounded to hundredths, as dragLegend writes it, and the starred row never takes a
    // dragged offset.
    if (legendMode == 2)
        t->opacity = std::round(dragOpacity * 100.0) / 100.0;
    else if (legendMode == 1 && !isStarRow(grabbed))
        t->offset = dragOffset;
}

// Only a row flagged as reference takes a level from here; out-of-range rows and others are
// ignored. An unchanged offset returns early, so the picture is not rebuilt for nothing. The
// backdrop stays valid: prepareStarred keys its copy on this offset and redraws only the star.
void SpectrumView::setStarLevel(int row, double offset)
{
    if (row < 0 || row >= static_cast<int>(rows.size()) || !rows[static_cast<size_t>(row)].reference)
        return;
    if (rows[static_cast<size_t>(row)].offset == offset)
        return;
    rows[static_cast<size_t>(row)].offset = offset;
    // The strip compares the live mix with the star at the star's level.
    stripDirty = true;
    touch();
}

// Like the setters below, this bumps the revision only on a real change, so repeating a value
// costs no render.
void SpectrumView::setFrozen(bool f)
{
    if (f != frozen)
        touch();
    frozen = f;
}

void SpectrumView::setLagging(bool l)
{
    if (l != lagging)
        touch();
    lagging = l;
}

void SpectrumView::setNote(gv::Caption message)
{
    // Compares the English pointers, not their text: the same pointer counts as the same note.
    if (message.en != shownNote.en)
        touch();
    shownNote = message;
}

// The band is drawn into the backdrop, whose key holds bandLo and bandHi, so a change redraws the
// backdrop on the next render.
void SpectrumView::setWarningBand(double lowerHz, double upperHz)
{
    if (lowerHz != bandLo || upperHz != bandHi)
        touch();
    bandLo = lowerHz;
    bandHi = upperHz;
}

// Marks every cached smoothed curve stale and the backdrop dirty, so the next backdrop smooths
// every stored curve again.
void SpectrumView::clearTraceCache()
{
    backdropDirty = true;
    for (auto& c : smoothCache)
        c.valid = false;
    touch();
}

// pictureRevision is part of PictureKey. Bumping it makes the next paint or repaintChanges render
// a new frame, but it asks for no repaint itself.
void SpectrumView::touch()
{
    ++pictureRevision;
}

// Forces a new render and a repaint of the whole view.
void SpectrumView::redraw()
{
    touch();
    repaint();
}

// Also used to retune while already listening; the callback always receives the current quality.
void SpectrumView::startListening(double f)
{
    listening = true;
    listenHz = f;
    if (onListen)
        onListen(true, listenHz, listenQuality);
    redraw();
}

// The early return keeps the stop callback from firing twice.
void SpectrumView::stopListening()
{
    if (!listening)
        return;
    listening = false;
    if (onListen)
        onListen(false, listenHz, listenQuality);
    redraw();
}

void SpectrumView::zoomOff()
{
    zoomed = false;
    redraw();
}

// The zoom applies only while zoomed is set; otherwise the settings' ranges are the axes.
gv::PlotAxes SpectrumView::axes() const
{
    if (zoomed)
        return zoom;
    return {v.freqLo, v.freqHi, v.rangeLo, v.rangeHi};
}

// clampZoom keeps the request inside the settings' ranges. If the result equals them, zoomed is
// cleared, so the badge disappears and axes() returns the settings again.
void SpectrumView::zoomTo(double lo, double hi, double bottom, double top)
{
    const gv::PlotAxes range{v.freqLo, v.freqHi, v.rangeLo, v.rangeHi};
    zoom = gv::clampZoom({lo, hi, bottom, top}, range);
    zoomed = !gv::sameAxes(zoom, range);
    redraw();
}

// The pointer becomes a fraction of the plot, e.g. 0.5, 0.5 at its centre, which gv::zoomAround
// keeps in place while scaling frequency by kf and level by kl from start. The max with 1 avoids
// dividing by zero on an empty plot.
void SpectrumView::zoomAround(juce::Point<float> p, double kf, double kl, const gv::PlotAxes& start)
{
    const auto plot = plotArea();
    const double fx = (p.x - plot.getX()) / std::max(1.0f, plot.getWidth());
    const double fy = (p.y - plot.getY()) / std::max(1.0f, plot.getHeight());
    const gv::PlotAxes z = gv::zoomAround(fx, fy, kf, kl, start, {v.freqLo, v.freqHi, v.rangeLo, v.rangeHi});
    zoomTo(z.lo, z.hi, z.bottom, z.top);
}

//==============================================================================
juce::Rectangle<float> SpectrumView::fullArea() const
{
    // Margins of 34 px left for the level labels paintGrid draws at x 0..30, 6 px top, 8 px right
    // and 18 px bottom for the frequency labels. A view 600 px wide gets a plot 558 px wide; a
    // view too small gets zero width or height, never a negative one.
    return {34.0f, 6.0f, std::max(static_cast<float>(getWidth()) - 42.0f, 0.0f),
            std::max(static_cast<float>(getHeight()) - 24.0f, 0.0f)};
}

juce::Rectangle<float> SpectrumView::innerArea(juce::Rectangle<float> plot)
{
    // 10 px in from each side and 8 px from top and bottom; text overlays are placed in this
    // rectangle.
    return {plot.getX() + 10.0f, plot.getY() + 8.0f, plot.getWidth() - 20.0f, plot.getHeight() - 16.0f};
}

juce::Rectangle<float> SpectrumView::plotArea() const
{
    auto r = fullArea();
    // While both ends of the delta pair are valid, the strip takes the bottom 98 px of the plot,
    // or all of it when the plot is shorter.
    if (stripActive())
        r.removeFromBottom(std::min(r.getHeight(), 98.0f));
    return r;
}

float SpectrumView::xOf(double f, float x, float width) const
{
    // Scaled by the current axes, zoom included.
    return static_cast<float>(gv::axisX(axes(), f, x, width));
}

float SpectrumView::yOf(double level, double f, juce::Rectangle<float> r) const
{
    // The display slope tilts the level with frequency, so the same level lands at different
    // heights at different frequencies.
    return static_cast<float>(gv::axisY(axes(), level, f, v.slope, r.getY(), r.getHeight()));
}

juce::Rectangle<float> SpectrumView::multiRow(int i) const
{
    const auto plot = plotArea();
    // Rows start 8 px below the plot's top, or 26 px when frozen, which clears the frozen label
    // drawn at the inner area's top right. They then stack 16 px apart.
    const float start = plot.getY() + (frozen ? 26.0f : 8.0f);
    const int source = i < static_cast<int>(multi.size()) ? multi[static_cast<size_t>(i)].source : 0;
    const juce::String name =
        source == 0 ? say("STEREO", "ESTÉREO")
                    : juce::String(
                          gv::kSourceTokens[static_cast<size_t>(std::clamp(source, 0, gv::kNumSources - 1))]);
    // The 31 px hold the swatch at +8 and the text at +23, with 4 px to spare on the right, as
    // paintLegend draws them; the row is right-aligned 8 px inside the plot.
    const float w = measure(ui::plain(10.5f), name) + 31.0f;
    return {plot.getRight() - 8.0f - w, start + 16.0f * static_cast<float>(i), w, 15.0f};
}

juce::Rectangle<float> SpectrumView::zoomBadge() const
{
    // An empty rectangle contains no point, so hit tests on the badge fail while not zoomed.
    if (!zoomed)
        return {};
    const auto plot = plotArea();
    // Moved down by 42 px while listening, below the two lines of listening text drawn at the
    // inner area's top left.
    return {plot.getX() + 8.0f, plot.getY() + (listening ? 42.0f : 8.0f),
            measure(ui::bold(10.0f), juce::String(juce::CharPointer_UTF8("ZOOM  \xe2\x9c\x95"))) + 14.0f,
            15.0f};
}

std::vector<SpectrumView::LegendEntry> SpectrumView::legendEntries(int* more,
                                                                   juce::Rectangle<float>* moreRect) const
{
    // Places the legend's trace entries below the source rows, right-aligned in the plot, in at
    // most 12 places shared with those source rows. Each listed row takes one place for itself and
    // one for each section shown; whatever does not fit is counted in *more, and *moreRect is set
    // just under the last entry.
    std::vector<LegendEntry> out;
    const auto plot = plotArea();
    const auto font = ui::plain(10.5f);
    const int multiRows = static_cast<int>(multi.size());
    float y = plot.getY() + (frozen ? 26.0f : 8.0f) + 16.0f * static_cast<float>(multiRows);
    const int places = 12 - multiRows;
    int placed = 0, left = 0;
    std::vector<int> listed;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    {
        const gv::Trace& row = rows[static_cast<size_t>(r)];
        const bool capturingRow = captureRef.row == r;
        // A row is listed when it has data or a curve, or is being captured.
        if (row.db.empty() && !gv::hasCurve(row) && !capturingRow)
            continue;
        listed.clear();
        // Sections are listed only under a visible row, and only while they are visible with data
        // or are the capture target.
        if (row.visible)
            for (int s = 0; s < static_cast<int>(row.sections.size()); ++s)
            {
                const gv::Trace& sec = row.sections[static_cast<size_t>(s)];
                if ((sec.visible && !sec.db.empty()) || captureRef == gv::TraceRef{r, s})
                    listed.push_back(s);
            }
        const int n = static_cast<int>(listed.size());
        const int room = places - placed;
        // With no place left, the row and all its listed sections count towards the "more" entry.
        if (room <= 0)
        {
            left += 1 + n;
            continue;
        }
        // One place is kept for the row itself. Example: 12 places, 10 used and a row with 4
        // sections: room 2, one section shown, 3 counted as more, and every later row is counted
        // whole. With room 1, the row appears alone.
        const int shown = std::min(n, room - 1);
        left += n - shown;
        // The row and its sections share one width, wide enough for the longest name; sections add
        // 12 px for their indent, hence 43 rather than 31.
        float w = measure(font, legendName({r, -1})) + 31.0f;
        for (int i = 0; i < shown; ++i)
            w = std::max(w, measure(font, legendName({r, listed[static_cast<size_t>(i)]})) + 43.0f);
        out.push_back({{r, -1}, {plot.getRight() - 8.0f - w, y, w, 15.0f}});
        y += 16.0f;
        for (int i = 0; i < shown; ++i)
        {
            out.push_back({{r, listed[static_cast<size_t>(i)]},
                           {plot.getRight() - 8.0f - w + 12.0f, y, w - 12.0f, 15.0f}});
            y += 16.0f;
        }
        placed += 1 + shown;
    }
    // Both outputs are optional. moreRect is empty when nothing is left over.
    if (more != nullptr)
        *more = left;
    if (moreRect != nullptr)
    {
        *moreRect = {};
        if (left > 0)
        {
            const juce::String text = "+" + juce::String(left) + say(" more", " más");
            const float w = measure(font, text) + 16.0f;
            *moreRect = {plot.getRight() - 8.0f - w, y, w, 15.0f};
        }
    }
    return out;
}

const gv::Trace* SpectrumView::curveOf(gv::TraceRef ref) const
{
    // Section −1 stands for the row itself; any ref out of range yields null.
    if (ref.row < 0 || ref.row >= static_cast<int>(rows.size()))
        return nullptr;
    const gv::Trace& row = rows[static_cast<size_t>(ref.row)];
    if (ref.section < 0)
        return &row;
    if (ref.section >= static_cast<int>(row.sections.size()))
        return nullptr;
    return &row.sections[static_cast<size_t>(ref.section)];
}

gv::Trace* SpectrumView::editableCurve(gv::TraceRef ref)
{
    // The same lookup, with write access. The pointer leads into rows, so it is invalidated
    // whenever rows is replaced, as setTraces does.
    return const_cast<gv::Trace*>(std::as_const(*this).curveOf(ref));
}

juce::String SpectrumView::legendName(gv::TraceRef ref) const
{
    const gv::Trace* t = curveOf(ref);
    if (t == nullptr)
        return {};
    // Unnamed curves are numbered from 1: row 0 is "TRACE 1" and its section 2 is "SECTION 3", or
    // the Spanish words.
    juce::String name = juce::String::fromUTF8(t->name.c_str());
    if (name.isEmpty())
        name = ref.section < 0 ? say("TRACE ", "HUELLA ") + juce::String(ref.row + 1)
                               : say("SECTION ", "SECCIÓN ") + juce::String(ref.section + 1);
    const bool star = isStarRow(ref);
    if (star)
        name = juce::String(juce::CharPointer_UTF8("\xe2\x98\x85 ")) + name;
    if (dragging && grabbed == ref)
    {
        // While its entry is dragged, the name shows the value in progress: opacity as a whole
        // percent, or the offset in dB. A plus sign is added only above 0.05, so an offset that
        // rounds to 0.0 gets no sign from here. The starred row shows no offset.
        if (legendMode == 2)
            name += say("  OPACITY ", "  OPACIDAD ") + juce::String(juce::roundToInt(100.0 * dragOpacity)) +
                    (ui::langEn() ? "%" : " %");
        else if (legendMode == 1 && !star)
            name += "  " + juce::String(t->offset > 0.05 ? "+" : "") + ui::fmtDb(t->offset, 1) + " dB";
    }
    return name;
}

bool SpectrumView::isStarRow(gv::TraceRef ref) const
{
    const gv::Trace* t = curveOf(ref);
    // Only a whole row can be the star; its sections never are.
    return t != nullptr && ref.section < 0 && t->reference;
}

juce::Colour SpectrumView::refColour(gv::TraceRef ref) const
{
    const auto& theme = gv::themeColours(ui::shownTheme);
    const gv::Trace* row = curveOf({ref.row, -1});
    // The row's colour index is masked to 0..7 into the theme's trace palette, and a missing row
    // falls back to entry 0. Sections take a tone derived from their row's colour by
    // gv::sectionTone.
    const juce::Colour c = theme.trace[row != nullptr ? (row->colour & 7) : 0];
    return ref.section < 0 ? c : gv::sectionTone(c, ref.section, theme);
}

juce::Colour SpectrumView::multiColour(int source) const
{
    const auto& theme = gv::themeColours(ui::shownTheme);
    // Sources are clamped to 0..4. A stored choice of −1 means the theme's own colour for that
    // source; any other value is masked into the eight trace colours.
    const int k = std::clamp(source, 0, 4);
    const int choice = v.multiColours[static_cast<size_t>(k)];
    return choice == -1 ? theme.multi[k] : theme.trace[choice & 7];
}

//==============================================================================
void SpectrumView::appendSmooth(juce::Path& out, int n, bool closed, float bottom)
{
    // Turns the first n points of px/py into a monotone cubic. Each segment's Bézier control
    // points sit a third of the x step in, lifted by the tangent: from x 0 to 30, h = 10 and the
    // first control y is py[0] + 10·pt[0]. The caller must have filled at least n points.
    if (n <= 0)
        return;
    pt.resize(static_cast<size_t>(n));
    gv::monotoneTangents(px.data(), py.data(), n, pt.data());
    // A closed path starts at the bottom, rises to the first point, follows the curve and drops
    // back to the bottom, which encloses the area under it.
    if (closed)
    {
        out.startNewSubPath(px[0], bottom);
        out.lineTo(px[0], py[0]);
    }
    else
    {
        out.startNewSubPath(px[0], py[0]);
    }
    for (size_t k = 0; k + 1 < static_cast<size_t>(n); ++k)
    {
        const float h = (px[k + 1] - px[k]) / 3.0f;
        out.cubicTo(px[k] + h, py[k] + pt[k] * h, px[k + 1] - h, py[k + 1] - pt[k + 1] * h, px[k + 1],
                    py[k + 1]);
    }
    if (closed)
    {
        out.lineTo(px[static_cast<size_t>(n) - 1], bottom);
        out.closeSubPath();
    }
}

int SpectrumView::livePoints(const std::vector<double>& values, juce::Rectangle<float> r)
{
    // Only as many points as both the values and the bin frequencies provide.
    const size_t n = std::min(values.size(), hz.size());
    const gv::PlotAxes a = axes();
    auto& g = geometry;
    // The x of each bin and its tilt depend only on the bins, axes, rectangle and slope; if any of
    // them changed, the cache below is rebuilt.
    if (g.hz != hz || g.axes.lo != a.lo || g.axes.hi != a.hi || g.axes.bottom != a.bottom ||
        g.axes.top != a.top || g.r != r || g.slope != v.slope)
    {
        // Where each bin lies across and how much the display tilt lifts it, as axisX and axisY work
        // them out: worked out once for as long as the bins and the axes stay.
        g.hz = hz;
        g.axes = a;
        g.r = r;
        g.slope = v.slope;
        g.x.resize(hz.size());
        g.tilt.resize(hz.size());
        for (size_t k = 0; k < hz.size(); ++k)
        {
            g.x[k] = static_cast<float>(gv::axisX(a, hz[k], r.getX(), r.getWidth()));
            // The tilt grows with octaves from 1 kHz: a slope of 3 lifts a 4 kHz bin by 3·2 = 6
            // and lowers a 250 Hz bin by 6.
            g.tilt[k] = v.slope * std::log2(hz[k] / 1000.0);
        }
    }
    px.resize(n);
    py.resize(n);
    const double y = r.getY(), height = r.getHeight(), span = a.top - a.bottom;
    // Level plus tilt is mapped with top at the rectangle's top and bottom at its bottom, clamped
    // to the rectangle. With top 0, bottom −60 and height 300, a value of −30 lands 150 px down.
    for (size_t k = 0; k < n; ++k)
    {
        px[k] = g.x[k];
        py[k] =
            static_cast<float>(y + height * std::clamp((a.top - (values[k] + g.tilt[k])) / span, 0.0, 1.0));
    }
    return static_cast<int>(n);
}

void SpectrumView::curve(juce::Path& out, const std::vector<double>& values, juce::Rectangle<float> r,
                         bool closed)
{
    // One subpath of the live values, closed down to the rectangle's bottom when asked.
    out.clear();
    appendSmooth(out, livePoints(values, r), closed, r.getBottom());
}

template <typename Run>
void SpectrumView::forEachRun(const std::vector<double>& values, double offset, juce::Rectangle<float> r,
                              Run&& run)
{
    const gv::PlotAxes a = axes();
    const int n = std::min(static_cast<int>(values.size()), gv::kGridPoints);
    // Sized for the whole grid, so a run can never write past the buffers.
    px.resize(static_cast<size_t>(gv::kGridPoints));
    py.resize(static_cast<size_t>(gv::kGridPoints));
    int count = 0;
    // The extra pass at j == n ends the last run, which has no gap after it.
    for (int j = 0; j <= n; ++j)
    {
        if (j < n && gv::hasData(values[static_cast<size_t>(j)]))
        {
            const double f = gv::gridFrequency(j);
            px[static_cast<size_t>(count)] = static_cast<float>(gv::axisX(a, f, r.getX(), r.getWidth()));
            py[static_cast<size_t>(count)] = static_cast<float>(
                gv::axisY(a, values[static_cast<size_t>(j)] + offset, f, v.slope, r.getY(), r.getHeight()));
            ++count;
            continue;
        }
        if (count > 0)
            run(count);
        count = 0;
    }
}

void SpectrumView::tracePath(juce::Path& out, const std::vector<double>& values, double offset,
                             juce::Rectangle<float> r, bool closed)
{
    out.clear();
    // Each run becomes its own subpath, so gaps in the data stay open.
    forEachRun(values, offset, r, [&](int count) { appendSmooth(out, count, closed, r.getBottom()); });
}

void SpectrumView::aimPixels(juce::Image& picture, juce::Rectangle<float> clip, float scale)
{
    // The clip in device pixels, as the renderer rounds a clip of whole view pixels; fills run down to
    // its bottom, where every closed curve ends.
    pixels = &picture;
    // Every later fill and stroke writes into this image, inside this area, until the next aim.
    // Example: a clip starting at x 34.4 rounds to 34, then at scale 2 to 68 device pixels.
    pixelArea = (clip.toNearestInt().toFloat() * scale).toNearestInt();
    pixelScale = scale;
}

void SpectrumView::clearTops()
{
    // One entry per device column of the area; INT_MAX marks a column that no run has reached yet.
    tops.assign(static_cast<size_t>(std::max(pixelArea.getWidth(), 0)), INT_MAX);
}

void SpectrumView::fillUnder(int count, const gv::AreaPaint& paint)
{
    // Clear, add one run, fill: the single-run case. paintTrace instead adds several runs between
    // one clear and one fill.
    clearTops();
    addTops(count);
    fillTops(paint);
}

void SpectrumView::addTops(int count)
{
    // Tangents for the run now in px/py, then each column's curve height within the aimed area.
    pt.resize(static_cast<size_t>(std::max(count, 0)));
    gv::monotoneTangents(px.data(), py.data(), count, pt.data());
    gv::curveColumnTops(px.data(), py.data(), pt.data(), count, pixelScale, pixelArea.getX(),
                        pixelArea.getWidth(), tops.data());
}

void SpectrumView::fillTops(const gv::AreaPaint& paint)
{
    // Locks the aimed image for writing while the area below the tops is painted.
    juce::Image::BitmapData data(*pixels, juce::Image::BitmapData::readWrite);
    gv::fillBelow(data, pixelArea, pixelArea.getX(), tops.data(), paint);
}

void SpectrumView::strokePoints(int count, bool smooth, float width, juce::Colour colour, gv::Dashes dashes)
{
    // Tangents are needed only for smooth strokes; straight ones pass no tangents, and the
    // segments are drawn as lines.
    if (smooth)
    {
        pt.resize(static_cast<size_t>(std::max(count, 0)));
        gv::monotoneTangents(px.data(), py.data(), count, pt.data());
    }
    // Dashes come in view pixels and are scaled to device pixels; kDashGuide at scale 2 becomes 12
    // on and 10 off. They arrive by value, so the constants stay as they are.
    dashes.on *= pixelScale;
    dashes.off *= pixelScale;
    juce::Image::BitmapData data(*pixels, juce::Image::BitmapData::readWrite);
    gv::strokeCurve(data, pixelArea, px.data(), py.data(), smooth ? pt.data() : nullptr, count, pixelScale,
                    width, colour, dashes);
}

const std::vector<double>* SpectrumView::smoothedTrace(gv::TraceRef ref, const gv::Trace& t)
{
    // An empty curve has nothing to draw, and paintTrace skips it.
    if (t.db.empty())
        return nullptr;
    // A trace smoothing other than 0 overrides the general smoothing. A change of the one in use
    // clears every cached curve, which also marks the backdrop dirty.
    const int smoothing = v.traceSmoothing != 0 ? v.traceSmoothing : v.smoothing;
    if (smoothing != cacheSmoothing)
    {
        clearTraceCache();
        cacheSmoothing = smoothing;
    }
    const size_t index = static_cast<size_t>(cacheIndex(ref));
    // The cache grows on demand up to the ref's slot.
    if (smoothCache.size() <= index)
        smoothCache.resize(index + 1);
    CachedCurve& c = smoothCache[index];
    if (!c.valid)
    {
        c.values = gv::smoothRuns(t.db, smoothing);
        c.valid = true;
    }
    // The pointer leads into smoothCache and stays valid only until the cache is resized.
    return &c.values;
}

const std::vector<double>& SpectrumView::referenceCurve()
{
    // The curve the guides are anchored to: the first source's main curve; without sources, db;
    // and when a second channel exists, both channels combined by energy.
    if (!multi.empty())
        return multi.front().main;
    if (db2.empty())
        return db;
    // energy is shared scratch that paintTrace also writes, so a later write replaces what a
    // reference returned here shows.
    energy = gv::combineEnergy(db, db2);
    return energy;
}

bool SpectrumView::stripActive() const
{
    // The strip shows only while both ends of the pair in use are valid.
    const gv::DeltaPair p = pairInUse();
    return gv::deltaRefOk(rows, p.a) && gv::deltaRefOk(rows, p.b);
}

gv::DeltaPair SpectrumView::pairInUse() const
{
    // When either chosen end is invalid, a default-constructed pair is used instead.
    if (gv::deltaRefOk(rows, pair.a) && gv::deltaRefOk(rows, pair.b))
        return pair;
    return {};
}

//==============================================================================
bool SpectrumView::PictureKey::operator==(const PictureKey& o) const
{
    // Every field must match for a frame to be reused.
    return revision == o.revision && lang == o.lang && theme == o.theme && lineScale == o.lineScale &&
           scale == o.scale && width == o.width && height == o.height;
}

SpectrumView::PictureKey SpectrumView::pictureKey(float scale) const
{
    // The revision, language, theme, line scale, device scale and view size: a change in any of
    // them means a new render.
    return {pictureRevision, ui::langEn() ? 1 : 0, ui::shownTheme, ui::lineScale,
            scale,           getWidth(),           getHeight()};
}

void SpectrumView::liveSignature(std::vector<double>& out)
{
    // Lists, as plain numbers, everything the live drawing depends on. Comparing that list with
    // the one behind the frame on screen tells whether a new render would show anything new.
    out.clear();
    const auto plot = plotArea();
    // Each curve adds its point count and then each point's pixel y, so a change of length or of
    // any drawn position changes the list. A value already clamped at the plot's edge that moves
    // further adds nothing new.
    const auto add = [this, &out, plot](const std::vector<double>& values)
    {
        const int n = livePoints(values, plot);
        out.push_back(n);
        out.insert(out.end(), py.begin(), py.begin() + n);
    };
    for (const auto& m : multi)
    {
        // The source id also goes in, since it picks the colour.
        out.push_back(m.source);
        add(m.third);
        add(m.second);
        add(m.main);
    }
    // The x positions are not listed: they follow from hz, which is compared on its own alongside
    // this list.
    for (const auto* values : {&db2, &db, &mask, &third, &second})
        add(*values);
    for (const gv::Resonance& r : resonances)
        out.insert(out.end(), {(double) xOf(r.hz, plot.getX(), plot.getWidth()),
                               (double) yOf(r.db, r.hz, plot), r.audible ? 1.0 : 0.0});
    if (traceView.guide3 || traceView.guide6)
    {
        const auto& ref = referenceCurve();
        out.insert(out.end(), ref.begin(), ref.end());
    }
    // The strip's curve and level match come from the live average.
    out.push_back(liveSeconds);
    out.insert(out.end(), liveAvg.begin(), liveAvg.end());
    const std::vector<double>& reading = multi.empty() ? db : multi.front().main;
    // The hover readout depends on the live value at the hover frequency, not only on the hover
    // position.
    if (hover > 0.0 && !reading.empty())
        out.push_back(gv::valueAtFrequency(hz, reading, hover));
    // A capture in progress blinks its legend dot: every picture is a new one.
    if (captureRef.row >= 0)
        out.push_back(juce::Time::getMillisecondCounterHiRes());
}

void SpectrumView::repaintChanges()
{
    // Sizes in device pixels, from the scale of the last paint.
    const int w = juce::roundToInt(static_cast<float>(getWidth()) * lastScale);
    const int h = juce::roundToInt(static_cast<float>(getHeight()) * lastScale);
    // Before the first paint, or after a resize, there is no frame of the right size to compare
    // with, so the whole view is repainted.
    if (lastScale <= 0.0f || !frame.isValid() || frame.getWidth() != w || frame.getHeight() != h)
    {
        repaint();
        return;
    }
    const PictureKey key = pictureKey(lastScale);
    liveSignature(nextSignature);
    // Nothing the picture depends on changed.
    if (key == shownKey && nextSignature == shownSignature && hz == shownHz)
        return;

    if (!spare.isValid() || spare.getWidth() != w || spare.getHeight() != h)
        spare = juce::Image(juce::Image::RGB, w, h, false);
    // The new picture goes into the spare image, so the frame on screen stays intact for the
    // comparison.
    renderFrame(spare, lastScale);

    // What differs from the picture on screen, in tiles of 32 device pixels by 16 rows. Each rectangle
    // repainted is a request to the window system of its own, answered by an event, and costs about as
    // much as a few tiles repainted needlessly: runs of changed tiles in a row are joined across a gap of
    // up to two tiles, and a run continues the rectangle above it downwards where their union repaints at
    // most four tiles more than the two would.
    constexpr int kTileWidth = 32, kTileRows = 16, kBridgedTiles = 2, kSpareTiles = 4;
    const juce::Image::BitmapData now(spare, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData shown(frame, juce::Image::BitmapData::readOnly);
    // Columns of tiles, rounded up: 1000 px makes 32 tiles, the last 8 px wide.
    const int tiles = (w + kTileWidth - 1) / kTileWidth;
    std::vector<bool> changed((size_t) tiles);
    struct Run
    {
        int first, end, top, bottom; // tiles first..end - 1, device rows top..bottom - 1
    };
    std::vector<Run> open, continued;
    const auto repaintRun = [this, w](const Run& r)
    {
        const float k = 1.0f / lastScale;
        repaint(juce::Rectangle<float>::leftTopRightBottom(
                    (float) (r.first * kTileWidth) * k, (float) r.top * k,
                    (float) std::min(w, r.end * kTileWidth) * k, (float) r.bottom * k)
                    .getSmallestIntegerContainer());
    };
    for (int top = 0; top < h; top += kTileRows)
    {
        const int bottom = std::min(h, top + kTileRows);
        std::fill(changed.begin(), changed.end(), false);
        // Rows of the band are compared tile by tile; once a tile is marked, its remaining rows
        // are not compared.
        for (int y = top; y < bottom; ++y)
            for (int t = 0; t < tiles; ++t)
            {
                if (changed[(size_t) t])
                    continue;
                const int x0 = t * kTileWidth, width = std::min(kTileWidth, w - x0);
                if (std::memcmp(now.getPixelPointer(x0, y), shown.getPixelPointer(x0, y),
                                (size_t) (width * now.pixelStride)) != 0)
                    changed[(size_t) t] = true;
            }
        continued.clear();
        for (int t = 0; t < tiles;)
        {
            if (!changed[(size_t) t])
            {
                ++t;
                continue;
            }
            // A run is extended over up to two unchanged tiles. Changed tiles 3, 4 and 7 become
            // one run 3..7; tiles 3 and 7 with 4, 5 and 6 unchanged stay two runs. The scan
            // resumes just after the run's last changed tile.
            Run run{t, t, top, bottom};
            for (int gap = 0; t < tiles && gap <= kBridgedTiles; ++t)
                if (changed[(size_t) t])
                {
                    run.end = t + 1;
                    gap = 0;
                }
                else
                    ++gap;
            t = run.end;
            // A rectangle grown to the width of the one above may already hold this run.
            if (std::any_of(continued.begin(), continued.end(),
                            [&](const Run& r) { return r.first <= run.first && run.end <= r.end; }))
                continue;
            // The union's width over both, less what each covers already, in tiles.
            const auto extraTiles = [&](const Run& r)
            {
                // Example: above, tiles 2..5 over two bands; new run 4..7. The union is 6 wide: 2
                // more tiles per band above is 4, plus 2 beside the new run, 6 in all, above the
                // limit of 4. Above tiles 2..5 over one band and a run 3..4 cost 0 + 2 = 2.
                const int width = std::max(r.end, run.end) - std::min(r.first, run.first);
                return (width - (r.end - r.first)) * ((r.bottom - r.top) / kTileRows) + width -
                       (run.end - run.first);
            };
            auto above = open.end();
            // Of the overlapping rectangles above that stay within the limit, the cheapest is
            // continued. It takes the union's width and keeps its top, and leaves the open list.
            for (auto r = open.begin(); r != open.end(); ++r)
                if (r->first < run.end && run.first < r->end && extraTiles(*r) <= kSpareTiles &&
                    (above == open.end() || extraTiles(*r) < extraTiles(*above)))
                    above = r;
            if (above != open.end())
            {
                run.first = std::min(run.first, above->first);
                run.end = std::max(run.end, above->end);
                run.top = above->top;
                open.erase(above);
            }
            continued.push_back(run);
        }
        // Open rectangles not continued into this band ended above it, so they are repainted now.
        for (const auto& r : open)
            repaintRun(r);
        std::swap(open, continued);
    }
    for (const auto& r : open)
        repaintRun(r);
    // The spare now holds the picture asked for; it becomes the frame, and the old frame becomes
    // the next spare.
    std::swap(frame, spare);
    shownKey = key;
    std::swap(shownSignature, nextSignature);
    shownHz = hz;
}

void SpectrumView::paint(juce::Graphics& g)
{
    // Physical pixels per view pixel; the frame is rendered at this resolution and the value is
    // kept for repaintChanges.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt(static_cast<float>(getWidth()) * scale);
    const int h = juce::roundToInt(static_cast<float>(getHeight()) * scale);
    if (w <= 0 || h <= 0)
        return;
    lastScale = scale;
    const PictureKey key = pictureKey(scale);
    liveSignature(nextSignature);
    // Re-renders when the frame is missing or of another size, or when the key, the live signature
    // or the bins differ from those it was rendered with.
    if (!frame.isValid() || frame.getWidth() != w || frame.getHeight() != h || !(key == shownKey) ||
        nextSignature != shownSignature || hz != shownHz)
    {
        if (!frame.isValid() || frame.getWidth() != w || frame.getHeight() != h)
            frame = juce::Image(juce::Image::RGB, w, h, false);
        renderFrame(frame, scale);
        shownKey = key;
        std::swap(shownSignature, nextSignature);
        shownHz = hz;
        // What lies outside this paint's clip still shows the picture before: it follows in the next.
        if (!g.getClipBounds().contains(getLocalBounds()))
            repaint();
    }

    // An opaque picture copies instead of blending; the rounded corners come from the clip. Clipping to
    // the outline scans its path over the whole view on every paint, yet at a whole scale it covers every
    // pixel fully but those of its corners and its rightmost column (the renderer's clip to a path leaves
    // the last column of a clip a shade short of opaque): a paint that reaches none of them draws the
    // same without it, and without that shade at its own last column.
    constexpr int kCorner = 6;
    juce::Graphics::ScopedSaveState state(g);
    const auto bounds = getLocalBounds();
    const auto reachesOutline = [&g, bounds]
    {
        if (g.clipRegionIntersects(bounds.withTrimmedLeft(bounds.getWidth() - 1)))
            return true;
        for (const auto p :
             {bounds.getTopLeft(), bounds.getTopRight(), bounds.getBottomLeft(), bounds.getBottomRight()})
            if (g.clipRegionIntersects(juce::Rectangle<int>(2 * kCorner, 2 * kCorner).withCentre(p)))
                return true;
        return false;
    };
    // A fractional scale leaves partial pixels all along the edges, so it always clips to the
    // outline.
    if (scale != std::floor(scale) || reachesOutline())
    {
        outline.clear();
        outline.addRoundedRectangle(bounds.toFloat(), (float) kCorner);
        g.reduceClipRegion(outline);
    }
    // The frame is in device pixels; scaling by 1/scale maps it back onto view coordinates one to
    // one.
    g.drawImageTransformed(frame, juce::AffineTransform::scale(1.0f / scale));
}

void SpectrumView::renderFrame(juce::Image& target, float scale)
{
    // The panel, the grids, the strip's scale, the warning band and the stored curves change rarely, and
    // the fills of the curves cover most of the plot: all of it is drawn once into a picture at the
    // device's resolution (the backdrop). The picture itself starts as a copy of the backdrop; the
    // guides, the live curves and the strip's curve are drawn straight into its pixels, the strip's
    // header and the overlays over them. The strip lies outside the plot, so drawing its curve and
    // header after the plot's curves changes nothing in what overlaps.
    const auto plot = plotArea();
    // Redrawn only when its key, size or dirty flag ask for it.
    prepareBackdrop(plot, scale, target.getWidth(), target.getHeight());
    // The backdrop itself, or its copy with the starred row drawn in, becomes the base of the
    // picture.
    gv::copyPixels(prepareStarred(plot, scale), target);
    // From here the guides and live curves write into the target's pixels within the plot.
    aimPixels(target, plot, scale);
    paintGuides(plot);
    paintLiveCurves(plot);
    if (stripActive())
        paintStripCurve(target, stripArea(), scale);

    juce::Graphics g(target);
    // The Graphics work in view coordinates, scaled to the device-pixel image.
    g.addTransform(juce::AffineTransform::scale(scale));
    if (stripActive())
        paintStripBars(g, stripArea());
    paintOverlays(g, plot);
    const auto inner = innerArea(plot);
    // The strip lies outside the plot, where the pointer's marks and the model's never reach: its header
    // comes over them with the caption and the legend as before.
    if (stripActive())
        headerLayer.lay(target, scale, stripArea(),
                        [this](juce::Graphics& o) { paintStripHeader(o, stripArea()); });
    // The caption appears only while the auditory model's threshold is present.
    if (!mask.empty())
        captionLayer.lay(target, scale, captionArea(inner),
                         [this, inner](juce::Graphics& o) { paintModelCaption(o, inner); });
    legendLayer.lay(target, scale, legendArea(), [this](juce::Graphics& o) { paintLegend(o); });

    if (zoomed)
    {
        const auto badge = zoomBadge();
        g.setColour(ui::bg.withAlpha(0.7f));
        g.fillRoundedRectangle(badge, 3.0f);
        g.setColour(ui::live);
        g.setFont(ui::bold(10.0f));
        g.drawText(juce::String(juce::CharPointer_UTF8("ZOOM  \xe2\x9c\x95")), badge,
                   juce::Justification::centred, false);
    }
    if (frozen)
    {
        g.setColour(ui::live);
        g.setFont(ui::bold(10.5f));
        g.drawText(say("FROZEN", "CONGELADO"), inner, juce::Justification::topRight, false);
    }
    if (lagging)
    {
        g.setColour(ui::textDim);
        g.setFont(ui::plain(10.0f));
        g.drawText(say("analysis lagging", "análisis atrasado"), inner, juce::Justification::bottomRight,
                   false);
    }
    // A note shows while it has English text; it sits 16 px above the bottom, clear of the lag
    // notice.
    if (shownNote.en != nullptr)
    {
        g.setColour(ui::live);
        g.setFont(ui::bold(10.5f));
        g.drawText(say(shownNote.en, shownNote.es), inner.withTrimmedBottom(16.0f),
                   juce::Justification::bottomRight, false);
    }
}

void SpectrumView::paintGrid(juce::Graphics& g, juce::Rectangle<float> plot, const gv::PlotAxes& a)
{
    // Vertical lines at 1 to 9 times each decade from 10 Hz, or from 1 Hz on a narrow axis, up to
    // 90 kHz, skipping those outside the axes. Multiples 1, 2 and 5 are drawn stronger, and each x
    // is floored onto a whole pixel.
    const bool narrow = gv::narrowAxis(a.lo, a.hi);
    const double firstDecade = narrow ? 1.0 : 10.0;
    for (double d = firstDecade; d <= 10000.0; d *= 10.0)
        for (int m = 1; m <= 9; ++m)
        {
            const double f = m * d;
            if (f < a.lo || f > a.hi)
                continue;
            const bool strong = m == 1 || m == 2 || m == 5;
            g.setColour(ui::live.withAlpha(strong ? 0.10f : 0.045f));
            g.fillRect(juce::Rectangle<float>(std::floor(xOf(f, plot.getX(), plot.getWidth())), plot.getY(),
                                              1.0f, plot.getHeight()));
        }

    const double span = a.top - a.bottom;
    const gv::LevelSteps steps = gv::levelSteps(span);
    g.setFont(ui::plain(10.0f));
    // Level lines start at the top rounded down to a minor step and run to the bottom, with 0.01
    // of tolerance. Example with minor 5 and major 10: a top of 3 starts at 0, −5 is minor (ratio
    // −0.5) and −10 major. Only major lines get a label, in the left margin.
    for (double value = std::floor(a.top / steps.minor) * steps.minor; value >= a.bottom - 0.01;
         value -= steps.minor)
    {
        const float y =
            std::floor(plot.getY() +
                       plot.getHeight() * static_cast<float>(std::clamp((a.top - value) / span, 0.0, 1.0)));
        const double ratio = value / steps.major;
        const bool major = std::abs(ratio - std::round(ratio)) * steps.major < 0.01;
        g.setColour(ui::live.withAlpha(major ? 0.10f : 0.045f));
        g.fillRect(juce::Rectangle<float>(plot.getX(), y, plot.getWidth(), 1.0f));
        if (major)
        {
            g.setColour(ui::textDim);
            g.drawText(ui::fmtDb(value, 0), juce::Rectangle<float>(0.0f, y - 7.0f, 30.0f, 14.0f),
                       juce::Justification::centredRight, false);
        }
    }

    g.setColour(ui::textDim);
    // Frequency labels go below the full area, even when the strip takes the plot's bottom; the
    // 0.01 tolerance keeps labels at the axis ends.
    const float labelY = fullArea().getBottom() + 3.0f;
    for (double d = firstDecade; d <= 10000.0; d *= 10.0)
        for (int m = 1; m <= 9; ++m)
        {
            const double f = m * d;
            if (!gv::labelledMultiple(m, narrow) || f < a.lo - 0.01 || f > a.hi + 0.01)
                continue;
            const float x = xOf(f, plot.getX(), plot.getWidth());
            g.drawText(gv::frequencyLabel(f), juce::Rectangle<float>(x - 20.0f, labelY, 40.0f, 13.0f),
                       juce::Justification::centred, false);
        }
}

void SpectrumView::paintTrace(juce::Rectangle<float> plot, gv::TraceRef ref, const gv::Trace& t,
                              juce::Colour colour)
{
    const std::vector<double>* values = nullptr;
    double offset = t.offset;
    // The curve being captured shows the incoming capture, smoothed afresh on each render into the
    // shared scratch, and without the stored offset.
    if (captureRef == ref && !capture.empty())
    {
        energy = gv::smoothRuns(capture, v.traceSmoothing != 0 ? v.traceSmoothing : v.smoothing);
        values = &energy;
        offset = 0.0;
    }
    else
    {
        values = smoothedTrace(ref, t);
    }
    if (values == nullptr)
        return;
    // Opacity is clamped to 0..1, and fills use a tenth of it.
    const float alpha = static_cast<float>(std::clamp(t.opacity, 0.0, 1.0));
    if (traceView.filled)
    {
        clearTops();
        // The tops of every run are gathered first, so a curve broken by gaps is filled in one
        // pass.
        forEachRun(*values, offset, plot, [this](int count) { addTops(count); });
        fillTops(solid(colour, alpha * 0.1f));
    }
    // Each run is stroked on its own, so gaps stay open.
    forEachRun(*values, offset, plot,
               [this, colour, alpha](int count)
               { strokePoints(count, true, 1.5f * ui::lineScale, colour.withAlpha(alpha)); });
}

void SpectrumView::prepareBackdrop(juce::Rectangle<float> plot, float scale, int w, int h)
{
    // The key holds everything the backdrop is drawn from; the stored traces are covered by
    // backdropDirty instead.
    BackdropKey key;
    key.axes = axes();
    key.plot = plot;
    key.bounds = getLocalBounds();
    key.scale = scale;
    key.slope = v.slope;
    key.smoothing = v.traceSmoothing != 0 ? v.traceSmoothing : v.smoothing;
    key.theme = ui::shownTheme;
    key.lineScale = ui::lineScale;
    key.filled = traceView.filled;
    key.bandLo = bandLo;
    key.bandHi = bandHi;
    key.deltaRange = v.deltaRange;
    const auto same = [](const BackdropKey& x, const BackdropKey& y)
    {
        return x.axes.lo == y.axes.lo && x.axes.hi == y.axes.hi && x.axes.bottom == y.axes.bottom &&
               x.axes.top == y.axes.top && x.plot == y.plot && x.bounds == y.bounds && x.scale == y.scale &&
               x.slope == y.slope && x.smoothing == y.smoothing && x.theme == y.theme &&
               x.lineScale == y.lineScale && x.filled == y.filled && x.bandLo == y.bandLo &&
               x.bandHi == y.bandHi && x.deltaRange == y.deltaRange;
    };
    if (!backdropDirty && same(key, backdropKey) && backdrop.isValid() && backdrop.getWidth() == w &&
        backdrop.getHeight() == h)
        return;

    if (!backdrop.isValid() || backdrop.getWidth() != w || backdrop.getHeight() != h)
        backdrop = juce::Image(juce::Image::RGB, w, h, false);
    juce::Graphics b(backdrop);
    b.addTransform(juce::AffineTransform::scale(scale));
    const gv::PlotAxes a = axes();
    b.fillAll(ui::panel);
    paintGrid(b, plot, a);
    // The warning band is drawn only if it is non-empty and overlaps the visible frequencies,
    // clipped to them, as a translucent area with an edge line on each side.
    if (bandHi > bandLo && bandHi > a.lo && bandLo < a.hi)
    {
        const float x0 = xOf(std::max(bandLo, a.lo), plot.getX(), plot.getWidth());
        const float x1 = xOf(std::min(bandHi, a.hi), plot.getX(), plot.getWidth());
        b.setColour(ui::brick.withAlpha(0.12f));
        b.fillRect(juce::Rectangle<float>(x0, plot.getY(), x1 - x0, plot.getHeight()));
        b.setColour(ui::brick.withAlpha(0.6f));
        b.fillRect(juce::Rectangle<float>(x0, plot.getY(), 1.0f, plot.getHeight()));
        b.fillRect(juce::Rectangle<float>(x1, plot.getY(), 1.0f, plot.getHeight()));
    }
    if (stripActive())
        paintStripScale(b, stripArea());
    // The stored traces are drawn straight into the backdrop's pixels, within the plot.
    aimPixels(backdrop, plot, scale);
    paintTraces(plot);
    backdropKey = key;
    backdropDirty = false;
    // The count tells prepareStarred that its copy of the backdrop is out of date.
    ++backdropDrawings;
}

const juce::Image& SpectrumView::prepareStarred(juce::Rectangle<float> plot, float scale)
{
    const int star = starRow();
    // Without a visible starred row, the backdrop serves as it is.
    if (star < 0 || !rows[static_cast<size_t>(star)].visible)
        return backdrop;
    // The star's copy is redrawn when the backdrop was redrawn, or when the starred row, its level
    // or its colour changed.
    const StarredKey key{backdropDrawings, star, rows[static_cast<size_t>(star)].offset,
                         refColour({star, -1}).getARGB()};
    if (key == starredKey && starred.isValid() && starred.getBounds() == backdrop.getBounds())
        return starred;
    if (!starred.isValid() || starred.getBounds() != backdrop.getBounds())
        starred = juce::Image(juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), false);
    gv::copyPixels(backdrop, starred);
    aimPixels(starred, plot, scale);
    paintStar(plot);
    starredKey = key;
    return starred;
}

int SpectrumView::starRow() const
{
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        if (rows[static_cast<size_t>(r)].reference)
            return r;
    return -1;
}

void SpectrumView::paintTraces(juce::Rectangle<float> plot)
{
    const int star = starRow();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    {
        const gv::Trace& row = rows[static_cast<size_t>(r)];
        // A hidden row hides its sections as well.
        if (!row.visible)
            continue;
        for (int s = 0; s < static_cast<int>(row.sections.size()); ++s)
        {
            const gv::Trace& sec = row.sections[static_cast<size_t>(s)];
            // Sections are drawn before their row, so the row's line lies on top. The starred
            // row's own curve is left to paintStar, but its sections stay here.
            if (sec.visible)
                paintTrace(plot, {r, s}, sec, refColour({r, s}));
        }
        if (r != star)
            paintTrace(plot, {r, -1}, row, refColour({r, -1}));
    }
}

void SpectrumView::paintStar(juce::Rectangle<float> plot)
{
    // The star's own curve moves with the live level several times a second: it is drawn over the other
    // traces into a copy of the backdrop, again whenever it moved, instead of into the backdrop.
    const int star = starRow();
    if (star < 0 || !rows[static_cast<size_t>(star)].visible)
        return;
    // The star is drawn over a copy of the backdrop that already holds every other trace.
    paintTrace(plot, {star, -1}, rows[static_cast<size_t>(star)], refColour({star, -1}));
}

void SpectrumView::paintGuides(juce::Rectangle<float> plot)
{
    if (!traceView.guide3 && !traceView.guide6)
        return;
    const gv::PlotAxes a = axes();
    const std::vector<double>& ref = referenceCurve();
    // The guides are anchored at the reference level at the bin nearest 1 kHz in log terms. When
    // there are no bins, or that level is below −90, they fall back to mid-range.
    double anchor = (a.bottom + a.top) / 2.0;
    const size_t n = std::min(ref.size(), hz.size());
    if (n > 0)
    {
        size_t nearest = 0;
        for (size_t k = 1; k < n; ++k)
            if (std::abs(std::log(hz[k] / 1000.0)) < std::abs(std::log(hz[nearest] / 1000.0)))
                nearest = k;
        if (ref[nearest] > -999.0 && ref[nearest] >= -90.0)
            anchor = ref[nearest];
    }
    // Each guide falls at its slope per octave from the anchor at 1 kHz: the −6 guide is 6 below
    // the anchor at 2 kHz and 6 above it at 500 Hz. yOf adds the display tilt on top.
    for (const double slopePerOctave : {-3.0, -6.0})
    {
        if ((slopePerOctave == -3.0 && !traceView.guide3) || (slopePerOctave == -6.0 && !traceView.guide6))
            continue;
        px.resize(static_cast<size_t>(gv::kGridPoints));
        py.resize(static_cast<size_t>(gv::kGridPoints));
        for (int j = 0; j < gv::kGridPoints; ++j)
        {
            const double f = gv::gridFrequency(j);
            px[static_cast<size_t>(j)] = xOf(f, plot.getX(), plot.getWidth());
            py[static_cast<size_t>(j)] = yOf(anchor + slopePerOctave * std::log2(f / 1000.0), f, plot);
        }
        // Grid points are joined by straight dashed segments, not a smooth curve.
        strokePoints(gv::kGridPoints, false, 1.2f * ui::lineScale, ui::live.withAlpha(0.45f), kDashGuide);
    }
}

void SpectrumView::paintLiveCurves(juce::Rectangle<float> plot)
{
    const float s = ui::lineScale;
    if (!multi.empty())
    {
        const gv::Dashes dots{1.2f * s, 3.0f * s};
        const gv::Dashes dashes{4.0f * s, 3.0f * s};
        // Sources are drawn last to first, so the first ends on top. Only the first gets the fill,
        // and its second and third curves are drawn dashed and dotted.
        for (size_t i = multi.size(); i-- > 0;)
        {
            const gv::MultiCurve& m = multi[i];
            const juce::Colour c = multiColour(m.source);
            if (!m.third.empty())
                strokePoints(livePoints(m.third, plot), true, 1.2f * s, c, dots);
            if (!m.second.empty())
                strokePoints(livePoints(m.second, plot), true, 1.2f * s, c, dashes);
            const int count = livePoints(m.main, plot);
            if (v.filled && i == 0)
                fillUnder(count, fade(c, plot, pixelScale));
            strokePoints(count, true, 1.5f * s, c);
        }
    }
    else
    {
        // Without sources, the second channel is drawn first, so the main one lies over it.
        if (!db2.empty())
        {
            const int count = livePoints(db2, plot);
            if (v.filled)
                fillUnder(count, solid(ui::sage, 0.16f));
            strokePoints(count, true, 1.2f * s, ui::sage.withAlpha(0.85f));
        }
        if (!db.empty())
        {
            const int count = livePoints(db, plot);
            if (v.filled)
                fillUnder(count, fade(ui::live, plot, pixelScale));
            strokePoints(count, true, 1.5f * s, ui::live);
        }
    }
    // The threshold curve is dashed and drawn over the live curves.
    if (!mask.empty())
        strokePoints(livePoints(mask, plot), true, 1.2f * s, ui::text.withAlpha(0.65f), kDashThreshold);
    // The separate second and third curves apply only without sources; with sources, each carries
    // its own.
    if (multi.empty())
    {
        if (!third.empty())
            strokePoints(livePoints(third, plot), true, 1.1f * s, ui::third.withAlpha(0.9f));
        if (!second.empty())
            strokePoints(livePoints(second, plot), true, 0.8f * s, ui::bone.withAlpha(0.55f));
    }
}

void SpectrumView::paintOverlays(juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto inner = innerArea(plot);
    const std::vector<double>& ref = multi.empty() ? db : multi.front().main;
    if (hover > 0.0 && !ref.empty())
    {
        // The tilt is added, so the readout shows the level as drawn and the dot sits on the
        // curve.
        const double value = gv::valueAtFrequency(hz, ref, hover) + v.slope * std::log2(hover / 1000.0);
        const gv::PlotAxes a = axes();
        const float x = xOf(hover, plot.getX(), plot.getWidth());
        const float y =
            plot.getY() +
            plot.getHeight() * static_cast<float>(std::clamp((a.top - value) / (a.top - a.bottom), 0.0, 1.0));
        g.setColour(ui::text.withAlpha(0.35f));
        g.fillRect(juce::Rectangle<float>(x, plot.getY(), 1.0f, plot.getHeight()));
        g.setColour(multi.empty() ? ui::live : multiColour(multi.front().source));
        g.fillEllipse(x - 3.0f, y - 3.0f, 6.0f, 6.0f);

        const juce::String label =
            readoutHz(hover, 0) + "   " + ui::noteName(hover) + "   " + ui::fmtDb(value, 1) + " dB";
        const auto font = ui::bold(11.5f);
        const float w = font.getStringWidthFloat(label) + 20.0f;
        // The box goes right of the line and flips to its left when it would overflow the plot. It
        // drops below the zoom badge when the two overlap.
        float bx = x + 10.0f;
        if (bx + w > plot.getRight())
            bx = x - 10.0f - w;
        juce::Rectangle<float> box(bx, plot.getY() + 8.0f, w, 22.0f);
        const auto badge = zoomBadge();
        if (!badge.isEmpty() && box.intersects(badge))
            box.setY(badge.getBottom() + 6.0f);
        g.setColour(ui::bg.withAlpha(0.85f));
        g.fillRoundedRectangle(box, 11.0f);
        g.setColour(ui::text);
        g.setFont(font);
        g.drawText(label, box, juce::Justification::centred, false);
    }

    if (listening)
    {
        // The band spans ±0.72/Q octaves around the listening frequency, widened by a pixel each
        // side. At 1 kHz with Q 4, that is 2^(±0.18), about 883 to 1133 Hz.
        const float x0 =
            xOf(listenHz * std::pow(2.0, -0.72 / listenQuality), plot.getX(), plot.getWidth()) - 1.0f;
        const float x1 =
            xOf(listenHz * std::pow(2.0, 0.72 / listenQuality), plot.getX(), plot.getWidth()) + 1.0f;
        g.setColour(ui::live.withAlpha(0.22f));
        g.fillRect(juce::Rectangle<float>(x0, plot.getY(), x1 - x0, plot.getHeight()));
        g.setColour(ui::live);
        g.fillRect(juce::Rectangle<float>(xOf(listenHz, plot.getX(), plot.getWidth()), plot.getY(), 1.0f,
                                          plot.getHeight()));
        g.setFont(ui::bold(10.5f));
        g.drawText(say("LISTENING ", "ESCUCHANDO ") + readoutHz(listenHz, 1) +
                       juce::String(juce::CharPointer_UTF8("  \xc2\xb7  ")) + ui::noteName(listenHz) +
                       juce::String(juce::CharPointer_UTF8("  \xc2\xb7  Q ")) +
                       juce::String(juce::roundToInt(listenQuality)),
                   inner, juce::Justification::topLeft, false);
        g.setColour(ui::textDim);
        g.setFont(ui::plain(10.0f));
        g.drawText(
            say("click another to switch  \xc2\xb7  wheel = Q  \xc2\xb7  Shift + click or Esc = stop",
                "clic en otra para cambiar  \xc2\xb7  rueda = Q  \xc2\xb7  Shift + clic o Esc = parar"),
            inner.withTrimmedTop(16.0f), juce::Justification::topLeft, false);
    }

    // Resonance marks show only with the auditory model, clipped to the plot, 7 px above each
    // point. An audible one is filled; any other gets a ring.
    if (!mask.empty())
    {
        {
            juce::Graphics::ScopedSaveState clip(g);
            g.reduceClipRegion(plot.toNearestInt());
            for (const gv::Resonance& r : resonances)
            {
                const float x = xOf(r.hz, plot.getX(), plot.getWidth());
                const float y = yOf(r.db, r.hz, plot) - 7.0f;
                if (r.audible)
                {
                    g.setColour(ui::live);
                    g.fillEllipse(x - 3.5f, y - 3.5f, 7.0f, 7.0f);
                }
                else
                {
                    g.setColour(ui::text.withAlpha(0.6f));
                    g.drawEllipse(x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.2f);
                }
            }
        }
    }
}

juce::String SpectrumView::modelCaption() const
{
    return say("AUDITORY MODEL  \xc2\xb7  \xe2\x97\x8f audible resonance  \xc2\xb7  \xe2\x97\x8b probably "
               "masked  \xc2\xb7  line: threshold; when in doubt, Shift + click",
               "MODELO AUDITIVO  \xc2\xb7  \xe2\x97\x8f resonancia que se oye  \xc2\xb7  \xe2\x97\x8b "
               "probablemente tapada  \xc2\xb7  l\xc3\xadnea: umbral; ante la duda, Shift + clic");
}

juce::Rectangle<float> SpectrumView::captionArea(juce::Rectangle<float> inner) const
{
    // The text as wide as it is, with the band's soft edge and a pixel for the antialiasing all round.
    const auto font = ui::bold(10.0f);
    // Expanded by 9 and 5: the outer band's 8 and 4 plus a pixel for antialiasing.
    return juce::Rectangle<float>(inner.getX(), inner.getBottom() - font.getHeight(),
                                  measure(font, modelCaption()), font.getHeight())
        .expanded(9.0f, 5.0f);
}

void SpectrumView::paintModelCaption(juce::Graphics& g, juce::Rectangle<float> inner)
{
    const juce::String text = modelCaption();
    const auto font = ui::bold(10.0f);

    // The curves and the threshold run through the bottom of the plot: a band of the panel colour, denser
    // behind the text than at its soft edge, keeps the caption readable over any of them.
    const juce::Rectangle<float> line(
        inner.getX(), inner.getBottom() - font.getHeight(),
        std::min(measure(font, modelCaption()), std::max(inner.getWidth(), 0.0f)), font.getHeight());
    // Two rounded bands, a wide faint one and a tight denser one, each with a radius of half its
    // height for round ends.
    for (const auto& [dx, dy, alpha] : {std::tuple{8.0f, 4.0f, 0.4f}, std::tuple{4.0f, 1.5f, 0.85f}})
    {
        const auto band = line.expanded(dx, dy);
        g.setColour(ui::panel.withAlpha(alpha));
        gv::OverlayLayer::fillRoundedRectangle(g, band, band.getHeight() * 0.5f);
    }

    g.setColour(ui::textDim);
    g.setFont(font);
    gv::OverlayLayer::drawText(g, text, inner, juce::Justification::bottomLeft, false);
}

juce::Rectangle<float> SpectrumView::legendArea() const
{
    // Everything paintLegend may draw, computed the same way it is drawn, plus a pixel for
    // antialiasing.
    juce::Rectangle<float> area;
    for (int i = 0; i < static_cast<int>(multi.size()); ++i)
        area = area.getUnion(multiRow(i));
    int more = 0;
    juce::Rectangle<float> moreRect;
    for (const LegendEntry& e : legendEntries(&more, &moreRect))
        area = area.getUnion(e.rect);
    if (more > 0)
        area = area.getUnion(moreRect);
    return area.expanded(1.0f);
}

void SpectrumView::paintLegend(juce::Graphics& g)
{
    const auto font = ui::plain(10.5f);
    g.setFont(font);
    for (int i = 0; i < static_cast<int>(multi.size()); ++i)
    {
        const auto r = multiRow(i);
        const int source = multi[static_cast<size_t>(i)].source;
        g.setColour(ui::bg.withAlpha(0.7f));
        gv::OverlayLayer::fillRoundedRectangle(g, r, 3.0f);
        g.setColour(multiColour(source));
        g.fillRect(r.getX() + 8.0f, r.getCentreY() - 4.5f, 9.0f, 9.0f);
        g.setColour(ui::text);
        gv::OverlayLayer::drawText(
            g,
            source == 0 ? say("STEREO", "ESTÉREO")
                        : juce::String(gv::kSourceTokens[static_cast<size_t>(std::clamp(source, 0, 5))]),
            juce::Rectangle<float>(r.getX() + 23.0f, r.getY(), r.getWidth() - 27.0f, r.getHeight()),
            juce::Justification::centredLeft, false);
    }

    int more = 0;
    juce::Rectangle<float> moreRect;
    const auto entries = legendEntries(&more, &moreRect);
    // A capture's dot pulses at sin(2π·2·t), two cycles a second, with alpha between 0.3 and 1.
    const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    for (const LegendEntry& e : entries)
    {
        const gv::Trace* tr = curveOf(e.ref);
        const gv::Trace* row = curveOf({e.ref.row, -1});
        // An entry whose curve or row is hidden keeps its place, with a faded swatch and dim text.
        const bool shown = tr != nullptr && tr->visible && row != nullptr && row->visible;
        const auto& r = e.rect;
        g.setColour(ui::bg.withAlpha(0.7f));
        gv::OverlayLayer::fillRoundedRectangle(g, r, 3.0f);
        if (captureRef == e.ref)
        {
            const double p = 0.5 + 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 2.0 * t);
            g.setColour(ui::brick.withAlpha(static_cast<float>(0.3 + 0.7 * p)));
            g.fillEllipse(r.getX() + 2.0f, r.getCentreY() - 2.5f, 5.0f, 5.0f);
        }
        g.setColour(refColour(e.ref).withAlpha(shown ? 1.0f : 0.35f));
        g.fillRect(r.getX() + 8.0f, r.getCentreY() - 4.5f, 9.0f, 9.0f);
        g.setColour(shown ? ui::text : ui::textDim);
        gv::OverlayLayer::drawText(
            g, legendName(e.ref),
            juce::Rectangle<float>(r.getX() + 23.0f, r.getY(), r.getWidth() - 27.0f, r.getHeight()),
            juce::Justification::centredLeft, false);
    }
    if (more > 0)
    {
        g.setColour(ui::bg.withAlpha(0.7f));
        gv::OverlayLayer::fillRoundedRectangle(g, moreRect, 3.0f);
        g.setColour(ui::textDim);
        gv::OverlayLayer::drawText(g, "+" + juce::String(more) + say(" more", " más"), moreRect,
                                   juce::Justification::centred, false);
    }
}

//==============================================================================
double SpectrumView::pressFrequency(float x) const
{
    const auto plot = plotArea();
    // The inverse of xOf, under the current axes.
    return gv::axisHz(axes(), x, plot.getX(), plot.getWidth());
}

const SpectrumView::LegendEntry* SpectrumView::entryAt(const std::vector<LegendEntry>& entries,
                                                       juce::Point<float> p) const
{
    // The first entry containing the point wins.
    for (const LegendEntry& e : entries)
        if (e.rect.contains(p))
            return &e;
    return nullptr;
}

void SpectrumView::mouseMove(const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    // Outside the plot, the hover frequency is −1, which hides the readout; every move forces a
    // new render.
    hover = plot.contains(e.position) ? pressFrequency(e.position.x) : -1.0;
    redraw();
}

void SpectrumView::mouseExit(const juce::MouseEvent&)
{
    hover = -1.0;
    redraw();
}

void SpectrumView::grab(const LegendEntry& entry, juce::Point<float> p)
{
    const gv::Trace* t = curveOf(entry.ref);
    // Only a press: the drag starts in dragLegend once the pointer moves more than 3 px, and the
    // direction sets legendMode.
    grabbed = entry.ref;
    pressPoint = p;
    lastX = p.x;
    lastY = p.y;
    startOffset = t != nullptr ? t->offset : 0.0;
    dragOffset = startOffset;
    dragOpacity = t != nullptr ? t->opacity : 1.0;
    legendMode = 0;
    dragging = false;
}

void SpectrumView::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Hit tests run in drawing order from the top: source swatches, then the strip's pickers, then
    // the plot.
    for (int i = 0; i < static_cast<int>(multi.size()); ++i)
    {
        const auto row = multiRow(i);
        if (juce::Rectangle<float>(row.getX() + 6.0f, row.getCentreY() - 6.5f, 13.0f, 13.0f).contains(p))
        {
            showMultiMenu(i);
            return;
        }
    }
    if (stripActive())
    {
        if (deltaRangePick().contains(p))
        {
            showRangeMenu();
            return;
        }
        for (const bool b : {false, true})
            if (deltaPick(b).contains(p))
            {
                showDeltaMenu(b);
                return;
            }
    }

    const auto plot = plotArea();
    if (!plot.contains(p))
        return;
    // Middle button zooms (1), right button pans (2). Both work from the axes at the press, stored
    // here.
    dragMode = e.mods.isMiddleButtonDown() ? 1 : e.mods.isRightButtonDown() ? 2 : 0;
    dragZoom = axes();
    pressPoint = p;
    if (dragMode != 0)
        return;
    if (zoomBadge().contains(p))
    {
        zoomOff();
        return;
    }
    int more = 0;
    juce::Rectangle<float> moreRect;
    const auto entries = legendEntries(&more, &moreRect);
    if (const LegendEntry* entry = entryAt(entries, p))
    {
        grab(*entry, p);
        return;
    }
    if (more > 0 && moreRect.contains(p))
    {
        if (onOpenTraces)
            onOpenTraces();
        return;
    }
    // The pressed frequency snaps to a peak of db. Shift toggles listening, a plain click while
    // listening retunes, and otherwise the restart callback fires.
    const double snapped = gv::snapToPeak(hz, db, pressFrequency(p.x));
    if (e.mods.isShiftDown())
    {
        if (listening)
            stopListening();
        else
            startListening(snapped);
    }
    else if (listening)
    {
        startListening(snapped);
    }
    else if (onRestart)
    {
        onRestart();
    }
}

void SpectrumView::dragLegend(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (!dragging)
    {
        // Moves of 3 px or less, rounded, do not start a drag, so a plain click stays a click.
        if (juce::roundToInt(p.getDistanceFrom(pressPoint)) <= 3)
            return;
        const gv::Trace* t = curveOf(grabbed);
        if (t == nullptr || t->db.empty())
            return;
        dragging = true;
    }
    gv::Trace* t = editableCurve(grabbed);
    if (t == nullptr || t->db.empty())
        return;
    if (legendMode == 0)
        legendMode = std::abs(p.x - pressPoint.x) > std::abs(p.y - pressPoint.y) ? 2 : 1;

    if (legendMode == 2)
    {
        // 200 px sideways change opacity by 0.85, and Shift makes it a quarter of that: 40 px
        // right adds 0.17. It stays between 0.15 and 1.
        dragOpacity += (p.x - lastX) / 200.0 * 0.85 * (e.mods.isShiftDown() ? 0.25 : 1.0);
        dragOpacity = std::clamp(dragOpacity, 0.15, 1.0);
        t->opacity = std::round(dragOpacity * 100.0) / 100.0;
        backdropDirty = true;
        redraw();
    }
    else if (!isStarRow(grabbed))
    {
        const gv::PlotAxes a = axes();
        const auto plot = plotArea();
        // One pixel moves the offset by the level span over the plot height: 60 dB over 300 px is
        // 0.2 dB, and Shift makes it a tenth. It stays within ±24 dB in steps of 0.1, and only a
        // change is passed on.
        double offset = dragOffset - (p.y - lastY) * (a.top - a.bottom) / std::max(1.0f, plot.getHeight()) *
                                         (e.mods.isShiftDown() ? 0.1 : 1.0);
        offset = std::round(std::clamp(offset, -24.0, 24.0) * 10.0) / 10.0;
        const bool changed = offset != dragOffset;
        dragOffset = offset;
        if (changed)
        {
            t->offset = offset;
            backdropDirty = true;
            stripDirty = true;
            if (onOffset)
                onOffset(grabbed, offset);
            redraw();
        }
    }
    // Positions are kept each event, so every step is measured from the last one.
    lastX = p.x;
    lastY = p.y;
}

void SpectrumView::mouseDrag(const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    const float dx = e.position.x - pressPoint.x;
    const float dy = e.position.y - pressPoint.y;
    if (dragMode == 1)
    {
        // 120 px right zooms frequency by e, about 2.72; moving up does the same for level. It is
        // measured from the press and applied to the axes at the press, so it does not compound.
        zoomAround(pressPoint, std::exp(dx / 120.0), std::exp(-dy / 120.0), dragZoom);
        return;
    }
    if (dragMode == 2)
    {
        const gv::PlotAxes z = gv::panZoom(dx, dy, plot.getWidth(), plot.getHeight(), dragZoom,
                                           {v.freqLo, v.freqHi, v.rangeLo, v.rangeHi});
        zoomTo(z.lo, z.hi, z.bottom, z.top);
        return;
    }
    // A grabbed legend entry takes the drag before listening does.
    if (grabbed.row >= 0)
    {
        dragLegend(e);
        return;
    }
    if (listening)
    {
        // Dragging while listening retunes to the peak under the pointer, held inside the plot.
        const float x = std::clamp(e.position.x, plot.getX(), plot.getRight());
        const double f = gv::snapToPeak(hz, db, pressFrequency(x));
        if (f != listenHz)
        {
            listenHz = f;
            if (onListen)
                onListen(true, listenHz, listenQuality);
            redraw();
        }
    }
}

void SpectrumView::mouseUp(const juce::MouseEvent& e)
{
    dragMode = 0;
    if (grabbed.row < 0)
        return;
    const gv::TraceRef ref = grabbed;
    if (dragging)
    {
        // Releasing a drag hands the final value to the store: the opacity, rounded, or an offset
        // commit.
        if (legendMode == 2)
        {
            if (onOpacity)
                onOpacity(ref, std::round(100.0 * dragOpacity) / 100.0);
        }
        else if (legendMode == 1 && !isStarRow(ref))
        {
            if (onCommit)
                onCommit(ref);
        }
    }
    else if (e.getNumberOfClicks() == 1 && !e.mods.isShiftDown())
    {
        // A single click toggles visibility 400 ms later, unless a double-click bumped clicks in
        // between. The weak reference skips the call if the view is gone by then; a Shift-click
        // does nothing.
        const int count = clicks;
        juce::Timer::callAfterDelay(400,
                                    [safe = juce::WeakReference<SpectrumView>(this), ref, count]
                                    {
                                        if (safe != nullptr && safe->clicks == count && safe->onToggleVisible)
                                            safe->onToggleVisible(ref);
                                    });
    }
    grabbed = {-1, -1};
    dragging = false;
    legendMode = 0;
    redraw();
}

void SpectrumView::mouseDoubleClick(const juce::MouseEvent& e)
{
    ++clicks;
    const auto p = e.position;
    int more = 0;
    juce::Rectangle<float> moreRect;
    const auto entries = legendEntries(&more, &moreRect);
    if (const LegendEntry* entry = entryAt(entries, p))
    {
        const gv::TraceRef ref = entry->ref;
        // Resetting the offset to 0 applies to curves with data that are not the starred row, and
        // commits it at once.
        gv::Trace* t = editableCurve(ref);
        if (t != nullptr && !t->db.empty() && !isStarRow(ref))
        {
            t->offset = 0.0;
            backdropDirty = true;
            stripDirty = true;
            if (onOffset)
                onOffset(ref, 0.0);
            if (onCommit)
                onCommit(ref);
            redraw();
        }
        return;
    }
    // A double-click elsewhere on the plot, not on the "more" entry and not with right or middle
    // button, ends the zoom.
    if (plotArea().contains(p) && !(more > 0 && moreRect.contains(p)) && !e.mods.isRightButtonDown() &&
        !e.mods.isMiddleButtonDown())
        zoomOff();
}

void SpectrumView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // While listening, the wheel sets Q wherever the pointer is.
    if (listening)
    {
        if (wheel.deltaY == 0.0f)
            return;
        listenQuality = gv::nextListenQ(listenQuality, wheel.deltaY > 0.0f);
        if (onListen)
            onListen(true, listenHz, listenQuality);
        redraw();
        return;
    }
    if (!plotArea().contains(e.position))
    {
        Component::mouseWheelMove(e, wheel);
        return;
    }
    // deltaY is scaled by 1/0.46875 and clamped to ±3, then 1.25 is raised to it: a deltaY of
    // 0.46875 zooms by 1.25. Ctrl zooms level, otherwise frequency.
    const double d = std::clamp(wheel.deltaY / 0.46875, -3.0, 3.0);
    if (d == 0.0)
        return;
    const double factor = std::pow(1.25, d);
    if (e.mods.isCtrlDown())
        zoomAround(e.position, 1.0, factor, axes());
    else
        zoomAround(e.position, factor, 1.0, axes());
}

//==============================================================================
juce::String SpectrumView::tooltipAt(juce::Point<float> p) const
{
    // Checked in the order mouseDown tests, so each tip matches what a click there would do.
    if (zoomBadge().contains(p))
        return ui::tip(
            "Zoom: solo para mirar, no cambia AJUSTES ni se guarda. Clic: volver a la vista de AJUSTES "
            "(también doble clic en el espectro).",
            "Zoom: just for looking, it doesn't change SETTINGS and isn't saved. Click: back to the "
            "SETTINGS view (or double-click the spectrum).");
    if (stripActive())
    {
        if (deltaRangePick().contains(p))
            return ui::tip(
                "Escala de la franja DELTA. Clic: ±6, ±12, ±24 o ±48 dB. Lo que pasa de la escala se "
                "marca con una raya roja en el borde.",
                "DELTA strip scale. Click: ±6, ±12, ±24 or ±48 dB. Anything beyond the scale is marked "
                "with a red line at the edge.");
        if (deltaPick(false).contains(p) || deltaPick(true).contains(p))
            return ui::tip(
                "A y B de la franja DELTA (A − B). Clic: elegir la mezcla en vivo, una huella o una de "
                "sus secciones (solo las visibles). Por defecto, A = la mezcla en vivo y B = la ★ "
                "referencia. Si A o B se borra o se oculta, la franja vuelve a eso.",
                "A and B of the DELTA strip (A − B). Click: pick the live mix, a trace or one of its "
                "sections (visible ones only). By default, A = the live mix and B = the ★ reference. If "
                "A or B is deleted or hidden, the strip goes back to that.");
        if (stripArea().contains(p))
            return ui::tip(
                "DELTA: A − B por frecuencia, a 1/3 de octava, con B igualada en nivel a A (media de 100 Hz "
                "a 10 "
                "kHz; a la derecha, cuánto). Encima de 0, A tiene más que B en esa zona; debajo, menos. La "
                "mezcla "
                "en vivo es la media de lo que ha sonado en los últimos ~30 s. Líneas en 0 y ±6 dB; la "
                "franja "
                "llega a ±12 dB y lo que pasa de ±12 dB se marca en el borde con una raya roja.\nSigue al "
                "día con "
                "CONGELAR puesto.",
                "DELTA: A − B per frequency, at 1/3 octave, with B matched to A in level (average from 100 "
                "Hz to "
                "10 kHz; how much is on the right). Above 0, A has more than B in that area; below, less. "
                "The live "
                "mix is the average of what has played over the last ~30 s. Lines at 0 and ±6 dB; the strip "
                "reaches ±12 dB, and beyond ±12 dB is marked at the edge with a red stroke.\nIt keeps "
                "updating "
                "while FREEZE is on.");
    }
    for (int i = 0; i < static_cast<int>(multi.size()); ++i)
    {
        const auto row = multiRow(i);
        if (juce::Rectangle<float>(row.getX() + 6.0f, row.getCentreY() - 6.5f, 13.0f, 13.0f).contains(p))
            return ui::tip("Clic: cambiar el color de esta fuente", "Click: change this source's colour");
    }
    int more = 0;
    juce::Rectangle<float> moreRect;
    const auto entries = legendEntries(&more, &moreRect);
    if (more > 0 && moreRect.contains(p))
        return ui::tip("Hay más huellas y secciones de las que caben en la leyenda. Clic: abrir HUELLAS.",
                       "There are more traces and sections than fit in the legend. Click: open TRACES.");
    if (const LegendEntry* entry = entryAt(entries, p))
    {
        if (entry->ref.section >= 0)
            return ui::tip(
                "Clic: mostrar u ocultar la sección. Arrastra el nombre arriba o abajo para desplazarla "
                "en dB (Shift = fino); doble clic: vuelve a 0 dB. Se ve si su huella está visible.",
                "Click: show or hide the section. Drag the name up or down to offset it in dB (Shift = "
                "fine); double-click: back to 0 dB. It shows while its trace is visible.");
        return ui::tip(
            "Clic: mostrar u ocultar la huella. Arrastra el nombre arriba o abajo para desplazarla en dB "
            "(Shift = fino); doble clic: vuelve a 0 dB. Arrastra a izquierda o derecha para cambiar la "
            "opacidad. La ★ referencia se iguala sola: no se mueve arriba ni abajo, pero su opacidad sí "
            "se arrastra.",
            "Click: show or hide the trace. Drag the name up or down to offset it in dB (Shift = fine); "
            "double-click: back to 0 dB. Drag left or right to change the opacity. The ★ reference is "
            "matched automatically: it can't be moved up or down, but its opacity can be dragged.");
    }
    // Otherwise, whatever tooltip was set on the view.
    return const_cast<SpectrumView*>(this)->SettableTooltipClient::getTooltip();
}

juce::String SpectrumView::getTooltip()
{
    // The tip depends on where the pointer is now.
    return tooltipAt(getMouseXYRelative().toFloat());
}

bool SpectrumView::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Only the first file is checked, and only when a canLoad test is set.
    return canLoad && !files.isEmpty() && canLoad(juce::File(files[0]));
}

void SpectrumView::filesDropped(const juce::StringArray& files, int, int)
{
    if (!files.isEmpty() && onFileDropped)
        onFileDropped(juce::File(files[0]));
}

//==============================================================================
float SpectrumView::measure(const juce::Font& font, const juce::String& text) const
{
    // Widths are cached by text, height and boldness. On a miss the next slot in turn is
    // overwritten, so the cache holds the most recent measurements.
    const float height = font.getHeight();
    const bool bold = font.isBold();
    for (const MeasuredText& m : measured)
        if (m.height == height && m.bold == bold && m.text == text)
            return m.width;
    MeasuredText& slot = measured[measuredNext];
    measuredNext = (measuredNext + 1) % measured.size();
    slot = {text, height, bold, font.getStringWidthFloat(text)};
    return slot.width;
}

std::unique_ptr<juce::Drawable> SpectrumView::menuSwatch(juce::Colour c, bool ticked)
{
    // A 12 px swatch, with a 2 px border when ticked.
    juce::Image image(juce::Image::ARGB, 12, 12, true);
    {
        juce::Graphics g(image);
        g.fillAll(c);
        if (ticked)
        {
            g.setColour(ui::bone);
            g.drawRect(0, 0, 12, 12, 2);
        }
    }
    auto d = std::make_unique<juce::DrawableImage>();
    d->setImage(image);
    return d;
}

void SpectrumView::showMultiMenu(int index)
{
    const int source = multi[static_cast<size_t>(index)].source;
    // Palette items 1 to 8 pick trace colours 0 to 7, and item 100 picks the theme's own colour
    // (−1). A dismissed menu returns 0 and changes nothing.
    const int k = std::clamp(source, 0, 4);
    const int current = v.multiColours[static_cast<size_t>(k)];
    const auto& theme = gv::themeColours(ui::shownTheme);
    // Shown at a swatch, away from any component that would lend it a look: the view's own is passed.
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    for (int i = 1; i <= 8; ++i)
    {
        juce::PopupMenu::Item item{juce::String(i)};
        item.itemID = i;
        item.isTicked = current != -1 && (current & 7) == i - 1;
        item.image = menuSwatch(theme.trace[i - 1], item.isTicked);
        menu.addItem(std::move(item));
    }
    menu.addSeparator();
    juce::PopupMenu::Item themeItem(say("Theme colour", "Color del tema"));
    themeItem.itemID = 100;
    themeItem.isTicked = current == -1;
    themeItem.image = menuSwatch(theme.multi[k], themeItem.isTicked);
    menu.addItem(std::move(themeItem));

    const auto row = multiRow(index);
    const auto at =
        localAreaToGlobal(juce::Rectangle<float>(row.getX() + 6.0f, row.getCentreY() - 6.5f, 13.0f, 13.0f));
    // Asynchronous: the weak reference skips the callback if the view is gone by then.
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetScreenArea(at.toNearestInt()).withStandardItemHeight(24),
        [safe = juce::WeakReference<SpectrumView>(this), k](int id)
        {
            if (safe != nullptr && id > 0 && safe->onMultiColour)
                safe->onMultiColour(k, id == 100 ? -1 : id - 1);
        });
}
