// The code and carrier least squares on a hand-made sky: codes and carriers
// formed from a known remote point (receiver clocks of 40 m and 150 m,
// integers per station and satellite, a GLONASS satellite on its own
// wavelength), the float ambiguity terms set to the hand-computed
// -(l_i dN_i - l_b dN_b). Checked against that truth: which rows enter, the
// observables of the three carrier modes, the residual RMS divisors, the
// GLONASS time offset, the exclusions, and every failure with its text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/filter/code_carrier_lsq.h"
#include "legacy/filter/float_filter.h"
#include "tests/legacy/filter/epoch_tables.h"
#include "tests/legacy/filter/hand_sky.h"
#include "tests/legacy/filter/message_capture.h"

namespace {

constexpr double kMaster[3] = {4300000.0, 600000.0, 4650000.0};  // m
constexpr double kBaseline[3] = {2100.0, -800.0, 1500.0};        // m, remote - master
constexpr double kGloL1 = 1602.0e6 + 5 * 562.5e3;                // Hz, channel 5
constexpr double kSigmaCode = 0.3, kSigmaPhase = 0.003;          // m
constexpr double kAmbVar = 1.0e-6;                               // m^2, a well-known ambiguity
constexpr double kLimit = 0.5;                                   // m^2, the restart's limit
constexpr std::int32_t kIonoRelative = 1, kIonoFree = 2;         // DUAL_FREQUENCY third value

struct Sat {
  std::uint32_t prn;
  double az, el;  // degrees at the master
};
// Base first; PRN 40 is GLONASS.
const std::vector<Sat> kSky = {{5, 30, 75},   {9, 100, 40},  {14, 190, 25}, {21, 260, 50},
                               {26, 330, 20}, {40, 150, 60}, {30, 60, 15}};

double Dist(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

struct Outputs {
  std::int32_t result = 99;
  double code_rms = 9.0, carrier_rms = 9.0, sigma = 9.0;  // m; 9 = untouched
};

class CodeCarrierLsqTest : public testing::Test {
 protected:
  CodeCarrierLsqTest() { Build(kSky); }

  // A fresh run context on the sky, the remote 54 m off the truth.
  void Build(const std::vector<Sat>& sky) {
    log_.reset();
    c_ = std::make_unique<LegacyContext>(nullptr);
    log_ = std::make_unique<legacy_test::MessageCapture>(*c_);
    LegacyContext& c = *c_;
    legacy_test::AllocateEpochTables(c);
    alloc_sat_table(c, c.tables.saved_channels, kSatSlots, "satellite");
    EXPECT_EQ(alloc_filter_matrices(c), 0);
    EXPECT_EQ(alloc_ccl_matrices(c), 0);
    c.lists.epoch_time = 1000.0;  // every message passes the log's gate
    c.filter.var_range = kSigmaCode * kSigmaCode;
    c.filter.var_phase = kSigmaPhase * kSigmaPhase;
    gln_.l1_freq = kGloL1;
    for (int a = 0; a < 3; ++a) {
      truth_[a] = kMaster[a] + kBaseline[a];
      c.master.pos[a] = kMaster[a];
    }
    Place(sky);
    StartRemote(30.0, -40.0, 20.0);
  }

  static double Lambda(std::uint32_t prn) {
    return kSpeedOfLight / (prn > 32 ? kGloL1 : kGpsL1Freq);
  }

  // Satellites 20,200 km from the master in the given directions; codes
  // range + clock; carriers -(range + clock) / l + N (N of 1000 + 7 p at the
  // master, -2000 + 3 p at the remote); iono-free carriers equal to them.
  void Place(const std::vector<Sat>& sky) {
    LegacyContext& c = *c_;
    c.lists.state_count = static_cast<std::int32_t>(sky.size());
    const std::uint32_t base = sky[0].prn;
    auto dn = [](std::uint32_t p) { return (-2000.0 + 3.0 * p) - (1000.0 + 7.0 * p); };
    for (std::size_t i = 0; i < sky.size(); ++i) {
      const std::uint32_t prn = sky[i].prn;
      c.lists.dd_prn_list[i] = prn;
      double dir[3];
      legacy_test::SkyDirection(kMaster, sky[i].az, sky[i].el, dir);
      pos_rec& ms = c.tables.master_sats[prn];
      for (int a = 0; a < 3; ++a) {
        ms.pos[a] = kMaster[a] + 2.02e7 * dir[a];
      }
      c.tables.remote_sats[prn] = ms;
      sat_meas_rec& mm = c.tables.master_meas[prn];
      sat_meas_rec& rm = c.tables.remote_meas[prn];
      mm.gln_eph = rm.gln_eph = prn > 32 ? &gln_ : nullptr;
      const double l = Lambda(prn);
      mm.ca_range = Dist(kMaster, ms.pos) + 40.0;
      rm.ca_range = Dist(truth_, ms.pos) + 150.0;
      mm.phase = -mm.ca_range / l + 1000.0 + 7.0 * prn;
      rm.phase = -rm.ca_range / l - 2000.0 + 3.0 * prn;
      mm.iono_free_phase = mm.phase, rm.iono_free_phase = rm.phase;
      mm.iono_free_ok = rm.iono_free_ok = 1;
      if (i == 0) continue;
      c.tables.channels[prn].float_amb = -(l * dn(prn) - Lambda(base) * dn(base));
      const auto state = static_cast<std::int32_t>(6 + i);
      c.matrices.P[state][state] = kAmbVar;
    }
    c.lists.dd_prn_list[sky.size()] = 0;
  }

  void StartRemote(double dx, double dy, double dz) {
    const double d[3] = {dx, dy, dz};
    for (int a = 0; a < 3; ++a) c_->remote.pos[a] = truth_[a] + d[a];
  }
  double RemoteError() const { return Dist(c_->remote.pos, truth_); }

  Outputs Run(std::int32_t use_code, std::int32_t use_carrier, std::int32_t exclude = -1) {
    Outputs o;
    o.result = RunCodeCarrierLsq(*c_, use_code, use_carrier, kLimit, exclude, &o.code_rms,
                                 &o.carrier_rms, &o.sigma);
    return o;
  }

  std::unique_ptr<LegacyContext> c_;
  std::unique_ptr<legacy_test::MessageCapture> log_;
  GlnEphRecord gln_{};
  double truth_[3];
};

// The carrier observable of each mode: an 0.8 m shift of PRN 14's remote L1
// carrier is undone by a relative correction of -0.8 m only in mode 1 and
// never read in mode 2 (the iono-free carrier is intact).
TEST_F(CodeCarrierLsqTest, EachCarrierModeSolvesTheTruth) {
  const struct {
    const char* name;
    std::int32_t mode;
    bool shifted;
    bool at_truth;
  } cases[] = {{"L1", 0, false, true},
               {"L1 with the relative correction", kIonoRelative, true, true},
               {"iono-free", kIonoFree, true, true},
               {"L1 ignores the relative correction", 0, true, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Build(kSky);
    c_->settings.iono_model = k.mode;
    if (k.shifted) {
      c_->tables.remote_meas[14].phase += 0.8 / Lambda(14);
      c_->tables.channels[14].rel_iono_corr = -0.8;
    }
    const Outputs o = Run(1, 1);
    ASSERT_EQ(o.result, kCclConverged);
    if (k.at_truth) {
      EXPECT_LT(RemoteError(), 1e-4);  // m
      EXPECT_LT(o.code_rms, 1e-4);
      EXPECT_LT(o.carrier_rms, 1e-4);
    } else {
      EXPECT_GT(o.carrier_rms, 0.05);  // m
    }
    EXPECT_GT(o.sigma, 0.0);
    EXPECT_LT(o.sigma, 0.02);  // m, carriers of 3 mm
  }
}

// PRN 21 (double difference 2) with a 1 m code error and a 1 m carrier
// error. When its carrier is refused the other five carriers hold the truth
// and the code residuals are 1 m on its row alone: code RMS sqrt(1 / (6 -
// 3)); when it enters, the carrier residuals show it.
TEST_F(CodeCarrierLsqTest, RefusedCarrierLeavesItsCodeRow) {
  const struct {
    const char* name;
    void (*refuse)(LegacyContext&);
    bool refused;
  } cases[] = {
      {"usable", [](LegacyContext&) {}, false},
      {"slipped", [](LegacyContext& c) { c.tables.channels[21].slip_count = 1; }, true},
      {"status 2", [](LegacyContext& c) { c.tables.channels[21].status = 2; }, true},
      {"variance above the limit", [](LegacyContext& c) { c.matrices.P[9][9] = 0.6; }, true},
      {"FREE, no second frequency at the master",
       [](LegacyContext& c) {
         c.settings.iono_model = kIonoFree;
         c.tables.master_meas[21].iono_free_ok = 0;
       },
       true},
      {"FREE, no second frequency at the remote",
       [](LegacyContext& c) {
         c.settings.iono_model = kIonoFree;
         c.tables.remote_meas[21].iono_free_ok = 0;
       },
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Build(kSky);
    c_->tables.remote_meas[21].ca_range += 1.0;
    c_->tables.channels[21].float_amb += 1.0;
    k.refuse(*c_);
    const Outputs o = Run(1, 1);
    ASSERT_EQ(o.result, kCclConverged);
    if (k.refused) {
      EXPECT_LT(RemoteError(), 1e-3);                       // m
      EXPECT_NEAR(o.code_rms, std::sqrt(1.0 / 3.0), 2e-3);  // m
      EXPECT_LT(o.carrier_rms, 1e-4);
    } else {
      EXPECT_GT(o.carrier_rms, 0.05);
    }
  }
}

// With no carrier row at all the solution is the code solution: code-only
// processing asked for carriers, FREE without the base's second frequency,
// every ambiguity too uncertain.
TEST_F(CodeCarrierLsqTest, NoCarrierRowGivesTheCodeSolution) {
  c_->tables.remote_meas[26].ca_range += 0.7;  // so that the code solution is not the truth
  const Outputs with_carrier = Run(1, 1);
  ASSERT_EQ(with_carrier.result, kCclConverged);
  StartRemote(30.0, -40.0, 20.0);
  const Outputs code = Run(1, 0);
  ASSERT_EQ(code.result, kCclConverged);
  double code_point[3];
  std::copy(c_->remote.pos, c_->remote.pos + 3, code_point);
  EXPECT_GT(RemoteError(), 0.05);  // m: the code error shows
  EXPECT_EQ(code.carrier_rms, 0.0);
  EXPECT_GT(code.sigma, 5.0 * with_carrier.sigma);

  const struct {
    const char* name;
    void (*set)(LegacyContext&);
  } cases[] = {
      {"code-only processing", [](LegacyContext& c) { c.settings.code_only = 1; }},
      {"FREE, base without the second frequency",
       [](LegacyContext& c) {
         c.settings.iono_model = kIonoFree;
         c.tables.remote_meas[5].iono_free_ok = 0;
       }},
      {"ambiguities above the limit",
       [](LegacyContext& c) {
         for (int s = 7; s < 13; ++s) c.matrices.P[s][s] = 2.0 * kLimit;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Build(kSky);
    LegacyContext& c = *c_;
    c.tables.remote_meas[26].ca_range += 0.7;
    k.set(c);
    const Outputs o = Run(1, 1);
    ASSERT_EQ(o.result, kCclConverged);
    EXPECT_LT(Dist(c.remote.pos, code_point), 1e-4);
    EXPECT_NEAR(o.code_rms, code.code_rms, 1e-6);
    EXPECT_EQ(o.carrier_rms, 0.0);
    EXPECT_NEAR(o.sigma, code.sigma, 1e-9);
  }
}

// Four satellites: three code rows and three carrier rows. A 1 m code error
// on one row under exact carriers is a code RMS of 1 m (sum over 1, not over
// n - 3 = 0); without carriers the three code rows are solved exactly.
TEST_F(CodeCarrierLsqTest, ThreeDoubleDifferencesDivideByOne) {
  const std::vector<Sat> four(kSky.begin(), kSky.begin() + 4);
  Build(four);
  c_->tables.remote_meas[14].ca_range += 1.0;
  Outputs o = Run(1, 1);
  ASSERT_EQ(o.result, kCclConverged);
  // The code pulls the carriers' exact point by the weight ratio, about
  // 1e-4 on this weak geometry's few metres per metre.
  EXPECT_LT(RemoteError(), 5e-3);
  EXPECT_NEAR(o.code_rms, 1.0, 5e-3);  // m
  EXPECT_LT(o.carrier_rms, 5e-3);

  Build(four);
  o = Run(1, 0);
  ASSERT_EQ(o.result, kCclConverged);
  EXPECT_LT(RemoteError(), 1e-4);
  EXPECT_LT(o.code_rms, 1e-6);
  EXPECT_EQ(o.carrier_rms, 0.0);
}

// The GLONASS code rows take the time offset only while its state is on:
// a 5 m inter-system bias in PRN 40's code is removed by an offset of 5 m
// with the state on; with it off an offset of 5 m must not touch clean data.
TEST_F(CodeCarrierLsqTest, GlonassTimeOffsetOnlyWithItsState) {
  const struct {
    const char* name;
    std::int32_t state;
    double bias;  // m in the GLONASS code
  } cases[] = {{"state on", 1, 5.0}, {"state off", 0, 0.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Build(kSky);
    c_->filter.gln_time_state = k.state;
    c_->filter.gln_time_offset = 5.0;
    c_->tables.remote_meas[40].ca_range += k.bias;
    const Outputs o = Run(1, 0);
    ASSERT_EQ(o.result, kCclConverged);
    EXPECT_LT(RemoteError(), 1e-4);
    EXPECT_LT(o.code_rms, 1e-6);
  }
}

// Leaving out the base PRN changes nothing; leaving out a satellite with
// bad code and carrier leaves the truth.
TEST_F(CodeCarrierLsqTest, Exclusions) {
  c_->tables.remote_meas[26].ca_range += 0.7;
  const Outputs all = Run(1, 1);
  ASSERT_EQ(all.result, kCclConverged);
  double point[3];
  std::copy(c_->remote.pos, c_->remote.pos + 3, point);
  StartRemote(30.0, -40.0, 20.0);
  const Outputs no_base = Run(1, 1, 5);
  ASSERT_EQ(no_base.result, kCclConverged);
  EXPECT_EQ(Dist(c_->remote.pos, point), 0.0);
  EXPECT_EQ(no_base.code_rms, all.code_rms);
  EXPECT_EQ(no_base.carrier_rms, all.carrier_rms);
  EXPECT_EQ(no_base.sigma, all.sigma);

  c_->tables.channels[26].float_amb += 1.0;
  StartRemote(30.0, -40.0, 20.0);
  const Outputs no_26 = Run(1, 1, 26);
  ASSERT_EQ(no_26.result, kCclConverged);
  EXPECT_LT(RemoteError(), 1e-4);
  EXPECT_LT(no_26.code_rms, 1e-4);
  EXPECT_LT(no_26.carrier_rms, 1e-4);
}

// Every failure: its result, its text, the outputs cleared and, where no
// step was taken, the remote where it was.
TEST_F(CodeCarrierLsqTest, Failures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::int32_t use_code, use_carrier;
    void (*set)(LegacyContext&, double);
    std::int32_t result;
    const char* logged;  // null: nothing logged
    const char* error;   // the last-error text, null: not checked
  } cases[] = {
      {"no observation type", 0, 0, [](LegacyContext&, double) {}, kCclSetupFailure,
       "Internal Error in CodeCarrierLsq - no meas types defined", nullptr},
      {"no base satellite", 1, 1, [](LegacyContext& c, double) { c.lists.dd_prn_list[0] = 0; },
       kCclSetupFailure, "Fatal Error: No base satellite", nullptr},
      {"no matrices", 1, 1, [](LegacyContext& c, double) { free_ccl_matrices(c); },
       kCclSetupFailure, nullptr, "Error: Not enough memory for ARANGE"},
      {"two code rows", 1, 0, [](LegacyContext& c, double) { c.lists.state_count = 3; }, kCclTooFew,
       "Num Obs = 2: Too many measurements rejected to implement CodeCarrier LSQ",
       "Num Obs = 2: Too many measurements rejected to implement CodeCarrier LSQ"},
      {"singular variances", 1, 0, [](LegacyContext& c, double) { c.filter.var_range = 0.0; },
       kCclSingular, "Error: Inversion failure for Variance Matrix",
       "Error: Inversion failure for Variance Matrix"},
      {"singular geometry", 1, 1,
       [](LegacyContext& c, double) {
         for (std::uint32_t p : {9u, 14u, 21u, 26u, 40u, 30u})
           c.tables.remote_sats[p] = c.tables.remote_sats[5];
       },
       kCclSingular, "Error: Inversion failure for LSQ Normal Matrix",
       "Error: Inversion failure for LSQ Normal Matrix"},
      {"a code that is not a number", 1, 1,
       [](LegacyContext& c, double n) { c.tables.remote_meas[9].ca_range = n; }, kCclStep, nullptr,
       nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Build(kSky);
    ClearLastError();
    k.set(*c_, nan);
    double start[3];
    std::copy(c_->remote.pos, c_->remote.pos + 3, start);
    const Outputs o = Run(k.use_code, k.use_carrier);
    EXPECT_EQ(o.result, k.result);
    EXPECT_EQ(o.code_rms, 0.0);
    EXPECT_EQ(o.carrier_rms, 0.0);
    EXPECT_EQ(o.sigma, 0.0);
    if (k.logged != nullptr) {
      EXPECT_EQ(log_->All(), std::vector<std::string>{k.logged});
    } else {
      EXPECT_TRUE(log_->All().empty());
    }
    if (k.error != nullptr) {
      EXPECT_STREQ(GetLastErrorText(), k.error);
    }
    // No step was applied: a failure comes before it, a step that is not
    // finite is dropped.
    EXPECT_EQ(Dist(c_->remote.pos, start), 0.0);
  }
}

}  // namespace
