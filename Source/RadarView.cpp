/*
 * Draws the loudness radar. A ring of wedges, one per slot, reaches outward with the slot's
 * loudness relative to the target. A sweep line marks the write position, an outer arc shows the
 * integrated loudness, and the DR reading sits in the centre. repaintChanges compares a Shown
 * snapshot with the last one drawn, then repaints everything or just the arc's box. paintWedges
 * caches a guide image and a per-pixel slot index under a PictureKey. It recomposes the wedge
 * picture only when the slots, position, target or tolerance change.
 */
#include "RadarView.h"

#include "PicturePixels.h"
#include "Themes.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

/** A point at radius rho and angle a (0 up, clockwise) around (cx, cy). */
juce::Point<float> polar(float cx, float cy, float rho, float a)
{
    return {cx + rho * std::sin(a), cy - rho * std::cos(a)};
}

} // namespace

float RadarView::radiusOf(double lufs, float r) const
{
    // Maps target−24 LU to 0.34·r (the inner circle) and target+9 LU to r, clamped in between.
    // With target −14, −14 LUFS gives 24/33 ≈ 0.727, so the radius is 0.34 + 0.66·0.727 ≈ 0.82·r.
    return r * (0.34f + 0.66f * (float) juce::jlimit(0.0, 1.0, (lufs - target + 24.0) / 33.0));
}

bool RadarView::Shown::operator==(const Shown& o) const
{
    // Every field that shows on screen is compared, so an equal snapshot means nothing visible
    // changed.
    return slots == o.slots && position == o.position && minutes == o.minutes && arcEnd == o.arcEnd &&
           arcTone == o.arcTone && target == o.target && tolerance == o.tolerance && drText == o.drText &&
           drDetail == o.drDetail;
}

juce::String RadarView::drText() const
{
    // Values at or below −99 mean no reading yet, leaving the bare label.
    return dr > -99.0 ? "DR" + ui::fmtNumber(dr, 0) : juce::String("DR");
}

juce::String RadarView::drDetail() const
{
    // Without a reading the detail line shows a fixed placeholder instead of a number.
    return dr > -99.0 ? ui::fmtNumber(dr, 1) : juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
}

RadarView::Arc RadarView::arcOf(double lufs) const
{
    // Near-silence gives the default Arc; paint draws an arc only when its tone is nonzero.
    if (lufs <= -70.0)
        return {};
    // Rounding to 0.01 LU means a move smaller than that step leaves the end unchanged, so
    // repaintChanges can skip it.
    const double drawn = std::round(lufs * 100.0) / 100.0;
    const double share = juce::jlimit(0.0, 1.0, (drawn - target + 24.0) / 33.0);
    // Tone 1 is above the band, 2 below it and 3 inside it. With target −14 and tolerance 1, −12.5
    // gives 1, −15.5 gives 2 and −14.4 gives 3.
    const int tone = lufs > target + tolerance ? 1 : lufs < target - tolerance ? 2 : 3;
    return {kTwoPi * (float) share, tone};
}

float RadarView::arcRadius() const
{
    // Half the smaller side less 1, then 2.5 more for the stroke. For example, 200×160 gives 79
    // and then 76.5.
    const float outer = (float) std::min(getWidth(), getHeight()) / 2.0f - 1.0f;
    return outer - 2.5f;
}

juce::Rectangle<int> RadarView::arcArea(float end) const
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f, rho = arcRadius();
    // Points along the arc and its extremes right, down and left where it passes them; the margin takes
    // the round caps, the stroke's half width, the antialiased edge and the chords between the points.
    juce::Rectangle<float> area(polar(cx, cy, rho, 0.0f), polar(cx, cy, rho, end));
    // The arc always starts straight up at angle 0, so sampling from 0 to end in 32 steps plus the
    // passed quarter points bounds it.
    constexpr int steps = 32;
    for (int k = 1; k < steps; ++k)
        area = area.getUnion(juce::Rectangle<float>(polar(cx, cy, rho, end * (float) k / (float) steps), {}));
    for (int quarter = 1; quarter < 4; ++quarter)
    {
        const float a = kTwoPi * (float) quarter / 4.0f;
        if (a < end)
            area = area.getUnion(juce::Rectangle<float>(polar(cx, cy, rho, a), {}));
    }
    return area.expanded(4.0f).getSmallestIntegerContainer();
}

