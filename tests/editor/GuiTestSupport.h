#pragma once

#include "Themes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Runs the message loop for about `ms` milliseconds (at least one pass). */
void pumpMessages(int ms = 20);

/** Runs the message loop until `done` holds, at most about `ms` milliseconds; whether it holds. Timers
    of the message thread fire late on a loaded machine: wait for what they do, not for their period. */
bool pumpUntil(const std::function<bool()>& done, int ms = 10000);

/** Shows a component as a window of its own on the display, at its current size, and takes it down
    again. Events sent through `Pointer` and `Keys` reach it the way the windowing system's would. */
class OnScreen
{
public:
    explicit OnScreen(juce::Component& c);
    ~OnScreen();

    juce::ComponentPeer& peer() const;

    /** Asks the window for the keyboard focus and waits until it has it; false if it never came. */
    bool focus();

private:
    juce::Component& component;
};

/** Gives the keyboard focus to the window of a component, as a desktop does with the window a user clicks.
    Without a window of the program in focus (once one has had it), an open menu closes itself at its
    next timer tick: on a loaded machine that tick can come before the keys a test sends the menu. */
void focusWindowOf(juce::Component& c);

/** The main mouse, driven through the window's peer with a fake clock that never runs backwards, so
    presses in separate gestures are never taken for double-clicks. Positions are in the window's
    component's coordinates. A press focuses the window first, as a desktop does. */
class Pointer
{
public:
    explicit Pointer(juce::Component& windowComponent);

    void move(juce::Point<float> p, juce::ModifierKeys mods = {});
    void down(juce::Point<float> p, juce::ModifierKeys mods = {});
    void drag(juce::Point<float> p, juce::ModifierKeys mods = {});
    void up(juce::Point<float> p, juce::ModifierKeys mods = {});
    void click(juce::Point<float> p, juce::ModifierKeys mods = {});
    void doubleClick(juce::Point<float> p);
    void wheel(juce::Point<float> p, float deltaY);

    /** Lets `ms` of fake time pass. */
    void wait(int ms) { time += ms; }

private:
    void send(juce::Point<float> p, juce::ModifierKeys mods);

    juce::Component& component;
    juce::int64 time;
};

/** Sends a key press to the focused component of the window and runs what it posted (a text editor
    answers Return and Escape asynchronously). */
void pressKey(juce::Component& windowComponent, const juce::KeyPress& key);

/** Types text character by character. */
void typeText(juce::Component& windowComponent, const juce::String& text);

/** A snapshot of a component at a scale, with its own look (no parent drawn). */
juce::Image render(juce::Component& c, float scale = 1.0f);

/** Writes an image as a PNG into the build's render folder for a human to look at. */
void saveRender(const juce::Image& image, const juce::String& name);

/** Whether two colours are equal within `tolerance` in each of r, g and b. */
bool near(juce::Colour a, juce::Colour b, int tolerance = 6);

/** Whether any opaque pixel in the area is within `tolerance` of the colour. */
bool anyNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance = 10);

/** Runs the message loop until a modal component (an open menu) appears, at most about 10 s; returns
    it, or null. Menus open asynchronously, later on a loaded machine. */
juce::Component* waitForMenu();

/** Runs the message loop until no modal component is left, at most about 10 s, so a menu's answer
    has been delivered. */
void waitForNoMenu();

/** How far a pixel lies from `from` towards `to`, 0..1, judged on the sum of the channels. */
float share(juce::Colour p, juce::Colour from, juce::Colour to);

/** Of the pixels that `draw`, painting in `colour` over `background` at `scale`, covers almost completely,
    the share that `image` shows as the same drawing does. Coverage is judged in the colour itself, since
    the renderer's text coverage depends on the colour it draws in. A drawing that covers too few pixels
    to judge gives -1. */
float coreMatch(const juce::Image& image, float scale, juce::Colour colour,
                const std::function<void(juce::Graphics&)>& draw, juce::Colour background = ui::panel);

/** `coreMatch` of a text drawn with the view's own call. */
float textMatch(const juce::Image& image, float scale, juce::Colour colour, const juce::String& text,
                const juce::Font& font, juce::Rectangle<float> area, juce::Justification justification,
                juce::Colour background = ui::panel);

/** A text as a reader wraps it at `width`: a word moves to the next line when the line with it would
    reach the width; line breaks are kept. */
std::vector<juce::String> wrapWords(const juce::String& text, const juce::Font& font, float width);

/** A text for test messages. */
std::string describe(juce::Colour c);
