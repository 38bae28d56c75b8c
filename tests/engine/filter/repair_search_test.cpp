// Repair and reset of the filter on a hand-built sky: fixed satellites at
// chosen azimuths and elevations, stations at known positions and the
// double differences formed in the test from that truth, with seeded noise
// and blunders where a case asks for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

constexpr double kSatDistance = 20200e3;    // m, a GPS-like range to the satellites
constexpr double kLambda = 0.190293672798;  // m, the primary (L1) wavelength of the carrier DDs
constexpr double kTol = static_cast<double>(0.1f);  // m, the RMS_TOL phase value (single precision)

// The messages of the filter, kept in fixed lines so that recording one
// allocates nothing while allocations are counted.
constexpr int kLogLines = 512;
char g_log[kLogLines][512];
int g_logCount = 0;
void Record(double, const char* text) {
  if (g_logCount < kLogLines) std::snprintf(g_log[g_logCount++], sizeof g_log[0], "%s", text);
}
void ClearLog() { g_logCount = 0; }
std::vector<std::string> Messages() { return {g_log, g_log + g_logCount}; }
bool Logged(const std::string& text) {
  for (const std::string& m : Messages())
    if (m == text) return true;
  return false;
}

struct P3 {
  double x, y, z;
};
P3 Add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double Dist(P3 a, const double* b) {
  return std::sqrt((a.x - b[0]) * (a.x - b[0]) + (a.y - b[1]) * (a.y - b[1]) +
                   (a.z - b[2]) * (a.z - b[2]));
}
double Dist(P3 a, P3 b) {
  const double v[3] = {b.x, b.y, b.z};
  return Dist(a, v);
}

// Integral coordinates near 47 N 8 E; the remote 3.6 km from the first
// master, the second master 6.9 km away.
const P3 kMaster = {4317694.0, 606807.0, 4647150.0};
const P3 kMaster2 = {4315200.0, 612900.0, 4648100.0};
const P3 kRemote = Add(kMaster, {2500.0, -1800.0, 1200.0});

// The satellite of a PRN: kSatDistance from the first master at an azimuth
// and elevation chosen per PRN (elevations 17 to 51 degrees).
P3 Satellite(std::int32_t prn) {
  const double az = 0.9 * prn, el = 0.3 + 0.1 * (prn % 7);  // rad
  const double n = std::sqrt(kMaster.x * kMaster.x + kMaster.y * kMaster.y + kMaster.z * kMaster.z);
  const P3 up = {kMaster.x / n, kMaster.y / n, kMaster.z / n};
  const double h = std::hypot(up.x, up.y);
  const P3 east = {-up.y / h, up.x / h, 0.0};
  const P3 north = {-up.z * east.y, up.z * east.x, up.x * east.y - up.y * east.x};
  const double e = std::cos(el) * std::sin(az), no = std::cos(el) * std::cos(az), u = std::sin(el);
  return {kMaster.x + kSatDistance * (e * east.x + no * north.x + u * up.x),
          kMaster.y + kSatDistance * (e * east.y + no * north.y + u * up.y),
          kMaster.z + kSatDistance * (e * east.z + no * north.z + u * up.z)};
}

// Blunders and slips of an epoch: on the remote's observations of a PRN
// (code and P code in m, carrier in cycles, Doppler DD in m/s), or on the
// code (m) and carrier (cycles) of one master.
struct Faults {
  std::map<std::int32_t, double> code{}, pcode{}, cycles{}, doppler{};
  std::int32_t master = -1;
  std::map<std::int32_t, double> masterCode{}, masterCycles{};
};

class RepairSky : public testing::Test {
 protected:
  void Build(std::int32_t masters) {
    ClearLog();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(masters, 1, words);
    ASSERT_EQ(AllocDataArrays(*data_, masters, 1, count, words), 0);
    filter_->SetData(data_);
    filter_->SetMessageFunc(Record);
    ASSERT_EQ(filter_->Allocate(), 0);
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    // Carrier 0.02 m^2, C/A (0.6 m)^2, P code 2 m^2, Doppler (0.1 Hz)^2.
    filter_->SetMeasurementVariances(0.02, 0.36, 2.0, 0.01);
    ctx_->settings.rmsTol[kRmsTolPhase] = 0.1f;  // m, the default RMS_TOL values
    ctx_->settings.rmsTol[kRmsTolCa] = 10.0f;
    ctx_->settings.rmsTol[kRmsTolPcode] = 10.0f;
    ctx_->settings.rmsTol[kRmsTolPpm] = 0.5f;
    ctx_->settings.dataInterval = 1.0;  // s
    for (std::int32_t m = 0; m < masters; ++m)
      Place(*data_->masters[m].pos, m == 0 ? kMaster : kMaster2);
    Place(*data_->remotes[0].pos, kRemote);
    data_->remotes[0].epochPresent = 1;
  }
  ~RepairSky() override { FreeDataArrays(*data_); }

