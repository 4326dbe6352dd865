#pragma once

#include "TraceSwatch.h"
#include "TracesPanel.h"

/** One line of the traces list in view: a trace row, a section row or an add-section row. The panel binds
    it to a line and sets it up from its copy of the store whenever the list changes or scrolls; every
    button acts on the line bound at the moment of the click. */
class TracesPanel::Row : public juce::Component
{
public:
    explicit Row(TracesPanel& panel);

    /** Binds the row to a line of the panel and sets every child and the painted text from the panel's
        state. A name being typed is kept while the row stays on the same line, else dropped. */
    void setup(const Line& line);

    const Line& line() const noexcept { return bound; }
    gv::TraceRef ref() const noexcept { return bound.ref(); }

    /** The text painted in the row (the data line, or the line of an empty row or section). */
    const juce::String& paintedText() const noexcept { return text; }

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

    juce::TextButton star, showButton, fold, captureButton, takeButton, nextButton, more, plus, source;
    TraceSwatch swatch;
    juce::Label name;

private:
    void setupTraceRow(const gv::Trace& t);
    void setupSectionRow(const gv::Trace& row);
    void setupAddSection();
    void place(juce::Component& c, juce::Rectangle<int> bounds, bool shown);
    void setNameText(const juce::String& shown, float height);
    void setEnabledLook(juce::Component& c, bool enabled);
    /** Whether the click being handled came from the second press of a double click; forgets it. */
    bool repeatedPress();

    TracesPanel& panel;
    Line bound;
    bool boundOnce = false;
    juce::String text;
    juce::Rectangle<int> textArea;
    bool textRight = false;
    bool textStrong = false;
    bool separator = false;
    bool capturing = false;
    /** Clicks counted by the last press in the row (2 for the second of a double click). */
    int pressClicks = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Row)
};
