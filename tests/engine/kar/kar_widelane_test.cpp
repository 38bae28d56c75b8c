// Widelane-to-L1/L2 conversion of the KAR search: the L1 integer of a
// widelane integer worked by hand from f1 and f2, the split tolerance, the
// ionospheric delay of an integer pair against its closed form, its ppm
// and RMS, and the conversion of hand-built buffered epochs whose carriers
// are formed from a known geometry and known integers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/kar/kar.h"
#include "engine/kar/kar_tuning.h"
#include "engine/kar/kar_widelane.h"
#include "engine/settings/proc_settings.h"
#include "tests/support/kar_test_access.h"

namespace {

// Published carrier frequencies (IS-GPS-200) and what follows from them.
constexpr double kF1 = 1575.42e6;          // Hz
constexpr double kF2 = 1227.60e6;          // Hz
constexpr double kL1 = 299792458.0 / kF1;  // m
constexpr double kL2 = 299792458.0 / kF2;  // m

TEST(WidelaneToL1Integer, RoundsHalfAwayFromZero) {
  // x = f1 (Nw + phiw) / (f1 - f2) - phi1, with f1 / (f1 - f2) = 1575.42 /
  // 347.82 = 77 / 17 = 4.5294117647...
  const struct {
    double phi1, phiw;
    std::int32_t nw, n1;
  } cases[] = {
      {-7.5, 0.0, 0, 8},    // x = 7.5
      {7.5, 0.0, 0, -8},    // x = -7.5
      {-2.5, 0.0, 0, 3},    // x = 2.5
      {2.5, 0.0, 0, -3},    // x = -2.5
      {-7.49, 0.0, 0, 7},   // x = 7.49
      {0.0, 0.0, 17, 77},   // 17 x 77 / 17
      {0.1, 0.25, 1, 6},    // 1.25 x 4.52941 - 0.1 = 5.5618
      {0.3, 0.4, -3, -12},  // -2.6 x 4.52941 - 0.3 = -12.0765
      {-0.2, -0.3, 2, 8},   // 1.7 x 4.52941 + 0.2 = 7.9000
      {10.0, 0.1, 3, 4},    // 3.1 x 4.52941 - 10 = 4.0412
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.phi1 << " " << c.phiw << " " << c.nw);
    std::int32_t n1 = -999;
    WidelaneToL1Integer(c.phi1, c.phiw, c.nw, n1);
    EXPECT_EQ(n1, c.n1);
  }
  // Nonsense phases end at the integer range, not in an undefined
  // conversion.
  std::int32_t n1 = 0;
  WidelaneToL1Integer(-1e12, 0.0, 0, n1);
  EXPECT_EQ(n1, 2147483647);
  WidelaneToL1Integer(1e300, 0.0, 0, n1);
  EXPECT_EQ(n1, -2147483647);
  WidelaneToL1Integer(std::nan(""), 0.0, 0, n1);
  EXPECT_EQ(n1, 0);
}

TEST(KarSplitTolerance, FollowsTheBaselineLength) {
  // 0.4 cycles to 5 km, 0.4 - (d - 5) / 150 to 20 km, 0.3 beyond (by hand).
  const struct {
    double km, cycles;
  } cases[] = {{0.0, 0.4},   {4.99, 0.4}, {5.0, 0.4},   {8.0, 0.38},
               {12.5, 0.35}, {20.0, 0.3}, {20.01, 0.3}, {300.0, 0.3}};
  for (const auto& c : cases) EXPECT_NEAR(KarSplitTolerance(c.km), c.cycles, 1e-12) << c.km;
}

// Geometry of the buffered epochs: a master, a remote about 2.7 km away and
// six GPS satellites; the single-difference integers of each satellite
// (L1, L2) are chosen, the carriers formed from them as the engine reads
// them (phase = N - range / wavelength, no clocks, no atmosphere).
constexpr std::int32_t kSats = 6;  // base first
constexpr std::int32_t kPrns[kSats] = {12, 3, 5, 7, 19, 24};
constexpr double kMaster[3] = {4027894.0, 307045.6, 4919474.9};
constexpr double kRemote[3] = {4029894.0, 308545.6, 4918474.9};
constexpr double kSatPos[kSats][3] = {{15600e3, 7540e3, 20140e3},  {18760e3, 2750e3, 18610e3},
                                      {17610e3, 14630e3, 13480e3}, {19170e3, 610e3, 18390e3},
                                      {9200e3, -12400e3, 21600e3}, {22000e3, 9800e3, 8500e3}};
