// The residual checks over simulated epochs in the epoch step's order: the
// restart of a pending loss of lock, the mirror, velocity, prediction and
// update, the remote check, the solution writer, the checks, and the end of
// the epoch with the static position kept (an epoch the checks end with 5
// or 8 skips that end, as the epoch step returns at once). A static or
// moving remote 3 km from the master, 10 GPS and 8 GLONASS satellites at
// 1 Hz, code 0.3 m, carrier 2.5 mm, Doppler 0.05 Hz, no atmosphere
// (CYCLE_TEST BOTH, STATIC_CYCLE_TEST TREND, TREND_CYCLE_TOL 0.5, RMS_TOL
// defaults). The simulator's events put in the faults, its truth judges the
// position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "legacy/config/cfg_options.h"
#include "legacy/filter/dd_dop.h"
#include "legacy/filter/remote_check.h"
#include "legacy/filter/residual_checks.h"
#include "legacy/filter/solution_output.h"
#include "tests/legacy/filter/float_drive.h"

namespace {

constexpr double kCarrierCycles = 0.0025 / kDdL1Wavelength;  // 2.5 mm in L1 cycles
constexpr double kEventTime = 600.0;  // s after the first epoch: the filter has settled

// 10 GPS and 8 GLONASS satellites above 7 degrees at the start; `remote`
// ends the remote's block (motion), `events` follow.
std::string Scenario(double duration, const std::string& remote, const std::string& events) {
  return "start = 2026-04-14 12:00:00\ninterval = 1\nduration = " + std::to_string(duration) +
         "\nnoise = 0.3 " + std::to_string(kCarrierCycles) +
         " 0.05\nmask = 7\nglonass = on\n"
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 1e-7\n" +
         remote + events;
}

const char* const kMoving = "static = 120\nacceleration = 1.5\npath = line 45 8\n";

struct Message {
  double time;
  std::string text;
};

std::vector<Message>& Messages() {
  static std::vector<Message> m;
  return m;
}

void TALVO_CALL Record(double time, const char* text) { Messages().push_back({time, text}); }

// One processed epoch.
struct Epoch {
  double time;          // s of week
  double since;         // s after the first epoch
  std::int32_t code;    // what the epoch step would return: 0, 5, 6 or 8
  std::int32_t checks;  // CheckResiduals' result
  double error;         // m, 3D, the remote against the truth after the epoch
  double sigma;         // m, root of P+'s position trace
  std::uint32_t kinematic;
};

struct CheckRun {
  std::vector<Epoch> epochs;
  std::vector<std::uint32_t> last_list;  // the last epoch's state list, base first
  int restarts = 0;
  const Epoch* At(double since) const {
    for (const Epoch& e : epochs) {
      if (e.since == since) return &e;
    }
    return nullptr;
  }
  // Messages of the epoch at `since` (s after the first epoch) that start with `head`.
  std::vector<std::string> Said(double since, const std::string& head) const {
    std::vector<std::string> out;
    const Epoch* e = At(since);
    if (e == nullptr) return out;
    for (const Message& m : Messages()) {
      if (m.time == e->time && m.text.rfind(head, 0) == 0) out.push_back(m.text);
    }
    return out;
  }
};

struct Options {
  std::int32_t shotgun = 1;
  double last = 1.0e9;  // s after the first epoch: stop after this epoch
};

CheckRun Process(const legacy_test::SimSet& set, const Options& o) {
  CheckRun run;
  Messages().clear();
  legacy_test::Drive d;
  d.repairs = true;
  legacy_test::FloatDrive drive(set, d);
  LegacyContext& c = drive.c;
  c.engine_config.MessageFunc = Record;
  // What the start-up gives the writer and the checks: the ellipsoid, the
  // master's mark (the carrier tolerance grows with the baseline from it),
  // the RMS_TOL, DOP_TOL and RMS_MODE defaults, SHOTGUN.
  c.lists.ellipsoid_a = kWgs84A;
  c.lists.ellipsoid_b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
  std::copy_n(c.master.pos, 3, c.lists.master_mark);
  EXPECT_EQ(alloc_dd_dop(c, 1.0), 0);
  proc_settings& s = c.settings;
  const cfg_options& opt = c.options;
  s.carrier_rms_tol = opt.rms_tol[0];
  s.code_rms_tol = opt.rms_tol[1];
  s.pcode_rms_tol = opt.rms_tol[2];
  s.rms_ppm = opt.rms_tol[3];
  s.rms_mode = opt.rms_mode;
  s.dop_tol = opt.dop_tol;
  s.shotgun = o.shotgun;
  const sim::SimTruth& truth = set.result.truth;
  const sim::Vec3 standing = truth.stations[1].arp_ecef;
  talvo_solution_struct solution{};
  double first = -1.0;
  while (drive.Next(&solution)) {
    const epoch_lists& l = c.lists;
    if (first < 0.0) first = l.epoch_time;
    run.last_list.assign(l.dd_prn_list, l.dd_prn_list + l.state_count);
    Epoch e{l.epoch_time, l.epoch_time - first, 0, 0, 0.0, 0.0, l.kinematic};
    if (drive.restart_failed()) {
      e.code = 6;
    } else {
      EXPECT_EQ(check_remote_position(c, 1.0e7), kRemoteKept);
      const std::int32_t indicator = write_solution(c, 1);
      e.checks = CheckResiduals(c, l.state_count, indicator, drive.ncont(), drive.dt());
      // The epoch step returns 5 and 8 at once, without the end of the epoch.
      if (e.checks == kChecksRestart || e.checks == kChecksRepaired) {
        e.code = e.checks;
      } else {
        drive.End();
        save_static_position(c);
      }
    }
    const std::int64_t k =
        (std::llround(l.epoch_time * 1000.0) - std::llround(truth.first_epoch.sow * 1000.0)) /
        truth.interval_ms;
    const sim::TruthMotion* motion = truth.MotionAt(k, 1);
    const sim::Vec3 arp = motion != nullptr ? motion->arp : standing;
    e.error = std::hypot(c.remote.pos[0] - arp.x, c.remote.pos[1] - arp.y, c.remote.pos[2] - arp.z);
    double** Pp = c.matrices.P_post.get();
    e.sigma = std::sqrt(std::max(Pp[0][0] + Pp[1][1] + Pp[2][2], 0.0));
    run.epochs.push_back(e);
    if (e.since >= o.last) break;
  }
  run.restarts = drive.restarts();
  return run;
}

// The state list of the clean sky at `at` s after the first epoch, moving
// or not: the base and the other GPS and GLONASS satellites in list order.
struct Sky {
  std::uint32_t base = 0;
  std::vector<std::uint32_t> gps, glonass;
};

Sky CleanSky(double at, const std::string& remote) {
  legacy_test::SimSet set;
  EXPECT_EQ(legacy_test::MakeSimSet(Scenario(at, remote, ""), &set), "");
  const CheckRun run = Process(set, Options{});
  Sky sky;
  const std::vector<std::uint32_t>& list = run.last_list;
  if (list.empty()) return sky;
  sky.base = list[0];
  for (std::size_t k = 1; k < list.size(); ++k)
    (list[k] <= 32 ? sky.gps : sky.glonass).push_back(list[k]);
  return sky;
}

std::string Event(const char* kind, std::uint32_t prn, const char* signal, double since,
                  const char* size) {
  char text[128];
  std::snprintf(text, sizeof text, "%s = r %u %s %.0f %s\n", kind, prn, signal, since, size);
  return text;
}

// The messages of the epoch at `since` that begin with `head`.
int Count(const CheckRun& run, double since, const std::string& head) {
  return static_cast<int>(run.Said(since, head).size());
}

// A 60 m blunder on one satellite's C/A code, while driving and in a
// settled static epoch. The code check names the satellite both times.
// Driving, leaving it out repairs the epoch in place. Static, the epoch
// starts again from the code solution without it, which is decimetres off
// where the settled carriers hold the filter: the repair leaves a carrier
// RMS above its tolerance and is taken back, the carriers show nothing
// either, and the epoch ends in a loss of lock with the restart from the
// static position kept before it.
TEST(LegacyResidualChecksSim, CodeBlunderFoundByTheCodeCheck) {
  constexpr double kMovingAt = 300.0;  // s, 180 s into the drive
  for (const bool moving : {true, false}) {
    SCOPED_TRACE(moving ? "moving" : "static");
    const double at = moving ? kMovingAt : kEventTime;
    const std::string remote = moving ? kMoving : "";
    const Sky sky = CleanSky(at, remote);
    ASSERT_GE(sky.gps.size(), 2u);
    const std::uint32_t prn = sky.gps[1];
    legacy_test::SimSet set;
    ASSERT_EQ(legacy_test::MakeSimSet(
                  Scenario(at + 300.0, remote, Event("blunder", prn, "ca", at, "60")), &set),
              "");
    const CheckRun run = Process(set, Options{});
    const Epoch* hit = run.At(at);
    const Epoch* before = run.At(at - 1.0);
    const Epoch* next = run.At(at + 1.0);
    ASSERT_NE(hit, nullptr);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(hit->kinematic, moving ? 1u : 0u);
    const std::vector<std::string> found =
        run.Said(at, "Found bad C/A code measurement on PRN " + std::to_string(prn) + ", ");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GE(std::stod(found[0].substr(found[0].rfind(' ') + 1)), 4.0);
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "Fixed C/A code problem on PRN %u ", prn);
    if (moving) {
      EXPECT_EQ(hit->code, 0);
      EXPECT_EQ(Count(run, at, fixed), 1);
      EXPECT_LE(hit->error, 0.10);  // m: the drive's float accuracy
      EXPECT_EQ(run.restarts, 0);
    } else {
      EXPECT_EQ(hit->code, kChecksRestart);
      EXPECT_EQ(Count(run, at, fixed), 0);
      EXPECT_EQ(Count(run, at, "Residual Check: Could Not Fix Bad Code + Phase Measurement(s)"), 1);
      EXPECT_EQ(run.restarts, 1);
      EXPECT_EQ(Count(run, at + 1.0, "  Restoring last static position (STD="), 1);
      EXPECT_LE(next->error, before->error + 0.01);  // m
    }
    EXPECT_LE(run.epochs.back().error, moving ? 0.10 : 0.02);  // m, 5 minutes later
  }
}

