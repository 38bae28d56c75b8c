/*
 * Finds the epoch at which processing can start, in two steps that both call LineUpEpoch round by
 * round. The first step only proves that the stations share an epoch; the second goes on to later
 * common epochs until one has enough satellites and passes the filter's set-up and least-squares
 * start. Before each round of the second step the read positions are saved, and the last set is
 * restored at the end, so the epoch that succeeded is read again by normal processing. A stop
 * request or the end of data ends either step with its own result code and a failure text in the
 * context.
 */
#include "engine/epoch/first_epoch.h"

#include <cstdio>

#include "engine/context/engine_context.h"
#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/lineup_tuning.h"
#include "engine/epoch/sat_compute.h"
#include "engine/kar/kar_tuning.h"
#include "gnss/core/error_text.h"
#include "gnss/core/last_error.h"
#include "gnss/math/dms.h"

namespace {

// Texts of the search.
constexpr const char* kHalted = "Startup halted at user's request";
constexpr const char* kNoCommon[] = {
    "No common epochs found. This could be due to one of the following:",
    "  o GPS data files that are from non-overlapping periods (most common problem)",
    "  o Too few or invalid ephemerides (e.g. from the wrong time)",
    "  o Master station position that is very wrong",
    "  o Invalid data interval (e.g. not 1.0 but 0.99)",
    "  o Start/End processing times that do not encompass the data",
    ("  o Some data files that span very large times (i.e. many days) cannot be lined up or even "
     "processed"),
};
constexpr const char* kNoCommonError =
    "Not able to find any data in common--Check overlap, ephemerides, master position, data "
    "interval or processing times";
constexpr const char* kEndDuringStartup =
    "End-of-file detected during startup--not enough common data";
constexpr const char* kSkippedAtStartup = "Epoch skipped at program startup";
constexpr const char* kFewSatellites =
    "Less that four satellites at startup--Will try next epoch(s)";
constexpr const char* kStartingPosition =
    "Starting position is %s, %s, %.3lf with C/A RMS of %.2lf m";
constexpr const char* kSkippedEpochs = "Skipped %d epochs at startup";

constexpr std::size_t kDmsTextSize = 32;

// The call ends on `text`, which is also logged.
FirstEpochResult Fail(EngineContext& ctx, const char* text, FirstEpochResult code) {
  ctx.failure.SetText(text);
  ctx.FailCall(code);
  LogText(ctx, ctx.failure.text);
  return code;
}

// Step one: a common epoch at all, reading every station first.
FirstEpochResult FindCommonEpoch(EngineContext& ctx) {
  // The 1 requests a read from every station that holds no epoch, whatever the line-up counter
  // says. The later rounds pass 0, so after an unmatched round only the lagging station advances.
  LineUpResult result = LineUpEpoch(ctx, kConfiguredInterval, 1);
  while (result != kLineUpCommon) {
    if (ctx.StopRequest() != 0) return Fail(ctx, kHalted, kFirstEpochStopped);
    if (result == kLineUpEnd) {
      // Fail is not used here because it would log the text it stores: the log gets the detailed
      // list of causes, the caller the one-line summary.
      for (const char* line : kNoCommon) LogText(ctx, line);
      ctx.failure.SetText(kNoCommonError);
      ctx.FailCall(kFirstEpochNoData);
      return kFirstEpochNoData;
    }
    result = LineUpEpoch(ctx, kConfiguredInterval, 0);
  }
  return kFirstEpochFound;
}

}  // namespace

FirstEpochResult FindFirstEpoch(EngineContext& ctx) {
  const FirstEpochResult common = FindCommonEpoch(ctx);
  if (common != kFirstEpochFound) return common;

  // Step two: the first epoch that gives a starting position. The read
  // positions before its line-up are kept, so that processing starts again
  // at that epoch.
  std::int64_t positions[kFilePositionSlots] = {};
  std::int32_t skipped = 0;
  std::uint32_t fewLogged = 0;
  double caRms = 0.0;
  const std::int32_t report = ctx.settings.verbose != 0 ? 1 : 0;
  for (;;) {
    if (ctx.StopRequest() != 0) return Fail(ctx, kHalted, kFirstEpochStopped);
    // Saved before every round, since a common epoch may take several. If the remote already holds
    // 100.0 and this round brings the master from 99.0 to 100.0, the remote is saved at its held
    // epoch and the master after 99.0, so both read 100.0 again after the restore.
    SaveFilePositions(ctx, positions);
    const LineUpResult lineUp = LineUpEpoch(ctx, kConfiguredInterval, 0);
    if (lineUp == kLineUpEnd) return Fail(ctx, kEndDuringStartup, kFirstEpochNoData);
    if (lineUp == kLineUpNotYet) continue;
    if (lineUp == kLineUpSkipped) {
      LogText(ctx, kSkippedAtStartup);
      ++skipped;
      continue;
    }

    ComputeAllSatInfo(ctx);
    if (ctx.filter.GetMaxSatsAboveMask() < kMinStartSatellites) {
      // Logged for the first such epoch only, unless verbose is set, as a long run of poor epochs
      // would repeat it.
      if (fewLogged == 0 || ctx.settings.verbose != 0) LogText(ctx, kFewSatellites);
      fewLogged = 1;
      continue;
    }

    const ScriptedResults* scripted = ctx.scripted;
    const std::int32_t setup = scripted != nullptr && scripted->setupStartEpoch != nullptr
                                   ? scripted->setupStartEpoch(ctx)
                                   : ctx.filter.SetupEpoch(report, 0);
    // A failed set-up, like a failed least-squares start below, costs only this epoch: the failure
    // is logged and the search moves on.
    if (setup != kFilterOk) {
      ctx.DeliverFailure();
      LogText(ctx, ctx.failure.text);
      ++skipped;
      continue;
    }
    const std::int32_t lsq = scripted != nullptr && scripted->startFromLsq != nullptr
                                 ? scripted->startFromLsq(ctx, &caRms)
                                 : ctx.filter.InitializeFromLsq(&caRms);
    if (lsq != kFilterOk) {
      ctx.DeliverFailure();
      LogText(ctx, ctx.failure.text);
      ++skipped;
      continue;
    }
    break;
  }

  ctx.filter.EndEpoch(ctx.dataSet, kEpochStartup);
  const StationPosRecord& pos = *ctx.dataSet.remotes[0].pos;
  char latitude[kDmsTextSize];
  char longitude[kDmsTextSize];
  FormatDms(pos.latitude, latitude, sizeof latitude);
  FormatDms(pos.longitude, longitude, sizeof longitude);
  char text[kLastErrorSize];
  FormatErrorText(text, kStartingPosition, latitude, longitude, static_cast<double>(pos.height),
                  caRms);
  LogText(ctx, text);
  if (skipped > 0) {
    FormatErrorText(text, kSkippedEpochs, skipped);
    LogText(ctx, text);
  }

  // Restoring also clears the held epochs, end-of-file marks and line-up counter, so the next
  // round reads every station afresh.
  if (RestoreFilePositions(ctx, positions) != 0) return kFirstEpochNotRestored;
  return kFirstEpochFound;
}
