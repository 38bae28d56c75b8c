// Repair and reset of the filter on a hand-built sky: fixed satellites at
// chosen azimuths and elevations, stations at known positions and the
// double differences formed in the test from that truth, with seeded noise
// and blunders where a case asks for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/session/engine_context.h"
#include "engine/session/engine_operations.h"
#include "tests/support/allocation_count.h"

namespace {

constexpr double kSatDistance = 20200e3;            // m, a GPS-like range to the satellites
constexpr double kTol = static_cast<double>(0.1f);  // m, the RMS_TOL phase value (single precision)

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }
bool Logged(const std::string& text) {
  for (const std::string& m : g_messages)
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

class RepairSky : public testing::Test {
 protected:
  void Build(std::int32_t masters) {
    g_messages.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(masters, 1, words);
    ASSERT_EQ(AllocDataArrays(*data_, masters, 1, count, words), 0);
    filter_->SetData(data_);
    filter_->m_MessageFunc = Record;
    ASSERT_EQ(filter_->Allocate(), 0);
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    // Carrier 0.02 m^2, C/A (0.6 m)^2, P code 2 m^2, Doppler (0.1 Hz)^2.
    filter_->SetMeasurementVariances(0.02, 0.36, 2.0, 0.01);
    filter_->rmsTolPhase = 0.1f;  // m, the default RMS_TOL values
    filter_->rmsTolCa = 10.0f;
    filter_->rmsTolPcode = 10.0f;
    filter_->rmsTolPpm = 0.5f;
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
  // at every station and each baseline's code DD (m) with noise of `sd` m
  // on every undifferenced code, plus blunders (m) on the remote's code of
  // a PRN (all baselines) or on one master's code (blunderMaster).
  void Epoch(double t, double sd, const std::map<std::int32_t, double>& remoteBlunders = {},
             std::int32_t blunderMaster = -1, std::int32_t masterPrn = 0,
             double masterBlunder = 0) {
    std::normal_distribution<double> noise(0.0, sd > 0.0 ? sd : 1.0);
    data_->epochTime = t;
    data_->correctedTime = t;
    for (std::int32_t b = 0; b < data_->baselineCount; ++b) {
      BaselineData& bl = data_->baselines[b];
      if (bl.valid == 0) continue;
      const std::int32_t master = b;  // one remote: baseline b is master b
      const auto code = [&](StationData& st, P3 x, std::int32_t prn, bool remote) {
        const P3 s = Satellite(prn);
        SatComp& c = st.comp[prn];
        c.computed = 1;
        c.position[0] = s.x, c.position[1] = s.y, c.position[2] = s.z;
        double value = Dist(x, s) + (sd > 0.0 ? noise(rng_) : 0.0);
        if (remote && remoteBlunders.count(prn) != 0) value += remoteBlunders.at(prn);
        if (!remote && master == blunderMaster && prn == masterPrn) value += masterBlunder;
        return value;
      };
      const P3 xm = master == 0 ? kMaster : kMaster2;
      const std::int32_t base = bl.prns[0];
      const double mb = code(*bl.master, xm, base, false),
                   rb = code(*bl.remote, kRemote, base, true);
      for (std::int32_t i = 1; i < bl.satCount; ++i) {
        const std::int32_t prn = bl.prns[i];
        const double mp = code(*bl.master, xm, prn, false),
                     rp = code(*bl.remote, kRemote, prn, true);
        DDSlot& slot = bl.dd[prn];
        slot.formTime = slot.formTime2 = t;  // formed: the least squares keep them
        slot.codeDd = (rp - mp) - (rb - mb);
      }
    }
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
    filter_->skipNoRepair[0] = s.codeLimit;
    filter_->skipNoRepair[1] = s.phaseLimit;
    filter_->repair.timerKind = 0;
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
  const std::uint32_t validity = filter_->validity;
  const std::int32_t bad[][2] = {{5, 0}, {-1, -1}, {0, -1}, {-1, 3}, {72, -1}, {5, -2}};
  for (const auto& b : bad) {
    EXPECT_EQ(filter_->RunRepair(MEAS_CA | MEAS_PHASE, 1.0, b[0], b[1]), 1) << b[0] << " " << b[1];
    EXPECT_STREQ(filter_->errorText,
                 "Internal error: Invalid rejection values--could not run kalman filter");
  }
  EXPECT_EQ(filter_->validity, validity);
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
  filter_->timeOffset = 12.0;
  bl.dd[5].ambiguity = 1.25;
  const std::int32_t slips = bl.dd[5].l1SlipCount;
  filter_->m_CxStart(0, 0) = 4.0;
  filter_->validity = kCxStartValid | kCxUnrepaired;

  test_support::StartCountingAllocations();
  filter_->SaveRepair();
  rec.ecef[0] += 100.0;
  rec.velocity[1] = 0.0;
  filter_->timeOffset = -3.0;
  bl.dd[5].ambiguity = 9.0;
  bl.dd[5].l1SlipCount = slips + 4;
  filter_->m_CxStart(0, 0) = 1.0;
  filter_->validity |= kCxMinusValid | kCxPlusValid;
  filter_->RestoreRepair();
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);

  EXPECT_EQ(rec.ecef[0], kRemote.x);
  EXPECT_EQ(rec.velocity[1], 2.5);
  EXPECT_EQ(filter_->timeOffset, 12.0);
  EXPECT_EQ(bl.dd[5].ambiguity, 1.25);
  EXPECT_EQ(bl.dd[5].l1SlipCount, slips);
  EXPECT_EQ(filter_->m_CxStart(0, 0), 4.0);
  // The start covariance alone; the road's bit 8 of the epoch stays.
  EXPECT_EQ(filter_->validity, kCxStartValid | kCxUnrepaired);

  // Without a valid start covariance nothing of it is kept or claimed.
  filter_->validity = 0;
  filter_->SaveRepair();
  EXPECT_TRUE(Logged("Internal error: Cx missing for SaveRepair() function"));
  filter_->validity = kCxStartValid | kCxMinusValid;
  filter_->RestoreRepair();
  EXPECT_EQ(filter_->validity, 0u);
  // A remote that does not hold the epoch is not saved, nor written back.
  data_->remotes[0].epochPresent = 0;
  filter_->validity = kCxStartValid;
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
  EXPECT_FLOAT_EQ(filter_->meanMeasSd, static_cast<float>(kTol + 0.25e-6 * (l0 + l1)));
  // An ionospheric model and a static remote halve the ppm term; a moving
  // remote keeps it.
  filter_->ionoModel = 1;
  filter_->SetBaselineSD();
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.25e-6 * l0, 1e-9);
  data_->remotes[0].kinematic = 1;
  filter_->SetBaselineSD();
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.5e-6 * l0, 1e-9);
  data_->baselines[0].valid = data_->baselines[1].valid = 0;
  filter_->SetBaselineSD();
  EXPECT_EQ(filter_->meanMeasSd, 0.1f);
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

  ASSERT_EQ(filter_->PerformReset(), 0) << filter_->errorText;
  EXPECT_TRUE(Logged("$$$ Engaging filter reset--Accuracy is severily reduced"));
  EXPECT_EQ(filter_->repair.lastResetTime, 200000.0);
  EXPECT_EQ(data_->resetPending, 0);
  EXPECT_EQ(data_->restartCount, 2);  // 1 from the start covariance, + 1
  EXPECT_LT(Dist(kRemote, data_->remotes[0].pos->ecef), 1e-3);
  EXPECT_EQ(filter_->validity, kCxStartValid | kCxMinusValid);
  ASSERT_EQ(filter_->m_CxMinus.Rows(), 12);
  EXPECT_EQ(filter_->m_CxMinus(11, 11), 1e11);
  EXPECT_EQ(filter_->m_CxMinus(4, 4), 1000.0);  // 10 x the start's 100 (m/s)^2
  EXPECT_EQ(filter_->m_CxMinus(0, 1), 10.0 * filter_->m_CxStart(0, 1));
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
  filter_->verbose = 1;
  SetSats(0, {3, 5, 7});
  g_messages.clear();
  EXPECT_EQ(filter_->PerformReset(), 1);
  EXPECT_STREQ(filter_->errorText,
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
  EXPECT_STREQ(filter_->errorText, "PerformReset() does not handle more than one remote");
}

// The position check: 9,999,999 m from the master passes, 10,000,000 m
// (exact distances along x) resets from the code solution.
TEST_F(RepairSky, CheckBadPosAtTenThousandKilometres) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13});
  Epoch(300000.0, 0.0);
  filter_->verbose = 1;
  StationPosRecord& rec = *data_->remotes[0].pos;
  rec.height = data_->masters[0].pos->height = 400.0f;
  Place(rec, Add(kMaster, {9999999.0, 0.0, 0.0}));
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, nullptr, nullptr), 0);
  EXPECT_TRUE(g_messages.empty());

  Place(rec, Add(kMaster, {10000000.0, 0.0, 0.0}));
  data_->baselines[0].dd[5].ambiguity = 2.0;
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, nullptr, nullptr), 1) << filter_->errorText;
  EXPECT_EQ(g_messages, (std::vector<std::string>{
                            "CheckBadPos: SlopeDist=10000000.000 (BAD), HgtDiff=0.000 (OK)",
                            "$$$ Large position error detected--resetting Kalman filter"}));
  EXPECT_LT(Dist(kRemote, rec.ecef), 1e-3);
  EXPECT_EQ(data_->baselines[0].dd[5].ambiguity, 0.0);
  EXPECT_EQ(filter_->validity, kCxStartValid);

  // The height alone, against a given reference; the reset fails with too
  // few satellites and asks for a reset at the next epoch.
  SetSats(0, {3, 5, 7});
  g_messages.clear();
  const double ref[3] = {rec.ecef[0], rec.ecef[1], rec.ecef[2]};
  rec.height = 400.0f;
  const GeodeticPoint refGeo{0.0, 0.0, -999600.0f};
  EXPECT_EQ(filter_->CheckBadPos(1e7, 1e6, ref, &refGeo), 2);
  EXPECT_EQ(g_messages[0], "CheckBadPos: SlopeDist=0.000 (OK), HgtDiff=1000000.000 (BAD)");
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
  Epoch(400000.0, 0.3, {{13, 60.0}});
  filter_->verbose = 1;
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
  ASSERT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, pos, &cov), 0) << filter_->errorText;
  EXPECT_EQ(prn, 13);
  EXPECT_EQ(baseline, -1);
  EXPECT_EQ(rec.ecef[2], z);
  // 9 DDs of 0.6 m noise, 8 left: within a few metres of the truth.
  EXPECT_LT(Dist(kRemote, pos), 3.0);
  EXPECT_GT(cov(0, 0), 0.0);
  bool found = false;
  for (const std::string& m : g_messages)
    found = found || m.rfind("  Detected bad C/A--Rejecting PRN 13, RMS is ", 0) == 0;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Logged("  Fix C/A--Attempting to reject satellite"));

  // Without the blunder the code is fine against a large tolerance: the
  // code-only RMS below a third of it ends the search; above a third not.
  Epoch(400001.0, 0.3);
  filter_->SaveRepair();
  double rms = 0.0;
  ASSERT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr), 0);
  filter_->rmsTolCa = static_cast<float>(3.0 * rms * (1.0 + 1e-6));
  g_messages.clear();
  EXPECT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 1);
  char text[160];
  std::snprintf(text, sizeof text,
                "  C/A code tested OK (CaRms is %.1lf m)--The problem must be due to the carrier "
                "phase",
                rms);
  EXPECT_EQ(g_messages, std::vector<std::string>{text});
  filter_->rmsTolCa = static_cast<float>(3.0 * rms * (1.0 - 1e-6));
  EXPECT_NE(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 1);

  // Five satellites are too few to search.
  SetSats(0, {3, 5, 7, 9, 11});
  Epoch(400002.0, 0.3, {{7, 60.0}});
  filter_->SaveRepair();
  g_messages.clear();
  EXPECT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 3);
  EXPECT_STREQ(filter_->errorText, "  Too few satellites to find a C/A problem--Must have 6");
  EXPECT_TRUE(Logged("  Too few satellites to find a C/A problem--Must have 6"));
}

