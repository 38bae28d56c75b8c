// The start-up steps that prepare a session's data: the reset of all run
// state, the configuration structure's modes and the datum files, and the
// opening of the raw observation and output files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"

// Zeroes the settings block, the session's file names, the lists, epoch
// times and counters, the reports of raw values that are not numbers, the
// current measurement tables, both satellite position tables, both station
// records and both channel tables, the filter's process noise and
// correction vector, P and P+, and the residual-check word. The
// previous-epoch measurement tables and the readers are kept.
void reset_engine_state(LegacyContext& context);

// The datum library from the program directory (as given; its messages
// through message_adapter), then the modes of the structure into the
// settings:
//   processing mode 0 code only; 1 single-frequency carrier; 2 dual
//   frequency (P code and L2 for ambiguities); 3 occupation mode; 4
//   code-only kinematic (never fixed static); other refused;
//   static mode 0 none; 1 fixed static; 2 quick static; other refused;
//   KAR word 1 mode 2, 2 mode 3, other (or code only) 0; GLONASS word
//   copied; the slip test's Doppler prediction mode 2.
// 0; or 1 with the datum library's text, "This is an invalid/unsupported
// processing mode" or "Error: invalid/unsupported static processing mode".
std::int32_t apply_config(LegacyContext& context, const talvo_config_struct* config);

// The session's files. The raw files opened (scanned when the run is
// reverse, SMOOTHED or BUFFERING: the scan count) and positioned for the
// direction; with SMOOTHED their arcs' ionosphere (GLONASS slots on their
// own carriers from the loaded ephemerides); with BUFFERING their epochs
// in memory; CYCLE_TEST and STATIC_CYCLE_TEST defaults; with write_files
// the solution file (base name with ".fwd" or ".rev", the header unless
// OUTPUT_MODE 0); the .ION and .EPH files; the stations' .trp records (one
// station's first record shared when only it has any). 0, or 1 with the
// text of the failure.
std::int32_t open_session(LegacyContext& context, std::int32_t write_files, const char* base_name);

// The solution file's "$OUTREC" line and its legend (the lines by
// OUTPUT_MODE, COMPUTE_CLOCK and the GLONASS time-offset state).
void write_solution_header(const LegacyContext& context, std::FILE* file);

// The ephemeris store: the stations' .epp files unless an enabled EPP
// alternate file replaces them, then every alternate file; with VERBOSE one
// line per GPS record. 0, or 1 with the store's text.
std::int32_t load_ephemerides(LegacyContext& context);
