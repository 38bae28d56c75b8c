/*
 * Manages the storage of one group of observation rows, with the records that let a design row be
 * cleared and read by its few used columns. Init comes before Allocate, whose failure text uses
 * the group's name; Reset empties the group but keeps its storage, and Free gives it back. For
 * each design row, ClearDesignRow runs first, then the values are written, then NoteDesignRow
 * records the columns touched, while ListRowColumns keeps the sorted nonzero ones for the gain
 * step. The residual entries are filled for constraint rows and searched for the largest.
 */
#include "engine/filter/meas_group.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/error_text.h"

namespace {

// What failed, in "Unable to allocate %s for %s" with the group's name.
constexpr const char* kNoDesign = "A-Matrix";
constexpr const char* kNoCovariance = "R-Matrix";
constexpr const char* kNoMisclosures = "misclosure vector";
constexpr const char* kNoVariances = "VarArray vector";
constexpr const char* kNoUse = "UseArray vector";
constexpr const char* kNoResid = "ResidArray vector";

}  // namespace

void CMeasGroup::Init(std::uint32_t typeBit, const char* groupName, double aprioriVariance) {
  type = typeBit;
  FormatErrorText(name, "%s", groupName != nullptr ? groupName : "");
  constraint = (typeBit == MEAS_DYNAMIC || typeBit == MEAS_DEM_HEIGHT) ? 1u : 0u;
  variance = aprioriVariance;
  obsCount = 0;
}

std::int32_t CMeasGroup::Allocate(CKalmanFilter& filter, std::int32_t constraintCapacity) {
  // A nonzero constraintCapacity is only a switch, not a row count: it selects kConstraintRows.
  capacity = constraintCapacity != 0 ? kConstraintRows : filter.AmbiguityCapacity();
  const char* failed_part = nullptr;
  if (design.Resize(capacity, filter.StateCapacity()) != 0) {
    failed_part = kNoDesign;
  } else if (covariance.Resize(capacity, capacity) != 0 ||
             covFactor.Resize(capacity, capacity) != 0 || covInvDiag.Resize(capacity) != 0) {
    failed_part = kNoCovariance;
  } else if (misclosures.Resize(capacity) != 0) {
    failed_part = kNoMisclosures;
  } else if (variances.Resize(capacity) != 0) {
    failed_part = kNoVariances;
  } else {
    // Deleting before each new lets Allocate run again without leaking. After a failure the parts
    // already obtained stay in place until Free.
    delete[] use;
    use = new (std::nothrow) std::int32_t[static_cast<std::size_t>(capacity)]();
    if (use == nullptr) {
      failed_part = kNoUse;
    } else {
      delete[] resid;
      resid = new (std::nothrow) ResidEntry[static_cast<std::size_t>(capacity)]();
      // The row lists and the covariance's record key shadow the records:
      // they are reported with them.
      delete[] rowColumns;
      rowColumns = new (std::nothrow) RowColumns[static_cast<std::size_t>(capacity)]();
      // A new design's storage is not initialised: every row not known.
      delete[] rowWrites;
      rowWrites = new (std::nothrow) RowColumns[static_cast<std::size_t>(capacity)]();
      delete[] covKey;
      covKey = new (std::nothrow) CovarianceKey[static_cast<std::size_t>(capacity)]();
      covKeyCount = -1;
      if (resid == nullptr || rowColumns == nullptr || rowWrites == nullptr || covKey == nullptr)
        failed_part = kNoResid;
    }
  }
  covFactorState = kCovFactorNone;
  covarianceKept = 0;
  if (failed_part == nullptr) return 0;
  filter.failure.Format("Unable to allocate %s for %s", failed_part, name);
  return 1;
}

void CMeasGroup::Free() {
  design.Free();
  covariance.Free();
  covFactor.Free();
  covInvDiag.Free();
  covFactorState = kCovFactorNone;
  covarianceKept = 0;
  misclosures.Free();
  variances.Free();
  delete[] use;
  use = nullptr;
  delete[] resid;
  resid = nullptr;
  residCount = 0;
  delete[] rowColumns;
  rowColumns = nullptr;
  delete[] rowWrites;
  rowWrites = nullptr;
  delete[] covKey;
  covKey = nullptr;
  covKeyCount = -1;
}

