#include "legacy/session/legacy_lifecycle.h"

#include <cstring>

#include "gnss/core/last_error.h"
#include "session_common/export_calls.h"
#include "session_common/export_services.h"
#include "session_common/session_texts.h"

namespace {

// Capabilities that this build of the legacy engine does not have yet.
constexpr const char* kNoTables =
    "Processing is not available yet: this build of the legacy engine has no satellite tables";

// Close statuses.
constexpr std::int32_t kStatusSuccess = 0;
constexpr std::int32_t kStatusNonFatal = 1;
constexpr std::int32_t kStatusFatal = 2;
constexpr std::int32_t kStatusUserQuit = 3;

}  // namespace

std::int32_t init_processing(LegacyContext& context, const talvo_config_struct* config) {
  // 1. An open session refuses the call untouched.
  if (context.startup_count != 0) return RefuseSecondStart();

  // 2. A failed earlier start has opened and allocated nothing in this
  // build, so there is nothing to release before the checks.
  ClearLastError();
  const std::int32_t check = CheckHostConfig(config);
  if (check != TALVO_OK) return check;

  // 3. The copy and the module's own run words.
  context.Reset();
  std::memcpy(&context.engine_config, config, sizeof context.engine_config);
  context.pass_word = 1;

  // 4. The neighbouring modules (filter, base satellite, KAR, ephemerides)
  // are not part of this build; there is nothing of theirs to reset.

  // 5. The satellite tables.
  SetLastErrorText(kNoTables);
  return TALVO_ERR_ALLOC;
}

std::int32_t run_epoch(LegacyContext& context, talvo_solution_struct* solution) {
  if (context.startup_count == 0) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  // A start-up cannot complete in this build, so no epoch is reached here.
  (void)solution;
  SetLastErrorText(kNoEpochProcessing);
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

void close_processing(LegacyContext& context, std::int32_t status) {
  // The status goes into the summary's status block; this build opens no
  // summary, no files and no tables, so only the counter remains to clear.
  (void)status;
  context.startup_count = 0;
}
