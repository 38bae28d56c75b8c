// Cycle-slip checks on hand-built baselines: observables made from a small
// geometric model (fixed stations, moving satellites, integers) whose
// misclosures are known without the code, slot values set by hand for the
// bookkeeping cases, and the base-slip decision on slip sizes chosen for
// each edge.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/dataset/end_epoch.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/session/startup_steps.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

std::vector<std::string> g_log;
void Record(double, const char* text) { g_log.emplace_back(text); }
constexpr double kC = 299792458.0;           // m/s, IS-GPS-200
constexpr double kLp = 0.190293672798;       // m, primary wavelength
constexpr double kL1 = kC / 1575.42e6;       // m, GPS L1
constexpr double kL2 = 0.24421021342456825;  // m, GPS L2 c / 1227.6 MHz
constexpr double kTPrev = 999.0;             // s of week, the last epoch
constexpr double kTNow = 1000.0;             // s of week, this epoch
constexpr double kAmbVariance = 0.04;        // m^2, a settled ambiguity
constexpr std::int32_t kBase = 5;

struct Vec {
  double x, y, z;
};

class Slips : public testing::Test {
 public:
  void SetUp() override {
    g_log.clear();
    const std::uint32_t pairing = 0;
    ASSERT_EQ(AllocDataArrays(data_, 1, 1, 1, &pairing), 0);
    f_.SetData(&data_);
    ASSERT_EQ(f_.Allocate(), 0) << f_.failure.text;
    f_.InitCovariance(1e4, 100.0, 1e6, 1e10);
    f_.SetMessageFunc(Record);
    settings_.writeSlipMsg = 1;
    settings_.staticSlipTol = 0.4;
    settings_.l2SlipTol = 0.35f;
    settings_.cycleTol = 10.0f;  // Doppler limit 300 cycles
    settings_.cycleTest = kCfgCycleTestBoth;
    data_.epochTime = kTNow;
    // A master and a remote 2.4 km apart on the earth's surface.
    Place(M(), {4289960.9, 641138.9, 4660984.9});
    Place(R(), {4288953.3, 642519.0, 4661765.7});
    bl().valid = 1;
    bl().firstAmbState = kStatesPerRemote;
  }
  void TearDown() override { f_.Free(); }

  StationData& M() { return data_.masters[0]; }
  StationData& R() { return data_.remotes[0]; }
  BaselineData& bl() { return data_.baselines[0]; }
  static void Place(StationData& s, Vec p) {
    s.pos->ecef[0] = p.x;
    s.pos->ecef[1] = p.y;
    s.pos->ecef[2] = p.z;
  }

  // Satellite `prn` at 20200 km in the direction (e, n) from the stations,
  // moving 3 km/s along x between the epochs: carriers -range / lambda + N
  // at both stations and both epochs, lock times valid and growing.
  void Satellite(std::int32_t prn, double dx, double dy) {
    for (int prev = 0; prev < 2; ++prev) {
      const double t = prev != 0 ? kTPrev : kTNow;
      const Vec sat{2.0e7 + dx + 3000.0 * (t - kTPrev), 3.0e6 + dy, 1.6e7};
      for (StationData* st : {&M(), &R()}) {
        SatObs& o = prev != 0 ? st->obsPrev[prn] : st->obs[prn];
        SatComp& c = prev != 0 ? st->compPrev[prn] : st->comp[prn];
        const double* p = st->pos->ecef;
        const double range =
            std::sqrt((sat.x - p[0]) * (sat.x - p[0]) + (sat.y - p[1]) * (sat.y - p[1]) +
                      (sat.z - p[2]) * (sat.z - p[2]));
        o.prn = prn;
        o.epochTime = t;
        o.l1Carrier = -range / kL1 + 1000.0 + prn;
        o.l2Carrier = -range / kL2 + 500.0 + prn;
        o.lockFlags = 3;
        o.l1LockTime = o.l2LockTime = 100.0 + t - kTPrev;
        c.prn = prn;
        c.computed = 1;
        c.ephRef = 7200;
        c.position[0] = sat.x;
        c.position[1] = sat.y;
        c.position[2] = sat.z;
      }
    }
  }
  // The baseline lists kBase and `others`, each continuing against kBase
  // with its last slot formed from the previous observations and its
  // ambiguity settled (kAmbVariance).
  void Listing(std::vector<std::int32_t> others) {
    bl().prns[0] = kBase;
    bl().satCount = static_cast<std::int32_t>(others.size()) + 1;
    bl().prevValid = 1;
    bl().prevPrns[0] = kBase;
    bl().prevSatCount = bl().satCount;
    for (std::size_t k = 0; k < others.size(); ++k) {
      const std::int32_t prn = others[k];
      bl().prns[k + 1] = bl().prevPrns[k + 1] = prn;
      DDSlot& last = bl().ddLast[prn];
      f_.FormDoubleDiff(kTPrev, bl(), last, prn, kBase, 1);
      last.ambBasePrn = kBase;
      last.status = kAmbContinuing;
      bl().dd[prn] = last;
      FilterTestAccess::CxStartAt(f_, State(prn), State(prn)) = kAmbVariance;
    }
  }
  std::int32_t State(std::int32_t prn) {
    for (std::int32_t k = 1; k < bl().satCount; ++k)
      if (bl().prns[k] == prn) return bl().firstAmbState + k - 1;
    return -1;
  }
  double Var(std::int32_t prn) { return f_.CxStart()(State(prn), State(prn)); }
  // The relative model on PRN 12's formed slots, its carrier term one
  // primary cycle above the carrier now and equal to it last epoch.
  void CorrectionGrownByOneCycle(std::uint32_t engaged) {
    settings_.ionoModel = kCfgIonoRelative;
    bl().relIonoEngaged = engaged;
    DDSlot& cur = bl().dd[12];
    DDSlot& last = bl().ddLast[12];
    cur.ionoTermDd = cur.primaryDd + 1.0;
    last.ionoTermDd = last.primaryDd;
    cur.ionoTermValid = last.ionoTermValid = 1;
  }
  std::int32_t Static(std::int32_t prn, std::int32_t useL2, double* size) {
    f_.FormDoubleDiffs(kTNow, bl());
    return f_.StaticSlipCheck(bl(), kBase, prn, State(prn), 1, useL2, size);
  }

  FailureRecord failure_;
  CDataSet data_{failure_};
  ProcSettings settings_{};
  CKalmanFilter f_{settings_, failure_};
};

