// Small dense matrices for checking the filter and the least squares
// against independent computations: products, transposes and a plain
// Gauss-Jordan inverse, written apart from the engine's own routines.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace legacy_test {

using Dense = std::vector<std::vector<double>>;

inline Dense Zeros(std::size_t rows, std::size_t cols) {
  return Dense(rows, std::vector<double>(cols, 0.0));
}

inline Dense Mul(const Dense& a, const Dense& b) {
  Dense c = Zeros(a.size(), b[0].size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t k = 0; k < b.size(); ++k) {
      for (std::size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

inline Dense Transpose(const Dense& a) {
  Dense t = Zeros(a[0].size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < a[0].size(); ++j) t[j][i] = a[i][j];
  }
  return t;
}

// Gauss-Jordan with partial pivoting.
inline Dense Inverse(Dense a) {
  const std::size_t n = a.size();
  Dense inv = Zeros(n, n);
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    std::swap(a[col], a[pivot]);
    std::swap(inv[col], inv[pivot]);
    const double p = a[col][col];
    for (std::size_t j = 0; j < n; ++j) {
      a[col][j] /= p;
      inv[col][j] /= p;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[col][j];
        inv[r][j] -= f * inv[col][j];
      }
    }
  }
  return inv;
}

// A symmetric positive-definite n x n matrix from a fixed pseudo-random
// sequence: A At + n I.
inline Dense SpdMatrix(std::size_t n, unsigned seed) {
  Dense a = Zeros(n, n);
  unsigned s = seed;
  for (auto& row : a) {
    for (double& v : row) {
      s = s * 1103515245u + 12345u;
      v = static_cast<double>((s >> 8) % 2001) / 1000.0 - 1.0;
    }
  }
  Dense p = Mul(a, Transpose(a));
  for (std::size_t i = 0; i < p.size() && i < p[i].size(); ++i) p[i][i] += static_cast<double>(n);
  return p;
}

}  // namespace legacy_test
