/*
 * Runs the engine on the one state legacy_state() returns; lastResult carries the outcome of a
 * start or an epoch to the close, which derives its status from it.
 */
#include "legacy/session/legacy_api.h"

#include "engine/session/export_services.h"
#include "legacy/session/legacy_lifecycle.h"
#include "legacy/session/legacy_state.h"

std::int32_t legacy_initialize(const talvo_config_struct* config) {
  LegacyEngineState& state = legacy_state();
  if (state.startup_count != 0) return refuse_second_start();
  state.exports.stopCount = 0;
  state.exports.pauseCount = 0;
  state.exports.lastResult = init_processing(config);
  return state.exports.lastResult;
}

std::int32_t legacy_next_epoch(talvo_solution_struct* solution) {
  ExportRunWords& words = legacy_state().exports;
  words.stopCount = 0;
  // The stop counter is already zero here, so even a refused structure discards an earlier stop
  // request.
  const std::int32_t check = CheckHostSolution(solution);
  if (check != TALVO_OK) return check;
  words.lastResult = run_epoch(solution);
  SetEndText(words.lastResult);
  return words.lastResult;
}

std::int32_t legacy_all_epochs() { return RunEpochLoop(legacy_state().exports, run_epoch, false); }

std::int32_t legacy_close() {
  close_processing(close_status(legacy_state().exports.lastResult));
  return TALVO_OK;
}

void legacy_pause() { ++legacy_state().exports.pauseCount; }

// One call undoes any number of pauses: after three, the counter goes from 3 to 0, not 2.
void legacy_continue() { legacy_state().exports.pauseCount = 0; }

void legacy_stop() { ++legacy_state().exports.stopCount; }