constexpr std::int32_t kSdN1[kSats] = {1021, -340, 5077, 260, -12, 7890};
constexpr std::int32_t kSdN2[kSats] = {811, -265, 3959, 198, -7, 6140};

double Range(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Single differences remote - master of satellite s (cycles).
double SdL1(std::int32_t s) {
  return kSdN1[s] - (Range(kRemote, kSatPos[s]) - Range(kMaster, kSatPos[s])) / kL1;
}
double SdL2(std::int32_t s) {
  return kSdN2[s] - (Range(kRemote, kSatPos[s]) - Range(kMaster, kSatPos[s])) / kL2;
}

// The DD integers of satellite s against satellite 0 in KAR's sign (the
// negative of the carriers' integers: KAR's N plus the DD phase is the DD
// range over the wavelength with the sign of its misclosure).
std::int32_t KarN1(std::int32_t s) { return -(kSdN1[s] - kSdN1[0]); }
std::int32_t KarN2(std::int32_t s) { return -(kSdN2[s] - kSdN2[0]); }

// One buffered epoch at `time` against the base satellite `base` (index
// into kPrns): the channels in the satellites' order with the base first.
// `l1Extra` adds cycles to one satellite's L1 single difference.
void FillEpoch(OtfEpoch& e, double time, std::int32_t base, double lengthKm,
               std::int32_t extraSat = -1, double l1Extra = 0.0) {
  e = OtfEpoch{};
  e.time = time;
  e.length = lengthKm;
  e.distanceWeight = 1.0 / (lengthKm < 6.0 ? 36.0 : lengthKm * lengthKm);
  e.satCount = kSats;
  e.gpsCount = kSats;
  for (std::int32_t i = 0; i < 3; ++i) {
    e.masterPos[i] = kMaster[i];
    e.remotePos[i] = kRemote[i];
  }
  std::int32_t order[kSats];
  order[0] = base;
  for (std::int32_t s = 0, at = 1; s < kSats; ++s)
    if (s != base) order[at++] = s;
  const double b1 = SdL1(base) + (base == extraSat ? l1Extra : 0.0);
  const double b2 = SdL2(base);
  for (std::int32_t c = 0; c < kSats; ++c) {
    const std::int32_t s = order[c];
    OtfChannel& ch = e.channels[c];
    ch.prn = kPrns[s];
    ch.sdL1 = SdL1(s) + (s == extraSat ? l1Extra : 0.0);
    ch.sdL2 = SdL2(s);
    ch.sdPrimary = ch.sdL1 - ch.sdL2;
    if (c > 0) {
      ch.ddL1 = ch.sdL1 - b1;
      ch.ddL2 = ch.sdL2 - b2;
      ch.ddPrimary = ch.ddL1 - ch.ddL2;
    }
    for (std::int32_t i = 0; i < 3; ++i) ch.satPosMaster[i] = ch.satPosRemote[i] = kSatPos[s][i];
  }
}

std::vector<std::string> g_sent;
void Record(double, const char* text) { g_sent.emplace_back(text); }

class WidelaneConversion : public testing::Test {
 protected:
  WidelaneConversion() {
    g_sent.clear();
    std::uint32_t words[1] = {0};
    EXPECT_EQ(AllocDataArrays(data_, 1, 1, 1, words), 0);
    filter_->SetData(&data_);
    kar_->Link(Record, &data_, filter_.get(), nullptr, nullptr);
  }

  // The object allocated for dual-frequency KAR (KAR_REFINE per `refine`),
  // with two intersections of the searched satellites: the true widelane
  // integers and the same with PRN 3's one higher.
  void Allocate(std::int32_t refine, std::int32_t distWeight) {
    settings_.karEpochFilter = 1.0;
    settings_.karMaxTime = 1.0;
    settings_.karRefine = refine;
    settings_.karDistWeight = distWeight;
    ASSERT_EQ(kar_->Allocate(kKarModeBuffered, 1, 1, kKarIntersectionLimit), 0)
        << kar_->failure.text;
    KarBaseline& b = Block();
    b.prnCount = kSats - 1;
    b.basePrn = kPrns[0];
    for (std::int32_t k = 0; k < kSats - 1; ++k) b.prns[k] = kPrns[k + 1];
    b.intersectionCount = 2;
    for (std::int32_t j = 0; j < 2; ++j) {
      KarIntersection& x = b.intersections[j];
      x = KarIntersection{};
      for (std::int32_t k = 0; k < kSats - 1; ++k) x.n1[k] = KarN1(k + 1) - KarN2(k + 1);
    }
    b.intersections[1].n1[0] += 1;
    b.intersections[0].rms = 0.05;
    b.intersections[1].rms = 0.5;
  }
  KarBaseline& Block() { return KarTestAccess::Baselines(*kar_)[0]; }

  FailureRecord failure_;
  CDataSet data_{failure_};
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
  std::unique_ptr<CKar> kar_ = std::make_unique<CKar>(settings_, failure_);
};

TEST_F(WidelaneConversion, IonoDelayMatchesTheClosedForm) {
  // DD carriers with an L1 delay I (m): phi1 = N1 - (g - I) / l1, phi2 = N2
  // - (g - I f1^2 / f2^2) / l2; with KAR's integers (-N1, -N2) the delay
  // comes back as I. Tolerance 10 nm: the engine's L1 wavelength is the
  // published 0.190293672798 m, 3.6e-13 m short of c / f1, over 6500 cycles.
  const double g = 1234.5678;  // m, DD range
  for (const double iono : {0.0, 0.0375, -0.21, 4.9}) {
    const double phi1 = 17.0 - (g - iono) / kL1;
    const double phi2 = 11.0 - (g - iono * kF1 * kF1 / (kF2 * kF2)) / kL2;
    EXPECT_NEAR(kar_->IonoDelayFromIntegers(3, phi1, phi2, -17, -11), iono, 1e-8) << iono;
  }
  // Beyond 5 m nothing; at exactly 5 m (where the filter's own delay still
  // answers 5.0) nothing either. The phase is moved by single steps until
  // the filter's result is exactly 5 m.
  double phi2 = 5.0 * (kF1 * kF1 - kF2 * kF2) / (kF2 * kF2) / kL2;
  for (std::int32_t i = 0; i < 64 && filter_->ComputeL1IonoDelay(3, 0.0, phi2, 0.0, 0.0) != 5.0;
       ++i)
    phi2 = std::nextafter(phi2,
                          filter_->ComputeL1IonoDelay(3, 0.0, phi2, 0.0, 0.0) < 5.0 ? 1e9 : -1e9);
  ASSERT_EQ(filter_->ComputeL1IonoDelay(3, 0.0, phi2, 0.0, 0.0), 5.0);
  EXPECT_EQ(kar_->IonoDelayFromIntegers(3, 0.0, phi2, 0, 0), 0.0);
  EXPECT_EQ(kar_->IonoDelayFromIntegers(3, 0.0, -phi2, 0, 0), 0.0);
  EXPECT_EQ(kar_->IonoDelayFromIntegers(3, 0.0, phi2 * 1.01, 0, 0), 0.0);
  EXPECT_NEAR(kar_->IonoDelayFromIntegers(3, 0.0, phi2 * 0.99, 0, 0), 4.95, 1e-9);
}

TEST_F(WidelaneConversion, IonoPpmAndRmsOverTheBaselineLength) {
  // Two satellites with DD L1 delays of 0.03 m and -0.04 m (phases formed
  // as above with integers 0).
  OtfEpoch e{};
  e.satCount = 3;
  e.channels[0].prn = 12;
  const double delays[2] = {0.03, -0.04};
  for (std::int32_t k = 0; k < 2; ++k) {
    OtfChannel& c = e.channels[k + 1];
    c.prn = k == 0 ? 3 : 5;
    c.ddL1 = delays[k] / kL1;
    c.ddL2 = delays[k] * kF1 * kF1 / (kF2 * kF2) / kL2;
  }
  KarBaseline& b = KarTestAccess::Baselines(*kar_)[0];
  KarIntersection list[2] = {};
  b.intersections = list;
  b.intersectionCount = 2;
  b.prnCount = 2;
  b.prns[0] = 3;
  b.prns[1] = 5;
  list[1].n1[1] = 1;  // PRN 5 one L1 cycle off: its delay changes by l1 x f2^2 / (f1^2 - f2^2)
  const double shifted = -0.04 - kL1 * kF2 * kF2 / (kF1 * kF1 - kF2 * kF2);
  const struct {
    double km;
    double ppm3, ppm5;  // of PRN 3 and 5 with integers 0
  } cases[] = {
      {10.0, 3.0, 4.0},    // 0.03 m / 10 km
      {0.0, 3e4, 4e4},     // a zero baseline counts 1 m
      {0.0004, 3e4, 4e4},  // 0.4 m: also 1 m
      {2.0, 15.0, 20.0},   // 0.03 m / 2 km
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.km);
    e.length = c.km;
    EXPECT_NEAR(kar_->SatelliteIonoPpm(e, 3, 0, 0), c.ppm3, c.ppm3 * 1e-9);
    EXPECT_NEAR(kar_->SatelliteIonoPpm(e, 5, 0, 0), c.ppm5, c.ppm5 * 1e-9);
    EXPECT_EQ(kar_->SatelliteIonoPpm(e, 9, 0, 0), 0.0);  // no channel
    kar_->IntersectionIonoRms(b, e, nullptr);
    EXPECT_NEAR(list[0].ionoRms, std::sqrt((c.ppm3 * c.ppm3 + c.ppm5 * c.ppm5) / 2.0),
                c.ppm5 * 1e-9);
    const double m = c.km < 0.001 ? 1.0 : c.km * 1000.0;
    const double ppm5 = std::fabs(shifted / m * 1e6);
    EXPECT_NEAR(list[1].ionoRms, std::sqrt((c.ppm3 * c.ppm3 + ppm5 * ppm5) / 2.0), ppm5 * 1e-9);
  }
  // One intersection alone.
  list[0].ionoRms = list[1].ionoRms = -1.0;
  kar_->IntersectionIonoRms(b, e, &list[1]);
  EXPECT_EQ(list[0].ionoRms, -1.0);
  EXPECT_GT(list[1].ionoRms, 0.0);
  b.intersections = nullptr;
  b.intersectionCount = 0;
}

