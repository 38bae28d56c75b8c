// KAR control on hand-made epochs: which trigger engages and with which
// message, the far flag and its veto, the waiting state, high residuals,
// the loss of lock a manual request induces, the USERKAR windows, and the
// state and message each driver result leaves. The epochs are those of the
// driver's fixture: 8 GPS satellites (7 double differences), 1 s data, a
// 3 km baseline, a unit geometry and a 0.1 m position deviation, so that
// Init_rtp_otf accepts an epoch unless a case takes satellites away.
#include "legacy/kar/kar_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/filter/kar_readouts.h"
#include "legacy/kar/kar_driver.h"
#include "tests/legacy/kar/kar_drive_fixture.h"

namespace legacy_test {
namespace {

constexpr double kT = 100.0;            // s of week, the epoch of every single case
constexpr double kKarDistance = 15000;  // m, KAR_DISTANCE's single-frequency default
constexpr std::int32_t kAll = 7;        // the fixture's non-base satellites

class KarControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = DriverContext();
    ASSERT_NE(c_, nullptr);
    proc_settings& s = c_->settings;
    s.kar_mode = 2;
    s.kar_distance = kKarDistance;
    s.dop_tol = 100.0;
    s.carrier_rms_tol_in_use = 0.05f;  // cycles
    s.code_rms_tol = 5.0f;             // m
    c_->otf.kar_sat_threshold = 3;     // KAR_MAXSV
    c_->lists.kinematic = 1;
    c_->lists.solutions_written = 1;  // past the first epoch
    SetDriveEpoch(*c_, kT);
    reset_kar_state(*c_);
  }

  // The remote `metres` from the master (the fixture's 3 km at the start).
  void SetBaseline(double metres) { c_->remote.pos[1] = c_->master.pos[1] + metres; }
  void AddRequest(double time, std::int32_t direction) {
    proc_settings& s = c_->settings;
    s.user_kar[s.user_kar_count++] = {time, direction, 0};
  }
  std::int32_t At(double t, std::int32_t ncont = kAll, std::int32_t nslipped = 0) {
    SetDriveEpoch(*c_, t);
    return kar_control(*c_, ncont, nslipped);
  }
  int Count(const std::string& text) const { return reports().Count(text); }
  // The messages but the buffer's "Allocated ... for KAR".
  std::vector<std::string> Reasons() const {
    std::vector<std::string> out;
    for (const std::string& m : reports().log->All()) {
      if (m.rfind("Allocated ", 0) != 0) out.push_back(m);
    }
    return out;
  }
  const kar_control_state& kar() const { return c_->kar; }

  std::unique_ptr<LegacyContext> c_;
};

