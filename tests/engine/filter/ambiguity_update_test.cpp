// The fixes forced into the filter on a hand-built epoch: one baseline of
// six GPS satellites at fixed points, the remote's truth known, every
// station's code and carrier made in the test from the ranges (the remote's
// carrier with whole cycles), so that the fixed ambiguities, the position
// held by a fix and its covariance have values worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/epoch/lineup_tuning.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/datum/datum_geodetic.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

using namespace readout_test;

constexpr double kLambda = 0.190293672798;  // m, GPS L1 c / 1575.42 MHz: the DDs' wavelength
constexpr double kEpoch = 2000.0;           // s of week
const std::vector<std::int32_t> kSats = {3, 5, 7, 9, 11, 13};

bool Logged(const std::string& text) {
  return std::find(g_messages.begin(), g_messages.end(), text) != g_messages.end();
}

Vec3 Offset3(const Vec3& a, const Vec3& d) { return {a[0] + d[0], a[1] + d[1], a[2] + d[2]}; }

// The whole cycles that make a satellite's ambiguity value lambda x Fixed.
std::int32_t Fixed(std::int32_t prn) { return 4 * prn - 31; }

class Fix : public Sky {
 protected:
  void SetUp() override {
    Build(1);
    SetSats(0, kSats, kFirstAmbiguityState);
    data_->activeStates = kFirstAmbiguityState + static_cast<std::int32_t>(kSats.size()) - 1;
    data_->epochTime = data_->correctedTime = kEpoch;
    // Carrier 1 cm, C/A 0.5 m (P code and Doppler unused).
    filter_->SetMeasurementVariances(1e-4, 0.25, 0.25, 0.01);
    ctx_->settings.rmsTol[kRmsTolPhase] = 0.1f;
    ctx_->settings.rmsTol[kRmsTolCa] = 10.0f;
    ctx_->settings.rmsTol[kRmsTolPcode] = 10.0f;
    Observe();
    // The filter before the fix: a wrong position, wrong float ambiguities.
    for (std::int32_t prn : kSats) data_->baselines[0].dd[prn].ambiguity = 123.4;
    Place(data_->remotes[0], Offset3(truth_, {20.0, -30.0, 10.0}));
  }
  // Each station's code (m) and L1 carrier (cycles, decreasing with the
  // range) of every satellite; the remote's carrier holds -Fixed(prn)
  // cycles, so that the DD ambiguity value is lambda x Fixed(prn).
  void Observe() {
    BaselineData& bl = data_->baselines[0];
    for (StationData* st : {bl.master, bl.remote}) {
      const bool remote = st == bl.remote;
      const Vec3 x = remote ? truth_ : Vec3{st->pos->ecef[0], st->pos->ecef[1], st->pos->ecef[2]};
      for (std::int32_t prn : kSats) {
        const Vec3 d = Sub(x, SatPos(prn));
        const double range = std::sqrt(Dot(d, d));
        SatObs& o = st->obs[prn];
        o.prn = prn;
        o.caCode = range;
        o.l1Carrier = -range / kLambda - (remote && prn != kSats[0] ? Fixed(prn) : 0);
      }
    }
  }
  double Error(const Vec3& want) const {
    const Vec3 d = Sub(Vec3{data_->remotes[0].pos->ecef[0], data_->remotes[0].pos->ecef[1],
                            data_->remotes[0].pos->ecef[2]},
                       want);
    return std::sqrt(Dot(d, d));
  }
  std::int32_t Apply(std::int32_t base, const std::vector<std::int32_t>& prns,
                     const std::vector<std::int32_t>* l1, const std::vector<double>* values) {
    const Vec3 start = Offset3(truth_, {3.0, -2.0, 1.0});
    return filter_->ApplyAmbiguityUpdate(data_->baselines[0], start.data(), 1e-8, base,
                                         static_cast<std::int32_t>(prns.size()), prns.data(),
                                         l1 != nullptr ? l1->data() : nullptr, nullptr,
                                         values != nullptr ? values->data() : nullptr);
  }

