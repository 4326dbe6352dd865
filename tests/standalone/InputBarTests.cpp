#include "PluginProcessor.h"
#include "editor/GuiTestSupport.h"
#include "editor/PrefsGuards.h"
#include "standalone/InputBar.h"
#include "standalone/StandaloneContent.h"
#include "standalone/StandaloneDevices.h"

#include <gtest/gtest.h>

namespace
{

/** How far a pixel lies from `from` towards `to`, 0..1, judged on the sum of the channels. */
float share(juce::Colour p, juce::Colour from, juce::Colour to)
{
    const auto sum = [](juce::Colour c) { return (float) (c.getRed() + c.getGreen() + c.getBlue()); };
    return (sum(p) - sum(from)) / (sum(to) - sum(from));
}

/** Of the pixels that the text, drawn alone in `colour` over `background`, covers almost completely, the
    share that `image` shows the same; -1 when the text covers too few pixels to judge. */
float textMatch(const juce::Image& image, float scale, juce::Colour colour, const juce::String& text,
                const juce::Font& font, juce::Rectangle<int> area, juce::Justification justification,
                juce::Colour background)
{
    juce::Image reference(juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g(reference);
        g.fillAll(background);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setColour(colour);
        g.setFont(font);
        g.drawText(text, area, justification, true);
    }
    int core = 0, matching = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto r = reference.getPixelAt(x, y); share(r, background, colour) >= 0.85f)
            {
                ++core;
                matching += near(image.getPixelAt(x, y), r, 10) ? 1 : 0;
            }
    return core < 3 ? -1.0f : (float) matching / (float) core;
}

juce::Colour at(const juce::Image& image, float scale, int x, int y)
{
    return image.getPixelAt(juce::roundToInt((float) x * scale), juce::roundToInt((float) y * scale));
}

/** The standalone's window content on a real processor, with devices that have opened nothing. */
struct Standalone
{
    GrivoAudioProcessor processor;
    StandaloneDevices devices;
    StandaloneContent content{processor, devices};
};

} // namespace

// The bar used to be drawn with the framework's default button and kept its first theme: it must draw
// in the colours in force, through the theme's look-and-feel, in every theme it is switched to.
TEST(InputBar, DrawsInTheThemeItIsSwitchedTo)
{
    LanguageGuard english(true);
    Standalone app;
    auto& bar = app.content.inputBar();
    ASSERT_EQ(bar.getBounds(), juce::Rectangle<int>(0, 0, 1000, InputBar::kHeight));
    const auto button = bar.settingsButton().getBounds();
    const auto lineArea = juce::Rectangle<int>(14, 0, button.getX() - 28, InputBar::kHeight);

    for (const int theme : {4, 0})
    {
        ThemeGuard shown(theme);
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(juce::String(gv::themeName(theme, true)) + " at " + juce::String(scale) + "x");
            const auto image = render(bar, scale);
            saveRender(image, juce::String("input-bar-") + gv::themeName(theme, true) + "-" +
                                  juce::String((int) scale) + "x");

            EXPECT_TRUE(near(at(image, scale, 4, 4), ui::bg, 2)) << describe(at(image, scale, 4, 4));
            // No frame or fill around the button while the mouse is elsewhere, only its caption.
            for (const auto p : {button.getTopLeft() + juce::Point<int>(3, 3),
                                 button.getBottomRight() - juce::Point<int>(4, 4)})
                EXPECT_TRUE(near(at(image, scale, p.x, p.y), ui::bg, 2))
                    << describe(at(image, scale, p.x, p.y));
            EXPECT_GT(textMatch(image, scale, ui::textDim, "AUDIO INPUT", ui::bold(11.0f), button,
                                juce::Justification::centred, ui::bg),
                      0.9f);
            // Nothing is open, so the line warns.
            EXPECT_GT(textMatch(image, scale, ui::brick, bar.line(), ui::bold(12.0f), lineArea,
                                juce::Justification::centredLeft, ui::bg),
                      0.9f)
                << bar.line();
        }
    }
}

