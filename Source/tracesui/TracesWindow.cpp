/*
 * Shows the traces panel in its own scaled window beside the editor, and works out that window's
 * size and position on the displays there are. TracesWindowGeometry holds the sizing rules for one
 * display: the scale is clamped, the panel height is capped at a share of the display, and the
 * window is placed and kept inside a display. TracesWindow refreshes those rules from the desktop
 * whenever it opens or moves. Width sets the scale both in Fit, while the corner is dragged, and
 * in resized(); height always follows the panel's list. A timer saves the scale to the settings
 * once it has changed and no mouse button is held.
 */
#include "TracesWindow.h"

#include "../GlobalSettings.h"
#include "../GrivoLookAndFeel.h"
#include "../Themes.h"
#include "TracesPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Period of the timer that retries saving the scale, so a drag is written soon after the mouse is
// released.
constexpr int kSaveMs = 100;
constexpr int kGap = 8;

} // namespace

//======================================================================================================
int TracesWindowGeometry::capFor(double s) const
{
    if (display.isEmpty())
        return kNoCap;
    // Result is in unscaled panel units; e.g. a 1000-high display, border 2, s 1.0 gives floor(798
    // - 26) = 772.
    return (int) std::floor((0.8 * display.getHeight() - border) / s - kTitleHeight);
}

juce::Point<int> TracesWindowGeometry::sizeFor(double s, int listHeight) const
{
    // The list height plus the panel's chrome, cut to the cap; with no display the cap is kNoCap,
    // so the list decides alone.
    const int panelHeight = std::min(capFor(s), listHeight + TracesPanel::kChrome);
    return {border + juce::roundToInt(TracesPanel::kWidth * s),
            border + juce::roundToInt(kTitleHeight * s) + juce::roundToInt(s * panelHeight)};
}

double TracesWindowGeometry::clampScale(double s) const
{
    // NaN or infinity falls back to kMinScale rather than clamping.
    s = std::isfinite(s) ? std::clamp(s, kMinScale, kMaxScale) : kMinScale;
    if (display.isEmpty())
        return s;
    const double byWidth = (display.getWidth() - border) / (double) TracesPanel::kWidth;
    const double byHeight = (display.getHeight() - border) / (double) (kMinPanelHeight + kTitleHeight);
    // Equals the smallest of s, byWidth and byHeight, so on a very small display the result can be
    // below kMinScale.
    return s > byWidth ? std::min(byHeight, byWidth) : std::min(byHeight, s);
}

juce::Rectangle<int> TracesWindowGeometry::displayAt(juce::Rectangle<int> window) const
{
    juce::Rectangle<int> best = display;
    // Starting at zero means only a display that actually overlaps can win; the first of equal
    // overlaps is kept. The 64-bit area avoids overflow on large rectangles.
    int64_t most = 0;
    for (const auto& d : displays)
    {
        const auto common = d.getIntersection(window);
        const int64_t area = (int64_t) common.getWidth() * common.getHeight();
        if (area > most)
        {
            most = area;
            best = d;
        }
    }
    return best;
}

juce::Rectangle<int> TracesWindowGeometry::placement(juce::Rectangle<int> editor, juce::Point<int> size,
                                                     std::optional<juce::Point<int>> remembered) const
{
    juce::Rectangle<int> r(editor.getRight() + kGap, editor.getY(), size.x, size.y);
    auto area = display;
    if (remembered.has_value())
    {
        r.setPosition(*remembered);
        // A remembered position is kept inside whichever display it lies on most, not the
        // editor's.
        area = displayAt(r);
    }
    else if (!area.isEmpty() && !area.contains(r))
    {
        // Only a fresh placement flips to the editor's left; the clamp below still pulls it back
        // inside.
        r.setX(editor.getX() - size.x - kGap);
    }

    if (area.isEmpty())
        return r;
    // Shrinking to the area first keeps each clamp's upper bound at or above its lower bound,
    // which std::clamp needs.
    r.setSize(std::min(r.getWidth(), area.getWidth()), std::min(r.getHeight(), area.getHeight()));
    r.setPosition(std::clamp(r.getX(), area.getX(), area.getRight() - r.getWidth()),
                  std::clamp(r.getY(), area.getY(), area.getBottom() - r.getHeight()));
    return r;
}

//======================================================================================================
void TracesWindow::Fit::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                    const juce::Rectangle<int>&, bool stretchingTop, bool stretchingLeft,
                                    bool, bool)
{
    const auto& rules = window.rules;
    // Only the dragged width counts; the height is recomputed from the scale and the list, so a
    // purely vertical drag snaps back.
    const double s = rules.clampScale((bounds.getWidth() - rules.border) / (double) TracesPanel::kWidth);
    const auto size = rules.sizeFor(s, window.panel.listHeight());
    bounds = {stretchingLeft ? previous.getRight() - size.x : previous.getX(),
              stretchingTop ? previous.getBottom() - size.y : previous.getY(), size.x, size.y};
}

