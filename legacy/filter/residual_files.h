// The legacy engine's diagnostic files for a spreadsheet: with
// WRITE_RESIDUALS the double-difference carrier (.RL1) and C/A code (.RCA)
// residuals of every written epoch, one column per satellite of the
// ephemeris store; with WRITE_IONO the ionospheric quantities of one
// satellite (.ION, opened with the session's files). Write errors of the
// rows are not detected.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// The columns (every PRN with a GPS record, then every PRN with a GLONASS
// record, at most 72), then `base_name` with its extension changed to .RL1
// and .RCA opened for writing (4096-byte buffers), each headed "TIME" and
// ",%d" per column; logs "Found %d satellites for writing residuals". 0, or
// 1 with "Error: Unable to open %s" (file name) or "Error: Not enough
// memory" in the last-error text.
std::int32_t open_residual_files(LegacyContext& context, const char* base_name);

// One row in each file: "%.2lf" epoch time, then per column ",%.4lf" of the
// carrier residual (m) in .RL1 and ",%.2lf" of the C/A residual (m) in .RCA
// of the state satellite in that column, 0 for the others. A state
// satellite without a column is named in "Warning: Did not find prn %d in
// residual print list" every epoch. Nothing unless both files are open.
void write_residual_rows(LegacyContext& context);

// One .ION row for the WRITE_IONO satellite p against the base b (nothing
// when p is the base or not a state satellite; "Not valid for glonass
// processing" with GLONASS): epoch time, range iono (DD C/A - DD P2) k,
// geometry-free phase DD L1 - f1 DD L2 / f2 less its reference (cycles),
// baseline (km), p's relative ionospheric correction, absolute iono
// (remote C/A - P2) k, the remote reader's smoothed iono, model iono and
// model error (0: the model gives no value), p's elevation (degrees); k =
// f2^2 / (f1^2 - f2^2), f1 the primary frequency. The reference is taken
// anew when it is more than 20000 s old or 2000 cycles away.
void write_iono_row(LegacyContext& context);

// Closes both residual files and forgets them.
void close_residual_files(LegacyContext& context);
