// The measurement update's work storage: the working covariance and
// correction of the gain step, each group's products and factor, and the
// rows and ranges of the update's row builders. Sized once at start-up for
// the filter's capacities; the update only narrows it.
#pragma once

#include <cstdint>

#include "gnss/math/matrix.h"
#include "gnss/math/vector.h"

struct UpdateScratch {
  // Everything below for `states` states and `ambiguities` rows (the
  // filter's state and ambiguity capacities). 0, or 1 when storage is
  // short.
  std::int32_t Allocate(std::int32_t states, std::int32_t ambiguities);
  void Free();
  // The gain step's column and row indexes exist.
  bool HasIndexes() const {
    return columns != nullptr && columnCounts != nullptr && usedRows != nullptr;
  }

  CMatrix cov;       // state capacity squared: Cx while the groups are applied
  CMatrix gain;      // ambiguity capacity x state capacity: A Cx, then L^-1 A Cx of a group
  CMatrix gainT;     // state capacity x ambiguity capacity: A Cx of a group by columns
  CMatrix s;         // ambiguity capacity squared: A Cx At + R of a group, then its factor
  CMatrix rows;      // 24 x state capacity: range rows of one baseline outside the groups
  CVector dx;        // state capacity: the correction K w
  CVector z;         // ambiguity capacity: L^-1 of a group's misclosures
  CVector computed;  // ambiguity capacity: DD ranges or range rates of one call
  CVector invDiag;   // ambiguity capacity: 1 / the diagonal of a group's factor
  // Ambiguity capacity x state capacity: the non-zero columns of a group's
  // used rows (a row's list at used row x active states), their counts and
  // the used rows.
  std::int32_t* columns = nullptr;
  std::int32_t* columnCounts = nullptr;
  std::int32_t* usedRows = nullptr;
};
