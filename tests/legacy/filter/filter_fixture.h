// A run context with the float filter's storage taken as the start-up takes
// it, its start values from the default options, and recorders of the
// messages and residual values it reports; plus the small dense algebra the
// tests check the filter with (plain Gauss-Jordan and products, written
// apart from the filter's own routines).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "legacy/config/cfg_options.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "tests/legacy/filter/epoch_tables.h"

namespace legacy_test {

struct ResidCall {
  std::uint32_t operation;
  std::int32_t prn;
  std::uint32_t kind;
  double value;
};

// What the context's callbacks received (one context at a time).
struct Reports {
  std::vector<std::string> messages;
  std::vector<ResidCall> resid;
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& m : messages) n += m == text ? 1 : 0;
    return n;
  }
};

inline Reports& reports() {
  static Reports r;
  return r;
}

inline void TALVO_CALL RecordMessage(double, const char* text) {
  reports().messages.emplace_back(text);
}
inline void TALVO_CALL RecordResid(std::uint32_t operation, std::int32_t prn, std::uint32_t kind,
                                   double value) {
  reports().resid.push_back({operation, prn, kind, value});
}

inline std::unique_ptr<LegacyContext> FilterContext() {
  auto c = std::make_unique<LegacyContext>(nullptr);
  default_options(&c->options);
  EXPECT_EQ(alloc_filter_matrices(*c), 0);
  EXPECT_EQ(alloc_gain_matrices(*c), 0);
  EXPECT_EQ(alloc_kalman_work(*c), 0);
  AllocateEpochTables(*c);
  set_filter_start_values(*c);
  build_variance_matrices(*c);
  c->engine_config.MessageFunc = RecordMessage;
  c->engine_config.ResidValueFunc = RecordResid;
  c->lists.epoch_time = 1000.0;
  reports() = Reports{};
  return c;
}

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

inline Dense FromRows(double** m, std::size_t rows, std::size_t cols) {
  Dense d = Zeros(rows, cols);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) d[i][j] = m[i][j];
  }
  return d;
}

inline void ToRows(const Dense& d, double** m) {
  for (std::size_t i = 0; i < d.size(); ++i) {
    for (std::size_t j = 0; j < d[0].size(); ++j) m[i][j] = d[i][j];
  }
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
  for (std::size_t i = 0; i < n; ++i) p[i][i] += static_cast<double>(n);
  return p;
}

}  // namespace legacy_test
