// The start-up steps that touch files: the raw observation files scanned
// and opened, the output files opened with their headers, the ephemeris and
// correction files loaded, the stations' troposphere files read.
#pragma once

#include <cstdint>

#include "engine/session/engine_context.h"

// Opens and scans every station's raw file and opens the output files.
//   writeOutput: non-zero writes the solution and summary files;
//   base: output base name (path and name without extension);
//   programDir: the program directory.
// 0, or 1 with the reason in the last-error text.
int ScanFilesAndOpenOutput(EngineContext& ctx, std::uint32_t writeOutput, const char* base,
                           const char* programDir);
// Loads the stations' .epp files or the alternate files. 0, or 1.
int LoadEphemerisFiles(EngineContext& ctx);
// Reads every station's .trp file and shares one station's records with
// the others when only some have any.
void LoadTropoFiles(EngineContext& ctx);
