/*
 * Takes and releases the update's matrices, vectors and integer indexes as one set. A failed
 * Allocate keeps what it did obtain until Free gives it back.
 */
#include "engine/filter/update_scratch.h"

#include <cstddef>
#include <new>

#include "gnss/core/constants.h"

namespace {

// Entries start at zero; a shortage gives null, which HasIndexes detects, not an exception.
std::int32_t* NewIndex(std::size_t count) { return new (std::nothrow) std::int32_t[count](); }
void FreeIndex(std::int32_t*& index) {
  delete[] index;
  // Null makes a repeated Free harmless and HasIndexes false.
  index = nullptr;
}

}  // namespace

std::int32_t UpdateScratch::Allocate(std::int32_t states, std::int32_t ambiguities) {
  // Stops at the first failed Resize, leaving later members untouched, though the indexes below
  // are still replaced.
  const bool sized = cov.Resize(states, states) == 0 && gain.Resize(ambiguities, states) == 0 &&
                     gainT.Resize(states, ambiguities) == 0 &&
                     s.Resize(ambiguities, ambiguities) == 0 &&
                     rows.Resize(kMaxChannels, states) == 0 && dx.Resize(states) == 0 &&
                     z.Resize(ambiguities) == 0 && computed.Resize(ambiguities) == 0 &&
                     invDiag.Resize(ambiguities) == 0;
  FreeIndex(columns);
  FreeIndex(columnCounts);
  FreeIndex(usedRows);
  const auto rowCount = static_cast<std::size_t>(ambiguities);
  // Widened before multiplying, so the product is not formed in 32-bit signed arithmetic.
  columns = NewIndex(rowCount * static_cast<std::size_t>(states));
  columnCounts = NewIndex(rowCount);
  usedRows = NewIndex(rowCount);
  return sized && HasIndexes() ? 0 : 1;
}

void UpdateScratch::Free() {
  cov.Free();
  gain.Free();
  gainT.Free();
  s.Free();
  rows.Free();
  dx.Free();
  z.Free();
  computed.Free();
  invDiag.Free();
  FreeIndex(columns);
  FreeIndex(columnCounts);
  FreeIndex(usedRows);
}
