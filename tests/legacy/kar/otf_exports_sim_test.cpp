// The on-the-fly search beside a legacy float run through the exports
// (the library's own export workers, as the exported C functions call
// them: InitializeGps, ProcessNextEpoch, CloseGps), KAR off, on the seed
// table's sets: a static remote 3 km from the master, 8 GPS and 6 GLONASS
// satellites (the others of the seed's sky left out with OMIT_SATS), code
// 0.3 m, carrier 2 mm, no atmosphere, 20 seeds. As the run passes every
// 10 s epoch of the 5 minutes before 600 s the epoch's record is taken at
// its float position; at 600 s the L1 search over 5 GPS double differences
// (KAR_CUBE 0.8 m) keeps the truth, its extension to 7 keeps it, and the
// update over the recorded epochs ranks it first (otf_sim_checks.h). The
// search takes the GPS double differences alone: a GLONASS double
// difference in raw cycles is not an integer at the L1 wavelength.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/kar_seed_sky.h"

namespace {

// One seed's set through the exports up to the search epoch.
void RunSeed(int seed) {
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSeedFloatRun(seed, "KAR_CUBE = 0.8\n", "otf", &run);
  if (::testing::Test::HasFatalFailure()) return;
  const legacy_test::LegacySimSet& set = run.set;
  talvo_config_struct& config = run.config;
  const sim::SimTruth& truth = set.result.truth;

  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
  LegacyContext& c = TheLegacyLibrary().context;
  std::vector<otf_sim::Buffered> buffer;
  double first = -1.0;
  bool searched = false;
  talvo_solution_struct solution{};
  while (!searched) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    if (code < 0) {
      ADD_FAILURE() << "ProcessNextEpoch " << code << ": " << GetLastErrorText();
      break;
    }
    if (first < 0.0) first = c.lists.epoch_time;
    const double t = c.lists.epoch_time - first;
    if (otf_sim::Buffers(t)) buffer.push_back(otf_sim::RecordEpoch(c));
    if (t < otf_sim::kSearchAt) continue;
    EXPECT_EQ(t, otf_sim::kSearchAt);
    // The run's satellites: the base and the double differences.
    int in_gps = 0, in_glonass = 0;
    for (int k = 0; k < c.lists.state_count; ++k) {
      ++(c.lists.dd_prn_list[k] <= static_cast<std::uint32_t>(kMaxGpsPrn) ? in_gps : in_glonass);
    }
    EXPECT_EQ(in_gps, static_cast<int>(otf_sim::kGps));
    EXPECT_EQ(in_glonass, static_cast<int>(otf_sim::kGlonass));
    otf_sim::Buffered search = otf_sim::RecordEpoch(c);
    EXPECT_EQ(search.prns.size(), otf_sim::kGps - 1);
    if (search.prns.size() >= otf_sim::kAllSearched) {
      otf_sim::ExpectTruthRankedFirst(c, truth, search, buffer, std::llround(t));
    }
    searched = true;
  }
  EXPECT_EQ(ExportClose(workers), 0);
  EXPECT_TRUE(searched);
}

TEST(OtfSearchExportsSim, TruthRankedFirstBesideAFloatRunThroughTheExports) {
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    RunSeed(seed);
  }
}

}  // namespace
