#include "legacy/kar/position_fix.h"

#include "gnss/core/last_error.h"

namespace {

constexpr std::int32_t kStartEntry = 0;
constexpr std::int32_t kEndEntry = 1;
constexpr std::int32_t kForwardOnly = 1;
constexpr std::int32_t kReverseOnly = 2;
constexpr std::int32_t kEarlyEpochs = 5;  // a START or END entry is taken within these
constexpr double kWeekSeconds = 604800.0;
constexpr double kFoldLimit = 400000.0;  // s: a difference beyond this crossed a week's end

bool DirectionAllows(const InitexEntry& e, bool reverse) {
  if (e.direction == kForwardOnly) return !reverse;
  if (e.direction == kReverseOnly) return reverse;
  return true;
}

// The entry chosen at t, or -1.
int ChooseEntry(LegacyContext& context, double t) {
  proc_settings& s = context.settings;
  const bool reverse = s.reverse != 0;
  const bool early = context.lists.epochs_processed < kEarlyEpochs;
  const bool no_start = s.start_time == 0.0 || s.start_time >= kWeekSeconds;
  int best = -1;
  double best_dt = 0.0;
  for (int i = 0; i < s.initex_count; ++i) {
    InitexEntry& e = s.initex[i];
    if (e.appliedCount != 0 || !DirectionAllows(e, reverse)) continue;
    double dt = t - e.time;
    if (dt < -kFoldLimit) dt += kWeekSeconds;
    if (dt > kFoldLimit) dt -= kWeekSeconds;
    if (reverse) dt = -dt;
    const bool in_window = dt >= 0.0 && dt <= e.window;
    const bool opening = reverse ? e.kind == kEndEntry : e.kind == kStartEntry;
    if (opening) {
      if (no_start) {
        if (early) return i;
        e.appliedCount = 1;
      } else if (in_window && early) {
        return i;
      }
      continue;
    }
    if (in_window && (best < 0 || dt < best_dt)) {
      best = i;
      best_dt = dt;
    }
  }
  return best;
}

}  // namespace

std::int32_t position_fix(LegacyContext& context, double t) {
  if (ChooseEntry(context, t) < 0) return 0;
  SetLastErrorText(
      "position_fix: the INITEX position fix is not available yet in this build of the legacy "
      "engine");
  return kPositionFixNotAvailable;
}
