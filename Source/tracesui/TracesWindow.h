#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GrivoLookAndFeel;
class LangTooltipWindow;
class TracesPanel;

/** The size rules of the traces window on one display. The panel is laid out 640 wide and scaled by s;
    the title bar is 26 s high; `border` is the window's frame, its two sides together. */
struct TracesWindowGeometry
{
    static constexpr double kMinScale = 0.6;
    static constexpr double kMaxScale = 1.5;
    static constexpr int kTitleHeight = 26;
    static constexpr int kMinPanelHeight = 146;
    static constexpr int kNoCap = 1048576;

    /** The usable area of the display; empty when no display was found. */
    juce::Rectangle<int> display;
    /** The usable areas of every display there is now. */
    std::vector<juce::Rectangle<int>> displays;
    int border = 2;

    /** The tallest panel allowed at scale s: 80 % of the display's height, less the title bar. */
    int capFor(double s) const;
    /** The window's size at scale s for a list of that height. */
    juce::Point<int> sizeFor(double s, int listHeight) const;
    /** s within 0.6..1.5, then made small enough for the window to fit the display. */
    double clampScale(double s) const;
    /** Of `displays`, the one that holds most of a window's area; `display` when none holds any of it
        (the display it was on is gone). */
    juce::Rectangle<int> displayAt(juce::Rectangle<int> window) const;
    /** Where a window of `size` opens: at its remembered position, kept inside the display that holds it
        (another display than the editor's, while that display is there); else 8 to the right of the
        editor (to its left when it would leave the display), then kept inside the display. */
    juce::Rectangle<int> placement(juce::Rectangle<int> editor, juce::Point<int> size,
                                   std::optional<juce::Point<int>> remembered) const;
};

/** The separate window that shows the traces panel beside the editor. Its title bar and close button are
    drawn by the look-and-feel; it does not appear in the task bar. The window scales the panel as a
    whole: dragging its corner changes the scale (kept in the settings file), and its height follows the
    panel's list up to 80 % of the display. It borrows the panel, which the editor's content owns.
    Message thread only. */
class TracesWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    TracesWindow(TracesPanel& panel, GrivoLookAndFeel& look, const juce::String& name);
    ~TracesWindow() override;

    /** Scales, sizes and places the window beside the editor's screen area (or at `remembered`), puts it
        on the desktop and starts the timer that saves the scale. */
    void open(juce::Rectangle<int> editorArea, std::optional<juce::Point<int>> remembered);

    /** The scale the panel is shown at now. */
    double shownScale() const noexcept { return scale; }
    const TracesWindowGeometry& geometry() const noexcept { return rules; }

    /** The close button: the owner closes the window. */
    std::function<void()> onClose;
    /** The window moved while showing, to a new top-left corner. */
    std::function<void(juce::Point<int>)> onMoved;

    /** While the corner is dragged: the scale of the new width, and the size of that scale, keeping the
        edge opposite the dragged one in place. */
    class Fit : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Fit(TracesWindow& w) : window(w) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                         bool stretchingBottom, bool stretchingRight) override;

    private:
        TracesWindow& window;
    };

    void closeButtonPressed() override;
    void moved() override;
    void resized() override;
    int getDesktopWindowStyleFlags() const override;

private:
    /** Shows the panel at the window's width. */
    class Holder : public juce::Component
    {
    public:
        explicit Holder(TracesPanel& p) : panel(p) {}
        void resized() override;

    private:
        TracesPanel& panel;
    };

    void timerCallback() override;
    void saveScale();
    /** Takes the displays there are now, the one holding most of `area` (by default the window) as its
        display. */
    void findDisplay();
    void findDisplay(juce::Rectangle<int> area);
    void fitToPanel();

    TracesPanel& panel;
    Holder holder;
    Fit fit{*this};
    TracesWindowGeometry rules;
    double scale = 0.8;
    double savedScale = 0.8;
    bool fitting = false;
    std::unique_ptr<LangTooltipWindow> tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TracesWindow)
};
