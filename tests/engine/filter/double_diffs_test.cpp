// Double differences, the relative ionospheric model, the ambiguity restore
// and the station prediction on hand-built baselines: observables made from
// a small geometric model (ranges, receiver clocks and drifts, integers,
// delays) whose double differences are known without the code, and the
// model's bookkeeping cases one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/datum_records.h"
#include "gnss/ephem/ephemeris_records.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace {

std::vector<std::string> g_log;
void Record(double, const char* text) { g_log.emplace_back(text); }

constexpr double kC = 299792458.0;                 // m/s, IS-GPS-200
constexpr double kLp = 0.190293672798;             // m, primary wavelength
constexpr double kL2 = 0.24421021342456825;        // m, GPS L2 c / 1227.6 MHz
constexpr double kGlnL1 = 1602.0e6 + 3 * 562.5e3;  // Hz, GLONASS channel 3 (GLONASS ICD)
constexpr double kGlnL2 = 1246.0e6 + 3 * 437.5e3;

class DoubleDiffs : public testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    const std::uint32_t pairing = 0;
    ASSERT_EQ(AllocDataArrays(data_, 1, 1, 1, &pairing), 0);
    filter_.SetData(&data_);
    filter_.SetMessageFunc(Record);
    settings_.dualFrequency = 1;
    data_.epochTime = 1000.0;
    glonass_.l1_freq = kGlnL1;
    glonass_.l2_freq = kGlnL2;
    bl().satCount = 3;
    bl().prns[0] = 5;   // base
    bl().prns[1] = 12;  // GPS
    bl().prns[2] = 40;  // GLONASS
    data_.remotes[0].obs[40].glnEph = &glonass_;
  }
  BaselineData& bl() { return data_.baselines[0]; }

  // One observation of station `st` (0 master, 1 remote) from range rho (m),
  // range rate (m/s), receiver clock c dt (m) and drift c ddt (m/s), L1 delay
  // i1 (m), integers n1, n2.
  void Observe(int st, int prn, double rho, double rate, double clock, double drift, double i1,
               double n1, double n2) {
    SatObs& o = (st == 0 ? data_.masters[0] : data_.remotes[0]).obs[prn];
    const double f1 = prn > kMaxGpsPrn ? kGlnL1 : kGpsL1Freq;
    const double f2 = prn > kMaxGpsPrn ? kGlnL2 : kGpsL2Freq;
    const double i2 = i1 * (f1 / f2) * (f1 / f2);
    o.prn = prn;
    o.caCode = rho + clock + i1;
    o.code2 = rho + clock + i2;
    o.l1Carrier = -(rho + clock - i1) * f1 / kC + n1;
    o.l2Carrier = -(rho + clock - i2) * f2 / kC + n2;
    o.l1Doppler = -(rate + drift) * f1 / kC;
    o.ionoFreePresent = 1;
  }

  FailureRecord failure_;
  CDataSet data_{failure_};
  ProcSettings settings_{};
  CKalmanFilter filter_{settings_, failure_};
  GlnEphRecord glonass_{};
};

// A GPS base with a GPS and a GLONASS satellite, receivers with different
// clocks and drifts: in metres the carrier DD is -(DD range) + DD(lambda N)
// + DD delay, the Doppler DD -(DD range rate), the codes DD range + DD delay;
// every clock term cancels, also across the GLONASS wavelengths (scaled
// unlike the Doppler, GLONASS would keep 1.7 % of the 30 m/s drift gap).
TEST_F(DoubleDiffs, FormsTheDoubleDifferencesOfTheModel) {
  struct Sat {
    int prn;
    double rho[2], rate[2], i1[2], n1[2], n2[2];
  };
  const Sat sats[] = {{5, {20.1e6, 20.102e6}, {-300.0, -301.5}, {3.0, 3.4}, {11, 17}, {-3, 8}},
                      {12, {22.7e6, 22.699e6}, {512.0, 511.2}, {5.1, 4.2}, {-40, 22}, {6, 1}},
                      {40, {19.4e6, 19.4021e6}, {88.0, 90.0}, {2.2, 2.9}, {7, -9}, {13, 5}}};
  const double clock[2] = {3.0e4, -1.2e5}, drift[2] = {12.0, -18.0};
  for (const Sat& s : sats)
    for (int st = 0; st < 2; ++st)
      Observe(st, s.prn, s.rho[st], s.rate[st], clock[st], drift[st], s.i1[st], s.n1[st], s.n2[st]);
  filter_.FormDoubleDiffs(1000.0, bl());
  const Sat& b = sats[0];
  for (int k = 1; k < 3; ++k) {
    const Sat& s = sats[k];
    SCOPED_TRACE(s.prn);
    const double l1s = kC / (s.prn > kMaxGpsPrn ? kGlnL1 : kGpsL1Freq);
    const double l2s = kC / (s.prn > kMaxGpsPrn ? kGlnL2 : kGpsL2Freq);
    const double l1b = kC / kGpsL1Freq, l2b = kC / kGpsL2Freq;
    const auto dd = [&](const double* xb, const double* xs) {
      return (xb[0] - xb[1]) - (xs[0] - xs[1]);
    };
    const double ddRho = dd(b.rho, s.rho), ddRate = dd(b.rate, s.rate), ddI1 = dd(b.i1, s.i1);
    const double gs = (kGlnL1 / kGlnL2) * (kGlnL1 / kGlnL2), gg = (77.0 / 60.0) * (77.0 / 60.0);
    const double gammaS = s.prn > kMaxGpsPrn ? gs : gg;
    const double ddI2 = (b.i1[0] - b.i1[1]) * gg - (s.i1[0] - s.i1[1]) * gammaS;
    const double ddN1 = l1b * (b.n1[0] - b.n1[1]) - l1s * (s.n1[0] - s.n1[1]);
    const double ddN2 = l2b * (b.n2[0] - b.n2[1]) - l2s * (s.n2[0] - s.n2[1]);
    const DDSlot& slot = bl().dd[s.prn];
    EXPECT_NEAR(kLp * slot.primaryDd, -ddRho + ddI1 + ddN1, 1e-6);  // m
    EXPECT_NEAR(kL2 * slot.l2Dd, -ddRho + ddI2 + ddN2, 1e-6);       // m
    EXPECT_NEAR(kLp * slot.dopplerDd, -ddRate, 1e-6);               // m/s
    EXPECT_NEAR(slot.codeDd, ddRho + ddI1, 1e-6);                   // m
    EXPECT_NEAR(slot.pcodeDd, ddRho + ddI2, 1e-6);                  // m
    EXPECT_EQ(slot.formTime, 1000.0);
    EXPECT_EQ(slot.formTime2, 1000.0);
    EXPECT_EQ(slot.ddFormed, 1u);
    EXPECT_EQ(slot.l2Valid, 1u);
    EXPECT_EQ(slot.pcodeMissing, 0u);
  }
  EXPECT_EQ(bl().dd[5].ddFormed, 0u);  // the base has no DD of its own
}