  const Vec3 truth_ = RemotePos();
};

// The five fixed ambiguities become lambda x N with their variance 1e-8 m^2
// in Cx(-) (and no larger in Cx(+)); the noise-free carrier then holds the
// remote at the truth; the restart counter is 0.
TEST_F(Fix, AmbiguityUpdateHoldsTheFixedIntegers) {
  std::vector<std::int32_t> prns, ints;
  std::vector<double> values;
  for (std::size_t i = 1; i < kSats.size(); ++i) {
    prns.push_back(kSats[i]);
    ints.push_back(Fixed(kSats[i]));
    values.push_back(Fixed(kSats[i]));
  }
  for (int withValues = 0; withValues < 2; ++withValues) {
    SCOPED_TRACE(withValues != 0 ? "f64 values" : "L1 integers");
    test_support::StartCountingAllocations();
    const std::int32_t r =
        Apply(3, prns, withValues != 0 ? nullptr : &ints, withValues != 0 ? &values : nullptr);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    ASSERT_EQ(r, 0) << filter_->failure.text;
    for (std::size_t i = 0; i < prns.size(); ++i) {
      const std::int32_t k = kFirstAmbiguityState + static_cast<std::int32_t>(i);
      EXPECT_NEAR(data_->baselines[0].dd[prns[i]].ambiguity, kLambda * ints[i], 1e-6) << prns[i];
      EXPECT_EQ(filter_->CxMinus()(k, k), 1e-8);
      EXPECT_LE(filter_->CxPlus()(k, k), 1e-8);
    }
    EXPECT_LT(Error(truth_), 1e-3);
    EXPECT_EQ(data_->restartCount, 0);
    EXPECT_EQ(filter_->Validity() & (kCxMinusValid | kCxPlusValid), kCxMinusValid | kCxPlusValid);
  }
}

TEST_F(Fix, AmbiguityUpdateRefusalsAndWarnings) {
  const std::vector<std::int32_t> prns = {5, 21, 7}, ints = {Fixed(5), 0, Fixed(7)};
  // A PRN the baseline does not have is passed over with a warning.
  ASSERT_EQ(Apply(3, prns, &ints, nullptr), 0) << filter_->failure.text;
  EXPECT_TRUE(
      Logged("  Warning: Prn 21 missing from baseline BL1 during Ambiguity Update restoration"));
  EXPECT_NEAR(data_->baselines[0].dd[7].ambiguity, kLambda * Fixed(7), 1e-6);

  // Another base: 2, the covariance already started again.
  EXPECT_EQ(Apply(5, prns, &ints, nullptr), 2);
  EXPECT_STREQ(filter_->failure.text, "Unallowed base change in KAR restore");
  EXPECT_EQ(filter_->Validity(), kCxStartValid);
  EXPECT_EQ(filter_->CxStart()(0, 0), 10000.0);
  // Neither integers nor values.
  EXPECT_EQ(Apply(3, prns, nullptr, nullptr), 2);
  EXPECT_STREQ(filter_->failure.text, "Invalid usage of ApplyAmbiguityUpdate()");

  // All five fixed, one of them 3 cycles off with a tight variance: the
  // carrier residuals fail, 1 with the warning, the restart counter stays.
  std::vector<std::int32_t> all, wrong;
  for (std::size_t i = 1; i < kSats.size(); ++i) {
    all.push_back(kSats[i]);
    wrong.push_back(Fixed(kSats[i]) + (kSats[i] == 9 ? 3 : 0));
  }
  g_messages.clear();
  EXPECT_EQ(Apply(3, all, &wrong, nullptr), 1);
  EXPECT_TRUE(Logged(
      "  Warning: data errors detected after Position/Ambiguity Fix.  Problems may develop"));
  EXPECT_EQ(data_->restartCount, 1);

  // A carrier DD that is not a number fails the update: 2.
  data_->baselines[0].dd[11].primaryDd = std::nan("");
  EXPECT_EQ(Apply(3, prns, &ints, nullptr), 2);
  EXPECT_TRUE(Logged("  Kalman filter failed on ambiguity fix"));
}

