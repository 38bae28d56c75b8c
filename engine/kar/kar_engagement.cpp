// The KAR objects' per-epoch entry points on the epoch road: the engagement
// test, the shortest baseline and the search for a due position fix. This
// build runs with KAR off, no INITEX entry due and no fixed static: a step
// past those exits answers kKarNotBuilt with its reason.
#include "engine/dataset/data_set.h"
#include "engine/kar/kar.h"
#include "gnss/core/error_text.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the entry points.
constexpr const char* kNoKarRun =
    "Ambiguity resolution is not available yet: this build cannot run KAR";
constexpr const char* kNoPositionFix =
    "Position fixes are not available yet: this build cannot apply INITEX entries";
constexpr const char* kNoShortestBaseline = "No shortest baseline";

}  // namespace

std::int32_t CKar::CheckEngagement(BaselineData* baseline, std::int32_t lostFix) {
  // Every baseline answers the switches the same way, so one test serves
  // one baseline and all of them.
  (void)baseline;
  (void)lostFix;
  if ((settings.karMode == 0 && settings.doKarL1 == 0) || settings.codeOnly != 0) return 0;
  FormatErrorText(errorText, "%s", kNoKarRun);
  return kKarNotBuilt;
}

KarBaseline* CKar::FindShortestBaseline() {
  const std::int32_t blocks = BaselineBlocks();
  KarBaseline* shortest = nullptr;
  double best = 0.0;
  for (std::int32_t i = 0; i < blocks; ++i) {
    KarBaseline& block = baselines[i];
    const BaselineData* b = block.baseline;
    if (b == nullptr || b->master == nullptr || b->remote == nullptr) continue;
    const double d = EcefDistance(b->master->pos->ecef, b->remote->pos->ecef);  // m
    // Strictly shorter: the first of equal baselines stays.
    if (shortest == nullptr || d < best) {
      shortest = &block;
      best = d;
    }
  }
  return shortest;
}

std::int32_t CKarFix::EngagePositionFix() {
  if (FindShortestBaseline() == nullptr) {
    if (m_MessageFunc != nullptr && data != nullptr)
      m_MessageFunc(data->epochTime, kNoShortestBaseline);
    return kFixRejected;
  }
  const KarSettings& s = settings;
  const bool reverse = s.reverse != 0;
  // A start time of 0 or of a week or more means the run has none.
  const bool noStartTime = s.startTime == 0.0 || s.startTime >= kSecondsPerWeek;
  const bool early = data->epochsProcessed < kInitexStartEpochs;
  const InitexEntry* taken = nullptr;
  const InitexEntry* candidate = nullptr;
  double candidateDt = 0.0;
  for (std::int32_t i = 0; i < s.initexCount && s.initex != nullptr && taken == nullptr; ++i) {
    InitexEntry& e = s.initex[i];
    if (e.appliedCount != 0) continue;
    if (e.direction == (reverse ? kInitexForwardOnly : kInitexReverseOnly)) continue;
    double dt = TimeDiffWeekWrap(data->epochTime, e.time);
    if (reverse) dt = -dt;
    const bool due = dt >= 0.0 && dt <= e.window;
    if (e.kind == (reverse ? kInitexKindEnd : kInitexKindStart)) {
      if (noStartTime) {
        if (early) {
          taken = &e;
        } else {
          e.appliedCount = 1;  // too late for the run's start: never considered again
        }
      } else if (due && early) {
        taken = &e;
      }
      continue;
    }
    if (due && (candidate == nullptr || dt < candidateDt)) {
      candidate = &e;
      candidateDt = dt;
    }
  }
  if (taken == nullptr && candidate == nullptr) return kFixNoneDue;
  FormatErrorText(errorText, "%s", kNoPositionFix);
  return kKarNotBuilt;
}
