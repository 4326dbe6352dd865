// The delta strip of the spectrum view: A - B per frequency with B matched to A in level, its header
// with the A and B pick boxes, the scale box and the level match.

#include "SpectrumView.h"

#include "SectionTone.h"
#include "Themes.h"
#include "traces/DeltaStrip.h"
#include "traces/TraceGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{

/** The part of the strip the curve and its scale use: all of it below the 18-pixel header. */
juce::Rectangle<float> curveArea(juce::Rectangle<float> strip)
{
    // The min keeps the rectangle valid on a strip shorter than the header: the curve area is then
    // empty.
    return strip.withTrimmedTop(std::min(18.0f, strip.getHeight()));
}

juce::String say(const char* en, const char* es)
{
    // Both texts are taken as UTF-8 bytes, so non-ASCII characters in either language decode
    // correctly.
    return juce::String(juce::CharPointer_UTF8(ui::langEn() ? en : es));
}

juce::String deltaRangeText(int r)
{
    return juce::String(juce::CharPointer_UTF8("\xc2\xb1")) + juce::String(r) +
           juce::String(juce::CharPointer_UTF8(" dB \xe2\x96\xbe"));
}

/** A colour that reads on the panel: brighter on dark themes, darker when itself bright on light ones. */
juce::Colour readable(juce::Colour c)
{
    // A panel of perceived brightness 0.5 or less counts as dark, and every colour is then
    // lightened. On a light panel only colours that are bright themselves get darkened.
    if (ui::perceivedBrightness(ui::panel) <= 0.5f)
        return c.brighter(0.3f);
    if (ui::perceivedBrightness(c) > 0.5f)
        return c.darker(0.6f);
    return c;
}

// The pointer points into rows and is only valid until rows is changed.
const gv::Trace* firstStarRow(const std::vector<gv::Trace>& rows)
{
    for (const gv::Trace& t : rows)
        if (t.reference)
            return &t;
    return nullptr;
}

int lastStarRow(const std::vector<gv::Trace>& rows)
{
    // Walks down from the last index, so an empty rows returns -1 without entering the loop.
    for (int r = static_cast<int>(rows.size()); r-- > 0;)
        if (rows[static_cast<size_t>(r)].reference)
            return r;
    return -1;
}

} // namespace

juce::Rectangle<float> SpectrumView::stripArea() const
{
    // Empty when the strip is off; every strip painter returns at once on an empty rectangle, so
    // nothing of the strip is drawn.
    if (!stripActive())
        return {};
    const auto f = fullArea();
    // The strip takes the bottom of the full area, at most 90 pixels tall.
    const float h = std::min(f.getHeight(), 90.0f);
    return {f.getX(), f.getBottom() - h, f.getWidth(), h};
}

juce::String SpectrumView::deltaPickText(bool b) const
{
    const gv::DeltaPair p = pairInUse();
    const gv::TraceRef ref = b ? p.b : p.a;
    juce::String name;
    if (ref.isLive())
    {
        name = say("LIVE MIX", "MEZCLA EN VIVO");
    }
    else if (ref.isStar())
    {
        const int star = lastStarRow(rows);
        // The star operand is named after the last row marked as reference, or a placeholder when
        // no row carries the mark.
        name = star >= 0 ? legendName({star, -1}) : say("\xe2\x98\x85 none", "\xe2\x98\x85 \xe2\x80\x94");
    }
    else if (ref.section < 0)
    {
        name = legendName(ref);
    }
    else
    {
        // A section is named after its row followed by its own name.
        name =
            legendName({ref.row, -1}) + juce::String(juce::CharPointer_UTF8(" \xc2\xb7 ")) + legendName(ref);
    }
    return juce::String(b ? "B  " : "A  ") + name + juce::String(juce::CharPointer_UTF8(" \xe2\x96\xbe"));
}

juce::Rectangle<float> SpectrumView::deltaPick(bool b) const
{
    const auto strip = stripArea();
    if (strip.isEmpty())
        return {};
    const auto font = ui::bold(10.0f);
    // A's width is always computed, even when B is asked for, because B is placed 18 pixels right
    // of A's box. The gap is where paintStripHeader draws the operator sign. Each box is capped at
    // a third of the strip.
    const float aw = std::min(measure(font, deltaPickText(false)) + 22.0f, strip.getWidth() / 3.0f);
    const juce::Rectangle<float> a(strip.getX(), strip.getY() + 1.0f, aw, 16.0f);
    if (!b)
        return a;
    const float bw = std::min(measure(font, deltaPickText(true)) + 22.0f, strip.getWidth() / 3.0f);
    return {a.getRight() + 18.0f, a.getY(), bw, 16.0f};
}