// A 5-cycle slip of a non-base GPS satellite's carrier while the remote
// drives, with its lock indicator kept (the Doppler test's tolerance lets
// it through): the carrier check resets that ambiguity and names it with
// its reliability.
TEST(LegacyResidualChecksSim, KinematicSlipFixedByThePhaseCheck) {
  constexpr double kSlipTime = 300.0;  // s, 180 s into the drive
  const Sky sky = CleanSky(kSlipTime, kMoving);
  ASSERT_GE(sky.gps.size(), 2u);
  const std::uint32_t prn = sky.gps[1];
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(
                Scenario(kSlipTime + 300.0, kMoving, Event("slip", prn, "l1", kSlipTime, "5 keep")),
                &set),
            "");
  const CheckRun run = Process(set, Options{});
  const Epoch* hit = run.At(kSlipTime);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kinematic, 1u);
  EXPECT_EQ(hit->code, 0);
  EXPECT_EQ(Count(run, kSlipTime, "No bad C/A code detected - Will Check Possible Phase Error"), 1);
  const std::vector<std::string> fixed =
      run.Said(kSlipTime, "  Fixed phase error on PRN: " + std::to_string(prn) + "  Reliability: ");
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_GT(std::stod(fixed[0].substr(fixed[0].rfind(' ') + 1)), 4.0);
  EXPECT_LE(hit->error, 0.10);  // m: the drive's float accuracy
  EXPECT_LE(run.epochs.back().error, 0.10);
  EXPECT_EQ(run.restarts, 0);
}

