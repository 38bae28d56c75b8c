// Start-up allocations of the run context's storage: each asks the
// context's allocation seam first, then takes the memory with
// new (std::nothrow) (matrices through matrix_alloc), zeroed.
#pragma once

#include <cstdint>
#include <new>

#include "legacy/context/legacy_context.h"

// True when the context's seam grants the next allocation.
inline bool grant_allocation(const LegacyContext& context) {
  return context.seams.grant_allocation == nullptr || context.seams.grant_allocation();
}

// `count` value-initialised records into `table`; false (table empty) when
// refused or out of memory.
template <typename T>
bool take_table(LegacyContext& context, owned_table<T>& table, std::int32_t count) {
  table.reset();
  if (count < 1 || !grant_allocation(context)) return false;
  table.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]());
  return table != nullptr;
}

// A zeroed rows x cols matrix into `matrix`; false (matrix empty) when
// refused or out of memory.
inline bool take_matrix(LegacyContext& context, row_matrix& matrix, std::int32_t rows,
                        std::int32_t cols) {
  matrix.reset();
  if (!grant_allocation(context)) return false;
  matrix.adopt(matrix_alloc(rows, cols), rows);
  if (matrix.get() == nullptr) return false;
  matrix_zero(matrix.get(), rows, cols);
  return true;
}
