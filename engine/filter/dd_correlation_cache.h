// The cached weight matrices of n double differences that share one base
// satellite (equal single-difference noise: the variance on the diagonal,
// half of it off the diagonal), inverted: one entry per n = 2..23, sized
// at start-up, built on first use and kept until the cache is cleared.
#pragma once

#include <cstdint>

#include "gnss/math/matrix.h"

constexpr int kDdCorrEntries = 24;  // indexed by the number of double differences

struct DDCorrEntry {
  std::int32_t n = 0;
  std::int32_t valid = 0;
  CMatrix ca;       // with the C/A group's variance
  CMatrix doppler;  // with the Doppler group's variance
  CMatrix unit;     // with 1.0 and 0.5
};

struct DDCorrelationCache {
  // Sizes entry n to n x n for n = 2..23: 0, or 1 when storage is short.
  std::int32_t Allocate();
  // Every entry marked invalid; entries 2..23 also forget their size.
  void Clear();
  // Clear, then the matrices freed.
  void Free();
  // Entry n (2..23), built from the C/A and Doppler variances (m^2,
  // (m/s)^2) unless it is valid already; null outside 2..23, without the
  // entry's storage or when an inversion fails (the entry stays invalid).
  DDCorrEntry* Get(std::int32_t n, double caVariance, double dopplerVariance);

  DDCorrEntry entries[kDdCorrEntries];
};