// Each branch of the engagement decision at one epoch of an idle KAR:
// whether it engages (KAR then runs: the driver buffers the epoch) and the
// message it leaves.
TEST_F(KarControlTest, EngagementTable) {
  struct Case {
    const char* name;
    std::function<void(LegacyContext&)> set;
    std::int32_t ncont, nslipped;
    bool engages;
    const char* message;  // the one message logged, or null for none
  };
  const auto automatic_off = [](LegacyContext& c) { c.settings.kar_mode = 0; };
  const auto do_kar_l1 = [](LegacyContext& c) { c.settings.do_kar_l1 = 1; };
  const auto first_static = [](LegacyContext& c) {
    c.settings.kar_static = 1;
    c.lists.solutions_written = 0;
  };
  const auto at_rest = [](LegacyContext& c) { c.lists.kinematic = 0; };
  const auto far_dop = [](LegacyContext& c) {  // far, a geometry that would engage
    c.kar.far = 1;
    c.remote.pos[1] = c.master.pos[1] + 20000.0;
    c.lists.kinematic = 0;
    c.output.prev_dd_dop = 50.0;
    c.output.dd_dop = 150.0;
  };
  const auto dop = [](double prev, double now, bool rest, double issue) {
    return [=](LegacyContext& c) {
      c.lists.kinematic = rest ? 0 : 1;
      c.output.prev_dd_dop = prev;
      c.output.dd_dop = now;
      c.settings.issue_kar_dop = {issue > 0.0 ? 1 : 0, issue};
    };
  };
  const auto minutes_ago = [](double seconds) {  // ISSUE_KAR_TIME 10 minutes
    return [=](LegacyContext& c) {
      c.settings.issue_kar_time = {1, 10.0};
      c.kar.last_time = kT - seconds;
    };
  };
  const char* kLoss = "KAR engaged due to total loss of lock";
  const char* kPoor = "KAR engaged due to poor satellite geometry";
  const char* kVeryPoor = "KAR engaged due to extremely poor satellite geometry";
  const char* kElapsed = "KAR engaged due to time elapsed";
  const Case cases[] = {
      {"KAR off", automatic_off, 0, 7, false, nullptr},
      {"DO_KAR_L1 with KAR off",
       [](LegacyContext& c) {
         c.settings.kar_mode = 0;
         c.settings.do_kar_l1 = 1;
       },
       kAll, 0, true, "DO_KAR_L1 command issued"},
      {"DO_KAR_L1", do_kar_l1, kAll, 0, true, "DO_KAR_L1 command issued"},
      {"KAR_STATIC, first epoch", first_static, kAll, 0, true,
       "KAR engaged at start of initial STATIC period"},
      {"KAR_STATIC, first epoch, fixed static",
       [&](LegacyContext& c) {
         first_static(c);
         c.settings.fixed_static = 1;
       },
       kAll, 0, false, nullptr},
      {"KAR_STATIC, first epoch, quick static",
       [&](LegacyContext& c) {
         first_static(c);
         c.settings.quick_static = 1;
       },
       kAll, 0, false, nullptr},
      {"KAR_STATIC, second epoch", [](LegacyContext& c) { c.settings.kar_static = 1; }, kAll, 0,
       false, nullptr},
      {"far, baseline now shorter", [](LegacyContext& c) { c.kar.far = 1; }, kAll, 0, true,
       "KAR engaged because distance became lower than tolerance"},
      {"far, still long: no other trigger is looked at", far_dop, 2, 5, false, nullptr},
      {"mode 3 ignores a loss of lock",
       [&](LegacyContext& c) {
         at_rest(c);
         c.settings.kar_mode = 3;
       },
       2, 5, false, nullptr},
      {"loss of lock at rest", at_rest, 2, 5, true, kLoss},
      {"loss of lock moving", nullptr, 2, 5, false, nullptr},
      {"loss of lock moving, KAR_STATIC", [](LegacyContext& c) { c.settings.kar_static = 1; }, 2, 5,
       true, kLoss},
      {"KAR_MAXSV continuous satellites are enough", at_rest, 3, 4, false, nullptr},
      {"few continuous, none slipped", at_rest, 2, 0, false, nullptr},
      {"ISSUE_KAR_DOP crossed at rest", dop(4.0, 6.0, true, 5.0), kAll, 0, true, kPoor},
      {"ISSUE_KAR_DOP from its threshold", dop(5.0, 6.0, true, 5.0), kAll, 0, true, kPoor},
      {"ISSUE_KAR_DOP already above", dop(6.0, 7.0, true, 5.0), kAll, 0, false, nullptr},
      {"ISSUE_KAR_DOP crossed moving", dop(4.0, 6.0, false, 5.0), kAll, 0, false, nullptr},
      {"DOP_TOL crossed at rest", dop(50.0, 150.0, true, 0.0), kAll, 0, true, kVeryPoor},
      {"DOP_TOL reached, not exceeded", dop(50.0, 100.0, true, 0.0), kAll, 0, false, nullptr},
      {"ISSUE_KAR_TIME elapsed", minutes_ago(601.0), kAll, 0, true, kElapsed},
      {"ISSUE_KAR_TIME just not elapsed", minutes_ago(600.0), kAll, 0, false, nullptr},
      {"ISSUE_KAR_TIME across the week", minutes_ago(100.0 - 604000.0), kAll, 0, true,
       kElapsed},  // 900 s after the last engagement, in the week before
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    if (k.set) k.set(*c_);
    EXPECT_EQ(kar_control(*c_, k.ncont, k.nslipped), 0) << GetLastErrorText();
    EXPECT_EQ(get_kar_state(*c_), k.engages ? kKarEngaged : kKarIdle);
    EXPECT_EQ(c_->kar_buffer.count, k.engages ? 2 : 0);  // record 0, then the driver's
    if (k.engages) {
      EXPECT_EQ(kar().last_time, kT);
    }
    EXPECT_EQ(Reasons(), k.message != nullptr ? std::vector<std::string>{k.message}
                                              : std::vector<std::string>{});
  }
}

