/*
 * Draws the vectorscope from the points and correlations the editor copies in: updateGain scales
 * the points to fit, layout places a square for them above a strip for the correlation bar and its
 * readings, and pointPositions turns each point into coordinates in the component. repaintChanges
 * compares those positions and a text key of the readings with what was last drawn and repaints
 * only the areas that differ. paint then draws the points into a cached picture of their backdrop
 * and paints everything else around it, with the square clipped out. Call updateGain after new
 * points are copied in, then repaintChanges.
 */
#include "ScopeView.h"

#include "PicturePixels.h"
#include "Themes.h"

#include <algorithm>
#include <cmath>

void ScopeView::updateGain()
{
    // The floor of 1e-4 keeps the division finite on silence or with no points; the gain then tops
    // out at 9000.
    float m = 1.0e-4f;
    for (const auto& p : points)
        m = std::max({m, std::abs(p.mid), std::abs(p.side)});

    // Example: a loudest value of 0.45 gives a target of 2.0. A gain of 3.0 drops straight to 2.0,
    // so a louder peak fits at once, while a gain of 1.0 rises only to 1.1, so quiet passages zoom
    // in slowly.
    const double target = 0.9 / (double) m;
    if (gain > target || first)
        gain = target;
    else
        gain += 0.1 * (target - gain);
    // An empty update arms the next non-empty one to set the gain outright.
    first = points.empty();
}

ScopeView::Layout ScopeView::layout() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // a is the height left above the 34-pixel strip for the bar and the readings, and the square
    // takes the smaller of width and a, less 12. Example: 300×234 gives a = 200, a 188-pixel
    // square from (56, 6), and a bar at (10, 204), 280 wide and 26 high. Below 34 pixels of
    // height, the bar shrinks to h − 8.
    const float a = std::max(0.0f, h - 34.0f);
    const float s = std::min(w, a) - 12.0f;
    const float cx = w / 2.0f, cy = a / 2.0f, half = s / 2.0f;
    return {cx, cy, half, juce::Rectangle<float>(cx - half, cy - half, s, s),
            juce::Rectangle<float>(10.0f, a + 4.0f, std::max(0.0f, w - 20.0f),
                                   h >= 34.0f ? 26.0f : std::max(0.0f, h - 8.0f))};
}

void ScopeView::pointPositions(const Layout& l, std::vector<float>& out) const
{
    out.clear();
    const float k = (float) gain;
    for (const auto& p : points)
    {
        // Both offsets are subtracted, so positive side lies left and positive mid lies up. Each
        // is clamped, so a point past full scale sits on the square's edge.
        out.push_back(l.cx - juce::jlimit(-1.0f, 1.0f, p.side * k) * l.half);
        out.push_back(l.cy - juce::jlimit(-1.0f, 1.0f, p.mid * k) * l.half);
    }
}

juce::String ScopeView::readingsKey() const
{
    // The bar's end to a 1/1024 of a pixel, finer than the renderer places an edge at any scale.
    const auto bar = layout().bar;
    // Example: with a bar from x 10 that is 280 wide, a correlation of 0.5 gives x = 10 + 140 + 70
    // = 220 and a key of 225280.
    const float x = bar.getX() + bar.getWidth() / 2.0f + (float) correlation * bar.getWidth() / 2.0f;
    // The two signs are part of the key because they choose the colours of the bar and the values.
    return juce::String((juce::int64) std::lround(1024.0 * x)) + " " + ui::fmtDb(correlation, 2) + " " +
           ui::fmtDb(lowsCorrelation, 2) + (lowsCorrelation >= 0.0 ? "+" : "-") +
           (correlation >= 0.0 ? "+" : "-");
}

