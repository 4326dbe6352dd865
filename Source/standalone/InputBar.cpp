/*
 * A bar with one status line and a button that opens the audio settings. setStatus and retranslate
 * build the line with statusLine and store it, so paint only draws the stored text, in the alert
 * colour while statusIsAlert holds. resized pins the button to the right, and the line takes the
 * width to its left.
 */
#include "InputBar.h"

#include "Themes.h"

namespace
{

const char* const kCaptionEn = "AUDIO INPUT";
const char* const kCaptionEs = "ENTRADA DE AUDIO";

constexpr int kMargin = 14;

juce::Font lineFont()
{
    return ui::bold(12.0f);
}

} // namespace

InputBar::InputBar()
{
    button.onClick = [this]
    {
        if (onOpenSettings != nullptr)
            onOpenSettings();
    };
    addAndMakeVisible(button);
    retranslate();
}

void InputBar::setStatus(const InputStatus& newStatus)
{
    // An unchanged status is still turned into text while no text has been built yet.
    if (newStatus == status && text.isNotEmpty())
        return;
    status = newStatus;
    // The language is read now; a later language switch reaches the line only through retranslate.
    text = statusLine(status, ui::langEn());
    repaint();
}

void InputBar::retranslate()
{
    const bool en = ui::langEn();
    button.setButtonText(juce::String::fromUTF8(en ? kCaptionEn : kCaptionEs));
    button.setTooltip(ui::tip("Dispositivo, frecuencia de muestreo y tamaño del bloque; JACK o ALSA",
                              "Device, sample rate and buffer size; JACK or ALSA"));
    setTooltip(
        ui::tip("Con JACK (o el JACK de PipeWire), Grivo analiza lo que le conectes: la salida master "
                "de una DAW o cualquier reproductor. Conecta sus salidas a Grivo:in_L e in_R con qjackctl, "
                "qpwgraph, jack_connect o pw-link; las conexiones se recuerdan. Grivo no envía nada a "
                "ninguna salida.",
                "With JACK (or PipeWire's JACK), Grivo analyses whatever you connect to it: a DAW's "
                "master output or any player. Connect their outputs to Grivo:in_L and in_R with "
                "qjackctl, qpwgraph, jack_connect or pw-link; the connections are remembered. Grivo "
                "sends nothing to any output."));
    text = statusLine(status, en);
    repaint();
}

void InputBar::paint(juce::Graphics& g)
{
    g.fillAll(ui::bg);
    g.setColour(statusIsAlert(status) ? ui::brick : ui::textDim);
    g.setFont(lineFont());
    // The line ends one margin before the button, and the final true shortens it with an ellipsis
    // when it does not fit.
    g.drawText(text, getLocalBounds().withTrimmedLeft(kMargin).withRight(button.getX() - kMargin),
               juce::Justification::centredLeft, true);
}

void InputBar::resized()
{
    // As wide as the longer caption, so that switching the language does not move the button.
    const auto font = ui::bold(11.0f);
    const int w = juce::roundToInt(juce::jmax(font.getStringWidthFloat(kCaptionEn),
                                              font.getStringWidthFloat(juce::String::fromUTF8(kCaptionEs)))) +
                  20;
    // Vertically centred: with the bar at 30 pixels and the button at 24, the button's top is at
    // 3.
    button.setBounds(getWidth() - kMargin - w, (kHeight - 24) / 2, w, 24);
}
