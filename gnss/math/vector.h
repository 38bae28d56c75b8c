// Vector of doubles that keeps its capacity.
//
// Within the capacity a Resize changes only the length and keeps the
// contents; beyond it the old storage is freed and exactly the new length is
// allocated, uninitialised (nothing copied).
#pragma once

#include <cstdint>
#include <cstdio>

class CMatrix;

class CVector {
 public:
  CVector();                              // all fields 0, no storage
  explicit CVector(std::int32_t length);  // capacity = length, zeroed (negative: 0)
  ~CVector();                             // Free
  CVector(const CVector&) = delete;
  CVector& operator=(const CVector&) = delete;

  // Zeroes the whole capacity, not only the length.
  void Zero();
  // Status 1 during an allocation, 0 after success. Negative lengths count
  // as 0. Returns 0, or 1 on allocation failure (no storage, status 1).
  std::int32_t Resize(std::int32_t length);
  // Frees the data; length and capacity 0.
  void Free();
  // transpose 0: this = M v (needs M cols = v length); else this = Mt v
  // (needs M rows = v length). The result is resized and zeroed first.
  // Returns 0, or 1 on a mismatch, this object being v, or a failed resize.
  std::int32_t Multiply(const CMatrix& m, const CVector& v, std::int32_t transpose);
  // Sum of the products over the shorter length; 0.0 when that is below 1.
  double Dot(const CVector& other) const;
  // With storage: "\n     %s\n\n" with the title, then for every allocated
  // element ten blanks, the element in elementFormat (one double conversion;
  // otherwise "%14.6lf") and "\n".
  void Print(std::FILE* out, const char* title, const char* elementFormat) const;

  double& operator[](std::int32_t i) { return data_[i]; }
  double operator[](std::int32_t i) const { return data_[i]; }
  double* Data() { return data_; }
  const double* Data() const { return data_; }
  std::int32_t Length() const { return length_; }
  std::int32_t AllocatedLength() const { return alloc_length_; }
  std::int32_t Status() const { return status_; }

 private:
  std::int32_t status_;
  double* data_;
  std::int32_t length_;
  std::int32_t alloc_length_;
};