// A P2 code the receiver did not give is read as 0: the DD of a satellite
// is marked without P2 when it lacks at either station, and every DD when
// the base lacks it.
TEST_F(DoubleDiffs, P2MissingWhereAnyOfTheFourCodesIsAbsent) {
  struct Case {
    int station, prn;     // the code2 cleared
    std::uint32_t gps12;  // pcodeMissing of PRN 12 and 40
    std::uint32_t glonass40;
  };
  const Case cases[] = {{0, 40, 0u, 1u}, {1, 40, 0u, 1u}, {1, 12, 1u, 0u}, {0, 5, 1u, 1u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "station " << c.station << " PRN " << c.prn);
    for (int prn : {5, 12, 40})
      for (int st = 0; st < 2; ++st) Observe(st, prn, 2.1e7, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0);
    (c.station == 0 ? data_.masters[0] : data_.remotes[0]).obs[c.prn].code2 = 0.0;
    filter_.FormDoubleDiffs(1000.0 + c.prn + c.station, bl());
    EXPECT_EQ(bl().dd[12].pcodeMissing, c.gps12);
    EXPECT_EQ(bl().dd[40].pcodeMissing, c.glonass40);
  }
}

// From the previous-epoch blocks into a last-epoch slot; a slot formed at
// the time already is left alone; one satellite forms nothing.
TEST_F(DoubleDiffs, PreviousBlocksSkipsAndSingleSatellite) {
  data_.masters[0].obsPrev[5].l1Carrier = 10.0;
  data_.masters[0].obsPrev[12].l1Carrier = 4.0;
  filter_.FormDoubleDiff(999.0, bl(), bl().ddLast[12], 12, 5, 1);
  // GPS: cycles stay cycles (lp is c / f1 to 12 decimals: 2e-12 apart)
  EXPECT_NEAR(bl().ddLast[12].primaryDd, 6.0, 1e-10);
  EXPECT_EQ(bl().ddLast[12].formTime2, 999.0);
  EXPECT_EQ(bl().dd[12].ddFormed, 0u);

  bl().dd[12].formTime = bl().dd[12].formTime2 = 1000.0;
  bl().dd[12].primaryDd = 77.0;
  bl().dd[40].formTime = 1000.0;  // one copy only: formed again
  bl().dd[40].primaryDd = 77.0;
  filter_.FormDoubleDiffs(1000.0, bl());
  EXPECT_EQ(bl().dd[12].primaryDd, 77.0);
  EXPECT_EQ(bl().dd[40].primaryDd, 0.0);

  const DDSlot before = bl().dd[40];
  bl().satCount = 1;
  filter_.FormDoubleDiffs(2000.0, bl());
  EXPECT_EQ(std::memcmp(&before, &bl().dd[40], sizeof before), 0);
}

// L2 is valid only when all four L2 carriers exceed 0.01 cycles.
TEST_F(DoubleDiffs, L2ValidOnlyAboveOneHundredthOfACycle) {
  struct Case {
    double value;
    std::uint32_t valid;
  } cases[] = {{0.01, 0}, {-0.01, 0}, {0.0100001, 1}, {-0.0100001, 1}, {0.0, 0}};
  for (const Case& c : cases) {
    for (int which = 0; which < 4; ++which) {
      for (StationData* st : {&data_.masters[0], &data_.remotes[0]})
        for (int prn : {5, 12}) st->obs[prn].l2Carrier = 1234.5;
      StationData& st = which < 2 ? data_.masters[0] : data_.remotes[0];
      st.obs[which % 2 == 0 ? 5 : 12].l2Carrier = c.value;
      filter_.FormDoubleDiff(1000.0, bl(), bl().dd[12], 12, 5, 0);
      EXPECT_EQ(bl().dd[12].l2Valid, c.valid) << c.value << " at " << which;
    }
  }
}