  static void Place(StationPosRecord& rec, P3 x) {
    rec.positionSet = 1;
    rec.ecef[0] = x.x;
    rec.ecef[1] = x.y;
    rec.ecef[2] = x.z;
  }
  // The baseline's satellites, base first.
  void SetSats(std::int32_t b, const std::vector<std::int32_t>& prns) {
    BaselineData& bl = data_->baselines[b];
    bl.valid = 1;
    bl.satCount = static_cast<std::int32_t>(prns.size());
    for (std::size_t i = 0; i < prns.size(); ++i) bl.prns[i] = prns[i];
  }
  // The epoch at time t (s) with the remote at its truth: satellite blocks
  // at every station and each baseline's DDs from the undifferenced
  // observations, code and P code with `sd` m of noise, carrier with 2.5 mm
  // of noise (primary cycles, against the integer ambiguity of
  // TrueCycles), Doppler of the fixed satellites and the static remote 0;
  // with the faults on the remote's (or one master's) observations.
  void Epoch(double t, double sd, const Faults& faults = {}) {
    std::normal_distribution<double> code(0.0, sd > 0.0 ? sd : 1.0), carrier(0.0, 0.0025);
    data_->epochTime = t;
    data_->correctedTime = t;
    for (std::int32_t b = 0; b < data_->baselineCount; ++b) {
      BaselineData& bl = data_->baselines[b];
      if (bl.valid == 0) continue;
      // One remote: baseline b is master b. Per station: code, P code (m),
      // carrier (cycles without the integer).
      struct Obs {
        double code, pcode, carrier;
      };
      const auto observe = [&](StationData& st, P3 x, std::int32_t prn, bool remote) {
        const P3 sat = Satellite(prn);
        SatComp& c = st.comp[prn];
        c.computed = 1;
        c.position[0] = sat.x, c.position[1] = sat.y, c.position[2] = sat.z;
        const double range = Dist(x, sat);
        const double noise = sd > 0.0 ? code(rng_) : 0.0;
        Obs o{range + noise, range + noise, -(range + carrier(rng_)) / kLambda};
        const auto at = [prn](const std::map<std::int32_t, double>& m) {
          return m.count(prn) != 0 ? m.at(prn) : 0.0;
        };
        if (remote) {
          o.code += at(faults.code);
          o.pcode += at(faults.pcode);
          o.carrier += at(faults.cycles);
        } else if (b == faults.master) {
          o.code += at(faults.masterCode);
          o.carrier += at(faults.masterCycles);
        }
        return o;
      };
      const P3 xm = b == 0 ? kMaster : kMaster2;
      const std::int32_t base = bl.prns[0];
      const Obs mb = observe(*bl.master, xm, base, false),
                rb = observe(*bl.remote, kRemote, base, true);
      for (std::int32_t i = 1; i < bl.satCount; ++i) {
        const std::int32_t prn = bl.prns[i];
        const Obs mp = observe(*bl.master, xm, prn, false),
                  rp = observe(*bl.remote, kRemote, prn, true);
        DDSlot& slot = bl.dd[prn];
        slot.formTime = slot.formTime2 = t;  // formed: the filter keeps them
        slot.codeDd = (rp.code - mp.code) - (rb.code - mb.code);
        slot.pcodeDd = (rp.pcode - mp.pcode) - (rb.pcode - mb.pcode);
        slot.primaryDd = (rp.carrier - mp.carrier) - (rb.carrier - mb.carrier) - TrueCycles(b, prn);
        const double doppler = faults.doppler.count(prn) != 0 ? faults.doppler.at(prn) : 0.0;
        slot.dopplerDd = -doppler / kLambda;
      }
    }
  }
  static double TrueCycles(std::int32_t b, std::int32_t prn) { return 100.0 * b + 3.0 * prn; }