// Code-only processing: the update of the position held at F with SD s is
// a three-state Kalman update, worked here pass by pass: H the DD unit
// vector differences at the current point, w = DD range - code DD, R the
// C/A DD covariance (0.25 m^2, half of it off the diagonal), S = H P Ht +
// R, K = P Ht S^-1, x := x - K w three times from the same P = s^2 I, and
// Cx(+) = (I - K H) P.
TEST_F(Fix, PositionFixAgainstAHandWorkedUpdate) {
  ctx_->settings.codeOnly = 1;
  const double sd = 0.05;
  const Vec3 held = Offset3(truth_, {0.3, -0.2, 0.1});
  ASSERT_EQ(filter_->PositionFix(held.data(), sd), 0) << filter_->failure.text;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(filter_->CxStart()(i, j), i == j ? sd * sd : 0.0);

  const BaselineData& bl = data_->baselines[0];
  const Vec3 xm = {bl.master->pos->ecef[0], bl.master->pos->ecef[1], bl.master->pos->ecef[2]};
  const auto range = [](const Vec3& a, std::int32_t prn) {
    const Vec3 d = Sub(a, SatPos(prn));
    return std::sqrt(Dot(d, d));
  };
  const std::size_t n = kSats.size() - 1;
  Vec3 x = held;
  Mat kh(3, std::vector<double>(3, 0.0));
  for (int pass = 0; pass < 3; ++pass) {
    Mat h(n, std::vector<double>(3, 0.0)), s(n, std::vector<double>(n, 0.0));
    std::vector<double> w(n);
    const Vec3 ub = Unit(Sub(x, SatPos(kSats[0])));
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t p = kSats[i + 1];
      const Vec3 row = Sub(Unit(Sub(x, SatPos(p))), ub);
      for (std::size_t c = 0; c < 3; ++c) h[i][c] = row[c];
      const double rho = (range(x, p) - range(xm, p)) - (range(x, kSats[0]) - range(xm, kSats[0]));
      w[i] = rho - bl.dd[p].codeDd;
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        s[i][j] = sd * sd * (h[i][0] * h[j][0] + h[i][1] * h[j][1] + h[i][2] * h[j][2]) +
                  (i == j ? 0.25 : 0.125);
    const Mat si = Inverse(s);
    Mat k(3, std::vector<double>(n, 0.0));
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < n; ++c)
        for (std::size_t m = 0; m < n; ++m) k[r][c] += sd * sd * h[m][r] * si[m][c];
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < n; ++c) x[r] -= k[r][c] * w[c];
      for (std::size_t c = 0; c < 3; ++c) {
        kh[r][c] = 0.0;
        for (std::size_t m = 0; m < n; ++m) kh[r][c] += k[r][m] * h[m][c];
      }
    }
  }
  EXPECT_LT(Error(x), 1e-6);
  // The fix holds: the code pulls the point only a little toward the truth.
  EXPECT_LT(Error(held), 0.05);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double want =
          sd * sd *
          ((i == j ? 1.0 : 0.0) - kh[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
      EXPECT_NEAR(filter_->CxPlus()(i, j), want, 1e-12) << i << "," << j;
    }

  // The same point as latitude, longitude and height less 2 m, raised by
  // a 2 m offset (the height kept single precision).
  GeodeticPoint point{};
  DatumEcefToGeodetic(held[0], held[1], held[2], &point, data_->datums.GetWgs84Datum());
  point.height = static_cast<float>(static_cast<double>(point.height) - 2.0);
  test_support::StartCountingAllocations();
  const std::int32_t again = filter_->ApplyPositionFix(point, 2.0, sd);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  ASSERT_EQ(again, 0) << filter_->failure.text;
  EXPECT_LT(Error(x), 1e-3);
}

