/*
 * Holds the tables and matrices through which ambiguity covariances pass from the last epoch's
 * kept copies into this epoch's start covariance. After Allocate, IndexLastStates must run in each
 * epoch before FindLastState is asked; MapStatesToCopy then stores the answers and scales for a
 * range of states. Carried and CarriedCovariance only read that map, so the copy has to be mapped
 * first. Sandwich is independent of the tables: its caller fills convB and reads the result from
 * convT.
 */
#include "engine/filter/ambiguity_scratch.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "gnss/core/constants.h"

namespace {

bool IsPrn(std::int32_t prn) { return prn >= 1 && prn <= kMaxPrn; }

// Root of a variance; rounding can leave a variance just below zero.
double RootOf(double variance) { return std::sqrt(std::max(variance, 0.0)); }

}  // namespace

// Starts with Free, so it can be called again for another size. After a failure lastIndexBaselines
// is still 0, which makes FindLastState answer -1 and RebuildAmbiguityStates refuse to run on
// half-built tables.
std::int32_t AmbiguityScratch::Allocate(std::int32_t baselines, std::int32_t stateCount) {
  Free();
  states = stateCount;
  if (convB.Resize(stateCount, stateCount) != 0 || convBC.Resize(stateCount, stateCount) != 0 ||
      convT.Resize(stateCount, stateCount) != 0)
    return 1;
  if (baselines > 0) {
    const auto entries = static_cast<std::size_t>(baselines) * static_cast<std::size_t>(baselines) *
                         static_cast<std::size_t>(kPrnSlots);
    lastStateIndex = new (std::nothrow) std::int32_t[entries];
    if (lastStateIndex == nullptr) return 1;
    std::fill(lastStateIndex, lastStateIndex + entries, -1);
    const auto mapped = static_cast<std::size_t>(baselines) * static_cast<std::size_t>(stateCount);
    lastStateOf = new (std::nothrow) std::int32_t[mapped];
    lastStateScale = new (std::nothrow) double[mapped];
    if (lastStateOf == nullptr || lastStateScale == nullptr) return 1;
    std::fill(lastStateOf, lastStateOf + mapped, -1);
    std::fill(lastStateScale, lastStateScale + mapped, 0.0);
    lastIndexBaselines = baselines;
  }
  return 0;
}

void AmbiguityScratch::Free() {
  convB.Free();
  convBC.Free();
  convT.Free();
  delete[] lastStateIndex;
  lastStateIndex = nullptr;
  delete[] lastStateOf;
  lastStateOf = nullptr;
  delete[] lastStateScale;
  lastStateScale = nullptr;
  lastIndexBaselines = 0;
  // Without this a copy not mapped since the last Free could still pass for an identity map.
  std::fill(identityMap, identityMap + kMaxBaselines, false);
}

void AmbiguityScratch::IndexLastStates(const CDataSet& data) {
  if (lastStateIndex == nullptr || data.baselines == nullptr) return;
  const std::int32_t nb = std::min(lastIndexBaselines, data.baselineCount);
  const auto perCopy = static_cast<std::size_t>(nb) * static_cast<std::size_t>(kPrnSlots);
  std::fill(lastStateIndex, lastStateIndex + perCopy * static_cast<std::size_t>(nb), -1);
  for (std::int32_t copy = 0; copy < nb; ++copy) {
    const BaselineData& kept = data.baselines[copy];
    const std::int32_t m = KeptStateCount(kept, states);
    std::int32_t* index = lastStateIndex + perCopy * static_cast<std::size_t>(copy);
    for (std::int32_t t = kFirstAmbiguityState; t < m; ++t) {
      const StateInfo& s = kept.keptStateInfo[t];
      // The entry below is addressed from baseline and PRN without another range check, so values
      // out of range must be dropped here.
      if (s.isAmbiguity == 0 || s.baseline < 0 || s.baseline >= nb || !IsPrn(s.prn)) continue;
      std::int32_t& entry = index[s.baseline * kPrnSlots + s.prn];
      // The first entry, as a scan of the list finds it.
      if (entry < 0) entry = t;
    }
  }
}

// The index is keyed by baseline and PRN alone, and the base satellite is compared at the end. An
// ambiguity kept against another base is therefore absent, unless the caller asks with that base,
// as ConvertBaseChangeCovariance does with the previous one.
std::int32_t AmbiguityScratch::FindLastState(const CDataSet& data, std::int32_t copy,
                                             std::int32_t prn, std::int32_t basePrn,
                                             std::int32_t baseline) const {
  if (data.baselines == nullptr || copy < 0 ||
      copy >= std::min(lastIndexBaselines, data.baselineCount))
    return -1;
  const std::int32_t m = KeptStateCount(data.baselines[copy], states);
  // Here prn is itself the state number: 4 gives 4 if the copy has more than four states, while 7
  // gives -1.
  if (baseline < 0) return prn >= 0 && prn < kFirstAmbiguityState && prn < m ? prn : -1;
  if (lastStateIndex == nullptr || baseline >= lastIndexBaselines || !IsPrn(prn)) return -1;
  const std::int32_t t = lastStateIndex[(static_cast<std::size_t>(copy) *
                                             static_cast<std::size_t>(lastIndexBaselines) +
                                         static_cast<std::size_t>(baseline)) *
                                            static_cast<std::size_t>(kPrnSlots) +
                                        static_cast<std::size_t>(prn)];
  if (t < 0 || t >= m) return -1;
  return data.baselines[copy].keptStateInfo[t].basePrn == basePrn ? t : -1;
}