  // The filter as after some minutes on the truth: every ambiguity at its
  // integer (variance 1e-4 m^2), the remote 0.3 m off (1 m^2 per axis), C/A
  // (0.6 m)^2, carrier (1 cm)^2, P code 2 m^2, Doppler (0.1 m/s)^2.
  void Settle() {
    filter_->SetMeasurementVariances(1e-4, 0.36, 2.0, 0.01);
    std::int32_t state = kFirstAmbiguityState;
    for (std::int32_t b = 0; b < data_->baselineCount; ++b) {
      BaselineData& bl = data_->baselines[b];
      if (bl.valid == 0) continue;
      bl.firstAmbState = state;
      state += bl.satCount - 1;
      for (std::int32_t i = 1; i < bl.satCount; ++i)
        bl.dd[bl.prns[i]].ambiguity = kLambda * TrueCycles(b, bl.prns[i]);
    }
    data_->activeStates = filter_->FillStateInfo(FilterTestAccess::StateInfoArray(*filter_));
    ASSERT_EQ(data_->activeStates, state);
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    FilterTestAccess::CxStart(*filter_).Resize(state, state);
    for (std::int32_t k = 0; k < state; ++k)
      FilterTestAccess::CxStart(*filter_).SetUnitRowColumn(k < 3                      ? 1.0
                                                           : k < kFirstAmbiguityState ? 100.0
                                                                                      : 1e-4,
                                                           k);
    Place(*data_->remotes[0].pos, Add(kRemote, {0.2, -0.2, 0.1}));
  }
  // What the road does up to the repair: save, predict (static), SDs, one
  // update pass with the processing mask.
  void RoadEpoch() {
    filter_->SaveRepair();
    ASSERT_EQ(filter_->Predict(0.0, nullptr), 0) << filter_->failure.text;
    filter_->SetBaselineSD();
    ASSERT_EQ(filter_->Update(filter_->RepairMask(), -1, -1), 0) << filter_->failure.text;
  }
  std::int32_t StateOf(std::int32_t b, std::int32_t prn) const {
    for (std::int32_t k = kFirstAmbiguityState; k < data_->activeStates; ++k) {
      const StateInfo& s = FilterTestAccess::StateInfoArray(*filter_)[k];
      if (s.baseline == b && s.prn == prn) return k;
    }
    return -1;
  }
  bool LoggedPrefix(const std::string& prefix) const {
    for (const std::string& m : Messages())
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::mt19937 rng_{20261219u};
  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(nullptr);
  CDataSet* data_ = &ctx_->dataSet;
  CKalmanFilter* filter_ = &ctx_->filter;
};

// The ranking of trials, with the floors and the reliability limit on both
// sides. Values are exact binary fractions where a ratio must be exact.
TEST(TestRejection, FloorsToleranceAndReliability) {
  const struct Case {
    const char* what;
    std::vector<double> values;
    double floor, tolerance;
    std::int32_t pass, rmsPass, reliabilityPass;
    double reliability;
  } cases[] = {
      {"code floor exactly: nothing judged", {5.0, 0.01}, 0.01, 10.0, 0, 0, 0, -1.0},
      {"phase floor exactly", {0.0001, 1.0}, 0.0001, 0.1, 0, 0, 0, -1.0},
      {"reliability exactly 4.0 fails", {2.0, 0.5}, 0.01, 10.0, 0, 1, 0, 4.0},
      {"reliability 4.01 passes", {2.005, 0.5}, 0.01, 10.0, 1, 1, 1, 4.01},
      {"best RMS not below the tolerance", {50.0, 10.0}, 0.01, 10.0, 0, 0, 1, 5.0},
      {"one trial: no reliability", {0.5}, 0.01, 10.0, 0, 1, 0, -1.0},
      {"no trial", {}, 0.01, 10.0, 0, 0, 0, -1.0},
  };
  for (const Case& c : cases) {
    std::vector<double> values = c.values;
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < values.size(); ++i) ids.push_back(static_cast<std::int32_t>(i) + 3);
    double reliability = 0.0;
    std::int32_t rmsPass = -1, reliabilityPass = -1;
    const auto n = static_cast<std::int32_t>(values.size());
    EXPECT_EQ(CKalmanFilter::TestRejection(ids.data(), values.data(), n, c.floor, c.tolerance,
                                           &reliability, &rmsPass, &reliabilityPass),
              c.pass)
        << c.what;
    EXPECT_EQ(rmsPass, c.rmsPass) << c.what;
    EXPECT_EQ(reliabilityPass, c.reliabilityPass) << c.what;
    EXPECT_NEAR(reliability, c.reliability, 1e-12) << c.what;
    // Sorted ascending, each id staying with its value.
    if (n == 2 && c.values[0] > c.values[1]) {
      EXPECT_EQ(ids[0], 4) << c.what;
      EXPECT_EQ(values[0], c.values[1]) << c.what;
    }
  }
}

// The repair timer over a sequence of unrepaired epochs: (time, C/A
// failed, phase failed) -> result, with the SKIP_NOREPAIR code and phase
// limits of each sequence.
TEST_F(RepairSky, RepairTimeTable) {
  Build(1);
  struct Step {
    double time;
    std::int32_t ca, phase, result;
  };
  const struct Sequence {
    const char* what;
    double codeLimit, phaseLimit;
    std::vector<Step> steps;
  } sequences[] = {
      {"both limits 0: a reset at once", 0.0, 0.0, {{100.0, 1, 0, -1}, {101.0, 0, 1, -1}}},
      {"30 s code limit: skipped for 30 s after the first, then a reset",
       30.0,
       0.0,
       {{100.0, 1, 0, -2},
        {110.0, 1, 0, -2},
        {130.0, 1, 0, -2},
        {131.0, 1, 0, -1},
        {132.0, 1, 0, -2}}},
      {"the other kind of failure resets", 30.0, 20.0, {{100.0, 1, 0, -2}, {101.0, 1, 1, -1}}},
      {"neither failed: 0 and the timer cleared",
       30.0,
       0.0,
       {{100.0, 1, 0, -2}, {140.0, 0, 0, 0}, {141.0, 1, 0, -2}}},
      {"the week's end: 25 s elapsed across it",
       30.0,
       0.0,
       {{604790.0, 1, 0, -2}, {15.0, 1, 0, -2}, {21.0, 1, 0, -1}}},
      {"a reverse run: elapsed time counts backwards",
       30.0,
       0.0,
       {{500.0, 1, 0, -2}, {480.0, 1, 0, -2}, {469.0, 1, 0, -1}}},
  };
  for (const Sequence& s : sequences) {
    ctx_->settings.skipNorepair[0] = s.codeLimit;
    ctx_->settings.skipNorepair[1] = s.phaseLimit;
    FilterTestAccess::Repair(*filter_).timerKind = 0;
    for (const Step& step : s.steps) {
      data_->epochTime = step.time;
      EXPECT_EQ(filter_->CheckRepairTime(step.ca, step.phase), step.result)
          << s.what << " at " << step.time;
    }
  }
}

// Rejection lists: a baseline with the invalid ones, or a PRN everywhere.
TEST_F(RepairSky, RejectionLists) {
  Build(3);
  SetSats(0, {3, 5, 7});
  SetSats(2, {3, 5, 7});
  std::int32_t list[kMaxBaselines];
  filter_->MarkRejection(-1, 2, list);
  EXPECT_EQ(std::vector<std::int32_t>(list, list + 3), (std::vector<std::int32_t>{0, -1, -1}));
  filter_->MarkRejection(7, -1, list);
  EXPECT_EQ(std::vector<std::int32_t>(list, list + 3), (std::vector<std::int32_t>{7, 7, 7}));
}

