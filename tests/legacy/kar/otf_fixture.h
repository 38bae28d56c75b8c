// A run context with the ambiguity search's storage taken as the start-up
// takes it, for the search's tests on hand-made epochs.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "legacy/context/legacy_alloc.h"
#include "legacy/kar/otf_search.h"
#include "tests/legacy/filter/filter_fixture.h"
#include "tests/legacy/kar/otf_hand_epoch.h"

namespace legacy_test {

inline std::unique_ptr<LegacyContext> OtfContext() {
  auto c = FilterContext();
  EXPECT_EQ(alloc_otf_search(*c), 0);
  EXPECT_TRUE(take_table(*c, c->tables.qs_table, kQsCandidates));
  c->lists.ellipsoid_a = kWgsA;
  c->lists.ellipsoid_b = kWgsB;
  c->otf.kar_cube = 0.8;
  c->otf.rms_keep_tol = 0.2f;
  c->otf.listing_count = 1;
  return c;
}

}  // namespace legacy_test
