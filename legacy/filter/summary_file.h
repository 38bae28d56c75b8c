// The legacy summary file (.fss forward, .rss reverse): a banner with the
// date and both stations, the float positions summed over three-minute
// static periods, the final coordinates of the float, quick-static and
// fixed-static solutions, the fixed-static time ranges, one row per KAR
// attempt and the return status of the close. Every writer does nothing
// while the file is not open. Latitudes and longitudes are written as
// degrees, minutes and seconds (FormatDms); heights are those of the marks,
// ellipsoidal heights less the antenna heights.
#pragma once

#include <cstdint>
#include <cstdio>

#include "legacy/context/legacy_context.h"

// Opens `name` (replacing a file of that name) with trunc(b / a + 50) slots
// for the float summing, and writes the banner, the date line, the master
// and the remote station blocks and, with fixed static, the time-range box.
// A slot count below one opens nothing and answers 0. 0, or 1 with "Error:
// Not enough memory for summing" or "Error: Unable to open %s" (name) in
// the last-error text. Start-up passes 1.0 and 180.0 (230 slots).
std::int32_t open_summary(LegacyContext& context, const char* name, float a, float b);

// The open summary file, null when none (the fixed-static scan writes its
// tracking list into it).
std::FILE* get_summary_file(LegacyContext& context);

// One epoch's remote antenna position (latitude, longitude in rad,
// ellipsoidal height in m) for the float summary, `final_call` 0 from the
// solution writer; 1 at the end of the data writes the final float
// coordinates and the closing line. Static epochs are summed; a line of
// position, ranges (m), STDEV (m) and epoch count is written on whole
// seconds that are multiples of 10, 180 s apart (first when more than 10
// epochs are summed), only while KAR is idle; a kinematic epoch closes the
// static period with its final coordinates. After a quick- or fixed-static
// block only the final call writes.
void sum_float(LegacyContext& context, double latitude, double longitude, double height,
               std::int32_t final_call);
// sum_float of the remote's position with the final flag.
void sum_final_float(LegacyContext& context);

// The quick-static block of the current remote position; `flag` 1 omits the
// covariance block.
void sum_quick_static(LegacyContext& context, std::int32_t flag);
// The fixed-static block of the current remote position; `dual` the
// dual-frequency solution.
void sum_fixed_static(LegacyContext& context, std::int32_t dual);

// A range line of a segment that is valid and spans at least 400 s: its
// satellite count, span, start, end, base and up to 23 further PRNs.
void sum_range_line(LegacyContext& context, const static_data_set* segment);
// "BEST:" and the range line, or "Warning: No best range".
void sum_best_range(LegacyContext& context, const static_data_set* segment);

// One KAR attempt (times in s of week, time used in s, RMS in cycles,
// separation in m); `result` 0 no solution (restart), 1 passed, 2 failed
// with `failure_text`. Printed as restore, engage, time used.
void sum_kar_record(LegacyContext& context, double engage_time, double restore_time,
                    double time_used, double average_sats, double rms, double reliability,
                    double separation, std::int32_t result, const char* failure_text);

// The RETURN STATUS block: status 0 SUCCESS (the message becomes "Program
// Successful", in the last-error text as well), 1 NON FATAL ERROR, 2 FATAL
// ERROR, 3 USER QUIT, any other UNKNOWN; `message` the close's last-error
// text.
void sum_return_status(LegacyContext& context, std::int32_t status, const char* message);

// "PASSED" for 1, "FAILED" otherwise.
const char* pass_fail_text(std::int32_t flag);

// Distances (m) and azimuths (rad, 0 .. 2 pi) between the master and the
// remote: the geodesic on the processing ellipsoid gives the horizontal
// distance and the azimuth 1->2, the azimuth 2->1 is the geodesic's azimuth
// at the remote turned by pi; spatial = |ECEF vector|; surface = horizontal
// (R + mean height) / R with R = 6371000 m. The local vector is not used.
void baseline_distance_azimuth(const LegacyContext& context, const double vector[3],
                               const double local[3], double master_latitude,
                               double master_longitude, double master_height,
                               double remote_latitude, double remote_longitude,
                               double remote_height, double* horizontal, double* surface,
                               double* spatial, double* azimuth12, double* azimuth21);

// A second pass over the data: nothing to do.
void sum_new_pass(LegacyContext& context);
// Closes the summary file and forgets it.
void close_summary(LegacyContext& context);
// Next-line time unset, every flag cleared, the summing table freed.
void free_summary(LegacyContext& context);
