// The end of an epoch (EndEpoch) and the reset of all epoch buffers
// (ResetEpochBuffers) of the data set.
#pragma once

#include <cstdint>

#include "engine/dataset/data_set.h"

class CKalmanFilter;

// How an epoch ended.
enum EndEpochMode : std::int32_t {
  kEpochDropped = 1,    // dropped before the filter ran
  kEpochStartup = 2,    // the start-up epoch
  kEpochProcessed = 3,  // processed by the filter
  kEpochSkipped = 4,    // skipped for unrepairable measurements
};

// Carries the current epoch into the previous-epoch blocks by mode:
//   2+: previous epoch time; 3+: previous DD_DOP;
//   stations with an epoch: 1-2 the lock-time words of PRN 1..71, 3+ the
//   whole SatObs and SatComp blocks; static epochs of mode 3+ clear the
//   kinematic count; every station's previous kinematic flag;
//   valid baselines: 2+ the satellite lists, 3+ the DD slots and the
//   filter's state information; 3 the filter covariance (a-posteriori,
//   else a-priori, else start, by its validity bits) and bits; 4 the start
//   covariance;
//   3: the filter's start covariance takes the a-posteriori one.
// Every mode counts the epoch. Allocates nothing.
void EndEpoch(CDataSet& data, CKalmanFilter& filter, std::int32_t mode);

// Kinematic words and both SatObs blocks of every station, the epoch words
// and DD slots of every baseline, and the epoch counters (processed 0,
// reset pending 0, restart 1, short epochs 0, previous DD_DOP 0).
void ResetEpochBuffers(CDataSet& data);