// KAR off leaves the time of the last engagement unset; the first run
// takes its epoch's time even when nothing engages.
TEST_F(KarControlTest, FirstRunTakesTheEpochTime) {
  c_->settings.kar_mode = 0;
  EXPECT_EQ(At(kT), 0);
  EXPECT_EQ(kar().last_time, kNoKarYet);
  c_->settings.kar_mode = 2;
  EXPECT_EQ(At(kT + 1.0), 0);
  EXPECT_EQ(kar().last_time, kT + 1.0);
  EXPECT_EQ(At(kT + 2.0), 0);
  EXPECT_EQ(kar().last_time, kT + 1.0);
}

// Beyond KAR_DISTANCE DO_KAR_L1 is refused once with the veto; while the far
// flag is set it does not engage again, and KAR engages as soon as the
// baseline is shorter.
TEST_F(KarControlTest, FarFlagVetoesOnceThenEngagesWhenShorter) {
  c_->settings.do_kar_l1 = 1;
  SetBaseline(20000.0);
  EXPECT_EQ(At(kT), 0);
  EXPECT_EQ(Reasons(), (std::vector<std::string>{
                           "DO_KAR_L1 command issued",
                           "KAR cannot be engaged because base-remote separation is too large"}));
  EXPECT_EQ(kar().far, 1);
  EXPECT_EQ(kar().state, kKarIdle);
  EXPECT_EQ(c_->kar_store.records, nullptr);  // no attempt was started
  reports().log->Clear();
  for (double t = kT + 1.0; t < kT + 4.0; t += 1.0) EXPECT_EQ(At(t), 0);
  EXPECT_TRUE(Reasons().empty());
  EXPECT_EQ(kar().state, kKarIdle);
  SetBaseline(14000.0);
  EXPECT_EQ(At(kT + 4.0), 0);
  EXPECT_EQ(Reasons(),
            (std::vector<std::string>{"KAR engaged because distance became lower than tolerance"}));
  EXPECT_EQ(kar().far, 0);
  EXPECT_EQ(kar().state, kKarEngaged);
  EXPECT_EQ(kar().last_time, kT + 4.0);
}

// A user's request is never vetoed, in either KAR mode.
TEST_F(KarControlTest, RequestOnALongBaselineEngages) {
  for (std::int32_t mode : {2, 3}) {
    SCOPED_TRACE(mode);
    SetUp();
    c_->settings.kar_mode = mode;
    SetBaseline(20000.0);
    AddRequest(kT, 0);
    EXPECT_EQ(At(kT), 0);
    EXPECT_EQ(Reasons(), (std::vector<std::string>{"KAR engaged at user's request"}));
    EXPECT_EQ(kar().far, 0);
    EXPECT_EQ(kar().state, kKarEngaged);
  }
}