// The ionospheric terms: ionosphere-free DD when all four carry it (else
// invalid, value kept); relative: primary DD + correction / lp; none: kept.
TEST_F(DoubleDiffs, IonosphericTermsByModel) {
  for (StationData* st : {&data_.masters[0], &data_.remotes[0]}) {
    st->obs[5].ionoFreePresent = st->obs[40].ionoFreePresent = 1;
  }
  data_.masters[0].obs[5].ionoFreeCarrier = 100.0;
  data_.masters[0].obs[40].ionoFreeCarrier = 30.0;
  data_.masters[0].obs[40].l1Carrier = 2.0;
  settings_.ionoModel = kCfgIonoFree;
  DDSlot& slot = bl().dd[40];
  filter_.FormDoubleDiff(1000.0, bl(), slot, 40, 5, 0);
  const double l1g = kC / kGlnL1;
  EXPECT_EQ(slot.ionoTermValid, 1u);
  EXPECT_NEAR(slot.ionoTermDd, (kLp * 100.0 - l1g * 30.0) / kLp, 1e-9);
  data_.remotes[0].obs[40].ionoFreePresent = 0;
  filter_.FormDoubleDiff(1000.0, bl(), slot, 40, 5, 0);
  EXPECT_EQ(slot.ionoTermValid, 0u);
  EXPECT_NEAR(slot.ionoTermDd, (kLp * 100.0 - l1g * 30.0) / kLp, 1e-9);

  settings_.ionoModel = kCfgIonoRelative;
  slot.relIonoCorr = 0.5 * kLp;
  filter_.FormDoubleDiff(1000.0, bl(), slot, 40, 5, 0);
  EXPECT_EQ(slot.ionoTermValid, 1u);
  EXPECT_NEAR(slot.ionoTermDd, 0.5 + slot.primaryDd, 1e-6);

  settings_.ionoModel = 0;
  slot.ionoTermDd = 42.0;
  slot.ionoTermValid = 0;
  filter_.FormDoubleDiff(1000.0, bl(), slot, 40, 5, 0);
  EXPECT_EQ(slot.ionoTermDd, 42.0);
  EXPECT_EQ(slot.ionoTermValid, 0u);
}

// The L1 delay from DDs made of a known delay, GPS and GLONASS; beyond 5 m
// it is refused.
TEST_F(DoubleDiffs, L1IonoDelay) {
  struct Case {
    int prn;
    double delay, expected;  // m
  } cases[] = {
      {12, 1.25, 1.25}, {12, -4.99, -4.99}, {40, 3.5, 3.5}, {12, 5.01, 0.0}, {40, -5.02, 0.0}};
  for (const Case& c : cases) {
    const double f1 = c.prn > kMaxGpsPrn ? kGlnL1 : kGpsL1Freq;
    const double f2 = c.prn > kMaxGpsPrn ? kGlnL2 : kGpsL2Freq;
    // DDs in their storage wavelengths with the integers taken off: the
    // carriers advance by the delay, L2 by (f1/f2)^2 as much.
    const double n1 = 7.0, n2 = -3.0;
    const double primary = c.delay / kLp - n1;
    const double l2 = c.delay * (f1 / f2) * (f1 / f2) / kL2 - n2;
    EXPECT_NEAR(filter_.ComputeL1IonoDelay(c.prn, primary, l2, n1, n2), c.expected, 1e-9)
        << c.prn << " " << c.delay;
  }
}

class RelativeIono : public DoubleDiffs {
 protected:
  void SetUp() override {
    DoubleDiffs::SetUp();
    settings_.ionoModel = kCfgIonoRelative;
    settings_.ionoDist = 10000.0;
    data_.masters[0].pos->ecef[0] = 4.0e6;
    data_.remotes[0].pos->ecef[0] = 4.0e6 + 10000.0;  // exactly IONO_DIST
    bl().satCount = 2;
    std::snprintf(bl().name, sizeof bl().name, "BL1");
  }
  // Current slot of PRN 12 at time t with DDs (cycles) and L2 valid.
  DDSlot& Current(double t, double primary, double l2, std::uint32_t l2Valid = 1) {
    DDSlot& s = bl().dd[12];
    s.formTime2 = t;
    s.primaryDd = primary;
    s.l2Dd = l2;
    s.l2Valid = l2Valid;
    return s;
  }
  void EndEpoch() { bl().ddLast[12] = bl().dd[12]; }
  // Correction (m) of DD changes d1, d2 (m) since the reference, GPS.
  static double Expected(double d1, double d2) {
    return (d1 - d2) * kGpsL2Freq * kGpsL2Freq /
           (kGpsL1Freq * kGpsL1Freq - kGpsL2Freq * kGpsL2Freq);
  }
};