void ScopeView::repaintChanges()
{
    const auto l = layout();
    // A switch between mono and stereo changes the whole picture (the MONO text, the bar), so
    // everything is repainted.
    if (stereo != shownStereo)
    {
        shownStereo = stereo;
        repaint();
    }
    // In mono no points are drawn, so their positions are not tracked, and shownPoints keeps the
    // last stereo ones.
    if (stereo)
    {
        pointPositions(l, nextPoints);
        if (nextPoints != shownPoints)
        {
            repaint(pointsArea(l));
            // Swapping keeps both buffers' storage for the next call.
            std::swap(shownPoints, nextPoints);
        }
    }
    const auto readings = readingsKey();
    if (readings != shownReadings)
    {
        shownReadings = readings;
        // The bar's rectangle also holds the row of readings, so this one area covers both.
        repaint(l.bar.expanded(2.0f).getSmallestIntegerContainer());
    }
}

juce::Rectangle<int> ScopeView::pointsArea(const Layout& l) const
{
    // Each point is a square of 1.2 pixels around its position, inside the square give or take.
    return l.square.expanded(2.0f).getSmallestIntegerContainer().getIntersection(getLocalBounds());
}

void ScopeView::paintBehindPoints(juce::Graphics& g, const Layout& l) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(ui::panel);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 6.0f);

    const auto& q = l.square;
    const float s = q.getWidth(), cx = l.cx, cy = l.cy;

    g.setColour(ui::live.withAlpha(0.08f));
    g.drawLine(cx, q.getY(), cx, q.getBottom(), 1.0f);
    g.drawLine(q.getX(), cy, q.getRight(), cy, 1.0f);
    g.drawLine(q.getX(), q.getY(), q.getRight(), q.getBottom(), 1.0f);
    g.drawLine(q.getRight(), q.getY(), q.getX(), q.getBottom(), 1.0f);

    g.setColour(ui::textDim);
    g.setFont(ui::bold(9.0f));
    g.drawText("L", juce::Rectangle<float>(q.getX(), q.getY(), 14.0f, 12.0f), juce::Justification::centred,
               false);
    g.drawText("R", juce::Rectangle<float>(q.getX() + s - 14.0f, q.getY(), 14.0f, 12.0f),
               juce::Justification::centred, false);
    g.drawText("M", juce::Rectangle<float>(cx + 3.0f, q.getY(), 14.0f, 12.0f),
               juce::Justification::centredLeft, false);
}

void ScopeView::paintPoints(juce::Graphics& g, const Layout& l)
{
    // Physical pixels per logical pixel: the cached pictures are sized in physical pixels so that
    // the points stay sharp on dense screens.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto area = pointsArea(l);
    const int w = juce::roundToInt((float) area.getWidth() * scale);
    const int h = juce::roundToInt((float) area.getHeight() * scale);
    if (w <= 0 || h <= 0)
        return;
    const BehindKey key{area, scale, ui::shownTheme};
    // The backdrop is redrawn only when the area, scale or theme changed, or when it was never
    // drawn; picture is reallocated with it at the same size.
    if (!(key == behindKey) || !behind.isValid())
    {
        behind = gv::drawnPicture(area, scale, [this, &l](juce::Graphics& b) { paintBehindPoints(b, l); });
        picture = juce::Image(juce::Image::RGB, behind.getWidth(), behind.getHeight(), false);
        behindKey = key;
    }
    // Each frame starts from a fresh copy of the backdrop, which wipes out the previous frame's
    // squares.
    gv::copyPixels(behind, picture);

    // 2048 points a frame: as squares written into the picture's pixels they cost a small part of what
    // the renderer's set-up of a rectangle each would.
    pointPositions(l, nextPoints);
    squares.resize(nextPoints.size() / 2 * 3);
    const float side = 1.2f * scale;
    for (size_t i = 0, j = 0; i + 1 < nextPoints.size(); i += 2, j += 3)
    {
        // Triples of x, y and side in picture pixels; the 0.6 shift centres the 1.2-pixel square
        // on the point. Example: at scale 2, a point at x 150 in an area from x 54 gives (150 −
        // 0.6 − 54) · 2 = 190.8, with a side of 2.4.
        squares[j] = (nextPoints[i] - 0.6f - (float) area.getX()) * scale;
        squares[j + 1] = (nextPoints[i + 1] - 0.6f - (float) area.getY()) * scale;
        squares[j + 2] = side;
    }
    {
        // This scope ends the pixel access before the picture is drawn.
        juce::Image::BitmapData data(picture, juce::Image::BitmapData::readWrite);
        gv::fillSquares(data, squares.data(), (int) (squares.size() / 3), ui::live.withAlpha(0.45f));
    }
    gv::drawInPlace(g, picture, area, scale);
}

