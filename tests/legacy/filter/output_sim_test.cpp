// The solution output over simulated epochs driven through the float filter
// (float_drive.h): a static remote 3 km from the master, 11 GPS and 8
// GLONASS satellites at 1 Hz, code 0.3 m, carrier 2.5 mm, no atmosphere.
// The baseline against the simulator's marks (east and north along the
// simulator's own local axes at the master, up the marks' height
// difference), the three state records, the quality once converged, DD_DOP
// against a trace formed from the satellite geometry alone, and the week
// across a week's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/solution_output.h"
#include "legacy/filter/time_coord_helpers.h"
#include "tests/legacy/filter/dop_truth.h"
#include "tests/legacy/filter/float_drive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

using legacy_test::Drive;
using legacy_test::FloatDrive;

std::string Scenario(double duration, const char* start) {
  char noise[64];
  std::snprintf(noise, sizeof noise, "noise = 0.3 %.6f 0.05\n", 0.0025 / kDdL1Wavelength);
  return std::string("start = ") + start +
         "\ninterval = 1\nduration = " + std::to_string(duration) + "\n" + noise +
         "mask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n";
}

// What the start-up gives the writer: the WGS84 ellipsoid, the antenna
// heights, the master's geodetic point and mark, the tolerances' defaults.
void SetUpOutput(LegacyContext& c, const legacy_test::SimSet& set) {
  const sim::SimTruth& truth = set.result.truth;
  c.lists.ellipsoid_a = kWgs84A;
  c.lists.ellipsoid_b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
  c.master.antenna_height = static_cast<float>(truth.stations[0].antenna_height);
  c.remote.antenna_height = static_cast<float>(truth.stations[1].antenna_height);
  epoch_lists& l = c.lists;
  ecef_to_geo(c, c.master.pos[0], c.master.pos[1], c.master.pos[2], &l.master_geo[0],
              &l.master_geo[1], &l.master_geo[2]);
  geo_to_ecef(c, l.master_geo[0], l.master_geo[1],
              l.master_geo[2] - static_cast<double>(c.master.antenna_height), &l.master_mark[0],
              &l.master_mark[1], &l.master_mark[2]);
  EXPECT_EQ(alloc_dd_dop(c, 1.0), 0);
  proc_settings& s = c.settings;
  s.carrier_rms_tol = 0.1f;
  s.code_rms_tol = 10.0f;
  s.pcode_rms_tol = 10.0f;
  s.rms_ppm = 0.5f;
  s.dop_tol = 100.0;
  s.rms_mode = 1;
  s.output_mode = 1;
}

double Dot(const sim::Vec3& a, const sim::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// trace((At C^-1 A)^-1), A the differences of the unit vectors from the
// remote's satellite positions to the remote (each less the base's), C^-1 =
// 2 (I - 11t / (n + 1)).
double GeometryDdDop(const LegacyContext& c) {
  const epoch_lists& l = c.lists;
  const int n = l.state_count - 1;
  double A[kListEntries][3];
  double unit[kListEntries][3];
  for (int i = 0; i <= n; ++i) {
    const pos_rec& sat = c.tables.remote_sats[l.dd_prn_list[i]];
    const double d = std::hypot(c.remote.pos[0] - sat.pos[0], c.remote.pos[1] - sat.pos[1],
                                c.remote.pos[2] - sat.pos[2]);
    for (int k = 0; k < 3; ++k) unit[i][k] = (c.remote.pos[k] - sat.pos[k]) / d;
  }
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < 3; ++k) A[j][k] = unit[j + 1][k] - unit[0][k];
  }
  double Wi[3][3], Ni[3][3];
  legacy_test::DopInverses(A, n, Wi, Ni);
  return Wi[0][0] + Wi[1][1] + Wi[2][2];
}