TEST_F(RelativeIono, EngagesAtIonoDistAndFollowsTheDdChange) {
  data_.remotes[0].pos->ecef[0] -= 0.001;
  Current(1.0, 100.0, 200.0);
  filter_.UpdateRelativeIonoModel(nullptr);
  EXPECT_EQ(bl().relIonoEngaged, 0u);
  EXPECT_EQ(bl().dd[12].ionoTermValid, 0u);
  data_.remotes[0].pos->ecef[0] += 0.001;
  filter_.UpdateRelativeIonoModel(nullptr);
  ASSERT_EQ(bl().relIonoEngaged, 1u);
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log[0], "Engaging Relative ionospheric model for baseline BL1 at 10.00 km");
  // New: references taken, correction 0, the term the primary DD.
  DDSlot& s = bl().dd[12];
  EXPECT_EQ(s.corrActive, 1u);
  EXPECT_EQ(s.refPrimaryDd, 100.0);
  EXPECT_EQ(s.relIonoCorr, 0.0);
  EXPECT_EQ(s.ionoTermValid, 1u);
  EXPECT_EQ(s.ionoTermDd, 100.0);
  // Later epochs: the correction follows the DDs' change since then; a
  // step of exactly 30 s keeps the references.
  double t = 1.0;
  for (double step : {1.0, 30.0}) {
    EndEpoch();
    t += step;
    Current(t, 100.0 + 0.02 / kLp, 200.0 + 0.05 / kL2);
    filter_.UpdateRelativeIonoModel(&bl());
    EXPECT_EQ(s.refPrimaryDd, 100.0);
    EXPECT_NEAR(s.relIonoCorr, Expected(0.02, 0.05), 1e-9);
    EXPECT_NEAR(s.ionoTermDd, s.relIonoCorr / kLp + s.primaryDd, 1e-9);
  }
  // 30.1 s restarts it with base value 0 (and logs with VERBOSE).
  settings_.verbose = 1;
  EndEpoch();
  Current(t + 30.1, 101.0, 201.0);
  filter_.UpdateRelativeIonoModel(&bl());
  EXPECT_EQ(s.refPrimaryDd, 101.0);
  EXPECT_EQ(s.corrBase, 0.0);
  EXPECT_EQ(s.relIonoCorr, 0.0);
  EXPECT_EQ(g_log.back(), "Resetting ionospheric correction on PRN 12 for baseline BL1 (DT 30.10)");
}

// A correction of exactly 50 m is kept, 50.0001 m reset.
TEST_F(RelativeIono, LargeCorrectionReset) {
  bl().relIonoEngaged = 1;
  for (double base : {50.0, -50.0, 50.0001}) {
    DDSlot& last = bl().ddLast[12];
    last = DDSlot{};
    last.corrActive = 1;
    last.formTime2 = 10.0;
    last.refPrimaryDd = 100.0;
    last.refL2Dd = 200.0;
    last.corrBase = base;
    bl().dd[12] = last;
    Current(11.0, 100.0, 200.0);
    filter_.UpdateRelativeIonoModel(&bl());
    const bool kept = std::fabs(base) <= 50.0;
    EXPECT_EQ(bl().dd[12].relIonoCorr, kept ? base : 0.0) << base;
    EXPECT_EQ(bl().dd[12].corrBase, kept ? base : 0.0) << base;
  }
  EXPECT_EQ(g_log.back(),
            "$$$ Large ionospheric correction (50.00) on PRN 12 for baseline BL1--correction "
            "reset");
}

// L2 drops out for three epochs: the correction is carried, the count rises;
// L2 back: new references, the carried correction as base value; a base
// change fixes the correction where it stands.
TEST_F(RelativeIono, L2DropOutAndBaseChange) {
  bl().relIonoEngaged = 1;
  settings_.verbose = 1;
  Current(1.0, 100.0, 200.0);
  filter_.UpdateRelativeIonoModel(&bl());
  EndEpoch();
  Current(2.0, 100.0 + 0.1 / kLp, 200.0);
  filter_.UpdateRelativeIonoModel(&bl());
  ASSERT_NEAR(bl().dd[12].relIonoCorr, Expected(0.1, 0.0), 1e-9);
  const double c = bl().dd[12].relIonoCorr;
  for (int e = 0; e < 3; ++e) {
    EndEpoch();
    Current(3.0 + e, 180.0, 0.0, 0);
    filter_.UpdateRelativeIonoModel(&bl());
    EXPECT_EQ(bl().dd[12].epochsNoL2, static_cast<std::uint32_t>(e + 1));
    EXPECT_EQ(bl().dd[12].relIonoCorr, c);
    EXPECT_NEAR(bl().dd[12].ionoTermDd, c / kLp + 180.0, 1e-9);
  }
  EXPECT_EQ(g_log.back(),
            "No L2, new relative ionospheric correction could not be computed for PRN 12 on "
            "baseline BL1");
  EndEpoch();
  Current(6.0, 190.0, 300.0);
  filter_.UpdateRelativeIonoModel(&bl());
  DDSlot& s = bl().dd[12];
  EXPECT_EQ(s.refPrimaryDd, 190.0);
  EXPECT_EQ(s.refL2Dd, 300.0);
  EXPECT_EQ(s.epochsNoL2, 0u);
  EXPECT_EQ(s.corrBase, c);
  EXPECT_EQ(s.relIonoCorr, c);
  EXPECT_EQ(g_log.back(),
            "Resetting phase but keeping iono. correction on PRN 12 for baseline BL1");
  // A slip does the same.
  EndEpoch();
  ++s.l1SlipCount;
  Current(7.0, 50.0, 60.0);
  filter_.UpdateRelativeIonoModel(&bl());
  EXPECT_EQ(s.refPrimaryDd, 50.0);
  EXPECT_EQ(s.corrBase, c);

  EndEpoch();
  s.ambBasePrn = 9;
  Current(8.0, 50.0 + 0.2 / kLp, 60.0);
  filter_.UpdateRelativeIonoModel(&bl());
  EXPECT_EQ(g_log.back(),
            "Base changed on PRN 12 on baseline BL1, relative ionospheric correction fixed");
  EXPECT_EQ(s.refPrimaryDd, 50.0);
  EXPECT_NEAR(s.relIonoCorr, Expected(0.2, 0.0) + c, 1e-9);
}

