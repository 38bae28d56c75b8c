// The engagement test on a hand-built baseline (the read-out tests' sky: six
// GPS satellites, a master 1.8 km from the remote): the reasons in their
// order, the refusals for distance and residuals and their waits, the
// states of a start that has to wait or fails, an engaged baseline that a
// new reason does not restart, the driver's failure, the user's requests by
// direction, with RESET and once per run, and the unallocated object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/kar/kar.h"
#include "engine/settings/cfg_options.h"
#include "engine/static/fixed_static.h"
#include "gnss/math/vec3.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"

namespace {

using readout_test::g_messages;
using readout_test::Vec3;

constexpr double kT0 = 345600.0;  // s of week of the first test epoch
constexpr std::int32_t kWeek = 2400;
constexpr std::uint32_t kAuto = 2;      // KAR mode: automatic
constexpr std::uint32_t kUserOnly = 3;  // KAR mode: user requests only

constexpr const char* kLossOfLock = "*** KAR engaged due to total loss of lock";

class KarEngagement : public readout_test::Sky {
 public:
  using Sky::ctx_;
  using Sky::data_;
  using Sky::filter_;
  void SetUp() override { Make(1); }

  // A fresh sky of `masters` baselines, each with the six satellites, and a
  // KAR object allocated for it: automatic KAR, KAR_DISTANCE 15 km, DOP_TOL
  // 100; nothing engages by itself.
  void Make(std::int32_t masters) {
    if (built_) {
      kar_.Free();
      FreeDataArrays(*data_);
    }
    built_ = true;
    Build(masters);
    kar_.Reset();
    kar_.Link(readout_test::Record, data_, filter_, nullptr, nullptr);
    ProcSettings& s = ctx_->settings;
    s.Clear();
    s.karEpochFilter = 1.0;
    s.karMaxTime = 30.0;
    s.karEpochSize[0] = s.karEpochSize[1] = 30;
    s.karMinTime[0] = 8.0f;
    s.karMaxDop = 10.0f;
    s.karCube[0] = s.karCube[1] = 0.8f;
    s.karMode = kAuto;
    s.karDistance = 15000.0;
    s.dopTol = 100.0;
    s.userKarCount = 0;
    ASSERT_EQ(kar_.Allocate(kKarModeBuffered, 0, 0, 1000), 0) << kar_.failure.text;
    for (std::int32_t b = 0; b < masters; ++b) SetBaseline(b, {3, 5, 7, 9, 11, 13});
    FilterTestAccess::Validity(*filter_) |= kCxPlusValid;
    FilterTestAccess::Repair(*filter_).lastResetTime = -1000.0;
    filter_->GetGroup(MEAS_PHASE)->failed = 0;
    for (int k = 0; k < 3; ++k) FilterTestAccess::CxPlusAt(*filter_, k, k) = 1e-4;
    data_->week = kWeek;
    data_->epochTime = kT0;
    data_->epochsProcessed = 10;
    data_->ddDop = data_->prevDdDop = 3.0;
    data_->baselines[0].kinematic = 1;
    fixed_.Reset();
    g_messages.clear();
  }
  void SetBaseline(std::int32_t b, const std::vector<std::int32_t>& prns) {
    SetSats(b, prns, 7 + 24 * b);
    BaselineData& bl = data_->baselines[b];
    bl.remoteFirstState = 0;
    for (StationData* st : {bl.master, bl.remote})
      for (std::int32_t prn : prns) {
        st->obs[prn].prn = prn;
        st->obs[prn].l1Carrier = 1000.25 * prn;
        st->obs[prn].l2Carrier = -500.5 * prn;
      }
  }
  // The master `km` from the remote along east.
  void SetMasterKm(double km) {
    const Vec3 x = readout_test::RemotePos(), e = readout_test::East();
    Place(data_->masters[0],
          {x[0] + 1000.0 * km * e[0], x[1] + 1000.0 * km * e[1], x[2] + 1000.0 * km * e[2]});
  }
  // One engagement test at kT0 + dt of every baseline; the messages sent.
  std::vector<std::string> At(double dt, std::int32_t lostFix = 0, std::int32_t expect = 0) {
    g_messages.clear();
    data_->epochTime = kT0 + dt;
    EXPECT_EQ(kar_.CheckEngagement(nullptr, lostFix, Cover()), expect) << kar_.failure.text;
    return g_messages;
  }
  // The fixed-static sessions at the current epoch, as the epoch road hands
  // them to the engagement test.
  FixedSessionCover Cover() const { return fixed_.CoverAt(data_->epochTime); }
  KarBaseline& Block(std::int32_t b = 0) { return KarTestAccess::Baselines(kar_)[b]; }
  // A completed fixed-static session over [kT0 - 100, kT0 + 100].
  void CompletedSession(std::int32_t reapplied) {
    session_ = FixedStaticSession{};
    session_.state = kFixedSessionCompleted;
    session_.start = kT0 - 100.0;
    session_.end = kT0 + 100.0;
    session_.reapplied = reapplied;
    session_.result.type = TALVO_RESULT_FIXED_STATIC;
    fixed_.sessions = &session_;
    fixed_.sessionCount = 1;
    ctx_->settings.fixedStatic = 1;
  }