TEST_F(WidelaneConversion, TwoEpochsGiveTheTrueL1AndL2Integers) {
  // Newest epoch at 100 s against PRN 12, the older one at 40 s against
  // PRN 3 (re-differenced by the conversion). Intersection 1 holds PRN 3's
  // widelane integer one too high: its L1 integer is 77 / 17 = 4.53 cycles
  // higher, so the truth + 5.
  const struct {
    std::int32_t model, distWeight;
    double olderTime;
    std::int32_t used;
  } cases[] = {
      {kCfgKarL2NoiseHigh, 0, 40.0, 1},  // the newest epoch alone
      {kCfgKarL2NoiseIono, 0, 40.0, 1},
      {kCfgKarL2NoiseIono, 1, 40.0, 2},   // distance weighting: both within 120 s
      {kCfgKarL2NoiseHigh, 1, -30.0, 1},  // 130 s before the newest: not used
      {kCfgKarL2NoiseHigh, 1, 230.0, 1},  // a reverse run: 130 s later, not used either
      {kCfgKarL2NoiseHigh, 1, 160.0, 2},  // reverse, 60 s later: used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.distWeight << " " << c.olderTime);
    Allocate(0, c.distWeight);
    KarBaseline& b = Block();
    FillEpoch(b.epochs[0], c.olderTime, 1, 2.7);
    FillEpoch(b.epochs[1], 100.0, 0, 2.7);
    b.epochsBuffered = 2;
    ASSERT_EQ(kar_->ConvertWidelanes(b, c.model), c.used) << kar_->failure.text;
    EXPECT_EQ(b.intersectionCount, 2);
    for (std::int32_t k = 0; k < kSats - 1; ++k) {
      SCOPED_TRACE(kPrns[k + 1]);
      const bool iono = c.model == kCfgKarL2NoiseIono;
      EXPECT_EQ(b.intersections[0].n1[k], KarN1(k + 1));
      EXPECT_EQ(b.intersections[0].n2[k], iono ? KarN2(k + 1) : 0);
      EXPECT_EQ(b.intersections[1].n1[k], KarN1(k + 1) + (k == 0 ? 5 : 0));
      EXPECT_EQ(KarTestAccess::Lists(*kar_).convertEntries[k].count, c.used);
    }
    if (c.used == 2) {
      // The older epoch now has the newest epoch's base.
      EXPECT_EQ(b.epochs[0].channels[0].prn, 12);
    }
  }
}

