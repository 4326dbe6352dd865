/*
 * Shows the active warnings as clickable chips, with the history of warning events or the selected
 * warning's description below them. The owner writes `states` and `history`, calls `layoutChips`
 * to rebuild `chips` from the states, then `repaintChanges`, which repaints only when the chips,
 * selection or history differ from the copies kept at the last repaint. `paint` draws the chips
 * from `chips` alone, so they reflect new states only after `layoutChips`. `mouseDown` toggles the
 * selection and reports it through `onSelect`.
 */
#include "WarnChips.h"

#include "Themes.h"
#include "analysis/WarningTexts.h"

#include <algorithm>
#include <cmath>

namespace
{

juce::String title(int32_t warning)
{
    // Out-of-range warning numbers are clamped to the first or last warning instead of indexing
    // past the text table.
    const auto& texts = gv::warningText((gv::Warn) juce::jlimit(0, gv::kNumWarnings - 1, (int) warning));
    return juce::String::fromUTF8(ui::langEn() ? texts.titleEn : texts.titleEs);
}

juce::String description(int32_t warning)
{
    const auto& texts = gv::warningText((gv::Warn) juce::jlimit(0, gv::kNumWarnings - 1, (int) warning));
    return juce::String::fromUTF8(ui::langEn() ? texts.descriptionEn : texts.descriptionEs);
}

} // namespace

void WarnChips::layoutChips()
{
    // A selection outside the warning range, or on a warning no longer active, is dropped and
    // reported before the chips are rebuilt.
    if (selected >= 0 && (selected >= gv::kNumWarnings || !states[(size_t) selected].active))
    {
        selected = -1;
        if (onSelect)
            onSelect(-1);
        repaint();
    }

    chips.clear();
    const auto font = ui::bold(9.5f);
    const float right = (float) getWidth() - 14.0f;
    float x = 14.0f, y = 28.0f;
    for (int k = 0; k < gv::kNumWarnings; ++k)
    {
        if (!states[(size_t) k].active)
            continue;
        const float w = font.getStringWidthFloat(title(k)) + 16.0f;
        // A chip wraps only when it overflows and is not first on its line, so a chip wider than
        // the row still gets a row of its own. With a width of 200 the limit is 186, and rows sit
        // at y = 28, 49, 70.
        if (x + w > right && x > 14.0f)
        {
            x = 14.0f;
            y += 21.0f;
        }
        chips.push_back({k, x, y, w, 18.0f});
        x += w + 5.0f;
    }
}

void WarnChips::repaintChanges()
{
    const auto sameChip = [](const Chip& a, const Chip& b) {
        return a.warning == b.warning && a.x == b.x && a.y == b.y && a.width == b.width &&
               a.height == b.height;
    };
    const auto sameEvent = [](const gv::WarnEvent& a, const gv::WarnEvent& b)
    { return a.warning == b.warning && a.time == b.time && a.value == b.value; };
    // The four-iterator `std::equal` also compares lengths, so an added or removed chip or event
    // counts as a change. Exact float comparison works because layout from equal states gives
    // equal numbers.
    if (selected == shownSelected &&
        std::equal(chips.begin(), chips.end(), shownChips.begin(), shownChips.end(), sameChip) &&
        std::equal(history.begin(), history.end(), shownHistory.begin(), shownHistory.end(), sameEvent))
        return;
    shownChips = chips;
    shownHistory = history;
    shownSelected = selected;
    repaint();
}

