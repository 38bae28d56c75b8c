// The KAR object's search lists besides the baselines' blocks: the cached
// inverse weight matrices of the search (KarSatEntry), the widelane
// conversion records (KarConvertEntry) and the alternative integer pairs of
// conversions near half a cycle (KarSplitRecord).
#pragma once

#include <cstdint>

#include "gnss/math/matrix.h"

// Inverse of the n x n weight matrix of n double differences against one
// base (1 on the diagonal, 0.5 elsewhere). Entry n of the cache holds n x n
// (n = 1..23, entry 0 unused); Allocate sizes it, the search fills it once.
struct KarSatEntry {
  std::int32_t computed;
  std::int32_t satCount;
  CMatrix inverse;
};

// Widelane-to-L1/L2 conversion of one searched satellite over every
// intersection (arrays of intersection-limit entries).
struct KarConvertEntry {
  std::int32_t prn;
  std::int32_t* widelane;  // widelane integer of each intersection
  double* l1Sum;           // weighted sum of the L1 estimates of each intersection
  double* l2Sum;           // the same for L2
  double weightSum;        // sum of the epoch weights
  std::int32_t count;      // epochs that contributed
};

// One alternative integer pair of a conversion near half a cycle.
struct KarSplitRecord {
  std::int32_t prn;
  std::int32_t column;  // of the PRN in the intersections
  std::int32_t n1;
  std::int32_t n2;
  std::int32_t intersection;  // index of the intersection it was found on
};
