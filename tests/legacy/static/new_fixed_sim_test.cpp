// The multi-satellite (NewFixed) solution through the exports (the
// library's own export workers): a static remote 3 km from its master, 20
// minutes at 1 Hz, 11 GPS satellites above 10 degrees, code 0.3 m, carrier
// 2 mm, no atmosphere, single frequency; PRN 22 (not the base, PRN 16)
// stops being tracked at half time. The continuous solution cannot use it;
// NewFixed uses its track over the first ten minutes, keeps it ("OK" in the
// summary's tracking list) and solves the antenna within 5 mm of the
// simulator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "legacy/static/new_fixed.h"
#include "session_common/export_calls.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_truth.h"

namespace {

constexpr int kSetting = 22;         // PRN that sets at half time
constexpr double kHalfTime = 600.0;  // s after the first epoch

std::string Scenario() {
  const double carrier_cycles = 0.002 / 0.19029367279836487;  // 2 mm in L1 cycles
  return "start = 2026-04-14 12:00:00\ninterval = 1\nduration = 1200\nnoise = 0.3 " +
         std::to_string(carrier_cycles) +
         " 0.05\nmask = 10\nglonass = off\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n"
         "sets = " +
         std::to_string(kSetting) + " " + std::to_string(kHalfTime) + "\n";
}

// The line of `prn` in the summary's detailed tracking list (the one with
// the RMS columns), or "".
std::string DetailedTrackLine(const std::string& summary, int prn) {
  const std::size_t list = summary.find(" BESTRMS INDEX RMS@0  NUMRMS NEPOCH STATUS\n");
  if (list == std::string::npos) return "";
  std::istringstream lines(summary.substr(list));
  std::string line;
  std::getline(lines, line);  // the header's end
  char head[8];
  std::snprintf(head, sizeof head, "%2d  ", prn);
  while (std::getline(lines, line) && !line.empty()) {
    if (line.rfind(head, 0) == 0) return line;
  }
  return "";
}

TEST(NewFixedSim, SettingSatelliteKeptByTheMultiSatelliteSolution) {
  legacy_test::LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(Scenario(), &set), "");
  const sim::TruthStation& remote = set.result.truth.stations.at(1);
  legacy_test::Folders folders;
  const std::string base = folders.output.File("nf");
  talvo_config_struct config = legacy_test::TextConfig(set.cfg, folders.program.Path(), base, true,
                                                       TALVO_MODE_SF_CARRIER, TALVO_STATIC_FIXED);
  config.glonassMode = 0;

  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &config), 0) << GetLastErrorText();
  const std::int32_t end = ExportAllEpochs(workers);
  if (std::string(GetLastErrorText()).find("not available yet") != std::string::npos) {
    ExportClose(workers);
    GTEST_SKIP() << "this build has no fixed-static solution";
  }
  EXPECT_TRUE(end == TALVO_END_OF_FILE || end == TALVO_END_TIME) << end << GetLastErrorText();

  LegacyContext& c = TheLegacyLibrary().context;
  fixed_static_state& f = c.fixed;
  ASSERT_NE(f.chosen, nullptr);
  EXPECT_NE(f.data_set.prns[0], static_cast<std::uint32_t>(kSetting));
  track_rec* setting = nullptr;
  for (std::int32_t i = 0; i < f.chosen->count; ++i) {
    if (f.chosen->tracks[i].prn == kSetting) setting = &f.chosen->tracks[i];
  }
  ASSERT_NE(setting, nullptr);
  EXPECT_NEAR(setting->span, kHalfTime, 5.0);  // s: the scan's first epochs aside
  EXPECT_EQ(setting->status, kTrackUsed);

  ASSERT_EQ(f.multi.has_solution, 1);
  EXPECT_EQ(f.multi.rms_pass, 1);
  EXPECT_EQ(f.multi.rel_pass, 1);
  const double* p = f.multi.best.pos;
  const sim::Vec3& t = remote.arp_ecef;
  EXPECT_LT(std::hypot(p[0] - t.x, p[1] - t.y, p[2] - t.z), 0.005);  // m

  // A new attempt (as the single-frequency one after a dual-frequency
  // attempt) starts from every track again: the setting satellite, marked
  // rejected, gets its ambiguities anew, at the best candidate (the table
  // now stands sorted) the truth's integer as the search holds it.
  setting->status = kTrackRejected;
  ASSERT_EQ(search_new_fixed(c, 0, f.chosen, &f.multi, 0, 0.02, 1.5), 0) << GetLastErrorText();
  EXPECT_EQ(setting->status, kTrackUsed);
  EXPECT_NEAR(setting->amb_count, kHalfTime, 5.0);
  std::int64_t truth_l1 = 0;
  for (const sim::DdInteger& dd :
       sim::DdIntegers(set.result.truth, 0, 1, static_cast<int>(f.data_set.prns[0]), 0)) {
    if (dd.prn == kSetting) truth_l1 = -dd.l1;
  }
  ASSERT_NE(truth_l1, 0);
  EXPECT_EQ(setting->amb_sum[0], static_cast<double>(truth_l1));
  EXPECT_EQ(ExportClose(workers), 0);

  const std::string line = DetailedTrackLine(test_support::ReadTextFile(base + ".fss"), kSetting);
  ASSERT_NE(line, "");
  EXPECT_EQ(line.substr(line.size() - 2), "OK") << line;
}

}  // namespace
