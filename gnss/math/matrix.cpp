/*
 * Keeps a dense matrix as separately allocated row blocks and runs copies, products, a Cholesky
 * inverse and printing on them. Storage is obtained in Resize alone and released in Free alone;
 * Assign, Multiply and SetDiagonal size their target through Resize, so reuse within the capacity
 * allocates nothing. The current dimensions bound the arithmetic while the allocated ones tell
 * Free what to release, and the two differ after a shrink. A failed allocation leaves no storage,
 * which is why loops such as those in Zero and Scale test the row array first.
 */
#include "gnss/math/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "gnss/math/print_format.h"
#include "gnss/math/row_matrix.h"

namespace {

// Format strings of this file.
constexpr const char* kTitleFormat = "\n          %s\n\n";

void ZeroDoubles(double* p, std::int32_t count) {
  if (count > 0) std::fill_n(p, count, 0.0);
}

}  // namespace

CMatrix::CMatrix() { Init(); }

CMatrix::CMatrix(std::int32_t rows, std::int32_t cols) {
  // Must come first: Resize compares against the allocated sizes and Free reads the row array, so
  // neither may still be indeterminate. A constructor returns no code, so a failed Resize shows
  // only in the status.
  Init();
  Resize(rows, cols);
  Zero();
}

CMatrix::~CMatrix() { Free(); }

void CMatrix::Init() {
  status_ = 0;
  row_array_ = nullptr;
  rows_ = cols_ = 0;
  alloc_rows_ = alloc_cols_ = alloc_count_ = 0;
}

// Covers the current dimensions only. Elements hidden by an earlier shrink keep their old values
// and reappear if Resize grows back over them.
void CMatrix::Zero() {
  if (row_array_ == nullptr) return;
  for (std::int32_t r = 0; r < rows_; ++r) ZeroDoubles(row_array_[r], cols_);
}

void CMatrix::ZeroRow(std::int32_t row, std::int32_t first, std::int32_t count) {
  if (row_array_ == nullptr || row < 0 || row >= rows_ || first < 0 || first >= cols_) return;
  if (count == 0) return;
  // Comparing with the room left avoids forming first + count, which could overflow. With 5
  // columns, first 3 and count 4, the count becomes 2.
  if (count < 0 || count > cols_ - first) count = cols_ - first;
  ZeroDoubles(row_array_[row] + first, count);
}

void CMatrix::ZeroColumn(std::int32_t col) {
  if (row_array_ == nullptr || col < 0 || col >= cols_) return;
  for (std::int32_t r = 0; r < rows_; ++r) row_array_[r][col] = 0.0;
}

std::int32_t CMatrix::Resize(std::int32_t rows, std::int32_t cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  // Both dimensions must fit. A 10 x 2 capacity asked for 3 x 5 is reallocated as exactly 3 x 5,
  // so the spare rows are lost too.
  if (rows <= alloc_rows_ && cols <= alloc_cols_) {
    rows_ = rows;
    cols_ = cols;
    return 0;
  }
  // Set before the work so that each failure return below leaves it at 1; Free does not touch it,
  // and only a complete allocation resets it to 0.
  status_ = 1;
  Free();
  const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
  // The product is formed in 64 bits because the element count is kept in 32: 50000 x 50000 is
  // 2500000000, above the limit of 2147483647, and is refused.
  if (count > std::numeric_limits<std::int32_t>::max()) return 1;
  row_array_ = new (std::nothrow) double*[static_cast<std::size_t>(rows)];
  if (row_array_ == nullptr) return 1;
  for (std::int32_t r = 0; r < rows; ++r) {
    row_array_[r] = new (std::nothrow) double[static_cast<std::size_t>(cols)];
    if (row_array_[r] == nullptr) {
      // Free walks the allocated row count, still 0 at this point, so without this the blocks
      // already taken would leak.
      alloc_rows_ = r;  // the blocks taken so far
      Free();
      return 1;
    }
  }
  rows_ = alloc_rows_ = rows;
  cols_ = alloc_cols_ = cols;
  alloc_count_ = static_cast<std::int32_t>(count);
  status_ = 0;
  return 0;
}

void CMatrix::Free() {
  if (row_array_ != nullptr) {
    // Uses the allocated rows, not the current ones, since a shrunken matrix still owns the blocks
    // past its last visible row.
    for (std::int32_t r = 0; r < alloc_rows_; ++r) delete[] row_array_[r];
    delete[] row_array_;
  }
  row_array_ = nullptr;
  rows_ = cols_ = 0;
  alloc_rows_ = alloc_cols_ = alloc_count_ = 0;
}