// A satellite back without L2 after a gap starts a new arc: the correction
// of its previous pass (0.3 m, active or left by a reset) is no part of it,
// so its carrier goes in plain. Within 30 s it is carried as in a drop-out.
TEST_F(RelativeIono, NoL2AfterAGapDropsThePreviousArcsCorrection) {
  bl().relIonoEngaged = 1;
  struct Case {
    double gap;  // s between the two formation times
    std::uint8_t active;
    bool kept;
  };
  const Case cases[] = {{30.0, 1, true},     {30.0, 0, true},     {30.1, 1, false},
                        {33540.0, 1, false}, {33540.0, 0, false}, {-33540.0, 1, false}};
  for (const Case& c : cases) {
    DDSlot& last = bl().ddLast[12];
    last = DDSlot{};
    last.formTime2 = 1000.0;
    last.corrActive = c.active;
    last.relIonoCorr = 0.3;
    bl().dd[12] = last;
    const DDSlot& s = Current(1000.0 + c.gap, 180.0, 0.0, 0);
    filter_.UpdateRelativeIonoModel(&bl());
    EXPECT_EQ(s.relIonoCorr, c.kept ? 0.3 : 0.0) << c.gap;
    EXPECT_EQ(s.corrActive, c.kept ? c.active : 0u) << c.gap;
    EXPECT_EQ(s.ionoTermValid, 1u) << c.gap;
    EXPECT_NEAR(s.ionoTermDd, 180.0 + (c.kept ? 0.3 / kLp : 0.0), 1e-9) << c.gap;
  }
}

TEST_F(RelativeIono, OnlyWithTheRelativeModelInDualFrequency) {
  Current(1.0, 100.0, 200.0);
  settings_.dualFrequency = 0;
  filter_.UpdateRelativeIonoModel(nullptr);
  settings_.dualFrequency = 1;
  settings_.ionoModel = kCfgIonoFree;
  filter_.UpdateRelativeIonoModel(nullptr);
  EXPECT_EQ(bl().relIonoEngaged, 0u);
  EXPECT_EQ(bl().dd[12].corrActive, 0u);
}

TEST_F(DoubleDiffs, ResetIonoCorrection) {
  const auto set = [&]() {
    for (DDSlot* a : {bl().dd, bl().ddLast})
      for (int p = 0; p < kPrnSlots; ++p) {
        a[p].corrActive = 1;
        a[p].ionoTermValid = 1;
        a[p].relIonoCorr = 0.3;
      }
  };
  set();
  filter_.ResetIonoCorrection(&bl(), 12);
  EXPECT_EQ(bl().dd[12].corrActive + bl().ddLast[12].corrActive, 0u);
  EXPECT_EQ(bl().dd[12].ionoTermValid + bl().ddLast[12].ionoTermValid, 0u);
  EXPECT_EQ(bl().dd[12].relIonoCorr, 0.3);
  EXPECT_EQ(bl().dd[11].corrActive, 1u);
  filter_.ResetIonoCorrection(&bl(), 72);  // no such slot: nothing
  EXPECT_EQ(bl().dd[11].corrActive, 1u);
  filter_.ResetIonoCorrection(nullptr, -1);
  for (int p = 0; p < kPrnSlots; ++p) {
    EXPECT_EQ(bl().dd[p].corrActive + bl().ddLast[p].ionoTermValid, 0u) << p;
  }
}

