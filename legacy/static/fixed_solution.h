// The fixed-static solution of the static data set: the cube search at its
// first epoch, the sequential least-squares and RMS passes, the continuous
// and multi-satellite solutions, their comparison, application and report.
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

constexpr std::int32_t kFixedSolutionFailed = 1;  // the reason in the last-error text
constexpr std::int32_t kFixedRetrySingle = 2;     // the dual-frequency solution failed
constexpr std::int32_t kFixedNotAvailable = -4;   // this build has no fixed-static solution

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

std::int32_t fixed_first_pass(LegacyContext& context, std::int32_t dual);
std::int32_t fixed_rms_pass(LegacyContext& context, std::int32_t dual);
std::int32_t rewind_static_data(LegacyContext& context, const static_data_set* set);
std::int32_t remove_duplicate_intersections(LegacyContext& context);
std::int32_t fixed_cube_search(LegacyContext& context, std::int32_t dual);
void report_fixed_solution(LegacyContext& context, const fixed_solution_rec* record,
                           const char* label);
// -1 neither passed, 1 continuous, 2 multi-satellite, 0 similar.
std::int32_t compare_fixed_solutions(LegacyContext& context, const fixed_solution_rec* continuous,
                                     const fixed_solution_rec* multi);
std::int32_t fixed_static_tests(LegacyContext& context, std::int32_t dual,
                                const fixed_solution_rec* record);
