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

    void paint(juce::Graphics&) override;

private:
    void paintReading(juce::Graphics&, juce::Rectangle<float> row, const char* label, double value,
                      bool rightAligned) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScopeView)
};