// The restore in each model's form, its report and the failure without L2.
TEST_F(DoubleDiffs, RestorePrnAmbiguity) {
  for (StationData* st : {&data_.masters[0], &data_.remotes[0]})
    for (int prn : {5, 12}) st->obs[prn].l2Carrier = 1000.0;
  data_.masters[0].obs[12].l1Carrier = -2.5;  // primary DD 2.5 cycles
  settings_.verbose = 1;
  char text[kLastErrorSize];
  DDSlot& s = bl().dd[12];
  s.flags[0] = s.flags[1] = 7;
  s.wasBase = 1;

  // No ionospheric model: lp N1.
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 14.0, 3.0, 2, 1, text), 0);
  EXPECT_STREQ(text, "  L1 Ambiguity for Prn 12 is 14.00 cycles");
  EXPECT_EQ(g_log.back(), text);
  EXPECT_NEAR(s.ambiguity, kLp * 14.0, 1e-12);
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.ambBasePrn, 5);
  EXPECT_EQ(s.formTime, 1000.0);
  EXPECT_EQ(s.flags[0] + s.flags[1] + s.wasBase, 0u);
  EXPECT_EQ(s.fixedAge, 1000.0);
  EXPECT_EQ(bl().ddLast[12].fixedAge, 1000.0);
  EXPECT_EQ(bl().ddLast[12].ageStamp, 1000.0);

  // Ionosphere-free: by flag.
  settings_.ionoModel = kCfgIonoFree;
  s.ionoTermDd = 0.0;
  for (StationData* st : {&data_.masters[0], &data_.remotes[0]})
    for (int prn : {5, 12}) st->obs[prn].ionoFreePresent = 1;
  data_.masters[0].obs[12].ionoFreeCarrier = -1.0;  // iono-free DD 1.0 cycle
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 14.0, 3.0, 0, 0, text), 0);
  EXPECT_NEAR(s.ambiguity, kLp * (2.5 + 14.0 - 1.0), 1e-9);
  EXPECT_STREQ(text, "  IonoFree Ambiguity for Prn 12 is 15.50 (AmbFlag=0,N2=14.0,N2=3.00)");
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 14.0, 3.0, 2, 0, text), 0);
  const double lif = kC / (kGpsL1Freq - kGpsL2Freq * kGpsL2Freq / kGpsL1Freq);
  EXPECT_NEAR(s.ambiguity, lif * (14.0 - 3.0 * 60.0 / 77.0), 1e-9);
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 14.0, 3.0, 1, 0, text), 0);
  EXPECT_NEAR(s.ambiguity, kLp * 14.0, 1e-12);
  data_.remotes[0].obs[5].l2Carrier = 0.0;
  s.ambiguity = 9.0;
  EXPECT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 14.0, 3.0, 1, 0, text), 1);
  EXPECT_STREQ(text, "  Could not restore Prn 12 as there is no L2 data at this epoch");
  EXPECT_EQ(s.ambiguity, 9.0);
  // Without the caller's text the last-error text has it.
  ClearLastError();
  EXPECT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 14.0, 3.0, 1, 0, nullptr), 1);
  EXPECT_STREQ(GetLastErrorText(),
               "  Could not restore Prn 12 as there is no L2 data at this epoch");
  data_.remotes[0].obs[5].l2Carrier = 1000.0;
  // A PRN outside 1..71 is refused without touching any slot.
  EXPECT_EQ(filter_.RestorePrnAmbiguity(bl(), 72, 5, 14.0, 3.0, 1, 0, text), 1);
  EXPECT_STREQ(text, "  Could not restore Prn 72 as it is not a satellite");
  EXPECT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 0, 14.0, 3.0, 1, 0, text), 1);
  EXPECT_EQ(s.ambiguity, 9.0);

  // Relative model, engaged: lp N1, references now, base value -D.
  settings_.ionoModel = kCfgIonoRelative;
  bl().relIonoEngaged = 1;
  // The DDs with N1 = -1.5: 1 cycle of L1 left, L2 none, so D = -lp x
  // 3600 / 2329 (f2^2 / (f1^2 - f2^2) = 60^2 / (77^2 - 60^2)).
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, -1.5, 0.0, 2, 0, nullptr), 0);
  EXPECT_NEAR(s.ambiguity, -1.5 * kLp, 1e-12);
  EXPECT_EQ(s.corrActive, 1u);
  EXPECT_NEAR(s.refPrimaryDd, 2.5, 1e-10);
  EXPECT_EQ(s.refL2Dd, 0.0);
  EXPECT_NEAR(s.corrBase, kLp * 3600.0 / 2329.0, 1e-9);
  EXPECT_STREQ(GetLastErrorText(),
               "  RelIono Ambiguity for Prn 12 is -1.50 (AmbFlag=2,N2=-1.5,N2=0.00,Diono=-0.29)");
  // Below flag 2 no delay is taken.
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, -1.5, 0.0, 1, 0, text), 0);
  EXPECT_EQ(s.corrBase, 0.0);
  // Not engaged: the plain L1 form.
  bl().relIonoEngaged = 0;
  ASSERT_EQ(filter_.RestorePrnAmbiguity(bl(), 12, 5, 3.0, 0.0, 2, 0, text), 0);
  EXPECT_STREQ(text, "  L1 Ambiguity for Prn 12 is 3.00 cycles");
}

// Over exactly 180 s the position moves by dt x velocity (folded across
// the week); over 180.5 s nothing changes.
TEST_F(DoubleDiffs, PredictStationPos) {
  EllipseRecord ellipse{};
  ellipse.a = kWgs84A;
  ellipse.b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
  DatumRecord datum{};
  datum.ellipse = &ellipse;
  settings_.datum = &datum;
  const double ref[3] = {kWgs84A - 180.0, 0.0, 0.0};
  const double vel[3] = {1.0, 0.0, 0.0};
  StationPosRecord r{};
  r.extra[0] = 5.0;
  ASSERT_EQ(filter_.PredictStationPos(r, 90.0, 604710.0, ref, vel), 0);  // across the week
  EXPECT_EQ(r.positionSet, 1u);
  EXPECT_EQ(r.time, 90.0);
  EXPECT_NEAR(r.ecef[0], kWgs84A, 1e-9);
  EXPECT_EQ(r.velocity[0], 1.0);
  EXPECT_EQ(r.extra[0], 0.0);
  EXPECT_NEAR(r.latitude, 0.0, 1e-9);
  EXPECT_NEAR(r.longitude, 0.0, 1e-9);
  EXPECT_NEAR(r.height, 0.0f, 1e-3f);
  const StationPosRecord before = r;
  EXPECT_EQ(filter_.PredictStationPos(r, 1180.5, 1000.0, ref, vel), 1);
  EXPECT_EQ(filter_.PredictStationPos(r, 819.5, 1000.0, ref, vel), 1);
  EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
}

}  // namespace

// --- Against the simulator's truth ---

namespace {

void Quiet(double, const char*) {}

// One simulated set and a run context stepped through it with the
// satellite computations, the baseline listing its common satellites against
// a fixed GPS base (the base-satellite choice is not this object's).
class SimDoubleDiffs : public testing::Test {
 protected:
  void Start(const char* scenario) {
    set_ = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(sat_test::MakeSimRun(scenario, set_.get()), "");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    ASSERT_EQ(sat_test::PrepareContext(*set_, *ctx_, Quiet, nullptr), "");
    // The carriers keep their ionosphere: no single-frequency model.
    ctx_->settings.sfIonoMode = 0;
    ctx_->filter.SetData(&ctx_->dataSet);
  }
  bool NextEpoch() { return sat_test::NextComputedEpoch(*ctx_); }
  std::int64_t EpochIndex() const {
    const sim::SimTruth& t = set_->result.truth;
    return (ctx_->dataSet.remotes[0].epochTimeMs - std::llround(t.first_epoch.sow * 1000.0)) /
           t.interval_ms;
  }
  // The baseline's list: `base` first (false when a station lacks it).
  bool ListSatellites(int base) {
    BaselineData& b = ctx_->dataSet.baselines[0];
    std::int32_t list[kMaxChannels] = {};
    const std::int32_t n = ctx_->filter.GetSatsAboveMask(b, -1.0, 0, base, list, 0, 1);
    if (n == 0) return false;
    b.prns[0] = base;
    for (std::int32_t i = 0; i < n && i + 1 < kMaxChannels; ++i) b.prns[i + 1] = list[i];
    b.satCount = std::min(n + 1, kMaxChannels);
    return true;
  }

