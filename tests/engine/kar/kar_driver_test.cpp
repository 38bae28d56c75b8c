// The KAR driver on a hand-built baseline (the read-out tests' sky: a remote
// at a known point, satellites at fixed points, a master a few km away):
// the usable satellites, the exact-interval test, the intake of an epoch
// against differences worked out here, the start of a buffer and the gates
// of the per-epoch driver over a scripted attempt.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/kar/kar.h"
#include "engine/kar/kar_driver.h"
#include "engine/kar/kar_tuning.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"

namespace {

using readout_test::g_messages;
using readout_test::Vec3;

constexpr double kT0 = 345600.0;  // s of week where the attempts start
constexpr std::int32_t kWeek = 2400;

// The test's carrier phases (cycles): distinct per PRN and station.
double L1(std::int32_t prn, int station) { return 1000.25 * prn + 17.125 * station + 0.5; }
double L2(std::int32_t prn, int station) { return -500.5 * prn + 3.375 * station + 0.25; }
double IonoFree(std::int32_t prn, int station) { return 77.0 * prn - 1.5 * station; }

class KarDriver : public readout_test::Sky {
 public:
  using Sky::ctx_;
  void SetUp() override {
    Build(1);
    kar_.Link(readout_test::Record, data_, filter_, nullptr, nullptr);
    ctx_->settings.Clear();
    ProcSettings& s = ctx_->settings;
    s.karEpochFilter = 1.0;
    s.karMaxTime = 30.0;
    s.karEpochSize[0] = 30;
    s.karEpochSize[1] = 30;
    s.karMinTime[0] = 8.0f;
    s.karMinTime[1] = 2.0f;
    s.karMinAdd = 2.0;
    s.karMaxDop = 10.0f;  // the sky's five satellites give 8.05
    s.karCube[0] = 0.8f;
    s.karCube[1] = 0.8f;  // no KAR_CUBE line: the dual value is the L1 value
    s.karL2Noise[0] = s.karL2Noise[1] = 2;
    s.karIonoDist = 15000.0;
    s.verbose = 1;
    ASSERT_EQ(kar_.Allocate(kKarModeBuffered, 0, 0, 1000), 0) << kar_.failure.text;
    SetBaseline({3, 5, 7, 9, 11, 13});
    SetMasterKm(1.9);
    // A float position of 1 cm per axis.
    FilterTestAccess::Validity(*filter_) |= kCxPlusValid;
    SetPositionVariance(1e-4);
    data_->week = kWeek;
    data_->epochTime = kT0;
  }

  // A fresh run: the data set, filter and KAR object built again.
  void Fresh() {
    kar_.Free();
    FreeDataArrays(*data_);
    SetUp();
  }
  void SetBaseline(const std::vector<std::int32_t>& prns) {
    SetSats(0, prns, 7);
    BaselineData& bl = data_->baselines[0];
    bl.remoteFirstState = 0;
    int station = 0;
    for (StationData* st : {bl.master, bl.remote}) {
      for (std::int32_t prn : prns) {
        SatObs& o = st->obs[prn];
        o.prn = prn;
        o.l1Carrier = L1(prn, station);
        o.l2Carrier = L2(prn, station);
        o.ionoFreeCarrier = IonoFree(prn, station);
        st->comp[prn].velocity[0] = 10.0 * prn + station;
        st->comp[prn].elevation = (15.0 + 5.0 * (prn % 13)) * kDegreesToRadians;
      }
      ++station;
    }
    for (std::int32_t prn : prns) {
      bl.dd[prn].l1SlipCount = prn + 1;
      bl.dd[prn].l2SlipCount = prn + 2;
    }
  }
  // The master `km` from the remote along east.
  void SetMasterKm(double km) {
    const Vec3 x = readout_test::RemotePos(), e = readout_test::East();
    Place(data_->masters[0],
          {x[0] + 1000.0 * km * e[0], x[1] + 1000.0 * km * e[1], x[2] + 1000.0 * km * e[2]});
  }
  void SetPositionVariance(double v) {
    for (int k = 0; k < 3; ++k) FilterTestAccess::CxPlusAt(*filter_, k, k) = v;
  }
  const double* Remote() const { return data_->remotes[0].pos->ecef; }
  std::int32_t Start(std::int32_t dual = 0) {
    data_->epochTime = kT0;
    return kar_.StartBuffer(0, dual, Remote());
  }
  std::int32_t At(double dt) {
    data_->epochTime = kT0 + dt;
    return kar_.ProcessKarEpoch(0, Remote());
  }

