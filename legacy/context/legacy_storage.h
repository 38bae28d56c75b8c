// Owners of the run's start-up storage: tables of records, row-pointer
// matrices and open files. Each is empty (null) until start-up fills it and
// frees what it holds when reset or destroyed, so a close may run after a
// partial start and twice in a row.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "gnss/math/row_matrix.h"

// A table of records taken at start-up (new (std::nothrow) T[count]()).
template <typename T>
using owned_table = std::unique_ptr<T[]>;

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file of the session; reset() flushes and closes it.
using owned_file = std::unique_ptr<std::FILE, file_closer>;

// A row-pointer matrix (matrix_alloc) with its row count.
class row_matrix {
 public:
  row_matrix() = default;
  ~row_matrix() { reset(); }
  row_matrix(const row_matrix&) = delete;
  row_matrix& operator=(const row_matrix&) = delete;

  // Takes a matrix of `rows` rows (null: none), freeing the one held.
  void adopt(double** matrix, std::int32_t rows) {
    reset();
    m_ = matrix;
    rows_ = matrix != nullptr ? rows : 0;
  }
  void reset() {
    matrix_free(m_, rows_);
    m_ = nullptr;
    rows_ = 0;
  }
  double** get() const { return m_; }
  double* operator[](std::int32_t row) const { return m_[row]; }
  std::int32_t rows() const { return rows_; }

 private:
  double** m_ = nullptr;
  std::int32_t rows_ = 0;
};
