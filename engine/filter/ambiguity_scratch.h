// The work storage of the epoch's ambiguity states: the look-up of the
// last epoch's state lists that the rebuild of the start covariance carries
// values over from, and the products of a base change.
//
// Each baseline keeps a copy of last epoch's covariance and state list (its
// kept copy, in the data set). The index holds, per copy, baseline and PRN,
// the first state of that ambiguity in the copy's list, so that a look-up
// costs no scan of the list; the map holds, per copy and state of this
// epoch, its state in the copy and its scale sqrt(X[s][s] / Ckept[t][t]).
//
// Covariances of ambiguities that change their base satellite are carried
// by T = B C Bt, B mapping the ambiguities against the old base onto those
// against the new one. B has at most two non-zeros per row, so the products
// skip its zeros: O(n^2) per change instead of O(n^3).
//
// Everything is sized at start-up; nothing here allocates per epoch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dataset/kept_cov_store.h"
#include "engine/dataset/state_info.h"
#include "gnss/core/constants.h"
#include "gnss/math/matrix.h"

struct CDataSet;

struct AmbiguityScratch {
  // For `baselines` baselines and `states` states (the filter's state
  // capacity): the index, the map and the three products. 0, or 1 when
  // storage is short.
  std::int32_t Allocate(std::int32_t baselines, std::int32_t states);
  void Free();

  // Indexes every baseline's kept state list by baseline and PRN, once per
  // epoch.
  void IndexLastStates(const CDataSet& data);
  // The state of the ambiguity (prn, basePrn, baseline) in the kept state
  // list of baseline `copy`, as FindState finds it there (a negative
  // baseline takes `prn` as a fixed state 0..6); -1 when absent.
  std::int32_t FindLastState(const CDataSet& data, std::int32_t copy, std::int32_t prn,
                             std::int32_t basePrn, std::int32_t baseline) const;
  // States from..to-1 of this epoch's list `info` looked up in kept copy
  // `copy` (FindLastState) with their scales against `start`, this epoch's
  // start covariance, for the two below.
  void MapStatesToCopy(const CDataSet& data, const StateInfo* info, const CMatrix& start,
                       std::int32_t copy, std::int32_t from, std::int32_t to);
  // The copy holds state s (mapped).
  bool Carried(std::int32_t copy, std::int32_t s) const;
  // The last map of the copy carried every state it looked up to the same
  // state of the copy (the layouts agree there): the covariance of states
  // i and j of that range is then the copy's (i, j) times Scales(copy)[i]
  // and [j], as CarriedCovariance gives it, without the look-up.
  bool MapIsIdentity(std::int32_t copy) const {
    return copy >= 0 && copy < kMaxBaselines && identityMap[copy];
  }
  const double* Scales(std::int32_t copy) const {
    return lastStateScale + static_cast<std::size_t>(copy) * static_cast<std::size_t>(states);
  }
  // rho sqrt(X[i][i] X[j][j]) of mapped states i and j, rho their
  // correlation in the copy (0.0 when it lacks one or a variance there is
  // not positive).
  double CarriedCovariance(const CDataSet& data, std::int32_t copy, std::int32_t i,
                           std::int32_t j) const;
  // convT (rows x rows) = convB C convBt for convB of rows x cols and C of
  // at least cols x cols, through convBC (rows x cols). 0, or 1 when convBC
  // (2 when convT) has not the capacity.
  std::int32_t Sandwich(const CMatrix& c, std::int32_t rows, std::int32_t cols);
  std::int32_t Sandwich(const KeptCovStore& c, std::int32_t rows, std::int32_t cols);

  CMatrix convB;            // B, states now x states of the last epoch
  CMatrix convBC;           // B C
  CMatrix convT;            // B C Bt
  std::int32_t states = 0;  // the state capacity the map was sized for
  // Per kept copy, baseline and PRN slot the first state of that ambiguity
  // in the copy's list, or -1 (baselines x baselines x 72 entries).
  std::int32_t* lastStateIndex = nullptr;
  std::int32_t lastIndexBaselines = 0;
  // Per kept copy and state of this epoch: its state in the copy (-1: none)
  // and its scale (baselines x state capacity entries each).
  std::int32_t* lastStateOf = nullptr;
  double* lastStateScale = nullptr;
  // Per kept copy: its last map was the identity (MapIsIdentity).
  bool identityMap[kMaxBaselines] = {};
};