TEST_F(Fix, PositionFixWithoutACodeSolution) {
  SetSats(0, {3, 5}, kFirstAmbiguityState);
  data_->activeStates = kFirstAmbiguityState + 1;
  const Vec3 held = truth_;
  EXPECT_EQ(filter_->PositionFix(held.data(), 0.05), 1);
  EXPECT_STREQ(filter_->failure.text, "NULL pCL (position fix)");
}

}  // namespace

// --- Against the simulator's truth ---

namespace {

void Quiet(double, const char*) {}

// 4 minutes of a static 3 km GPS baseline at 1 Hz (mask 5 degrees) without
// atmosphere, white noise of 0.3 m (code), 0.013 cycles (2.5 mm, carrier)
// and 0.05 Hz (Doppler).
constexpr const char kStaticScenario[] =
    "start = 2026-04-14 10:25:00\nduration = 240\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 5\nglonass = off\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

// The truth's L1 integer of a station and PRN over the whole set; 0 with
// `whole` false when no arc spans every epoch.
std::int64_t TruthInteger(const sim::SimTruth& t, int station, int prn, std::int64_t last,
                          bool* whole) {
  for (const sim::TruthAmbiguity& a : t.ambiguities)
    if (a.station == station && a.prn == prn && a.frequency == 1 && a.first_epoch == 0 &&
        a.last_epoch >= last)
      return a.integer;
  *whole = false;
  return 0;
}

// A float run with the filter's read-outs each epoch: after one minute the
// truth's DD integers (the master's carrier offset of 1000 cycles per PRN
// included; the ambiguity value lambda n1 with n1 = -N) hold the remote
// within 1 cm from 30 s on and give quality 1 from one minute on; three
// minutes in, a position fix at the truth with 0.05 m holds it within 5 cm.
// Under the ionosphere-free model the L1 integers alone fix the
// ionosphere-free ambiguities they imply, with the same result.
void TruthIntegersThenAPositionFix(bool ionoFree) {
  std::atomic<std::uint32_t> stop{0};
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(sat_test::MakeSimRun(kStaticScenario, set.get()), "");
  auto ctx = std::make_unique<EngineContext>(&stop);
  ASSERT_EQ(sat_test::PrepareContext(*set, *ctx, Quiet, nullptr), "");
  CDataSet& d = ctx->dataSet;
  CKalmanFilter& f = ctx->filter;
  if (ionoFree) {
    ctx->settings.ionoModel = static_cast<std::uint32_t>(kCfgIonoFree);
    ctx->settings.dualFrequency = 1;
  }
  f.SetData(&d);
  ASSERT_EQ(f.Allocate(), 0) << f.failure.text;
  f.InitCovariance(10000.0, 100.0, 1e6, 1e10);
  const sim::SimTruth& truth = set->result.truth;
  const sim::Vec3& arp = truth.stations[1].arp_ecef;
  const Vec3 remoteTruth = {arp.x, arp.y, arp.z};
  const std::int64_t last = 240;

  ASSERT_TRUE(sat_test::NextComputedEpoch(*ctx));
  // The satellites 2 degrees or more above the mask at the start whose arcs
  // span the set, the first of them the base.
  BaselineData& bl = d.baselines[0];
  std::int32_t above[kMaxChannels] = {};
  const std::int32_t n =
      f.GetSatsAboveMask(bl, ctx->settings.elevMask + 2.0 * kDegreesToRadians, 0, 0, above, 0, 0);
  std::vector<std::int32_t> sats;
  for (std::int32_t i = 0; i < n; ++i) {
    bool whole = true;
    TruthInteger(truth, 0, above[i], last, &whole);
    TruthInteger(truth, 1, above[i], last, &whole);
    if (whole) sats.push_back(above[i]);
  }
  ASSERT_GE(sats.size(), 6u);
  bl.valid = 1;
  bl.satCount = static_cast<std::int32_t>(sats.size());
  std::copy(sats.begin(), sats.end(), bl.prns);
  bl.firstAmbState = kFirstAmbiguityState;
  d.activeStates = kFirstAmbiguityState + bl.satCount - 1;
  const auto dd = [&](std::int32_t p) {
    bool whole = true;
    const double master = kMasterL1CarrierOffset * p;
    return static_cast<double>(TruthInteger(truth, 1, p, last, &whole)) -
           (static_cast<double>(TruthInteger(truth, 0, p, last, &whole)) + master);
  };
  std::vector<std::int32_t> fixedPrns, integers;
  for (std::size_t i = 1; i < sats.size(); ++i) {
    fixedPrns.push_back(sats[i]);
    integers.push_back(static_cast<std::int32_t>(-(dd(sats[i]) - dd(sats[0]))));
  }

  const auto error = [&]() {
    const StationPosRecord& r = *d.remotes[0].pos;
    const Vec3 e = Sub(Vec3{r.ecef[0], r.ecef[1], r.ecef[2]}, remoteTruth);
    return std::sqrt(Dot(e, e));
  };
  // Start 5 m off: the code solution brings the remote in.
  StationPosRecord& start = *d.remotes[0].pos;
  start.positionSet = 1;
  for (std::size_t i = 0; i < 3; ++i) start.ecef[i] = remoteTruth[i] + (i == 0 ? 4.0 : -3.0);
  ASSERT_EQ(f.InitializeFromLsq(nullptr), 0) << f.failure.text;
  double worstFixed = 0.0, worstHeld = 0.0;
  std::int32_t worstQuality = 0;
  for (std::int64_t k = 0;; ++k) {
    ASSERT_EQ(f.Predict(0.0, nullptr), 0) << f.failure.text;
    ASSERT_EQ(f.Update(f.RepairMask(), -1, -1), 0) << f.failure.text;
    if (k == 60) {
      const StationPosRecord& r = *d.remotes[0].pos;
      ASSERT_EQ(f.ApplyAmbiguityUpdate(bl, r.ecef, 1e-6, sats[0],
                                       static_cast<std::int32_t>(fixedPrns.size()),
                                       fixedPrns.data(), integers.data(), nullptr, nullptr),
                0)
          << f.failure.text;
    }
    if (k == 180) {
      ASSERT_EQ(f.PositionFix(remoteTruth.data(), 0.05), 0) << f.failure.text;
      worstHeld = error();
    }
    FilterTestAccess::CxStart(f).Assign(f.CxPlus());
    FilterTestAccess::Validity(f) = kCxStartValid | kCxPlusValid;
    DopBlock dops{};
    ASSERT_EQ(f.ComputeDops(dops, nullptr), 0) << f.failure.text;
    double drift = 0.0;
    if (f.ComputeAmbiguityDrift(&drift, nullptr) != 0) drift = -1.0;
    const std::int32_t quality = f.ComputeQuality(drift, dops.dops[0]);
    if (k >= 90 && k < 180) worstFixed = std::max(worstFixed, error());
    if (k >= 120 && k < 180) worstQuality = std::max(worstQuality, quality);
    if (!sat_test::NextComputedEpoch(*ctx)) break;
  }
  // The ionosphere-free carrier is about three times as noisy as L1.
  EXPECT_LT(worstFixed, ionoFree ? 0.03 : 0.01);
  EXPECT_EQ(worstQuality, 1);
  EXPECT_LT(worstHeld, 0.05);
}

TEST(SimulatedFix, TruthIntegersThenAPositionFix) { TruthIntegersThenAPositionFix(false); }

TEST(SimulatedFix, TruthL1IntegersUnderTheIonosphereFreeModel) {
  TruthIntegersThenAPositionFix(true);
}

}  // namespace
