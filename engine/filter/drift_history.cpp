/*
 * Sizes and frees the line fit's work vectors separately from resetting the histories.
 */
#include "engine/filter/drift_history.h"

#include <cstring>

std::int32_t DriftHistories::Allocate() {
  // If times cannot be sized, values is not tried.
  return times.Resize(kDriftSamples) == 0 && values.Resize(kDriftSamples) == 0 ? 0 : 1;
}

void DriftHistories::Free() {
  times.Free();
  values.Free();
}

void DriftHistories::Clear() {
  window = 0;
  std::memset(static_cast<void*>(baselines), 0, sizeof baselines);
}