// An epoch Init_rtp_otf declines (too few double differences, or off the
// exact interval) leaves KAR waiting; the first epoch it accepts engages
// without a new trigger, and the driver first runs at the epoch after.
TEST_F(KarControlTest, WaitingUntilAnEpochIsAccepted) {
  struct Case {
    const char* name;
    std::int32_t states;  // of the declined epoch, base included
    std::int32_t exact;   // KAR_EXACT_INTERVAL
    double declined;      // s
  } cases[] = {{"3 double differences", 4, 0, kT}, {"off the interval", 8, 1, kT + 0.5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    c_->settings.do_kar_l1 = 1;
    c_->settings.kar_exact_interval = k.exact;
    SetDriveEpoch(*c_, k.declined);
    c_->lists.state_count = k.states;
    EXPECT_EQ(kar_control(*c_, k.states - 1, 0), 0);
    EXPECT_EQ(kar().state, kKarWaiting);
    EXPECT_EQ(kar().last_time, k.declined);
    EXPECT_EQ(Count("DO_KAR_L1 command issued"), 1);
    EXPECT_EQ(At(kT + 1.0), 0);
    EXPECT_EQ(kar().state, kKarEngaged);
    EXPECT_EQ(Count("DO_KAR_L1 command issued"), 1);
    EXPECT_EQ(kar().last_time, k.declined);  // no new engagement
    EXPECT_EQ(c_->kar_buffer.count, 1);      // record 0 alone: the driver did not run
    EXPECT_DOUBLE_EQ(c_->kar_buffer.engage_time, kT + 1.0);
    EXPECT_EQ(At(kT + 2.0), 0);
    EXPECT_EQ(c_->kar_buffer.count, 2);
  }
}

// Carrier or code residuals at their tolerance drop the engagement of this
// epoch only.
TEST_F(KarControlTest, HighResidualsDropTheEngagementOfOneEpoch) {
  const char* kHigh = "KAR not initialized on this epoch due to high residuals";
  struct Case {
    int field;
    double value;
  } cases[] = {{0, 0.06}, {2, 5.0}};  // carrier cycles above 0.05, code m at 5.0
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    SetUp();
    c_->settings.do_kar_l1 = 1;
    c_->kar.last_time = 50.0;
    c_->dd_resid_table[3].field[k.field] = k.value;
    EXPECT_EQ(At(kT), 0);
    EXPECT_STREQ(GetLastErrorText(), kHigh);
    EXPECT_EQ(Count(kHigh), 1);
    EXPECT_EQ(kar().state, kKarIdle);
    EXPECT_EQ(kar().last_time, 50.0);
    c_->dd_resid_table[3].field[k.field] = 0.0;
    EXPECT_EQ(At(kT + 1.0), 0);
    EXPECT_EQ(kar().state, kKarEngaged);
    EXPECT_EQ(Count("DO_KAR_L1 command issued"), 2);
  }
}

// Two requests in one window engage twice in one epoch; KAR_MANUAL_RESET
// induces one loss of lock for them: every non-base satellite's slip
// counter + 1 and 1e10 added once to its ambiguity variance. Without a
// request among the reasons it induces none.
TEST_F(KarControlTest, ManualResetInducesOneLossOfLockForTwoRequests) {
  const char* kInduce = "Inducing loss of lock for manual KAR engage";
  c_->settings.kar_manual_reset = 1;
  AddRequest(kT - 30.0, 0);
  AddRequest(kT - 10.0, 2);
  double** P = c_->matrices.P.get();
  for (int i = 1; i < 8; ++i) P[6 + i][6 + i] = 4.0;
  EXPECT_EQ(At(kT), 0);
  EXPECT_EQ(Count("KAR engaged at user's request"), 2);
  EXPECT_EQ(Count(kInduce), 1);
  EXPECT_EQ(c_->settings.user_kar[0].used, 1);
  EXPECT_EQ(c_->settings.user_kar[1].used, 1);
  EXPECT_EQ(kar().state, kKarEngaged);
  const channel_rec* ch = c_->tables.channels.get();
  EXPECT_EQ(ch[1].slip_count, 0);  // the base
  for (std::uint32_t prn = 2; prn <= kDriveSatellites; ++prn) EXPECT_EQ(ch[prn].slip_count, 1);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(P[6 + i][6 + i], 4.0 + 1.0e10);
  EXPECT_EQ(P[6][6], c_->matrices.P.get()[6][6]);

  SetUp();
  c_->settings.kar_manual_reset = 1;
  c_->settings.do_kar_l1 = 1;
  EXPECT_EQ(At(kT), 0);
  EXPECT_EQ(kar().state, kKarEngaged);
  EXPECT_EQ(Count(kInduce), 0);
  EXPECT_EQ(c_->tables.channels[2].slip_count, 0);
}

