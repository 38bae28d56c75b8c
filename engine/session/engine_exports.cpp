/*
 * Thin entry points for the host, which share one set of run words: the stop and pause counts and
 * the last result. Initializing clears the counts, processing stores its result, and closing
 * passes that result to the engine.
 */
#include "engine/session/engine_exports.h"

#include "engine/session/engine_lifecycle.h"
#include "engine/session/engine_state.h"
#include "engine/session/export_services.h"

std::int32_t EngineInitializeGps(const talvo_config_struct* config) {
  if (EngineIsRunning()) return RefuseSecondStart();
  ExportRunWords& words = EngineState().exports;
  words.stopCount = 0;
  words.pauseCount = 0;
  words.lastResult = InitEngine(config);
  return words.lastResult;
}

std::int32_t EngineProcessNextEpoch(talvo_solution_struct* solution) {
  ExportRunWords& words = EngineState().exports;
  words.stopCount = 0;
  const std::int32_t check = CheckHostSolution(solution);
  // A refused solution leaves lastResult alone, so closing still reports the last epoch really
  // processed.
  if (check != TALVO_OK) return check;
  words.lastResult = ProcessEpoch(solution);
  SetEndText(words.lastResult);
  return words.lastResult;
}

std::int32_t EngineProcessAllEpochs() {
  return RunEpochLoop(EngineState().exports, ProcessEpoch, true);
}

std::int32_t EngineCloseGps() {
  CloseEngine(EngineState().exports.lastResult);
  return TALVO_OK;
}

void EnginePauseProcessing() { ++EngineState().exports.pauseCount; }

// Clears the count instead of lowering it, so one call ends several pauses.
void EngineContinueProcessing() { EngineState().exports.pauseCount = 0; }

void EngineStopProcessing() {
  // A running fixed-static session of the legacy engine would be stopped
  // first; this build never loads that engine.
  ++EngineState().exports.stopCount;
}