// RunRepair takes a PRN (1..71, baseline -1) or a baseline of the data set
// (PRN -1), nothing else, and leaves the filter untouched otherwise.
TEST_F(RepairSky, InvalidRejections) {
  Build(3);
  SetSats(0, {3, 5, 7});
  const std::uint32_t validity = filter_->Validity();
  const std::int32_t bad[][2] = {{5, 0}, {-1, -1}, {0, -1}, {-1, 3}, {72, -1}, {5, -2}};
  for (const auto& b : bad) {
    EXPECT_EQ(filter_->RunRepair(MEAS_CA | MEAS_PHASE, 1.0, b[0], b[1]), 1) << b[0] << " " << b[1];
    EXPECT_STREQ(filter_->failure.text,
                 "Internal error: Invalid rejection values--could not run kalman filter");
  }
  EXPECT_EQ(filter_->Validity(), validity);
}

// Which trials the satellite and baseline counts allow.
TEST_F(RepairSky, TrialCounts) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11});
  SetSats(1, {3, 5, 7, 9, 11});
  EXPECT_EQ(filter_->BaselineTrialPossible(), 1);
  EXPECT_EQ(filter_->SatelliteTrialPossible(), 0);  // five satellites: not six
  SetSats(1, {3, 5, 7, 9, 11, 13});
  EXPECT_EQ(filter_->SatelliteTrialPossible(), 1);
  SetSats(0, {3, 5, 7, 9});  // four: taking the other baseline out would leave too few
  EXPECT_EQ(filter_->BaselineTrialPossible(), 0);
  data_->baselines[0].valid = 0;  // one valid baseline cannot be rejected
  EXPECT_EQ(filter_->BaselineTrialPossible(), 0);
  EXPECT_EQ(filter_->SatelliteTrialPossible(), 1);
}

// Save and restore bring back the remote, the time offset, the DD slots and
// the start covariance, and allocate nothing.
TEST_F(RepairSky, SaveAndRestoreRoundTrip) {
  Build(2);
  SetSats(0, {3, 5, 7, 9});
  SetSats(1, {3, 5, 7, 9});
  BaselineData& bl = data_->baselines[1];
  StationPosRecord& rec = *data_->remotes[0].pos;
  rec.velocity[1] = 2.5;
  FilterTestAccess::TimeOffset(*filter_) = 12.0;
  bl.dd[5].ambiguity = 1.25;
  const std::int32_t slips = bl.dd[5].l1SlipCount;
  FilterTestAccess::CxStartAt(*filter_, 0, 0) = 4.0;
  FilterTestAccess::Validity(*filter_) = kCxStartValid | kCxUnrepaired;

  test_support::StartCountingAllocations();
  filter_->SaveRepair();
  rec.ecef[0] += 100.0;
  rec.velocity[1] = 0.0;
  FilterTestAccess::TimeOffset(*filter_) = -3.0;
  bl.dd[5].ambiguity = 9.0;
  bl.dd[5].l1SlipCount = slips + 4;
  FilterTestAccess::CxStartAt(*filter_, 0, 0) = 1.0;
  FilterTestAccess::Validity(*filter_) |= kCxMinusValid | kCxPlusValid;
  filter_->RestoreRepair();
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);

  EXPECT_EQ(rec.ecef[0], kRemote.x);
  EXPECT_EQ(rec.velocity[1], 2.5);
  EXPECT_EQ(filter_->TimeOffset(), 12.0);
  EXPECT_EQ(bl.dd[5].ambiguity, 1.25);
  EXPECT_EQ(bl.dd[5].l1SlipCount, slips);
  EXPECT_EQ(filter_->CxStart()(0, 0), 4.0);
  // The start covariance alone; the road's bit 8 of the epoch stays.
  EXPECT_EQ(filter_->Validity(), kCxStartValid | kCxUnrepaired);

  // Without a valid start covariance nothing of it is kept or claimed.
  FilterTestAccess::Validity(*filter_) = 0;
  filter_->SaveRepair();
  EXPECT_TRUE(Logged("Internal error: Cx missing for SaveRepair() function"));
  FilterTestAccess::Validity(*filter_) = kCxStartValid | kCxMinusValid;
  filter_->RestoreRepair();
  EXPECT_EQ(filter_->Validity(), 0u);
  // A remote that does not hold the epoch is not saved, nor written back.
  data_->remotes[0].epochPresent = 0;
  FilterTestAccess::Validity(*filter_) = kCxStartValid;
  filter_->SaveRepair();
  rec.ecef[0] = 1.0;
  filter_->RestoreRepair();
  EXPECT_EQ(rec.ecef[0], 1.0);
}

