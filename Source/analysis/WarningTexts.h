/*
 * Holds the fixed English and Spanish title and description of each warning in one compile-time
 * table, looked up by warning value; the entries must stay in the same order as the `Warn` values,
 * which also matches the order in which Warnings::update() builds its logged measurements.
 */
#pragma once

#include "../WarningSettings.h"

#include <array>
#include <cstddef>

namespace gv
{

/** Title and description of one warning in both interface languages (UTF-8). */
struct WarningText
{
    // Each field points at a string literal in the table below, so the texts have static storage
    // and a reference from warningText() stays valid for the whole program.
    const char* titleEn;
    const char* titleEs;
    const char* descriptionEn;
    const char* descriptionEs;
};

/** Texts of the warnings, indexed by `Warn`. */
constexpr std::array<WarningText, kNumWarnings> kWarningTexts{{
    {"Wide lows", "Graves abiertos",
     "There is stereo below the bass cutoff: in mono or on vinyl the punch suffers. Bring the lows to the "
     "centre.",
     "Hay estéreo por debajo del corte de graves: en mono o en vinilo se pierde pegada. Lleva los graves al "
     "centro."},
    {"Lows out of phase", "Graves en contrafase",
     "Left and right lows cancel each other: in mono they disappear. Check phase or polarity.",
     "Los graves de L y R se restan: en mono desaparecen. Revisa la fase o la polaridad."},
    {"Mono loss", "Se pierde en mono", "When summed to mono, the marked band loses more level than allowed.",
     "Al sumar a mono, la banda marcada pierde más nivel del permitido."},
    {"True peak over ceiling", "True peak sobre el techo",
     "The reconstructed signal went over the ceiling: it may clip when converted to MP3/AAC. Press RESET to "
     "watch again.",
     "La señal reconstruida pasó del techo: puede saturar al convertir a MP3/AAC. Pulsa RESET para volver a "
     "vigilar."},
    {"LUFS over ceiling", "LUFS sobre el techo",
     "Short-term loudness (3 s) went over the ceiling you set. It clears 2 s after dropping below.",
     "El LUFS short-term (3 s) pasó del techo que pusiste. Se apaga a los 2 s de volver por debajo."},
    {"Crushed dynamics", "Dinámica aplastada",
     "PLR (true peak minus integrated LUFS) is very low: the master may sound flat.",
     "El PLR (true peak menos LUFS integrado) es muy bajo: el máster puede sonar plano."},
}};

/** The texts of warning w. */
constexpr const WarningText& warningText(Warn w)
{
    // The cast uses the warning's underlying value as the table position, so w must be one of the
    // kNumWarnings values (0 to 5 here); operator[] on std::array does no range check.
    return kWarningTexts[(std::size_t) w];
}

} // namespace gv
