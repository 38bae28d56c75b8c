// Values that are not numbers in a simulated raw file, through the legacy
// exports: a NaN or infinite code, carrier or Doppler value of one
// satellite leaves that satellite out of the epoch, reported once per
// satellite and run of bad values, and the run goes on to the end of the
// data with the other satellites, on the simulator's truth; a fixed-static
// run, which reads the file again in its passes, reports no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/engine/session/rvx_rewrite.h"
#include "tests/legacy/session/epoch_run.h"
#include "tools/simulator/sim_truth.h"

namespace {

using legacy_test::RunLog;
using legacy_test::RunSetup;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The value is bad at epochs 200-204 and 300-304 (s after the first), good
// in between: two runs of bad values, each reported once.
constexpr int kFirstRun = 200;
constexpr int kSecondRun = 300;
constexpr int kBadEpochs = 5;
constexpr double kDuration = 599.0;  // s

// The clean run's float comes within 2 cm of the true mark after 10
// minutes of a half hour (epoch_step_test.cpp); here a satellite
// missing at ten epochs may move the float by no more than 1 cm from the
// clean run's, and the last one stays on the truth.
constexpr double kAgainstClean = 0.01;  // m, 3D
constexpr double kLastError = 0.05;     // m, 3D, after 10 minutes

class LegacyInvalidObs : public testing::Test {
 protected:
  LegacyInvalidObs() {
    made_ = legacy_test::MakeLegacySimSet(legacy_test::StaticScenario(kDuration), &set_);
    for (std::size_t i = 0; made_.empty() && i < 2; ++i)
      if (!rvx_rewrite::ReadRvxContent(set_.result.files.rvx.at(i), &content_[i], &made_)) break;
    if (made_.empty()) clean_ = Process(0, nullptr, 0.0, "");
  }

  // The set with `value` put into the value `field` of PRN `prn` at
  // station `station` (0 master, 1 remote) over both runs of bad epochs,
  // processed to its end (`lines` added to the .cfg); the file is written
  // back as simulated after.
  RunLog Process(int station, double RvxWriterChannel::*field, double value,
                 const std::string& lines, int prn = 0, const RunSetup& setup = {}) {
    const auto i = static_cast<std::size_t>(station);
    const std::string& path = set_.result.files.rvx.at(i);
    std::vector<RvxWriterEpoch> epochs = content_[i].epochs;
    if (field != nullptr) {
      for (const int first : {kFirstRun, kSecondRun})
        for (int k = first; k < first + kBadEpochs; ++k)
          for (RvxWriterChannel& ch : epochs.at(static_cast<std::size_t>(k)).channels)
            if (ch.prn == prn) ch.*field = value;
    }
    EXPECT_TRUE(WriteRvxFile(path, content_[i].header, epochs));
    const RunLog log = legacy_test::Run(set_.cfg + legacy_test::kSlipTests + lines, folders_,
                                        folders_.output.File("nan"), setup);
    EXPECT_TRUE(WriteRvxFile(path, content_[i].header, content_[i].epochs));
    return log;
  }

  // A GPS satellite other than the base in the clean run's solutions all
  // along; 0 none.
  int SteadyGps() const {
    std::vector<int> all;
    bool first = true;
    for (const legacy_test::Solved& s : clean_.solutions) {
      std::vector<int> gps;
      for (int k = 1; k < s.sats && k < TALVO_MAX_SOLUTION_SATS; ++k)
        if (s.prns[k] <= 32) gps.push_back(s.prns[k]);
      if (first) all = gps;
      first = false;
      std::vector<int> kept;
      for (const int p : all)
        if (std::find(gps.begin(), gps.end(), p) != gps.end()) kept.push_back(p);
      all = kept;
    }
    return all.empty() ? 0 : all.front();
  }

  double T0() const { return set_.result.truth.first_epoch.sow; }

