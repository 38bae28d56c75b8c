// The KAR object's search lists besides the baselines' blocks: the cached
// inverse weight matrices of the search (KarSatEntry), the widelane
// conversion records (KarConvertEntry) and the alternative integer pairs of
// conversions near half a cycle (KarSplitRecord).
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"
#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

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

// Results of KarSearchLists::AllocateConversions.
enum KarConversionStorage : std::int32_t {
  kKarConversionsAllocated = 0,
  kKarNoConvertArray = 1,      // the records themselves
  kKarNoConversionArrays = 2,  // a record's per-intersection arrays
};

// The lists one KAR object owns for all its baselines, taken at start-up.
struct KarSearchLists {
  // `count` conversion records, each with arrays for `limit` intersections;
  // a shortage leaves what was taken for Free (the count 0 when the records
  // themselves could not be taken).
  KarConversionStorage AllocateConversions(std::int32_t count, std::int32_t limit);
  // `capacity` split records: 0, or 1 (capacity 0) when storage is short.
  std::int32_t AllocateSplits(std::int32_t capacity);
  // Each weight-cache entry n = 1..23 sized n x n and marked not computed,
  // and the work vector. 0, or 1 when storage is short.
  std::int32_t AllocateWeights();
  // Every weight-cache entry marked not computed.
  void ClearWeights();
  // Releases every list; the counts become 0.
  void Free();

  std::int32_t conversionCount = 0;           // KarConvertEntry records
  std::int32_t splitCapacity = 0;             // KarSplitRecord records
  KarConvertEntry* convertEntries = nullptr;  // conversionCount records, owned
  KarSplitRecord* splitRecords = nullptr;     // splitCapacity records, owned
  KarSatEntry weightCache[kMaxChannels]{};
  CVector workVector;  // 24, product vector of the variance factors
};
