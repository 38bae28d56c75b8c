// The position-fix object's entry point on the epoch road: the search for a
// due INITEX entry. A step past that search answers kKarNotBuilt with its
// reason.
#include "engine/dataset/data_set.h"
#include "engine/kar/kar.h"
#include "gnss/core/error_text.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the entry point.
constexpr const char* kNoPositionFix =
    "Position fixes are not available yet: this build cannot apply INITEX entries";
constexpr const char* kNoShortestBaseline = "No shortest baseline";

}  // namespace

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
