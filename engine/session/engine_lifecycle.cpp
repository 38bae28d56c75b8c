#include "engine/session/engine_lifecycle.h"

#include <cstdio>
#include <cstring>

#include "engine/config/apply_config.h"
#include "engine/session/message_sink.h"
#include "engine/session/proc_settings.h"
#include "engine/session/run_release.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "session_common/export_services.h"
#include "session_common/session_texts.h"

namespace {

// Texts of the lifecycle.
constexpr const char* kRunTime =
    "Processing used %.3lf seconds for %d epochs (%.1lf epochs/second)";
// Capabilities that this build of the engine does not have yet.
constexpr const char* kNoLegacyLoader =
    "Fixed static processing is not available yet: this build cannot load the legacy engine";
constexpr const char* kNoRawScan =
    "Processing is not available yet: this build cannot scan the raw observation files";

constexpr double kMsToSeconds = 0.001;

}  // namespace

std::int32_t InitEngine(EngineContext& context, const talvo_config_struct* config) {
  // 1. A running engine refuses the call untouched.
  if (context.IsRunning()) return RefuseSecondStart();

  // 2. A fresh run context. What a failed earlier start left open or
  // allocated is released first, as the close would (without its records),
  // so that a start after a refused one is a first start.
  context.Reset();
  context.startTick = platform::GetTickCount();
  context.startAttempted = 1;
  ClearLastError();

  // 3. Size, version and .cfg source.
  const std::int32_t check = CheckHostConfig(config);
  if (check != TALVO_OK) return check;

  // 4. The engine works from its own copy.
  std::memcpy(&context.config, config, sizeof context.config);

  // 5. Fixed-static sessions are solved by the legacy engine, which must be
  // loaded now.
  if (context.config.staticMode == TALVO_STATIC_FIXED) {
    SetLastErrorText(kNoLegacyLoader);
    return TALVO_ERR_STATE;
  }

  // 6. The filter, reporting through the sink, on the data set.
  context.filter.Reset();
  context.filter.m_MessageFunc = WriteMessage;
  context.dataSet.log.func = WriteMessage;
  context.filter.SetData(&context.dataSet);

  // 7. Mode words.
  if (SetProcessingMode(context.config, context.settings) != 0) return TALVO_ERR_MODE;

  // 8. The .cfg configuration: options, data set, message log, datums,
  // stations and settings.
  if (ApplyConfig(context) != 0) return TALVO_ERR_CONFIG;

  // 9. Scanning the raw observation files comes with the start-up files.
  SetLastErrorText(kNoRawScan);
  return TALVO_ERR_FILES;
}

std::int32_t ProcessEpoch(EngineContext& context, talvo_solution_struct* solution) {
  if (!context.IsRunning()) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  // A start-up cannot complete in this build, so no epoch is reached here.
  (void)solution;
  SetLastErrorText(kNoEpochProcessing);
  return TALVO_ERR_STATE;
}

void CloseEngine(EngineContext& context, std::int32_t lastResult) {
  // The static record and the "Finish {" record go to the summary file, which
  // this build never opens; lastResult is their status. The run time is
  // logged while the message log is still open.
  (void)lastResult;

  if (context.startAttempted != 0) {
    const std::uint32_t elapsed_ms =
        platform::TickDiff(platform::GetTickCount(), context.startTick);
    if (elapsed_ms > 0) {
      const std::int32_t epochs = context.dataSet.epochsProcessed;
      const double seconds = elapsed_ms * kMsToSeconds;
      char text[kLastErrorSize];
      std::snprintf(text, sizeof text, kRunTime, seconds, epochs, epochs / seconds);
      LogText(context, text);
    }
  }

  ReleaseRun(context);
  context.initialised = 0;
  context.fixedStaticPending = 0;
  context.startAttempted = 0;
}