  // Carrier phases of a static sky with integers: -range / lambda + N at
  // each station (cycles), so that the true remote solves every epoch.
  void SetTruePhases(const std::vector<std::int32_t>& prns) {
    const BaselineData& bl = data_->baselines[0];
    for (std::int32_t prn : prns) {
      const Vec3 sat = readout_test::SatPos(prn);
      int station = 0;
      for (StationData* st : {bl.master, bl.remote}) {
        const double* x = st->pos->ecef;
        const double r =
            std::sqrt((sat[0] - x[0]) * (sat[0] - x[0]) + (sat[1] - x[1]) * (sat[1] - x[1]) +
                      (sat[2] - x[2]) * (sat[2] - x[2]));
        st->obs[prn].l1Carrier = -r / 0.190293672798 + 1000.0 * prn * (1 - station) + 7 * prn;
        st->obs[prn].l2Carrier = -r / 0.24421021342456825 - 500.0 * prn * (1 - station) + 3 * prn;
        ++station;
      }
    }
  }

  // The static sky of `sats` with true integers buffered at 0, 10 and 20 s
  // (no minimum time) from a search start 3 cm off the remote, with the
  // configuration's default result tolerances.
  void BufferTrueSky(const std::vector<std::int32_t>& sats) {
    Fresh();
    SetBaseline(sats);
    SetTruePhases(sats);
    ctx_->settings.karMinTime[0] = 0.0f;
    ctx_->settings.karMinAdd = 0.0;
    ctx_->settings.karRmsKeepTol = 0.2;  // cycles, the default KAR_RMSKEEPTOL
    ctx_->settings.karRmsTol = 0.065f;
    ctx_->settings.karRelTol = 1.5f;
    ctx_->settings.karSepTol = 2.0f;
    approx_[0] = Remote()[0] + 0.03;
    approx_[1] = Remote()[1];
    approx_[2] = Remote()[2];
    data_->epochTime = kT0;
    ASSERT_EQ(kar_.StartBuffer(0, 0, approx_), 0);
    for (double dt : {10.0, 20.0}) {
      data_->epochTime = kT0 + dt;
      ASSERT_EQ(kar_.ProcessKarEpoch(0, approx_), 2);
    }
  }

  // The driver goes past the position gate to the search (what the search
  // finds is its own tests' matter).
  void PassesTheSigmaGate(double dt) {
    EXPECT_NE(At(dt), 7);
    EXPECT_EQ(std::string(kar_.failure.text).find("  Position standard deviation"),
              std::string::npos);
  }