// A request at T holds for T <= t < T + 60 s forward and T - 60 s < t <= T in
// reverse, in the directions it names; it fires once.
TEST_F(KarControlTest, UserRequestWindows) {
  struct Case {
    std::int32_t direction;  // 0 FORWARD, 1 REVERSE, 2 BOTH
    std::int32_t reverse;
    double t;  // s after the request's time
    bool fires;
  } cases[] = {
      {0, 0, -0.1, false},  {0, 0, 0.0, true},  {0, 0, 59.9, true},  {0, 0, 60.0, false},
      {2, 0, 0.0, true},    {1, 0, 0.0, false}, {1, 1, 0.0, true},   {1, 1, -59.9, true},
      {1, 1, -60.0, false}, {1, 1, 0.1, false}, {2, 1, -10.0, true}, {0, 1, -10.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.direction << " " << k.reverse << " " << k.t);
    SetUp();
    c_->settings.kar_mode = 3;
    c_->settings.reverse = k.reverse;
    AddRequest(kT, k.direction);
    EXPECT_EQ(At(kT + k.t), 0);
    EXPECT_EQ(Count("KAR engaged at user's request"), k.fires ? 1 : 0);
    EXPECT_EQ(kar().state, k.fires ? kKarEngaged : kKarIdle);
    EXPECT_EQ(c_->settings.user_kar[0].used, k.fires ? 1 : 0);
    if (!k.fires) continue;
    // Idle again (a KAR that passed): a later epoch in the window does not fire it again.
    c_->kar.state = kKarIdle;
    EXPECT_EQ(At(kT + k.t / 2.0), 0);
    EXPECT_EQ(Count("KAR engaged at user's request"), 1);
    EXPECT_EQ(kar().state, kKarIdle);
  }
}

// In automatic mode the time trigger, elapsed or not, keeps the request list
// from being looked at; on request only it has no say.
TEST_F(KarControlTest, IssueKarTimeIgnoresRequests) {
  for (std::int32_t mode : {2, 3}) {
    SCOPED_TRACE(mode);
    SetUp();
    c_->settings.kar_mode = mode;
    c_->settings.issue_kar_time = {1, 10.0};
    c_->kar.last_time = kT - 1.0;
    AddRequest(kT, 0);
    EXPECT_EQ(At(kT), 0);
    EXPECT_EQ(Count("KAR engaged at user's request"), mode == 3 ? 1 : 0);
    EXPECT_EQ(c_->settings.user_kar[0].used, mode == 3 ? 1 : 0);
    EXPECT_EQ(kar().state, mode == 3 ? kKarEngaged : kKarIdle);
  }
}

// A trigger while engaged does not restart the attempt: it only moves the
// time of the last engagement, silently, and the driver runs on.
TEST_F(KarControlTest, TriggerWhileEngagedKeepsTheAttempt) {
  c_->settings.do_kar_l1 = 1;
  ASSERT_EQ(At(kT), 0);
  ASSERT_EQ(kar().state, kKarEngaged);
  reports().log->Clear();
  c_->lists.kinematic = 0;
  EXPECT_EQ(At(kT + 1.0, 2, 5), 0);  // a total loss of lock
  EXPECT_TRUE(Reasons().empty());
  EXPECT_EQ(kar().last_time, kT + 1.0);
  EXPECT_EQ(kar().state, kKarEngaged);
  EXPECT_DOUBLE_EQ(c_->kar_buffer.engage_time, kT);
  EXPECT_EQ(c_->kar_buffer.count, 3);
}

bool g_refuse = false;
bool Grant() { return !g_refuse; }

