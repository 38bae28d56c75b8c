// Two starts and closes on one run context: the search of the second run
// weighs its candidates with a correlation inverse of its own, so both give
// the same candidates with the same RMS values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/kar/otf_search.h"
#include "legacy/kar/otf_update.h"
#include "legacy/session/legacy_lifecycle.h"
#include "tests/legacy/kar/otf_hand_epoch.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/example_set.h"

namespace legacy_test {
namespace {

struct Found {
  std::vector<std::int32_t> amb;
  double rms;
};

// One run: start, a search over 5 double differences of a 7-satellite
// epoch, an extension to all 6 and an update at a later epoch that misses
// one of them, close. The run ends with the inverse of 5 satellites, the
// size its successor's first search asks for.
std::vector<Found> OneRun(LegacyContext& c, const talvo_config_struct& config) {
  std::vector<Found> found;
  EXPECT_EQ(init_processing(c, &config), 0) << GetLastErrorText();
  c.lists.ellipsoid_a = kWgsA;
  c.lists.ellipsoid_b = kWgsB;
  c.settings.l2_main = 0;
  c.settings.kar_dist_weight = 0;
  c.otf.kar_cube = 0.8;
  c.otf.rms_keep_tol = 0.2f;
  HandEpoch e = MakeEpoch(7, 0.05);
  HandEpoch later = MakeEpoch(7, 0.05, kL1, 0.5);
  EXPECT_EQ(first_onthefly(c, &e.rec, 1, 5, e.prns.data(), 0), 0);
  EXPECT_EQ(update_first_struct(c, &e.rec, 6, e.prns.data(), 0), 0);
  std::vector<std::int32_t> missing = later.prns;
  missing.pop_back();
  EXPECT_EQ(update_otf_search(c, &later.rec, 5, missing.data()), 0);
  for (std::int32_t r = 0; r < c.tables.qs_count; ++r) {
    const qs_intersection& q = c.tables.qs_table.get()[r];
    found.push_back({std::vector<std::int32_t>(q.amb, q.amb + 6), q.rms});
  }
  EXPECT_FALSE(found.empty());
  if (!found.empty()) {
    EXPECT_EQ(found[0].amb, e.integers);
  }
  close_processing(c, 2);
  return found;
}

TEST(OtfRestart, TwoRunsInOneProcessFindTheSame) {
  Folders folders;
  const std::string text = test_support::ExampleLegacyCfgText("");
  const talvo_config_struct config = TextConfig(
      text, test_support::ExampleFolder(), folders.output.File("job"), true, TALVO_MODE_DF_CARRIER);
  auto c = NewContext();
  const std::vector<Found> first = OneRun(*c, config);
  const std::vector<Found> second = OneRun(*c, config);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t r = 0; r < first.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(second[r].amb, first[r].amb);
    EXPECT_EQ(second[r].rms, first[r].rms);  // bit for bit
  }
}

}  // namespace
}  // namespace legacy_test
