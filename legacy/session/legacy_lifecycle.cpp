#include "legacy/session/legacy_lifecycle.h"

#include <cstring>

#include "engine/session/export_services.h"
#include "gnss/core/last_error.h"
#include "legacy/session/legacy_state.h"

namespace {

// Texts of the legacy lifecycle.
constexpr const char* kUseCloseFirst = "Use CloseGPS() first";
constexpr const char* kUseInitFirst = "Use InitializeGps() first";
// Capabilities that this build of the legacy engine does not have yet.
constexpr const char* kNoTables =
    "Processing is not available yet: this build of the legacy engine has no satellite tables";
constexpr const char* kNoEpochStep = "Epoch processing is not available yet in this build";

// Close statuses.
constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusNonFatal = 1;
constexpr std::int32_t kStatusFatal = 2;
constexpr std::int32_t kStatusUserQuit = 3;

}  // namespace

std::int32_t refuse_second_start() {
  SetLastErrorText(kUseCloseFirst);
  return TALVO_ERR_STATE;
}

std::int32_t init_processing(const talvo_config_struct* config) {
  LegacyEngineState& state = legacy_state();
  // 1. An open session refuses the call untouched.
  if (state.startup_count != 0) return refuse_second_start();

  // 2. A failed earlier start has opened and allocated nothing in this
  // build, so there is nothing to release before the checks.
  ClearLastError();
  const std::int32_t check = CheckHostConfig(config);
  if (check != TALVO_OK) return check;

  // 3. The copy and the module's own run words.
  std::memcpy(&state.engine_config, config, sizeof state.engine_config);
  state.pass_word = 1;
  state.no_base_epochs = 0;
  state.few_sat_epochs = 0;
  state.prev_kinematic = 0;
  state.qs_started = 0;
  state.qs_finished = 0;
  state.qs_skipped = 0;

  // 4. The neighbouring modules (filter, base satellite, KAR, ephemerides)
  // are not part of this build; there is nothing of theirs to reset.

  // 5. The satellite tables.
  SetLastErrorText(kNoTables);
  return TALVO_ERR_ALLOC;
}

std::int32_t run_epoch(talvo_solution_struct* solution) {
  if (legacy_state().startup_count == 0) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  // A start-up cannot complete in this build, so no epoch is reached here.
  (void)solution;
  SetLastErrorText(kNoEpochStep);
  return TALVO_ERR_STATE;
}

std::int32_t close_status(std::int32_t last_result) {
  if (last_result == TALVO_USER_QUIT) return kStatusUserQuit;
  if (last_result > 0) return kStatusNonFatal;
  if (last_result == TALVO_OK || last_result == TALVO_END_OF_FILE ||
      last_result == TALVO_END_TIME) {
    return kStatusSuccess;
  }
  return kStatusFatal;
}

void close_processing(std::int32_t status) {
  // The status goes into the summary's status block; this build opens no
  // summary, no files and no tables, so only the counter remains to clear.
  (void)status;
  legacy_state().startup_count = 0;
}