juce::Rectangle<float> SpectrumView::deltaRangePick() const
{
    const auto strip = stripArea();
    if (strip.isEmpty())
        return {};
    // Measured with 48, the widest of the offered ranges, so the box keeps its width when the
    // range changes. It sits at the right end of the header.
    const float w = measure(ui::bold(10.0f), deltaRangeText(48)) + 12.0f;
    return {strip.getRight() - w, strip.getY() + 1.0f, w, 16.0f};
}

juce::Colour SpectrumView::deltaColour(gv::TraceRef ref) const
{
    const auto& theme = gv::themeColours(ui::shownTheme);
    if (ref.isStar())
    {
        // The star takes the palette colour of the first reference row, with the index masked into
        // the theme's eight trace colours. Without such a row it uses the live colour.
        const gv::Trace* star = firstStarRow(rows);
        return star != nullptr ? theme.trace[star->colour & 7] : ui::live;
    }
    // A reference that resolves to no curve is drawn in the live colour.
    if (curveOf(ref) == nullptr)
        return ui::live;
    return refColour(ref);
}

void SpectrumView::paintStripScale(juce::Graphics& g, juce::Rectangle<float> strip)
{
    if (strip.isEmpty())
        return;
    const gv::PlotAxes a = axes();
    // A range of 0 or less is treated as 1, which keeps stripY from dividing by zero.
    const double r = std::max(1, v.deltaRange);
    const auto area = curveArea(strip);
    const auto yAt = [&area, r](double value)
    { return static_cast<float>(gv::stripY(value, r, area.getY(), area.getHeight())); };

    g.setColour(ui::bg.withAlpha(0.55f));
    g.fillRoundedRectangle(strip, 3.0f);

    const bool narrow = gv::narrowAxis(a.lo, a.hi);
    // Same decade logic as the main plot: from 1 Hz on a narrow axis, otherwise from 10 Hz. Lines
    // outside the window are skipped, and multiples 1, 2 and 5 are drawn brighter.
    for (double d = narrow ? 1.0 : 10.0; d <= 10000.0; d *= 10.0)
        for (int m = 1; m <= 9; ++m)
        {
            const double f = m * d;
            if (f < a.lo || f > a.hi)
                continue;
            g.setColour(ui::live.withAlpha(m == 1 || m == 2 || m == 5 ? 0.08f : 0.035f));
            g.fillRect(juce::Rectangle<float>(std::floor(xOf(f, area.getX(), area.getWidth())), area.getY(),
                                              1.0f, area.getHeight()));
        }

    g.setFont(ui::plain(10.0f));
    for (const double value : {r / 2.0, 0.0, -r / 2.0})
    {
        // Flooring puts each one-pixel line on a whole pixel.
        const float y = std::floor(yAt(value));
        g.setColour(ui::live.withAlpha(value == 0.0 ? 0.35f : 0.12f));
        g.fillRect(juce::Rectangle<float>(area.getX(), y, area.getWidth(), 1.0f));
        g.setColour(ui::textDim);
        // The positive line reads "+" and the integer half-range, so r 12 gives "+6". The labels
        // sit in a 30-pixel column at the component's left edge.
        g.drawText(value > 0.0 ? "+" + juce::String(static_cast<int>(r / 2.0)) : ui::fmtDb(value, 0),
                   juce::Rectangle<float>(0.0f, y - 7.0f, 30.0f, 14.0f), juce::Justification::centredRight,
                   false);
    }
}

