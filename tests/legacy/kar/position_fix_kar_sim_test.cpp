// An INITEX TIME entry after a passed KAR search, through the library's
// export workers: the seed table's sets with the remote on its circle at
// 5 m/s, GPS only, single frequency, carrier 2 mm, KAR word 1 with
// DO_KAR_L1 (engaged at the first epoch, the search passes at epoch 541
// and the restore takes the run back to the engagement), the entry at the
// epoch after the search's, 10 cm north of the truth's antenna position
// then.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/kar/kar_control.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tests/legacy/session/epoch_run.h"
#include "tools/simulator/sim_geodesy.h"

namespace {

// Epochs, s after the first: the first search's, and the entry's, which
// the first pass never reaches; the run comes to it after the restore,
// before KAR engaged again has searched.
constexpr std::int64_t kSearch = 541;
constexpr std::int64_t kEntry = kSearch + 1;
// The search state's degrees of freedom the passed search leaves: every
// epoch from the engagement through the search's, 7 double differences
// less the 3 position unknowns each.
constexpr std::int32_t kKarDof = (kSearch + 1) * (7 - 3);
constexpr int kMaxCalls = 1200;  // epochs processed at most
constexpr double kNorth = 0.1;   // m, the entry's point north of the truth's
constexpr double kMetresPerDegree = 111195.0;
constexpr double kSnapLimit = 0.08;  // cycles, the L1 snap's RMS limit

std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}
void TALVO_CALL RecordMessage(double, const char* text) { messages().emplace_back(text); }
std::vector<std::string>& shown() {
  static std::vector<std::string> s;
  return s;
}
// The position fixes' reports (KAR reports its searches through the same
// callback).
void TALVO_CALL RecordShow(const char* title, const char* text, std::uint32_t) {
  if (std::string(title) == "Fixed Antenna Position") shown().emplace_back(text);
}

int Count(const std::string& text) {
  int n = 0;
  for (const std::string& m : messages()) n += m == text ? 1 : 0;
  return n;
}

// What the run held at the epoch before the entry's and at the entry's.
struct EntryRun {
  sim::SimTruth truth;
  sim::Geodetic arp;            // the truth's antenna position at the entry's time
  std::int32_t kar_dof = -1;    // the search state's degrees of freedom before the entry
  std::int32_t kar_state = -1;  // KAR's state then
  bool reported = false;        // a "Fixed Antenna Position" came at the entry's epoch
  std::string report;
  std::int32_t base = 0;
  std::vector<std::int32_t> prns;   // GPS double differences of the state list
  std::vector<double> ambiguities;  // their float ambiguities after the fix, cycles of L1
  double remote[3] = {0.0, 0.0, 0.0};
};

void RunSeed(int seed, EntryRun* out) {
  otf_sim::SeedFloatRun run;
  otf_sim::MakeSetFloatRun(otf_sim::MovingSeedSet(seed), "KAR_CUBE = 0.8 1.6\nDO_KAR_L1 = ON\n",
                           "kar", &run);
  if (::testing::Test::HasFatalFailure()) return;
  out->truth = run.set.result.truth;
  const sim::TruthMotion* at = out->truth.MotionAt(kEntry, 1);
  ASSERT_NE(at, nullptr);
  out->arp = sim::EcefToGeodetic(at->arp);
  const double t_entry = out->truth.first_epoch.sow + static_cast<double>(kEntry);
  char line[256];
  std::snprintf(line, sizeof line, "INITEX = TIME %.1f AUTO BOTH 10 0.05 %.4f %.10f %.10f 0\n",
                t_entry, out->arp.height, out->arp.lat + kNorth / kMetresPerDegree, out->arp.lon);
  run.cfg += line;
  run.config =
      legacy_test::TextConfig(run.cfg, run.folders.program.Path(), run.folders.output.File("kar"),
                              false, TALVO_MODE_SF_CARRIER);
  run.config.karMode = 1;
  run.config.glonassMode = 0;
  run.config.MessageFunc = RecordMessage;
  run.config.ShowTextFunc = RecordShow;
  messages().clear();
  shown().clear();
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &run.config), 0) << GetLastErrorText();
  const LegacyContext& c = TheLegacyLibrary().context;
  talvo_solution_struct solution{};
  // A passed search restores the filter back to KAR's engagement and the
  // run goes on from there: the entry's epoch comes only after it.
  std::int64_t previous = -1;
  bool restored = false;
  for (int call = 0; call < kMaxCalls; ++call) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(workers, &solution);
    if (code < 0) {
      ADD_FAILURE() << "ProcessNextEpoch " << code << ": " << GetLastErrorText();
      break;
    }
    const std::int64_t epoch = std::llround(c.lists.epoch_time - out->truth.first_epoch.sow);
    restored = restored || epoch < previous;
    previous = epoch;
    if (epoch == kEntry - 1) {
      out->kar_dof = c.otf.dof;
      out->kar_state = get_kar_state(c);
    }
    if (!restored || epoch < kEntry) {
      EXPECT_TRUE(shown().empty()) << epoch;
      continue;
    }
    out->reported = shown().size() == 1;
    if (out->reported) out->report = shown()[0];
    out->base = static_cast<std::int32_t>(c.lists.dd_prn_list[0]);
    for (int k = 1; k < c.lists.state_count; ++k) {
      const std::uint32_t prn = c.lists.dd_prn_list[k];
      out->prns.push_back(static_cast<std::int32_t>(prn));
      out->ambiguities.push_back(c.tables.channels[prn].float_amb / kDdL1Wavelength);
    }
    for (int a = 0; a < 3; ++a) out->remote[a] = c.remote.pos[a];
    break;
  }
  EXPECT_TRUE(restored);
  EXPECT_EQ(ExportClose(workers), 0);
}

