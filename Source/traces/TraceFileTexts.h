#pragma once

#include "../Caption.h"

namespace gv
{

/** A message about trace files. */
using TraceFileText = Caption;

/** Shown when a row or set file cannot be written. */
inline constexpr TraceFileText kCouldNotSaveText{"Could not save the file", "No se pudo guardar el archivo"};

/** Shown when a file is missing, too large, unreadable or holds no trace. */
inline constexpr TraceFileText kNotTraceFileText{"Not a trace file", "No es un archivo de huella"};

} // namespace gv