void CMatrix::Assign(const CMatrix& src) {
  if (&src == this || src.row_array_ == nullptr) return;
  if (Resize(src.rows_, src.cols_) != 0) return;
  for (std::int32_t r = 0; r < rows_; ++r) {
    if (cols_ > 0)
      std::memcpy(row_array_[r], src.row_array_[r],
                  sizeof(double) * static_cast<std::size_t>(cols_));
  }
}

void CMatrix::CopyBlock(const CMatrix& src, std::int32_t rowOffset, std::int32_t colOffset,
                        std::int32_t rowLimit, std::int32_t colLimit) {
  if (src.row_array_ == nullptr || row_array_ == nullptr || rowOffset < 0 || colOffset < 0) return;
  std::int32_t nr = src.rows_;
  std::int32_t nc = src.cols_;
  if (rowLimit > 0) nr = std::min(nr, rowLimit);
  if (colLimit > 0) nc = std::min(nc, colLimit);
  // Never write outside this matrix, whatever the caller asked.
  nr = std::min(nr, rows_ - rowOffset);
  nc = std::min(nc, cols_ - colOffset);
  // An offset at or past the edge makes the clipped count zero or negative, which ends here before
  // it could become a huge unsigned byte count.
  if (nr < 1 || nc < 1) return;
  for (std::int32_t r = 0; r < nr; ++r) {
    // The source may be this matrix, where source and target can overlap within a row; memcpy
    // would not allow that.
    std::memmove(row_array_[rowOffset + r] + colOffset, src.row_array_[r],
                 sizeof(double) * static_cast<std::size_t>(nc));
  }
}

void CMatrix::CopyToArray(double* array, std::int32_t arrayRows, std::int32_t arrayCols,
                          std::int32_t rowOffset, std::int32_t colOffset) const {
  if (array == nullptr || row_array_ == nullptr || rowOffset < 0 || colOffset < 0) return;
  // For example, 3 rows written at offset 4 into an array of 6 rows are cut to 2.
  const std::int32_t nr = std::min(arrayRows - rowOffset, rows_);
  const std::int32_t nc = std::min(arrayCols - colOffset, cols_);
  if (nr < 1 || nc < 1) return;
  for (std::int32_t r = 0; r < nr; ++r) {
    double* out = array + static_cast<std::ptrdiff_t>(rowOffset + r) * arrayCols + colOffset;
    std::memcpy(out, row_array_[r], sizeof(double) * static_cast<std::size_t>(nc));
  }
}

std::int32_t CMatrix::Scale(double factor) {
  if (row_array_ == nullptr) return 0;
  for (std::int32_t r = 0; r < rows_; ++r) {
    for (std::int32_t c = 0; c < cols_; ++c) row_array_[r][c] *= factor;
  }
  return 0;
}

std::int32_t CMatrix::Add(const CMatrix& other) {
  if (row_array_ == nullptr) return 0;
  // A larger operand is accepted; its extra rows and columns are ignored.
  if (other.row_array_ == nullptr || other.rows_ < rows_ || other.cols_ < cols_) return 1;
  for (std::int32_t r = 0; r < rows_; ++r) {
    for (std::int32_t c = 0; c < cols_; ++c) row_array_[r][c] += other.row_array_[r][c];
  }
  return 0;
}

std::int32_t CMatrix::Multiply(const CMatrix& a, const CMatrix& b, std::int32_t mode) {
  // An operand cannot double as the target: Resize could free it, and results would overwrite
  // elements that later sums still read.
  if (&a == this || &b == this) return 1;
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::int32_t inner = 0;
  switch (mode) {
    case 0:
      if (a.cols_ != b.rows_) return 1;
      rows = a.rows_, cols = b.cols_, inner = a.cols_;
      break;
    case 1:
      if (a.rows_ != b.rows_) return 1;
      // A of 5 x 3 and B of 5 x 2 give a 3 x 2 result, each element summing 5 products.
      rows = a.cols_, cols = b.cols_, inner = a.rows_;
      break;
    case 2:
      if (a.cols_ != b.cols_) return 1;
      rows = a.rows_, cols = b.rows_, inner = a.cols_;
      break;
    default:
      return 1;
  }
  if (Resize(rows, cols) != 0) return 1;
  Zero();
  for (std::int32_t i = 0; i < rows; ++i) {
    double* out = row_array_[i];
    for (std::int32_t j = 0; j < cols; ++j) {
      double sum = 0.0;
      switch (mode) {
        case 0:
          for (std::int32_t k = 0; k < inner; ++k) sum += a.row_array_[i][k] * b.row_array_[k][j];
          break;
        case 1:
          for (std::int32_t k = 0; k < inner; ++k) sum += a.row_array_[k][i] * b.row_array_[k][j];
          break;
        default:
          for (std::int32_t k = 0; k < inner; ++k) sum += a.row_array_[i][k] * b.row_array_[j][k];
          break;
      }
      out[j] = sum;
    }
  }
  return 0;
}