void TracesWindow::Holder::resized()
{
    // Same width-over-kWidth scale that TracesWindow::resized derives, so the panel fills the
    // content exactly.
    const float s = (float) getWidth() / (float) TracesPanel::kWidth;
    panel.setTransform(juce::AffineTransform::scale(s));
    panel.setTopLeftPosition(0, 0);
}

//======================================================================================================
TracesWindow::TracesWindow(TracesPanel& p, GrivoLookAndFeel& look, const juce::String& name)
    : juce::DocumentWindow(name, ui::bg, juce::DocumentWindow::closeButton, false), panel(p), holder(p)
{
    setLookAndFeel(&look);
    setUsingNativeTitleBar(false);
    setTitleBarButtonsRequired(juce::DocumentWindow::closeButton, false);
    setConstrainer(&fit);
    setResizable(true, true);
    holder.addAndMakeVisible(panel);
    setContentNonOwned(&holder, false);
    tooltips = std::make_unique<LangTooltipWindow>(&panel, 600);
    // Height changes of the list resize the window; the destructor clears this because the panel
    // outlives the window.
    panel.onHeightChanged = [this] { fitToPanel(); };
    // Measured after the look-and-feel is set, since the frame thickness depends on it.
    rules.border = getBorderThickness().getLeftAndRight();
}

TracesWindow::~TracesWindow()
{
    stopTimer();
    panel.onHeightChanged = nullptr;
    tooltips = nullptr;
    // The borrowed panel is detached and unscaled so its owner gets it back as it was.
    holder.removeChildComponent(&panel);
    panel.setTransform({});
    clearContentComponent();
    setConstrainer(nullptr);
    setLookAndFeel(nullptr);
}

int TracesWindow::getDesktopWindowStyleFlags() const
{
    return juce::DocumentWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}

void TracesWindow::findDisplay()
{
    findDisplay(getScreenBounds());
}

void TracesWindow::findDisplay(juce::Rectangle<int> area)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    rules.displays.clear();
    for (const auto& d : displays.displays)
        rules.displays.push_back(d.userArea);
    // With no display found the rules' display is empty, which turns off the cap and the display
    // limits.
    const auto* d = displays.getDisplayForRect(area);
    rules.display = d != nullptr ? d->userArea : juce::Rectangle<int>();
}

void TracesWindow::open(juce::Rectangle<int> editorArea, std::optional<juce::Point<int>> remembered)
{
    findDisplay(editorArea);

    // The scale of the window follows from its width, so the width is all that is set here. A window
    // remembered on another display is sized for that display.
    savedScale = gv::tracesWindowScale();
    if (remembered.has_value())
    {
        const auto size = rules.sizeFor(rules.clampScale(savedScale), panel.listHeight());
        rules.display = rules.displayAt({remembered->x, remembered->y, size.x, size.y});
    }
    const double s = rules.clampScale(savedScale);
    // Never caps the panel below kMinPanelHeight, even on a short display.
    panel.setMaxHeight(std::max(rules.capFor(s), TracesWindowGeometry::kMinPanelHeight));
    setBounds(rules.placement(editorArea, rules.sizeFor(s, panel.listHeight()), remembered));

    addToDesktop(getDesktopWindowStyleFlags());
    setVisible(true);
    // setBounds has already set `scale` through resized, so a scale clamped on open is written at
    // once if it differs.
    saveScale();
    startTimer(kSaveMs);
}

void TracesWindow::resized()
{
    const double s = (getWidth() - rules.border) / (double) TracesPanel::kWidth;
    const int title = juce::roundToInt(TracesWindowGeometry::kTitleHeight * s);
    // Set only on change, since setting it lays out the window again.
    if (getTitleBarHeight() != title)
        setTitleBarHeight(title);
    juce::DocumentWindow::resized();
    // A window with no width yet gives no usable scale, so the last one is kept.
    if (s <= 0.0)
        return;
    scale = s;
    panel.setMaxHeight(std::max(rules.capFor(s), TracesWindowGeometry::kMinPanelHeight));
}

void TracesWindow::fitToPanel()
{
    // setBounds below can change the panel's height and call back here; the flag stops that
    // recursion.
    if (fitting || !isOnDesktop())
        return;
    const juce::ScopedValueSetter<bool> guard(fitting, true);
    findDisplay();
    const double s = rules.clampScale(scale);
    const auto size = rules.sizeFor(s, panel.listHeight());
    int y = getY();
    if (!rules.display.isEmpty())
        y = std::max(rules.display.getY(), std::min(y, rules.display.getBottom() - size.y));
    setBounds(getX(), y, size.x, size.y);
}

void TracesWindow::moved()
{
    juce::DocumentWindow::moved();
    // Dragged to another display, the window takes that display's size rules.
    if (isOnDesktop())
        findDisplay();
    // Positions while hidden or minimised are not reported, so they are never remembered.
    if (isShowing() && !isMinimised() && onMoved)
        onMoved(getPosition());
}

void TracesWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void TracesWindow::timerCallback()
{
    saveScale();
}

void TracesWindow::saveScale()
{
    // Not while the corner is being dragged: the scale is written once the user lets go.
    if (std::abs(scale - savedScale) <= 1e-6 || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    gv::setTracesWindowScale(scale);
    savedScale = scale;
}
