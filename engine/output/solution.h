// The epoch's solution: the host's structure filled from the data set and
// the filter, and the "Out {" record of the solution file.
//
// solution.cpp holds the structure (SetSolution, ClearSolution,
// FillSolutionSats, FillSolution) and the ppm accuracy terms
// (ComputeAccuracyFactor, ComputeSdScale); out_record.cpp holds the record
// writer (WriteOutRecord).
#pragma once

#include <cstdint>

#include "engine/context/engine_context.h"

// Zeroes the structure, writes its size and makes it the current one with
// the callback (which may be null). It runs at the start of every epoch, so
// it also empties every baseline's satellite residual row: an epoch starts
// without the values of an earlier one whose row was never written.
void SetSolution(EngineContext& ctx, talvo_solution_struct* solution, SolutionFuncType callback);
// Forgets the current structure and callback.
void ClearSolution(EngineContext& ctx);

// Fills the times, status words and satellite entries of the structure
// (null: the current one) from the data set: week, epoch and corrected
// time; solution type 0; epochs processed; moving-baseline flag 0; KAR
// engaged on any baseline; the first remote's kinematic flag; reverse
// processing; the first baseline's satellites (at most 24, the base first),
// each with its PRN, flags (TALVO_SAT_*), fix-age words, elevation and
// azimuth at the first remote (degrees, azimuth 0..360) and, for a non-base
// satellite while the a-posteriori covariance is valid, its ambiguity (L1
// cycles), the ambiguity's hundredths of a cycle modulo 1000 cycles
// (truncated toward zero, signed) and its standard deviation.
// 0, or 1 with the reason in the last-error text (no structure).
std::int32_t FillSolutionSats(EngineContext& ctx, talvo_solution_struct* solution);

// Fills the structure (null: the current one) and hands it to the callback.
// 0, or 1 with "Could not fill solution structure, Kalman filter did not
// succeed" in the last-error text without a valid a-posteriori covariance.
std::int32_t FillSolution(EngineContext& ctx, talvo_solution_struct* solution);

// The ppm accuracy term of a baseline (null: the first) over `vector`
// (earth-centred, m; null: the remote's minus the master's antenna
// position): *length = |vector| (m) and *factor in ppm:
//   dual frequency with an ionosphere model   1.25, with SP3 orbits 1.0
//   otherwise                                  2.0, with SP3 orbits 1.75
// "With SP3 orbits": an enabled SP3 entry of the alternate-file table,
// which the start-up has loaded. Either output may be null. Without a
// baseline both are 0.
void ComputeAccuracyFactor(const EngineContext& ctx, const BaselineData* baseline,
                           const double* vector, double* factor, double* length);

// Scale of the position standard deviations that adds the ppm term:
//   v = trace of the remote's a-posteriori position covariance (m^2),
//   p = factor x length x 1e-6 (m, ComputeAccuracyFactor),
//   total = v + p^2, scale = sqrt(total / v); scale 1.0 when v <= 0 (no
//   position variance to widen).
// *totalVariance (may be null) receives total (m^2).
double ComputeSdScale(const EngineContext& ctx, const BaselineData* baseline, const double* vector,
                      double* totalVariance);

// Writes the epoch's "Out {" record of the structure (null: the current
// one) with the filter's constraint summary (may be null), then with
// WRITE_RESIDUALS on every baseline's satellite residual row. 0 (also when
// the record is held back: no solution file, failed groups without
// WRITE_BAD_EPOCHS, or NOWRITE_HIGH limits exceeded), or 1 with the refusal
// in the last-error text:
//   "Could not write .fwd record, Kalman filter did not succeed"
//   "Old style .fwd/rev file format no longer supported"
//   "Epoch rejected due to poor satellite geometry--DD_DOP of %.1lf too large"
// or kOutRecordWriteFailed with "Error: Unable to write (disk full)" when
// the solution file's stream failed during the record.
constexpr std::int32_t kOutRecordWriteFailed = 2;
std::int32_t WriteOutRecord(EngineContext& ctx, const talvo_solution_struct* solution,
                            const ConstraintInfo* constraints);
