// A run context with the float filter's storage taken as the start-up takes
// it, its start values from the default options, and recorders of the
// messages and residual values it reports; copies between its row-pointer
// matrices and the dense matrices of tests/legacy/filter/dense_algebra.h.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "legacy/config/cfg_options.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/kalman_update.h"
#include "tests/legacy/filter/dense_algebra.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/legacy/filter/message_capture.h"

namespace legacy_test {

struct ResidCall {
  std::uint32_t operation;
  std::int32_t prn;
  std::uint32_t kind;
  double value;
};

// What the context's callbacks received (one context at a time): the
// messages and the residual values.
struct Reports {
  std::unique_ptr<MessageCapture> log;
  std::vector<ResidCall> resid;
  int Count(const std::string& text) const { return log != nullptr ? log->Count(text) : 0; }
};

inline Reports& reports() {
  static Reports r;
  return r;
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
  c->engine_config.ResidValueFunc = RecordResid;
  c->lists.epoch_time = 1000.0;
  Reports& r = reports();
  r.log.reset();  // the earlier capture lets go first
  r.log = std::make_unique<MessageCapture>(*c);
  r.resid.clear();
  return c;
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

}  // namespace legacy_test
