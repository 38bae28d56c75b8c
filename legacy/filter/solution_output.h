// The legacy engine's solution output: the caller's talvo_solution_struct
// of the epoch (time, position, baseline, velocity, quality, RMS values,
// DOPs, standard deviations, covariances, satellites and the state
// snapshots), the epoch's lines in the solution file (.fwd or .rev) in the
// form OUTPUT_MODE selects, the float summary and the host's SolutionFunc.
// solution_output.cpp fills the structure; solution_records.cpp writes the
// file's lines (solution_records.h).
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// Results of write_solution.
constexpr std::int32_t kOutputClean = 0;          // no RMS warning
constexpr std::int32_t kOutputPhaseWarning = 1;   // the carrier RMS above its tolerance
constexpr std::int32_t kOutputCodeWarning = 2;    // only the C/A RMS above its tolerance
constexpr std::int32_t kOutputWriteFailed = -99;  // "Error: Unable to write (disk full)"

// Makes `solution` the epoch's structure: its 3596 bytes zeroed, its size
// word 3596 (null: no structure).
void zero_solution(LegacyContext& context, talvo_solution_struct* solution);

// Time, week and satellites of the epoch's structure (nothing without one or
// with an empty state list): epoch time; the remote's corrected time of the
// base satellite; the epoch week (the ephemeris record's week adjusted to
// the epoch; without a base "ERROR: Zero base in solution filling program"
// is logged and the week stays 0); up to 24 satellite entries of the state
// list (PRN; flags base 1, a slip counter changed since the saved channels 4,
// GLONASS 8; elevation and azimuth at the remote in degrees, 0 .. 360; the
// lock time); solution type 0, the epochs-processed counter, KAR not idle,
// the epoch kinematic, the run reverse.
void fill_solution_header(LegacyContext& context);

// `state` zeroed and filled: size 344, tag 31, the remote's position (m) and
// velocity (m/s), P+'s 6 x 6 block of those states row by row.
void fill_state_record(LegacyContext& context, talvo_state_struct* state);

// The epoch's output after the filter pass. The residual RMS values
// (weighted with RMS_MODE NEW) against RMS_TOL, with the carrier tolerance
// RMS_TOL value 1 + value 4 ppm of the last written baseline (that part
// halved in a static epoch with an ionospheric model): each warning is
// logged with its worst satellite, and a worst residual above its tolerance
// makes the epoch bad; DD_DOP at or above DOP_TOL makes it bad too (logged
// unless WRITE_BAD_EPOCHS). The structure is filled whole (quality, DOPs,
// marks, baseline, velocity, covariances rotated to east, north, up with the
// ppm term (k x length x 1e-6)^2, k 2.0, or 1.25 dual frequency with an
// ionospheric model, 1.75 and 1.0 with a precise orbit file; a position
// trace that is not positive gives scale 1.0), the remote's height renewed
// for the next epoch, the listing (OUTPUT_MODE 0) or the Out record written
// for a good epoch or with WRITE_BAD_EPOCHS (the Out record also within
// NOWRITE_HIGH's limits), with `sum` non-zero and files written the float
// summary fed, the output state snapshot filled and the structure handed to
// SolutionFunc. The run's outcome counts the epoch as a solution (good and
// within NOWRITE_HIGH's limits) or under each check that turned it down. kOutputClean,
// kOutputPhaseWarning or kOutputCodeWarning (the last raised; none in strips); kOutputWriteFailed
// when the solution file's error state is set after the epoch's lines.
std::int32_t write_solution(LegacyContext& context, std::int32_t sum);
