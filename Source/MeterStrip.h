#pragma once

#include "RadarView.h"
#include "analysis/Snapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Six level readings (peak, true peak maximum, RMS, integrated and short-term loudness, PLR) beside the
    loudness radar, with the RESET button. Draws copies the editor content writes into it. */
class MeterStrip : public juce::Component
{
public:
    MeterStrip();

    /** Copy of the latest snapshot; the defaults read "−∞". */
    gv::Snapshot snapshot;
    /** True-peak ceiling of the warning settings, dBTP: a larger maximum is shown in `brick`. */
    double tpCeilingDb = -0.1;

    RadarView radar;
    /** Caption, toggle state and tooltip are the owner's. */
    juce::TextButton resetButton;

    /** Called when RESET is clicked. */
    std::function<void()> onReset;

    /** PLR as shown: true peak maximum minus integrated loudness with one decimal, or "—" while either
        has no value. */
    static juce::String plrText(double maxTruePeakDb, double integrated);

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    /** Width of one reading cell; 0 when the strip is too narrow. */
    float cellWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeterStrip)
};