TEST_F(WidelaneConversion, SlipsInOlderEpochsLeaveTheNewestConversion) {
  // PRN 7 slipped in the older epoch: it converts from the newest alone,
  // the others from both; the older epoch is not clean.
  Allocate(0, 1);
  g_sent.clear();
  settings_.verbose = 1;
  KarBaseline& b = Block();
  FillEpoch(b.epochs[0], 90.0, 0, 2.7);
  FillEpoch(b.epochs[1], 100.0, 0, 2.7);
  b.epochs[0].channels[3].l1Slips = 1;  // PRN 7
  b.epochsBuffered = 2;
  ASSERT_EQ(kar_->ConvertWidelanes(b, kCfgKarL2NoiseIono), 2) << kar_->failure.text;
  EXPECT_EQ(KarTestAccess::Lists(*kar_).convertEntries[2].prn, 7);
  EXPECT_EQ(KarTestAccess::Lists(*kar_).convertEntries[2].count, 1);
  EXPECT_EQ(KarTestAccess::Lists(*kar_).convertEntries[0].count, 2);
  EXPECT_EQ(b.intersections[0].n1[2], KarN1(3));
  EXPECT_EQ(b.intersections[0].n2[2], KarN2(3));
  ASSERT_GE(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0], "  Used 2 epochs for converting widelanes to L1/L2 (1 had no slips)");
  EXPECT_EQ(g_sent[1], "  Split tolerance is 0.400 cycles over 2.7 km");
}