// Two baselines: a 60 m blunder on the second master's code of one
// satellite spoils that baseline alone, which the baseline search rejects.
TEST_F(RepairSky, FixCaRejectsABaseline) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11, 13, 15});
  SetSats(1, {3, 5, 7, 9, 11, 13, 15});
  Epoch(500000.0, 0.3, {}, 1, 9, 60.0);
  filter_->verbose = 1;
  filter_->SaveRepair();
  std::int32_t prn = 0, baseline = 0;
  ASSERT_EQ(filter_->FixCA(&prn, &baseline, 1, 1, nullptr, nullptr), 0) << filter_->errorText;
  EXPECT_EQ(baseline, 1);
  EXPECT_EQ(prn, -1);
  bool found = false;
  for (const std::string& m : g_messages)
    found = found || m.rfind("  Bad C/A detected--Rejecting baseline BL2, C/A RMS is ", 0) == 0;
  EXPECT_TRUE(found);
  EXPECT_TRUE(Logged("  Fix C/A--trying to reject bad baseline"));
}

// The operations table reaches the repair and reset of the run's filter.
TEST_F(RepairSky, OperationsTable) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11, 13});
  Epoch(600000.0, 0.0);
  const EngineOperations ops = DefaultEngineOperations();
  StationPosRecord& rec = *data_->remotes[0].pos;
  EXPECT_EQ(ops.SaveRepair(*ctx_), 0);
  rec.ecef[0] += 10.0;
  EXPECT_EQ(ops.RestoreRepair(*ctx_), 0);
  EXPECT_EQ(rec.ecef[0], kRemote.x);
  EXPECT_EQ(ops.SetBaselineSD(*ctx_), 0);
  EXPECT_NEAR(data_->baselines[0].measSd, kTol + 0.5e-6 * Dist(kMaster, kRemote), 1e-9);
  EXPECT_EQ(ops.CheckBadPos(*ctx_, 1e7, 1e6), 0);
  data_->resetPending = 1;
  EXPECT_EQ(ops.PerformReset(*ctx_), 0);
  EXPECT_EQ(data_->resetPending, 0);
}

}  // namespace
