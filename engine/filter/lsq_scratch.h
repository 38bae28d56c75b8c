// The work storage of the filter's double-difference least squares (the
// code-only position, the Doppler velocity and the DOP of a baseline) and
// of the prediction that starts from their solutions. Sized once at
// start-up for the filter's ambiguity capacity; a solve only narrows it.
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"
#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

// One baseline's block of the least squares' weight: rows start ..
// start + count - 1 of the design, weighted by the count x count matrix of
// the DD correlation cache. The blocks tile the rows in order; between
// them the weight is zero.
struct LsqWeightBlock {
  std::int32_t start = 0;
  std::int32_t count = 0;
  const CMatrix* weight = nullptr;
};

struct LsqScratch {
  // Everything below for `rows` observation rows (the ambiguity capacity).
  // 0, or 1 when storage is short.
  std::int32_t Allocate(std::int32_t rows);
  void Free();

  CMatrix design;  // ambiguity capacity x 3
  // The block-diagonal weight of the first pass: one block per used
  // baseline, over weightRows rows.
  LsqWeightBlock blocks[kMaxBaselines];
  std::int32_t blockCount = 0;
  std::int32_t weightRows = 0;
  CMatrix inverse;     // 3 x 3, the normal inverse
  CMatrix atW;         // 3 x ambiguity capacity
  CVector computed;    // DD ranges or range rates of one baseline's call
  CVector misclosure;  // ambiguity capacity
  CVector u;           // 3, At W w
  CVector delta;       // 3, correction
  CMatrix codeCov;     // 3 x 3, the prediction's code solution
  CMatrix velCov;      // 3 x 3, the prediction's Doppler solution
  CMatrix dopCov;      // 3 x 3, one baseline's uncorrelated DOP inverse
};
