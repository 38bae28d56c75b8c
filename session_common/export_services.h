// The export services that both engine libraries share: the check of the
// host's configuration structure and solution structure, the copy of the
// last-error text, the end texts of the epoch calls, and the epoch loop of
// ProcessAllEpochs. Each library links its own copy and passes its own run
// words, so the two engines keep their state apart.
#pragma once

#include <atomic>
#include <cstdint>

#include "interface/talvo.h"

// The words of one library that the epoch exports read and write.
struct ExportRunWords {
  // Written by the host's thread (pause, continue, stop) and polled by the
  // processing thread without a lock.
  std::atomic<std::uint32_t> stopCount;
  std::atomic<std::uint32_t> pauseCount;
  std::int32_t lastResult;            // code of the last start-up or epoch call
  talvo_solution_struct ownSolution;  // the structure ProcessAllEpochs fills
};

// Checks, in this order: a null pointer, the size word (1104) and the version
// (exactly 7.0), each refused with -1. Returns 0, or -1 with its text in the
// last-error text.
std::int32_t CheckHostStructure(const talvo_config_struct* config);

// The .cfg source of a checked structure: with flag bit 1 and no file name in
// force (bit 0 clear or an empty name), a null text pointer is refused as an
// empty configuration with -3. The other flag bits are not checked. Returns
// 0, or -3 with its text in the last-error text.
std::int32_t CheckHostCfgSource(const talvo_config_struct& config);

// CheckHostStructure, then CheckHostCfgSource.
std::int32_t CheckHostConfig(const talvo_config_struct* config);

// A solution structure given to ProcessNextEpoch: null or a size word other
// than 3596 gives -1 with its text; else 0.
std::int32_t CheckHostSolution(const talvo_solution_struct* solution);

// -99, -100 and -101 put "User Quit", "End-of-file Reached" and "Endtime
// Reached" into the last-error text; other codes leave it.
void SetEndText(std::int32_t code);

// Copies the last-error text with its terminating zero into `buffer` (512
// bytes always suffice) and returns the bytes copied, the zero included; a
// null buffer gets nothing and 0.
std::uint32_t CopyLastErrorInto(char* buffer);

// One epoch into a solution structure: the library's epoch worker, or a
// stand-in in tests.
using EpochWorkerType = std::int32_t (*)(talvo_solution_struct* solution);

// The loop of ProcessAllEpochs: zero the own structure and write its size
// word, clear both counters; then per epoch: a raised stop gives -99 with
// "User Quit" (and the last result -99); while paused and not stopped, sleep
// 50 ms and look again; with `yieldFirst` sleep 0 ms (yield); run the worker,
// whose result becomes the last result; a negative result ends the loop with
// its end text, 0 and positive results go on.
std::int32_t RunEpochLoop(ExportRunWords& words, EpochWorkerType worker, bool yieldFirst);
