// The KAR object's per-epoch entry points on the epoch road: the engagement
// test and the shortest baseline. This build runs with KAR off and no fixed
// static: a step past those exits answers kKarNotBuilt with its reason.
#include "engine/dataset/data_set.h"
#include "engine/kar/kar.h"
#include "gnss/core/error_text.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/time/gps_time.h"

namespace {

// Texts of the entry points.
constexpr const char* kNoKarRun =
    "Ambiguity resolution is not available yet: this build cannot run KAR";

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