juce::String WarnChips::historyTime(double seconds)
{
    // Negative times show as "0:00"; 3600 s reads "60:00" because minutes are never folded into
    // hours.
    const auto whole = (juce::int64) std::floor(std::max(0.0, seconds));
    return juce::String(whole / 60) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

juce::String WarnChips::historyValue(const gv::WarnEvent& e)
{
    switch ((gv::Warn) e.warning)
    {
        case gv::Warn::BassWide:
        case gv::Warn::BassPhase:
            return "corr " + ui::fmtDb(e.value, 2);
        case gv::Warn::MonoLoss:
            return ui::fmtDb(e.value, 1) + " dB";
        case gv::Warn::TruePeak:
            // `fmtDb` writes only a minus sign, so positive true peaks get their "+" here: 0.3
            // reads "+0.3 dBTP".
            return (e.value >= 0.0 ? "+" : "") + ui::fmtDb(e.value, 1) + " dBTP";
        case gv::Warn::Loudness:
            return ui::fmtDb(e.value, 1) + " LUFS";
        case gv::Warn::Crushed:
            return "PLR " + ui::fmtNumber(e.value, 1) + " dB";
    }
    // Warning values without a case above get no measurement text.
    return {};
}

juce::Colour WarnChips::readableBrick()
{
    // Dark panels (brightness 0.5 or less) get a brighter brick; on light panels only a bright
    // brick is darkened.
    if (ui::perceivedBrightness(ui::panel) <= 0.5f)
        return ui::brick.brighter(0.25f);
    if (ui::perceivedBrightness(ui::brick) > 0.5f)
        return ui::brick.darker(0.55f);
    return ui::brick;
}

void WarnChips::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(ui::panel);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 6.0f);

    const bool en = ui::langEn();
    const float textWidth = std::max(0.0f, w - 28.0f);
    g.setColour(ui::textDim);
    g.setFont(ui::bold(9.5f));
    g.drawText(en ? "WARNINGS" : "AVISOS", juce::Rectangle<float>(14.0f, 10.0f, textWidth, 14.0f),
               juce::Justification::centredLeft, false);

    // 46 is where a single row of chips ends (28 + 18); with chips present, the lowest chip bottom
    // wins.
    float bottom = 46.0f;
    if (chips.empty())
    {
        g.setFont(ui::plain(12.5f));
        g.drawText(en ? "All clear" : "Todo en orden", juce::Rectangle<float>(14.0f, 30.0f, textWidth, 22.0f),
                   juce::Justification::centredLeft, false);
    }
    else
    {
        const auto readable = readableBrick();
        g.setFont(ui::bold(9.5f));
        for (const auto& chip : chips)
        {
            const juce::Rectangle<float> area(chip.x, chip.y, chip.width, chip.height);
            const bool isSelected = chip.warning == selected;
            // The selected chip is solid brick with `bg` text; the others have a faint brick fill
            // with readable brick text.
            g.setColour(isSelected ? ui::brick : ui::brick.withAlpha(0.16f));
            g.fillRoundedRectangle(area, chip.height / 2.0f);
            g.setColour(isSelected ? ui::bg : readable);
            g.drawText(title(chip.warning), area, juce::Justification::centred, false);
            bottom = std::max(bottom, chip.y + chip.height);
        }
    }

    if (selected < 0)
    {
        paintHistory(g, bottom);
        return;
    }

    const int b = (int) bottom;
    g.setColour(ui::text);
    g.setFont(ui::plain(12.0f));
    // The description box starts 8 px below the chips and ends 16 px above the bottom; the max(0,
    // …) keeps its size from going negative on a small component. Text fits in up to 4 lines and
    // is never squashed horizontally.
    g.drawFittedText(description(selected),
                     juce::Rectangle<int>(14, b + 8, std::max(0, getWidth() - 28),
                                          std::max(0, std::max(0, getHeight() - 16) - b)),
                     juce::Justification::topLeft, 4, 1.0f);
}

void WarnChips::paintHistory(juce::Graphics& g, float bottom) const
{
    const bool en = ui::langEn();
    float y = bottom + 4.0f;
    // This equals height − 6 − y. With a height of 200 and a bottom of 46, y = 50 and avail = 144;
    // after the 13 px heading, 131 px fit 9 rows of 14.
    float avail = std::max(0.0f, 6.0f + std::max(0.0f, (float) getHeight() - 12.0f) - y);
    const float width = std::max(0.0f, (float) getWidth() - 28.0f);

    juce::String heading(en ? "HISTORY" : "HISTORIAL");
    if (!history.empty())
        heading << "  (" << (int) history.size() << ")";
    const float headingHeight = std::min(13.0f, avail);
    g.setColour(ui::textDim);
    g.setFont(ui::bold(9.0f));
    g.drawText(heading, juce::Rectangle<float>(14.0f, y, width, headingHeight),
               juce::Justification::centredLeft, false);
    y += headingHeight;
    avail -= headingHeight;

    if (history.empty())
    {
        g.setFont(ui::plain(11.0f));
        g.drawText(juce::String::fromUTF8(en ? "No warnings since the last RESET"
                                             : "Sin avisos desde el \xc3\xbaltimo RESET"),
                   juce::Rectangle<float>(14.0f, y, width, std::min(avail, 16.0f)),
                   juce::Justification::centredLeft, false);
        return;
    }

    const float tc = std::min(38.0f, width);
    // Columns: time on the left in up to 38 px, the value right-aligned in up to 90 px on the
    // right, and the title between them.
    const float vb = std::min(width - tc, 90.0f);
    const auto readable = readableBrick();
    const auto timeFont = ui::bold(10.0f), lineFont = ui::plain(11.0f);
    // Newest events come first, and the loop stops once less than one 14 px row remains.
    for (auto e = history.rbegin(); e != history.rend() && avail >= 14.0f; ++e)
    {
        g.setColour(ui::textDim);
        g.setFont(timeFont);
        g.drawText(historyTime(e->time), juce::Rectangle<float>(14.0f, y, tc, 14.0f),
                   juce::Justification::centredLeft, false);

        // The newest event is drawn in readable brick and older ones in text at 80 % alpha.
        g.setColour(e == history.rbegin() ? readable : ui::text.withAlpha(0.8f));
        g.setFont(lineFont);
        g.drawText(historyValue(*e), juce::Rectangle<float>(14.0f + width - vb, y, vb, 14.0f),
                   juce::Justification::centredRight, false);
        g.drawText(title(e->warning), juce::Rectangle<float>(14.0f + tc, y, width - tc - vb, 14.0f),
                   juce::Justification::centredLeft, false);
        y += 14.0f;
        avail -= 14.0f;
    }
}

void WarnChips::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (const auto& chip : chips)
    {
        // The hit test is half-open, so a point on a chip's right or bottom edge misses it. A
        // click outside every chip changes nothing.
        if (chip.x <= p.x && p.x < chip.x + chip.width && chip.y <= p.y && p.y < chip.y + chip.height)
        {
            // Clicking the selected chip clears the selection; clicking another chip selects that
            // one.
            selected = chip.warning == selected ? -1 : chip.warning;
            if (onSelect)
                onSelect(selected);
            repaint();
            return;
        }
    }
}