  // The truth of one station and satellite at epoch k: range (m) and its
  // rate (m/s, central difference over 1 s) at the true reception time,
  // the satellite's wavelengths.
  struct Truth {
    double range = 0.0, rate = 0.0, l1 = 0.0, l2 = 0.0;
  };
  Truth TruthOf(int station, int prn, std::int64_t k) const {
    const sim::SimTruth& truth = set_->result.truth;
    const sim::Vec3& at = truth.stations[static_cast<std::size_t>(station)].arp_ecef;
    const double clock =
        truth.clocks[static_cast<std::size_t>(k)][static_cast<std::size_t>(station)];
    const sim::GpsTime tag = truth.EpochTime(k);
    const auto range = [&](double dt) {
      const sim::GpsTime rx{tag.week, tag.sow - clock + dt};
      if (prn <= kMaxGpsPrn) return sim::TraceSignal(*set_->sky.gps.Nearest(prn, rx), rx, at).range;
      return set_->sky.glonass.Trace(*set_->sky.glonass.Satellite(prn), rx, at).range;
    };
    Truth t;
    t.range = range(0.0);
    t.rate = range(0.5) - range(-0.5);
    double f1 = sim::kL1Frequency, f2 = sim::kL2Frequency;
    if (prn > kMaxGpsPrn) {
      f1 = set_->sky.glonass.Satellite(prn)->L1();
      f2 = set_->sky.glonass.Satellite(prn)->L2();
    }
    t.l1 = sim::kSpeedOfLight / f1;
    t.l2 = sim::kSpeedOfLight / f2;
    return t;
  }
  // (M - R) of (b - s) of a per-station, per-satellite value.
  template <typename F>
  static double Dd(int b, int s, F value) {
    return (value(0, b) - value(1, b)) - (value(0, s) - value(1, s));
  }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<sat_test::SimRun> set_;
  std::unique_ptr<EngineContext> ctx_;
};

// 3 km, GPS and GLONASS, no atmosphere, noise-free, the remote's clock
// drifting 1e-7 s/s (30 m/s): in metres the carrier DDs plus the DD range
// are the truth's DD integers (master offsets included) in each
// satellite's wavelengths, the Doppler DD plus the DD range rate is 0, the
// code DDs are the DD range.
constexpr const char kQuietScenario[] =
    "start = 2026-04-14 10:25:00\nduration = 59\ninterval = 1\nnoise = off\nmask = 10\n"
    "glonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

TEST_F(SimDoubleDiffs, NoiseFreeDoubleDifferencesMatchTheTruth) {
  Start(kQuietScenario);
  const sim::SimTruth& truth = set_->result.truth;
  BaselineData& bl = ctx_->dataSet.baselines[0];
  double worstL1 = 0.0, worstL2 = 0.0, worstCode = 0.0, worstP2 = 0.0;
  double worstDopplerGps = 0.0, worstDopplerGlonass = 0.0;
  int glonass = 0, epochs = 0;
  while (NextEpoch()) {
    const std::int64_t k = EpochIndex();
    int base = 0;
    for (int i = 0; base == 0 && ctx_->dataSet.masters[0].prnList[i] != 0; ++i)
      if (ctx_->dataSet.masters[0].prnList[i] <= kMaxGpsPrn)
        base = ctx_->dataSet.masters[0].prnList[i];
    ASSERT_TRUE(ListSatellites(base));
    ctx_->filter.FormDoubleDiffs(ctx_->dataSet.epochTime, bl);
    ++epochs;
    Truth t[2][kPrnSlots];
    for (int k2 = 0; k2 < bl.satCount; ++k2)
      for (int st = 0; st < 2; ++st) t[st][bl.prns[k2]] = TruthOf(st, bl.prns[k2], k);
    for (int j = 1; j < bl.satCount; ++j) {
      const int s = bl.prns[j];
      const DDSlot& slot = bl.dd[s];
      const auto range = [&](int st, int p) { return t[st][p].range; };
      const auto rate = [&](int st, int p) { return t[st][p].rate; };
      const auto amb = [&](int f) {
        return [&, f](int st, int p) {
          const double n = static_cast<double>(truth.AmbiguityAt(st, p, f, k)->integer);
          const double offset = st == 0 ? (f == 1 ? 1000.0 : -500.0) * p : 0.0;
          return (f == 1 ? t[st][p].l1 : t[st][p].l2) * (n + offset);
        };
      };
      const double ddRange = Dd(base, s, range);
      worstL1 = std::max(worstL1, std::fabs(kLp * slot.primaryDd + ddRange - Dd(base, s, amb(1))));
      worstL2 = std::max(worstL2, std::fabs(kL2 * slot.l2Dd + ddRange - Dd(base, s, amb(2))));
      worstCode = std::max(worstCode, std::fabs(slot.codeDd - ddRange));
      worstP2 = std::max(worstP2, std::fabs(slot.pcodeDd - ddRange));
      double& worstDoppler = s > kMaxGpsPrn ? worstDopplerGlonass : worstDopplerGps;
      worstDoppler = std::max(worstDoppler, std::fabs(kLp * slot.dopplerDd + Dd(base, s, rate)));
      glonass += s > kMaxGpsPrn ? 1 : 0;
    }
  }
  EXPECT_EQ(epochs, 60);
  EXPECT_GT(glonass, 60);
  EXPECT_LT(worstL1, 0.001);  // m
  EXPECT_LT(worstL2, 0.001);  // m
  EXPECT_LT(worstCode, 0.001);
  EXPECT_LT(worstP2, 0.001);
  EXPECT_LT(worstDopplerGps, 0.005);      // m/s
  EXPECT_LT(worstDopplerGlonass, 0.005);  // m/s
}

// 20 km under the simulator's ionosphere, noise-free, 30 min at 10 s: the
// relative correction of every satellite is minus the change of its DD
// ionospheric delay since its reference epoch (what the term removes), and
// the term is the primary DD + C / lp.
constexpr const char kIonoScenario[] =
    "start = 2026-04-14 10:25:00\nduration = 1800\ninterval = 10\nnoise = off\nmask = 10\n"
    "glonass = on\nionosphere = 25 0.3 -0.2\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.38 8.68 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

TEST_F(SimDoubleDiffs, RelativeCorrectionFollowsTheDdIonosphere) {
  Start(kIonoScenario);
  const sim::SimTruth& truth = set_->result.truth;
  CKalmanFilter& f = ctx_->filter;
  ctx_->settings.ionoModel = kCfgIonoRelative;
  ctx_->settings.dualFrequency = 1;
  ctx_->settings.ionoDist = 10000.0;
  BaselineData& bl = ctx_->dataSet.baselines[0];
  const auto iono = [&](std::int64_t k) {
    return [&truth, k](int st, int p) { return truth.DelayAt(k, st, p)->iono; };
  };
  int base = 0;
  std::int64_t reference[kPrnSlots] = {};
  double worstGps = 0.0, worstGlonass = 0.0, worstTerm = 0.0, largestChange = 0.0;
  int epochs = 0;
  long allocations = 0;
  while (NextEpoch()) {
    const std::int64_t k = EpochIndex();
    if (base == 0) {  // the highest GPS satellite at the start stays base
      const StationData& m = ctx_->dataSet.masters[0];
      for (int i = 0; m.prnList[i] != 0; ++i) {
        const int p = m.prnList[i];
        if (p <= kMaxGpsPrn && (base == 0 || m.comp[p].elevation > m.comp[base].elevation))
          base = p;
      }
    }
    ASSERT_TRUE(ListSatellites(base));
    test_support::StartCountingAllocations();
    f.FormDoubleDiffs(ctx_->dataSet.epochTime, bl);
    f.UpdateRelativeIonoModel(nullptr);
    allocations += test_support::StopCountingAllocations();
    ASSERT_EQ(bl.relIonoEngaged, 1u);
    ++epochs;
    for (int j = 1; j < bl.satCount; ++j) {
      const int s = bl.prns[j];
      const DDSlot& slot = bl.dd[s];
      if (slot.refPrimaryDd == slot.primaryDd && slot.refL2Dd == slot.l2Dd) reference[s] = k;
      const double change = Dd(base, s, iono(k)) - Dd(base, s, iono(reference[s]));
      largestChange = std::max(largestChange, std::fabs(change));
      double& worst = s > kMaxGpsPrn ? worstGlonass : worstGps;
      worst = std::max(worst, std::fabs(slot.relIonoCorr + change));
      worstTerm = std::max(worstTerm,
                           std::fabs(slot.ionoTermDd - (slot.primaryDd + slot.relIonoCorr / kLp)));
      EXPECT_EQ(slot.ionoTermValid, 1u);
    }
    std::memcpy(bl.ddLast, bl.dd, sizeof bl.dd);
  }
  EXPECT_EQ(epochs, 181);
  EXPECT_GT(largestChange, 0.005);  // m: the correction has something to follow
  EXPECT_LT(worstGps, 0.002);       // m
  EXPECT_LT(worstGlonass, 0.002);   // m
  EXPECT_LT(worstTerm, 1e-9);       // cycles
  EXPECT_EQ(allocations, 0);        // the epoch path allocates nothing
}

// The baseline's DDs formed again at the given time, the relative model of
// every baseline engaged on the 20 km baseline with the configuration's
// settings.
TEST_F(SimDoubleDiffs, FormedAgainAndTheModelOfEveryBaseline) {
  Start(kIonoScenario);
  ASSERT_TRUE(NextEpoch());
  BaselineData& bl = ctx_->dataSet.baselines[0];
  ASSERT_TRUE(ListSatellites(ctx_->dataSet.masters[0].prnList[0]));
  const int prn = bl.prns[1];
  EXPECT_EQ(bl.dd[prn].ddFormed, 0u);
  ctx_->filter.FormDoubleDiffs(777.0, bl);
  EXPECT_EQ(bl.dd[prn].formTime, 777.0);
  ctx_->filter.UpdateRelativeIonoModel(nullptr);
  EXPECT_EQ(bl.relIonoEngaged, 0u);  // single-frequency run: no model
  ctx_->settings.ionoModel = kCfgIonoRelative;
  ctx_->settings.dualFrequency = 1;
  ctx_->settings.ionoDist = 20000.0;
  ctx_->filter.UpdateRelativeIonoModel(nullptr);
  EXPECT_EQ(bl.relIonoEngaged, 0u);  // just under 20 km: below IONO_DIST
  ctx_->settings.ionoDist = 10000.0;
  ctx_->filter.UpdateRelativeIonoModel(nullptr);
  EXPECT_EQ(bl.relIonoEngaged, 1u);
  EXPECT_EQ(bl.dd[prn].corrActive, 1u);
}

}  // namespace
