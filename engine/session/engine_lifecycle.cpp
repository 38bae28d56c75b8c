#include "engine/session/engine_lifecycle.h"

#include <cstdio>
#include <cstring>

#include "engine/config/apply_config.h"
#include "engine/context/message_sink.h"
#include "engine/context/run_release.h"
#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/first_epoch.h"
#include "engine/epoch/sat_compute.h"
#include "engine/epoch/startup_files.h"
#include "engine/filter/filter_tuning.h"
#include "engine/output/settings_report.h"
#include "engine/output/solution.h"
#include "engine/output/summary_records.h"
#include "engine/session/fixed_setup.h"
#include "engine/session/kar_setup.h"
#include "engine/session/startup_steps.h"
#include "engine/settings/cfg_codes.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/corr/report_counts.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "session_common/export_services.h"

namespace {

// Texts of the lifecycle.
constexpr const char* kRunTime =
    "Processing used %.3lf seconds for %d epochs (%.1lf epochs/second)";
constexpr const char* kSameTimes = "ERROR: Start Time and End Time are the Same: %.3lf %.3lf";
constexpr const char* kNoStaticSessions = "NOTE: No static sessions detected, fixed static ignored";
constexpr const char* kStartupComplete = "Startup complete";

// The scan computes the filtered code-ionosphere corrections, whose
// GLONASS frequencies need the broadcast records.
bool FilteredIonoNeedsEphemeris(const ProcSettings& s) {
  return s.caIonoCorr == kCfgCodeIonoSmoothed && s.useGlonass != 0;
}

// The KAR restore's reads of the epoch library: one line-up round with the
// configured interval, and the satellite computations of the epoch read.
int KarReadEpoch(EngineContext* run, int advanceAll) {
  return LineUpEpoch(*run, kConfiguredInterval, advanceAll);
}
void KarComputeSatellites(EngineContext* run) { ComputeAllSatInfo(*run); }
// The summary file's banner of the KAR records.
void KarSummaryBanner(EngineContext* run) {
  WriteStaticBanner(*run, kBannerKarSummary, 0.0, 0.0, 0, nullptr);
}

}  // namespace