// The baselines' measurement SDs and their mean: RMS_TOL 0.1 m + 0.5 ppm
// of the length, from the tolerance as the single-precision setting holds it.
TEST_F(RepairSky, BaselineMeasurementSd) {
  Build(2);
  SetSats(0, {3, 5});
  SetSats(1, {3, 5});
  const double l0 = Dist(kMaster, kRemote), l1 = Dist(kMaster2, kRemote);
  filter_->SetBaselineSD();
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.5e-6 * l0, 1e-9);
  EXPECT_NEAR(data_->baselines[1].measSd, kTol + 0.5e-6 * l1, 1e-9);
  EXPECT_FLOAT_EQ(FilterTestAccess::MeanMeasSd(*filter_),
                  static_cast<float>(kTol + 0.25e-6 * (l0 + l1)));
  // An ionospheric model and a static remote halve the ppm term; a moving
  // remote keeps it.
  ctx_->settings.ionoModel = 1;
  filter_->SetBaselineSD();
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.25e-6 * l0, 1e-9);
  data_->remotes[0].kinematic = 1;
  filter_->SetBaselineSD();
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.5e-6 * l0, 1e-9);
  data_->baselines[0].valid = data_->baselines[1].valid = 0;
  filter_->SetBaselineSD();
  EXPECT_EQ(FilterTestAccess::MeanMeasSd(*filter_), 0.1f);
}

// A reset re-initialises the filter from the code solution and frees every
// ambiguity.
TEST_F(RepairSky, PerformReset) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13});
  Epoch(200000.0, 0.0);
  data_->activeStates = 12;
  data_->resetPending = 1;
  BaselineData& bl = data_->baselines[0];
  bl.dd[7].ambiguity = 3.5;
  bl.dd[7].relIonoCorr = 0.2;
  bl.dd[7].corrActive = 1;
  bl.ddLast[7].corrActive = 1;
  bl.dd[7].fixedAge = 60.0;
  bl.dd[3].l1SlipCount = 2;
  Place(*data_->remotes[0].pos, Add(kRemote, {40.0, -30.0, 20.0}));

  ASSERT_EQ(filter_->PerformReset(), 0) << filter_->failure.text;
  EXPECT_TRUE(Logged("$$$ Engaging filter reset--Accuracy is severily reduced"));
  EXPECT_EQ(filter_->LastResetTime(), 200000.0);
  EXPECT_EQ(data_->resetPending, 0);
  EXPECT_EQ(data_->restartCount, 2);  // 1 from the start covariance, + 1
  EXPECT_LT(Dist(kRemote, data_->remotes[0].pos->ecef), 1e-3);
  EXPECT_EQ(filter_->Validity(), kCxStartValid | kCxMinusValid);
  ASSERT_EQ(filter_->CxMinus().Rows(), 12);
  EXPECT_EQ(filter_->CxMinus()(11, 11), 1e11);
  EXPECT_EQ(filter_->CxMinus()(4, 4), 1000.0);  // 10 x the start's 100 (m/s)^2
  EXPECT_EQ(filter_->CxMinus()(0, 1), 10.0 * filter_->CxStart()(0, 1));
  // Every listed satellite, the base included.
  EXPECT_EQ(bl.dd[7].ambiguity, 0.0);
  EXPECT_EQ(bl.dd[7].relIonoCorr, 0.0);
  EXPECT_EQ(bl.dd[7].corrActive, 0);
  EXPECT_EQ(bl.ddLast[7].corrActive, 0);
  EXPECT_EQ(bl.dd[7].fixedAge, 0.0);
  EXPECT_EQ(bl.dd[7].savedAmbVariance, 1e10);
  EXPECT_EQ(bl.dd[3].l1SlipCount, 3);
  EXPECT_EQ(bl.dd[13].l1SlipCount, 1);

  // The code solution fails with two satellites; VERBOSE shows why.
  ctx_->settings.verbose = 1;
  SetSats(0, {3, 5, 7});
  ClearLog();
  EXPECT_EQ(filter_->PerformReset(), 1);
  EXPECT_STREQ(filter_->failure.text,
               "Error: Could not apply filter reset due to code-only least squares solution "
               "failure--epoch skipped");
  EXPECT_TRUE(Logged("Too few observations to solve Least-squares solution"));
}

TEST_F(RepairSky, PerformResetRefusesTwoRemotes) {
  std::uint32_t words[2];
  const std::int32_t count = BuildBaselineList(1, 2, words);
  ASSERT_EQ(AllocDataArrays(*data_, 1, 2, count, words), 0);
  filter_->SetData(data_);
  ASSERT_EQ(filter_->Allocate(), 0);
  EXPECT_EQ(filter_->PerformReset(), 1);
  EXPECT_STREQ(filter_->failure.text, "PerformReset() does not handle more than one remote");
}