void SpectrumView::paintStripCurve(juce::Image& target, juce::Rectangle<float> strip, float scale)
{
    if (strip.isEmpty())
        return;
    const gv::PlotAxes a = axes();
    const double r = std::max(1, v.deltaRange);
    const auto area = curveArea(strip);
    const gv::DeltaPair p = pairInUse();
    // The values come from stripCurve, which also writes the level offset given to B into
    // stripMatched for the header. paintStripBars and paintStripHeader reuse both, so this method
    // must run first in a paint to keep them current.
    if (stripDirty)
    {
        // Only new live data, rows or a new pair change the curve; repaints for the pointer reuse it.
        stripMatched = 0.0;
        stripValues = gv::stripCurve(rows, p, liveAvg, liveSeconds, &stripMatched);
        stripDirty = false;
    }
    if (stripValues.empty())
        return;
    const float zero = static_cast<float>(gv::stripY(0.0, r, area.getY(), area.getHeight()));

    // Each run of points inside the axis: its curve, filled towards the zero line in A's colour above it
    // and B's below it, then the line.
    const int n = std::min(static_cast<int>(stripValues.size()), gv::kGridPoints);
    px.resize(static_cast<size_t>(gv::kGridPoints));
    py.resize(static_cast<size_t>(gv::kGridPoints));
    // The extra step at j == n always ends the last run. A point without data or outside the
    // frequency window also ends a run. Valid points 0..4, a gap at 5 and valid 6..9 call run(5)
    // and then run(4).
    const auto forEachRun = [&](auto&& run)
    {
        int count = 0;
        for (int j = 0; j <= n; ++j)
        {
            const double f = j < n ? gv::gridFrequency(j) : 0.0;
            if (j < n && gv::hasData(stripValues[static_cast<size_t>(j)]) && f >= a.lo && f <= a.hi)
            {
                px[static_cast<size_t>(count)] = xOf(f, area.getX(), area.getWidth());
                py[static_cast<size_t>(count)] = static_cast<float>(
                    gv::stripY(stripValues[static_cast<size_t>(j)], r, area.getY(), area.getHeight()));
                ++count;
                continue;
            }
            if (count > 0)
                run(count);
            count = 0;
        }
    };
    aimPixels(target, area, scale);
    // The rectangle is rounded to whole logical pixels before scaling, so at scale 2 a height of
    // 35.6 becomes 36 and then 72 device pixels.
    const auto device = [scale](juce::Rectangle<float> part)
    { return (part.toNearestInt().toFloat() * scale).toNearestInt(); };
    clearTops();
    forEachRun([this](int count) { addTops(count); });
    // The fill above the zero line is bounded by the zero row, and the fill below starts at it, so
    // the two never overlap.
    const auto upper = device({area.getX(), area.getY(), area.getWidth(), zero - area.getY()});
    const auto lower = device({area.getX(), zero, area.getWidth(), area.getBottom() - zero});
    // Live operands are filled lighter (0.35) than stored traces (0.45).
    const juce::Colour colourA = deltaColour(p.a).withAlpha(p.a.isLive() ? 0.35f : 0.45f);
    const juce::Colour colourB = deltaColour(p.b).withAlpha(p.b.isLive() ? 0.35f : 0.45f);
    {
        // The block ends the direct pixel access before the line is stroked onto the same image.
        juce::Image::BitmapData data(target, juce::Image::BitmapData::readWrite);
        gv::fillBelow(data, upper, pixelArea.getX(), tops.data(), {colourA, colourA, 0.0f, 1.0f});
        // Both fills share one tops array; entries holding INT_MAX are rewritten to kNoTopAbove,
        // the marker fillAbove is given for them.
        std::replace(tops.begin(), tops.end(), INT_MAX, gv::kNoTopAbove);
        gv::fillAbove(data, lower, pixelArea.getX(), tops.data(), {colourB, colourB, 0.0f, 1.0f});
    }
    // The line may spill past the curve area by half its width, as far as the strip goes.
    aimPixels(target, strip, scale);
    forEachRun([this](int count) { strokePoints(count, true, 1.3f * ui::lineScale, ui::bone); });
}

void SpectrumView::paintStripBars(juce::Graphics& g, juce::Rectangle<float> strip)
{
    if (strip.isEmpty())
        return;
    const gv::PlotAxes a = axes();
    const double r = std::max(1, v.deltaRange);
    const auto area = curveArea(strip);
    const int n = std::min(static_cast<int>(stripValues.size()), gv::kGridPoints);

    if (!stripValues.empty())
    {
        // Values beyond the scale: a bar 3 pixels thick on the edge, so they never read as exactly +-r.
        g.setColour(ui::brick);
        // The sign +1 pass marks values above +r along the top edge, and -1 marks those below -r
        // along the bottom.
        for (const int sign : {1, -1})
        {
            const float edge = sign > 0 ? area.getY() : area.getBottom() - 3.0f;
            float first = 0.0f, last = 0.0f;
            bool open = false;
            for (int j = 0; j <= n; ++j)
            {
                const double f = j < n ? gv::gridFrequency(j) : 0.0;
                const double value = j < n ? stripValues[static_cast<size_t>(j)] : gv::kNoData;
                // With r 12, values 15, 14, 10 give one bar from the first to the second point,
                // widened by 1.5 pixels each side so a single point still shows.
                const bool beyond = j < n && gv::hasData(value) && f >= a.lo && f <= a.hi && sign * value > r;
                if (beyond)
                {
                    const float x = xOf(f, area.getX(), area.getWidth());
                    if (!open)
                        first = x;
                    last = x;
                    open = true;
                    continue;
                }
                if (open)
                    g.fillRect(juce::Rectangle<float>(first - 1.5f, edge, last - first + 3.0f, 3.0f));
                open = false;
            }
        }
    }
    else
    {
        // Empty values mean the last paintStripCurve produced no curve, so a waiting message takes
        // the curve's place.
        g.setColour(ui::textDim);
        g.setFont(ui::plain(11.0f));
        g.drawText(say("Waiting for audio\xe2\x80\xa6", "Esperando audio\xe2\x80\xa6"), area,
                   juce::Justification::centred, false);
    }
}

