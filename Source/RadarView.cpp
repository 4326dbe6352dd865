#include "RadarView.h"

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
    return r * (0.34f + 0.66f * (float) juce::jlimit(0.0, 1.0, (lufs - target + 24.0) / 33.0));
}

bool RadarView::Shown::operator==(const Shown& o) const
{
    return slots == o.slots && position == o.position && minutes == o.minutes && integrated == o.integrated &&
           target == o.target && tolerance == o.tolerance && drText == o.drText && drDetail == o.drDetail;
}

juce::String RadarView::drText() const
{
    return dr > -99.0 ? "DR" + ui::fmtNumber(dr, 0) : juce::String("DR");
}

juce::String RadarView::drDetail() const
{
    return dr > -99.0 ? ui::fmtNumber(dr, 1) : juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
}

RadarView::Arc RadarView::arcOf(double lufs) const
{
    if (lufs <= -70.0)
        return {};
    const double share = juce::jlimit(0.0, 1.0, (lufs - target + 24.0) / 33.0);
    const int tone = lufs > target + tolerance ? 1 : lufs < target - tolerance ? 2 : 3;
    return {kTwoPi * (float) share, tone};
}

float RadarView::arcRadius() const
{
    const float outer = (float) std::min(getWidth(), getHeight()) / 2.0f - 1.0f;
    return outer - 2.5f;
}

juce::Rectangle<int> RadarView::arcArea(float end) const
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f, rho = arcRadius();
    // Points along the arc and its extremes right, down and left where it passes them; the margin takes
    // the round caps, the stroke's half width, the antialiased edge and the chords between the points.
    juce::Rectangle<float> area(polar(cx, cy, rho, 0.0f), polar(cx, cy, rho, end));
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
    Shown now{slots, position, minutes, integrated, target, tolerance, drText(), drDetail()};
    if (now == shown)
        return;
    // While the transport plays the integrated loudness moves on every publication and the slots only
    // every few: between slots only the arc is drawn again, where it lies now or lay before (the whole
    // arc: its outline is flattened into other segments when its end moves), and not at all while its
    // end stays where it was, as at either end of the scale.
    auto arcMoved = now;
    arcMoved.integrated = shown.integrated;
    const bool onlyTheArc = arcMoved == shown;
    const Arc was = arcOf(shown.integrated), is = arcOf(now.integrated);
    shown = std::move(now);
    if (!onlyTheArc || was.tone != is.tone)
        repaint();
    else if (was.end != is.end)
        repaint(arcArea(std::max(was.end, is.end)));
}

void RadarView::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float outer = std::min(w, h) / 2.0f - 1.0f;
    const float ring = outer - 5.0f;
    const float r = ring - 5.0f;
    const float inner = 0.34f * r;
    const int n = std::max(1, (int) slots.size());

    for (const int lu : {-18, -12, -6, 0, 6})
    {
        const float rho = radiusOf(target + lu, r);
        g.setColour(ui::live.withAlpha(lu == 0 ? 0.32f : 0.07f));
        g.drawEllipse(cx - rho, cy - rho, 2.0f * rho, 2.0f * rho, lu == 0 ? 1.2f : 0.8f);
    }

    g.setColour(ui::live.withAlpha(0.05f));
    for (int k = 0; k < 8; ++k)
        g.drawLine(juce::Line<float>(polar(cx, cy, inner, (float) k * kTwoPi / 8.0f),
                                     polar(cx, cy, r, (float) k * kTwoPi / 8.0f)),
                   0.8f);

    // Neighbouring wedges whose colour comes out the same (the fade moves by less than one alpha step
    // from slot to slot) are filled as one outline: the same pixels as the separate quadrilaterals,
    // without seams, for a fraction of the cost of one fill per slot.
    const int count = (int) slots.size();
    juce::Colour groupColour;
    int groupStart = -1;
    const auto fillGroup = [&](int end)
    {
        if (groupStart < 0)
            return;
        wedges.clear();
        wedges.startNewSubPath(polar(cx, cy, inner, kTwoPi * (float) groupStart / (float) n));
        for (int i = groupStart; i < end; ++i)
        {
            const float rho = radiusOf(slots[(size_t) i], r);
            wedges.lineTo(polar(cx, cy, rho, kTwoPi * (float) i / (float) n));
            wedges.lineTo(polar(cx, cy, rho, kTwoPi * (float) (i + 1) / (float) n));
        }
        for (int i = end; i >= groupStart; --i)
            wedges.lineTo(polar(cx, cy, inner, kTwoPi * (float) i / (float) n));
        wedges.closeSubPath();
        g.setColour(groupColour);
        g.fillPath(wedges);
        groupStart = -1;
    };

    for (int i = 0; i < count; ++i)
    {
        const float v = slots[(size_t) i];
        if (v <= -99.0f)
        {
            fillGroup(i);
            continue;
        }
        const int age = ((position - 1 - i + count) % count + count) % count;
        const float fade = 0.35f + 0.5f * (1.0f - (float) age / (float) count);
        const auto colour = v > target + tolerance   ? ui::brick.withAlpha(fade)
                            : v < target - tolerance ? ui::live.withAlpha(0.4f * fade)
                                                     : ui::live.withAlpha(fade);
        if (groupStart >= 0 && colour != groupColour)
            fillGroup(i);
        if (groupStart < 0)
        {
            groupStart = i;
            groupColour = colour;
        }
    }
    fillGroup(count);

    const float sweep = kTwoPi * (float) position / (float) n;
    g.setColour(ui::live.withAlpha(0.7f));
    g.drawLine(juce::Line<float>(polar(cx, cy, inner, sweep), polar(cx, cy, ring, sweep)), 1.2f);

    const float arcRadius = this->arcRadius();
    if (arcRadius > 0.0f)
    {
        g.setColour(ui::panel2);
        g.drawEllipse(cx - arcRadius, cy - arcRadius, 2.0f * arcRadius, 2.0f * arcRadius, 3.0f);
        if (const Arc shownArc = arcOf(integrated); shownArc.tone != 0)
        {
            juce::Path arc;
            arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, 0.0f, shownArc.end, true);
            g.setColour(shownArc.tone == 1   ? ui::brick
                        : shownArc.tone == 2 ? ui::live.withAlpha(0.4f)
                                             : ui::live);
            g.strokePath(
                arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    const float disc = 0.66f * r;
    g.setColour(ui::panel);
    g.fillEllipse(cx - disc / 2.0f, cy - disc / 2.0f, disc, disc);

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
