// The KAR driver beside a legacy float run through the export workers (KAR
// word 0, the driver called directly in KAR control's order) on longer
// baselines under a simulated ionosphere shell, the seed table's starts,
// the remote moving from its first epoch round the 30 m circle, 8 GPS and
// 6 GLONASS satellites, carrier 2 mm, code 0.3 m, 1 s epochs, 20 seeds:
// - dual frequency with KAR_L2_NOISE AUTO on 20 km, under a shell whose
//   double-difference L1 delays stay below 5 mm: AUTO takes the
//   ionospheric model (beyond KAR_IONO_DIST's 15 km), the widelane
//   conversion gives the truth's L1 and L2 integers;
// - the trap of 11.9 km single frequency under about 10 ppm of
//   differential ionosphere, which single-frequency processing leaves in
//   the data: whatever the searches answer, none passes every test with
//   integers other than the truth's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/kar/kar_driver.h"
#include "legacy/kar/otf_restore.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/kar_iono_set.h"
#include "tests/legacy/kar/otf_sim_checks.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/support/kar_seed_sky.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_truth.h"

namespace {

// The truth's double-difference L1 ionospheric delays of the kept GPS
// satellites, every 10 s: the largest of any pair (m), and the RMS (ppm of
// the baseline) against the satellite of the smallest station difference
// each minute (mostly the highest).
struct IonoSize {
  double largest = 0.0;  // m
  double rms_ppm = 0.0;
};

IonoSize DdIonosphere(const sim::SimTruth& t, const std::vector<int>& gps) {
  IonoSize out;
  const double length = sim::Norm(t.stations[1].mark_ecef - t.stations[0].mark_ecef);
  double sum2 = 0.0;
  int n = 0;
  for (std::int64_t k = 0; k < t.epoch_count; k += 10) {
    std::vector<double> sds;
    for (int prn : gps) {
      const sim::TruthDelay* m = t.DelayAt(k, 0, prn);
      const sim::TruthDelay* r = t.DelayAt(k, 1, prn);
      if (m != nullptr && r != nullptr) sds.push_back(r->iono - m->iono);
    }
    if (sds.size() < 2) continue;
    const auto [low, high] = std::minmax_element(sds.begin(), sds.end());
    out.largest = std::max(out.largest, *high - *low);
    if (k % 60 != 0) continue;
    for (double v : sds) {
      sum2 += (v - *low) * (v - *low);
      ++n;
    }
    n -= 1;  // the reference itself
  }
  out.rms_ppm = n > 0 ? std::sqrt(sum2 / n) / length * 1e6 : 0.0;
  return out;
}

struct Drive {
  otf_sim::SeedFloatRun run;
  IonoSize iono;
  otf_sim::DriverAnswer answer;
};

// Makes the float run of `text` and drives it to the driver's first
// answer (at most `last` s after the first epoch), the messages kept in
// run_log(). The library stays initialized: the caller closes it.
void Start(const std::string& text, const std::string& extra, std::uint32_t mode, double last,
           Drive* d) {
  const test_support::SkySelection gps =
      test_support::SelectGps(text, otf_sim::kGps, otf_sim::kMarginDegrees);
  otf_sim::MakeSetFloatRun(text, "KAR_CUBE = 0.8 1.6\n" + extra, "kar", &d->run, mode);
  if (::testing::Test::HasFatalFailure()) return;
  d->iono = DdIonosphere(d->run.set.result.truth, gps.kept);
  legacy_test::run_log() = legacy_test::RunLog{};
  d->run.config.MessageFunc = legacy_test::RecordMessage;
  otf_sim::DriveToFirstAnswer(d->run, mode == TALVO_MODE_DF_CARRIER ? 1 : 0, last, &d->answer);
}

// The best candidate's L1 (or L2) integers are the truth's at `epoch`.
bool BestIsTruth(const Drive& d, std::int64_t epoch, bool l2) {
  const LegacyContext& c = TheLegacyLibrary().context;
  if (c.tables.qs_count == 0) return false;
  const std::vector<std::int32_t> prns(c.otf.searched, c.otf.searched + c.otf.searched_count);
  const std::vector<std::int32_t> truth =
      otf_sim::Truth(d.run.set.result.truth, c.otf.base_prn, prns, epoch, l2);
  const qs_intersection& best = c.tables.qs_table[0];
  return std::equal(truth.begin(), truth.end(), l2 ? best.amb_l2 : best.amb);
}

// kRemote20km under kFaintShell: 20 km needs 2.0 x 20 x 0.1 + 2 = 6.0
// minutes (359-360 s on the circle), so the first search runs at 360 s.
constexpr double kDualSearch = 360.0;  // s after the first epoch

TEST(KarDriverIonoSim, AutoTakesTheIonosphereModelOn20KmAndConvertsBothFrequencies) {
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    Drive d;
    Start(otf_sim::IonoSet(seed, otf_sim::kRemote20km, otf_sim::kFaintShell, 620),
          "KAR_L2_NOISE = AUTO\n", TALVO_MODE_DF_CARRIER, kDualSearch + 30.0, &d);
    if (::testing::Test::HasFatalFailure()) return;
    std::printf("[ iono ] seed %d: DD L1 delays up to %.1f mm\n", seed, d.iono.largest * 1e3);
    EXPECT_LT(d.iono.largest, 0.005);
    EXPECT_GT(d.iono.largest, 0.0005);  // the shell is there
    EXPECT_EQ(legacy_test::run_log().Count("  Distance is 20.0 km, using Ionospheric L2 Noise "
                                           "Model for KAR"),
              1);
    EXPECT_EQ(d.answer.time, kDualSearch);
    EXPECT_EQ(d.answer.result, kKarPassed) << GetLastErrorText();
    if (d.answer.time >= 0.0) {
      const std::int64_t at = std::llround(d.answer.time);
      EXPECT_TRUE(BestIsTruth(d, at, false));
      EXPECT_TRUE(BestIsTruth(d, at, true));
    }
    EXPECT_EQ(ExportClose(LibraryExportWorkers()), 0);
  }
}

