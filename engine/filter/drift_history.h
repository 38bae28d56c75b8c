// The histories of float ambiguity values that the ambiguity-drift
// read-out fits straight lines to: one per baseline and PRN, with the
// window they keep and the fit's work vectors, sized once at start-up.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"
#include "gnss/math/vector.h"

constexpr int kDriftSamples = 32;  // samples an ambiguity-drift history keeps at most

// One baseline's history of ambiguity values per PRN.
struct DriftHistory {
  std::int32_t basePrn;
  double newestTime;  // s
  struct Prn {
    std::int32_t count;
    double values[kDriftSamples];  // m, newest first
    double times[kDriftSamples];   // s, newest first
    std::int32_t slipCount;
    std::int32_t sinceRestart;
  } prns[kPrnSlots];
};

struct DriftHistories {
  // The fit's vectors for kDriftSamples samples: 0, or 1 when storage is
  // short.
  std::int32_t Allocate();
  void Free();
  // No window (taken at the next read-out) and every history empty.
  void Clear();

  std::int32_t window = 0;  // samples kept; 0 until the first read-out sets it
  DriftHistory baselines[kMaxBaselines]{};
  CVector times;   // kDriftSamples, s from a history's newest sample
  CVector values;  // kDriftSamples, m
};
