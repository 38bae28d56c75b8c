// The storage of a covariance that a baseline keeps from one epoch to the
// next: one block of doubles, row after row, reserved once at set-up.
//
// The block is taken without being written, so that its pages cost no
// memory until a copy is kept in it; a store that no baseline has kept a
// copy in yet is never read. Copies keep the source's dimensions; within
// the reserved size nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gnss/math/matrix.h"

class KeptCovStore {
 public:
  KeptCovStore() = default;
  ~KeptCovStore();
  KeptCovStore(const KeptCovStore&) = delete;
  KeptCovStore& operator=(const KeptCovStore&) = delete;

  // Takes rows x cols elements, unwritten, and makes those the dimensions.
  // 0, or 1 when the storage cannot be had (then there is none).
  std::int32_t Reserve(std::int32_t rows, std::int32_t cols);
  void Free();
  // Within the reserved size only the dimensions change (contents stay); 1
  // beyond it, nothing changed.
  std::int32_t Resize(std::int32_t rows, std::int32_t cols);
  // Every element of rows x cols to 0.0.
  void Zero();
  // The source's dimensions and elements; beyond the reserved size the
  // storage is taken anew at the source's size first. Nothing for a source
  // without storage; no storage after a failed reservation.
  void Assign(const CMatrix& src);

  double operator()(std::int32_t r, std::int32_t c) const { return Row(r)[c]; }
  double& operator()(std::int32_t r, std::int32_t c) { return Row(r)[c]; }
  const double* Row(std::int32_t r) const { return data_ + Offset(r); }
  double* Row(std::int32_t r) { return data_ + Offset(r); }
  std::int32_t Rows() const { return rows_; }
  std::int32_t Cols() const { return cols_; }
  bool HasStorage() const { return data_ != nullptr; }

 private:
  std::size_t Offset(std::int32_t r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(stride_);
  }

  double* data_ = nullptr;
  std::int32_t rows_ = 0;
  std::int32_t cols_ = 0;
  std::int32_t capRows_ = 0;
  std::int32_t stride_ = 0;  // the reserved columns
};