// The driver's results on the fixture's engaged attempt: each leaves KAR
// engaged with its message (none for an epoch not searched). DD_DOP of the
// 7 double differences with carrier rows s e1, s e2, s e3 and four zero
// rows: the trace of 0.5 (I + J/5) / s^2 (the 3 x 3 block of the inverse
// correlation 2 (I - J/8)), 1.8 at s = 1 and 180 at s = 0.1.
TEST_F(KarControlTest, DriverResultsKeepKarEngagedWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(LegacyContext&)> set;  // after the engagement at kT
    double t;
    const char* message;
  } cases[] = {
      {"2 not searched", nullptr, kT + 1.0, nullptr},
      // 3 km: 2.0 x 3 x 0.1 + 8 = 8.6 minutes.
      {"3 more time", [](LegacyContext& c) { c.settings.kar_min_add = 2.0; }, kT + 30.0,
       "  KAR unsuccessful, not enough time has elapsed (need 8.60 minutes)"},
      {"1 few satellites",
       [](LegacyContext& c) {
         c.settings.kar_min_time[0] = 0.0f;
         c.lists.state_count = 4;
       },
       kT + 30.0, "  KAR unsuccessful, less than 5 satellites"},
      {"6 DD_DOP",
       [](LegacyContext& c) {
         c.settings.kar_min_time[0] = 0.0f;
         for (int r = 0; r < 3; ++r) c.matrices.H_phase.get()[r][r] = 0.1;  // DD_DOP 180
       },
       kT + 30.0, "  KAR unsuccessful, DD_DOP too high"},
      {"7 deviation",
       [](LegacyContext& c) {
         c.settings.kar_min_time[0] = 0.0f;
         for (int j = 0; j < 3; ++j) c.matrices.P.get()[j][j] = 0.06;  // 0.42 m above 0.4 m
       },
       kT + 30.0, "  KAR unsuccessful, position standard deviation too high"},
      {"8 restarted", [](LegacyContext& c) { c.kar_buffer.count = 1799; }, kT + 1800.0,
       "  KAR unsuccessful, too much time has elapsed, restarting..."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    c_->settings.do_kar_l1 = 1;
    ASSERT_EQ(At(kT), 0);
    ASSERT_EQ(kar().state, kKarEngaged);
    SetDriveEpoch(*c_, k.t);
    if (k.set) k.set(*c_);
    reports().log->Clear();
    EXPECT_EQ(kar_control(*c_, kAll, 0), 0);
    EXPECT_EQ(kar().state, kKarEngaged);
    if (k.message == nullptr) {
      EXPECT_TRUE(reports().log->All().empty());
      continue;
    }
    EXPECT_EQ(Count(k.message), 1);
    EXPECT_EQ(reports().log->All().back(), k.message);  // after the driver's own lines
    if (k.name[0] == '3') {  // formatted into the last-error text, then logged
      EXPECT_STREQ(GetLastErrorText(), k.message);
    }
  }
}

// A refused epoch buffer ends the call with -1 and the text, the state as it
// was: idle at an engagement, waiting while it waits.
TEST_F(KarControlTest, RefusedBufferIsAnErrorStateUnchanged) {
  c_->seams.grant_allocation = Grant;
  c_->settings.do_kar_l1 = 1;
  g_refuse = true;
  EXPECT_EQ(At(kT), -1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory for OTF list");
  EXPECT_EQ(kar().state, kKarIdle);

  g_refuse = false;
  SetDriveEpoch(*c_, kT + 1.0);
  c_->lists.state_count = 4;  // declined: waiting
  EXPECT_EQ(kar_control(*c_, 3, 0), 0);
  EXPECT_EQ(kar().state, kKarWaiting);
  g_refuse = true;
  EXPECT_EQ(At(kT + 2.0), -1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory for OTF list");
  EXPECT_EQ(kar().state, kKarWaiting);
  g_refuse = false;
}

}  // namespace
}  // namespace legacy_test
