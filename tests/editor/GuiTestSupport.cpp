/*
 * Helpers that let GUI tests run JUCE components with no user present. They drain the message
 * loop, show components as desktop windows, and feed mouse, key and wheel events straight into a
 * window's peer. They also render components and compare pixels against reference drawings, and
 * wait for modal menus to open and close. `pumpMessages` underlies every waiting helper. All
 * `Pointer` objects share one file-level event clock, so event times keep rising across pointers
 * and tests.
 */
#include "GuiTestSupport.h"

namespace juce
{
// The message loop's single step: lets the tests run pending asynchronous callbacks (menu results,
// focus losses) without compiling the modules with modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

void pumpMessages(int ms)
{
    // The do-while makes at least one pass even for 0 ms.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    do
    {
        // First drains every message already queued, then sleeps 1 ms so timers and other threads
        // can post more before the deadline check.
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
}

void focusWindowOf(juce::Component& c)
{
    // Nothing happens for a component with no peer or for a window that already has focus.
    if (auto* peer = c.getPeer(); peer != nullptr && !peer->isFocused())
        peer->grabFocus();
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    // A condition that already holds returns true without pumping. Otherwise the loop pumps in 5
    // ms slices until the condition holds or the deadline passes.
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pumpMessages(5);
    }
    return true;
}

OnScreen::OnScreen(juce::Component& c) : component(c)
{
    // The window gets a fixed place and no style flags, then 30 ms of pumping so the new window
    // can be processed before a test sends it events.
    component.setTopLeftPosition(40, 40);
    component.addToDesktop(0);
    component.setVisible(true);
    pumpMessages(30);
}

OnScreen::~OnScreen()
{
    // Pumps after removal so callbacks posted by the removal run while the component still exists.
    component.removeFromDesktop();
    pumpMessages(5);
}

juce::ComponentPeer& OnScreen::peer() const
{
    // Valid only between construction and destruction, while the component is on the desktop.
    return *component.getPeer();
}

bool OnScreen::focus()
{
    // Retries the request for up to 100 rounds of about 10 ms each, since focus arrives
    // asynchronously.
    for (int i = 0; i < 100 && !peer().isFocused(); ++i)
    {
        peer().grabFocus();
        pumpMessages(10);
    }
    return peer().isFocused();
}

namespace
{
// Time of the latest event sent by any `Pointer`, shared so no pointer's clock starts behind
// another's.
juce::int64 lastTime = 0;
} // namespace

Pointer::Pointer(juce::Component& windowComponent) : component(windowComponent)
{
    // A new pointer starts at least 2000 ms after the previous last event, or at the wall clock if
    // that is later. For example, a last event at 10040 gives a new start of 12040, so a press
    // here is never paired with an earlier one as a double-click.
    lastTime = juce::jmax(lastTime + 2000, juce::Time::currentTimeMillis());
    time = lastTime;
}

void Pointer::send(juce::Point<float> p, juce::ModifierKeys mods)
{
    // Each event lands 40 ms after the one before. In `doubleClick` the two presses therefore come
    // 80 ms apart.
    time += 40;
    lastTime = time;
    // Sets the global modifiers as well as the event's own, because components can read
    // `currentModifiers` directly.
    juce::ModifierKeys::currentModifiers = mods;
    component.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                          juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, time);
}

void Pointer::move(juce::Point<float> p, juce::ModifierKeys mods)
{
    send(p, mods.withoutMouseButtons());
}

void Pointer::down(juce::Point<float> p, juce::ModifierKeys mods)
{
    focusWindowOf(component);
    send(p, mods.withFlags(juce::ModifierKeys::leftButtonModifier));
}

void Pointer::drag(juce::Point<float> p, juce::ModifierKeys mods)
{
    // Same as `down` but without focusing. The peer treats it as a drag because the button is
    // already held from `down`.
    send(p, mods.withFlags(juce::ModifierKeys::leftButtonModifier));
}

void Pointer::up(juce::Point<float> p, juce::ModifierKeys mods)
{
    send(p, mods.withoutMouseButtons());
}

void Pointer::click(juce::Point<float> p, juce::ModifierKeys mods)
{
    move(p, mods);
    down(p, mods);
    up(p, mods);
}

void Pointer::doubleClick(juce::Point<float> p)
{
    move(p);
    down(p);
    up(p);
    down(p);
    up(p);
}