void CMeasGroup::Reset(const CKalmanFilter& filter) {
  // The design keeps its storage: a state count beyond it (no data set, or
  // a group not allocated) only narrows the matrix, never allocates.
  const CDataSet* data = filter.DataSet();
  std::int32_t states = data != nullptr ? data->activeStates : 0;
  if (states > design.AllocatedCols()) states = design.AllocatedCols();
  if (design.AllocatedRows() >= 1) design.Resize(1, states);
  if (use != nullptr) {
    for (std::int32_t i = 0; i < capacity; ++i) use[i] = 0;
  }
  // Count -1 marks a row's columns as unknown. rowWrites is deliberately not reset with them: the
  // design's storage still holds the old values, and ClearDesignRow needs that record to find
  // them.
  if (rowColumns != nullptr) {
    for (std::int32_t i = 0; i < capacity; ++i) rowColumns[i].count = -1;
  }
  obsCount = 0;
  trueObsCount = 0;
  residCount = 0;
  failed = 0;
  covarianceKept = 0;
}

void ListRowColumns(RowColumns* lists, std::int32_t row, const double* a, const std::int32_t* cand,
                    std::int32_t n) {
  if (lists == nullptr || row < 0) return;
  RowColumns& list = lists[row];
  list.count = -1;
  if (n < 0 || n > kRowColumnsMax) return;  // left to the gain step's own search
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t c = cand[k];
    // Written as a negated comparison so that a NaN coefficient is kept in the list; only exact
    // zeros are dropped.
    if (!(a[c] != 0.0)) continue;
    // Insertion into the ascending list, a repeat kept once.
    std::int32_t at = count;
    while (at > 0 && list.cols[at - 1] > c) --at;
    if (at > 0 && list.cols[at - 1] == c) continue;
    for (std::int32_t j = count; j > at; --j) list.cols[j] = list.cols[j - 1];
    list.cols[at] = c;
    ++count;
  }
  list.count = count;
}

// Zeroes only the columns noted at the row's last filling, which is cheaper than the full width. A
// column written without being noted would survive into the row's next use.
void ClearDesignRow(CMatrix& design, RowColumns* writes, std::int32_t row) {
  if (writes == nullptr) {
    design.ZeroRow(row, 0, -1);
    return;
  }
  double* a = design.Row(row);
  RowColumns& w = writes[row];
  if (w.count < 0 || w.count > kRowColumnsMax) {
    // Columns beyond the current width may hold values from a wider use:
    // the whole block, so that the row is known to be zero everywhere.
    std::fill_n(a, design.AllocatedCols(), 0.0);
  } else {
    for (std::int32_t k = 0; k < w.count; ++k) a[w.cols[k]] = 0.0;
  }
  w.count = 0;
}

// Replaces the row's record, so one call must name every column written since the clear, including
// those whose value came out zero. Too many columns to store gives -1, which makes the next clear
// wipe the whole row.
void NoteDesignRow(RowColumns* writes, std::int32_t row, const std::int32_t* cols, std::int32_t n) {
  if (writes == nullptr) return;
  RowColumns& w = writes[row];
  if (n < 0 || n > kRowColumnsMax) {
    w.count = -1;
    return;
  }
  std::copy_n(cols, n, w.cols);
  w.count = n;
}

void CMeasGroup::PrepareConstraintEntries(StationData* remote) {
  if (resid == nullptr) {
    residCount = 0;
    return;
  }
  const std::int32_t count = obsCount < capacity ? obsCount : capacity;
  for (std::int32_t i = 0; i < count; ++i) {
    ResidEntry& e = resid[i];
    e.baseline = -1;
    e.prn = 0;
    e.basePrn = 0;
    e.baselineRecord = nullptr;
    e.remote = remote;
    e.residual = 0.0;
    // Only the first row carries the group's own a priori variance; with three rows, the second
    // and third both get kLaterConstraintVariance.
    e.variance = i == 0 ? variance : kLaterConstraintVariance;
    e.sd = std::sqrt(e.variance);
  }
  residCount = count > 0 ? count : 0;
}

// Returns a pointer into resid, valid until the array is reallocated or freed, or null when no
// entry qualifies.
const ResidEntry* CMeasGroup::GetWorstResidual() const {
  if (resid == nullptr) return nullptr;
  const std::int32_t count = residCount < capacity ? residCount : capacity;
  const ResidEntry* worst = nullptr;
  double largest = 0.0;
  for (std::int32_t i = 0; i < count; ++i) {
    const double size = std::fabs(resid[i].residual);
    // The strict comparison keeps the first of equal sizes and passes over NaN: residuals -3, 2, 3
    // give the first entry. If all are zero, the result stays null.
    if (size > largest) {
      largest = size;
      worst = &resid[i];
    }
  }
  return worst;
}
