#pragma once

#include "analysis/Vectorscope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The vectorscope (mid up, side across, "L" upper left) with the correlation bar and the readings of
    the whole signal and of the lows. Draws copies the editor content writes into it; measures nothing. */
class ScopeView : public juce::Component
{
public:
    ScopeView() = default;

    /** Copy of the snapshot's scope points, oldest first. */
    std::vector<gv::ScopePoint> points;
    /** Correlation of the whole signal and of the lows. */
    double correlation = 0.0;
    double lowsCorrelation = 0.0;
    /** Display gain of the points; see `updateGain`. */
    double gain = 1.0;
    /** Two channels: points and readings are drawn; otherwise "MONO". */
    bool stereo = true;
    /** The previous update had no points. */
    bool first = true;

    /** Moves `gain` after new points were copied: it drops at once to 0.9 over the loudest point (at
        least 1e-4), or climbs a tenth of the way there per call; the first points after none set it at
        once. */
    void updateGain();

    /** Repaints what changed since the last call: the square of the points when a point moved, the bar
        and the readings when they read differently, everything when the input turned mono or stereo. */
    void repaintChanges();

    void paint(juce::Graphics&) override;

private:
    /** The scope's geometry for the component's size. */
    struct Layout
    {
        float cx, cy, half;
        juce::Rectangle<float> square, bar;
    };
    Layout layout() const;
    /** Where each point is drawn, x then y, into out. */
    void pointPositions(const Layout& l, std::vector<float>& out) const;
    /** The bar's end and the readings as drawn, for telling whether they changed. */
    juce::String readingsKey() const;

    /** What the points are drawn over (the square's grid and labels) and its picture. */
    juce::Rectangle<int> pointsArea(const Layout& l) const;
    void paintBehindPoints(juce::Graphics&, const Layout& l) const;
    /** The points: blended straight into the pixels of a copy of what lies behind them, which is
        drawn once for each size, scale and theme, and the copy drawn in place. */
    void paintPoints(juce::Graphics&, const Layout& l);
    void paintReading(juce::Graphics&, juce::Rectangle<float> row, const char* label, double value,
                      bool rightAligned) const;

    struct BehindKey
    {
        juce::Rectangle<int> area;
        float scale = 0.0f;
        int theme = -1;
        bool operator==(const BehindKey& o) const
        {
            return area == o.area && scale == o.scale && theme == o.theme;
        }
    };
    BehindKey behindKey;
    juce::Image behind, picture;
    std::vector<float> squares;

    std::vector<float> shownPoints, nextPoints;
    juce::String shownReadings;
    bool shownStereo = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScopeView)
};