// The position check: 9,999,999 m from the master passes, 10,000,000 m
// (exact distances along x) resets from the code solution.
TEST_F(RepairSky, CheckBadPosAtTenThousandKilometres) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13});
  Epoch(300000.0, 0.0);
  ctx_->settings.verbose = 1;
  StationPosRecord& rec = *data_->remotes[0].pos;
  rec.height = data_->masters[0].pos->height = 400.0f;
  Place(rec, Add(kMaster, {9999999.0, 0.0, 0.0}));
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, nullptr, nullptr), 0);
  EXPECT_EQ(g_logCount, 0);

  Place(rec, Add(kMaster, {10000000.0, 0.0, 0.0}));
  data_->baselines[0].dd[5].ambiguity = 2.0;
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, nullptr, nullptr), 1) << filter_->failure.text;
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "CheckBadPos: SlopeDist=10000000.000 (BAD), HgtDiff=0.000 (OK)",
                            "$$$ Large position error detected--resetting Kalman filter"}));
  EXPECT_LT(Dist(kRemote, rec.ecef), 1e-3);
  EXPECT_EQ(data_->baselines[0].dd[5].ambiguity, 0.0);
  EXPECT_EQ(filter_->Validity(), kCxStartValid);

  // The height alone, against a given reference; the reset fails with too
  // few satellites and asks for a reset at the next epoch.
  SetSats(0, {3, 5, 7});
  ClearLog();
  const double ref[3] = {rec.ecef[0], rec.ecef[1], rec.ecef[2]};
  rec.height = 400.0f;
  const GeodeticPoint refGeo{0.0, 0.0, -999600.0f};
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, ref, &refGeo), 2);
  EXPECT_EQ(Messages()[0], "CheckBadPos: SlopeDist=0.000 (OK), HgtDiff=1000000.000 (BAD)");
  EXPECT_TRUE(Logged("Too few observations to solve Least-squares solution"));
  EXPECT_TRUE(Logged("Serious problem occurred--Issuing filter reset"));
  EXPECT_EQ(data_->resetPending, 1);
}

// The C/A search on one baseline of ten satellites with 0.3 m code noise:
// a 60 m blunder on the remote's code of a non-base satellite is found by
// leaving each satellite out in turn.
TEST_F(RepairSky, FixCaRejectsACodeBlunder) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21});
  Epoch(400000.0, 0.3, {.code = {{13, 60.0}}});
  ctx_->settings.verbose = 1;
  filter_->SaveRepair();
  // The filter's own position elsewhere: the trials start from the saved one
  // and leave the record as it is.
  StationPosRecord& rec = *data_->remotes[0].pos;
  rec.ecef[2] += 5.0;
  const double z = rec.ecef[2];
  std::int32_t prn = 0, baseline = 0;
  double pos[3];
  CMatrix cov;
  cov.Resize(3, 3);
  ASSERT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, pos, &cov), 0) << filter_->failure.text;
  EXPECT_EQ(prn, 13);
  EXPECT_EQ(baseline, -1);
  EXPECT_EQ(rec.ecef[2], z);
  // 9 DDs of 0.6 m noise, 8 left: within a few metres of the truth.
  EXPECT_LT(Dist(kRemote, pos), 3.0);
  EXPECT_GT(cov(0, 0), 0.0);
  bool found = false;
  for (const std::string& m : Messages())
    found = found || m.rfind("  Detected bad C/A--Rejecting PRN 13, RMS is ", 0) == 0;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Logged("  Fix C/A--Attempting to reject satellite"));

  // Without the blunder the code is fine against a large tolerance: the
  // code-only RMS below a third of it ends the search; above a third not.
  Epoch(400001.0, 0.3);
  filter_->SaveRepair();
  double rms = 0.0;
  ASSERT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr), 0);
  ctx_->settings.rmsTol[kRmsTolCa] = static_cast<float>(3.0 * rms * (1.0 + 1e-6));
  ClearLog();
  EXPECT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 1);
  char text[160];
  std::snprintf(text, sizeof text,
                "  C/A code tested OK (CaRms is %.1lf m)--The problem must be due to the carrier "
                "phase",
                rms);
  EXPECT_EQ(Messages(), std::vector<std::string>{text});
  ctx_->settings.rmsTol[kRmsTolCa] = static_cast<float>(3.0 * rms * (1.0 - 1e-6));
  EXPECT_NE(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 1);

  // Five satellites are too few to search.
  SetSats(0, {3, 5, 7, 9, 11});
  Epoch(400002.0, 0.3, {.code = {{7, 60.0}}});
  filter_->SaveRepair();
  ClearLog();
  EXPECT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 3);
  EXPECT_STREQ(filter_->failure.text, "  Too few satellites to find a C/A problem--Must have 6");
  EXPECT_TRUE(Logged("  Too few satellites to find a C/A problem--Must have 6"));
}

// Two baselines: a 60 m blunder on the second master's code of one
// satellite spoils that baseline alone, which the baseline search rejects.
TEST_F(RepairSky, FixCaRejectsABaseline) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11, 13, 15});
  SetSats(1, {3, 5, 7, 9, 11, 13, 15});
  Epoch(500000.0, 0.3, {.master = 1, .masterCode = {{9, 60.0}}});
  ctx_->settings.verbose = 1;
  filter_->SaveRepair();
  std::int32_t prn = 0, baseline = 0;
  ASSERT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 0) << filter_->failure.text;
  EXPECT_EQ(baseline, 1);
  EXPECT_EQ(prn, -1);
  bool found = false;
  for (const std::string& m : Messages())
    found = found || m.rfind("  Bad C/A detected--Rejecting baseline BL2, C/A RMS is ", 0) == 0;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Logged("  Fix C/A--trying to reject bad baseline"));
}