// 11.9 km north-east of the master (11.91-11.99 km on the circle) under
// a shell of 125 TECU with 1.25 TECU per degree north and east: DD L1
// delays of about 10 ppm. 12 km needs 2.0 x 11.95 x 0.1 + 8 = 10.39
// minutes (623 s), so the searches run every 30 s from 630 s; the set
// lasts 750 s (searches at 630, 660, 690 and 720 s).
constexpr char kRemote12km[] = "47.33 8.605 455.3";
constexpr char kTenPpmShell[] = "125 1.25 1.25";
constexpr int kTrapSeconds = 750;
// Seeds whose search passes every test with a wrong integer set: none.
const std::vector<int> kKnownWrong = {};

TEST(KarDriverIonoSim, TenPpmOn12KmSingleFrequencyNeverPassesWithWrongIntegers) {
  double ppm = 0.0;
  int passed = 0;
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    Drive d;
    Start(otf_sim::IonoSet(seed, kRemote12km, kTenPpmShell, kTrapSeconds), "",
          TALVO_MODE_SF_CARRIER, kTrapSeconds, &d);
    if (::testing::Test::HasFatalFailure()) return;
    ppm += d.iono.rms_ppm;
    // The first answer came at the first search; a failed one is followed
    // by the next searches to the end of the set or the first pass.
    EXPECT_EQ(d.answer.time, 630.0);
    LegacyContext& c = TheLegacyLibrary().context;
    const ExportWorkers& workers = LibraryExportWorkers();
    const double first = c.lists.epoch_time - d.answer.time;
    std::int32_t result = d.answer.result;
    talvo_solution_struct solution{};
    while (result > 0) {
      solution.size = TALVO_SOLUTION_STRUCT_SIZE;
      if (ExportNextEpoch(workers, &solution) < 0) break;
      result = kar_driver(c, 0);
    }
    const std::int64_t at = std::llround(c.lists.epoch_time - first);
    const bool truth = result == kKarPassed && BestIsTruth(d, at, false);
    const bool wrong = result == kKarPassed && !truth;
    passed += result == kKarPassed ? 1 : 0;
    std::printf("[ trap ] seed %d: DD ionosphere %.1f ppm RMS, %s at %lld s\n", seed,
                d.iono.rms_ppm,
                wrong   ? "passed with wrong integers"
                : truth ? "passed with the truth"
                        : "no pass",
                static_cast<long long>(at));
    const bool known = std::find(kKnownWrong.begin(), kKnownWrong.end(), seed) != kKnownWrong.end();
    EXPECT_EQ(wrong, known);
    EXPECT_GE(result, 0) << GetLastErrorText();
    EXPECT_EQ(ExportClose(workers), 0);
  }
  std::printf("[ trap ] %d of %d seeds passed every test\n", passed, otf_sim::kSeeds);
  EXPECT_GE(ppm / otf_sim::kSeeds, 8.0);  // the trap is one: about 10 ppm over the seeds
}

}  // namespace
