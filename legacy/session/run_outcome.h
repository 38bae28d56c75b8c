// The close's judgement of what a run solved: a run that its last result
// calls a success but that gave no accepted solution, or whose static
// solution is missing or failed its tests, closes with a non-fatal error
// and a message naming what was not solved and why epochs were turned down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "legacy/context/legacy_context.h"

// Close statuses of the return-status block.
constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusNonFatal = 1;
constexpr std::int32_t kStatusFatal = 2;
constexpr std::int32_t kStatusUserQuit = 3;

// The status a run closes with. A success of a run that processed epochs
// becomes kStatusNonFatal when none of them gave an accepted solution, or
// else when its fixed-static or quick-static solution was not computed or
// failed its tests; `message` (`size` bytes, at least 1; zero-terminated) then says
// which, followed by the most frequent reason for the rejected epochs and
// its count when any was rejected. Otherwise `status` is returned and
// `message` left empty.
std::int32_t judge_run(const run_outcome& outcome, std::int32_t status, char* message,
                       std::size_t size);
