// The epoch's solution: the host's structure filled from the data set and
// the filter, and the "Out {" record of the solution file.
#pragma once

#include <cstdint>

#include "engine/session/engine_context.h"

// Zeroes the structure, writes its size and makes it the current one with
// the callback (which may be null).
void SetSolution(EngineContext& ctx, talvo_solution_struct* solution, SolutionFuncType callback);
// Forgets the current structure and callback.
void ClearSolution(EngineContext& ctx);
// Fills the structure (null: the current one) and hands it to the callback.
// 0, or 1 with the reason in the last-error text.
std::int32_t FillSolution(EngineContext& ctx, talvo_solution_struct* solution);
// Writes the epoch's "Out {" record of the structure (null: the current
// one) with the filter's constraint summary (may be null). 0, or 1 with the
// reason in the last-error text, or kOutRecordWriteFailed when the solution
// file could not be written.
constexpr std::int32_t kOutRecordWriteFailed = 2;
std::int32_t WriteOutRecord(EngineContext& ctx, const talvo_solution_struct* solution,
                            const ConstraintInfo* constraints);
