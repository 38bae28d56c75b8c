/*
 * Builds inverted double-difference covariance matrices on demand, one set per count, in storage
 * Allocate must have sized beforehand, and hands the same set out again until Clear or Free.
 */
#include "engine/filter/dd_correlation_cache.h"

#include "engine/filter/filter_tuning.h"

namespace {

constexpr std::int32_t kFirstCachedDds = 2;  // fewer double differences need no matrix
constexpr std::int32_t kLastCachedDds = kDdCorrEntries - 1;

}  // namespace

std::int32_t DDCorrelationCache::Allocate() {
  for (std::int32_t n = kFirstCachedDds; n <= kLastCachedDds; ++n) {
    DDCorrEntry& e = entries[n];
    if (e.ca.Resize(n, n) != 0 || e.doppler.Resize(n, n) != 0 || e.unit.Resize(n, n) != 0) {
      return 1;
    }
  }
  return 0;
}

void DDCorrelationCache::Clear() {
  for (DDCorrEntry& e : entries) e.valid = 0;
  for (int n = kFirstCachedDds; n <= kLastCachedDds; ++n) entries[n].n = 0;
}

void DDCorrelationCache::Free() {
  // Flags go first: Get tests valid before storage and would otherwise hand out freed matrices.
  Clear();
  for (DDCorrEntry& e : entries) {
    e.ca.Free();
    e.doppler.Free();
    e.unit.Free();
  }
}

DDCorrEntry* DDCorrelationCache::Get(std::int32_t n, double caVariance, double dopplerVariance) {
  if (n < kFirstCachedDds || n > kLastCachedDds) return nullptr;
  DDCorrEntry& e = entries[n];
  // The variances are not compared, so a changed one takes effect only after Clear.
  if (e.valid != 0) return &e;
  // The matrices were sized by Allocate; without that storage the entry is
  // not built here (a resize would allocate on the epoch path).
  CMatrix* const matrices[] = {&e.ca, &e.doppler, &e.unit};
  for (const CMatrix* m : matrices) {
    if (m->AllocatedRows() < n || m->AllocatedCols() < n) return nullptr;
  }
  const double diagonals[] = {caVariance, dopplerVariance, 1.0};
  for (int k = 0; k < 3; ++k) {
    CMatrix& m = *matrices[k];
    // With n = 2 and variance 4: 4 on and 2 off the diagonal, inverted to 1/3 and -1/6.
    if (m.SetDiagonal(diagonals[k], kDdSharedBaseCorrelation * diagonals[k], n, -1, -1) != 0 ||
        m.InvertCholesky(n) != 0) {
      return nullptr;
    }
  }
  e.n = n;
  // Set only after all three inversions, so the next call rebuilds a failed entry from the start.
  e.valid = 1;
  return &e;
}
