#include "session_common/export_calls.h"

#include "gnss/core/last_error.h"
#include "session_common/export_guard.h"
#include "session_common/session_texts.h"

std::int32_t RefuseSecondStart() {
  SetLastErrorText(kUseCloseFirst);
  return TALVO_ERR_STATE;
}

std::int32_t ExportInitialize(const ExportWorkers& workers, const talvo_config_struct* config) {
  // Tested before anything is cleared: the running engine keeps its counters
  // and its last result.
  if (workers.isRunning()) return RefuseSecondStart();
  ExportRunWords& words = *workers.words;
  words.stopCount = 0;
  words.pauseCount = 0;
  // Guarded here too, so that a start ended by an exception leaves its code
  // (-2 or -4) as the last result that the close reads.
  words.lastResult = GuardedExport([&workers, config] { return workers.start(config); });
  return words.lastResult;
}

std::int32_t ExportNextEpoch(const ExportWorkers& workers, talvo_solution_struct* solution) {
  ExportRunWords& words = *workers.words;
  words.stopCount = 0;
  const std::int32_t check = CheckHostSolution(solution);
  if (check != TALVO_OK) return check;
  words.lastResult = GuardedExport([&workers, solution] { return workers.epoch(solution); });
  SetEndText(words.lastResult);
  return words.lastResult;
}

std::int32_t ExportAllEpochs(const ExportWorkers& workers) {
  return RunEpochLoop(*workers.words, workers.epoch, workers.yieldBeforeEpoch);
}

std::int32_t ExportClose(const ExportWorkers& workers) {
  return workers.close(workers.words->lastResult);
}

void ExportPause(const ExportWorkers& workers) { ++workers.words->pauseCount; }

void ExportContinue(const ExportWorkers& workers) { workers.words->pauseCount = 0; }

void ExportStop(const ExportWorkers& workers) {
  if (workers.beforeStop != nullptr) workers.beforeStop();
  ++workers.words->stopCount;
}