std::int32_t InitEngine(EngineContext& context, const talvo_config_struct* config) {
  // A running engine refuses the call untouched.
  if (context.IsRunning()) return RefuseSecondStart();

  // A fresh run context. What a failed earlier start left open or
  // allocated is released first, as the close would (without its records),
  // so that a start after a refused one is a first start.
  context.Reset();
  context.startTick = platform::GetTickCount();
  context.startAttempted = 1;
  ClearLastError();
  // The readers' report limits count from this start, not from the first
  // start of the process.
  ResetReaderReportCounts();

  // The host's record: its size, version and .cfg source.
  const std::int32_t check = CheckHostConfig(config);
  if (check != TALVO_OK) return check;

  // The engine works from its own copy.
  std::memcpy(&context.config, config, sizeof context.config);

  // Fixed-static sessions are solved by the legacy engine, which must be
  // loaded now (a library a former start loaded is reused).
  SetUpFixedStatic(context);
  if (context.config.staticMode == TALVO_STATIC_FIXED) {
    context.fixed.m_MessageFunc = WriteMessage;
    if (context.fixed.LoadEngine(context.config, nullptr) != 0)
      return context.FailCall(TALVO_ERR_STATE);
  }

  // The filter, reporting through the sink, on the data set.
  context.filter.Reset();
  context.filter.SetMessageFunc(WriteMessage);
  context.dataSet.log.func = WriteMessage;
  context.filter.SetData(&context.dataSet);

  // The host's mode words into the settings.
  if (SetProcessingMode(context.config, context.settings) != 0) return TALVO_ERR_MODE;

  // The .cfg configuration: options, data set, message log, datums,
  // stations and settings.
  if (ApplyConfig(context) != 0) return TALVO_ERR_CONFIG;

  // The readers' GLONASS frequencies for the filtered code-ionosphere
  // correction of the scan come from the broadcast records, so those are
  // loaded first in that case (and not again with the correction files).
  const bool ephemerisFirst = FilteredIonoNeedsEphemeris(context.settings);
  if (ephemerisFirst && LoadEphemerisFiles(context) != 0) return TALVO_ERR_EPHEMERIS;

  // Raw observation files scanned and opened, output files opened.
  char base[kHostTextSize];
  char directory[kHostTextSize];
  CopyHostText(base, sizeof base, context.config.outputName);
  CopyHostText(directory, sizeof directory, context.config.programDir);
  const std::uint32_t writeOutput = (context.config.flags & TALVO_FLAG_WRITE_FILES) != 0 ? 1u : 0u;
  if (ScanFilesAndOpenOutput(context, writeOutput, base, directory) != 0) return TALVO_ERR_FILES;

  // The filter sized for the data set; it writes into the solution file.
  // Its static slip check recomputes last-epoch satellites through the run.
  context.filter.SetData(&context.dataSet);
  context.filter.SetSatRecompute(SatRecomputeService{RecomputePreviousSatellite, &context});
  if (context.filter.Allocate() != kFilterOk) return context.FailCall(TALVO_ERR_ALLOC);
  if (writeOutput != 0) context.filter.SetSolutionFile(context.dataSet.solutionFile);

  if (SetUpAntennas(context) != 0) return TALVO_ERR_STATE;

  context.filter.InitCovariance(kStartPositionVariance, kStartVelocityVariance,
                                kStartTimeOffsetVariance, kStartAmbiguityVariance);

  // Ephemeris and correction files, unless loaded before the scan.
  if (!ephemerisFirst && LoadEphemerisFiles(context) != 0) return TALVO_ERR_EPHEMERIS;

  // The ionosphere model of single-frequency data.
  ChooseIonoModel(context);

  // The two KAR objects; the KAR buffer keeps the stations' read
  // positions of each epoch through the epoch library, and its restore
  // rewinds the files and reads an epoch again through it.
  if (SetUpKarObjects(context) != 0) return context.FailCall(TALVO_SKIPPED_RESET);
  context.kar.SetEpochServices({SaveDataSetFilePositions, RestoreDataSetFilePositions, KarReadEpoch,
                                KarComputeSatellites, KarSummaryBanner, &context});

  // A time window of no length is refused.
  if (context.settings.startTime == context.settings.endTime) {
    context.failure.Format(kSameTimes, context.settings.startTime, context.settings.endTime);
    context.FailCall(TALVO_ERR_TIMES);
    LogText(context, context.failure.text);
    return TALVO_ERR_TIMES;
  }

  // A reverse run steps backwards in time.
  if (context.settings.direction != 0 && context.settings.dataInterval > 0.0) {
    context.settings.dataInterval = -context.settings.dataInterval;
  }

  WriteSettingsReport(context);

  CheckBaselineLengths(context);

  // The static sessions the legacy engine is to solve.
  context.fixedStaticPending = 0;
  if (context.settings.fixedStatic != 0) {
    const std::int32_t sessions = context.fixed.Scan(0);
    if (sessions < 0) return context.FailCall(TALVO_ERR_FIXED_STATIC);
    if (sessions == 0) {
      LogText(context, kNoStaticSessions);
    } else {
      context.fixedStaticPending = 1;
    }
  }

  // First common epoch and starting position.
  const FirstEpochResult first = FindFirstEpoch(context);
  if (first != kFirstEpochFound) return first;

  ResetEpochBuffers(context.dataSet);
  LoadTropoFiles(context);

  // Running, once all that the start-up wrote is out in the message log
  // and the summary: a device that refuses it ends the start.
  LogText(context, kStartupComplete);
  if (const std::int32_t written = FlushTextOutputs(context); written != TALVO_OK) return written;
  context.initialised = 1;
  context.startTick = platform::GetTickCount();
  return TALVO_OK;
}

std::int32_t CloseEngine(EngineContext& context, std::int32_t lastResult) {
  // The static occupation still being accumulated goes to the summary.
  WriteStaticRecord(context);

  // The run time, while the message log is still open.
  std::uint32_t elapsed_ms = 0;
  if (context.startAttempted != 0) {
    elapsed_ms = platform::TickDiff(platform::GetTickCount(), context.startTick);
    if (elapsed_ms > 0) {
      const std::int32_t epochs = context.dataSet.epochsProcessed;
      const double seconds = elapsed_ms * kSecondsPerMillisecond;
      char text[kLastErrorSize];
      std::snprintf(text, sizeof text, kRunTime, seconds, epochs, epochs / seconds);
      LogText(context, text);
    }
  }

  // The "Finish {" record with the run's last code (when the summary
  // file is open); a run beyond 24 days is held at the i32 limit.
  const std::uint32_t ms_limit = static_cast<std::uint32_t>(INT32_MAX);
  WriteFinishRecord(context, lastResult,
                    static_cast<std::int32_t>(elapsed_ms < ms_limit ? elapsed_ms : ms_limit));

  // Files closed, objects freed, the accumulator emptied. The log and the
  // summary go first, so that the close can say when either could not be
  // written. The link to the last epoch's structure goes too: a host's
  // structure of ProcessNextEpoch may be gone once the run is closed.
  const std::int32_t closed = CloseTextOutputs(context);
  ReleaseRun(context);
  // The legacy library stays loaded for a later start.
  context.fixed.Close(0);
  ClearSolution(context);
  ClearStaticRec(context);
  context.initialised = 0;
  context.fixedStaticPending = 0;
  context.startAttempted = 0;
  return closed;
}