  legacy_test::LegacySimSet set_;
  std::string made_;
  rvx_rewrite::RvxContent content_[2];
  legacy_test::Folders folders_;
  RunLog clean_;
};

TEST_F(LegacyInvalidObs, BadValuesOfOneSatelliteLeaveItOutOncePerRunReported) {
  ASSERT_EQ(made_, "");
  ASSERT_EQ(clean_.result, TALVO_END_TIME) << clean_.last_error;
  const int prn = SteadyGps();
  ASSERT_NE(prn, 0);
  const std::string report = "Invalid observation on PRN " + std::to_string(prn) + " ignored";
  const sim::Vec3 mark = set_.result.truth.stations[1].mark_ecef;
  using Ch = RvxWriterChannel;
  const struct Case {
    const char* name;
    int station;
    double Ch::*field;
    double value;
    bool reported;  // a NaN code or carrier is no value to the reader already
    const char* lines;
  } cases[] = {
      {"C/A code +inf", 1, &Ch::code, kInf, true, ""},
      {"C/A code NaN", 1, &Ch::code, kNaN, false, ""},
      {"L1 carrier -inf", 1, &Ch::phase, -kInf, true, ""},
      {"L1 carrier +inf, reverse", 1, &Ch::phase, kInf, true, "PROCESS_DIR = REVERSE\n"},
      {"Doppler NaN", 1, &Ch::doppler, kNaN, true, ""},
      {"master's L1 carrier +inf", 0, &Ch::phase, kInf, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool reverse = std::string(c.lines).find("REVERSE") != std::string::npos;
    const RunLog log = Process(c.station, c.field, c.value, c.lines, prn);
    EXPECT_TRUE(log.result == TALVO_END_TIME || log.result == TALVO_END_OF_FILE)
        << log.result << " " << log.last_error;
    EXPECT_EQ(log.Count(report), c.reported ? 2 : 0);
    if (!reverse) {
      // Every epoch the clean run solved, the satellite left out exactly
      // where its value is bad, the others solved on as without it.
      ASSERT_EQ(log.solutions.size(), clean_.solutions.size());
      double worst = 0.0;
      for (std::size_t i = 0; i < log.solutions.size(); ++i) {
        const legacy_test::Solved& s = log.solutions[i];
        const int k = static_cast<int>(std::lround(s.time - T0()));
        const bool bad = (k >= kFirstRun && k < kFirstRun + kBadEpochs) ||
                         (k >= kSecondRun && k < kSecondRun + kBadEpochs);
        const bool used = std::find(s.prns, s.prns + s.sats, prn) != s.prns + s.sats;
        EXPECT_EQ(used, !bad) << "epoch " << k;
        for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(s.mark[a])) << "epoch " << k;
        worst = std::max(worst, legacy_test::Distance(s.mark, mark) -
                                    legacy_test::Distance(clean_.solutions[i].mark, mark));
      }
      EXPECT_LE(worst, kAgainstClean);
    }
    ASSERT_FALSE(log.solutions.empty());
    EXPECT_LE(legacy_test::Distance(log.solutions.back().mark, mark), kLastError);
  }
}

// Fixed static reads the raw files again in its passes: the reports of the
// first reading are not repeated.
TEST_F(LegacyInvalidObs, PassesOverTheFileAgainRepeatNoReport) {
  ASSERT_EQ(made_, "");
  const int prn = SteadyGps();
  ASSERT_NE(prn, 0);
  RunSetup fixed;
  fixed.glonass = 0;
  fixed.static_mode = TALVO_STATIC_FIXED;
  const RunLog log = Process(1, &RvxWriterChannel::phase, kInf, "", prn, fixed);
  EXPECT_TRUE(log.result == TALVO_END_TIME || log.result == TALVO_END_OF_FILE)
      << log.result << " " << log.last_error;
  EXPECT_GE(log.Count("  Calculating RMS values"), 1);  // a pass over the file again
  EXPECT_EQ(log.Count("Invalid observation on PRN " + std::to_string(prn) + " ignored"), 2);
  ASSERT_FALSE(log.solutions.empty());
  EXPECT_LE(
      legacy_test::Distance(log.solutions.back().mark, set_.result.truth.stations[1].mark_ecef),
      kLastError);
}

}  // namespace