  bool built_ = false;
  CKar kar_{ctx_->settings, ctx_->failure};
  EngineDllImports imports_;
  CFixed fixed_{ctx_->settings, ctx_->filter, ctx_->failure, imports_};
  FixedStaticSession session_{};
};

using Texts = std::vector<std::string>;

// Each reason with the later reasons also true: the first in the order
// engages with its text and starts the buffer (state 1, the engage time
// now).
TEST_F(KarEngagement, ReasonsInTheirOrder) {
  struct Case {
    const char* name;
    void (*arrange)(KarEngagement&);
    std::int32_t lostFix;
    Texts texts;
  };
  const Case cases[] = {
      {"DO_KAR_L1 before start-up",
       [](KarEngagement& t) {
         t.ctx_->settings.doKarL1 = 1;
         t.ctx_->settings.karStatic = 1;
         t.data_->epochsProcessed = 0;
       },
       1,
       {"*** DO_KAR_L1 command issued"}},
      {"start-up, moving",
       [](KarEngagement& t) {
         t.ctx_->settings.karStatic = 1;
         t.data_->epochsProcessed = 0;
         t.Block().distanceWait = 1;
       },
       1,
       {"*** KAR engaged at start-up"}},
      {"start-up, static",
       [](KarEngagement& t) {
         t.ctx_->settings.karStatic = 1;
         t.data_->epochsProcessed = 0;
         t.data_->baselines[0].kinematic = 0;
       },
       1,
       {"*** KAR engaged at start of initial STATIC period"}},
      {"distance dropped",
       [](KarEngagement& t) {
         t.Block().distanceWait = 1;
         t.Block().residualWait = 1;
       },
       1,
       {"*** KAR now engaged because distance became lower than tolerance"}},
      {"residuals acceptable",
       [](KarEngagement& t) {
         t.Block().residualWait = 1;
         FilterTestAccess::Repair(*t.filter_).lastResetTime = kT0;
       },
       1,
       {"*** KAR now engaged because residuals became acceptable"}},
      {"filter reset at this epoch",
       [](KarEngagement& t) { FilterTestAccess::Repair(*t.filter_).lastResetTime = kT0; },
       1,
       {"*** KAR enaged due to occurance of filter reset"}},
      {"filter reset, static, a session re-applied 3 times",
       [](KarEngagement& t) {
         FilterTestAccess::Repair(*t.filter_).lastResetTime = kT0;
         t.data_->baselines[0].kinematic = 0;
         t.CompletedSession(3);
       },
       0,
       {"*** KAR enaged due to occurance of filter reset"}},
      {"loss of lock",
       [](KarEngagement& t) {
         t.data_->prevDdDop = 3.0;
         t.data_->ddDop = 200.0;
       },
       1,
       {kLossOfLock}},
      {"loss of lock, static with KAR_STATIC",
       [](KarEngagement& t) {
         t.data_->baselines[0].kinematic = 0;
         t.ctx_->settings.karStatic = 1;
       },
       1,
       {kLossOfLock}},
      {"ISSUE_KAR_DOP crossing before DOP_TOL",
       [](KarEngagement& t) {
         t.ctx_->settings.issueKarDop = 1;
         t.ctx_->settings.issueKarDopValue = 5.0;
         t.ctx_->settings.dopTol = 6.0;
         t.data_->prevDdDop = 5.0;  // not above: a crossing
         t.data_->ddDop = 7.0;
       },
       0,
       {"*** KAR engaged due to poor satellite geometry"}},
      {"DOP_TOL crossing",
       [](KarEngagement& t) {
         t.ctx_->settings.issueKarDop = 1;
         t.ctx_->settings.issueKarDopValue = 5.0;  // already above before
         t.ctx_->settings.dopTol = 6.0;
         t.data_->prevDdDop = 5.5;
         t.data_->ddDop = 6.5;
       },
       0,
       {"*** KAR engaged due to extremely poor satellite geometry"}},
      {"loss of lock on a static baseline without KAR_STATIC: on time only",
       [](KarEngagement& t) {
         t.data_->baselines[0].kinematic = 0;
         t.data_->prevDdDop = 3.0;
         t.data_->ddDop = 200.0;
         t.ctx_->settings.issueKarTime = 1;
         t.ctx_->settings.issueKarTimeValue = 0.1;  // 6 s
         t.Block().seen = 1;
         t.Block().engageOnTimeRef = kT0 - 7.0;
       },
       1,
       {"*** KAR engaged on time"}},
      {"user request with RESET in user-only mode",
       [](KarEngagement& t) {
         t.ctx_->settings.karMode = kUserOnly;
         t.ctx_->settings.userKarCount = 1;
         t.ctx_->settings.userKar[0] = {kT0 - 59.0, 0, 1, 0};
       },
       1,
       {"*** KAR engaged at user's request", "$$$ Issuing filter reset at user's request"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(1);
    // The first call marks the baseline seen: its time reference is kT0.
    c.arrange(*this);
    const std::int32_t pending = data_->resetPending;
    EXPECT_EQ(At(0.0, c.lostFix), c.texts);
    EXPECT_EQ(Block().state, kKarEngaged);
    EXPECT_EQ(Block().engageTime, kT0);
    EXPECT_EQ(Block().epochsBuffered, 1);
    EXPECT_EQ(data_->resetPending - pending, c.texts.size() == 2 ? 1 : 0);
  }
}

// Conditions that give no engagement.
TEST_F(KarEngagement, NoReason) {
  struct Case {
    const char* name;
    void (*arrange)(KarEngagement&);
    std::int32_t lostFix;
  };
  const Case cases[] = {
      {"nothing", [](KarEngagement&) {}, 0},
      {"start-up of a static baseline on a completed session",
       [](KarEngagement& t) {
         t.ctx_->settings.karStatic = 1;
         t.data_->epochsProcessed = 0;
         t.data_->baselines[0].kinematic = 0;
         t.CompletedSession(0);
       },
       1},  // the later loss of lock is not examined
      {"filter reset on a completed session re-applied twice",
       [](KarEngagement& t) {
         FilterTestAccess::Repair(*t.filter_).lastResetTime = kT0;
         t.data_->baselines[0].kinematic = 0;
         t.CompletedSession(2);
       },
       1},
      {"filter reset in user-only mode",
       [](KarEngagement& t) {
         t.ctx_->settings.karMode = kUserOnly;
         FilterTestAccess::Repair(*t.filter_).lastResetTime = kT0;
       },
       1},
      {"residual wait while the phase group still fails",
       [](KarEngagement& t) {
         t.Block().residualWait = 1;
         t.filter_->GetGroup(MEAS_PHASE)->failed = 1;
       },
       0},
      {"DD_DOP already above before",
       [](KarEngagement& t) {
         t.ctx_->settings.dopTol = 6.0;
         t.data_->prevDdDop = 6.5;
         t.data_->ddDop = 7.0;
       },
       0},
      {"DD_DOP crossing on a static baseline without KAR_STATIC",
       [](KarEngagement& t) {
         t.data_->baselines[0].kinematic = 0;
         t.ctx_->settings.dopTol = 6.0;
         t.data_->ddDop = 7.0;
       },
       0},
      {"DD_DOP not a number", [](KarEngagement& t) { t.data_->ddDop = std::nan(""); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(1);
    c.arrange(*this);
    const std::int32_t state = Block().state;
    EXPECT_EQ(At(0.0, c.lostFix), Texts{});
    EXPECT_EQ(Block().state, state);
    EXPECT_EQ(Block().epochsBuffered, 0);
  }
}

TEST_F(KarEngagement, OnTimeCountsFromTheFirstSightAndTheLastEngagement) {
  ctx_->settings.issueKarTime = 1;
  ctx_->settings.issueKarTimeValue = 2.0;  // minutes
  EXPECT_EQ(At(0.0), Texts{});             // seen: the reference is kT0
  EXPECT_EQ(At(120.0), Texts{});           // not more than 2 minutes
  EXPECT_EQ(At(121.0), Texts{"*** KAR engaged on time"});
  EXPECT_EQ(Block().engageOnTimeRef, kT0 + 121.0);
}

TEST_F(KarEngagement, DistanceAndResidualRefusalsWaitForTheirCondition) {
  // 1.8 km from the master over a 1 km limit: refused, waiting.
  ctx_->settings.karDistance = 1000.0;
  const double d =
      EcefDistance(data_->masters[0].pos->ecef, data_->remotes[0].pos->ecef) / 1000.0;  // km
  char note[160];
  std::snprintf(note, sizeof note,
                "Note: KAR cannot be engaged at this distance (%.1f km) on baseline BL1", d);
  EXPECT_EQ(At(0.0, 1), (Texts{kLossOfLock, note}));
  EXPECT_EQ(Block().distanceWait, 1);
  EXPECT_EQ(Block().state, kKarIdle);
  // Still too far and no reason: nothing, still waiting.
  EXPECT_EQ(At(1.0, 0), Texts{});
  EXPECT_EQ(Block().distanceWait, 1);
  // Closer than the limit: the wait engages.
  SetMasterKm(0.5);
  EXPECT_EQ(At(2.0, 0), Texts{"*** KAR now engaged because distance became lower than tolerance"});
  EXPECT_EQ(Block().distanceWait, 0);
  EXPECT_EQ(Block().state, kKarEngaged);

  // The refusal is made only while no wait is set: a new reason during the
  // wait engages even beyond the limit.
  Make(1);
  ctx_->settings.karDistance = 1000.0;
  Block().distanceWait = 1;
  EXPECT_EQ(At(0.0, 1), Texts{kLossOfLock});
  EXPECT_EQ(Block().state, kKarEngaged);

  // High residuals refuse an engagement and wait for acceptable ones.
  Make(1);
  filter_->GetGroup(MEAS_PHASE)->failed = 1;
  EXPECT_EQ(At(0.0, 1),
            (Texts{kLossOfLock, "Note: KAR not initialized on this epoch due to high residuals"}));
  EXPECT_EQ(Block().residualWait, 1);
  EXPECT_EQ(Block().state, kKarIdle);
  EXPECT_EQ(At(1.0), Texts{});  // still failing: nothing
  filter_->GetGroup(MEAS_PHASE)->failed = 0;
  EXPECT_EQ(At(2.0), Texts{"*** KAR now engaged because residuals became acceptable"});
  EXPECT_EQ(Block().residualWait, 0);
  EXPECT_EQ(Block().state, kKarEngaged);
}

TEST_F(KarEngagement, UserRequestsByDirectionOncePerRunAndOverTheDistanceLimit) {
  ctx_->settings.karDistance = 1000.0;  // the baseline is too far for every other reason
  ctx_->settings.userKarCount = 4;
  ctx_->settings.userKar[0] = {kT0 + 10.0, 0, 0, 0};  // FORWARD
  ctx_->settings.userKar[1] = {kT0 + 10.0, 2, 0, 0};  // BOTH, the same time
  ctx_->settings.userKar[2] = {kT0 + 10.0, 1, 0, 0};  // REVERSE
  ctx_->settings.userKar[3] = {kT0 + 70.0, 0, 0, 0};  // FORWARD, 60 s later
  EXPECT_EQ(At(9.0), Texts{});                        // before the first
  const Texts two{"*** KAR engaged at user's request", "*** KAR engaged at user's request"};
  EXPECT_EQ(At(10.0), two);  // both forward-fitting entries fire, each once
  EXPECT_EQ(Block().state, kKarEngaged);
  EXPECT_EQ(ctx_->settings.userKar[0].zero, 1);
  EXPECT_EQ(ctx_->settings.userKar[1].zero, 1);
  EXPECT_EQ(ctx_->settings.userKar[2].zero, 0);
  EXPECT_EQ(data_->resetPending, 0);  // no RESET asked
  // The last entry's window: less than 60 s after its time, only when idle.
  Block().state = kKarIdle;
  EXPECT_EQ(At(130.0), Texts{});
  EXPECT_EQ(ctx_->settings.userKar[3].zero, 0);
  EXPECT_EQ(At(129.9), Texts{"*** KAR engaged at user's request"});

  // Reverse processing: FORWARD is ignored, REVERSE and BOTH fire up to 60 s
  // before their time.
  Make(1);
  ctx_->settings.direction = 1;
  ctx_->settings.userKarCount = 3;
  ctx_->settings.userKar[0] = {kT0 + 10.0, 0, 0, 0};
  ctx_->settings.userKar[1] = {kT0 + 10.0, 2, 0, 0};
  ctx_->settings.userKar[2] = {kT0 + 10.0, 1, 0, 0};
  EXPECT_EQ(At(11.0), Texts{});  // after the time in a reverse run: not yet
  EXPECT_EQ(At(-49.0), two);
  EXPECT_EQ(ctx_->settings.userKar[0].zero, 0);
  Block().state = kKarIdle;
  EXPECT_EQ(At(-48.0), Texts{});  // used: once per run
}

TEST_F(KarEngagement, StatesOfAStartThatWaitsOrFails) {
  // Too few satellites: waiting (-1), started when there are enough.
  SetBaseline(0, {3, 5, 7, 9});
  EXPECT_EQ(At(0.0, 1),
            (Texts{kLossOfLock, "*** Too few satellites right now, KAR will be engaged soon"}));
  EXPECT_EQ(Block().state, kKarWaitingToStart);
  EXPECT_EQ(At(1.0), Texts{});  // still too few: waiting on
  EXPECT_EQ(Block().state, kKarWaitingToStart);
  SetBaseline(0, {3, 5, 7, 9, 11, 13});
  EXPECT_EQ(At(2.0),
            Texts{"*** KAR now engaging as there are enough satellites (and on proper interval)"});
  EXPECT_EQ(Block().state, kKarEngaged);
  EXPECT_EQ(Block().engageTime, kT0 + 2.0);

  // Off the exact interval: waiting too.
  Make(1);
  ctx_->settings.karExactInterval = 1;
  EXPECT_EQ(At(0.5, 1), (Texts{kLossOfLock, "*** not on interval, KAR will engage soon"}));
  EXPECT_EQ(Block().state, kKarWaitingToStart);

  // A buffer that cannot start (no room in it): -2 and 1 with the reason;
  // the next call starts over.
  Make(1);
  const std::int32_t capacity = KarTestAccess::DriverCapacity(kar_);
  KarTestAccess::DriverCapacity(kar_) = 0;
  EXPECT_EQ(At(0.0, 1, 1), Texts{kLossOfLock});
  EXPECT_STREQ(kar_.failure.text, "Data array not allcoated");
  EXPECT_EQ(Block().state, kKarStartFailed);
  EXPECT_EQ(At(1.0, 0, 1),
            Texts{"*** KAR starting over on baseline BL1 due to some previous failure"});
  EXPECT_EQ(Block().state, kKarStartFailed);
  KarTestAccess::DriverCapacity(kar_) = capacity;
  EXPECT_EQ(
      At(2.0),
      (Texts{"*** KAR starting over on baseline BL1 due to some previous failure",
             "*** KAR now engaging as there are enough satellites (and on proper interval)"}));
  EXPECT_EQ(Block().state, kKarEngaged);
}

TEST_F(KarEngagement, AnEngagedBaselineIsDrivenNotRestarted) {
  EXPECT_EQ(At(0.0, 1), Texts{kLossOfLock});
  ASSERT_EQ(Block().state, kKarEngaged);
  // Another loss of lock while engaged: no text, no new start; the driver
  // buffers the epoch.
  EXPECT_EQ(At(1.0, 1), Texts{});
  EXPECT_EQ(Block().state, kKarEngaged);
  EXPECT_EQ(Block().engageTime, kT0);
  EXPECT_EQ(Block().epochsBuffered, 2);
  // A driver failure sends its text and leaves the baseline waiting; the
  // next call starts it again.
  FilterTestAccess::Validity(*filter_) &= ~kCxPlusValid;
  EXPECT_EQ(At(2.0), Texts{"Internal error: Covariance data not available for OTF"});
  EXPECT_EQ(Block().state, kKarWaitingToStart);
  FilterTestAccess::Validity(*filter_) |= kCxPlusValid;
  EXPECT_EQ(At(3.0),
            Texts{"*** KAR now engaging as there are enough satellites (and on proper interval)"});
  EXPECT_EQ(Block().engageTime, kT0 + 3.0);
  EXPECT_EQ(Block().epochsBuffered, 1);
}

TEST_F(KarEngagement, SeveralBaselinesEachWithItsLineAndTheFirstFailureEnds) {
  Make(2);
  data_->baselines[1].kinematic = 1;
  const BaselineData& b2 = data_->baselines[1];
  const double d = EcefDistance(b2.master->pos->ecef, b2.remote->pos->ecef) / 1000.0;  // km
  char line[200];
  // Position accuracy: the root of three variances of 1e-4 m^2.
  std::snprintf(line, sizeof line,
                "  KAR engaged on baseline BL2 at distance of %.1f km and PosAccuracy of 0.017 m",
                d);
  const double d1 =
      EcefDistance(data_->baselines[0].master->pos->ecef, data_->remotes[0].pos->ecef) / 1000.0;
  char line1[200];
  std::snprintf(line1, sizeof line1,
                "  KAR engaged on baseline BL1 at distance of %.1f km and PosAccuracy of 0.017 m",
                d1);
  EXPECT_EQ(At(0.0, 1), (Texts{kLossOfLock, line1, kLossOfLock, line}));
  EXPECT_EQ(Block(0).state, kKarEngaged);
  EXPECT_EQ(Block(1).state, kKarEngaged);
  EXPECT_EQ(kar_.IsActive(nullptr), 1);

  // The first baseline's failed start ends the call: the second is not
  // examined.
  Make(2);
  data_->baselines[1].kinematic = 1;
  const std::int32_t capacity = KarTestAccess::DriverCapacity(kar_);
  KarTestAccess::DriverCapacity(kar_) = 0;
  EXPECT_EQ(At(0.0, 1, 1), (Texts{kLossOfLock, line1}));
  EXPECT_EQ(Block(0).state, kKarStartFailed);
  EXPECT_EQ(Block(1).state, kKarIdle);
  EXPECT_EQ(Block(1).seen, 0);
  // One baseline asked for alone.
  KarTestAccess::DriverCapacity(kar_) = capacity;
  EXPECT_EQ(kar_.CheckEngagement(&data_->baselines[1], 1, Cover()), 0);
  EXPECT_EQ(Block(1).state, kKarEngaged);
}

TEST_F(KarEngagement, UnallocatedObjectAnswersOneEveryCall) {
  kar_.Free();
  g_messages.clear();
  EXPECT_EQ(kar_.CheckEngagement(nullptr, 1, Cover()), 1);
  EXPECT_STREQ(kar_.failure.text,
               "Internal error: Allocation did not succeed, KAR cannot process "
               "(AllocSucceed:0,Allocxyz:0,AllocDataArray:0)");
  EXPECT_EQ(kar_.CheckEngagement(&data_->baselines[0], 0, Cover()), 1);
  EXPECT_TRUE(g_messages.empty());
  // KAR off: nothing to engage, whatever the object.
  ctx_->settings.karMode = 0;
  EXPECT_EQ(kar_.CheckEngagement(nullptr, 1, Cover()), 0);
}

}  // namespace