// 1 m blunders on three GLONASS carriers in a static epoch (GLONASS, so
// that the static slip test, GPS only, leaves them to the checks): no check
// can pin them, the epoch ends with 5 and a loss of lock, the next epoch
// restarts from the static position kept before it. With SHOTGUN off: 5
// and no restart.
TEST(LegacyResidualChecksSim, CarrierBlundersRestartFromTheStaticPosition) {
  const Sky sky = CleanSky(kEventTime, "");
  ASSERT_GE(sky.glonass.size(), 3u);
  std::string events;
  for (std::size_t i = 0; i < 3; ++i) {
    events += Event("blunder", sky.glonass[i], "l1", kEventTime, "5.35");
  }
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(Scenario(kEventTime + 300.0, "", events), &set), "");

  const CheckRun run = Process(set, Options{});
  const Epoch* hit = run.At(kEventTime);
  const Epoch* before = run.At(kEventTime - 1.0);
  const Epoch* next = run.At(kEventTime + 1.0);
  ASSERT_NE(hit, nullptr);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(hit->code, kChecksRestart);
  EXPECT_EQ(
      Count(run, kEventTime,
            "Filter Reset. Inducing total loss of lock, can be disabled from advanced options"),
      1);
  EXPECT_EQ(run.restarts, 1);
  EXPECT_EQ(Count(run, kEventTime + 1.0, "Performing a Filter RESTART"), 1);
  // The kept position is the one of the epoch before the blunders, with
  // its standard deviation.
  char restoring[96];
  std::snprintf(restoring, sizeof restoring, "  Restoring last static position (STD=%.3f m)",
                before->sigma);
  EXPECT_EQ(Count(run, kEventTime + 1.0, restoring), 1);
  EXPECT_LE(next->error, before->error + 0.01);  // m
  EXPECT_LE(run.epochs.back().error, 0.02);      // m, 5 minutes later
  for (const Epoch& e : run.epochs) {
    if (e.since > kEventTime) {
      EXPECT_EQ(e.code, 0) << e.since;
    }
  }

  Options off;
  off.shotgun = 0;
  off.last = kEventTime + 5.0;
  const CheckRun quiet = Process(set, off);
  const Epoch* quiet_hit = quiet.At(kEventTime);
  ASSERT_NE(quiet_hit, nullptr);
  EXPECT_EQ(quiet_hit->code, kChecksRestart);
  EXPECT_EQ(quiet.restarts, 0);
  EXPECT_EQ(Count(quiet, kEventTime, "Filter Reset."), 0);
  EXPECT_EQ(Count(quiet, kEventTime + 1.0, "Performing a Filter RESTART"), 0);
}

}  // namespace