TEST_F(WidelaneConversion, AnOlderEpochWhoseBaseLacksL2IsNotUsed) {
  // The older epoch's base had no L2: its widelane DDs were formed against a
  // meaningless L2 single difference (here 0.3 cycles off). Averaged in with
  // distance weighting it would move every L1 estimate by 0.68 cycles.
  Allocate(0, 1);
  KarBaseline& b = Block();
  FillEpoch(b.epochs[0], 90.0, 0, 2.7);
  FillEpoch(b.epochs[1], 100.0, 0, 2.7);
  OtfEpoch& older = b.epochs[0];
  older.channels[0].l2Missing = 1;
  older.channels[0].sdL2 += 0.3;
  for (std::int32_t c = 1; c < kSats; ++c) {
    older.channels[c].ddL2 -= 0.3;
    older.channels[c].ddPrimary += 0.3;
  }
  b.epochsBuffered = 2;
  ASSERT_EQ(kar_->ConvertWidelanes(b, kCfgKarL2NoiseIono), 1) << kar_->failure.text;
  for (std::int32_t k = 0; k < kSats - 1; ++k) {
    EXPECT_EQ(b.intersections[0].n1[k], KarN1(k + 1));
    EXPECT_EQ(b.intersections[0].n2[k], KarN2(k + 1));
  }
}