TEST(WriteSolutionSim, StaticBaselineStatesQualityAndDdDop) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(Scenario(1799.0, "2026-04-14 12:00:00"), &set), "");
  const sim::SimTruth& truth = set.result.truth;
  const sim::TruthStation& m = truth.stations[0];
  const sim::TruthStation& r = truth.stations[1];
  const sim::Vec3 vector = r.mark_ecef - m.mark_ecef;
  const double east = Dot(vector, sim::EnuToEcefVector(m.arp, {1, 0, 0}));
  const double north = Dot(vector, sim::EnuToEcefVector(m.arp, {0, 1, 0}));
  const double up = r.mark.height - m.mark.height;

  FloatDrive drive(set, Drive{});
  LegacyContext& c = drive.c;
  SetUpOutput(c, set);
  talvo_solution_struct sol{};
  int epochs = 0, late_quality_1 = 0, late_above_2 = 0;
  double worst_dop = 0.0;
  while (drive.Next(&sol)) {
    ++epochs;
    ASSERT_GE(write_solution(c, 0), 0);
    worst_dop = std::max(worst_dop, std::fabs(sol.ddDop / GeometryDdDop(c) - 1.0));
    if (epochs > 900) {
      late_quality_1 += sol.quality == 1 ? 1 : 0;
      late_above_2 += sol.quality > 2 ? 1 : 0;
    }
    if (epochs >= 600) {
      // The float error after 10 minutes is below 2 cm.
      EXPECT_NEAR(sol.baselineEnu[0], east, 0.02) << epochs;
      EXPECT_NEAR(sol.baselineEnu[1], north, 0.02) << epochs;
      EXPECT_NEAR(sol.baselineEnu[2], up, 0.02) << epochs;
      EXPECT_NEAR(sol.baselineEcef[0], vector.x, 0.02) << epochs;
      EXPECT_NEAR(sol.baselineEcef[1], vector.y, 0.02) << epochs;
      EXPECT_NEAR(sol.baselineEcef[2], vector.z, 0.02) << epochs;
      EXPECT_NEAR(sol.baselineLength, Norm(vector), 0.02) << epochs;
      EXPECT_NEAR(sol.height, r.mark.height, 0.02) << epochs;
    }
    // The three snapshots: the update moves the prediction's position, the
    // output's is the update's.
    for (const talvo_state_struct* s : {&sol.predictedState, &sol.updatedState, &sol.outputState}) {
      EXPECT_EQ(s->size, 344u);
      EXPECT_EQ(s->tag, 31u);
    }
    EXPECT_EQ(std::memcmp(&sol.updatedState, &sol.outputState, sizeof sol.outputState), 0);
    EXPECT_NEAR(sol.outputState.position[0], r.arp_ecef.x, epochs >= 600 ? 0.02 : 5.0);
    EXPECT_LE(sol.updatedState.covariance[0], sol.predictedState.covariance[0]);
    drive.End();
  }
  EXPECT_EQ(epochs, 1800);
  EXPECT_LE(worst_dop, 1e-6);  // the f32 DD_DOP; rows at the same positions
  // Converged (the second quarter hour), the carrier and code RMS and the
  // position sigma are in the best class; the drift sum of 18 satellites
  // (S1 x S2 grows with their number squared) hovers about its 0.003 limit,
  // so the quality is 1 or 2.
  EXPECT_GT(late_quality_1, 0);
  EXPECT_EQ(late_above_2, 0);
}

// Two minutes each side of a week's end: offset 4, the Tim: line and the
// end-of-epoch callback give the epoch's week.
std::vector<std::uint32_t>& CallbackWeeks() {
  static std::vector<std::uint32_t> weeks;
  return weeks;
}

void TALVO_CALL RecordWeek(std::uint32_t, std::int32_t prn, std::uint32_t kind, double) {
  if (prn == -1) CallbackWeeks().push_back(kind);
}

TEST(WriteSolutionSim, WeekAcrossTheWeekEnd) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(Scenario(239.0, "2026-04-18 23:58:00"), &set), "");
  const sim::GpsTime& first = set.result.truth.first_epoch;
  Drive d;
  d.resid = RecordWeek;
  CallbackWeeks().clear();
  FloatDrive drive(set, d);
  LegacyContext& c = drive.c;
  SetUpOutput(c, set);
  test_support::TempDir dir("legacy_week");
  const std::string path = dir.File("run.fwd");
  c.files.solution.reset(std::fopen(path.c_str(), "w"));
  talvo_solution_struct sol{};
  int epochs = 0, after = 0;
  while (drive.Next(&sol)) {
    ASSERT_GE(write_solution(c, 0), 0);
    const bool next_week = sol.epochTime < first.sow;
    after += next_week ? 1 : 0;
    EXPECT_EQ(sol.week, first.week + (next_week ? 1 : 0)) << sol.epochTime;
    ASSERT_EQ(CallbackWeeks().size(), static_cast<std::size_t>(epochs + 1));
    EXPECT_EQ(static_cast<std::int32_t>(CallbackWeeks().back()), sol.week) << sol.epochTime;
    ++epochs;
    drive.End();
  }
  EXPECT_EQ(after, 120);
  c.files.solution.reset();
  std::istringstream text(test_support::ReadTextFile(path));
  int records = 0;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("Out {\tTim: ", 0) != 0) continue;
    double t = 0.0, corrected = 0.0;
    int week = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "Out {\tTim: %lf %lf %d", &t, &corrected, &week), 3);
    EXPECT_EQ(week, first.week + (t < first.sow ? 1 : 0)) << line;
    ++records;
  }
  EXPECT_EQ(records, epochs);
}

}  // namespace
