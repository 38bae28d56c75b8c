// One measurement group of the filter update (CMeasGroup): one kind of
// observation for all baselines of an epoch, with its design rows,
// observation covariance, misclosures and per-observation records.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"
#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

class CKalmanFilter;
struct BaselineData;
struct StationData;

// Observation kinds (one bit per group).
enum MeasType : std::uint32_t {
  MEAS_CA = 1,
  MEAS_PHASE = 2,
  MEAS_DOPPLER = 4,
  MEAS_P1 = 8,
  MEAS_P2 = 16,
  MEAS_DYNAMIC = 128,
  MEAS_DEM_HEIGHT = 256,
};

constexpr std::size_t kMeasGroupNameSize = 32;
constexpr std::int32_t kConstraintRows = 3;  // capacity of the height constraint

// One used observation of a group.
struct ResidEntry {
  std::int32_t baseline;  // -1 for a constraint
  std::int32_t prn;
  std::int32_t basePrn;
  BaselineData* baselineRecord;  // null for a constraint
  StationData* remote;
  double residual;  // m (m/s for Doppler); 0 until the update has run
  double variance;
  double sd;
};

// The columns a row builder wrote into one design row with a non-zero
// value, ascending: all the gain step reads of the row. A count of -1
// leaves the row unlisted (written by other means); the gain step then
// finds its non-zeros itself.
constexpr std::int32_t kRowColumnsMax = 8;  // the most a builder writes into one row
struct RowColumns {
  std::int32_t count = -1;
  std::int32_t cols[kRowColumnsMax] = {};
};

// Lists row `row`'s columns from the n candidates a builder wrote (any
// order, repeats allowed): ascending, once each, those whose value in `a`
// is not 0.0 (a NaN counts, -0.0 does not, as a compare with 0.0 says).
void ListRowColumns(RowColumns* lists, std::int32_t row, const double* a, const std::int32_t* cand,
                    std::int32_t n);

// Makes design row `row` all zeros before a builder writes it. With
// `writes` (one entry per design row) only the columns recorded there as
// written since the row was last all zero are cleared; an unrecorded row
// (count -1) is cleared over its whole storage, whatever the matrix's
// current width. Without `writes` the row is cleared over the matrix's
// columns. `row` must be a row of the matrix.
void ClearDesignRow(CMatrix& design, RowColumns* writes, std::int32_t row);
// Records the n columns a builder wrote into row `row` (any value, repeats
// allowed) as the ones its next ClearDesignRow clears; more than the list
// holds leaves the row unrecorded. Nothing without `writes`.
void NoteDesignRow(RowColumns* writes, std::int32_t row, const std::int32_t* cols, std::int32_t n);

// What one record's covariance entries depend on (dd_correlation.cpp):
// the covariance built from a list equal to the last one is that one.
struct CovarianceKey {
  std::int32_t baseline;
  std::int32_t prn;
  std::int32_t basePrn;
  std::uint64_t sdBits;  // the standard deviation's bits
};

class CMeasGroup {
 public:
  CMeasGroup() = default;
  ~CMeasGroup() { Free(); }
  CMeasGroup(const CMeasGroup&) = delete;
  CMeasGroup& operator=(const CMeasGroup&) = delete;

  // Type, name and a-priori variance (m^2 or (m/s)^2); the constraint flag
  // is set for MEAS_DYNAMIC and MEAS_DEM_HEIGHT; observation count 0.
  void Init(std::uint32_t type, const char* name, double variance);
  // Capacity := 3 with `constraintCapacity`, else the filter's ambiguity
  // capacity; sizes the design matrix (capacity x state capacity), the
  // covariance (capacity squared), misclosures, variances, use flags and
  // records. 0, or 1 with "Unable to allocate <what> for <name>" in the
  // filter's failure record.
  std::int32_t Allocate(CKalmanFilter& filter, std::int32_t constraintCapacity);
  // Frees the matrices, vectors, use flags, records and row lists.
  void Free();
  // Before each update: the design matrix to 1 x the data set's active state
  // count (within its storage), use flags cleared and rows unlisted over the
  // capacity, observation, true and residual counts and the failed flag 0,
  // the covariance not known to be kept.
  void Reset(const CKalmanFilter& filter);
  // One record per observation of a constraint group: baseline -1, no
  // baseline record, `remote`, residual 0; the first record takes the
  // group's variance and its square root, the others 4.0 and 2.0. Residual
  // count := observation count (at most the capacity). The records are
  // built by Allocate: without them no record is written and the count is 0.
  void PrepareConstraintEntries(StationData* remote);
  // The record with the largest absolute residual, the first of equal ones;
  // null when no record has a non-zero residual.
  const ResidEntry* GetWorstResidual() const;

  std::uint32_t type = 0;
  char name[kMeasGroupNameSize] = {};
  std::uint32_t constraint = 0;
  double variance = 0.0;
  std::int32_t obsCount = 0;
  std::int32_t trueObsCount = 0;
  std::int32_t capacity = 0;
  CMatrix design;
  CMatrix covariance;
  CVector misclosures;
  CVector variances;
  std::int32_t* use = nullptr;
  double rms = 0.0;
  double baselineRms[kMaxBaselines] = {};
  std::int32_t baselineCount[kMaxBaselines] = {};
  std::int32_t residCount = 0;
  ResidEntry* resid = nullptr;
  std::uint32_t failed = 0;
  // Per design row (capacity): the columns its builder wrote.
  RowColumns* rowColumns = nullptr;
  // Per design row (capacity): every column written into the row's storage
  // since it was last all zero (count -1: not known). Kept across updates,
  // so that a row is cleared by its few old columns, not its whole width;
  // only the range and range-rate builders keep it, and anything else that
  // writes these rows must mark them not known.
  RowColumns* rowWrites = nullptr;
  // The record list the covariance was last built from (capacity entries),
  // its length (-1: none, the covariance is not known to match any list)
  // and the cross-baseline flag of that build.
  CovarianceKey* covKey = nullptr;
  std::int32_t covKeyCount = -1;
  std::int32_t covKeyCross = 0;
  // 1 when this epoch's covariance is the last build's, kept (set by the
  // records' check, cleared by Reset): only then may the gain step reuse
  // the factor below.
  std::int32_t covarianceKept = 0;
  // The lower Cholesky factor of the covariance (capacity squared) with its
  // inverse diagonal, taken by the gain step of a narrow group; its state
  // (kCovFactorNone, kCovFactorReady, kCovFactorFailed).
  CMatrix covFactor;
  CVector covInvDiag;
  std::int32_t covFactorState = 0;
};

constexpr std::int32_t kCovFactorNone = 0;
constexpr std::int32_t kCovFactorReady = 1;
constexpr std::int32_t kCovFactorFailed = 2;  // not positive definite to the tolerance