void ScopeView::paint(juce::Graphics& g)
{
    const auto l = layout();
    const auto area = pointsArea(l);
    // The points' picture covers their square: what lies around it is drawn only where it is asked for
    // (while music plays, the square and the bar are repainted, seldom the rest).
    if (stereo && g.clipRegionIntersects(area))
        paintPoints(g, l);
    // The exclusion keeps the backdrop from painting over the points' picture just drawn, and the
    // saved state undoes it when paint returns.
    juce::Graphics::ScopedSaveState state(g);
    if (stereo)
        g.excludeClipRegion(area);
    // When only the square was asked for, nothing else remains to draw.
    if (g.isClipEmpty())
        return;

    paintBehindPoints(g, l);
    if (!stereo)
    {
        g.setColour(ui::textDim);
        g.setFont(ui::bold(14.0f));
        g.drawText("MONO", l.square, juce::Justification::centred, false);
    }

    const auto& bar = l.bar;
    // The track is at most 8 pixels high at the top of the bar's area, and the readings sit in the
    // row beneath it.
    const float trackHeight = std::min(bar.getHeight(), 8.0f);
    g.setColour(ui::panel2);
    g.fillRoundedRectangle(bar.withHeight(trackHeight), 4.0f);
    if (stereo)
    {
        const float mid = bar.getX() + bar.getWidth() / 2.0f;
        const float x = mid + (float) correlation * bar.getWidth() / 2.0f;
        g.setColour(correlation >= 0.0 ? ui::live : ui::brick);
        // The fill runs from the centre towards the correlation's end, and the extra 2 pixels
        // leave a visible sliver at zero. Example: a correlation of −0.5 on a 280-wide bar from 10
        // fills from 80, 72 pixels wide.
        g.fillRoundedRectangle(std::min(x, mid), bar.getY(), std::abs(x - mid) + 2.0f, trackHeight, 4.0f);
    }

    const juce::Rectangle<float> row(bar.getX(), bar.getY() + 8.0f, bar.getWidth(), bar.getHeight() - 8.0f);
    paintReading(g, row, "CORR", correlation, false);
    paintReading(g, row, ui::langEn() ? "LOWS" : "GRAVES", lowsCorrelation, true);
}

void ScopeView::paintReading(juce::Graphics& g, juce::Rectangle<float> row, const char* label, double value,
                             bool rightAligned) const
{
    // In mono the number is replaced by a fixed text and drawn dim.
    const auto valueText =
        stereo ? ui::fmtDb(value, 2) : juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
    const auto labelFont = ui::bold(9.5f), valueFont = ui::bold(10.5f);
    const float lw = labelFont.getStringWidthFloat(label) + 5.0f;
    const float vw = valueFont.getStringWidthFloat(valueText);
    // A right-aligned reading ends at the row's right edge: first the label's width plus a 5-pixel
    // gap, then the value.
    const float x = rightAligned ? row.getRight() - lw - vw : row.getX();

    g.setColour(ui::textDim);
    g.setFont(labelFont);
    g.drawText(label, juce::Rectangle<float>(x, row.getY(), lw, row.getHeight()),
               juce::Justification::centredLeft, false);

    g.setColour(!stereo ? ui::textDim : value >= 0.0 ? ui::live : ui::brick);
    g.setFont(valueFont);
    g.drawText(valueText, juce::Rectangle<float>(x + lw, row.getY(), vw, row.getHeight()),
               juce::Justification::centredLeft, false);
}
