/*
 * Collects every text of the traces window as Caption values, grouped by where they appear, plus
 * lookup tables for origin words, curve-type tokens and quick section names. Each constant is
 * inline constexpr, so one object with one address exists across all translation units. This is
 * what lets TracesRow's tooltip cache key on a Caption's address. Non-ASCII characters are written
 * as UTF-8 byte escapes. A literal is split into adjacent pieces wherever the character after an
 * escape is a hex digit, since a hex escape would otherwise swallow it.
 */
#pragma once

#include "../Caption.h"

// Every caption, tooltip and message of the traces window, in English and Spanish (UTF-8). Messages of
// the trace files and the audio job that the window also shows are in traces/TraceFileTexts.h and
// traces/AudioJobTexts.h.

namespace gv
{

//==========================================================================================================
// The panel's header and footer.

inline constexpr Caption kFilledCaption{"FILLED", "RELLENO"};
// The literal is split before "3" because '3' is a hex digit; adjacent literals are joined only
// after escapes are read, so the split keeps the two apart.
inline constexpr Caption kGuide3Caption{"\xE2\x88\x92"
                                        "3",
                                        "\xE2\x88\x92"
                                        "3"};
inline constexpr Caption kGuide6Caption{"\xE2\x88\x92"
                                        "6",
                                        "\xE2\x88\x92"
                                        "6"};
// Some captions carry identical text for both languages; the Caption still needs both.
inline constexpr Caption kSetCaption{"SET \xE2\x96\xBE", "SET \xE2\x96\xBE"};
inline constexpr Caption kLoadAudioCaption{"LOAD AUDIO", "CARGAR AUDIO"};
// Split before "ADIR" because 'A' is a hex digit and would extend the escape before it.
inline constexpr Caption kAddTraceCaption{"+ ADD TRACE", "+ A\xC3\x91"
                                                         "ADIR HUELLA"};
inline constexpr Caption kUndoCaption{"UNDO", "DESHACER"};

// Split before "a antes" because 'a' is a hex digit.
inline constexpr Caption kUndoTip{"Puts back the curve that was there before",
                                  "Vuelve a poner la curva que hab\xC3\xAD"
                                  "a antes"};
// The .gvhs extension appears in both languages unchanged.
inline constexpr Caption kSetTip{
    "SAVE SET: every row that has data into one .gvhs file. LOAD SET: a .gvhs file into the free rows, in "
    "order",
    "GUARDAR SET: todas las filas con datos en un archivo .gvhs. CARGAR SET: un .gvhs en las filas libres, "
    "en orden"};
// The Spanish text is split twice for the same reason: a hex digit, 'a', follows an escape.
inline constexpr Caption kLoadAudioTip{
    "Analyzes an audio file (WAV, AIFF or FLAC, up to 30 min) and puts it as the \xE2\x98\x85 reference in "
    "the first empty row. You can also drag the file onto this window (onto a row: into that row) or onto "
    "the spectrum",
    "Analiza un archivo de audio (WAV, AIFF o FLAC, hasta 30 min) y lo deja como \xE2\x98\x85 referencia en "
    "la primera fila vac\xC3\xAD"
    "a. Tambi\xC3\xA9n puedes arrastrar el archivo a esta ventana (sobre una "
    "fila: a esa fila) o al espectro"};

//==========================================================================================================
// Trace rows.

inline constexpr Caption kMoreCaption{"\xE2\x8B\xAF", "\xE2\x8B\xAF"};
// Shown on a trace row's take button whenever the trace itself is not capturing.
inline constexpr Caption kTakeCaption{"TAKE", "TOMAR"};
// Replaces TAKE in the same slot while the whole trace captures.
inline constexpr Caption kNextSectionCaption{"NEXT SECTION", "SIGUIENTE SECCI\xC3\x93N"};
// CAPTURE and STOP share one button; TracesRow swaps the caption while that line records.
inline constexpr Caption kCaptureCaption{"CAPTURE", "CAPTURAR"};
inline constexpr Caption kStopCaption{"STOP", "PARAR"};
// Shown on a trace row's source button when its source is outside the token table.
inline constexpr Caption kViewSourceCaption{"VIEW", "VISTA"};
// Shown on a section row's source button when the section's source is outside 0 to 4.
inline constexpr Caption kTraceSourceCaption{"TRACE", "HUELLA"};
inline constexpr Caption kStarCaption{"\xE2\x98\x85", "\xE2\x98\x85"};
inline constexpr Caption kShowCaption{"SHOW", "VER"};
// Section rows use this glyph on the show button in place of the SHOW word.
inline constexpr Caption kTickCaption{"\xE2\x9C\x93", "\xE2\x9C\x93"};
// The unfolded and folded glyphs are chosen from the panel's per-row unfolded flag.
inline constexpr Caption kUnfoldedCaption{"\xE2\x96\xBE", "\xE2\x96\xBE"};
inline constexpr Caption kFoldedCaption{"\xE2\x96\xB8", "\xE2\x96\xB8"};
inline constexpr Caption kPlusCaption{"+", "+"};
// Split before "ADIR" because 'A' is a hex digit.
inline constexpr Caption kAddSectionCaption{"+ ADD SECTION", "+ A\xC3\x91"
                                                             "ADIR SECCI\xC3\x93N"};

/** The arrow after a source button's caption. */
inline constexpr const char* kMenuArrow = " \xE2\x96\xBE";

// Used for the more button of a trace row that holds data.
inline constexpr Caption kMoreTip{
    "More: TAKE 2ND, LOAD, SAVE, OFFSET (also by dragging its name on the spectrum legend), RESET TO 0 dB, "
    "OPACITY, SECTIONS and DELETE",
    "M\xC3\xA1s: TOMAR 2.\xC2\xAA, CARGAR, GUARDAR, DESPLAZAR (tambi\xC3\xA9n arrastrando su nombre en la "
    "leyenda del espectro), VOLVER A 0 dB, OPACIDAD, SECCIONES y BORRAR"};
// Used for the more button of a trace row without data.
inline constexpr Caption kMoreEmptyTip{"More: TAKE 2ND, LOAD and SECTIONS",
                                       "M\xC3\xA1s: TOMAR 2.\xC2\xAA, CARGAR y SECCIONES"};
inline constexpr Caption kTakeTip{
    "Stores the curve you see now in this row (with FREEZE, the frozen one). With a source other than the "
    "analyzer's, ~0.5 s of that source",
    "Guarda la curva que se ve ahora en esta fila (con CONGELAR, la congelada). Con otra fuente que la del "
    "analizador, ~0,5 s de esa fuente"};
// Tip of NEXT SECTION while at most 14 sections are closed.
inline constexpr Caption kNextSectionTip{
    "Closes the section playing and starts the next one; when you stop, the trace is the whole song with "
    "its sections",
    "Cierra la secci\xC3\xB3n que suena y empieza la siguiente; al parar, la huella es la canci\xC3\xB3n "
    "entera con sus secciones"};
// Replaces the NEXT SECTION tip once more than 14 sections are closed, when the button is dimmed.
inline constexpr Caption kSixteenPassedTip{"16 sections already: the last one keeps the rest",
                                           "Ya van 16 secciones: la \xC3\xBAltima se queda con el resto"};
// One tip serves both the CAPTURE and STOP captions of a trace row.
inline constexpr Caption kCaptureTip{
    "Records the audio passing through and averages it into this trace until you press again. While it "
    "records, NEXT SECTION splits it into sections (verse, chorus\xE2\x80\xA6). Only one capture at a time",
    "Graba el audio que pasa y lo promedia en esta huella hasta que pulses otra vez. Mientras graba, "
    "SIGUIENTE SECCI\xC3\x93N la parte en secciones (estrofa, estribillo\xE2\x80\xA6). Solo una captura a la "
    "vez"};
// Shown on a trace row's source button while a capture on any part of that row, or a take on it,
// is running.
inline constexpr Caption kSourceLockedTip{"What to capture: it cannot change while capturing or taking",
                                          "Qu\xC3\xA9 capturar: no se cambia mientras captura o toma"};
inline constexpr Caption kSourceTip{
    "What to capture: VIEW = what the analyzer shows; L+R, L, R, MID, SIDE or M+S = that source, without "
    "touching the analyzer (M+S fills two traces, \xC2\xB7 M and \xC2\xB7 S). It applies to CAPTURE, TAKE "
    "and its sections",
    "Qu\xC3\xA9 capturar: VISTA = lo que muestra el analizador; L+R, L, R, MID, SIDE o M+S = esa fuente, sin "
    "tocar el analizador (M+S llena dos huellas, \xC2\xB7 M y \xC2\xB7 S). Vale para CAPTURAR, TOMAR y sus "
    "secciones"};
// Each language is split before "10 kHz" because '1' is a hex digit, and the remaining splits are
// line breaks only.
inline constexpr Caption kStarTip{
    "\xE2\x98\x85 Reference: the trace you compare your mix with. Its level follows what is playing "
    "automatically (100 Hz\xE2\x80\x93"
    "10 kHz, average of the last ~30 s). Only one at a time; click again "
    "to clear it",
    "\xE2\x98\x85 Referencia: la huella con la que comparas tu mezcla. Se iguala sola al nivel de lo que "
    "suena (100 Hz\xE2\x80\x93"
    "10 kHz, media de los \xC3\xBAltimos ~30 s). Solo una a la vez; clic otra vez "
    "para quitarla"};
inline constexpr Caption kShowTip{"Show or hide this trace on the spectrum",
                                  "Mostrar u ocultar esta huella en el espectro"};
// Matches the trace swatch, whose click advances the colour index modulo 8.
inline constexpr Caption kSwatchTip{"Trace colour: click = next one",
                                    "Color de la huella: clic = el siguiente"};
// Shown when the row is unfolded, since clicking then folds it.
inline constexpr Caption kFoldTip{"Fold its sections", "Plegar sus secciones"};
inline constexpr Caption kUnfoldTip{"Unfold its sections", "Desplegar sus secciones"};
// Split before "adir" because 'a' is a hex digit.
inline constexpr Caption kAddSectionTip{"Add section", "A\xC3\xB1"
                                                       "adir secci\xC3\xB3n"};
// Used by the plus button during any capture on its row, and by a section's capture button while
// the whole trace captures.
inline constexpr Caption kFinishPassTip{"Finish the pass first", "Termina la pasada antes"};
// Plus shows this once the trace has reached gv::kMaxSections.
inline constexpr Caption kSixteenSectionsTip{"16 sections already", "Ya tiene 16 secciones"};
// Plus shows this when stored sections are fewer than pending ones. Split before "a:" because 'a'
// is a hex digit.
inline constexpr Caption kEmptyPendingTip{"There is already an empty section: CAPTURE or TAKE into it",
                                          "Ya hay una secci\xC3\xB3n vac\xC3\xAD"
                                          "a: CAPTURA o TOMA en ella"};
// Set on the trace name label on every setup through the tooltip cache.
inline constexpr Caption kNameTip{"Trace name (click to type; up to 32 characters)",
                                  "Nombre de la huella (clic para escribir; hasta 32 caracteres)"};

//==========================================================================================================
// Section rows and the add-section row.

inline constexpr Caption kSectionMoreTip{
    "More: TAKE, TAKE 2ND, NAME, OFFSET, RESET TO 0 dB, OPACITY and DELETE",
    "M\xC3\xA1s: TOMAR, TOMAR 2.\xC2\xAA, NOMBRE, DESPLAZAR, VOLVER A 0 dB, OPACIDAD y BORRAR"};
// Used for a section row's more button when the section has no curve yet.
inline constexpr Caption kSectionMoreEmptyTip{"More: TAKE and TAKE 2ND",
                                              "M\xC3\xA1s: TOMAR y TOMAR 2.\xC2\xAA"};
// Used on a section's capture button when the whole trace is not capturing.
inline constexpr Caption kSectionCaptureTip{
    "Records the audio passing through and averages it into this section until you press again. The trace "
    "becomes the average of its sections (weighted by their length)",
    "Graba el audio que pasa y lo promedia en esta secci\xC3\xB3n hasta que pulses otra vez. La huella pasa "
    "a ser la media de sus secciones (pesada por su duraci\xC3\xB3n)"};
// TRACE here is the caption a section's source button shows when the section has no source of its
// own.
inline constexpr Caption kSectionSourceTip{"Source for this section. TRACE = same as the trace.",
                                           "Fuente de esta secci\xC3\xB3n. HUELLA = la misma que la huella."};
// Shown while that section captures, the section is taking, or the whole trace captures.
inline constexpr Caption kSectionSourceLockedTip{
    "Source for this section: it cannot change while capturing or taking",
    "Fuente de esta secci\xC3\xB3n: no se cambia mientras captura o toma"};
inline constexpr Caption kSectionShowTip{"Show or hide this section on the spectrum",
                                         "Mostrar u ocultar esta secci\xC3\xB3n en el espectro"};
// Section swatches ignore clicks, and their tone is computed from the trace colour and the section
// index.
inline constexpr Caption kSectionSwatchTip{"Section tone: it comes from its trace colour",
                                           "Tono de la secci\xC3\xB3n: sale del color de su huella"};
// The empty-name rule matches TracesRow, which shows the section word plus the 1-based index.
inline constexpr Caption kSectionNameTip{
    "Section name (click to type; the usual ones are in \xE2\x8B\xAF NAME). Empty = SECTION n",
    "Nombre de la secci\xC3\xB3n (clic para escribir; los habituales, en \xE2\x8B\xAF NOMBRE). Vac\xC3\xADo "
    "= "
    "SECCI\xC3\x93N n"};
// Tip of the wide add-section button on the add-section row.
inline constexpr Caption kAddSectionRowTip{
    "One more section row (up to 16) to CAPTURE or TAKE a part of the song into it",
    "Una fila de secci\xC3\xB3n m\xC3\xA1s (hasta 16) para CAPTURAR o TOMAR una parte de la canci\xC3\xB3n "
    "en "
    "ella"};

//==========================================================================================================
// Painted words: default names, empty rows, data lines.

inline constexpr Caption kTraceWord{"TRACE ", "HUELLA "};
// Ends in a space so the 1-based row number can be appended directly, e.g. "ROW 1".
inline constexpr Caption kRowWord{"ROW ", "FILA "};
// Ends in a space; TracesRow appends s + 1, so section 0 reads "SECTION 1".
inline constexpr Caption kSectionWord{"SECTION ", "SECCI\xC3\x93N "};
// Split before "a" because 'a' is a hex digit.
inline constexpr Caption kEmptyWord{"empty", "vac\xC3\xAD"
                                             "a"};
// Followed by a space and the elapsed time in an empty section's line.
inline constexpr Caption kCapturingWord{"CAPTURING", "CAPTURANDO"};
// Shown in a section's text while a take into it runs.
inline constexpr Caption kTakingWord{"TAKING\xE2\x80\xA6", "TOMANDO\xE2\x80\xA6"};
// TAKE or TAKE 2ND labels a stored section without a duration, chosen by whether its origin is
// Take2.
inline constexpr Caption kTakeWord{"TAKE", "TOMA"};
inline constexpr Caption kTake2Word{"TAKE 2ND", "TOMA 2.\xC2\xAA"};
inline constexpr Caption kStarMatchedWord{"\xE2\x98\x85 matched ", "\xE2\x98\x85 igualada "};
inline constexpr Caption kOffsetWord{"offset ", "desplazada "};

/** Origin words of a data line, by origin value (None adds nothing). */
inline constexpr Caption kOriginWords[6] = {{"", ""},
                                            {"CAPTURE", "CAPTURA"},
                                            {"TAKE", "TOMA"},
                                            {"TAKE 2ND", "TOMA 2.\xC2\xAA"},
                                            {"FILE", "ARCHIVO"},
                                            {"AUDIO", "AUDIO"}};

/** Names of the curve types of a data line, by their tokens. */
struct TypeName
{
    // The curve-type token the table is searched by.
    const char* token;
    // Display name for that token in both languages.
    Caption name;
};
// Five tokens, each paired with its display name.
inline constexpr TypeName kTypeNames[5] = {{"RT", {"REAL TIME", "TIEMPO REAL"}},
                                           {"RTAVG", {"RT AVERAGE", "MEDIA T. REAL"}},
                                           {"MAX", {"MAX", "M\xC3\x81XIMO"}},
                                           {"AVG", {"AVERAGE", "MEDIA"}},
                                           {"RTMAX", {"RT MAX", "M\xC3\x81X. T. REAL"}}};

//==========================================================================================================
// Status messages.

inline constexpr Caption kNoFreeRowForSText{"No free row for S", "Sin fila libre para S"};
// Status message when a save finds no traces.
inline constexpr Caption kNoTracesToSaveText{"No traces to save", "No hay huellas que guardar"};
// Fragments with spaces at their edges, meant to be joined around names and numbers into one
// notice.
inline constexpr Caption kReplacedNoticeName{"Trace ", "Huella "};
inline constexpr Caption kReplacedNoticeSection{" \xC2\xB7 section ", " \xC2\xB7 secci\xC3\xB3n "};
inline constexpr Caption kReplacedWord{" replaced", " sustituida"};
inline constexpr Caption kRemovedWord{" removed", " borrada"};
// Fragments of a load report; the leading and trailing spaces are part of the joins.
inline constexpr Caption kLoadedWord{"Loaded ", "Cargadas "};
inline constexpr Caption kOfWord{" of ", " de "};
inline constexpr Caption kNoRowsLeftWord{": no free rows left", ": no hay m\xC3\xA1s filas libres"};

//==========================================================================================================
// Menus, the offset dialog and the file choosers.

inline constexpr Caption kTake2Item{"TAKE 2ND", "TOMAR 2.\xC2\xAA"};
// The variant of the TAKE 2ND item whose text says the 2ND type is NONE.
inline constexpr Caption kTake2NoneItem{"TAKE 2ND (the 2ND TYPE is NONE)",
                                        "TOMAR 2.\xC2\xAA (el 2.\xC2\xBA TIPO es NINGUNO)"};
inline constexpr Caption kLoadItem{"LOAD\xE2\x80\xA6", "CARGAR\xE2\x80\xA6"};
inline constexpr Caption kSaveItem{"SAVE\xE2\x80\xA6", "GUARDAR\xE2\x80\xA6"};
inline constexpr Caption kSectionsItem{"SECTIONS", "SECCIONES"};
// Offset item for the star trace, noting that the star is matched automatically.
inline constexpr Caption kOffsetStarItem{"OFFSET\xE2\x80\xA6 (the \xE2\x98\x85 is matched automatically)",
                                         "DESPLAZAR\xE2\x80\xA6 (la \xE2\x98\x85 se iguala sola)"};
inline constexpr Caption kOffsetItem{"OFFSET\xE2\x80\xA6", "DESPLAZAR\xE2\x80\xA6"};
inline constexpr Caption kResetOffsetItem{"RESET TO 0 dB", "VOLVER A 0 dB"};
// Ends at an open parenthesis; the rest of the item text is appended after it.
inline constexpr Caption kOpacityItem{"OPACITY (", "OPACIDAD ("};
inline constexpr Caption kFoldAllItem{"FOLD ALL", "PLEGAR TODAS"};
inline constexpr Caption kUnfoldAllItem{"UNFOLD ALL", "DESPLEGAR TODAS"};
inline constexpr Caption kDeleteItem{"DELETE", "BORRAR"};
// Both confirmation items end with a space so a row or section number can follow.
inline constexpr Caption kEmptyRowItem{"YES, EMPTY ROW ", "S\xC3\x8D, VACIAR LA FILA "};
inline constexpr Caption kNameItem{"NAME", "NOMBRE"};
inline constexpr Caption kDeleteSectionItem{"YES, DELETE SECTION ", "S\xC3\x8D, BORRAR LA SECCI\xC3\x93N "};
inline constexpr Caption kSaveSetItem{"SAVE SET\xE2\x80\xA6", "GUARDAR SET\xE2\x80\xA6"};
inline constexpr Caption kLoadSetItem{"LOAD SET\xE2\x80\xA6", "CARGAR SET\xE2\x80\xA6"};

/** The quick names of sections, in menu order. */
inline constexpr Caption kQuickNames[7] = {
    {"INTRO", "INTRO"},       {"VERSE", "ESTROFA"}, {"PRE-CHORUS", "PRE-ESTRIBILLO"},
    {"CHORUS", "ESTRIBILLO"}, {"BRIDGE", "PUENTE"}, {"SOLO", "SOLO"},
    {"OUTRO", "FINAL"}};

// Titles of the offset dialog for a trace and for a section.
inline constexpr Caption kOffsetTraceTitle{"Offset the trace", "Desplazar la huella"};
inline constexpr Caption kOffsetSectionTitle{"Offset the section", "Desplazar la secci\xC3\xB3n"};
// Split before "24" because '2' is a hex digit.
inline constexpr Caption kOffsetPrompt{"Offset in dB (\xE2\x88\x92"
                                       "24 to +24):",
                                       "Desplazamiento en dB (\xE2\x88\x92"
                                       "24 a +24):"};
// Button texts of the offset dialog.
inline constexpr Caption kOkButton{"OK", "Aceptar"};
inline constexpr Caption kCancelButton{"Cancel", "Cancelar"};

// Titles of the file choosers for traces, sets and audio.
inline constexpr Caption kSaveTraceTitle{"Save the trace", "Guardar la huella"};
inline constexpr Caption kLoadTraceTitle{"Load a trace", "Cargar una huella"};
inline constexpr Caption kSaveSetTitle{"Save the trace set", "Guardar el set de huellas"};
inline constexpr Caption kLoadSetTitle{"Load a trace set", "Cargar un set de huellas"};
inline constexpr Caption kLoadAudioTitle{"Load audio as reference", "Cargar audio como referencia"};

/** The question before a save replaces a file: name + kAlreadyIn + folder + kReplaceIt. */
inline constexpr Caption kReplaceTitle{"Replace the file?", "\xC2\xBFSustituir el archivo?"};
// Surrounds the folder name in the replace question; the spaces belong to the joins.
inline constexpr Caption kAlreadyIn{" already exists in ", " ya existe en "};
inline constexpr Caption kReplaceIt{". Saving replaces what it holds.",
                                    ". Al guardar se sustituye lo que contiene."};
// Button that confirms replacing an existing file.
inline constexpr Caption kReplaceButton{"Replace", "Sustituir"};

/** The file dialog of the window where the desktop offers none. */
inline constexpr Caption kOpenButton{"Open", "Abrir"};
// Labels of the built-in file dialog: the save button and the file-name field.
inline constexpr Caption kSaveButton{"Save", "Guardar"};
inline constexpr Caption kFileLabel{"file:", "archivo:"};
// Tip of the button that moves to the parent folder.
inline constexpr Caption kGoUpTip{"Up to the folder that holds this one",
                                  "Subir a la carpeta que contiene esta"};
// Names of the shortcut folders offered in the built-in file dialog.
inline constexpr Caption kHomeFolder{"Home folder", "Carpeta personal"};
inline constexpr Caption kDocumentsFolder{"Documents", "Documentos"};
inline constexpr Caption kMusicFolder{"Music", "M\xC3\xBAsica"};
inline constexpr Caption kDesktopFolder{"Desktop", "Escritorio"};

/** Name of the window, as its title bar shows it. */
inline constexpr Caption kTracesWindowName{"TRACES \xE2\x80\x94 Grivo", "HUELLAS \xE2\x80\x94 Grivo"};

} // namespace gv
