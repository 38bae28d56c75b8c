// The end of an epoch (EndEpoch) and the reset of all epoch buffers
// (ResetEpochBuffers) of the data set.
#pragma once

#include <cstdint>

#include "engine/dataset/data_set.h"
#include "engine/dataset/state_info.h"
#include "gnss/math/matrix.h"

// How an epoch ended.
enum EndEpochMode : std::int32_t {
  kEpochDropped = 1,    // dropped before the filter ran
  kEpochStartup = 2,    // the start-up epoch
  kEpochProcessed = 3,  // processed by the filter
  kEpochSkipped = 4,    // skipped for unrepairable measurements
};

// What an ended epoch keeps of the filter, filled by the filter
// (CKalmanFilter::EndEpoch, which ends the epoch).
struct KeptFilterState {
  const CMatrix* covariance;   // the covariance the epoch keeps; null: none
  const StateInfo* stateInfo;  // the state information; null: none
  std::int32_t stateCapacity;  // entries of stateInfo
  std::uint32_t validity;      // the filter's validity bits
};

// Carries the current epoch into the previous-epoch blocks by mode:
//   2+: previous epoch time; 3+: previous DD_DOP;
//   stations with an epoch: 1-2 the lock-time words of PRN 1..71, 3+ the
//   whole SatObs and SatComp blocks; static epochs of mode 3+ clear the
//   kinematic count; every station's previous kinematic flag;
//   valid baselines: 2+ the satellite lists, 3+ the DD slots and the
//   filter's state information (the active states, at most its capacity);
//   3 the validity bits; the filter's covariance to keep, when there is one
//   (one copy shared by the baselines valid now).
// Every mode counts the epoch. Allocates nothing.
void EndEpoch(CDataSet& data, const KeptFilterState& filter, std::int32_t mode);

// Kinematic words and both SatObs blocks of every station, the epoch words
// and DD slots of every baseline, and the epoch counters (processed 0,
// reset pending 0, restart 1, short epochs 0, previous DD_DOP 0).
void ResetEpochBuffers(CDataSet& data);
