// Dense matrix of doubles with row-block storage that keeps its capacity.
//
// Each row is its own block of doubles, reached through a row-pointer array,
// so that a row can be zeroed or copied in one block operation and so that the
// Cholesky inverse can share its code with the bare row-pointer routines.
// Element (r, c) always lives in row block r at position c: shrinking the
// dimensions within the capacity keeps every stored value in place, and
// growing back shows the old values again. Storage is released only by Free
// (or the destructor) and by a Resize beyond the capacity; nothing is zeroed
// implicitly. Operations act on the current rows x cols.
#pragma once

#include <cstdint>
#include <cstdio>

class CMatrix {
 public:
  CMatrix();                                      // Init: no storage, all sizes 0
  CMatrix(std::int32_t rows, std::int32_t cols);  // Init, Resize, Zero
  ~CMatrix();                                     // Free
  CMatrix(const CMatrix&) = delete;
  CMatrix& operator=(const CMatrix&) = delete;

  // Status 0, no storage, every size 0 (does not free: use on raw objects only).
  void Init();
  // Every element of rows x cols to 0.0 (nothing without storage).
  void Zero();
  // Zeroes `count` elements of `row` from column `first`; count 0 does
  // nothing, a negative count runs to the end of the row. Arguments outside
  // the matrix are clipped (nothing is written outside it).
  void ZeroRow(std::int32_t row, std::int32_t first, std::int32_t count);
  // Zeroes one column in every row (nothing for a column outside the matrix).
  void ZeroColumn(std::int32_t col);
  // Within the capacity only the dimensions change (contents stay); beyond it
  // the storage is freed and exactly rows x cols allocated, uninitialised.
  // Negative sizes count as 0. Returns 0, or 1 on allocation failure (the
  // matrix then has no storage and status 1).
  std::int32_t Resize(std::int32_t rows, std::int32_t cols);
  // Frees all row blocks and the row array; sizes and capacity to 0; status kept.
  void Free();
  // Resize to the source's dimensions and copy it; nothing when the source
  // has no storage or the resize fails (also nothing for a self-assignment).
  void Assign(const CMatrix& src);
  // Copies the source's rows x cols (each limited to its limit when the limit
  // is non-zero) to (rowOffset, colOffset). The block is clipped to this
  // matrix; nothing for negative offsets or a source without storage.
  void CopyBlock(const CMatrix& src, std::int32_t rowOffset, std::int32_t colOffset,
                 std::int32_t rowLimit, std::int32_t colLimit);
  // Writes the matrix row-major into array (arrayRows x arrayCols) at
  // (rowOffset, colOffset), clipped to min(arrayRows - rowOffset, rows) rows
  // and min(arrayCols - colOffset, cols) columns; nothing when either count
  // is below 1 or an offset is negative.
  void CopyToArray(double* array, std::int32_t arrayRows, std::int32_t arrayCols,
                   std::int32_t rowOffset, std::int32_t colOffset) const;
  // Multiplies every element by factor; returns 0.
  std::int32_t Scale(double factor);
  // this += other element by element over this matrix's dimensions. Returns
  // 0, or 1 (nothing changed) when the other is smaller.
  std::int32_t Add(const CMatrix& other);
  // this = A B (mode 0, needs A cols = B rows), At B (mode 1, A rows = B rows)
  // or A Bt (mode 2, A cols = B cols); sums over the inner index ascending.
  // Returns 0, or 1 for a dimension mismatch, another mode, this object being
  // A or B (all with this matrix untouched) or an allocation failure.
  std::int32_t Multiply(const CMatrix& a, const CMatrix& b, std::int32_t mode);
  // In-place inverse of the symmetric positive-definite leading n x n block
  // (n <= 0: the whole matrix) by L Lt factorisation; reads only the lower
  // triangle and the diagonal, writes the full symmetric inverse. Codes:
  //   0 success;
  //   1 not square, or n larger than the matrix;  2 no storage;
  //   3 a diagonal element negative or not a number;  4 one below 1e-40;
  //   5 a negative value under a square root;  6 a pivot below 1e-40.
  // The matrix is untouched after 1-4 and partly overwritten after 5 and 6.
  std::int32_t InvertCholesky(std::int32_t n);
  // With size > 0 resize to size x size first (failure: 1); 1 when not
  // square; sets (i, j) for first <= i, j <= last to diag when i = j and to
  // offDiag otherwise (first or last negative: the whole matrix; last is
  // clipped to the matrix; first > last does nothing). Returns 0.
  std::int32_t SetDiagonal(double diag, double offDiag, std::int32_t size, std::int32_t first,
                           std::int32_t last);
  // Places the square source at (p, p) of this square matrix after zeroing
  // rows p .. p+n-1 and columns p .. p+n-1 outside the block; the rest stays.
  // Returns 1 when either is not square, p is negative, p + n exceeds rows or
  // this matrix has no storage; else 0.
  std::int32_t EmbedBlock(const CMatrix& src, std::int32_t p);
  // Zeroes row k and column k and sets (k, k) to value. Returns 1 when not
  // square, k outside the matrix or no storage; else 0.
  std::int32_t SetUnitRowColumn(double value, std::int32_t k);
  // For a square matrix of at least 2 rows: (i, j) = (j, i) for every i > j.
  void SymmetrizeFromUpper();
  // Writes "\n          %s\n\n" with the title, then every row as its elements
  // in elementFormat (one double conversion, e.g. "%12.4lf") and "\n". A
  // format that is not a single double conversion prints with "%14.6lf".
  void Print(std::FILE* out, const char* title, const char* elementFormat) const;

  double& operator()(std::int32_t r, std::int32_t c) { return row_array_[r][c]; }
  double operator()(std::int32_t r, std::int32_t c) const { return row_array_[r][c]; }
  double* Row(std::int32_t r) { return row_array_[r]; }
  const double* Row(std::int32_t r) const { return row_array_[r]; }
  // The row-pointer array (null without storage), for the bare routines.
  double** RowArray() { return row_array_; }

  std::int32_t Status() const { return status_; }
  std::int32_t Rows() const { return rows_; }
  std::int32_t Cols() const { return cols_; }
  std::int32_t AllocatedRows() const { return alloc_rows_; }
  std::int32_t AllocatedCols() const { return alloc_cols_; }
  std::int32_t AllocatedCount() const { return alloc_count_; }
  bool HasStorage() const { return row_array_ != nullptr; }

 private:
  std::int32_t status_;
  double** row_array_;
  std::int32_t rows_;
  std::int32_t cols_;
  std::int32_t alloc_rows_;
  std::int32_t alloc_cols_;
  std::int32_t alloc_count_;
};
