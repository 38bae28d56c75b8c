// The fixed-static solution of the static data set: the cube search at its
// first epoch, the sequential least-squares and RMS passes, the continuous
// and multi-satellite solutions, their comparison, application and report.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr std::int32_t kFixedSolutionFailed = 1;  // the reason in the last-error text
constexpr std::int32_t kFixedRetrySingle = 2;     // the dual-frequency solution failed

// The fixed-static solution (dual: dual frequency; kinematic_start:
// kinematic processing follows from the start of the static data). 0 done
// (a type-4 record was sent), kFixedSolutionFailed, kFixedRetrySingle.
std::int32_t calc_fixed_solution(LegacyContext& context, std::int32_t dual,
                                 std::int32_t kinematic_start);

// The RMS and reliability tolerances of a solution (m, ratio), logged.
struct fixed_tolerances {
  double rms;
  double reliability;
};
// With ppm the fourth RMS_TOL value and d the station distance (m): single
// frequency ppm min(d, 15 km) 1e-6 + 0.015 and 1.5; dual frequency ppm
// min(d, 30 km) 1e-6 + 0.025 and 2.0, with FIX_REFINE 0.02 and 1.75 (the
// distance part halved with the IONO model). FIX_STRICT value 1 takes 0.005
// m off the RMS; FIX_REL_TOL replaces the reliability, else FIX_STRICT value
// 2 adds 0.75 to it. Each adjustment and the result are logged.
fixed_tolerances fixed_solution_tolerances(LegacyContext& context, std::int32_t dual,
                                           double distance);

// The continuous solution from the sorted table's first two entries: with
// two the reliability second RMS / first RMS against its tolerance, with
// one reliability 0 (passed), with none RMS 10.0 m; the RMS against its
// tolerance; reported with the data set's span and satellites.
void keep_continuous_solution(LegacyContext& context, const fixed_tolerances& tol);

std::int32_t fixed_first_pass(LegacyContext& context, std::int32_t dual);
std::int32_t fixed_rms_pass(LegacyContext& context, std::int32_t dual);
std::int32_t rewind_static_data(LegacyContext& context, const static_data_set* set);
std::int32_t remove_duplicate_intersections(LegacyContext& context);
std::int32_t fixed_cube_search(LegacyContext& context, std::int32_t dual);
// Logs the record's reliability, RMS and their tests with the standard
// deviation (root of its covariance trace, m), or that it has no valid
// solution; then its best candidate's position (the mark's height).
void report_fixed_solution(LegacyContext& context, const fixed_solution_rec* record,
                           const char* label);
// The solution with the better statistics by points (covariance trace,
// RMS, reliability), of those that passed both tests. -1 neither passed,
// 1 continuous, 2 multi-satellite, 0 equal points.
std::int32_t compare_fixed_solutions(LegacyContext& context, const fixed_solution_rec* continuous,
                                     const fixed_solution_rec* multi);
// Keeps the record's tests for the summary, logs them and shows the
// "Fixed Static Tests" text to the host. 0; 1 with an empty table.
std::int32_t fixed_static_tests(LegacyContext& context, std::int32_t dual,
                                const fixed_solution_rec* record);
