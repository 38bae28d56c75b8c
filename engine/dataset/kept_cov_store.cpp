/*
 * Keeps a matrix in one reserved block whose row spacing stays fixed while the dimensions in use
 * may shrink. Assign reuses the block when the source fits and otherwise replaces it through
 * Reserve, which frees the old one first.
 */
#include "engine/dataset/kept_cov_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

KeptCovStore::~KeptCovStore() { Free(); }

std::int32_t KeptCovStore::Reserve(std::int32_t rows, std::int32_t cols) {
  Free();
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
  // The 64-bit product cannot overflow; 46340 squared passes, 46341 squared is refused.
  if (count > std::numeric_limits<std::int32_t>::max()) return 1;
  // Default-initialised: the pages are not written here.
  data_ = new (std::nothrow) double[static_cast<std::size_t>(count)];
  if (data_ == nullptr) return 1;
  rows_ = capRows_ = rows;
  cols_ = stride_ = cols;
  return 0;
}

void KeptCovStore::Free() {
  delete[] data_;
  data_ = nullptr;
  rows_ = cols_ = capRows_ = stride_ = 0;
}

std::int32_t KeptCovStore::Resize(std::int32_t rows, std::int32_t cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  // The stride stays: in a 55 x 55 block resized to 31 x 31, row 1 still begins at element 55.
  if (rows > capRows_ || cols > stride_) return 1;
  rows_ = rows;
  cols_ = cols;
  return 0;
}

void KeptCovStore::Zero() {
  for (std::int32_t r = 0; r < rows_; ++r) std::fill_n(Row(r), cols_, 0.0);
}

void KeptCovStore::Assign(const CMatrix& src) {
  if (!src.HasStorage()) return;
  if (Resize(src.Rows(), src.Cols()) != 0 && Reserve(src.Rows(), src.Cols()) != 0) return;
  for (std::int32_t r = 0; r < rows_; ++r) {
    if (cols_ > 0)
      std::memcpy(Row(r), src.Row(r), sizeof(double) * static_cast<std::size_t>(cols_));
  }
}