// The whole matrix must be square even when only a leading block is inverted. Size checks precede
// the storage check, so an n too large for an empty matrix yields 1, not 2.
std::int32_t CMatrix::InvertCholesky(std::int32_t n) {
  if (n > 0) {
    if (n > rows_ || rows_ != cols_) return 1;
  } else {
    if (rows_ != cols_) return 1;
    n = rows_;
  }
  if (row_array_ == nullptr) return 2;
  // The bare routine's codes 1-4 are this class's codes 3-6.
  const std::int32_t code = matrix_cholesky_invert(row_array_, n);
  return code == 0 ? 0 : code + 2;
}

std::int32_t CMatrix::SetDiagonal(double diag, double offDiag, std::int32_t size,
                                  std::int32_t first, std::int32_t last) {
  // A size of 0 or less keeps the current dimensions. After a resize, elements outside first ..
  // last are not set here: they hold old values, or are uninitialised if the storage is new.
  if (size > 0 && Resize(size, size) != 0) return 1;
  if (rows_ != cols_) return 1;
  if (first < 0 || last < 0) {
    first = 0;
    last = rows_ - 1;
  }
  last = std::min(last, rows_ - 1);
  if (row_array_ == nullptr) return 0;
  for (std::int32_t i = first; i <= last; ++i) {
    for (std::int32_t j = first; j <= last; ++j) row_array_[i][j] = i == j ? diag : offDiag;
  }
  return 0;
}

std::int32_t CMatrix::EmbedBlock(const CMatrix& src, std::int32_t p) {
  const std::int32_t n = src.rows_;
  if (rows_ != cols_ || src.rows_ != src.cols_ || p < 0 || p + n > rows_ || row_array_ == nullptr ||
      (n > 0 && src.row_array_ == nullptr) || &src == this) {
    return 1;
  }
  // With a 2 x 2 source at p = 1 in a 4 x 4 matrix, rows 1 and 2 get zeros in columns 0 and 3
  // around the copied block, while rows 0 and 3 are cleared only in columns 1 and 2.
  for (std::int32_t r = 0; r < rows_; ++r) {
    if (r >= p && r < p + n) {
      ZeroDoubles(row_array_[r], p);
      ZeroDoubles(row_array_[r] + p + n, cols_ - p - n);
      std::memcpy(row_array_[r] + p, src.row_array_[r - p],
                  sizeof(double) * static_cast<std::size_t>(n));
    } else {
      ZeroDoubles(row_array_[r] + p, n);
    }
  }
  return 0;
}

std::int32_t CMatrix::SetUnitRowColumn(double value, std::int32_t k) {
  if (rows_ != cols_ || k < 0 || k >= rows_ || row_array_ == nullptr) return 1;
  ZeroDoubles(row_array_[k], cols_);
  for (std::int32_t r = 0; r < rows_; ++r) row_array_[r][k] = 0.0;
  // Written last, because both clearing steps pass over (k, k).
  row_array_[k][k] = value;
  return 0;
}

void CMatrix::SymmetrizeFromUpper() {
  if (row_array_ == nullptr || rows_ != cols_ || rows_ < 2) return;
  for (std::int32_t i = 1; i < rows_; ++i) {
    // Only elements below the diagonal are written and only those above it read, so the order of
    // the loops does not affect the result.
    for (std::int32_t j = 0; j < i; ++j) row_array_[i][j] = row_array_[j][i];
  }
}

void CMatrix::Print(std::FILE* out, const char* title, const char* elementFormat) const {
  if (out == nullptr) return;
  // The title is passed as an argument, not as the format, so a percent sign in it prints
  // literally. The heading appears even when there is no storage.
  std::fprintf(out, kTitleFormat, title != nullptr ? title : "");
  if (row_array_ == nullptr) return;
  for (std::int32_t r = 0; r < rows_; ++r) {
    for (std::int32_t c = 0; c < cols_; ++c) PrintDouble(out, elementFormat, row_array_[r][c]);
    std::fputs("\n", out);
  }
}