  CKar kar_{ctx_->settings, ctx_->failure};
  double approx_[3] = {0.0, 0.0, 0.0};  // m, the search start of BufferTrueSky
};

TEST_F(KarDriver, UsablePrnsAreGpsAfterTheBaseWithL2AtBothStationsWhenDual) {
  SetBaseline({3, 5, 40, 7, 9, 11});  // GLONASS 40 never counts
  BaselineData& bl = data_->baselines[0];
  bl.remote->obs[9].l2Carrier = 0.0009;  // below 0.001 cycles: no L2
  std::int32_t prns[kMaxChannels] = {};
  EXPECT_EQ(GetKarPrns(bl, prns, 0), 4);
  EXPECT_EQ((std::vector<std::int32_t>(prns, prns + 4)), (std::vector<std::int32_t>{5, 7, 9, 11}));
  EXPECT_EQ(GetKarPrns(bl, prns, 1), 3);
  EXPECT_EQ((std::vector<std::int32_t>(prns, prns + 3)), (std::vector<std::int32_t>{5, 7, 11}));
  EXPECT_EQ(GetKarPrns(bl, nullptr, 1), 3);
  bl.remote->obs[9].l2Carrier = -0.001;  // magnitude 0.001: present
  EXPECT_EQ(GetKarPrns(bl, nullptr, 1), 4);
  // Without the base's L2 there is no widelane at all.
  bl.master->obs[3].l2Carrier = 0.0;
  EXPECT_EQ(GetKarPrns(bl, prns, 1), 0);
  EXPECT_EQ(GetKarPrns(bl, prns, 0), 4);
  bl.satCount = 1;
  EXPECT_EQ(GetKarPrns(bl, prns, 0), 0);
  bl.satCount = 99;  // nonsense count: the list's 24 at most, no overrun
  EXPECT_LE(GetKarPrns(bl, prns, 0), kMaxChannels);
}

TEST_F(KarDriver, ExactIntervalInWholeMilliseconds) {
  const struct {
    std::int32_t exact;
    double filter, now;  // s
    std::int32_t on;
  } cases[] = {
      {0, 1.0, kT0 + 0.5, 1},       // test off
      {1, 1.0, kT0 + 3.0, 1},       //
      {1, 1.0, kT0 + 0.5, 0},       //
      {1, 0.2, kT0 + 0.6, 1},       // 600 ms of 200
      {1, 0.2, kT0 + 0.7, 0},       //
      {1, 5.0, kT0 + 10.0004, 1},   // rounds to the 10 s epoch
      {1, 5.0, kT0 + 10.0006, 0},   // one ms later
      {1, 0.0004, kT0 + 0.123, 1},  // a filter of 0 ms: every epoch
      {1, -1.0, kT0 + 2.0, 0},      // nonsense filter: -999 ms by the rule, no trap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now - kT0);
    ctx_->settings.karExactInterval = c.exact;
    ctx_->settings.karEpochFilter = c.filter;
    data_->epochTime = c.now;
    EXPECT_EQ(kar_.IsOnInterval(), c.on);
  }
}

// The correlated DD DOP of the satellites against the base at the remote,
// worked out with the test's own inverse: trace((At W A)^-1), W = 2 (I -
// J / (n + 1)) the inverse of the DD correlation (1 diagonal, 0.5 else).
double HandDop(std::int32_t base, const std::vector<std::int32_t>& prns) {
  using readout_test::Unit;
  const Vec3 x = readout_test::RemotePos();
  const Vec3 ub = Unit(readout_test::Sub(x, readout_test::SatPos(base)));
  const std::size_t n = prns.size();
  std::vector<Vec3> a;
  for (std::int32_t p : prns) {
    const Vec3 u = Unit(readout_test::Sub(x, readout_test::SatPos(p)));
    a.push_back(readout_test::Sub(u, ub));
  }
  readout_test::Mat m(3, std::vector<double>(3, 0.0));
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          m[r][c] += a[i][r] * 2.0 * ((i == j ? 1.0 : 0.0) - 1.0 / (static_cast<double>(n) + 1.0)) *
                     a[j][c];
  const readout_test::Mat inv = readout_test::Inverse(m);
  return inv[0][0] + inv[1][1] + inv[2][2];
}

TEST_F(KarDriver, FillsSingleAndDoubleDifferencesAgainstTheBase) {
  SetBaseline({3, 5, 40, 7, 9});
  BaselineData& bl = data_->baselines[0];
  bl.master->obs[9].l2Carrier = 0.0;  // PRN 9 without L2
  data_->correctedTime = kT0 + 0.25;
  ctx_->settings.ionoModel = 2;  // iono-free model
  const double approx[3] = {Remote()[0] + 3.0, Remote()[1], Remote()[2]};
  const double wide = 299792458.0 / (1575.42e6 - 1227.6e6);  // m, c / (f1 - f2)
  for (std::int32_t dual : {0, 1}) {
    SCOPED_TRACE(dual);
    OtfEpoch e;
    ASSERT_EQ(kar_.FillOtfData(bl, dual, 3, approx, e), 0) << kar_.failure.text;
    EXPECT_EQ(e.time, kT0);
    EXPECT_EQ(e.correctedTime, kT0 + 0.25);
    EXPECT_NEAR(e.wavelength, dual ? wide : 0.190293672798, 1e-12);
    EXPECT_NEAR(e.wavelengthSquared, e.wavelength * e.wavelength, 1e-15);
    EXPECT_EQ(e.remotePos[0], approx[0]);
    // 1.9 km east of the remote, 3 m from the approximate point: weight of
    // the 6 km floor.
    const double* m = bl.master->pos->ecef;
    const double dx = approx[0] - m[0], dy = approx[1] - m[1], dz = approx[2] - m[2];
    EXPECT_NEAR(e.length, std::sqrt(dx * dx + dy * dy + dz * dz) / 1000.0, 1e-12);
    EXPECT_DOUBLE_EQ(e.distanceWeight, 1.0 / 36.0);
    EXPECT_NEAR(e.ddDop, HandDop(3, {5, 40, 7, 9}), 1e-9);
    EXPECT_EQ(e.satCount, 5);
    EXPECT_EQ(e.gpsCount, 4);
    const std::int32_t order[] = {3, 5, 40, 7, 9};
    for (int i = 0; i < 5; ++i) {
      const OtfChannel& ch = e.channels[i];
      const std::int32_t p = order[i];
      SCOPED_TRACE(p);
      EXPECT_EQ(ch.prn, p);
      EXPECT_EQ(ch.l1Slips, p + 1);
      EXPECT_EQ(ch.l2Slips, p + 2);
      EXPECT_EQ(ch.satVelRemote[0], 10.0 * p + 1);
      EXPECT_EQ(ch.satVelMaster[0], 10.0 * p);
      const double sd1 = L1(p, 1) - L1(p, 0), sd1b = L1(3, 1) - L1(3, 0);
      const double sd2 = bl.remote->obs[p].l2Carrier - bl.master->obs[p].l2Carrier;
      const double sd2b = L2(3, 1) - L2(3, 0);
      const bool l2 = p != 9;
      EXPECT_DOUBLE_EQ(ch.sdL1, sd1);
      EXPECT_DOUBLE_EQ(ch.ddL1, i == 0 ? 0.0 : sd1 - sd1b);
      if (dual != 0) {
        EXPECT_DOUBLE_EQ(ch.sdPrimary, ch.sdL1 - ch.sdL2);
        EXPECT_DOUBLE_EQ(ch.ddPrimary, i == 0 ? 0.0 : (sd1 - sd2) - (sd1b - sd2b));
        EXPECT_DOUBLE_EQ(ch.ddL2, i == 0 || !l2 ? 0.0 : sd2 - sd2b);
        EXPECT_EQ(ch.l2Missing, l2 ? 0 : 1);
      } else {
        EXPECT_DOUBLE_EQ(ch.sdPrimary, sd1);
        EXPECT_DOUBLE_EQ(ch.ddPrimary, i == 0 ? 0.0 : sd1 - sd1b);
        EXPECT_EQ(ch.ddL2, 0.0);
        EXPECT_EQ(ch.l2Missing, 0);
      }
      const double sdIf = IonoFree(p, 1) - IonoFree(p, 0);
      const double sdIfBase = IonoFree(3, 1) - IonoFree(3, 0);
      EXPECT_DOUBLE_EQ(ch.ddIonoFree, i == 0 || !l2 ? 0.0 : sdIf - sdIfBase);
    }
  }
  // A base outside the list (its DDs would be the SDs), or a PRN out of
  // range, fills nothing usable.
  OtfEpoch e;
  g_messages.clear();
  EXPECT_EQ(kar_.FillOtfData(bl, 0, 4, Remote(), e), 1);
  EXPECT_STREQ(kar_.failure.text, "Error: Error in otf filling");
  bl.prns[4] = 90;
  EXPECT_EQ(kar_.FillOtfData(bl, 0, 3, Remote(), e), 1);
  // Too few satellites for a DOP: its text is sent and DD_DOP is 5.
  SetBaseline({3, 5});
  g_messages.clear();
  EXPECT_EQ(kar_.FillOtfData(data_->baselines[0], 0, 3, Remote(), e), 0);
  EXPECT_EQ(e.ddDop, 5.0);
  EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(KarDriver, StartBufferResults) {
  // 0: the first slot from the current epoch, times and week of the start.
  data_->epochTime = kT0;
  ASSERT_EQ(kar_.StartBuffer(0, 0, Remote()), 0) << kar_.failure.text;
  const KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  EXPECT_EQ(b.epochsBuffered, 1);
  EXPECT_EQ(b.epochs[0].time, kT0);
  EXPECT_EQ(b.epochs[0].channels[0].prn, 3);
  EXPECT_EQ(b.engageTime, kT0);
  EXPECT_EQ(b.lastSearch, kT0);
  EXPECT_EQ(b.lastBuffered, kT0);
  EXPECT_EQ(b.engageWeek, kWeek);
  EXPECT_EQ(b.dualFlag, 0);
  // 1: three usable satellites (GLONASS does not count).
  SetBaseline({3, 5, 7, 40, 9});
  EXPECT_EQ(kar_.StartBuffer(0, 0, Remote()), 1);
  // 2: off the exact interval.
  SetBaseline({3, 5, 7, 9, 11});
  ctx_->settings.karExactInterval = 1;
  data_->epochTime = kT0 + 0.5;
  EXPECT_EQ(kar_.StartBuffer(0, 1, Remote()), 2);
  // -1: no buffer (an index without a block, the position-fix object's).
  data_->epochTime = kT0;
  for (std::int32_t index : {1, -1, 16}) {
    kar_.failure.text[0] = '\0';
    EXPECT_EQ(kar_.StartBuffer(index, 0, Remote()), -1);
    EXPECT_STREQ(kar_.failure.text, "Data array not allcoated");
  }
  CKar noBuffer{ctx_->settings, ctx_->failure};
  KarTestAccess::Data(noBuffer) = data_;
  KarTestAccess::Filter(noBuffer) = filter_;
  ASSERT_EQ(noBuffer.Allocate(kKarModeSingleEpoch, 0, 0, 10), 0);
  EXPECT_EQ(noBuffer.StartBuffer(0, 0, Remote()), -1);
  EXPECT_STREQ(noBuffer.failure.text, "Data array not allcoated");
}

TEST_F(KarDriver, GatesOfAScriptedAttempt) {
  // Each case starts an attempt at kT0 and calls the driver at kT0 + dt.
  struct Case {
    const char* name;
    void (*setUp)(KarDriver&);
    double dt;  // s
    std::int32_t code;
    const char* text;  // left in the failure record
  };
  const Case cases[] = {
      {"off the interval", [](KarDriver& t) { t.ctx_->settings.karExactInterval = 1; }, 40.5, 2,
       "  Data not on exact interval"},
      {"within the epoch filter", [](KarDriver& t) { t.ctx_->settings.karEpochFilter = 5.0; }, 4.0,
       2, "  cannot grab data, too little time has elapsed"},
      {"search interval", [](KarDriver&) {}, 29.0, 2, "  Search time has not yet been reached"},
      // 8 min + 2 min/10 km x 20 km = 720 s; then four satellites at 20 km.
      {"minimum time at 20 km",
       [](KarDriver& t) {
         t.SetMasterKm(20.0);
         t.SetBaseline({3, 5, 7, 9, 11});
       },
       719.0, 3, "  Too little time, waiting for 720.0 seconds"},
      {"four satellites beyond 10 km",
       [](KarDriver& t) {
         t.SetMasterKm(20.0);
         t.SetBaseline({3, 5, 7, 9, 11});
       },
       721.0, 1, "  KAR skipped this epoch due to 5 satellites at >10 km"},
      {"no added time below 2.5 km", [](KarDriver&) {}, 479.0, 3,
       "  Too little time, waiting for 480.0 seconds"},
      {"DD_DOP", [](KarDriver& t) { t.ctx_->settings.karMaxDop = 0.5f; }, 481.0, 6, nullptr},
      {"distance window",
       [](KarDriver& t) {
         t.SetMasterKm(8.0);
         t.ctx_->settings.karUseDist = 1;
         t.ctx_->settings.karUseDistValues[0] = 5.0;
         t.ctx_->settings.karMinAdd = 0.0;
       },
       481.0, 9, "  Distance (8.0 km) too far for Kar to work"},
      {"position sigma", [](KarDriver& t) { t.SetPositionVariance(1.0); }, 481.0, 7,
       "  Position standard deviation too large at 1.73 m (should be < 0.40 m)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setUp(*this);
    ASSERT_EQ(Start(), 0) << kar_.failure.text;
    g_messages.clear();
    EXPECT_EQ(At(c.dt), c.code);
    if (c.text != nullptr) {
      EXPECT_STREQ(kar_.failure.text, c.text);
    }
  }
  // The DD_DOP text carries the DOP of the searched satellites.
  Fresh();
  ctx_->settings.karMaxDop = 0.5f;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(At(481.0), 6);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "  DD_DOP too high at %.2lf, must be less than 0.5--waiting for more data",
                HandDop(3, {5, 7, 9, 11, 13}));
  EXPECT_STREQ(kar_.failure.text, expected);
  EXPECT_EQ(g_messages.back(), expected);  // verbose
}

TEST_F(KarDriver, DualAttemptUsesTheDualCubeUnlessTheCovarianceSetsTheArea) {
  // Dual: minimum time 2 min; no KAR_CUBE line gives the L1 cube as the
  // dual value.
  SetPositionVariance(1.0);
  ASSERT_EQ(Start(1), 0) << kar_.failure.text;
  EXPECT_EQ(At(121.0), 7);
  EXPECT_STREQ(kar_.failure.text,
               "  Position standard deviation too large at 1.73 m (should be < 0.40 m)");
  Fresh();
  SetPositionVariance(1.0);
  ctx_->settings.karCovL2 = 1;
  ASSERT_EQ(Start(1), 0);
  PassesTheSigmaGate(121.0);
  // Fast KAR skips the gate on L1 as well.
  Fresh();
  SetPositionVariance(1.0);
  ctx_->settings.karFast[0] = 1;
  ASSERT_EQ(Start(), 0);
  PassesTheSigmaGate(481.0);
}

TEST_F(KarDriver, AttemptStartsOverOnAFullBufferOrAfterTheMaximumTime) {
  // The buffer: 3 slots for the driver; epochs at 2 s.
  KarTestAccess::DriverCapacity(kar_) = 3;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(At(2.0), 2);
  EXPECT_EQ(At(4.0), 2);
  EXPECT_EQ(KarTestAccess::Baselines(kar_)[0].epochsBuffered, 3);
  g_messages.clear();
  EXPECT_EQ(At(6.0), 8);
  const char* restarted =
      "  KAR failed on baseline BL1 after 0.1 minutes--too much time used and starting over";
  EXPECT_STREQ(kar_.failure.text, restarted);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], restarted);
  const KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  EXPECT_EQ(b.epochsBuffered, 1);
  EXPECT_EQ(b.engageTime, kT0 + 6.0);
  EXPECT_EQ(b.epochs[0].time, kT0 + 6.0);

