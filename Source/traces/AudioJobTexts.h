#pragma once

#include "../Caption.h"

namespace gv
{

/** A message about loading an audio file. */
using AudioJobText = Caption;

/** The file is missing, no format reads it, its header is invalid, a read failed or nothing was analysed. */
inline constexpr AudioJobText kCouldNotReadAudioText{"Could not read the audio", "No se pudo leer el audio"};

/** The file has more than two channels. */
inline constexpr AudioJobText kMonoOrStereoText{"Mono or stereo audio only",
                                                "Solo audio mono o est\xC3\xA9reo"};

/** The file is shorter than one FFT block. */
inline constexpr AudioJobText kAudioTooShortText{"Audio too short", "Audio demasiado corto"};

/** The file lasts longer than 30 minutes. */
inline constexpr AudioJobText kAudioTooLongText{"The audio is longer than 30 min: not loaded",
                                                "El audio dura m\xC3\xA1s de 30 min: no se carga"};

/** No blank row is left for the result, when the file is started or when its result arrives. */
inline constexpr AudioJobText kNoFreeRowsText{"No free rows", "No hay filas libres"};

/** The previous analysis did not stop in time, so the new file was not started. */
inline constexpr AudioJobText kStillAnalyzingText{"Still analyzing another audio",
                                                  "A\xC3\xBAn se est\xC3\xA1 analizando otro audio"};

/** Start of the progress message; the whole percent and " %" follow ("Analyzing… 42 %"). */
inline constexpr AudioJobText kAnalyzingText{"Analyzing\xE2\x80\xA6 ", "Analizando\xE2\x80\xA6 "};

} // namespace gv
