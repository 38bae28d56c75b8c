// The KAR driver on both frequencies beside a legacy float run through the
// export workers (KAR word 0, the driver called directly in KAR control's
// order), on the seed table's sets with the remote moving from its first
// epoch round a 30 m circle at 5 m/s about 3.17 km from the master, 8 GPS
// and 6 GLONASS satellites, 1 s epochs, 20 seeds, the HIGH L2 noise model.
// At 3.17-3.23 km the attempt needs 2.0 x d x 0.1 + 2 = 2.63-2.65 minutes
// (158 s); the search interval is 5 s, so the first search runs at 160 s.
// Its widelane candidates are converted to L1 over the buffer; the best
// candidate holds the truth's L1 integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"

namespace {

constexpr double kFirstSearch = 160.0;  // s after the first epoch
constexpr std::int32_t kDual = 1;

struct DualAnswer {
  otf_sim::DriverAnswer first;
  bool l1_truth = false;  // the best candidate's L1 integers are the truth's
};

// The seed's set with the carrier noise `carrier_m` (m, 1 sigma) in place
// of the set's 2 mm.
std::string WithCarrierNoise(int seed, double carrier_m) {
  std::string text = otf_sim::MovingSeedSet(seed);
  char from[64];
  char to[64];
  std::snprintf(from, sizeof from, "noise = 0.3 %.6f ", 0.002 / kDdL1Wavelength);
  std::snprintf(to, sizeof to, "noise = 0.3 %.6f ", carrier_m / kDdL1Wavelength);
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no carrier noise of 2 mm in the set";
  if (at != std::string::npos) text.replace(at, std::string(from).size(), to);
  return text;
}

void RunSet(const std::string& text, const std::string& extra, std::uint32_t mode,
            double first_search, DualAnswer* out) {
  const std::int32_t dual = mode == TALVO_MODE_DF_CARRIER ? kDual : 0;
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSetFloatRun(text, "KAR_CUBE = 0.8 1.6\n" + extra, "kar", &run, mode);
  if (::testing::Test::HasFatalFailure()) return;
  otf_sim::DriveToFirstAnswer(run, dual, first_search + 30.0, &out->first);
  if (::testing::Test::HasFatalFailure()) return;
  const ExportWorkers& workers = LibraryExportWorkers();
  LegacyContext& c = TheLegacyLibrary().context;
  if (out->first.time >= 0.0 && c.tables.qs_count > 0) {
    const std::vector<std::int32_t> prns(c.otf.searched, c.otf.searched + c.otf.searched_count);
    const std::vector<std::int32_t> l1 =
        otf_sim::Truth(run.set.result.truth, c.otf.base_prn, prns, std::llround(out->first.time));
    out->l1_truth = std::equal(l1.begin(), l1.end(), c.tables.qs_table[0].amb);
  }
  EXPECT_EQ(ExportClose(workers), 0);
}

TEST(KarDriverDualSim, FirstHighNoiseSearchFindsTheTruthAndPasses) {
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    DualAnswer answer;
    RunSet(otf_sim::MovingSeedSet(seed), "KAR_L2_NOISE = HIGH\n", TALVO_MODE_DF_CARRIER,
           kFirstSearch, &answer);
    EXPECT_EQ(answer.first.time, kFirstSearch);
    EXPECT_EQ(answer.first.result, kKarPassed) << GetLastErrorText();
    EXPECT_TRUE(answer.l1_truth);
  }
}

// Carriers of 15 mm: whatever the first search answers, it never passes
// all tests with integers other than the truth's.
TEST(KarDriverDualSim, NoisyCarriersNeverPassWithWrongIntegers) {
  struct Case {
    std::uint32_t mode;
    double first_search;  // s
  };
  for (const Case& k :
       {Case{TALVO_MODE_DF_CARRIER, kFirstSearch}, Case{TALVO_MODE_SF_CARRIER, 540.0}}) {
    for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
      SCOPED_TRACE(seed);
      DualAnswer answer;
      RunSet(WithCarrierNoise(seed, 0.015), "KAR_L2_NOISE = HIGH\n", k.mode, k.first_search,
             &answer);
      if (answer.first.result == kKarPassed) {
        EXPECT_TRUE(answer.l1_truth) << "mode " << k.mode;
      }
    }
  }
}

}  // namespace