// The repair of one epoch on a settled filter (one baseline of ten
// satellites, base PRN 3): what each fault leads to.
TEST_F(RepairSky, RepairDataErrorsCases) {
  const struct Case {
    const char* what;
    Faults faults;
    std::int32_t useDoppler, usePCode;
    std::int32_t result;
    const char* message;    // logged (a prefix)
    std::int32_t rejected;  // PRN whose ambiguity the repair freed, 0 none
  } cases[] = {
      {"clean data pass", {}, 0, 0, 0, nullptr, 0},
      {"a 5-cycle slip on PRN 13: the filter without it passes",
       {.cycles = {{13, 5.0}}},
       0,
       0,
       1,
       "  Detected bad phase--Rejecting PRN 13, L1 RMS is ",
       13},
      {"a 60 m C/A blunder on PRN 11: the code search finds it",
       {.code = {{11, 60.0}}},
       0,
       0,
       1,
       "  Detected bad C/A--Rejecting PRN 11, RMS is ",
       11},
      {"a 100 m P2 blunder: the epoch without P2 passes",
       {.pcode = {{15, 100.0}}},
       0,
       1,
       1,
       "  Corrected measurement errors by removing P2 code",
       0},
      {"a 50 m/s Doppler blunder: the epoch without Doppler passes",
       {.doppler = {{17, 50.0}}},
       1,
       0,
       1,
       "  Corrected measurement errors by removing L1 doppler--velocity not accurate at this epoch",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeDataArrays(*data_);
    Build(1);
    SetSats(0, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21});
    Settle();
    ctx_->settings.useDoppler = c.useDoppler;
    ctx_->settings.usePCode = static_cast<std::uint32_t>(c.usePCode);
    FilterTestAccess::Repair(*filter_).timerKind = 1;
    Epoch(100000.0, 0.3, c.faults);
    RoadEpoch();
    ClearLog();
    const std::int32_t slips = data_->baselines[0].dd[c.rejected].l1SlipCount;
    test_support::StartCountingAllocations();
    const std::int32_t result = filter_->RepairDataErrors(0.0);
    EXPECT_EQ(test_support::StopCountingAllocations(), 0);
    EXPECT_EQ(result, c.result) << filter_->failure.text;
    EXPECT_EQ(FilterTestAccess::Repair(*filter_).timerKind, 0);
    // The epoch's solution, repaired or not, is within 3 cm of the truth.
    EXPECT_LT(Dist(kRemote, data_->remotes[0].pos->ecef), 0.03);
    if (c.message != nullptr) {
      EXPECT_TRUE(LoggedPrefix(c.message));
    }
    EXPECT_EQ(Logged("$$$ GPS data errors detected--will try and reject measurements, baselines or "
                     "satellites"),
              c.result != 0);
    if (c.rejected == 0) continue;
    EXPECT_TRUE(Logged("  Repair succeeded!"));
    EXPECT_EQ(filter_->Validity() & (kCxRepaired | kCxUnrepaired), kCxRepaired);
    const std::int32_t k = StateOf(0, c.rejected);
    EXPECT_EQ(data_->baselines[0].dd[c.rejected].l1SlipCount, slips + 1);
    EXPECT_GT(filter_->CxPlus()(k, k), 1e10);
    EXPECT_EQ(FilterTestAccess::StateInfoArray(*filter_)[k].rejectCount, 1);
    const std::int32_t other = StateOf(0, 19);
    EXPECT_LT(filter_->CxPlus()(other, other), 1e-3);
  }
}

// Slips on three satellites cannot be repaired by leaving one out: the
// repair timer decides, with the phase limit of SKIP_NOREPAIR.
TEST_F(RepairSky, UnrepairableSlipsSkipOrReset) {
  for (const double phaseLimit : {0.0, 10.0}) {
    SCOPED_TRACE(phaseLimit);
    FreeDataArrays(*data_);
    Build(1);
    SetSats(0, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21});
    Settle();
    ctx_->settings.skipNorepair[0] = 10.0;
    ctx_->settings.skipNorepair[1] = phaseLimit;
    Epoch(100000.0, 0.3, {.cycles = {{11, 5.0}, {13, -7.0}, {15, 9.0}}});
    RoadEpoch();
    ClearLog();
    EXPECT_EQ(filter_->RepairDataErrors(0.0), phaseLimit > 0.0 ? -2 : -1);
    EXPECT_STREQ(filter_->failure.text, "  Unable to repair Kalman filter");
    EXPECT_EQ(FilterTestAccess::Repair(*filter_).timerKind, phaseLimit > 0.0 ? 2 : 0);
    EXPECT_TRUE(LoggedPrefix("  Could not fix Kalman filter by rejecting a satellite--Failed "));
  }
}

// Doppler and P2 both bad: neither removal passes alone, and the searches
// find nothing since code and carrier are good. The repair ends with 0 and
// the filter holds the epoch's own solution again, not its last trial's.
TEST_F(RepairSky, NothingFoundLeavesTheEpochsOwnSolution) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21});
  Settle();
  ctx_->settings.useDoppler = 1;
  ctx_->settings.usePCode = 1;
  ctx_->settings.verbose = 1;
  Epoch(100000.0, 0.3, {.pcode = {{15, 100.0}}, .doppler = {{17, 50.0}}});
  RoadEpoch();
  const StationPosRecord own = *data_->remotes[0].pos;
  const double ownAmbiguity = data_->baselines[0].dd[21].ambiguity;
  const double ownVariance = filter_->CxPlus()(0, 0);
  ClearLog();
  EXPECT_EQ(filter_->RepairDataErrors(0.0), 0);
  EXPECT_TRUE(
      Logged("  Neither code nor phase failed, will still try and repair, but it may not "
             "work"));
  EXPECT_TRUE(Logged("  No problem found in C/A only, let's try the KF"));
  EXPECT_TRUE(Logged("  Fix Phase--No phase error found.  Will try code"));
  EXPECT_TRUE(LoggedPrefix("   Prn: 21, L1Rms: "));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(data_->remotes[0].pos->ecef[k], own.ecef[k]);
  EXPECT_EQ(data_->baselines[0].dd[21].ambiguity, ownAmbiguity);
  EXPECT_EQ(filter_->CxPlus()(0, 0), ownVariance);
}

