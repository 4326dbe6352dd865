/*
 * Lays out the level readings in a grid of three columns and two rows to the right of the square
 * radar, with the reset button in the third column. `cells()` rebuilds every reading's text and
 * colour from `snapshot` and `tpCeilingDb`, and both `paint` and `repaintChanges` use it. So the
 * owner writes those fields, then calls `repaintChanges`, and only the readings that changed are
 * redrawn.
 */
#include "MeterStrip.h"

#include "Themes.h"

MeterStrip::MeterStrip()
{
    addAndMakeVisible(radar);
    addAndMakeVisible(resetButton);
    resetButton.onClick = [this]
    {
        if (onReset)
            onReset();
    };
}

juce::String MeterStrip::plrText(double maxTruePeakDb, double integrated)
{
    // Readings at or below these floors count as not yet measured. For example, a true peak
    // maximum of −1.0 with an integrated −14.0 gives 13.0.
    if (integrated > -70.0 && maxTruePeakDb > -200.0)
        return ui::fmtNumber(maxTruePeakDb - integrated, 1);
    return juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
}

float MeterStrip::cellWidth() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The width left after the radar and a 16 pixel margin is split among three columns. A 600×100
    // strip leaves 600 − 104 − 16 = 480, which gives 160 per cell.
    return w - (h + 4.0f) > 16.0f ? (w - (h + 4.0f) - 16.0f) / 3.0f : 0.0f;
}

void MeterStrip::resized()
{
    const int h = getHeight();
    const float cw = cellWidth();
    radar.setBounds(6, 5, h - 10, h - 10);
    // The button starts where the third column starts and is 8 pixels narrower than the column. It
    // sits 28 pixels above the bottom once the strip is taller than 38 pixels. At 600×100 it lands
    // at x 432, y 72, 152 wide.
    resetButton.setBounds(juce::roundToInt((float) (h + 12) + 2.0f * cw), h - 38 > 0 ? h - 28 : 10,
                          cw > 0.0f ? juce::roundToInt(cw - 8.0f) : 0, 22);
}

std::array<MeterStrip::Cell, 6> MeterStrip::cells() const
{
    const auto& s = snapshot;
    return {{
        {"PEAK", ui::fmtDb(s.peakDb, 1), ui::text},
        {"TRUE PEAK MAX", ui::fmtDb(s.maxTruePeakDb, 1),
         s.maxTruePeakDb > tpCeilingDb ? ui::brick : ui::text},
        {"RMS", ui::fmtDb(s.rmsDb, 1), ui::text},
        {ui::langEn() ? "LUFS INTEGRATED" : "LUFS INTEGRADO", ui::fmtDb(s.integrated, 1), ui::live},
        {"PLR", plrText(s.maxTruePeakDb, s.integrated), ui::text},
        {"LUFS SHORT-TERM", ui::fmtDb(s.shortTerm, 1), ui::live},
    }};
}

juce::Point<float> MeterStrip::cellOrigin(int i) const
{
    const float h = (float) getHeight();
    // The second row's offset is half of what the fixed margins leave, or 0 on a strip too short
    // for it. At height 100 the rows start at y 8 and 39.
    const float rh = h - 16.0f > 22.0f ? (h - 38.0f) / 2.0f : 0.0f;
    return {h + 12.0f + (float) (i % 3) * cellWidth(), 8.0f + (float) (i / 3) * rh};
}

juce::Rectangle<float> MeterStrip::valueArea(int i) const
{
    const auto at = cellOrigin(i);
    return {at.x, at.y + 14.0f, cellWidth(), 28.0f};
}

void MeterStrip::repaintChanges()
{
    const auto now = cells();
    for (int i = 0; i < (int) now.size(); ++i)
    {
        const auto& was = shown[(size_t) i];
        if (now[(size_t) i].value != was.value || now[(size_t) i].colour != was.colour)
            repaint(valueArea(i).getSmallestIntegerContainer().expanded(1));
    }
    // The cells just compared are kept, so the next call sees only later changes. Before the first
    // call every stored value is empty, so every reading with text is repainted.
    shown = now;
}

void MeterStrip::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(ui::panel);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 6.0f);

    const float cw = cellWidth();
    const auto labelFont = ui::bold(9.5f), valueFont = ui::bold(22.0f);
    const auto all = cells();
    for (int i = 0; i < 6; ++i)
    {
        // While music plays a value or two is repainted at a time, and the strip beneath the radar on each
        // of its frames: texts wholly outside the clip are not laid out.
        const auto value = valueArea(i);
        if (!g.clipRegionIntersects(
                value.withTop(value.getY() - 14.0f).getSmallestIntegerContainer().expanded(2)))
            continue;
        g.setColour(ui::textDim);
        g.setFont(labelFont);
        g.drawText(all[(size_t) i].label,
                   juce::Rectangle<float>(value.getX(), value.getY() - 14.0f, cw, 14.0f),
                   juce::Justification::centredLeft, false);
        g.setColour(all[(size_t) i].colour);
        g.setFont(valueFont);
        g.drawText(all[(size_t) i].value, value, juce::Justification::centredLeft, false);
    }
}
