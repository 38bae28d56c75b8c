// The start-up steps that touch files: the raw observation files scanned
// and opened, the output files opened with their headers, the ephemeris and
// correction files loaded, the stations' troposphere files read.
//
// Sources: startup_files.cpp (raw files, output files, ephemerides),
// tropo_files.cpp (troposphere files).
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"

// Opens and scans every station's raw file and opens the output files.
//   writeOutput: non-zero writes the solution and summary files;
//   base: output base name (path and name without extension);
//   programDir: the program directory.
// The scan count (data set) is one each for WRITE_RESIDUALS, a reverse run,
// the filtered C/A ionosphere correction and fixed static; with a count the
// files get an epoch index and the scan reports its progress. With the
// filtered correction each reader's ionospheric corrections are computed;
// with GLONASS used, each GLONASS slot takes the L1 and L2 frequencies of
// its broadcast record from the data set's ephemeris store first (a slot
// without a record keeps the GPS frequencies and gets no correction). In
// reverse every reader starts at the end of its file.
// 0, or 1 with the reason in the last-error text.
int ScanFilesAndOpenOutput(EngineContext& ctx, std::uint32_t writeOutput, const char* base,
                           const char* programDir);
// Loads the stations' .epp files (unless an enabled EPP alternate file is
// listed), then the alternate files. 0, or 1 with the reason in the
// last-error text.
int LoadEphemerisFiles(EngineContext& ctx);
// Reads every station's .trp file and shares one station's records with
// the others when only some have any.
void LoadTropoFiles(EngineContext& ctx);
// Reads the station's .trp file (its raw file name with ".trp") into the
// station's records and logs the first record's values under `label`; a
// station without records logs, with VERBOSE, that its values are
// estimated. The records carry their own GPS times: the epoch time (s of
// week) and week are not needed to read them.
void LoadStationTropo(EngineContext& ctx, StationData& station, double epochTime, std::int32_t week,
                      const char* label);