  // KAR_MAX_TIME of 1 minute: the epoch past it starts over.
  Fresh();
  ctx_->settings.karMaxTime = 1.0;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(At(30.0), 3);
  EXPECT_EQ(At(60.0), 3);
  EXPECT_EQ(At(61.0), 8);
  EXPECT_STREQ(kar_.failure.text,
               "  KAR failed on baseline BL1 after 1.0 minutes--too much time used and starting "
               "over");
  EXPECT_EQ(b.epochsBuffered, 1);

  // Too few satellites to start again: the buffer starts empty now.
  Fresh();
  ctx_->settings.karMaxTime = 1.0;
  ASSERT_EQ(Start(), 0);
  SetBaseline({3, 5, 7, 9});
  EXPECT_EQ(At(61.0), 8);
  EXPECT_EQ(b.epochsBuffered, 0);
  EXPECT_EQ(b.engageTime, kT0 + 61.0);
  EXPECT_EQ(b.lastBuffered, kT0 + 61.0);

  // Without Cx(+) the driver cannot gate the position.
  FilterTestAccess::Validity(*filter_) &= ~kCxPlusValid;
  EXPECT_EQ(At(62.0), -1);
  EXPECT_STREQ(kar_.failure.text, "Internal error: Covariance data not available for OTF");
}