void RadarView::repaintChanges()
{
    const Arc is = arcOf(integrated);
    Shown now{slots, position, minutes, is.end, is.tone, target, tolerance, drText(), drDetail()};
    if (now == shown)
        return;
    // While the transport plays the integrated loudness moves on every publication and the slots only
    // every few: between slots only the arc is drawn again, where it lies now or lay before (the whole
    // arc: its outline is flattened into other segments when its end moves), and not at all while its
    // drawn end stays where it was (at either end of the scale, or moved by less than its step).
    auto arcMoved = now;
    // Copying the old arc fields into the new snapshot makes the comparison below test whether
    // anything besides the arc changed.
    arcMoved.arcEnd = shown.arcEnd;
    arcMoved.arcTone = shown.arcTone;
    const bool onlyTheArc = arcMoved == shown;
    const Arc was{shown.arcEnd, shown.arcTone};
    shown = std::move(now);
    // A tone change recolours the whole arc, so it repaints fully like any other change.
    if (!onlyTheArc || was.tone != is.tone)
        repaint();
    else
        repaint(arcArea(std::max(was.end, is.end)));
}

RadarView::Geometry RadarView::geometry() const
{
    Geometry o;
    const float w = (float) getWidth(), h = (float) getHeight();
    o.cx = w / 2.0f;
    o.cy = h / 2.0f;
    // The ring sits 6 px inside the smaller half side, and the wedges reach 5 px less. inner
    // matches radiusOf's floor of 0.34·r, so the lowest value gives no visible wedge.
    o.ring = std::min(w, h) / 2.0f - 6.0f;
    o.r = o.ring - 5.0f;
    o.inner = 0.34f * o.r;
    return o;
}

juce::Rectangle<int> RadarView::wedgeArea(const Geometry& o) const
{
    // A negative r is clamped so the square never turns inside out; the 2 px take the antialiased
    // edge.
    const float reach = std::max(o.r, 0.0f) + 2.0f;
    return juce::Rectangle<float>(o.cx - reach, o.cy - reach, 2.0f * reach, 2.0f * reach)
        .getSmallestIntegerContainer()
        .getIntersection(getLocalBounds());
}

void RadarView::paintGuides(juce::Graphics& g, const Geometry& o) const
{
    // The guide circles sit at target −18, −12, −6, 0 and +6 LU; the target circle is drawn
    // brighter and thicker.
    for (const int lu : {-18, -12, -6, 0, 6})
    {
        const float rho = radiusOf(target + lu, o.r);
        g.setColour(ui::live.withAlpha(lu == 0 ? 0.32f : 0.07f));
        g.drawEllipse(o.cx - rho, o.cy - rho, 2.0f * rho, 2.0f * rho, lu == 0 ? 1.2f : 0.8f);
    }

    g.setColour(ui::live.withAlpha(0.05f));
    // Eight spokes at 45° steps run from the inner circle to the wedge limit.
    for (int k = 0; k < 8; ++k)
        g.drawLine(juce::Line<float>(polar(o.cx, o.cy, o.inner, (float) k * kTwoPi / 8.0f),
                                     polar(o.cx, o.cy, o.r, (float) k * kTwoPi / 8.0f)),
                   0.8f);
}