// Two baselines: a slip on the second master's carrier spoils that baseline
// alone; the carrier search rejects it and frees every ambiguity of it.
TEST_F(RepairSky, FixPhaseRejectsABaseline) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11, 13, 15});
  SetSats(1, {3, 5, 7, 9, 11, 13, 15});
  Settle();
  ctx_->settings.verbose = 1;
  Epoch(100000.0, 0.3, {.master = 1, .masterCycles = {{9, 5.0}}});
  RoadEpoch();
  ClearLog();
  EXPECT_EQ(filter_->RepairDataErrors(0.0), 1) << filter_->failure.text;
  EXPECT_TRUE(Logged("  Fix Phase--trying to reject bad baseline"));
  EXPECT_TRUE(LoggedPrefix("  Detected bad phase--Rejecting baseline BL2, L1 RMS is "));
  EXPECT_TRUE(Logged("  Repair succeeded!"));
  for (const std::int32_t prn : {5, 9, 15}) {
    EXPECT_GT(filter_->CxPlus()(StateOf(1, prn), StateOf(1, prn)), 1e10) << prn;
    EXPECT_LT(filter_->CxPlus()(StateOf(0, prn), StateOf(0, prn)), 1e-3) << prn;
  }
}

// Rejecting the base satellite of a baseline frees every ambiguity of that
// baseline, and on the other baseline only the PRN's own; with the relative
// ionospheric model each freed ambiguity's correction ends too.
TEST_F(RepairSky, RejectingABasePrnResetsItsBaseline) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11, 13});
  SetSats(1, {5, 3, 7, 9, 11, 13});
  Settle();
  Epoch(100000.0, 0.3);
  for (const std::int32_t b : {0, 1})
    for (const std::int32_t prn : {3, 5, 7})
      data_->baselines[b].dd[prn].corrActive = data_->baselines[b].ddLast[prn].corrActive = 1;
  RoadEpoch();
  filter_->MarkUnrepaired();
  ctx_->settings.ionoModel = kCfgIonoRelative;
  ClearLog();
  ASSERT_EQ(filter_->RunRepair(filter_->RepairMask(), 0.0, 5, -1), 0) << filter_->failure.text;
  EXPECT_EQ(Messages(), std::vector<std::string>{"  Repair succeeded!"});
  EXPECT_EQ(filter_->Validity() & (kCxRepaired | kCxUnrepaired), kCxRepaired);
  for (const std::int32_t prn : {3, 7, 9, 11, 13}) {
    const std::int32_t k = StateOf(1, prn);
    EXPECT_GT(filter_->CxPlus()(k, k), 1e10) << prn;
    EXPECT_EQ(FilterTestAccess::StateInfoArray(*filter_)[k].rejectCount, 1) << prn;
    EXPECT_EQ(data_->baselines[1].dd[prn].l1SlipCount, 1) << prn;
  }
  EXPECT_GT(filter_->CxPlus()(StateOf(0, 5), StateOf(0, 5)), 1e10);
  for (const std::int32_t prn : {7, 9, 11, 13}) {
    EXPECT_LT(filter_->CxPlus()(StateOf(0, prn), StateOf(0, prn)), 1e-3) << prn;
    EXPECT_EQ(data_->baselines[0].dd[prn].l1SlipCount, 0) << prn;
  }
  // Corrections: baseline 1's 3 and 7 and baseline 0's 5 freed, baseline
  // 0's 7 kept (its base 3 stays); the base slots hold no state.
  const struct {
    std::int32_t b, prn;
    std::uint8_t active;
  } corrections[] = {{1, 3, 0}, {1, 7, 0}, {0, 5, 0}, {0, 7, 1}, {0, 3, 1}};
  for (const auto& c : corrections) {
    EXPECT_EQ(data_->baselines[c.b].dd[c.prn].corrActive, c.active) << c.b << " " << c.prn;
    EXPECT_EQ(data_->baselines[c.b].ddLast[c.prn].corrActive, c.active) << c.b << " " << c.prn;
  }
}

// The repair and reset of the run's filter as the epoch road takes them.
TEST_F(RepairSky, RoadOperations) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13});
  Epoch(600000.0, 0.0);
  StationPosRecord& rec = *data_->remotes[0].pos;
  filter_->SaveRepair();
  rec.ecef[0] += 10.0;
  filter_->RestoreRepair();
  EXPECT_EQ(rec.ecef[0], kRemote.x);
  filter_->SetBaselineSD();
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.5e-6 * Dist(kMaster, kRemote), 1e-9);
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, nullptr, nullptr), 0);
  // No residuals to fail: the repair has nothing to do and clears its timer.
  FilterTestAccess::Repair(*filter_).timerKind = 2;
  EXPECT_EQ(filter_->RepairDataErrors(0.0), 0);
  EXPECT_EQ(FilterTestAccess::Repair(*filter_).timerKind, 0);
  data_->resetPending = 1;
  EXPECT_EQ(filter_->PerformReset(), 0);
  EXPECT_EQ(data_->resetPending, 0);
}

}  // namespace
