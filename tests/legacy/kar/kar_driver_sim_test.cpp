// The KAR driver beside a legacy float run through the export workers
// (KAR word 0, the driver called directly in KAR control's order: the
// attempt started after the first epoch, the driver after that one and
// every later one), single frequency, on the seed table's sets with the
// remote moving from its first epoch round a 30 m circle at 5 m/s about
// 3.17 km from the master, 8 GPS and 6 GLONASS satellites, code 0.3 m,
// carrier 2 mm, 1 s epochs, 20 seeds. At 3.17-3.23 km the attempt needs
// 2.0 x d x 0.1 + 8 = 8.63-8.65 minutes, so the first search runs at 540 s
// (the search interval is 30 s); its best candidate is the truth, the
// tests pass and the solution is applied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"

namespace {

constexpr double kFirstSearch = 540.0;  // s after the first epoch

void RunSeed(int seed, const std::string& extra, otf_sim::DriverAnswer* out) {
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSetFloatRun(otf_sim::MovingSeedSet(seed), "KAR_CUBE = 0.8 1.6\n" + extra, "kar",
                           &run);
  if (::testing::Test::HasFatalFailure()) return;
  // Under way from the first epoch, at full speed at the search.
  EXPECT_GT(otf_sim::RemoteSpeed(run.set.result.truth, 1), 0.4);
  EXPECT_NEAR(otf_sim::RemoteSpeed(run.set.result.truth, std::llround(kFirstSearch)), 5.0, 0.01);
  legacy_test::run_log() = legacy_test::RunLog{};
  run.config.MessageFunc = legacy_test::RecordMessage;
  otf_sim::DriveToFirstAnswer(run, 0, kFirstSearch + 30.0, out);
  if (::testing::Test::HasFatalFailure()) return;
  const ExportWorkers& workers = LibraryExportWorkers();
  LegacyContext& c = TheLegacyLibrary().context;
  const std::int32_t result = out->result;
  const double answered = out->time;
  if (result != kKarPassed) {
    EXPECT_EQ(ExportClose(workers), 0);
    return;
  }
  EXPECT_GT(c.tables.qs_count, 0);
  EXPECT_GE(c.otf.searched_count, 7);  // the 7 GPS double differences
  if (answered == kFirstSearch && c.tables.qs_count > 0) {
    const std::vector<std::int32_t> prns(c.otf.searched, c.otf.searched + c.otf.searched_count);
    const std::vector<std::int32_t> truth =
        otf_sim::Truth(run.set.result.truth, c.otf.base_prn, prns, std::llround(kFirstSearch));
    const qs_intersection& best = c.tables.qs_table[0];
    EXPECT_TRUE(std::equal(truth.begin(), truth.end(), best.amb));
  }
  EXPECT_EQ(ExportClose(workers), 0);
}

TEST(KarDriverSim, FirstSingleFrequencySearchFindsTheTruthAndPasses) {
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    otf_sim::DriverAnswer answer;
    RunSeed(seed, "", &answer);
    EXPECT_EQ(answer.time, kFirstSearch);
    EXPECT_EQ(answer.result, kKarPassed) << GetLastErrorText();
    EXPECT_EQ(legacy_test::run_log().Count("  KAR reliability: PASSED,  Best RMS: "), 1);
  }
}

// KAR_USE_DIST at 3.0 km: already the record before the newest lies beyond
// it (3.17 km), so the first search ends with "distance too long".
TEST(KarDriverSim, BaselineBeyondTheUseDistanceAtTheRecordBeforeTheNewest) {
  otf_sim::DriverAnswer answer;
  RunSeed(1, "KAR_USE_DIST = ON 3.0 3.0\n", &answer);
  EXPECT_EQ(answer.time, kFirstSearch);
  EXPECT_EQ(answer.result, kKarTooLong);
  EXPECT_STREQ(GetLastErrorText(), "Distance (3.2 km) too far for Kar to work");
}

}  // namespace
