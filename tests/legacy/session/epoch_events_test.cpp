// Events in simulated sets through the exports, KAR off: in a static half
// hour against the same set without them a one-cycle slip and a setting
// base satellite, a 60 m code blunder, 1 m carrier blunders on three
// GLONASS satellites (with SHOTGUN on and off), and code-only processing
// with two code blunders at one epoch; a drive across the end of the GPS
// week, a kinematic phase slip, and five satellites with a code blunder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/legacy/session/epoch_run.h"

namespace {

using legacy_test::RunLog;
using legacy_test::RunSetup;

constexpr double kEventAt = 900.0;  // s after the first epoch

class LegacyEpochEvents : public testing::Test {
 protected:
  // The set with `events`, run forward ProcessNextEpoch by ProcessNextEpoch.
  RunLog RunWith(const std::string& events, const std::string& lines = "",
                 std::uint32_t mode = TALVO_MODE_SF_CARRIER) {
    legacy_test::LegacySimSet set;
    const std::string error =
        legacy_test::MakeLegacySimSet(legacy_test::StaticScenario(1799.0, events), &set);
    EXPECT_EQ(error, "");
    t0_ = set.result.truth.first_epoch.sow;
    mark_ = set.result.truth.stations[1].mark_ecef;
    RunSetup setup;
    setup.mode = mode;
    setup.next_epoch = true;
    return legacy_test::Run(set.cfg + legacy_test::kSlipTests + lines, folders_,
                            folders_.output.File("job"), setup);
  }
  // The 3D error of the last solution of the epoch `after` s after the
  // first; -1 when none.
  double ErrorAt(const RunLog& log, double after) const {
    double e = -1.0;
    for (const legacy_test::Solved& s : log.solutions) {
      if (s.time == t0_ + after) e = legacy_test::Distance(s.mark, mark_);
    }
    return e;
  }
  // The satellites of the solution at `after` s, the base first.
  std::vector<int> SatsAt(const RunLog& log, double after) const {
    for (const legacy_test::Solved& s : log.solutions) {
      if (s.time == t0_ + after) return std::vector<int>(s.prns, s.prns + s.sats);
    }
    return {};
  }
  // Non-base GPS satellites of the solution at `after` s.
  std::vector<int> OtherGps(const RunLog& log, double after) const {
    std::vector<int> gps;
    const std::vector<int> sats = SatsAt(log, after);
    for (std::size_t i = 1; i < sats.size(); ++i) {
      if (sats[i] <= 32) gps.push_back(sats[i]);
    }
    return gps;
  }
  const RunLog& Clean() {
    static const RunLog clean = RunWith("");
    return clean;
  }

