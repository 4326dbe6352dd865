/*
 * Builds the notice text as runs of prose, folder paths and shell commands, each with its own font
 * and colour, wrapped by word. The constructor lays out both languages once to fix the component's
 * size. `paint` lays the text out again below the title, in the language in force at each draw.
 */
#include "OtherCopyNotice.h"

#include "Themes.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int kMargin = 24;
constexpr int kTitleHeight = 26;
constexpr int kTitleGap = 12;
constexpr float kTextHeight = 15.0f;

/** One run of the text: what it says and how it is coloured. */
enum class Run
{
    prose,
    folder,
    command
};
} // namespace

OtherCopyNotice::OtherCopyNotice(const juce::String& plugin, const juce::String& window)
    : pluginFolder(plugin), windowFolder(window)
{
    setOpaque(true);
    // The text width inside the margins is 620 − 48 = 572 pixels.
    const auto width = (float) (kWidth - 2 * kMargin);
    // Sizing for the taller of the two languages keeps the component's size unchanged if the
    // language is switched while it is shown.
    const auto tallest = juce::jmax(layout(true, width).getHeight(), layout(false, width).getHeight());
    // The height is both margins, the title and its gap, plus the text height rounded up. Text
    // 199.4 tall gives 48 + 26 + 12 + 200 = 286.
    setSize(kWidth, 2 * kMargin + kTitleHeight + kTitleGap + (int) std::ceil(tallest));
}

juce::String OtherCopyNotice::title(bool english)
{
    return english ? "Two copies of Grivo" : "Dos copias de Grivo";
}

juce::String OtherCopyNotice::text(bool english) const
{
    return body(english).getText();
}

juce::AttributedString OtherCopyNotice::body(bool english) const
{
    const auto say = [english](const char* en, const char* es)
    { return juce::String::fromUTF8(english ? en : es); };
    const std::pair<juce::String, Run> runs[] = {
        {say("This host runs Grivo from\n", "Este anfitrión ejecuta Grivo desde\n"), Run::prose},
        {pluginFolder + "\n", Run::folder},
        {say("but took its window from\n", "pero tomó su ventana de\n"), Run::prose},
        {windowFolder + "\n\n", Run::folder},
        {say("The window of one copy cannot show the plug-in of the other, so this notice stands in for it. "
             "Keep one copy and restart the host: ",
             "La ventana de una copia no puede mostrar el plug-in de la otra, así que este aviso ocupa su "
             "lugar. Deje una sola copia y reinicie el anfitrión: "),
         Run::prose},
        {"rm -r ~/.lv2/Grivo.lv2 ~/.vst3/Grivo.vst3", Run::command},
        {say(" removes the one in your home folder, ", " quita la de su carpeta personal; "), Run::prose},
        {"sudo apt remove grivo", Run::command},
        {say(" the package's.", ", la del paquete."), Run::prose},
    };

    juce::AttributedString s;
    s.setWordWrap(juce::AttributedString::byWord);
    s.setLineSpacing(3.0f);
    for (const auto& [words, run] : runs)
        s.append(words, run == Run::command ? ui::bold(kTextHeight) : ui::plain(kTextHeight),
                 run == Run::folder    ? ui::live
                 : run == Run::command ? ui::bone
                                       : ui::text);
    return s;
}

juce::TextLayout OtherCopyNotice::layout(bool english, float width) const
{
    juce::TextLayout l;
    l.createLayout(body(english), width);
    return l;
}

void OtherCopyNotice::paint(juce::Graphics& g)
{
    const bool english = ui::langEn();
    // The component is set opaque in the constructor, so its whole area must be filled here.
    g.fillAll(ui::bg);
    const auto area = getLocalBounds().reduced(kMargin);
    g.setColour(ui::brick);
    g.setFont(ui::bold(20.0f));
    g.drawText(title(english), area.withHeight(kTitleHeight), juce::Justification::centredLeft, true);
    const auto textArea = area.withTrimmedTop(kTitleHeight + kTitleGap).toFloat();
    // The text is laid out again on every paint, at the current width and language, and is not
    // cached.
    layout(english, textArea.getWidth()).draw(g, textArea);
}