void SpectrumView::paintStripHeader(juce::Graphics& g, juce::Rectangle<float> strip)
{
    if (strip.isEmpty())
        return;
    const gv::DeltaPair p = pairInUse();
    // The offset stored by the last paintStripCurve.
    const double matched = stripMatched;
    g.setFont(ui::bold(10.0f));
    const auto operandColour = [this](gv::TraceRef ref)
    {
        if (ref.isLive())
            return ui::text;
        // An operand that deltaRefOk rejects is drawn dimmed, so a pick that no longer resolves
        // stands out.
        return gv::deltaRefOk(rows, ref) ? readable(deltaColour(ref)) : ui::textDim;
    };
    const auto box = [&g](juce::Rectangle<float> b, bool framed)
    {
        g.setColour(ui::bg.withAlpha(0.8f));
        gv::OverlayLayer::fillRoundedRectangle(g, b, 3.0f);
        if (framed)
        {
            g.setColour(ui::live.withAlpha(0.25f));
            gv::OverlayLayer::drawRoundedRectangle(g, b, 3.0f, 1.0f);
        }
    };
    const auto boxA = deltaPick(false), boxB = deltaPick(true);
    for (const bool b : {false, true})
    {
        const auto rect = b ? boxB : boxA;
        box(rect, true);
        g.setColour(operandColour(b ? p.b : p.a));
        gv::OverlayLayer::drawFittedText(
            g, deltaPickText(b),
            juce::Rectangle<float>(rect.getX() + 6.0f, rect.getY(), rect.getWidth() - 12.0f, rect.getHeight())
                .toNearestInt(),
            juce::Justification::centredLeft, 1);
    }
    g.setColour(ui::text);
    gv::OverlayLayer::drawText(
        g, juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")),
        juce::Rectangle<float>(boxA.getRight(), boxA.getY(), boxB.getX() - boxA.getRight(), boxA.getHeight()),
        juce::Justification::centred, false);

    const auto scale = deltaRangePick();
    box(scale, true);
    g.setColour(ui::text);
    gv::OverlayLayer::drawFittedText(
        g, deltaRangeText(v.deltaRange),
        juce::Rectangle<float>(scale.getX() + 4.0f, scale.getY(), scale.getWidth() - 8.0f, scale.getHeight())
            .toNearestInt(),
        juce::Justification::centred, 1, 0.7f);

    if (!stripValues.empty())
    {
        // Offsets above 0.05 get an explicit plus. In Spanish the decimal point becomes a comma.
        juce::String text =
            say("B matched ", "B igualada ") + (matched > 0.05 ? "+" : "") + ui::fmtDb(matched, 1) + " dB";
        if (!ui::langEn())
            text = text.replaceCharacter('.', ',');
        // The readout may use only the room between the B box plus 12 pixels and the range box
        // minus 6. Below 20 pixels it is left out.
        const float w = std::min(measure(g.getCurrentFont(), text) + 12.0f,
                                 scale.getX() - 6.0f - boxB.getRight() - 12.0f);
        if (w >= 20.0f)
        {
            const juce::Rectangle<float> match(scale.getX() - 6.0f - w, boxB.getY(), w, boxB.getHeight());
            box(match, false);
            g.setColour(p.b.isLive() ? ui::text : readable(deltaColour(p.b)));
            gv::OverlayLayer::drawFittedText(g, text,
                                             juce::Rectangle<float>(match.getX() + 4.0f, match.getY(),
                                                                    match.getWidth() - 8.0f,
                                                                    match.getHeight())
                                                 .toNearestInt(),
                                             juce::Justification::centred, 1, 0.7f);
        }
    }
}