// Takes the target variances from the diagonal of start, so these must be set before the call.
// Only entries from..to-1 are written; copy and the range must lie within the allocated sizes, as
// they are not checked here.
void AmbiguityScratch::MapStatesToCopy(const CDataSet& data, const StateInfo* info,
                                       const CMatrix& start, std::int32_t copy, std::int32_t from,
                                       std::int32_t to) {
  const BaselineData& kept = data.baselines[copy];
  std::int32_t* state =
      lastStateOf + static_cast<std::size_t>(copy) * static_cast<std::size_t>(states);
  double* scale =
      lastStateScale + static_cast<std::size_t>(copy) * static_cast<std::size_t>(states);
  bool identity = true;
  for (std::int32_t s = from; s < to; ++s) {
    const StateInfo& st = info[s];
    const std::int32_t t = FindLastState(data, copy, st.prn, st.basePrn, st.baseline);
    state[s] = t;
    // One shifted or absent state spoils the whole range: if the satellite of state 8 has gone and
    // the one of state 9 moved up, s = 8 finds t = 9.
    identity = identity && t == s;
    // rho sqrt(Xii Xjj) = Ckept[ti][tj] scale[i] scale[j]; a variance that is
    // not positive in the copy gives no correlation.
    const double v = t >= 0 ? (*kept.keptCov)(t, t) : 0.0;
    scale[s] = v > 0.0 ? RootOf(start(s, s)) / std::sqrt(v) : 0.0;
  }
  if (copy < kMaxBaselines) identityMap[copy] = identity;
}

// Tells only that the state was found: one whose kept variance is not positive still counts as
// carried, with scale 0.
bool AmbiguityScratch::Carried(std::int32_t copy, std::int32_t s) const {
  return lastStateOf[static_cast<std::size_t>(copy) * static_cast<std::size_t>(states) +
                     static_cast<std::size_t>(s)] >= 0;
}

double AmbiguityScratch::CarriedCovariance(const CDataSet& data, std::int32_t copy, std::int32_t i,
                                           std::int32_t j) const {
  const std::size_t row = static_cast<std::size_t>(copy) * static_cast<std::size_t>(states);
  const std::int32_t ti = lastStateOf[row + static_cast<std::size_t>(i)];
  const std::int32_t tj = lastStateOf[row + static_cast<std::size_t>(j)];
  // Must come before the matrix access, where -1 would be used as an index.
  if (ti < 0 || tj < 0) return 0.0;
  // With kept variances 16 and 9, a kept covariance of 6 and start variances 4 and 9, the scales
  // are 0.5 and 1 and the result is 3; the correlation is 0.5 before and after.
  return (*data.baselines[copy].keptCov)(ti, tj) *
         lastStateScale[row + static_cast<std::size_t>(i)] *
         lastStateScale[row + static_cast<std::size_t>(j)];
}

namespace {

// The product of Sandwich for either kind of C.
template <class Matrix>
std::int32_t SandwichOf(const CMatrix& b, CMatrix& bc, CMatrix& t, const Matrix& c,
                        std::int32_t rows, std::int32_t cols) {
  // Both capacity checks precede the first write, so a refused product leaves bc and t untouched.
  // The shape of b is left to the caller.
  if (bc.AllocatedRows() < rows || bc.AllocatedCols() < cols || c.Rows() < cols ||
      c.Cols() < cols || !c.HasStorage())
    return 1;
  if (t.AllocatedRows() < rows || t.AllocatedCols() < rows) return 2;
  bc.Resize(rows, cols);
  bc.Zero();
  for (std::int32_t r = 0; r < rows; ++r) {
    double* out = bc.Row(r);
    for (std::int32_t k = 0; k < cols; ++k) {
      const double w = b(r, k);
      // A row of B with 1 at state 8 and -1 at state 10 costs two passes and yields row 8 of C
      // minus row 10.
      if (w == 0.0) continue;
      const double* in = c.Row(k);
      for (std::int32_t j = 0; j < cols; ++j) out[j] += w * in[j];
    }
  }
  t.Resize(rows, rows);
  t.Zero();
  for (std::int32_t col = 0; col < rows; ++col) {
    for (std::int32_t k = 0; k < cols; ++k) {
      // Reads Bt as rows of B, so zeros are skipped here too. For variances 4 and 9 with
      // covariance 2, a row (1, -1) gives 4 - 2 - 2 + 9 = 9.
      const double w = b(col, k);
      if (w == 0.0) continue;
      for (std::int32_t r = 0; r < rows; ++r) t(r, col) += bc(r, k) * w;
    }
  }
  return 0;
}

}  // namespace

// Overwrites convBC and convT, so the result must be used before the next product.
std::int32_t AmbiguityScratch::Sandwich(const CMatrix& c, std::int32_t rows, std::int32_t cols) {
  return SandwichOf(convB, convBC, convT, c, rows, cols);
}

std::int32_t AmbiguityScratch::Sandwich(const KeptCovStore& c, std::int32_t rows,
                                        std::int32_t cols) {
  return SandwichOf(convB, convBC, convT, c, rows, cols);
}
