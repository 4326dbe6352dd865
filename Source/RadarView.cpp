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

void RadarView::repaintChanges()
{
    Shown now{slots, position, minutes, integrated, target, tolerance, drText(), drDetail()};
    if (now == shown)
        return;
    shown = std::move(now);
    repaint();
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

    const float arcRadius = outer - 2.5f;
    if (arcRadius > 0.0f)
    {
        g.setColour(ui::panel2);
        g.drawEllipse(cx - arcRadius, cy - arcRadius, 2.0f * arcRadius, 2.0f * arcRadius, 3.0f);
        if (integrated > -70.0)
        {
            const double share = juce::jlimit(0.0, 1.0, (integrated - target + 24.0) / 33.0);
            juce::Path arc;
            arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, 0.0f, kTwoPi * (float) share, true);
            if (integrated > target + tolerance)
                g.setColour(ui::brick);
            else if (integrated < target - tolerance)
                g.setColour(ui::live.withAlpha(0.4f));
            else
                g.setColour(ui::live);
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