// Static check against the geometry: the carriers follow the ranges, so
// the misclosure is what the remote's carriers jumped by. 1 L1 cycle is
// lambda1 (printed as 1.00 primary cycles) with its mark of 1024; an L2
// cycle is an L2 slip (count only, or an L1 slip with the
// ionosphere-free model, marked 2048); 0.3 cycles stay under 0.4.
TEST_F(Slips, StaticCheckAgainstTheGeometry) {
  struct Case {
    double l1, l2;  // cycles added to the remote's carriers at this epoch
    std::uint32_t model;
    std::int32_t result;
    double size;  // m
    std::int32_t l1Slips, l2Slips;
    const char* text;
  } cases[] = {
      {0.0, 0.0, 0, 0, 0.0, 0, 0, nullptr},
      {0.3, 0.0, 0, 0, 0.0, 0, 0, nullptr},
      {1.0, 0.0, 0, 3, kL1 + 1024.0, 1, 0,
       "Static cycle slip on PRN 12 of 1.00 cycles on baseline BL1"},
      {-3.0, 0.0, 0, 3, -3.0 * kL1 + 1024.0, 1, 0,
       "Static cycle slip on PRN 12 of -3.00 cycles on baseline BL1"},
      {0.0, 1.0, kCfgIonoRelative, 0, 0.0, 0, 1,
       "Static L2 cycle slip on PRN 12 of 1.00 cycles on baseline BL1"},
      {0.0, -1.0, kCfgIonoFree, 0, -kL2 + 2048.0, 1, 0,
       "Static L2 cycle slip on PRN 12 of -1.00 cycles on baseline BL1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l1 << " " << c.l2 << " model " << c.model);
    g_log.clear();
    settings_.ionoModel = c.model;
    Satellite(kBase, 0.0, 0.0);
    Satellite(12, -4.0e6, 2.0e6);
    for (StationData* st : {&M(), &R()})
      for (std::int32_t p : {kBase, 12})
        st->obs[p].ionoFreePresent = st->obsPrev[p].ionoFreePresent = 1;
    // Ionosphere-free carriers equal to L1: the DDs' change is the same.
    for (StationData* st : {&M(), &R()})
      for (std::int32_t p : {kBase, 12}) {
        st->obs[p].ionoFreeCarrier = st->obs[p].l1Carrier;
        st->obsPrev[p].ionoFreeCarrier = st->obsPrev[p].l1Carrier;
      }
    Listing({12});
    R().obs[12].l1Carrier += c.l1;
    R().obs[12].ionoFreeCarrier += c.l1;
    R().obs[12].l2Carrier += c.l2;
    double size = 0.0;
    EXPECT_EQ(Static(12, 1, &size), c.result);
    EXPECT_EQ(bl().dd[12].l1SlipCount, c.l1Slips);
    EXPECT_EQ(bl().dd[12].l2SlipCount, c.l2Slips);
    if (c.l1Slips != 0) {
      EXPECT_NEAR(size, c.size, 1e-6);
      EXPECT_EQ(bl().dd[12].status, kAmbSlipped);
      EXPECT_EQ(Var(12), kAmbVariance + 1e10);
    } else {
      EXPECT_EQ(bl().dd[12].status, kAmbContinuing);
      EXPECT_EQ(Var(12), kAmbVariance);
    }
    if (c.text != nullptr) {
      ASSERT_EQ(g_log.size(), 1u);
      EXPECT_EQ(g_log[0], c.text);
    } else {
      EXPECT_TRUE(g_log.empty());
    }
  }
}

// A satellite without L2 at a station in either epoch has no L2 DD to
// compare: no L2 slip is reported or counted (real receivers without L2 on
// a GLONASS satellite gave "slips" of millions of cycles every epoch).
TEST_F(Slips, StaticL2TestNeedsL2InBothEpochs) {
  for (const bool missingNow : {true, false}) {
    SCOPED_TRACE(missingNow ? "no L2 now" : "no L2 last epoch");
    g_log.clear();
    settings_.ionoModel = kCfgIonoRelative;
    Satellite(kBase, 0.0, 0.0);
    Satellite(12, -4.0e6, 2.0e6);
    if (!missingNow) R().obsPrev[12].l2Carrier = 0.0;
    Listing({12});
    if (missingNow) R().obs[12].l2Carrier = 0.0;
    double size = 0.0;
    EXPECT_EQ(Static(12, 1, &size), 0);
    EXPECT_EQ(bl().dd[12].l2SlipCount, 0);
    EXPECT_EQ(bl().dd[12].l1SlipCount, 0);
    EXPECT_TRUE(g_log.empty());
  }
}

// Hand-set DDs on a geometry that does not move between the epochs: a
// misclosure of exactly the tolerance is no slip, the next double above it
// is one.
TEST_F(Slips, StaticMisclosureOfExactlyTheToleranceIsNoSlip) {
  for (StationData* st : {&M(), &R()})
    for (std::int32_t p : {kBase, 12}) {
      st->comp[p].computed = st->compPrev[p].computed = 1;
      st->comp[p].position[0] = st->compPrev[p].position[0] = 2.0e7 + p;
      st->obsPrev[p].epochTime = kTPrev;
    }
  bl().prns[0] = kBase;
  bl().prns[1] = 12;
  bl().satCount = 2;
  settings_.staticSlipTol = 0.25;
  for (double step : {0.25, -0.25, 0.25 + 1e-9}) {
    DDSlot& last = bl().ddLast[12];
    DDSlot& cur = bl().dd[12];
    last = DDSlot{};
    last.ddFormed = 1;
    last.ambBasePrn = kBase;
    last.formTime2 = kTPrev;
    last.primaryDd = 0.0;
    cur = last;
    cur.formTime2 = kTNow;
    cur.primaryDd = step;
    double size = 0.0;
    const std::int32_t r = f_.StaticSlipCheck(bl(), kBase, 12, 7, 0, 0, &size);
    EXPECT_EQ(r, step == 0.25 || step == -0.25 ? 0 : 3) << step;
  }
}

// The cases the static check leaves untested (2) or fails (1), and what
// the relative model compares.
TEST_F(Slips, StaticCheckNotTestedAndErrors) {
  Satellite(kBase, 0.0, 0.0);
  Satellite(12, -4.0e6, 2.0e6);
  settings_.dataInterval = 1.0;
  settings_.verbose = 1;
  struct Case {
    const char* what;
    void (*change)(Slips&);
    std::int32_t result;
    const char* text;  // logged (or, for 1, the filter's text)
  } cases[] = {
      {"clean", [](Slips&) {}, 0, nullptr},
      {"last not formed", [](Slips& t) { t.bl().ddLast[12].ddFormed = 0; }, 2, nullptr},
      {"120 s", [](Slips& t) { t.bl().ddLast[12].formTime2 = kTNow - 120.0; }, 0, nullptr},
      {"121 s", [](Slips& t) { t.bl().ddLast[12].formTime2 = kTNow - 121.0; }, 2, nullptr},
      {"across the week", [](Slips& t) { t.bl().ddLast[12].formTime2 = kTNow - 1.0 + 604800.0; }, 0,
       nullptr},
      {"rising, 2 intervals",
       [](Slips& t) {
         t.bl().dd[12].status = kAmbRising;
         t.bl().ddLast[12].formTime2 = kTNow - 2.0;
       },
       0, nullptr},
      {"rising, 3 intervals",
       [](Slips& t) {
         t.bl().dd[12].status = kAmbRising;
         t.bl().ddLast[12].formTime2 = kTNow - 3.0;
       },
       2, nullptr},
      {"reset", [](Slips& t) { t.bl().dd[12].status = kAmbReset; }, 2, nullptr},
      {"old base", [](Slips& t) { t.bl().dd[12].status = kAmbOldBase; }, 2, nullptr},
      {"last position missing", [](Slips& t) { t.R().compPrev[kBase].computed = 0; }, 2,
       "Cannot perform static cycle slip check--Last data missing (Prn=12, Base=5)"},
      {"new ephemeris, no hook", [](Slips& t) { t.M().comp[12].ephRef = 14400; }, 1,
       "Failure computing satellite position for previous epoch in static cycle slip detector "
       "on baseline BL1"},
      {"ionosphere-free, no term", [](Slips& t) { t.settings_.ionoModel = kCfgIonoFree; }, 1,
       "Ionospheric data not valid"},
      // Held against another base: re-formed against this one from the
      // previous observations, which must be the last DDs' own.
      // (its DDs against base 9 would not fit: only the re-formed ones do)
      {"other base",
       [](Slips& t) {
         t.bl().ddLast[12].ambBasePrn = 9;
         t.bl().ddLast[12].primaryDd += 50.0;
       },
       0, nullptr},
      {"other base, no last observations",
       [](Slips& t) {
         t.bl().ddLast[12].ambBasePrn = 9;
         t.R().obsPrev[12].epochTime += 0.002;
       },
       2, nullptr},
      // The relative model, engaged, compares the carrier with its
      // correction: a correction grown by one primary cycle adds it to the
      // 0.30 measured; not engaged, the carrier alone stays under 0.4.
      {"relative model not engaged", [](Slips& t) { t.CorrectionGrownByOneCycle(0); }, 0, nullptr},
      {"relative model engaged", [](Slips& t) { t.CorrectionGrownByOneCycle(1); }, 3,
       "Static cycle slip on PRN 12 of 1.30 cycles on baseline BL1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_log.clear();
    settings_.ionoModel = 0;
    f_.failure.text[0] = '\0';
    Satellite(kBase, 0.0, 0.0);
    Satellite(12, -4.0e6, 2.0e6);
    Listing({12});
    R().obs[12].l1Carrier += 0.3;  // measured, under the tolerance
    f_.FormDoubleDiffs(kTNow, bl());
    c.change(*this);
    double size = 0.0;
    EXPECT_EQ(f_.StaticSlipCheck(bl(), kBase, 12, 7, 1, 0, &size), c.result);
    if (c.result == 1) {
      EXPECT_STREQ(f_.failure.text, c.text);
    } else if (c.text != nullptr) {
      ASSERT_EQ(g_log.size(), 1u);
      EXPECT_EQ(g_log[0], c.text);
    } else {
      EXPECT_TRUE(g_log.empty()) << g_log[0];
    }
  }
}

// A changed ephemeris at the master recomputes its last-epoch satellite
// values through the hook; a failing hook fails the check.
std::vector<std::pair<StationData*, std::int32_t>> g_recomputed;
std::int32_t g_recomputeResult = 0;
std::int32_t RecordRecompute(EngineContext*, StationData& station, std::int32_t prn) {
  g_recomputed.emplace_back(&station, prn);
  station.compPrev[prn].ephRef = station.comp[prn].ephRef;
  return g_recomputeResult;
}

TEST_F(Slips, StaticCheckRecomputesThroughTheHook) {
  f_.SetSatRecompute(SatRecomputeService{RecordRecompute, nullptr});
  for (std::int32_t fails : {0, 1}) {
    g_recomputed.clear();
    g_recomputeResult = fails;
    Satellite(kBase, 0.0, 0.0);
    Satellite(12, -4.0e6, 2.0e6);
    Listing({12});
    M().comp[kBase].ephRef = 14400;
    R().comp[12].ephRef = 14400;
    double size = 0.0;
    EXPECT_EQ(Static(12, 0, &size), fails != 0 ? 1 : 0);
    ASSERT_EQ(g_recomputed.size(), fails != 0 ? 1u : 2u);
    EXPECT_EQ(g_recomputed[0].first, &M());
    EXPECT_EQ(g_recomputed[0].second, kBase);
    if (fails == 0) {
      EXPECT_EQ(g_recomputed[1].first, &R());
      EXPECT_EQ(g_recomputed[1].second, 12);
    }
  }
}

// Kinematic tests on hand-set slots: a clean step, the Doppler limit
// (CYCLE_TOL x 30), lock-time drops at each side and of the base, forward
// and reverse, the inserted slip, the L2 tests and the drop-out.
class KinematicSlips : public Slips {
 public:
  void SetUp() override {
    Slips::SetUp();
    Prepare();
  }
  // A clean step of 1 s: the carrier DD follows the mean Doppler DD.
  void Prepare() {
    g_log.clear();
    settings_.direction = 0;
    settings_.cycleTest = kCfgCycleTestBoth;
    settings_.l2Locktime = 0;
    settings_.ionoModel = 0;
    settings_.verbose = 0;
    bl().lockRejects[12] = 0;
    bl().prns[0] = kBase;
    bl().prns[1] = 12;
    bl().satCount = 2;
    for (StationData* st : {&M(), &R()})
      for (std::int32_t p : {kBase, 12}) {
        st->obsPrev[p].lockFlags = st->obs[p].lockFlags = 3;
        st->obsPrev[p].l1LockTime = st->obsPrev[p].l2LockTime = 50.0;
        st->obs[p].l1LockTime = st->obs[p].l2LockTime = 51.0;
      }
    DDSlot& last = bl().ddLast[12];
    last = DDSlot{};
    last.ddFormed = 1;
    last.formTime2 = kTPrev;
    last.primaryDd = 1000.0;
    last.dopplerDd = -40.0;  // cycles/s
    last.l2Dd = 2000.0;
    last.l2Valid = 1;
    DDSlot& cur = bl().dd[12];
    cur = last;
    cur.formTime2 = kTNow;
    cur.dopplerDd = -42.0;  // the step's mean -41
    cur.primaryDd = 1000.0 - 41.0;
    // L2 follows the same range change: -41 lp / lambda2 cycles.
    cur.l2Dd = 2000.0 - 41.0 * kLp / kL2;
    FilterTestAccess::CxStartAt(f_, 7, 7) = kAmbVariance;
  }
  std::int32_t Test(double* size, std::uint32_t* hint, std::int32_t useL2 = 1) {
    return f_.DualFrequencySlipTests(bl(), kBase, 12, 7, 1, useL2, size, hint);
  }
};

TEST_F(KinematicSlips, DopplerAndLockTimeTests) {
  struct Case {
    const char* what;
    void (*change)(KinematicSlips&);
    std::int32_t result;
    std::uint32_t hint;
    std::int32_t l1Slips;
    double size;  // cycles
    const char* text;
  } cases[] = {
      {"clean", [](KinematicSlips&) {}, 0, 0, 0, 0.0, nullptr},
      {"300 cycles", [](KinematicSlips& t) { t.bl().dd[12].primaryDd += 300.0; }, 0, 0, 0, 300.0,
       nullptr},
      {"500 cycles", [](KinematicSlips& t) { t.bl().dd[12].primaryDd += 500.0; }, 3, 0, 1, 500.0,
       "Doppler L1 cycle slip on PRN 12 of 500.00 cycles on baseline BL1"},
      {"remote drop",
       [](KinematicSlips& t) {
         t.R().obs[12].l1LockTime = 0.0;
         t.bl().dd[12].primaryDd += 7.0;
       },
       4, 0, 1, 7.0, "Remote Locktime cycle slip on PRN 12 of 7.00 cycles on baseline BL1"},
      {"master drop alone: no message", [](KinematicSlips& t) { t.M().obs[12].l1LockTime = 0.0; },
       5, 0, 1, 0.0, nullptr},
      {"both sides",
       [](KinematicSlips& t) {
         t.M().obs[12].l1LockTime = 0.0;
         t.R().obs[12].l1LockTime = 0.0;
       },
       4, 0, 2, 0.0,
       "Master and Remote Locktime cycle slip on PRN 12 of 0.00 cycles on baseline BL1"},
      {"base drops at the remote", [](KinematicSlips& t) { t.R().obs[kBase].l1LockTime = 1.0; }, 4,
       1, 1, 0.0, "Remote Locktime cycle slip on PRN 12 of 0.00 cycles on baseline BL1"},
      {"base drops at the master", [](KinematicSlips& t) { t.M().obs[kBase].l1LockTime = 1.0; }, 5,
       1, 1, 0.0, nullptr},
      {"Doppler and remote drop",
       [](KinematicSlips& t) {
         t.R().obs[12].l1LockTime = 0.0;
         t.bl().dd[12].primaryDd -= 400.0;
       },
       4, 0, 2, -400.0,
       "Remote Locktime and doppler cycle slip on PRN 12 of -400.00 cycles on baseline BL1"},
      {"Doppler and master drop",
       [](KinematicSlips& t) {
         t.M().obs[12].l1LockTime = 0.0;
         t.bl().dd[12].primaryDd += 400.0;
       },
       5, 0, 2, 400.0,
       "Master Locktime and doppler cycle slip on PRN 12 of 400.00 cycles on baseline BL1"},
      {"a lock time without its valid bit",
       [](KinematicSlips& t) {
         t.R().obs[12].l1LockTime = 0.0;
         t.R().obsPrev[12].lockFlags = 2;
       },
       0, 0, 0, 0.0, nullptr},
      {"reverse: growing is a drop",
       [](KinematicSlips& t) {
         t.settings_.direction = 1;
         t.bl().dd[12].formTime2 = kTPrev - 1.0;
         t.bl().dd[12].primaryDd = 1000.0 + 41.0;
       },
       4, 1, 2, 0.0,
       "Master and Remote Locktime cycle slip on PRN 12 of 0.00 cycles on baseline BL1"},
      {"reverse: shrinking is none",
       [](KinematicSlips& t) {
         t.settings_.direction = 1;
         t.bl().dd[12].formTime2 = kTPrev - 1.0;
         t.bl().dd[12].primaryDd = 1000.0 + 41.0;
         for (StationData* st : {&t.M(), &t.R()})
           for (std::int32_t p : {kBase, 12}) st->obs[p].l1LockTime = st->obs[p].l2LockTime = 49.0;
       },
       0, 0, 0, 0.0, nullptr},
      {"inserted (not announced alone)", [](KinematicSlips& t) { t.bl().lockRejects[12] = 1; }, 4,
       0, 1, 0.0, nullptr},
      {"Doppler only: no lock test",
       [](KinematicSlips& t) {
         t.settings_.cycleTest = kCfgCycleTestDoppler;
         t.R().obs[12].l1LockTime = 0.0;
       },
       0, 0, 0, 0.0, nullptr},
      {"lock time only: no Doppler test",
       [](KinematicSlips& t) {
         t.settings_.cycleTest = kCfgCycleTestLocktime;
         t.bl().dd[12].primaryDd += 500.0;
       },
       0, 0, 0, 500.0, nullptr},
      {"240 s step tested",
       [](KinematicSlips& t) {
         t.bl().ddLast[12].formTime2 = kTNow - 240.0;
         t.bl().ddLast[12].dopplerDd = t.bl().dd[12].dopplerDd = -41.0 / 240.0;
       },
       0, 0, 0, 0.0, nullptr},
      {"241 s step not", [](KinematicSlips& t) { t.bl().ddLast[12].formTime2 = kTNow - 241.0; }, 2,
       0, 0, 0.0, nullptr},
      {"last not formed", [](KinematicSlips& t) { t.bl().ddLast[12].ddFormed = 0; }, 2, 0, 0, 0.0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    c.change(*this);
    double size = -1.0;
    std::uint32_t hint = 7;
    EXPECT_EQ(Test(&size, &hint, 0), c.result);
    EXPECT_EQ(hint, c.hint);
    EXPECT_EQ(bl().dd[12].l1SlipCount, c.l1Slips);
    EXPECT_EQ(bl().dd[12].l2SlipCount, 0);
    if (c.result != 2) {
      EXPECT_NEAR(size, c.size, 1e-9);
    }
    EXPECT_EQ(bl().dd[12].status, c.l1Slips != 0 ? kAmbSlipped : kAmbContinuing);
    EXPECT_EQ(f_.CxStart()(7, 7), kAmbVariance + 1e10 * c.l1Slips);
    if (c.text != nullptr) {
      ASSERT_EQ(g_log.size(), 1u);
      EXPECT_EQ(g_log[0], c.text);
    } else {
      EXPECT_TRUE(g_log.empty()) << g_log[0];
    }
  }
}

// L2: a jump against the Doppler's prediction (large), a geometry-free
// change above L2_SLIP_TOL (small), an L2 lock-time drop with L2_LOCKTIME;
// L1 slips with the ionosphere-free model, L2 counts with the relative one;
// the drop-out of L2.
TEST_F(KinematicSlips, L2Tests) {
  struct Case {
    const char* what;
    void (*change)(KinematicSlips&);
    std::uint32_t model;
    std::int32_t result, l1Slips, l2Slips;
    double size;  // cycles
    std::vector<std::string> texts;
  } cases[] = {
      {"one L2 cycle, relative",
       [](KinematicSlips& t) { t.bl().dd[12].l2Dd += 1.0; },
       kCfgIonoRelative,
       0,
       0,
       1,
       0.0,
       // g = -f1 / f2 x 1 L2 cycle
       {"Small L2 cycle slip on PRN 12 of -1.28 cycles on baseline BL1"}},
      {"one L2 cycle, ionosphere-free",
       [](KinematicSlips& t) { t.bl().dd[12].l2Dd += 1.0; },
       kCfgIonoFree,
       3,
       1,
       0,
       1024.0 - 1575.42 / 1227.6,
       {"Small L2 cycle slip on PRN 12 of -1.28 cycles on baseline BL1",
        "Doppler L1 cycle slip on PRN 12 of 1022.72 cycles on baseline BL1"}},
      {"400 L2 cycles, ionosphere-free",
       [](KinematicSlips& t) { t.bl().dd[12].l2Dd -= 400.0; },
       kCfgIonoFree,
       3,
       1,
       0,
       -400.0,
       {"Large L2 cycle slip on PRN 12 of 513.33 cycles on baseline BL1",
        "Doppler L1 cycle slip on PRN 12 of -400.00 cycles on baseline BL1"}},
      {"L2 lock drop without L2_LOCKTIME",
       [](KinematicSlips& t) { t.M().obs[12].l2LockTime = 0.0; },
       kCfgIonoRelative,
       0,
       0,
       0,
       0.0,
       {}},
      {"L2 lock drop with L2_LOCKTIME",
       [](KinematicSlips& t) {
         t.settings_.l2Locktime = 1;
         t.M().obs[12].l2LockTime = 0.0;
         t.bl().dd[12].l2Dd += 0.2;  // under the small-slip limit
       },
       kCfgIonoRelative,
       0,
       0,
       1,
       0.0,
       {"Locktime L2 cycle slip on PRN 12 of 0.20 cycles on baseline BL1"}},
      {"L2 drop-out",
       [](KinematicSlips& t) { t.bl().dd[12].l2Valid = 0; },
       kCfgIonoRelative,
       0,
       0,
       1,
       0.0,
       {"L2 carrier drop-out on PRN 12 for baseline BL1"}},
      {"inserted, then an L2 slip",
       [](KinematicSlips& t) {
         t.bl().lockRejects[12] = 1;
         t.bl().dd[12].l2Dd += 1.0;
       },
       kCfgIonoFree,
       4,
       2,
       0,
       0.0,
       {"Inserted L1 cycle slip due to locktime reset for PRN 12 on baseline BL1"}},
      {"L2 slip after an L1 flag: no L2 text",
       [](KinematicSlips& t) {
         t.R().obs[12].l1LockTime = 0.0;
         t.bl().dd[12].l2Dd += 1.0;
       },
       kCfgIonoFree,
       4,
       2,
       0,
       0.0,
       {"Remote Locktime cycle slip on PRN 12 of 0.00 cycles on baseline BL1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    settings_.verbose = 1;
    settings_.ionoModel = c.model;
    if (c.model == kCfgIonoFree) {
      // Valid terms that follow the carrier.
      for (DDSlot* s : {&bl().dd[12], &bl().ddLast[12]}) {
        s->ionoTermValid = 1;
        s->ionoTermDd = s->primaryDd;
      }
    }
    c.change(*this);
    double size = -1.0;
    std::uint32_t hint = 0;
    EXPECT_EQ(Test(&size, &hint), c.result);
    EXPECT_EQ(bl().dd[12].l1SlipCount, c.l1Slips);
    EXPECT_EQ(bl().dd[12].l2SlipCount, c.l2Slips);
    EXPECT_NEAR(size, c.size, 1e-6);
    EXPECT_EQ(g_log, c.texts);
  }
  // Without useL2 only the drop-out counts.
  Prepare();
  bl().dd[12].l2Dd += 1.0;
  double size = 0.0;
  std::uint32_t hint = 0;
  EXPECT_EQ(Test(&size, &hint, 0), 0);
  EXPECT_EQ(bl().dd[12].l2SlipCount, 0);
}

// The per-baseline driver on hand-set slots: DDs already formed at the
// epoch (so kept as set), a still Doppler (the misclosure is the DD's jump
// in cycles), a Doppler limit of 30 cycles, settled ambiguities with a slip
// history of 3 and a fixed age of 55 s.
class DetectSlips : public Slips {
 public:
  void SetUp() override {
    Slips::SetUp();
    settings_.cycleTol = 1.0f;
    settings_.writeSlipMsg = 0;
  }
  void Baseline(std::int32_t count) {
    bl().prns[0] = bl().prevPrns[0] = kBase;
    bl().satCount = bl().prevSatCount = count + 1;
    bl().prevValid = 1;
    for (std::int32_t k = 1; k <= count; ++k) {
      const std::int32_t prn = 10 + k;
      bl().prns[k] = bl().prevPrns[k] = prn;
      DDSlot& last = bl().ddLast[prn];
      last = DDSlot{};
      last.ddFormed = 1;
      last.formTime = last.formTime2 = kTPrev;
      last.ambBasePrn = kBase;
      last.ambiguity = 1.0;
      last.l2Valid = 1;
      last.l1SlipCount = 3;
      last.fixedAge = 55.0;
      DDSlot& cur = bl().dd[prn];
      cur = last;
      cur.formTime = cur.formTime2 = kTNow;
      FilterTestAccess::CxStartAt(f_, 6 + k, 6 + k) = kAmbVariance + k;
    }
  }
  std::int32_t Detect(std::int32_t kinematic) {
    g_log.clear();
    return f_.DetectCycleSlips(bl(), 1, 0, kinematic);
  }
  static constexpr const char* kBaseSlipText =
      "Cycle slip detected on base satellite 5 on baseline BL1";
};

// The decision: every satellite slipped alike (pairs closer than 25 or in
// nearly equal ratio, more than 75 % of the pairs) moves the slip to the
// base and gives each satellite back what it had; else the slips stay.
TEST_F(DetectSlips, BaseSlipDecision) {
  struct Case {
    const char* what;
    std::vector<double> jumps;  // cycles
    std::int32_t result;
  } cases[] = {
      {"100 and 124.9 agree", {100.0, 124.9}, 1},
      {"100 and 125 do not", {100.0, 125.0}, 0},
      {"1000 and 1000.9 in ratio", {1000.0, 1000.9}, 1},
      {"one satellite: no pairs", {100.0}, 0},
      {"one satellite did not slip", {100.0, 100.0, 0.0}, 0},
      {"21 of 28 pairs (75 %)", {100, 100, 100, 100, 100, 100, 100, 1000}, 0},
      {"22 of 28 pairs", {100, 100, 100, 100, 100, 100, 120, 140}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t n = static_cast<std::int32_t>(c.jumps.size());
    Baseline(n);
    for (std::int32_t k = 1; k <= n; ++k)
      bl().dd[10 + k].primaryDd += c.jumps[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(Detect(1), c.result);
    for (std::int32_t k = 1; k <= n; ++k) {
      const DDSlot& s = bl().dd[10 + k];
      const bool slipped = c.result == 0 && c.jumps[static_cast<std::size_t>(k - 1)] != 0.0;
      EXPECT_EQ(s.status, slipped ? kAmbSlipped : kAmbContinuing) << k;
      EXPECT_EQ(s.fixedAge, slipped ? 0.0 : 55.0) << k;
      EXPECT_EQ(s.l1SlipCount, slipped ? 4 : 3) << k;
      EXPECT_EQ(f_.CxStart()(6 + k, 6 + k), kAmbVariance + k + (slipped ? 1e10 : 0.0)) << k;
    }
    EXPECT_EQ(g_log,
              c.result == 1 ? std::vector<std::string>{kBaseSlipText} : std::vector<std::string>{});
  }
}

// A lock-time drop of the base at the remote hints at a base slip: every
// tested satellite gets back exactly what it had at its keep point (one
// flagged twice, one not tested, one whose L2 dropped out keeps that L2
// count); one reset for a gap and one whose base conversion failed stay
// reset. Each satellite's lock-time slip alone (no base hint) explains the
// slips: nothing moves.
TEST_F(DetectSlips, BaseHintUndoesToTheKeepPoint) {
  for (bool baseDrop : {true, false}) {
    SCOPED_TRACE(baseDrop);
    Baseline(7);
    for (StationData* st : {&M(), &R()})
      for (std::int32_t p = 1; p <= 18; ++p) {
        st->obsPrev[p].lockFlags = st->obs[p].lockFlags = 1;
        st->obsPrev[p].l1LockTime = 50.0;
        st->obs[p].l1LockTime = 51.0;
      }
    if (baseDrop) {
      R().obs[kBase].l1LockTime = 0.0;
    } else {
      for (std::int32_t p = 11; p <= 17; ++p) R().obs[p].l1LockTime = 0.0;
    }
    bl().dd[11].primaryDd += 35.0;  // Doppler and lock time: flagged twice
    bl().dd[12].primaryDd += 35.0;
    bl().dd[13].primaryDd += 20.0;
    bl().dd[13].l2Valid = 0;                    // L2 drop-out: its L2 count stays raised
    bl().ddLast[14].formTime2 = kTNow - 250.0;  // not tested (240 s)
    bl().ddLast[15].formTime2 = kTNow - 301.0;  // gap: reset
    bl().dd[16].status = kAmbOldBase;           // cannot convert: reset
    bl().ddLast[16].status = kAmbReset;
    bl().dd[16].primaryDd += 35.0;
    bl().dd[17].primaryDd += 20.0;
    EXPECT_EQ(Detect(1), baseDrop ? 1 : 0);
    struct Expect {
      std::int32_t prn;
      std::uint32_t status;
      std::int32_t l1, l2;
      double addedVariance;  // m^2
      double fixedAge;       // s
    };
    // (a slip clears the fixed age; the failed conversion's reset too)
    const std::vector<Expect> restored = {
        {11, kAmbContinuing, 3, 0, 0.0, 55.0}, {12, kAmbContinuing, 3, 0, 0.0, 55.0},
        {13, kAmbContinuing, 3, 1, 0.0, 55.0}, {14, kAmbContinuing, 3, 0, 0.0, 55.0},
        {15, kAmbReset, 4, 0, 1e10, 0.0},      {16, kAmbSlipped, 6, 0, 3e10, 0.0},
        {17, kAmbContinuing, 3, 0, 0.0, 55.0}};
    const std::vector<Expect> slipped = {
        {11, kAmbSlipped, 5, 0, 2e10, 0.0}, {12, kAmbSlipped, 5, 0, 2e10, 0.0},
        {13, kAmbSlipped, 4, 1, 1e10, 0.0}, {14, kAmbContinuing, 3, 0, 0.0, 55.0},
        {15, kAmbReset, 4, 0, 1e10, 0.0},   {16, kAmbSlipped, 6, 0, 3e10, 0.0},
        {17, kAmbSlipped, 4, 0, 1e10, 0.0}};
    for (const Expect& e : baseDrop ? restored : slipped) {
      SCOPED_TRACE(e.prn);
      const DDSlot& s = bl().dd[e.prn];
      EXPECT_EQ(s.status, e.status);
      EXPECT_EQ(s.l1SlipCount, e.l1);
      EXPECT_EQ(s.l2SlipCount, e.l2);
      EXPECT_EQ(s.fixedAge, e.fixedAge);
      const std::int32_t k = e.prn - 10;
      EXPECT_EQ(f_.CxStart()(6 + k, 6 + k), kAmbVariance + k + e.addedVariance);
    }
    if (baseDrop) {
      EXPECT_EQ(g_log.back(), kBaseSlipText);
    } else {
      EXPECT_TRUE(g_log.empty() || g_log.back() != kBaseSlipText);
    }
  }
}

// Gaps: a satellite absent for exactly 300 s is tested (here not testable
// by the geometry: 120 s at most), after 301 s it is reset; the message
// only under 3600 s and not for the last epoch's base; a slot never formed
// and without an ambiguity is no gap.
TEST_F(DetectSlips, Gaps) {
  struct Case {
    double gap;  // s
    bool wasBase, seen, reset;
    const char* text;
  } cases[] = {
      {300.0, false, true, false, "Slips for PRN 11 not checked--New satellite on baseline BL1"},
      {301.0, false, true, true, "5.0 minute gap on PRN 11, resetting for baseline BL1"},
      {3599.0, false, true, true, "60.0 minute gap on PRN 11, resetting for baseline BL1"},
      {3600.0, false, true, true, nullptr},
      {301.0, true, true, true, nullptr},
      {301.0, false, false, false, "Slips for PRN 11 not checked--New satellite on baseline BL1"},
  };
  settings_.verbose = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gap << " " << c.wasBase << " " << c.seen);
    Baseline(1);
    DDSlot& last = bl().ddLast[11];
    last.formTime2 = kTNow - c.gap;
    last.wasBase = c.wasBase ? 1u : 0u;
    if (!c.seen) last.formTime = last.ambiguity = 0.0;
    EXPECT_EQ(Detect(0), 0);
    const DDSlot& s = bl().dd[11];
    EXPECT_EQ(s.status, c.reset ? kAmbReset : kAmbContinuing);
    EXPECT_EQ(s.l1SlipCount, c.reset ? 4 : 3);
    EXPECT_EQ(s.fixedAge, c.reset ? 0.0 : 55.0);
    EXPECT_EQ(f_.CxStart()(7, 7), kAmbVariance + 1.0 + (c.reset ? 1e10 : 0.0));
    EXPECT_EQ(g_log,
              c.text != nullptr ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  }
}

// The driver's own cases: an invalid baseline, one without a base, and no
// last-epoch record (the DDs are formed all the same).
TEST_F(DetectSlips, InvalidNoBaseAndNoLastRecord) {
  Baseline(1);
  bl().valid = 0;
  EXPECT_EQ(Detect(0), 0);
  bl().valid = 1;
  bl().prns[0] = 0;
  EXPECT_EQ(Detect(0), 1);
  EXPECT_STREQ(f_.failure.text, "Fatal Error: No base satellite in cycle slip detector");
  bl().prns[0] = kBase;
  bl().prevValid = 0;
  bl().dd[11].formTime = 0.0;
  bl().dd[kBase].flags[0] = bl().dd[kBase].flags[1] = 9;
  EXPECT_EQ(Detect(1), 0);
  EXPECT_EQ(bl().dd[11].formTime, kTNow);
  EXPECT_EQ(bl().dd[kBase].flags[0] + bl().dd[kBase].flags[1], 0u);
}

// A base slip whose base cannot be replaced (no other candidate at the
// stations): ChangeBase's reason is logged, the baseline is dropped, and
// with none left the result is 1.
TEST_F(DetectSlips, FailedBaseChangeDropsTheBaseline) {
  Baseline(2);
  bl().kinematic = 1;
  bl().dd[11].primaryDd += 100.0;
  bl().dd[12].primaryDd += 100.0;
  g_log.clear();
  EXPECT_EQ(f_.ProcessSlipsAndBase(1, 0), 1);
  EXPECT_EQ(bl().valid, 0u);
  EXPECT_STREQ(f_.failure.text, "Failure to switch base, baseline will now be made invalid");
  EXPECT_EQ(g_log, (std::vector<std::string>{kBaseSlipText,
                                             "No new base satellite found for baseline BL1"}));
}

// A base change pending (status 4): the ambiguity held against the
// previous base 9 is brought to the current base 5 by subtracting base 5's
// own last ambiguity against 9, the last DDs are formed again against 5
// from the previous observations, m_CxStart takes the saved variance; the
// relative correction follows it (below). Any missing condition resets the
// ambiguity.
TEST_F(DetectSlips, BaseChangeConversion) {
  settings_.verbose = 1;
  const auto prepare = [this]() {
    Satellite(kBase, 0.0, 0.0);
    Satellite(9, 3.0e6, -1.0e6);
    Satellite(12, -4.0e6, 2.0e6);
    bl().prns[0] = kBase;
    bl().prns[1] = 12;
    bl().satCount = 2;
    bl().prevValid = 1;
    bl().prevPrns[0] = 9;
    bl().prevPrns[1] = kBase;
    bl().prevPrns[2] = 12;
    bl().prevSatCount = 3;
    DDSlot& last = bl().ddLast[12];
    last = DDSlot{};
    f_.FormDoubleDiff(kTPrev, bl(), last, 12, 9, 1);
    last.ambBasePrn = 9;
    last.ambiguity = 10.0;
    last.corrActive = 1;
    last.relIonoCorr = 0.3;
    bl().dd[12] = last;
    bl().dd[12].status = kAmbOldBase;
    bl().dd[12].savedAmbVariance = 0.123;
    bl().ddLast[kBase] = DDSlot{};
    bl().ddLast[kBase].ambiguity = 3.5;
    bl().ddLast[kBase].relIonoCorr = 0.1;
    FilterTestAccess::CxStartAt(f_, 7, 7) = 1e10 + 0.04;
  };
  bl().relIonoEngaged = 1;
  for (std::uint32_t model : {0u, static_cast<std::uint32_t>(kCfgIonoRelative)}) {
    SCOPED_TRACE(model);
    settings_.ionoModel = model;
    prepare();
    EXPECT_EQ(Detect(0), 0);
    const DDSlot& cur = bl().dd[12];
    const DDSlot& last = bl().ddLast[12];
    EXPECT_EQ(cur.status, kAmbContinuing);
    EXPECT_EQ(cur.ambiguity, 10.0 - 3.5);
    EXPECT_EQ(f_.CxStart()(7, 7), 0.123);
    EXPECT_EQ(cur.l1SlipCount, 0);
    // The last DDs against base 5 from the previous carriers (GPS: cycles
    // stay cycles up to lambda1 / lp).
    const double dd = (M().obsPrev[kBase].l1Carrier - R().obsPrev[kBase].l1Carrier) -
                      (M().obsPrev[12].l1Carrier - R().obsPrev[12].l1Carrier);
    EXPECT_NEAR(last.primaryDd, dd * kL1 / kLp, 1e-6);
    if (model == kCfgIonoRelative) {
      EXPECT_EQ(cur.refPrimaryDd, last.primaryDd);
      EXPECT_EQ(last.refL2Dd, last.l2Dd);
      EXPECT_EQ(cur.corrBase, 0.3 - 0.1);
      EXPECT_EQ(last.corrBase, 0.3 - 0.1);
      EXPECT_EQ(cur.corrActive, 1u);
    }
    EXPECT_EQ(g_log, std::vector<std::string>{
                         "Converted ambiguity on PRN 12 for baseline BL1 from base 9 to 5"});
  }
  // No L2 in the last epoch, or no correction running: the correction
  // still moves to base 5 with the ambiguity (0.3 - 0.1 m in both slots,
  // running), its references the current DDs when they have L2; without L2
  // anywhere it waits for L2 to come back. Dropping it would leave the row
  // base 5's whole 0.1 m against 9.
  struct NoL2Case {
    const char* what;
    bool lastL2, curL2, active;
  } noL2[] = {
      {"no L2 last epoch", false, true, true},
      {"no L2 at all", false, false, true},
      {"not running", true, true, false},
  };
  for (const NoL2Case& c : noL2) {
    SCOPED_TRACE(c.what);
    prepare();
    if (!c.lastL2) R().obsPrev[12].l2Carrier = 0.0;
    if (!c.curL2) R().obs[12].l2Carrier = 0.0;
    bl().ddLast[12].corrActive = c.active ? 1 : 0;
    EXPECT_EQ(Detect(0), 0);
    const DDSlot& cur = bl().dd[12];
    const DDSlot& last = bl().ddLast[12];
    for (const DDSlot* slot : {&cur, &last}) {
      EXPECT_EQ(slot->corrActive, 1u);
      EXPECT_NEAR(slot->relIonoCorr, 0.3 - 0.1, 1e-15);
      EXPECT_NEAR(slot->corrBase, 0.3 - 0.1, 1e-15);
      if (c.lastL2) {
        EXPECT_EQ(slot->refPrimaryDd, last.primaryDd);
      } else if (c.curL2) {
        EXPECT_EQ(slot->refPrimaryDd, cur.primaryDd);
      }
      EXPECT_EQ(slot->epochsNoL2, c.lastL2 || c.curL2 ? 0u : 1u);
    }
  }
  settings_.ionoModel = 0;

  struct Case {
    const char* what;
    void (*change)(DetectSlips&);
  } cases[] = {
      {"held against another base", [](DetectSlips& t) { t.bl().ddLast[12].ambBasePrn = 7; }},
      {"not continuing last epoch", [](DetectSlips& t) { t.bl().ddLast[12].status = kAmbRising; }},
      {"not in the last list", [](DetectSlips& t) { t.bl().prevPrns[2] = 14; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    c.change(*this);
    EXPECT_EQ(Detect(0), 0);
    EXPECT_EQ(bl().dd[12].status, kAmbReset);
    EXPECT_EQ(bl().dd[12].l1SlipCount, 1);
    EXPECT_EQ(bl().dd[12].ambiguity, 10.0);
    EXPECT_EQ(f_.CxStart()(7, 7), 2e10 + 0.04);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log[0],
              "Resetting ambiguity on PRN 12 for baseline BL1--cannot recover from base change");
  }
}

}  // namespace

// --- Against the simulator ---

namespace {

// One logged text with its epoch time.
struct Logged {
  double time;
  std::string text;
};
std::vector<Logged> g_simLog;
void RecordTimed(double t, const char* text) { g_simLog.push_back({t, text}); }

// 30 minutes at 1 s of ten GPS satellites over a 2.2 km baseline, carrier
// noise 2.5 mm (0.0131 cycles; the epoch difference of a DD then carries
// 0.037 cycles), no atmosphere (a zero ionosphere: the set gets its IONEX
// file). PRN 27 is the highest at the start and serves as the base; the
// events name other satellites; `extra` adds the remote's path and events.
std::string Scenario(const char* extra) {
  std::string s =
      "start = 2026-04-14 12:45:00\nduration = 1800\ninterval = 1\nnoise = 0.3 0.0131 0.05\n"
      "mask = 10\nionosphere = 0 0 0\nantenna_profile = on\nstation = m\nmark = 47.25 8.5 "
      "420\nantenna = 1.5\n"
      "station = r\nrole = remote\nmark = 47.26 8.52 455.3\nantenna = 1.8\n";
  return s + extra;
}

std::int32_t g_recomputes = 0;
std::int32_t CountingRecompute(EngineContext* run, StationData& station, std::int32_t prn) {
  ++g_recomputes;
  return RecomputePreviousSatellite(run, station, prn);
}

// A run context stepped through a simulated set: the satellite
// computations, a baseline listing its common satellites against the base
// it has (first the highest GPS satellite), the slip checks, and the end of
// the epoch as a skipped one (blocks, lists and slots carried, the
// covariance left as the checks made it). The measurement update would
// set each ambiguity continuing again; the loop does that itself.
class SimSlips : public testing::Test {
 public:
  void Start(const std::string& scenario) {
    g_simLog.clear();
    set_ = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(sat_test::MakeSimRun(scenario, set_.get()), "");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    ASSERT_EQ(sat_test::PrepareContext(*set_, *ctx_, RecordTimed, nullptr), "");
    ctx_->settings.sfIonoMode = 0;
    CKalmanFilter& f = ctx_->filter;
    f.SetData(&ctx_->dataSet);
    ASSERT_EQ(f.Allocate(), 0) << f.failure.text;
    f.InitCovariance(1e4, 100.0, 1e6, 1e10);
    f.SetMessageFunc(RecordTimed);
    ctx_->settings.writeSlipMsg = 1;
    f.SetSatRecompute(SatRecomputeService{CountingRecompute, ctx_.get()});
    g_recomputes = 0;
  }
  void TearDown() override {
    if (ctx_) ctx_->filter.Free();
  }
  bool NextEpoch() { return sat_test::NextComputedEpoch(*ctx_); }
  double Seconds() const { return ctx_->dataSet.epochTime - set_->result.truth.first_epoch.sow; }
  // Lists the epoch's satellites against the baseline's base.
  void List(std::int32_t kinematic) {
    BaselineData& b = ctx_->dataSet.baselines[0];
    if (base_ == 0) {
      const StationData& m = ctx_->dataSet.masters[0];
      for (int i = 0; m.prnList[i] != 0; ++i) {
        const int p = m.prnList[i];
        if (p <= kMaxGpsPrn && (base_ == 0 || m.comp[p].elevation > m.comp[base_].elevation))
          base_ = p;
      }
    }
    std::int32_t list[kMaxChannels] = {};
    const std::int32_t n = ctx_->filter.GetSatsAboveMask(b, -1.0, 0, base_, list, 0, 1);
    b.prns[0] = base_;
    for (std::int32_t i = 0; i < n && i + 1 < kMaxChannels; ++i) {
      b.prns[i + 1] = list[i];
      DDSlot& slot = b.dd[list[i]];
      if (slot.ddFormed == 0) slot.ambBasePrn = base_;
      slot.status = kAmbContinuing;
    }
    b.satCount = n + 1;
    b.valid = 1;
    b.firstAmbState = kStatesPerRemote;
    b.kinematic = static_cast<std::uint32_t>(kinematic);
  }
  // Runs the set through the filter's slip checks; `before` may change
  // the epoch's observations after the satellite computations (t: s after
  // the first epoch). Every change of a listed satellite's slip counts is
  // recorded.
  struct Change {
    double t;
    std::int32_t prn, l1, l2;
    bool operator==(const Change&) const = default;
  };
  template <typename F>
  void Run(std::int32_t kinematic, std::int32_t useL2, F before) {
    BaselineData& b = ctx_->dataSet.baselines[0];
    while (NextEpoch()) {
      const double t = Seconds();
      before(t);
      List(kinematic);
      std::int32_t l1[kPrnSlots], l2[kPrnSlots];
      for (std::int32_t p = 0; p < kPrnSlots; ++p) {
        l1[p] = b.dd[p].l1SlipCount;
        l2[p] = b.dd[p].l2SlipCount;
      }
      if (t == 1500.0) listedAt1500_ = b.satCount - 1;
      const std::size_t logged = g_simLog.size();
      test_support::StartCountingAllocations();
      const std::int32_t r = ctx_->filter.ProcessSlipsAndBase(1, useL2);
      const long counted = test_support::StopCountingAllocations();
      // (the test's log keeps its texts in strings)
      if (g_simLog.size() == logged) allocations_ += counted;
      ASSERT_EQ(r, 0) << ctx_->failure.text;
      base_ = b.prns[0];
      // What the measurement update does with the line-up's lock-time resets.
      for (std::int32_t& n : b.lockRejects) n = 0;
      for (std::int32_t k = 0; k < b.satCount; ++k) {
        const std::int32_t p = b.prns[k];
        if (b.dd[p].l1SlipCount != l1[p] || b.dd[p].l2SlipCount != l2[p])
          changes_.push_back({t, p, b.dd[p].l1SlipCount - l1[p], b.dd[p].l2SlipCount - l2[p]});
      }
      ctx_->filter.EndEpoch(ctx_->dataSet, kEpochSkipped);
      ++epochs_;
    }
  }
  // As if the last epoch's satellites had come from other broadcast records
  // that put them 50 m off: only their recomputation keeps the geometry.
  void OtherLastRecords() {
    for (StationData* st : {&ctx_->dataSet.masters[0], &ctx_->dataSet.remotes[0]})
      for (std::int32_t p = 1; p <= kMaxGpsPrn; ++p) {
        st->compPrev[p].ephRef -= 7200;
        st->compPrev[p].position[0] += 50.0;
      }
  }
  // The slip texts (those with "slip" in them, but for the check's own
  // failure) as logged, with their times.
  std::vector<Logged> SlipTexts() const {
    std::vector<Logged> out;
    for (const Logged& l : g_simLog)
      if (l.text.find("slip") != std::string::npos && l.text.rfind("Failure", 0) != 0)
        out.push_back(l);
    return out;
  }
  double At(const Logged& l) const { return l.time - set_->result.truth.first_epoch.sow; }
  // The cycles printed in a slip text ("... of %.2lf cycles ...").
  static double Cycles(const std::string& text) {
    const std::size_t at = text.find(" of ");
    return at == std::string::npos ? 1e99 : std::strtod(text.c_str() + at + 4, nullptr);
  }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<sat_test::SimRun> set_;
  std::unique_ptr<EngineContext> ctx_;
  std::int32_t base_ = 0;
  std::int32_t epochs_ = 0;
  std::int32_t listedAt1500_ = 0;
  long allocations_ = 0;
  std::vector<Change> changes_;
};

// Static: a 1-cycle L1 slip at the remote is found at its epoch and
// printed within 0.15 cycles of +1.00, one of -1 cycle likewise, 0.25 cycles
// (added to the remote's carrier from 900 s on) is not; nothing else slips,
// also when the last epoch's satellites came from other records (at 1500
// s), which the run's hook recomputes.
TEST_F(SimSlips, StaticSlipsAtTheirEpochs) {
  Start(Scenario("slip = r 9 L1 600 1 keep\nslip = r 14 L1 1200 -1 keep\n"));
  Run(0, 1, [this](double t) {
    if (t >= 900.0) ctx_->dataSet.remotes[0].obs[22].l1Carrier += 0.25;
    if (t == 1500.0) OtherLastRecords();
  });
  EXPECT_EQ(epochs_, 1801);
  EXPECT_EQ(base_, 27);
  const std::vector<Logged> slips = SlipTexts();
  ASSERT_EQ(slips.size(), 2u);
  EXPECT_EQ(At(slips[0]), 600.0);
  EXPECT_EQ(slips[0].text.substr(0, 30), "Static cycle slip on PRN 9 of ");
  EXPECT_NEAR(Cycles(slips[0].text), 1.0, 0.15);
  EXPECT_EQ(At(slips[1]), 1200.0);
  EXPECT_NEAR(Cycles(slips[1].text), -1.0, 0.15);
  EXPECT_NE(slips[1].text.find("PRN 14 of"), std::string::npos);
  EXPECT_EQ(changes_, (std::vector<Change>{{600.0, 9, 1, 0}, {1200.0, 14, 1, 0}}));
  // Every satellite at both stations, the base once.
  EXPECT_EQ(g_recomputes, 2 * listedAt1500_ + 2);
  EXPECT_GE(listedAt1500_, 5);
  EXPECT_EQ(allocations_, 0);  // the checks allocate nothing, the recomputation neither
}

// Without the hook the check fails at the records' change, with its text.
TEST_F(SimSlips, StaticCheckWithoutTheHook) {
  Start(Scenario(""));
  ctx_->filter.SetSatRecompute(SatRecomputeService{});
  Run(0, 0, [this](double t) {
    if (t == 1500.0) OtherLastRecords();
  });
  std::int32_t failures = 0;
  for (const Logged& l : g_simLog)
    if (l.text ==
        "Failure computing satellite position for previous epoch in static cycle slip detector "
        "on baseline BL1") {
      EXPECT_EQ(At(l), 1500.0);
      ++failures;
    }
  EXPECT_EQ(failures, listedAt1500_);
  EXPECT_TRUE(SlipTexts().empty());
  EXPECT_TRUE(changes_.empty());
}

// Kinematic (10 m/s along a line): a lock-time drop at the remote (4, its
// text), one at the master (5, no text), a 500-cycle slip by Doppler and a
// 1-cycle L2 slip; the 1-cycle L1 slips also move the geometry-free
// combination: an L2 slip too. Relative model: L2 slips count on L2 only.
// Ionosphere-free (the combination formed here from L1 and L2): L2 slips
// are L1 slips too, printed in the combination's cycles (an L1 cycle is
// f1^2 / (f1^2 - f2^2) = 2.546 of them).
TEST_F(SimSlips, KinematicSlips) {
  const double f1 = 1575.42e6, f2 = 1227.6e6;
  const double ifPerL1 = f1 * f1 / (f1 * f1 - f2 * f2);
  for (std::uint32_t model :
       {static_cast<std::uint32_t>(kCfgIonoRelative), static_cast<std::uint32_t>(kCfgIonoFree)}) {
    SCOPED_TRACE(model);
    base_ = 0;
    epochs_ = 0;
    changes_.clear();
    Start(
        Scenario("path = line 45 10\nslip = r 9 L1 300 1 reset\nslip = m 14 L1 600 1 reset\n"
                 "slip = r 22 L1 900 500 keep\nslip = r 31 L2 1200 1 keep\n"));
    const bool free = model == kCfgIonoFree;
    ctx_->settings.ionoModel = model;
    Run(1, 1, [&](double) {
      if (!free) return;
      for (StationData* st : {&ctx_->dataSet.masters[0], &ctx_->dataSet.remotes[0]})
        for (std::int32_t p = 1; p <= kMaxGpsPrn; ++p) {
          SatObs& o = st->obs[p];
          o.ionoFreePresent = 1;
          o.ionoFreeCarrier = (f1 * f1 * o.l1Carrier - f1 * f2 * o.l2Carrier) / (f1 * f1 - f2 * f2);
        }
    });
    EXPECT_EQ(epochs_, 1801);
    ASSERT_EQ(base_, 27);
    const std::int32_t l1 = free ? 2 : 1;  // L1 slips of a slipped L1 carrier
    const std::int32_t l2 = free ? 0 : 1;
    // The lock-time restarts keep the satellite out for LOCKTIME_CUTOFF (4
    // s): found when it is back.
    EXPECT_EQ(changes_, (std::vector<Change>{{304.0, 9, l1, l2},
                                             {604.0, 14, l1, l2},
                                             {900.0, 22, l1, l2},
                                             {1200.0, 31, free ? 1 : 0, l2}}));
    struct Text {
      double t;
      std::string start;
      double cycles, tol;
    };
    const double unit = free ? ifPerL1 : 1.0;  // printed cycles of one L1 cycle
    std::vector<Text> expected = {{304.0, "Remote Locktime cycle slip on PRN 9 of ", unit, 0.5},
                                  {900.0, "Doppler L1 cycle slip on PRN 22 of ", 500.0 * unit, 0.5},
                                  {1200.0, "Small L2 cycle slip on PRN 31 of ", -f1 / f2, 0.15}};
    if (free) {
      expected.insert(expected.begin() + 1,
                      {604.0, "Master Locktime cycle slip on PRN 14 of ", -unit, 0.5});
      expected.push_back({1200.0, "Doppler L1 cycle slip on PRN 31 of ", 1024.0 - f1 / f2, 0.5});
    }
    const std::vector<Logged> slips = SlipTexts();
    ASSERT_EQ(slips.size(), expected.size());
    for (std::size_t i = 0; i < slips.size(); ++i) {
      SCOPED_TRACE(slips[i].text);
      EXPECT_EQ(At(slips[i]), expected[i].t);
      EXPECT_EQ(slips[i].text.substr(0, expected[i].start.size()), expected[i].start);
      EXPECT_NEAR(Cycles(slips[i].text), expected[i].cycles, expected[i].tol);
    }
    ctx_->filter.Free();
  }
}

// A 7-cycle slip of the base satellite at the remote, static (every
// satellite's geometry check fails alike) and kinematic (the base's lock
// time restarts, with no lock-time cut-off to take it out: the base hint):
// the slip goes to the base, ChangeBase moves the baseline to another base,
// the other satellites keep their slip counts and nothing slips later.
TEST_F(SimSlips, BaseSlipMovesTheBase) {
  for (std::int32_t kinematic : {0, 1}) {
    SCOPED_TRACE(kinematic);
    base_ = 0;
    epochs_ = 0;
    changes_.clear();
    Start(Scenario(kinematic != 0 ? "path = line 45 10\nslip = r 27 L1 600 7 reset\n"
                                    "cfg_line = LOCKTIME_CUTOFF = 0\n"
                                  : "slip = r 27 L1 600 7 keep\n"));
    Run(kinematic, 0, [](double) {});
    EXPECT_EQ(epochs_, 1801);
    EXPECT_NE(base_, 27);
    bool baseSlip = false, changed = false;
    for (const Logged& l : g_simLog) {
      baseSlip |= l.text == "Cycle slip detected on base satellite 27 on baseline BL1";
      changed |= l.text.rfind("Base satellite changed from 27 to ", 0) == 0 &&
                 l.text.find(" on baseline BL1 due to base cycle slip") != std::string::npos;
    }
    EXPECT_TRUE(baseSlip);
    EXPECT_TRUE(changed);
    for (const Logged& l : SlipTexts()) EXPECT_EQ(At(l), 600.0) << l.text;
    // Only the old base, now listed, counts a slip.
    EXPECT_EQ(changes_, (std::vector<Change>{{600.0, 27, 1, 0}}));
    ctx_->filter.Free();
  }
}

// Kinematic, with PRN 9 lost at the remote from 298 to 599 s: back at 600 s
// after 302 s it is reset for the gap in the very epoch of the base slip,
// and stays reset when the base slip gives the other satellites back what
// they had (its L1 count stays raised); the base still moves.
TEST_F(SimSlips, AGapResetInTheEpochOfABaseSlipStaysReset) {
  Start(
      Scenario("path = line 45 10\nslip = r 27 L1 600 7 reset\nloss = r 9 298 599\n"
               "cfg_line = LOCKTIME_CUTOFF = 0\n"));
  Run(1, 0, [](double) {});
  EXPECT_EQ(epochs_, 1801);
  EXPECT_NE(base_, 27);
  EXPECT_EQ(changes_, (std::vector<Change>{{600.0, 9, 1, 0}, {600.0, 27, 1, 0}}));
  std::vector<double> baseSlips;
  for (const Logged& l : g_simLog)
    if (l.text == "Cycle slip detected on base satellite 27 on baseline BL1")
      baseSlips.push_back(At(l));
  EXPECT_EQ(baseSlips, std::vector<double>{600.0});
}

// Every baseline: 0 with the baseline valid, 1 with none left.
TEST_F(SimSlips, EveryBaseline) {
  Start(Scenario(""));
  ASSERT_TRUE(NextEpoch());
  List(0);
  EXPECT_EQ(ctx_->filter.ProcessSlipsAndBase(1, 0), 0);
  ctx_->dataSet.baselines[0].valid = 0;
  EXPECT_EQ(ctx_->filter.ProcessSlipsAndBase(1, 0), 1);
}

}  // namespace