void Pointer::wheel(juce::Point<float> p, float deltaY)
{
    // Moves first so the wheel reaches the component under `p`. Only the vertical delta is set.
    move(p);
    time += 40;
    lastTime = time;
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    component.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p, time, details);
}

void pressKey(juce::Component& windowComponent, const juce::KeyPress& key)
{
    // The modifiers hold only while the key is handled and are reset afterwards. The 1 ms pump
    // runs replies the key posted asynchronously.
    juce::ModifierKeys::currentModifiers = key.getModifiers();
    windowComponent.getPeer()->handleKeyPress(key);
    juce::ModifierKeys::currentModifiers = {};
    pumpMessages(1);
}

void typeText(juce::Component& windowComponent, const juce::String& text)
{
    for (auto c : text)
        pressKey(windowComponent, juce::KeyPress((int) c, {}, c));
}

juce::Image render(juce::Component& c, float scale)
{
    // Passes `true` to clip the snapshot to the component's bounds. `scale` multiplies the image
    // size.
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

void saveRender(const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::File(GRIVO_RENDER_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile(name + ".png");
    // Deletes the old file first, because JUCE's `FileOutputStream` writes after the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha is not compared.
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

std::string describe(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}

bool anyNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance)
{
    // Only pixels with alpha above 200 can match, so faint anti-aliased edges never count.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto p = image.getPixelAt(x, y); p.getAlpha() > 200 && near(p, c, tolerance))
                return true;
    return false;
}

float share(juce::Colour p, juce::Colour from, juce::Colour to)
{
    const auto sum = [](juce::Colour c) { return (float) (c.getRed() + c.getGreen() + c.getBlue()); };
    // Example: `from` black (sum 0), `to` white (sum 765) and a pixel summing to 153 give 0.2.
    return (sum(p) - sum(from)) / (sum(to) - sum(from));
}

float coreMatch(const juce::Image& image, float scale, juce::Colour colour,
                const std::function<void(juce::Graphics&)>& draw, juce::Colour background)
{
    juce::Image reference(juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(reference);
        // The background is filled before the scale transform is added, so it covers the whole
        // reference image.
        g.fillAll(background);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setColour(colour);
        draw(g);
    }
    // A reference pixel is core when it lies at least 85% of the way from the background to the
    // colour laid over it. Each core pixel must match the image within 10 per channel. Fewer than
    // 3 core pixels give -1.
    const auto full = background.overlaidWith(colour);
    int core = 0, matching = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto r = reference.getPixelAt(x, y); share(r, background, full) >= 0.85f)
            {
                ++core;
                matching += near(image.getPixelAt(x, y), r, 10) ? 1 : 0;
            }
    return core < 3 ? -1.0f : (float) matching / (float) core;
}

float textMatch(const juce::Image& image, float scale, juce::Colour colour, const juce::String& text,
                const juce::Font& font, juce::Rectangle<float> area, juce::Justification justification,
                juce::Colour background)
{
    return coreMatch(
        image, scale, colour,
        [&](juce::Graphics& g)
        {
            g.setFont(font);
            g.drawText(text, area, justification, false);
        },
        background);
}

std::vector<juce::String> wrapWords(const juce::String& text, const juce::Font& font, float width)
{
    std::vector<juce::String> lines;
    for (const auto& paragraph : juce::StringArray::fromLines(text))
    {
        juce::String line;
        for (const auto& word : juce::StringArray::fromTokens(paragraph, " ", ""))
        {
            const auto longer = line.isEmpty() ? word : line + " " + word;
            // A line breaks only when it already has a word, so a single word wider than `width`
            // still takes a line of its own. An empty paragraph yields an empty line.
            if (line.isNotEmpty() && font.getStringWidthFloat(longer) >= width)
            {
                lines.push_back(line);
                line = word;
            }
            else
            {
                line = longer;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

juce::Component* waitForMenu()
{
    // Checks up to 1000 times, pumping about 10 ms between checks.
    for (int i = 0; i < 1000 && juce::Component::getCurrentlyModalComponent() == nullptr; ++i)
        pumpMessages(10);
    return juce::Component::getCurrentlyModalComponent();
}

void waitForNoMenu()
{
    for (int i = 0; i < 1000 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        pumpMessages(10);
    // The extra 40 ms lets the menu's asynchronously posted result callback run after the modal
    // component has gone.
    pumpMessages(40);
}
