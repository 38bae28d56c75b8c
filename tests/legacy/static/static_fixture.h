// A run context for the fixed-static steps on hand-made epochs: the float
// filter's storage and the epoch tables as the start-up takes them, the
// saved channel table and the candidate table, and a reader of what a step
// wrote into a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "legacy/context/legacy_alloc.h"
#include "tests/legacy/filter/filter_fixture.h"

namespace legacy_test {

inline std::unique_ptr<LegacyContext> StaticContext() {
  auto c = FilterContext();
  alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
  EXPECT_TRUE(take_table(*c, c->tables.qs_table, kQsCandidates));
  return c;
}

// Everything written into `file` so far.
inline std::string ReadBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buf[512];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
  return text;
}

}  // namespace legacy_test
