/*
 * Manages one heap array of doubles with a used length inside an equal or larger capacity. Resize
 * is the one place that allocates, and the constructor and Multiply go through it, so a smaller
 * result reuses the storage. Zero and Print cover the capacity, while Dot and Multiply go by the
 * length.
 */
#include "gnss/math/vector.h"

#include <algorithm>
#include <new>

#include "gnss/math/matrix.h"
#include "gnss/math/print_format.h"

namespace {

// Format strings of this file.
constexpr const char* kTitleFormat = "\n     %s\n\n";
constexpr const char* kIndent = "          ";

}  // namespace

CVector::CVector() : status_(0), data_(nullptr), length_(0), alloc_length_(0) {}

CVector::CVector(std::int32_t length) : CVector() {
  if (Resize(length) == 0) Zero();
}

CVector::~CVector() { Free(); }

void CVector::Zero() {
  if (data_ != nullptr && alloc_length_ > 0) std::fill_n(data_, alloc_length_, 0.0);
}

std::int32_t CVector::Resize(std::int32_t length) {
  length = std::max(length, 0);
  // After a capacity of 10, lengths 4 and then 8 keep the block, and elements 4 to 7 show their
  // old values again.
  if (length <= alloc_length_) {
    length_ = length;
    return 0;
  }
  // Stays 1 if the allocation fails; Free has by then left a null pointer and zero capacity.
  status_ = 1;
  Free();
  data_ = new (std::nothrow) double[static_cast<std::size_t>(length)];
  if (data_ == nullptr) return 1;
  length_ = alloc_length_ = length;
  status_ = 0;
  return 0;
}

void CVector::Free() {
  delete[] data_;
  data_ = nullptr;
  length_ = alloc_length_ = 0;
}

std::int32_t CVector::Multiply(const CMatrix& m, const CVector& v, std::int32_t transpose) {
  // Otherwise v would be resized and zeroed before it is read.
  if (&v == this) return 1;
  const std::int32_t rows = m.Rows();
  const std::int32_t cols = m.Cols();
  if (transpose == 0 ? cols != v.length_ : rows != v.length_) return 1;
  if (Resize(transpose == 0 ? rows : cols) != 0) return 1;
  Zero();
  if (transpose == 0) {
    for (std::int32_t i = 0; i < rows; ++i) {
      const double* row = m.Row(i);
      double sum = 0.0;
      for (std::int32_t k = 0; k < cols; ++k) sum += row[k] * v.data_[k];
      data_[i] = sum;
    }
  } else {
    for (std::int32_t j = 0; j < cols; ++j) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < rows; ++k) sum += m(k, j) * v.data_[k];
      data_[j] = sum;
    }
  }
  return 0;
}

double CVector::Dot(const CVector& other) const {
  const std::int32_t n = std::min(length_, other.length_);
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum += data_[i] * other.data_[i];
  return sum;
}

void CVector::Print(std::FILE* out, const char* title, const char* elementFormat) const {
  if (out == nullptr || data_ == nullptr) return;
  std::fprintf(out, kTitleFormat, title != nullptr ? title : "");
  // Length 3 in a capacity of 5 prints five lines.
  for (std::int32_t i = 0; i < alloc_length_; ++i) {
    std::fputs(kIndent, out);
    PrintDouble(out, elementFormat, data_[i]);
    std::fputs("\n", out);
  }
}
