// The legacy engine's workers behind its exports: start-up (init_processing),
// one epoch (run_epoch) and close (close_processing), on the run context they
// are given, with the close's teardown of every file and table.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "legacy/context/legacy_context.h"

// Start-up from the caller's structure; the first failing step returns its
// code and leaves what it had opened and allocated for the close (a later
// start releases it first):
//   -4 a session is open ("Use CloseGPS() first"; nothing is touched);
//   -1 null pointer, size or version;
//   -2 a table, matrix or mirror not allocated;
//   -14 the datum files, processing or static mode (apply_config);
//   -3 the configuration (setup_processing);
//   -4 the DD_DOP storage;
//   -5 the session's files (open_session);
//   -18 the message log or the summary file could not be written
//   (flush_text_outputs).
std::int32_t init_processing(LegacyContext& context, const talvo_config_struct* config);

// One epoch into `solution`: -4 "Use InitializeGps() first" while no session
// is open. What the epoch wrote is flushed to the message log and the
// summary; a write to either that failed gives -18 (flush_text_outputs) in
// place of the codes that let the run go on and of -99, -100 and -101.
std::int32_t run_epoch(LegacyContext& context, talvo_solution_struct* solution);

// The message log and the summary file flushed: 0, or -18 with "Error:
// Unable to write %s (disk probably full)" (the first of the two that could
// not be written, the log first) in the last-error text.
std::int32_t flush_text_outputs(LegacyContext& context);

// Close status of a last result: -99 -> 3 (user quit); above 0 -> 1
// (non-fatal error); 0, -100, -101 -> 0 (success); other negative -> 2
// (fatal error).
std::int32_t close_status(std::int32_t last_result);

// Writes the status block, closes the files, frees the tables and clears the
// start-up counter; safe after a partial start and twice in a row. A success
// that solved nothing is written as a non-fatal error with its reason
// (judge_run, run_outcome.h), which is also logged and left as the
// last-error text. 0, or -18 with the text of flush_text_outputs when a write
// to the message log or the summary failed, the buffers the close writes out
// included.
std::int32_t close_processing(LegacyContext& context, std::int32_t status);

// Closes every file of the session: the residual files, the summary, the
// remote's and the master's raw-file readers, the solution file and the
// message log, the .ION and .EPH files; frees the troposphere records.
void close_files(LegacyContext& context);

// Frees every table, matrix and store of the session and clears the filter's
// values.
void free_tables(LegacyContext& context);

// Frees the table and leaves it empty.
template <typename T>
void free_ptr(owned_table<T>& table) {
  table.reset();
}