// The snap judges its own residuals. Where the entry's 10 cm shift an
// integer, its L1 RMS fails the limit and the position fix takes over
// (kind -1, the entry's standard deviation); pooled with the degrees of
// freedom the search left (its candidate's RMS starts at zero) the same
// sum of squares gives RMS x sqrt((n - 3) / (dof + n - 3)), below the
// limit, which is how a snap with wrong integers would pass. Where the
// move shifts none, the snap loads the truth's integers: wrong integers
// are never loaded.
TEST(PositionFixAfterKar, SnapJudgesItsOwnResidualsAfterAPassedSearch) {
  int refused = 0;
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    EntryRun r;
    RunSeed(seed, &r);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(Count("DO_KAR_L1 command issued"), 2);
    int passed = 0;
    for (const std::string& m : messages()) {
      passed += m.rfind("  KAR reliability: PASSED,  Best RMS: ", 0) == 0 ? 1 : 0;
    }
    ASSERT_EQ(passed, 1) << "no search passed before the entry";
    // KAR engaged again after its success: buffering, no search yet, the
    // search state as the passed search left it.
    EXPECT_EQ(r.kar_state, kKarEngaged);
    ASSERT_EQ(r.kar_dof, kKarDof);
    char engaging[64];
    std::snprintf(engaging, sizeof engaging, "Engaging position fix for TIME %.1f",
                  r.truth.first_epoch.sow + static_cast<double>(kEntry));
    EXPECT_EQ(Count(engaging), 1);
    ASSERT_TRUE(r.reported) << "no report at the entry's epoch";
    ASSERT_EQ(r.report.rfind("To:\tTIME ", 0), 0u) << r.report;
    ASSERT_EQ(r.prns.size(), otf_sim::kGps - 1);

    if (r.report.find("\nSnap:\tSingle frequency\n") != std::string::npos) {
      const std::vector<std::int32_t> n = otf_sim::Truth(r.truth, r.base, r.prns, kEntry);
      for (std::size_t i = 0; i < n.size(); ++i) {
        EXPECT_NEAR(r.ambiguities[i], static_cast<double>(n[i]), 0.01) << r.prns[i];
      }
      continue;
    }
    ++refused;
    double rms = -1.0;
    int high = 0;
    for (const std::string& m : messages()) {
      high += std::sscanf(m.c_str(), "  Single frequency snap has high L1 RMS (%lf cycles)", &rms);
    }
    EXPECT_EQ(high, 1);
    EXPECT_GT(rms, kSnapLimit);
    const double dd = static_cast<double>(r.prns.size());
    EXPECT_LE(rms * std::sqrt((dd - 3.0) / (r.kar_dof + dd - 3.0)), kSnapLimit);
    EXPECT_NE(r.report.find("\nStd. Dev.:\t0.0500 m\nSnap:\tFailed, Position fixed\n"),
              std::string::npos)
        << r.report;
    EXPECT_EQ(r.report.find("RMS:"), std::string::npos) << r.report;
    EXPECT_EQ(Count("  Standard deviation is 0.0500 m"), 1);
    // The remote held near the entry's point: the filter's 2 mm carriers
    // against a 5 cm position observation.
    const sim::Geodetic p = sim::EcefToGeodetic({r.remote[0], r.remote[1], r.remote[2]});
    const double north = (p.lat - r.arp.lat) * kMetresPerDegree;
    const double east =
        (p.lon - r.arp.lon) * kMetresPerDegree * std::cos(r.arp.lat * 0.017453292519943295);
    EXPECT_LE(std::hypot(north, east, p.height - r.arp.height), 0.15);
  }
  EXPECT_GE(refused, otf_sim::kSeeds / 4);
}

}  // namespace