  legacy_test::Folders folders_;
  // The set's first epoch and the remote's mark, alike in every set here.
  static inline double t0_ = 0.0;
  static inline sim::Vec3 mark_{};
};

TEST_F(LegacyEpochEvents, StaticSlipAndSettingBase) {
  const RunLog& clean = Clean();
  const std::vector<int> gps = OtherGps(clean, kEventAt);
  ASSERT_GE(gps.size(), 3u);
  const RunLog log = RunWith("slip = r " + std::to_string(gps[0]) + " L1 " +
                             std::to_string(kEventAt) + " 1 keep\nsets = base 1200\n");
  EXPECT_EQ(log.result, TALVO_END_TIME) << log.last_error;
  double worst = 0.0;
  for (double after = kEventAt - 1.0; after < 1799.0; after += 1.0) {
    const double a = ErrorAt(log, after), b = ErrorAt(clean, after);
    if (a >= 0.0 && b >= 0.0) worst = std::max(worst, std::fabs(a - b));
  }
  EXPECT_LT(worst, 0.01);
}

TEST_F(LegacyEpochEvents, CodeBlunderIsFixed) {
  const RunLog& clean = Clean();
  const std::vector<int> gps = OtherGps(clean, kEventAt);
  ASSERT_FALSE(gps.empty());
  const RunLog log = RunWith("blunder = r " + std::to_string(gps[0]) + " CA " +
                             std::to_string(kEventAt) + " 60\n");
  // The blundered satellite is the one found.
  EXPECT_EQ(log.Count("Found bad C/A code measurement on PRN " + std::to_string(gps[0]) + ","), 1);
  const double later = ErrorAt(log, kEventAt + 600.0) - ErrorAt(clean, kEventAt + 600.0);
  EXPECT_LT(std::fabs(later), 0.01);
}

TEST_F(LegacyEpochEvents, CarrierBlundersRestartTheFilter) {
  const RunLog& clean = Clean();
  // GLONASS satellites: the FINE slip test of GPS satellites would take
  // the jumps for slips.
  std::vector<int> glonass;
  for (int prn : SatsAt(clean, kEventAt)) {
    if (prn > 32) glonass.push_back(prn);
  }
  ASSERT_GE(glonass.size(), 3u);
  std::string events;
  for (int i = 0; i < 3; ++i) {
    events += "blunder = r " + std::to_string(glonass[static_cast<std::size_t>(i)]) + " L1 " +
              std::to_string(kEventAt) + " 5.255\n";  // 1 m
  }
  const RunLog log = RunWith(events);
  EXPECT_EQ(std::count(log.codes.begin(), log.codes.end(), 5), 1);
  EXPECT_EQ(
      log.Count("Filter Reset. Inducing total loss of lock, can be disabled from advanced options"),
      1);
  EXPECT_EQ(log.Count("Performing a Filter RESTART"), 1);
  EXPECT_EQ(log.Count("  Restoring last static position (STD="), 1);
  EXPECT_LE(ErrorAt(log, kEventAt + 600.0), 0.02);

  const RunLog off = RunWith(events, "SHOTGUN = OFF\n");
  EXPECT_EQ(std::count(off.codes.begin(), off.codes.end(), 5), 1);
  EXPECT_EQ(off.Count("Performing a Filter RESTART"), 0);
}

TEST_F(LegacyEpochEvents, CodeOnlyRestartAfterTwoBlunders) {
  const RunLog clean = RunWith("", "", TALVO_MODE_CODE_ONLY);
  const std::vector<int> gps = OtherGps(clean, kEventAt);
  ASSERT_GE(gps.size(), 2u);
  std::string events;
  for (int i = 0; i < 2; ++i) {
    events += "blunder = r " + std::to_string(gps[static_cast<std::size_t>(i)]) + " CA " +
              std::to_string(kEventAt) + " 60\n";
  }
  const RunLog log = RunWith(events, "", TALVO_MODE_CODE_ONLY);
  EXPECT_GE(log.Count("Performing a Filter RESTART"), 1);
  EXPECT_LE(ErrorAt(log, kEventAt + 600.0), 0.3);
  for (const legacy_test::Solved& s : log.solutions) {
    if (s.time > t0_ + kEventAt) {
      EXPECT_GT(s.sd[0], 0.0) << s.time;
    }
  }
}

}  // namespace

namespace {

// The remote drives across the end of the GPS week (Saturday 24:00): the
// error against the true mark on either side of the rollover.
TEST(LegacyEpochWeek, RolloverWhileMoving) {
  const std::string scenario =
      "start = 2026-04-18 23:50:00\ninterval = 1\nduration = 1199\nnoise = 0.3 0.0131 0.05\n"
      "mask = 7\nglonass = on\n"
      "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
      "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
      "static = 300\nacceleration = 1.5\npath = waypoints\nwaypoint = 800 0 0 8\n"
      "waypoint = 800 1200 5 12\nwaypoint = -400 1200 5 12\nwaypoint = -400 0 0 10\n"
      "waypoint = 800 0 0 10\nwaypoint = 800 1200 5 12\n";
  legacy_test::LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario, &set), "");
  legacy_test::Folders folders;
  const RunLog log =
      legacy_test::Run(set.cfg + legacy_test::kSlipTests, folders, folders.output.File("week"));
  EXPECT_EQ(log.result, TALVO_END_TIME) << log.last_error;
  const sim::SimTruth& truth = set.result.truth;
  double before = -1.0, after = -1.0;
  int moving = 0;
  for (const legacy_test::Solved& s : log.solutions) {
    const double sow = s.time < truth.first_epoch.sow ? s.time + 604800.0 : s.time;
    const std::int64_t k = std::llround((sow - truth.first_epoch.sow) * 1000.0) / truth.interval_ms;
    const sim::TruthMotion* motion = truth.MotionAt(k, 1);
    ASSERT_NE(motion, nullptr) << s.time;
    const double e = legacy_test::Distance(s.mark, motion->mark);
    if (k == 599) before = e;
    if (k == 601) after = e;
    moving += s.kinematic != 0 ? 1 : 0;
  }
  EXPECT_GT(moving, 600);
  ASSERT_GE(before, 0.0);
  ASSERT_GE(after, 0.0);
  EXPECT_LT(std::fabs(after - before), 0.02);
  EXPECT_LT(after, 0.1);
}

}  // namespace

