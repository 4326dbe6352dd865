#pragma once

#include "RadarView.h"
#include "analysis/Snapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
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

    /** Repaints the readings whose text or colour changed since the last call, and nothing else (the
        radar repaints itself). */
    void repaintChanges();

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    /** One reading as drawn: its label, value text and value colour. */
    struct Cell
    {
        const char* label = "";
        juce::String value;
        juce::Colour colour;
    };
    std::array<Cell, 6> cells() const;
    /** The top left of reading i's label; its value sits 14 pixels below. */
    juce::Point<float> cellOrigin(int i) const;
    /** Where reading i writes its value. */
    juce::Rectangle<float> valueArea(int i) const;

    /** Width of one reading cell; 0 when the strip is too narrow. */
    float cellWidth() const;

    std::array<Cell, 6> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeterStrip)
};
