// The summary file's records (static solutions, satellite usage of a
// fixed-static result, the closing "Finish {" block), the static-solution
// accumulator and the return-code table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/session/engine_context.h"

constexpr std::size_t kReturnCodeTextSize = 256;

// Adds the epoch just solved to the accumulator.
void AccumulateStatic(EngineContext& ctx, const talvo_solution_struct* solution);
// Writes the accumulator as a "Static {" record and empties it.
void WriteStaticRecord(EngineContext& ctx);
// Copies the record into the accumulator and writes it.
void WriteExternalStatic(EngineContext& ctx, const StaticSolutionRec* record);
// A banner of `kind` unless the last banner was of that kind.
void WriteStaticBanner(EngineContext& ctx, std::int32_t kind, double start, double end,
                       std::uint32_t fixed, const StaticSessRec* session);
// The satellite usage table of a fixed-static result.
void WriteSatUsageTable(EngineContext& ctx, const talvo_result_struct* result);
// The code's text (the default row's for a code without a row) into `text`
// of kReturnCodeTextSize bytes.
void GetReturnCodeText(std::int32_t code, char* text);
// The closing block with the run's last code and its elapsed time (ms).
void WriteFinishRecord(EngineContext& ctx, std::int32_t code, std::int32_t elapsedMs);
// Empties the accumulator and forgets the last banner.
void ClearStaticRec(EngineContext& ctx);
// Logs the start of a static occupation and takes over its session's
// antenna height.
void LogStaticMode(EngineContext& ctx, std::uint32_t occupation, std::uint32_t starting);