namespace {

// A 5-cycle slip without a lock-time reset on a non-base GPS satellite
// while the remote drives: the phase check names and repairs it.
TEST(LegacyEpochKinematic, PhaseSlipIsFixed) {
  const std::string drive =
      "start = 2026-04-14 12:00:00\ninterval = 1\nduration = 599\nnoise = 0.3 0.0131 0.05\n"
      "mask = 7\nglonass = on\n"
      "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
      "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
      "static = 120\nacceleration = 1.5\npath = waypoints\nwaypoint = 800 0 0 8\n"
      "waypoint = 800 1200 5 12\nwaypoint = -400 1200 5 12\nwaypoint = -400 0 0 10\n";
  legacy_test::Folders folders;
  legacy_test::LegacySimSet clean;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(drive, &clean), "");
  const RunLog first =
      legacy_test::Run(clean.cfg + legacy_test::kSlipTests, folders, folders.output.File("k"));
  const double t0 = clean.result.truth.first_epoch.sow;
  int prn = 0;
  for (const legacy_test::Solved& s : first.solutions) {
    if (s.time != t0 + 300.0) continue;
    ASSERT_NE(s.kinematic, 0u);
    for (int i = 1; i < s.sats && prn == 0; ++i) prn = s.prns[i] <= 32 ? s.prns[i] : 0;
  }
  ASSERT_NE(prn, 0);
  legacy_test::LegacySimSet slipped;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(
                drive + "slip = r " + std::to_string(prn) + " L1 300 5 keep\n", &slipped),
            "");
  const RunLog log =
      legacy_test::Run(slipped.cfg + legacy_test::kSlipTests, folders, folders.output.File("k"));
  EXPECT_EQ(log.Count("  Fixed phase error on PRN: " + std::to_string(prn) + "  Reliability: "), 1);
}

}  // namespace

namespace {

// Five GPS satellites (the others omitted) and a 60 m code blunder on one
// of them: the residual checks take the combined code and carrier path.
TEST(LegacyEpochFiveSats, CodeBlunderReachesTheCombinedCheck) {
  const std::string scenario = legacy_test::StaticScenario(299.0);
  legacy_test::Folders folders;
  legacy_test::LegacySimSet set;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario, &set), "");
  RunSetup gps;
  gps.glonass = 0;
  const RunLog all = legacy_test::Run(set.cfg, folders, folders.output.File("f"), gps);
  ASSERT_FALSE(all.solutions.empty());
  const legacy_test::Solved& first = all.solutions.front();
  std::vector<int> kept(first.prns, first.prns + std::min(first.sats, 5));
  std::vector<int> omitted;
  for (const legacy_test::Solved& s : all.solutions) {
    for (int i = 0; i < s.sats; ++i) {
      const int prn = s.prns[i];
      if (std::find(kept.begin(), kept.end(), prn) == kept.end() &&
          std::find(omitted.begin(), omitted.end(), prn) == omitted.end()) {
        omitted.push_back(prn);
      }
    }
  }
  ASSERT_EQ(kept.size(), 5u);
  ASSERT_LE(omitted.size(), 12u);
  std::string omit = "OMIT_SATS =";
  for (int prn : omitted) omit += " " + std::to_string(prn);
  legacy_test::LegacySimSet blunder;
  ASSERT_EQ(legacy_test::MakeLegacySimSet(
                scenario + "blunder = r " + std::to_string(kept[2]) + " CA 150 60\n", &blunder),
            "");
  RunSetup next = gps;
  next.next_epoch = true;
  const RunLog log = legacy_test::Run(blunder.cfg + legacy_test::kSlipTests + omit + "\n", folders,
                                      folders.output.File("f"), next);
  for (const legacy_test::Solved& s : log.solutions) EXPECT_EQ(s.sats, 5) << s.time;
  EXPECT_GE(log.Count("Combined Soln: "), 1);
}

}  // namespace