TEST_F(WidelaneConversion, RefusesWhatItCannotConvert) {
  const struct {
    const char* name;
    void (*spoil)(CKar& kar, ProcSettings& settings, KarBaseline& b);
    const char* text;
  } cases[] = {
      {"one epoch", [](CKar&, ProcSettings&, KarBaseline& b) { b.epochsBuffered = 1; },
       "Internal Error: Cannot convert widelanes because there is no data"},
      {"no intersection", [](CKar&, ProcSettings&, KarBaseline& b) { b.intersectionCount = 0; },
       "Internal Error: Cannot convert widelanes because there are no intersections"},
      {"no entries",
       [](CKar& k, ProcSettings&, KarBaseline&) {
         KarTestAccess::Lists(k).convertEntries = nullptr;
       },
       "Internal Error: conversion or split array not allocated"},
      {"refine without splits", [](CKar&, ProcSettings& s, KarBaseline&) { s.karRefine = 1; },
       "Internal Error: conversion or split array not allocated"},
      {"more PRNs than entries", [](CKar&, ProcSettings&, KarBaseline& b) { b.prnCount = 25; },
       "Internal Error: conversion or split array not allocated"},
      {"list overfull",
       [](CKar& k, ProcSettings&, KarBaseline& b) {
         b.intersectionCount = KarTestAccess::IntersectionLimit(k) + 1;
       },
       "Internal Error: conversion or split array not allocated"},
      {"PRN not in the newest",
       [](CKar&, ProcSettings&, KarBaseline& b) { b.epochs[1].channels[2].prn = 30; },
       "Error: Prn 5 not found in OTF channel data at 100.0 s"},
      {"two PRNs without L2 in the newest",
       [](CKar&, ProcSettings&, KarBaseline& b) {
         b.epochs[1].channels[1].l2Missing = b.epochs[1].channels[2].l2Missing = 1;
       },
       "Internal error: zero clean epochs in ConvertWidelanes(), there should always be one!"},
      {"one PRN without L2 in the newest",
       [](CKar&, ProcSettings&, KarBaseline& b) { b.epochs[1].channels[1].l2Missing = 1; },
       "Internal error: zero count in converting widelane ambiguies, should never happen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Allocate(0, 0);
    KarBaseline& b = Block();
    FillEpoch(b.epochs[0], 90.0, 0, 2.7);
    FillEpoch(b.epochs[1], 100.0, 0, 2.7);
    b.epochsBuffered = 2;
    KarConvertEntry* entries = KarTestAccess::Lists(*kar_).convertEntries;
    c.spoil(*kar_, settings_, b);
    EXPECT_EQ(kar_->ConvertWidelanes(b, kCfgKarL2NoiseHigh), -1);
    EXPECT_STREQ(kar_->failure.text, c.text);
    KarTestAccess::Lists(*kar_).convertEntries = entries;  // released by the object
  }
}

TEST_F(WidelaneConversion, RefinementAppendsAlternativesWhileTheListHasRoom) {
  // In the newest epoch PRN 3's L1 carrier is 0.45 cycles high and PRN 19's
  // 0.42 low: their L1 estimates land 0.45 below and 0.42 above the truth,
  // beyond the 0.4 cycles of a 2.7 km baseline. Intersection 0 (RMS 0.05,
  // the next 0.5) gets the alternatives truth - 1 for PRN 3 and truth + 1
  // for PRN 19; intersection 1 (RMS 0.5) none.
  const struct {
    std::int32_t limit, count;  // intersection limit; intersections after
  } cases[] = {
      {1000, 5},  // both alternatives alone, then the pair
      {5, 4},     // alone only: the pair needs the count below limit - 1
      {4, 3},     // 2 groups + 2 intersections is not below 4: the pair alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    Allocate(1, 0);
    KarTestAccess::IntersectionLimit(*kar_) = c.limit;
    settings_.verbose = 1;
    g_sent.clear();
    KarBaseline& b = Block();
    FillEpoch(b.epochs[0], 90.0, 0, 2.7);
    FillEpoch(b.epochs[1], 100.0, 0, 2.7);
    b.epochs[1].channels[1].sdL1 += 0.45;
    b.epochs[1].channels[1].ddL1 += 0.45;
    b.epochs[1].channels[4].sdL1 -= 0.42;
    b.epochs[1].channels[4].ddL1 -= 0.42;
    b.epochsBuffered = 2;
    ASSERT_EQ(kar_->ConvertWidelanes(b, kCfgKarL2NoiseHigh), 1) << kar_->failure.text;
    ASSERT_EQ(b.intersectionCount, c.count);
    // The converted intersections keep the truth (estimates within 0.45).
    for (std::int32_t k = 0; k < kSats - 1; ++k) EXPECT_EQ(b.intersections[0].n1[k], KarN1(k + 1));
    const std::int32_t n3 = KarN1(1), n19 = KarN1(4);
    if (c.count >= 4) {
      EXPECT_EQ(b.intersections[2].n1[0], n3 - 1);
      EXPECT_EQ(b.intersections[2].n1[3], n19);
      EXPECT_EQ(b.intersections[3].n1[0], n3);
      EXPECT_EQ(b.intersections[3].n1[3], n19 + 1);
      EXPECT_EQ(b.intersections[3].rms, 0.05);  // copies keep their RMS
    }
    if (c.count != 4) {
      EXPECT_EQ(b.intersections[c.count - 1].n1[0], n3 - 1);
      EXPECT_EQ(b.intersections[c.count - 1].n1[3], n19 + 1);
    }
    bool reported = false;
    for (const std::string& t : g_sent)
      reported |= t == "  Near 1/2 w/l ambiguites detected @ intersection 0 on PRN(s):  3, 19";
    EXPECT_EQ(reported, c.count >= 4);
    EXPECT_EQ(KarTestAccess::Lists(*kar_).splitRecords[0].prn, 3);
    EXPECT_EQ(KarTestAccess::Lists(*kar_).splitRecords[1].prn, 19);
  }
}

}  // namespace
