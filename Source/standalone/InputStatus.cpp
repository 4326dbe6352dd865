/*
 * Turns an InputStatus into the bar's one line, in English or Spanish. statusLine picks one of
 * three builders: a hint when nothing is analysed, the JACK line when the open device is the JACK
 * client, and the device line otherwise. The parts of a line are joined with a spaced middle dot.
 * statusIsAlert marks exactly the case that the hint covers.
 */
#include "InputStatus.h"

namespace
{

// English text comes first here and Spanish second; both literals are read as UTF-8 for the
// accented letters.
juce::String text(bool english, const char* en, const char* es)
{
    return juce::String::fromUTF8(english ? en : es);
}

const juce::String dot = juce::String::fromUTF8("  ·  ");

// Example: ports "x:in_L" and "x:in_R", 2 links, 48000 Hz and 256 samples give "Analysing JACK:
// x:in_L, x:in_R  ·  2 connections  ·  48000 Hz  ·  256 samples".
juce::String jackLine(const InputStatus& s, bool en)
{
    juce::String line =
        text(en, "Analysing JACK: ", "Analizando JACK: ") + s.ports.joinIntoString(", ") + dot;
    // Zero, one and more links each get their own wording, so the count is written as a number
    // only in the plural case.
    if (s.links == 0)
        line << text(en, "nothing connected yet", "nada conectado todavía");
    else if (s.links == 1)
        line << text(en, "1 connection", "1 conexión");
    else
        line << s.links << text(en, " connections", " conexiones");

    line << dot << s.rate << " Hz";
    // The note is added only when the server changed the rate while the device was running.
    if (s.rateFromServer)
        line << text(en, " (set by the server)", " (fijada por el servidor)");
    return line << dot << s.block << text(en, " samples", " muestras");
}

juce::String deviceLine(const InputStatus& s, bool en)
{
    juce::String line = text(en, "Analysing ", "Analizando ") + s.device + dot + juce::String(s.rate) +
                        " Hz" + dot + juce::String(s.block) + text(en, " samples", " muestras") + dot;
    // The device line ends with a JACK hint while JACK is not running, and otherwise with the note
    // that the outputs stay silent.
    switch (s.jack)
    {
        case InputStatus::Jack::notInstalled:
            return line + text(en, "to analyse other programs, install jackd2 or pipewire-jack",
                               "para analizar otros programas, instala jackd2 o pipewire-jack");
        case InputStatus::Jack::noServer:
        // A server that stopped gets the same hint here as no server at all, because a device
        // other than JACK is still being analysed.
        case InputStatus::Jack::stopped:
            return line + text(en, "no JACK server: start JACK or PipeWire to analyse other programs",
                               "sin servidor JACK: arranca JACK o PipeWire para analizar otros programas");
        case InputStatus::Jack::running:
            break;
    }
    return line + text(en, "nothing is sent to the outputs", "no se envía nada a las salidas");
}

juce::String idleLine(const InputStatus& s, bool en)
{
    // Each JACK state gets its own advice on how to get an input back.
    switch (s.jack)
    {
        case InputStatus::Jack::stopped:
            return text(
                en,
                "The JACK server stopped: nothing is analysed. Once it runs again, choose JACK under "
                "AUDIO INPUT",
                "El servidor JACK se ha detenido: no se analiza nada. Cuando vuelva a funcionar, elige "
                "JACK en ENTRADA DE AUDIO");
        case InputStatus::Jack::noServer:
            return text(
                en,
                "No audio input and no JACK server: start JACK or PipeWire, or choose an input under "
                "AUDIO INPUT",
                "Sin entrada de audio ni servidor JACK: arranca JACK o PipeWire, o elige una entrada en "
                "ENTRADA DE AUDIO");
        case InputStatus::Jack::notInstalled:
            return text(
                en, "No audio input: choose one under AUDIO INPUT, or install jackd2 or pipewire-jack",
                "Sin entrada de audio: elige una en ENTRADA DE AUDIO, o instala jackd2 o pipewire-jack");
        case InputStatus::Jack::running:
            // A running server with no open device falls through to the plain hint.
            break;
    }
    return text(en, "No audio input: choose one under AUDIO INPUT",
                "Sin entrada de audio: elige una en ENTRADA DE AUDIO");
}

} // namespace

juce::String statusLine(const InputStatus& status, bool english)
{
    if (!status.analysing)
        return idleLine(status, english);
    return status.onJack ? jackLine(status, english) : deviceLine(status, english);
}

bool statusIsAlert(const InputStatus& status)
{
    return !status.analysing;
}
