// The on-the-fly search, its extension, its updates, a re-solve and the
// widelane conversion allocate nothing once the start-up storage is taken.
#include <gtest/gtest.h>

#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "tests/legacy/kar/otf_fixture.h"
#include "tests/support/allocation_count.h"

namespace legacy_test {
namespace {

TEST(OtfAllocations, NoneInASearchAnUpdateOrAConversion) {
  auto c = OtfContext();
  c->settings.verbose = 1;                 // the messages' texts too
  c->engine_config.MessageFunc = nullptr;  // the test's recorder keeps strings
  HandEpoch e = MakeEpoch(9, 0.05);
  HandEpoch later = MakeEpoch(9, 0.04, kL1, 0.5);
  HandEpoch wide = MakeEpoch(9, 0.05, kOtfWideLane);
  std::vector<std::int32_t> missing = later.prns;
  missing.pop_back();
  qs_intersection q{};
  test_support::StartCountingAllocations();
  const std::int32_t search = first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0);
  const std::int32_t first = update_first_struct(*c, &e.rec, 8, e.prns.data(), 0);
  const std::int32_t update = update_otf_search(*c, &later.rec, 8, later.prns.data());
  const std::int32_t partial = update_otf_search(*c, &later.rec, 7, missing.data());
  const std::int32_t resolve =
      resolve_intersection(*c, &later.rec, 0, 7, missing.data(), e.integers.data(), nullptr, &q);
  const std::int32_t convert = convert_wl_to_l1(*c, &wide.rec, 8, wide.prns.data(), &q, 1);
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(search, 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(update, 0);
  EXPECT_EQ(partial, 0);
  EXPECT_EQ(resolve, 0);
  EXPECT_GE(convert, 0);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace legacy_test