TEST_F(KarDriver, BuffersOnlyEpochsLaterInTheDirectionOfProcessing) {
  // An attempt started at `start`, then driver calls at `times` (s of
  // week): an epoch at or before the last one buffered in the direction of
  // processing (one read again after another baseline's restore rewound the
  // files) is refused as too soon; later ones are taken, across the week's
  // end too. The search interval of 30 s keeps every call at buffering.
  struct Call {
    double time;            // s of week
    std::int32_t buffered;  // epochs in the buffer after the call
  };
  struct Case {
    const char* name;
    std::uint32_t direction;  // 0 forward, 1 reverse
    double start;             // s of week
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {"forward rewind",
       0,
       kT0,
       {{kT0 + 1.0, 2}, {kT0 + 2.0, 3}, {kT0 + 1.0, 3}, {kT0, 3}, {kT0 + 2.0, 3}, {kT0 + 3.0, 4}}},
      {"reverse rewind",
       1,
       kT0,
       {{kT0 - 1.0, 2}, {kT0 - 2.0, 3}, {kT0 - 1.0, 3}, {kT0, 3}, {kT0 - 2.0, 3}, {kT0 - 3.0, 4}}},
      {"forward over the week's end", 0, 604799.0, {{0.0, 2}, {604799.0, 2}, {1.0, 3}}},
      {"reverse over the week's end", 1, 0.0, {{604799.0, 2}, {0.0, 2}, {604798.0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ctx_->settings.direction = c.direction;
    data_->epochTime = c.start;
    ASSERT_EQ(kar_.StartBuffer(0, 0, Remote()), 0) << kar_.failure.text;
    const KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
    for (const Call& call : c.calls) {
      SCOPED_TRACE(call.time);
      data_->epochTime = call.time;
      const std::int32_t before = b.epochsBuffered;
      EXPECT_EQ(kar_.ProcessKarEpoch(0, Remote()), 2);
      EXPECT_EQ(b.epochsBuffered, call.buffered);
      if (b.epochsBuffered == before) {
        EXPECT_STREQ(kar_.failure.text, "  cannot grab data, too little time has elapsed");
      } else {
        EXPECT_EQ(b.epochs[b.epochsBuffered - 1].time, call.time);
      }
    }
  }
}

TEST_F(KarDriver, SearchAndUpdateCarryTheTrueIntegersThroughTheBuffer) {
  // One stage (5 satellites besides the base) and two (7: the 5 lowest
  // first). Epochs every 10 s, a search at 30 s with no minimum time: four
  // epochs, each solved at the true remote.
  for (const std::vector<std::int32_t>& sats :
       {std::vector<std::int32_t>{3, 5, 7, 9, 11, 13},
        std::vector<std::int32_t>{3, 5, 7, 9, 11, 13, 15, 17}}) {
    SCOPED_TRACE(sats.size());
    BufferTrueSky(sats);
    const double* approx = approx_;
    // The driver call with its search, update, result tests and restore
    // allocates nothing (the test's own message list would). With the
    // configuration's default tolerances the true integers pass; without
    // the epoch library nothing can be rewound, so the restore fails and a
    // reset is asked for.
    data_->epochTime = kT0 + 30.0;
    KarTestAccess::MessageFunc(kar_) = [](double, const char*) {};
    filter_->SetMessageFunc([](double, const char*) {});
    // The reset request moves the remote to its master: the truth kept.
    const double truth[3] = {Remote()[0], Remote()[1], Remote()[2]};
    test_support::StartCountingAllocations();
    const std::int32_t code = kar_.ProcessKarEpoch(0, approx);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_EQ(code, -1);
    EXPECT_STREQ(kar_.failure.text, "  KAR restoration failed");
    EXPECT_EQ(data_->resetPending, 1);
    const KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
    EXPECT_EQ(b.tested, 1);
    EXPECT_EQ(b.restored, 0);
    // The restore epoch is the oldest: every satellite kept its counters.
    EXPECT_EQ(b.restorePrnCount, static_cast<std::int32_t>(sats.size()) - 1);
    EXPECT_DOUBLE_EQ(b.restoreSpan, 30.0);
    EXPECT_DOUBLE_EQ(b.timeSkipped, 0.0);
    ASSERT_GE(b.intersectionCount, 1);
    const KarIntersection& best = b.intersections[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(best.position[k], truth[k], 1e-3);  // m
    EXPECT_NEAR(best.separation, 0.03, 1e-3);  // m, from the approximate point
    EXPECT_EQ(b.epochsUsed, 4);
    EXPECT_DOUBLE_EQ(b.avgSatellites, static_cast<double>(sats.size()));
    EXPECT_DOUBLE_EQ(b.timeUsed, 30.0);
    EXPECT_DOUBLE_EQ(b.timeSinceEngaged, 30.0);
  }
  // A separation tolerance below the 3 cm of the start fails that test:
  // code 5 with the result text sent, the attempt going on.
  BufferTrueSky({3, 5, 7, 9, 11, 13});
  ctx_->settings.karSepTol = 0.01f;
  data_->epochTime = kT0 + 30.0;
  g_messages.clear();
  EXPECT_EQ(kar_.ProcessKarEpoch(0, approx_), 5);
  const char* failed = "  KAR failed 1 out of 4 tests, will try again in 30.0 seconds";
  EXPECT_STREQ(kar_.failure.text, failed);
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), failed);
  EXPECT_EQ(KarTestAccess::Baselines(kar_)[0].separationTest, 0);
  EXPECT_EQ(data_->resetPending, 0);
}

TEST_F(KarDriver, AnEpochWhoseBaseLacksL2EndsAWidelaneUpdate) {
  // A widelane attempt (LOW model) on the static sky: the base's L2 drops
  // out at the remote at 10 s. That epoch's widelane DDs against the base
  // mean nothing (carried through it, every candidate failed to converge and
  // so did the attempt), so the update ends there: 30 s and 20 s are used.
  const std::vector<std::int32_t> sats = {3, 5, 7, 9, 11, 13};
  SetTruePhases(sats);
  ctx_->settings.karMinTime[1] = 0.0f;
  ctx_->settings.karMinAdd = 0.0;
  ctx_->settings.karL2Noise[1] = kCfgKarL2NoiseLow;
  ctx_->settings.karRmsKeepTol = 0.2;  // cycles
  const double approx[3] = {Remote()[0] + 0.03, Remote()[1], Remote()[2]};
  data_->epochTime = kT0;
  ASSERT_EQ(kar_.StartBuffer(0, 1, approx), 0);
  SatObs& baseL2 = data_->baselines[0].remote->obs[3];
  const double l2 = baseL2.l2Carrier;
  for (double dt : {10.0, 20.0}) {
    baseL2.l2Carrier = dt == 10.0 ? 0.0 : l2;
    data_->epochTime = kT0 + dt;
    ASSERT_EQ(kar_.ProcessKarEpoch(0, approx), 2);
  }
  EXPECT_EQ(KarTestAccess::Baselines(kar_)[0].epochs[1].channels[0].l2Missing, 1);
  data_->epochTime = kT0 + 30.0;
  kar_.ProcessKarEpoch(0, approx);
  const KarBaseline& b = KarTestAccess::Baselines(kar_)[0];
  EXPECT_EQ(b.epochsUsed, 2) << kar_.failure.text;
  EXPECT_DOUBLE_EQ(b.timeUsed, 10.0) << kar_.failure.text;  // s, set once the update is through
  ASSERT_GE(b.intersectionCount, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.intersections[0].position[k], Remote()[k], 1e-3);  // m
}

}  // namespace