void RadarView::paintWedges(juce::Graphics& g, const Geometry& o)
{
    // The cached images are built in physical pixels, so at scale 2 a 100-point area becomes 200
    // pixels wide.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto area = wedgeArea(o);
    const int w = juce::roundToInt((float) area.getWidth() * scale);
    const int h = juce::roundToInt((float) area.getHeight() * scale);
    if (w <= 0 || h <= 0)
        return;
    // When the area, scale, theme or slot count changes, the guides and the slot index are
    // rebuilt. Setting composedPosition to −1 below forces the wedges to be composed again.
    const PictureKey key{area, scale, ui::shownTheme, slots.size()};
    if (!(key == pictureKey))
    {
        guides = juce::Image(juce::Image::ARGB, w, h, true);
        {
            juce::Graphics gg(guides);
            gg.addTransform(
                juce::AffineTransform::translation((float) -area.getX(), (float) -area.getY()).scaled(scale));
            paintGuides(gg, o);
        }
        picture = juce::Image(juce::Image::ARGB, w, h, false);
        cover = juce::Image(juce::Image::SingleChannel, w, h, false);
        // A wedge's sides run through the centre, so the slot a pixel belongs to is its centre's angle.
        const int n = std::max(1, (int) slots.size());
        slotOfPixel.resize((size_t) (w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float vx = (float) area.getX() + ((float) x + 0.5f) / scale - o.cx;
                const float vy = o.cy - ((float) area.getY() + ((float) y + 0.5f) / scale);
                // atan2(vx, vy) with y pointing up measures the angle from straight up, clockwise,
                // as polar does. With 60 slots, a pixel due right gives π/2 · 60 / 2π = 15, so it
                // belongs to slot 15.
                float a = std::atan2(vx, vy);
                if (a < 0.0f)
                    a += kTwoPi;
                // The min keeps an angle that rounds to exactly 2π in the last slot instead of
                // past the end.
                slotOfPixel[(size_t) (y * w + x)] =
                    (uint16_t) std::min(n - 1, (int) (a * (float) n / kTwoPi));
            }
        pictureKey = key;
        composedPosition = -1;
    }
    if (composedPosition != position || composedSlots != slots || composedTarget != target ||
        composedTolerance != tolerance)
    {
        composeWedges(o, scale);
        composedSlots = slots;
        composedPosition = position;
        composedTarget = target;
        composedTolerance = tolerance;
    }
    // The image is scaled back by 1/scale and moved to the area's origin, undoing the transform
    // used to build it.
    g.drawImageTransformed(
        picture,
        juce::AffineTransform::scale(1.0f / scale).translated((float) area.getX(), (float) area.getY()));
}

void RadarView::workOutSlotColours()
{
    const int count = (int) slots.size();
    slotColours.assign((size_t) count, juce::PixelARGB(0, 0, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        const float v = slots[(size_t) i];
        if (v <= -99.0f)
            continue;
        // Age counts slots behind the one last written at position − 1; the double modulo keeps it
        // within 0..count−1. With 60 slots and position 10, slot 9 has age 0 (fade 0.85) and slot
        // 10 has age 59 (fade ≈ 0.36).
        const int age = ((position - 1 - i + count) % count + count) % count;
        const float fade = 0.35f + 0.5f * (1.0f - (float) age / (float) count);
        // Above the band is drawn in brick, below it in dimmed live, and inside it in full live.
        const auto colour = v > target + tolerance   ? ui::brick.withAlpha(fade)
                            : v < target - tolerance ? ui::live.withAlpha(0.4f * fade)
                                                     : ui::live.withAlpha(fade);
        slotColours[(size_t) i] = colour.getPixelARGB();
    }
    // An edge pixel of a written wedge can have its centre in an empty neighbour's sector.
    // Borrowing the neighbour's colour keeps that pixel from blending in transparency.
    for (int i = 0; i < count; ++i)
        if (slots[(size_t) i] <= -99.0f)
        {
            const int before = (i + count - 1) % count, after = (i + 1) % count;
            slotColours[(size_t) i] = slots[(size_t) before] > -99.0f  ? slotColours[(size_t) before]
                                      : slots[(size_t) after] > -99.0f ? slotColours[(size_t) after]
                                                                       : juce::PixelARGB(0, 0, 0, 0);
        }
}

void RadarView::composeWedges(const Geometry& o, float scale)
{
    // The picture starts from a copy of the guides, so the wedges are blended on top of them.
    gv::copyPixels(guides, picture);
    const int count = (int) slots.size();
    if (count == 0 || o.r <= 0.0f)
        return;

    // Each run of written slots is one outline from the inner circle out to its slots' radii: the
    // renderer works out the cover of all wedges at once, with no seams between them, and each pixel
    // takes the colour of the wedge its centre lies in. One fill instead of one for each colour.
    const auto& area = pictureKey.area;
    const int n = count;
    wedges.clear();
    for (int i = 0; i < count;)
    {
        if (slots[(size_t) i] <= -99.0f)
        {
            ++i;
            continue;
        }
        const int first = i;
        // Each run of written slots becomes one stepped outline. It goes out to each slot's radius
        // at the slot's start and end angles, then back along the inner circle. For slots 3 to 5
        // of 60, it runs from 18° to 36° on the outside and returns through 36°, 30°, 24° and 18°.
        wedges.startNewSubPath(polar(o.cx, o.cy, o.inner, kTwoPi * (float) first / (float) n));
        for (; i < count && slots[(size_t) i] > -99.0f; ++i)
        {
            const float rho = radiusOf(slots[(size_t) i], o.r);
            wedges.lineTo(polar(o.cx, o.cy, rho, kTwoPi * (float) i / (float) n));
            wedges.lineTo(polar(o.cx, o.cy, rho, kTwoPi * (float) (i + 1) / (float) n));
        }
        for (int k = i; k >= first; --k)
            wedges.lineTo(polar(o.cx, o.cy, o.inner, kTwoPi * (float) k / (float) n));
        wedges.closeSubPath();
    }
    if (wedges.isEmpty())
        return;
    workOutSlotColours();
    // The cover image receives only coverage: a black fill gives each pixel's level from 0 to 255.
    cover.clear(cover.getBounds());
    {
        juce::Graphics g(cover);
        g.addTransform(
            juce::AffineTransform::translation((float) -area.getX(), (float) -area.getY()).scaled(scale));
        g.setColour(juce::Colours::black);
        g.fillPath(wedges);
    }

    // The renderer's blend of a colour at a pixel's cover, as its fill of each wedge would do it.
    const juce::Image::BitmapData levels(cover, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readWrite);
    const int w = pixels.width;
    for (int y = 0; y < pixels.height; ++y)
    {
        const juce::uint8* level = levels.getLinePointer(y);
        auto* line = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        const uint16_t* slot = slotOfPixel.data() + (size_t) (y * w);
        for (int x = 0; x < w; ++x)
        {
            // Pixels the fill did not reach are skipped; full cover blends the slot colour
            // plainly, and partial cover weights it by the level.
            const int l = level[x * levels.pixelStride];
            if (l == 0)
                continue;
            if (l >= 255)
                line[x].blend(slotColours[slot[x]]);
            else
                line[x].blend(slotColours[slot[x]], (juce::uint32) l);
        }
    }
}

void RadarView::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const Geometry o = geometry();
    const float cx = o.cx, cy = o.cy, ring = o.ring, r = o.r, inner = o.inner;
    const int n = std::max(1, (int) slots.size());

    // Wedges are painted only when the repaint touches their square, so an arc-only repaint skips
    // the cached image work.
    if (g.clipRegionIntersects(wedgeArea(o)))
        paintWedges(g, o);

    // The sweep angle is the slot boundary at the write position, drawn from the inner circle out
    // to the ring.
    const float sweep = kTwoPi * (float) position / (float) n;
    g.setColour(ui::live.withAlpha(0.7f));
    g.drawLine(juce::Line<float>(polar(cx, cy, inner, sweep), polar(cx, cy, ring, sweep)), 1.2f);

    const float arcRadius = this->arcRadius();
    if (arcRadius > 0.0f)
    {
        g.setColour(ui::panel2);
        // The full track circle is drawn first, so the coloured arc always lies over a complete
        // ring.
        g.drawEllipse(cx - arcRadius, cy - arcRadius, 2.0f * arcRadius, 2.0f * arcRadius, 3.0f);
        if (const Arc shownArc = arcOf(integrated); shownArc.tone != 0)
        {
            juce::Path arc;
            // The arc runs clockwise from straight up to the arc's end angle.
            arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, 0.0f, shownArc.end, true);
            g.setColour(shownArc.tone == 1   ? ui::brick
                        : shownArc.tone == 2 ? ui::live.withAlpha(0.4f)
                                             : ui::live);
            g.strokePath(
                arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // The disc's radius of 0.33·r sits just inside the wedges' inner circle at 0.34·r.
    const float disc = 0.66f * r;
    g.setColour(ui::panel);
    g.fillEllipse(cx - disc / 2.0f, cy - disc / 2.0f, disc, disc);

    // The upper and lower boxes together span 0.62·r, centred on the middle, with the reading
    // above the detail.
    const juce::Rectangle<float> upper(cx - 0.45f * r, cy - 0.31f * r, 0.9f * r, 0.3844f * r);
    const juce::Rectangle<float> lower(upper.getX(), upper.getBottom(), 0.9f * r, 0.2356f * r);
    const bool hasDr = dr > -99.0;
    g.setFont(ui::bold(15.0f));
    g.setColour(hasDr ? ui::text : ui::textDim);
    g.drawText(drText(), upper, juce::Justification::centredBottom, false);
    g.setFont(ui::bold(8.5f));
    g.setColour(ui::textDim);
    g.drawText(drDetail(), lower, juce::Justification::centredTop, false);

    g.drawText(juce::String(minutes) + " min",
               juce::Rectangle<float>(2.0f, 2.0f, std::max(0.0f, w - 4.0f), std::max(0.0f, h - 4.0f)),
               juce::Justification::bottomRight, false);
}