// Texts are set when the language or the status changes, never while painting, and the button keeps
// its place in both languages.
TEST(InputBar, FollowsTheLanguageOutsidePainting)
{
    LanguageGuard english(true);
    Standalone app;
    auto& bar = app.content.inputBar();
    const auto button = bar.settingsButton().getBounds();
    const auto englishLine = bar.line();
    EXPECT_EQ(bar.settingsButton().getButtonText(), "AUDIO INPUT");

    ui::currentLang = 0;
    render(bar);
    EXPECT_EQ(bar.settingsButton().getButtonText(), "AUDIO INPUT") << "painting translated the bar";
    EXPECT_EQ(bar.line(), englishLine);

    // The content's timer notices the language within a tick, later on a loaded machine.
    pumpUntil([&] { return bar.settingsButton().getButtonText() != "AUDIO INPUT"; });
    EXPECT_EQ(bar.settingsButton().getButtonText(), juce::String::fromUTF8("ENTRADA DE AUDIO"));
    EXPECT_EQ(bar.line(), statusLine(app.devices.status(), false));
    EXPECT_NE(bar.line(), englishLine);
    EXPECT_EQ(bar.settingsButton().getBounds(), button);

    const auto image = render(bar, 2.0f);
    saveRender(image, "input-bar-spanish-2x");
    EXPECT_GT(textMatch(image, 2.0f, ui::textDim, juce::String::fromUTF8("ENTRADA DE AUDIO"), ui::bold(11.0f),
                        button, juce::Justification::centred, ui::bg),
              0.9f);
}

TEST(InputStatus, EveryCaseSaysWhatHappensInBothLanguages)
{
    const auto jack = [](int links, bool rateFromServer)
    {
        InputStatus s;
        s.jack = InputStatus::Jack::running;
        s.analysing = s.onJack = true;
        s.ports = {"Grivo:in_L", "Grivo:in_R"};
        s.links = links;
        s.rate = 48000;
        s.block = 256;
        s.rateFromServer = rateFromServer;
        return s;
    };
    const auto alsa = [](InputStatus::Jack jackState)
    {
        InputStatus s;
        s.jack = jackState;
        s.analysing = true;
        s.device = "hw:0";
        s.rate = 44100;
        s.block = 512;
        return s;
    };
    const auto idle = [](InputStatus::Jack jackState)
    {
        InputStatus s;
        s.jack = jackState;
        return s;
    };

    struct Case
    {
        InputStatus status;
        const char* en;
        const char* es;
    };
    const Case cases[] = {
        {jack(0, false),
         "Analysing JACK: Grivo:in_L, Grivo:in_R  ·  nothing connected yet  ·  48000 Hz  ·  256 samples",
         "Analizando JACK: Grivo:in_L, Grivo:in_R  ·  nada conectado todavía  ·  48000 Hz  ·  256 muestras"},
        {jack(1, false), "1 connection", "1 conexión"},
        {jack(3, true), "3 connections  ·  48000 Hz (set by the server)",
         "3 conexiones  ·  48000 Hz (fijada por el servidor)"},
        {alsa(InputStatus::Jack::running),
         "Analysing hw:0  ·  44100 Hz  ·  512 samples  ·  nothing is sent to the outputs",
         "Analizando hw:0  ·  44100 Hz  ·  512 muestras  ·  no se envía nada a las salidas"},
        {alsa(InputStatus::Jack::noServer), "no JACK server: start JACK or PipeWire",
         "sin servidor JACK: arranca JACK o PipeWire"},
        {alsa(InputStatus::Jack::notInstalled), "install jackd2 or pipewire-jack",
         "instala jackd2 o pipewire-jack"},
        {idle(InputStatus::Jack::stopped), "The JACK server stopped: nothing is analysed",
         "El servidor JACK se ha detenido"},
        {idle(InputStatus::Jack::noServer), "No audio input and no JACK server",
         "Sin entrada de audio ni servidor JACK"},
        {idle(InputStatus::Jack::running), "No audio input: choose one under AUDIO INPUT",
         "Sin entrada de audio: elige una en ENTRADA DE AUDIO"},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(statusLine(c.status, true).contains(juce::String::fromUTF8(c.en)))
            << statusLine(c.status, true);
        EXPECT_TRUE(statusLine(c.status, false).contains(juce::String::fromUTF8(c.es)))
            << statusLine(c.status, false);
        EXPECT_EQ(statusIsAlert(c.status), !c.status.analysing);
    }
}
