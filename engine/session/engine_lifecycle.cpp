#include "engine/session/engine_lifecycle.h"

#include <cstdio>
#include <cstring>

#include "engine/session/engine_state.h"
#include "engine/session/export_services.h"
#include "engine/session/message_sink.h"
#include "engine/session/proc_settings.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"

namespace {

// Texts of the lifecycle.
constexpr const char* kUseCloseFirst = "Use CloseGPS() first";
constexpr const char* kUseInitFirst = "Use InitializeGps() first";
constexpr const char* kRunTime =
    "Processing used %.3lf seconds for %d epochs (%.1lf epochs/second)";
// Capabilities that this build of the engine does not have yet.
constexpr const char* kNoLegacyLoader =
    "Fixed static processing is not available yet: this build cannot load the legacy engine";
constexpr const char* kNoConfigReader =
    "Processing is not available yet: this build cannot read the .cfg configuration";
constexpr const char* kNoEpochRoad = "Epoch processing is not available yet in this build";

constexpr double kMsToSeconds = 0.001;

}  // namespace

bool EngineIsRunning() { return EngineState().initialised != 0; }

std::int32_t RefuseSecondStart() {
  SetLastErrorText(kUseCloseFirst);
  return TALVO_ERR_STATE;
}

std::int32_t InitEngine(const talvo_config_struct* config) {
  EngineRunState& state = EngineState();
  // 1. A running engine refuses the call untouched.
  if (EngineIsRunning()) return RefuseSecondStart();

  // 2. A fresh run state. A failed earlier start has opened and allocated
  // nothing that outlives it in this build, so there is nothing to release.
  Settings() = ProcSettings{};
  std::memset(&state.config, 0, sizeof state.config);
  state.startTick = platform::GetTickCount();
  state.startAttempted = 1;
  state.firstEpochSeen = 0;
  state.fixedStaticPending = 0;
  ClearLastError();

  // 3. Size, version and .cfg source.
  const std::int32_t check = CheckHostConfig(config);
  if (check != TALVO_OK) return check;

  // 4. The engine works from its own copy.
  std::memcpy(&state.config, config, sizeof state.config);

  // 5. Fixed-static sessions are solved by the legacy engine, which must be
  // loaded now.
  if (state.config.staticMode == TALVO_STATIC_FIXED) {
    SetLastErrorText(kNoLegacyLoader);
    return TALVO_ERR_STATE;
  }

  // 6. The Kalman filter comes with the filter library; until then there is
  // no filter state to reset.

  // 7. Mode words.
  if (SetProcessingMode(state.config, Settings()) != 0) return TALVO_ERR_MODE;

  // 8. Applying the .cfg configuration.
  SetLastErrorText(kNoConfigReader);
  return TALVO_ERR_CONFIG;
}

std::int32_t ProcessEpoch(talvo_solution_struct* solution) {
  if (!EngineIsRunning()) {
    SetLastErrorText(kUseInitFirst);
    return TALVO_ERR_STATE;
  }
  // A start-up cannot complete in this build, so no epoch is reached here.
  (void)solution;
  SetLastErrorText(kNoEpochRoad);
  return TALVO_ERR_STATE;
}

void CloseEngine(std::int32_t lastResult) {
  EngineRunState& state = EngineState();
  // The static record and the "Finish {" record go to the summary file, which
  // this build never opens; lastResult is their status.
  (void)lastResult;

  if (state.startAttempted != 0) {
    const std::uint32_t elapsed_ms = platform::TickDiff(platform::GetTickCount(), state.startTick);
    if (elapsed_ms > 0) {
      const SinkRunView& view = GetSinkRunView();
      const std::int32_t epochs = view.epochsProcessed != nullptr ? *view.epochsProcessed : 0;
      const double seconds = elapsed_ms * kMsToSeconds;
      char text[kLastErrorSize];
      std::snprintf(text, sizeof text, kRunTime, seconds, epochs, epochs / seconds);
      LogText(text);
    }
  }

  state.initialised = 0;
  state.fixedStaticPending = 0;
  state.startAttempted = 0;
}