void SpectrumView::showRangeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    for (const int r : {6, 12, 24, 48})
    {
        // Each item's ID is the range itself, and its label is the range text cut after " dB",
        // dropping the trailing marker.
        juce::PopupMenu::Item item(deltaRangeText(r).upToLastOccurrenceOf(" dB", true, false));
        item.itemID = r;
        item.isTicked = v.deltaRange == r;
        menu.addItem(std::move(item));
    }
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetScreenArea(localAreaToGlobal(deltaRangePick()).toNearestInt())
                           .withStandardItemHeight(24),
                       [safe = juce::WeakReference<SpectrumView>(this)](int id)
                       {
                           // The weak reference drops the choice if the view is gone by then; an
                           // ID of 0 means the menu was dismissed.
                           if (safe != nullptr && id > 0 && safe->onDeltaRange)
                               safe->onDeltaRange(id);
                       });
}

void SpectrumView::showDeltaMenu(bool b)
{
    const gv::DeltaPair current = pairInUse();
    const gv::TraceRef operand = b ? current.b : current.a;
    // The first reference row at the time the menu opens; picking that whole row for B stores the
    // star instead, so B keeps following the reference mark.
    const int star = [this]
    {
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            if (rows[static_cast<size_t>(r)].reference)
                return r;
        return -1;
    }();

    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    juce::PopupMenu::Item live(say("LIVE MIX", "MEZCLA EN VIVO"));
    live.itemID = 1;
    // The live item is ticked when the operand's row is -2.
    live.isTicked = operand.row == -2;
    live.image = menuSwatch(ui::live, false);
    menu.addItem(std::move(live));
    menu.addSeparator();
    // The whole row r gets 2 + r*(kMaxSections+1), and its section s gets one more than s above
    // that. Row 0 is 2 and its section 0 is 3, and the callback inverts this by division and
    // remainder. ID 1 is live, so the two never clash.
    const auto idOf = [](gv::TraceRef ref) { return 2 + ref.row * (gv::kMaxSections + 1) + ref.section + 1; };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    {
        const gv::Trace& row = rows[static_cast<size_t>(r)];
        // Hidden or empty rows and sections are left out of the menu.
        if (!row.visible || row.db.empty())
            continue;
        juce::PopupMenu::Item item(legendName({r, -1}));
        item.itemID = idOf({r, -1});
        // A whole-row item is also ticked when the operand is the star and this row carries the
        // reference mark.
        item.isTicked = operand == gv::TraceRef{r, -1} || (operand.isStar() && row.reference);
        item.image = menuSwatch(deltaColour({r, -1}), false);
        menu.addItem(std::move(item));
        for (int s = 0; s < static_cast<int>(row.sections.size()); ++s)
        {
            const gv::Trace& sec = row.sections[static_cast<size_t>(s)];
            if (!sec.visible || sec.db.empty())
                continue;
            juce::PopupMenu::Item section(juce::String(juce::CharPointer_UTF8("\xe2\x80\x8b    ")) +
                                          legendName({r, s}));
            section.itemID = idOf({r, s});
            section.isTicked = operand == gv::TraceRef{r, s};
            section.image = menuSwatch(deltaColour({r, s}), false);
            menu.addItem(std::move(section));
        }
    }

    // Row and section indices in the IDs are only valid for the rows at opening time, so a choice
    // made after revision changes is ignored.
    const int64_t openedAt = revision;
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetScreenArea(localAreaToGlobal(deltaPick(b)).toNearestInt())
                           .withStandardItemHeight(24),
                       [safe = juce::WeakReference<SpectrumView>(this), b, current, star, openedAt](int id)
                       {
                           if (safe == nullptr || id <= 0 || safe->revision != openedAt)
                               return;
                           gv::TraceRef chosen = gv::kRefLive;
                           if (id > 1)
                           {
                               const int code = id - 2;
                               chosen = {code / (gv::kMaxSections + 1), code % (gv::kMaxSections + 1) - 1};
                               if (b && chosen.section < 0 && chosen.row == star)
                                   chosen = gv::kRefStar;
                           }
                           // Only the edited side of the pair, as it stood when the menu opened,
                           // is replaced. The view then stores the pair, repaints and reports it.
                           gv::DeltaPair next = current;
                           (b ? next.b : next.a) = chosen;
                           safe->pair = next;
                           safe->redraw();
                           if (safe->onDeltaPair)
                               safe->onDeltaPair(next);
                       });
}
