// The per-epoch satellite computations against the simulator's truth (a set
// of GPS and GLONASS with Saastamoinen troposphere, an IONEX shell, an
// antenna profile and an L2 offset): satellite positions at the true
// transmit time, every observable corrected back to range and clocks, one
// atmosphere line per computation, no allocation over 1000 epochs; then
// small hand-built cases for the edges of the corrections and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/station_services.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "engine/settings/cfg_codes.h"
#include "gnss/core/last_error.h"
#include "platform/number_text.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace {

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }
std::atomic<long> g_quietMessages{0};
void Quiet(double, const char*) { ++g_quietMessages; }

int CountPrefix(const std::string& prefix) {
  int n = 0;
  for (const std::string& m : g_messages) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// 1100 epochs at 1 Hz from 10:21:00 GPS, around the GLONASS records of
// 10:30: GPS and GLONASS, Saastamoinen troposphere, an IONEX shell with
// gradients, the antenna profile, an L2 offset at the master, two kinds of
// receiver clock.
constexpr const char kScenario[] =
    "start = 2026-04-14 10:21:00\nduration = 1099\ninterval = 1\nnoise = off\nmask = 5\n"
    "glonass = on\ntroposphere = saas\nionosphere = 25 0.3 -0.2\nionex_cfg = on\n"
    "antenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "l2_offset = 0.0125\n"
    "station = r\nrole = remote\nmark = 47.31 8.62 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";

// The simulated set, made once for the suite.
sat_test::SimRun* g_set = nullptr;

class SimCompute : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_set = new sat_test::SimRun;
    const std::string error = sat_test::MakeSimRun(kScenario, g_set);
    if (!error.empty()) {
      delete g_set;
      g_set = nullptr;
    }
    ASSERT_EQ(error, "");
  }
  static void TearDownTestSuite() {
    delete g_set;
    g_set = nullptr;
  }

  // The run as the start-up leaves it, the atmosphere file open.
  void SetUp() override {
    ASSERT_NE(g_set, nullptr);
    g_messages.clear();
    ctx_ = std::make_unique<EngineContext>(&stop_);
    atmosPath_ = g_set->dir.File("s.atm");
    ASSERT_EQ(sat_test::PrepareContext(*g_set, *ctx_, Record, atmosPath_.c_str()), "");
  }
  void TearDown() override {
    if (ctx_ != nullptr && ctx_->dataSet.atmosFile != nullptr) {
      std::fclose(ctx_->dataSet.atmosFile);
      ctx_->dataSet.atmosFile = nullptr;
    }
  }

  // The truth of one observation: the signal path at the true reception
  // time (the corrected time tag), the satellite's frequencies, range plus
  // clocks, the delays put in.
  struct Observed {
    sim::SignalPath path;
    double f1 = sim::kL1Frequency, f2 = sim::kL2Frequency;  // Hz
    double geometry = 0.0;                                  // m
    const sim::TruthDelay* delay = nullptr;
  };
  static Observed TruthOf(int station, int prn, std::int64_t k) {
    const sim::SimTruth& truth = g_set->result.truth;
    const sim::TruthStation& ts = truth.stations[static_cast<std::size_t>(station)];
    const double clock =
        truth.clocks[static_cast<std::size_t>(k)][static_cast<std::size_t>(station)];
    const sim::GpsTime tag = truth.EpochTime(k);
    const sim::GpsTime reception{tag.week, tag.sow - clock};
    Observed o;
    if (prn <= kMaxGpsPrn) {
      o.path = sim::TraceSignal(*g_set->sky.gps.Nearest(prn, reception), reception, ts.arp_ecef);
    } else {
      const sim::GlonassSatellite* sat = g_set->sky.glonass.Satellite(prn);
      o.path = g_set->sky.glonass.Trace(*sat, reception, ts.arp_ecef);
      o.f1 = sat->L1();
      o.f2 = sat->L2();
    }
    o.geometry = o.path.range + sim::kSpeedOfLight * (clock - o.path.satellite_clock);
    o.delay = truth.DelayAt(k, station, prn);
    return o;
  }
  // The truth's epoch of the current common epoch.
  std::int64_t EpochIndex() const {
    const sim::SimTruth& truth = g_set->result.truth;
    return (ctx_->dataSet.remotes[0].epochTimeMs - std::llround(truth.first_epoch.sow * 1000.0)) /
           truth.interval_ms;
  }

  // The next common epoch; false at the end.
  bool NextEpoch() {
    for (int call = 0; call < 10; ++call) {
      const int r = LineUpEpoch(*ctx_, 0, 0);
      if (r == kLineUpEnd) return false;
      if (r == kLineUpCommon) return true;
    }
    return false;
  }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<EngineContext> ctx_;
  std::string atmosPath_;
};

double Gap(const double a[3], const sim::Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

// Every satellite of every epoch at both stations: its position against the
// simulator's path at the true reception time (corrected time tag), and the
// corrected C/A and P2 codes and L1 and L2 carriers against range, clocks,
// the truth integers and the delays left in on purpose (the L2 signals keep
// their ionosphere: the engine takes the L1 delay out of C/A and L1 only).
TEST_F(SimCompute, PositionsAndCorrectionsAgainstTheTruth) {
  const sim::SimTruth& truth = g_set->result.truth;
  CDataSet& d = ctx_->dataSet;
  double worstGps = 0.0, worstGlonassNear = 0.0, worstGlonassFar = 0.0;
  double worstCode = 0.0, worstP2 = 0.0, worstL1 = 0.0, worstL2 = 0.0;
  int computed = 0, glonass = 0, epochs = 0;
  while (NextEpoch()) {
    ComputeAllSatInfo(*ctx_);
    ++epochs;
    const std::int64_t k = EpochIndex();
    for (int i = 0; i < 2; ++i) {
      StationData& s = i == 0 ? d.masters[0] : d.remotes[0];
      for (int j = 0; s.prnList[j] != 0; ++j) {
        const int prn = s.prnList[j];
        const SatObs& o = s.obs[prn];
        const SatComp& c = s.comp[prn];
        ASSERT_EQ(c.computed, 1u) << prn;
        ++computed;
        const Observed t = TruthOf(i, prn, k);
        ASSERT_NE(t.delay, nullptr);
        const double gap = Gap(c.position, t.path.satellite);
        if (prn <= kMaxGpsPrn) {
          worstGps = std::max(worstGps, gap);
        } else {
          // The engine integrates its record over the time from the
          // record's instant to transmission in steps of 120-240 s: under
          // 120 s the truncation stays below a centimetre.
          const double transmit = o.epochTime - t.path.travel_time;
          const double step = transmit - o.glnEph->gps_ref_time;
          double& worst = std::fabs(step) < 120.0 ? worstGlonassNear : worstGlonassFar;
          worst = std::max(worst, gap);
          ++glonass;
        }
        const double l1 = sim::kSpeedOfLight / t.f1;
        const double l2 = sim::kSpeedOfLight / t.f2;
        const double iono2 = t.delay->iono * (t.f1 / t.f2) * (t.f1 / t.f2);
        const double geometry = t.geometry;
        const auto n = [&](int frequency) {
          return static_cast<double>(truth.AmbiguityAt(i, prn, frequency, k)->integer);
        };
        const double masterL1 = i == 0 ? 1000.0 * prn : 0.0;
        const double masterL2 = i == 0 ? -500.0 * prn : 0.0;
        worstCode = std::max(worstCode, std::fabs(o.caCode - geometry));
        worstP2 = std::max(worstP2, std::fabs(o.code2 - (geometry + iono2)));
        worstL1 = std::max(worstL1, l1 * std::fabs(o.l1Carrier + geometry / l1 - n(1) - masterL1));
        worstL2 = std::max(worstL2,
                           l2 * std::fabs(o.l2Carrier + (geometry - iono2) / l2 - n(2) - masterL2));
      }
    }
  }
  EXPECT_EQ(epochs, 1100);
  EXPECT_GT(glonass, 5000);
  std::printf(
      "positions: GPS %.2e m, GLONASS under 120 s %.2e m, beyond %.2e m; residuals: C/A %.2e m, "
      "P2 %.2e m, L1 %.2e m, L2 %.2e m over %d computations\n",
      worstGps, worstGlonassNear, worstGlonassFar, worstCode, worstP2, worstL1, worstL2, computed);
  EXPECT_LT(worstGps, 1e-3) << "m";
  EXPECT_LT(worstGlonassNear, 1e-2) << "m";
  EXPECT_LT(worstGlonassFar, 5e-2) << "m";
  // Troposphere, IONEX delay (GLONASS on its own frequency), antenna
  // profile and L2 offset taken out to a millimetre.
  EXPECT_LT(worstCode, 1e-3) << "m";
  EXPECT_LT(worstP2, 1e-3) << "m";
  EXPECT_LT(worstL1, 1e-3) << "m";
  EXPECT_LT(worstL2, 1e-3) << "m";

  // One line per computation, its delays those of the truth (printed to
  // the millimetre); the header is the start-up's.
  std::fclose(d.atmosFile);
  d.atmosFile = nullptr;
  std::istringstream lines(test_support::ReadTextFile(atmosPath_));
  std::string line;
  int count = 0;
  double worstTrop = 0.0, worstIono = 0.0;
  while (std::getline(lines, line)) {
    ++count;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    ASSERT_EQ(f.size(), 18u) << line;
    ASSERT_TRUE(f[0] == "M1" || f[0] == "R1") << line;
    const int station = f[0] == "M1" ? 0 : 1;
    const int prn = static_cast<int>(platform::StrToLong(f[1].c_str(), nullptr, 10));
    EXPECT_EQ(f[3], std::to_string(truth.first_epoch.week));
    EXPECT_EQ(f[4], "104");  // 14 April 2026
    // The epoch from the time tag: the corrected time lies within 1 ms.
    const std::int64_t k = (std::llround(platform::StrToDouble(f[2].c_str(), nullptr) * 1000.0) -
                            std::llround(truth.first_epoch.sow * 1000.0)) /
                           truth.interval_ms;
    const sim::TruthDelay* delay = truth.DelayAt(k, station, prn);
    ASSERT_NE(delay, nullptr) << line;
    worstTrop = std::max(worstTrop,
                         std::fabs(platform::StrToDouble(f[16].c_str(), nullptr) - delay->tropo));
    worstIono =
        std::max(worstIono, std::fabs(platform::StrToDouble(f[17].c_str(), nullptr) + delay->iono));
  }
  EXPECT_EQ(count, computed);
  EXPECT_LT(worstTrop, 1e-3) << "m";
  EXPECT_LT(worstIono, 1e-3) << "m";
  // The standard atmosphere's conditions: once per station once processing
  // began (VERBOSE off).
  EXPECT_EQ(CountPrefix("Tropospheric conditions for "), 2);
}

// The filtered C/A ionosphere correction of dual-frequency processing: the
// readers' levelled corrections, looked up by the epoch's time tag, take the
// L1 delay out of the C/A code (to a centimetre on noise-free data, where
// the IONEX shell puts metres in) and leave the carriers alone. GPS only:
// the reader forms its corrections with the GPS frequencies for every PRN.
TEST_F(SimCompute, FilteredCodeIonosphere) {
  CDataSet& d = ctx_->dataSet;
  for (StationData* s : {&d.masters[0], &d.remotes[0]})
    ASSERT_EQ(s->rvx.ComputeIonoCorrections(180.0, 200.0, 2, 2.0), 0) << s->rvx.error_text;
  ctx_->settings.sfIonoMode = 0;
  ctx_->settings.caIonoCorr = kCfgCodeIonoSmoothed;
  double worstCode = 0.0, worstL1 = 0.0, smallestDelay = 1e9;
  int checked = 0;
  // Ten minutes from the middle of the set, away from the arcs' ends.
  for (int e = 0; e < 900 && NextEpoch(); ++e) {
    ComputeAllSatInfo(*ctx_);
    if (e < 300) continue;
    const std::int64_t k = EpochIndex();
    const StationData& r = d.remotes[0];
    for (int j = 0; r.prnList[j] != 0; ++j) {
      const int prn = r.prnList[j];
      if (prn > kMaxGpsPrn) continue;
      const SatObs& o = r.obs[prn];
      const Observed t = TruthOf(1, prn, k);
      ASSERT_NE(t.delay, nullptr);
      const double l1 = sim::kSpeedOfLight / t.f1;
      const double n = static_cast<double>(g_set->result.truth.AmbiguityAt(1, prn, 1, k)->integer);
      worstCode = std::max(worstCode, std::fabs(o.caCode - t.geometry));
      worstL1 = std::max(worstL1, std::fabs(l1 * (o.l1Carrier - n) + t.geometry - t.delay->iono));
      smallestDelay = std::min(smallestDelay, t.delay->iono);
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000);
  EXPECT_GT(smallestDelay, 1.0) << "m";
  EXPECT_LT(worstCode, 0.01) << "m";
  EXPECT_LT(worstL1, 1e-3) << "m";
  std::printf("filtered C/A correction: worst %.2e m over %d computations\n", worstCode, checked);
}

// Line-up, screening and computations of 1000 epochs, atmosphere line
// included, allocate nothing once the first epoch has run.
TEST_F(SimCompute, NoAllocationOver1000Epochs) {
  ASSERT_TRUE(NextEpoch());
  ComputeAllSatInfo(*ctx_);
  ctx_->dataSet.log.func = Quiet;
  test_support::StartCountingAllocations();
  int epochs = 0;
  while (epochs < 1000 && NextEpoch()) {
    ComputeAllSatInfo(*ctx_);
    ++epochs;
  }
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(epochs, 1000);
  EXPECT_EQ(allocations, 0);
}

// A failing satellite is logged and dropped for the epoch: it keeps its
// place in the PRN list, loses its ephemeris link and computed flag. Here a
// GLONASS slot the store holds no record for, and a station without reader.
TEST_F(SimCompute, FailuresDropTheSatellite) {
  ASSERT_TRUE(NextEpoch());
  CDataSet& d = ctx_->dataSet;
  StationData& r = d.remotes[0];
  int n = 0;
  while (r.prnList[n] != 0) ++n;
  ASSERT_LT(n, kMaxChannels);
  GlnEphRecord record{};
  record.slot = 60;
  record.l1_freq = kGlonassL1Base;
  record.l2_freq = kGlonassL2Base;
  r.prnList[n] = 60;
  r.prnList[n + 1] = 0;
  r.obs[60].prn = 60;
  r.obs[60].glnEph = &record;
  r.obs[60].epochTime = r.obs[r.prnList[0]].epochTime;
  ComputeAllSatInfo(*ctx_);
  EXPECT_EQ(CountPrefix("Unable to compute satellite clock correction for PRN 60"), 1);
  EXPECT_EQ(r.obs[60].glnEph, nullptr);
  EXPECT_EQ(r.comp[60].computed, 0u);
  EXPECT_EQ(r.prnList[n], 60);
  EXPECT_EQ(r.comp[r.prnList[0]].computed, 1u);

  const int prn = r.prnList[0];
  r.reader = nullptr;
  EXPECT_EQ(ComputeSatInfo(*ctx_, r, prn, kCurrentBlock), 1);
  EXPECT_STREQ(GetLastErrorText(), "NULL RVX PTR");
  r.reader = &r.rvx;
  EXPECT_EQ(ComputeSatInfo(*ctx_, r, 72, kCurrentBlock), 1);
  EXPECT_STREQ(GetLastErrorText(), "PRN 72 out of range");
  EXPECT_EQ(ComputeSatInfo(*ctx_, r, -1, kPreviousBlock), 1);
  EXPECT_STREQ(GetLastErrorText(), "PRN -1 out of range");
  EXPECT_EQ(ComputeSatInfo(*ctx_, r, 0, kCurrentBlock), 1);
  EXPECT_STREQ(GetLastErrorText(), "Ephemeris not available for PRN 0");

  // A master without this epoch keeps the epoch it holds as it is: it was
  // corrected when it was computed.
  StationData& m = d.masters[0];
  const int held = m.prnList[0];
  const SatObs kept = m.obs[held];
  m.epochPresent = 0;
  ComputeAllSatInfo(*ctx_);
  EXPECT_EQ(m.obs[held].caCode, kept.caCode);
  EXPECT_EQ(m.obs[held].l1Carrier, kept.l1Carrier);
  m.epochPresent = 1;

  // The previous block is computed without corrections: the observations
  // stay as they are.
  r.obsPrev[prn] = r.obs[prn];
  const SatObs before = r.obsPrev[prn];
  ASSERT_EQ(ComputeSatInfo(*ctx_, r, prn, kPreviousBlock), 0) << GetLastErrorText();
  EXPECT_EQ(r.obsPrev[prn].caCode, before.caCode);
  EXPECT_EQ(r.obsPrev[prn].l1Carrier, before.l1Carrier);
  EXPECT_EQ(r.compPrev[prn].computed, 1u);
  EXPECT_EQ(r.compPrev[prn].position[0], r.comp[prn].position[0]);
}

// The datum conversion of the satellite position (a three-parameter shift
// in both directions, a failing conversion by its name in the direction
// used) and the receiver the satellite is seen from: the first master's
// position without a set one, the record carried along its velocity over 2
// s, not over 10 s (more than 8 intervals of 1 s). On the previous block,
// so that no correction is applied twice.
TEST_F(SimCompute, DatumConversionAndReceiverPosition) {
  ASSERT_TRUE(NextEpoch());
  CDataSet& d = ctx_->dataSet;
  ProcSettings& s = ctx_->settings;
  StationData& r = d.remotes[0];
  const int prn = r.prnList[0];
  r.obsPrev[prn] = r.obs[prn];
  const SatComp& comp = r.compPrev[prn];
  const auto compute = [&] { return ComputeSatInfo(*ctx_, r, prn, kPreviousBlock); };
  ASSERT_EQ(compute(), 0) << GetLastErrorText();
  const double plain[3] = {comp.position[0], comp.position[1], comp.position[2]};

  ConvertRecord conversion{};
  std::snprintf(conversion.forward_name, sizeof conversion.forward_name, "WGS84 to TEST (shift)");
  std::snprintf(conversion.reverse_name, sizeof conversion.reverse_name, "TEST to WGS84 (shift)");
  conversion.type = kConvert3Param;
  conversion.params.flags = kParamOffsets;
  conversion.params.dx = 100.0;
  conversion.params.dy = -50.0;
  conversion.params.dz = 20.0;
  s.notWgs84 = 1;
  s.datumConversion = &conversion;
  for (const std::int32_t direction : {0, 1}) {
    conversion.direction = direction;
    ASSERT_EQ(compute(), 0) << GetLastErrorText();
    const double sign = direction == 0 ? 1.0 : -1.0;
    EXPECT_NEAR(comp.position[0] - plain[0], sign * 100.0, 1e-6) << direction;
    EXPECT_NEAR(comp.position[1] - plain[1], sign * -50.0, 1e-6) << direction;
    EXPECT_NEAR(comp.position[2] - plain[2], sign * 20.0, 1e-6) << direction;
  }
  conversion.type = 9999;
  EXPECT_EQ(compute(), 1);
  EXPECT_EQ(std::string(GetLastErrorText()),
            "Failure to apply datum correction 'TEST to WGS84 (shift)' to satellite position on "
            "PRN " +
                std::to_string(prn));
  s.notWgs84 = 0;
  s.datumConversion = nullptr;

  // The elevation of the computed satellite seen from a point.
  const auto elevationFrom = [&](const sim::Vec3& at) {
    return sim::Elevation(sim::EcefToGeodetic(at), at,
                          sim::Vec3{comp.position[0], comp.position[1], comp.position[2]});
  };
  const std::vector<sim::TruthStation>& truth = g_set->result.truth.stations;
  r.pos->positionSet = 0;
  ASSERT_EQ(compute(), 0) << GetLastErrorText();
  EXPECT_EQ(CountPrefix("Internal error: Missing coordinate value in satellite computations"), 1);
  EXPECT_NEAR(comp.elevation, elevationFrom(truth[0].arp_ecef), 1e-9) << "rad";
  r.pos->positionSet = 1;
  const sim::Vec3 velocity{30.0, -20.0, 10.0};  // m/s
  r.pos->velocity[0] = velocity.x;
  r.pos->velocity[1] = velocity.y;
  r.pos->velocity[2] = velocity.z;
  r.pos->time = r.obsPrev[prn].epochTime - 2.0;
  ASSERT_EQ(compute(), 0);
  EXPECT_NEAR(comp.elevation, elevationFrom(truth[1].arp_ecef + velocity * 2.0), 1e-9) << "rad";
  r.pos->time = r.obsPrev[prn].epochTime - 10.0;
  ASSERT_EQ(compute(), 0);
  EXPECT_NEAR(comp.elevation, elevationFrom(truth[1].arp_ecef), 1e-9) << "rad";
}

// The satellites of one station share the receiver of their epoch only
// while their epoch time words agree: a slot of another time is seen from
// the record carried to its own time. A station without a set position says
// so at every satellite it computes.
TEST_F(SimCompute, EachSatelliteFromTheReceiverAtItsOwnTime) {
  ASSERT_TRUE(NextEpoch());
  CDataSet& d = ctx_->dataSet;
  StationData& r = d.remotes[0];
  const int first = r.prnList[0];
  const int second = r.prnList[1];
  ASSERT_NE(second, 0);
  const double t = r.obs[first].epochTime;
  const sim::Vec3 velocity{30.0, -20.0, 10.0};  // m/s
  r.pos->velocity[0] = velocity.x;
  r.pos->velocity[1] = velocity.y;
  r.pos->velocity[2] = velocity.z;
  r.pos->time = t - 2.0;
  r.obs[second].epochTime = t + 3.0;
  ComputeAllSatInfo(*ctx_);
  const sim::Vec3 arp = g_set->result.truth.stations[1].arp_ecef;
  struct Case {
    int prn;
    double carried;  // s along the velocity
  };
  for (const Case& c : {Case{first, 2.0}, Case{second, 5.0}}) {
    const SatComp& comp = r.comp[c.prn];
    ASSERT_EQ(comp.computed, 1u) << c.prn;
    const sim::Vec3 at = arp + velocity * c.carried;
    const sim::Vec3 sat{comp.position[0], comp.position[1], comp.position[2]};
    EXPECT_NEAR(comp.elevation, sim::Elevation(sim::EcefToGeodetic(at), at, sat), 1e-9)
        << c.prn << " rad";
  }

  ASSERT_TRUE(NextEpoch());
  int count = 0;
  while (r.prnList[count] != 0) ++count;
  r.pos->positionSet = 0;
  g_messages.clear();
  ComputeAllSatInfo(*ctx_);
  EXPECT_EQ(CountPrefix("Internal error: Missing coordinate value in satellite computations"),
            count);
}

// Hand-built cases of the corrections on a small data set: one station,
// GPS PRN 5 at an elevation set by the case.
class Corrections : public testing::Test {
 protected:
  Corrections() : ctx_(std::make_unique<EngineContext>(nullptr)) {
    g_messages.clear();
    CDataSet& d = ctx_->dataSet;
    std::uint32_t words[kMaxBaselines];
    const std::int32_t baselines = BuildBaselineList(1, 1, words);
    EXPECT_EQ(AllocDataArrays(d, 1, 1, baselines, words), 0);
    d.log.func = Record;
    d.week = 2414;
    d.epochsProcessed = 1;
    std::snprintf(d.remotes[0].displayName, sizeof d.remotes[0].displayName, "Remote");
  }
  StationData& Station() { return ctx_->dataSet.remotes[0]; }
  // The PRN's slots: codes of 2.1e7 m, carriers of 1e5 cycles, elevation E.
  void Satellite(double elevationDeg, double l2Carrier = 1.0e5) {
    SatObs& o = Station().obs[kPrn];
    o = SatObs{};
    o.prn = kPrn;
    o.caCode = 2.1e7;
    o.code2 = 0.0;
    o.l1Carrier = 1.0e5;
    o.l2Carrier = l2Carrier;
    o.epochTime = 216000.0;  // Tuesday 12:00
    SatComp& c = Station().comp[kPrn];
    c = SatComp{};
    c.prn = kPrn;
    c.elevation = elevationDeg * kDegreesToRadians;
    c.azimuth = 0.5;
    c.computed = 1;
  }
  static constexpr std::int32_t kPrn = 5;
  std::unique_ptr<EngineContext> ctx_;
};

// Troposphere: none at latitude and longitude 0, above 35 km, or at and
// below the horizon (SAAS); Saastamoinen against the simulator's own
// implementation; an L2 carrier of 0.005 cycles left alone; BLACK at the
// zenith near the published 2.3-2.5 m of a sea-level zenith delay.
TEST_F(Corrections, Troposphere) {
  struct Case {
    const char* what;
    std::int32_t model;
    GeodeticPoint point;
    double elevationDeg;
    double l2Carrier;
    bool corrected;
  };
  const Case cases[] = {
      {"lat and lon 0", kCfgTropoSaas, {0.0, 0.0, 100.0f}, 30.0, 1.0e5, false},
      {"above 35 km", kCfgTropoSaas, {47.0, 8.0, 36000.0f}, 30.0, 1.0e5, false},
      {"at the horizon", kCfgTropoSaas, {47.0, 8.0, 400.0f}, 0.0, 1.0e5, false},
      {"below the horizon", kCfgTropoSaas, {47.0, 8.0, 400.0f}, -2.0, 1.0e5, false},
      {"OFF", kCfgTropoOff, {47.0, 8.0, 400.0f}, 30.0, 1.0e5, false},
      // The Black mapping has no value here (a root of a negative number).
      {"BLACK far below the horizon", kCfgTropoBlack, {47.0, 8.0, 400.0f}, -15.0, 1.0e5, false},
      {"SAAS at 30 degrees", kCfgTropoSaas, {47.0, 8.0, 400.0f}, 30.0, 1.0e5, true},
      {"SAAS, L2 of 0.005 cycles", kCfgTropoSaas, {-33.9, 151.2, 50.0f}, 12.0, 0.005, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx_->settings.tropoModel = c.model;
    Satellite(c.elevationDeg, c.l2Carrier);
    Station().l2Offset = 0.1;
    ComputeAtmosCorrection(*ctx_, Station(), kPrn, c.point);
    ApplyObsCorrections(*ctx_, kPrn, Station(), Station().obs[kPrn], Station().comp[kPrn]);
    const SatObs& o = Station().obs[kPrn];
    const double d = 2.1e7 - o.caCode;
    if (!c.corrected) {
      EXPECT_EQ(d, 0.0);
      EXPECT_EQ(o.l1Carrier, 1.0e5);
      continue;
    }
    const sim::Geodetic at{c.point.latitude, c.point.longitude,
                           static_cast<double>(c.point.height)};
    const double expected =
        sim::ModelTropo(at, c.elevationDeg * sim::kDegree, 2414.0 * 604800.0 + 216000.0);
    EXPECT_NEAR(d, expected, 1e-9) << "m";
    EXPECT_NEAR((o.l1Carrier - 1.0e5) * GetL1Wavelength(ctx_->dataSet, kPrn), expected, 1e-9);
    if (c.l2Carrier < 0.01) {
      EXPECT_EQ(o.l2Carrier, 0.005);
    } else {
      // Troposphere in, sin E x 0.1 m of L2 offset out.
      EXPECT_NEAR((o.l2Carrier - 1.0e5) * GetL2Wavelength(ctx_->dataSet, kPrn),
                  expected - 0.1 * std::sin(c.elevationDeg * kDegreesToRadians), 1e-9);
    }
  }
  ctx_->settings.tropoModel = kCfgTropoBlack;
  Satellite(90.0);
  ComputeAtmosCorrection(*ctx_, Station(), kPrn, GeodeticPoint{47.0, 8.0, 0.0f});
  EXPECT_GT(2.1e7 - Station().obs[kPrn].caCode, 2.2);
  EXPECT_LT(2.1e7 - Station().obs[kPrn].caCode, 2.6);
  // The first computation after processing began reported the standard
  // atmosphere (at 400 m, 47 degrees: about 965 mbar).
  ASSERT_EQ(CountPrefix("Tropospheric conditions for Remote at 400.0 m elevation are: Pressure "),
            1);
  // With VERBOSE a remote repeats it, marked, every 2000 computations after
  // the first (1, 2001, 4001, ...); a master does not.
  ctx_->settings.verbose = 1;
  for (StationData* s : {&ctx_->dataSet.remotes[0], &ctx_->dataSet.masters[0]}) {
    g_messages.clear();
    s->tropoMessages = 0;
    for (int i = 0; i < 4001; ++i) {
      s->obs[kPrn] = Station().obs[kPrn];
      s->comp[kPrn] = Station().comp[kPrn];
      ComputeAtmosCorrection(*ctx_, *s, kPrn, GeodeticPoint{47.0, 8.0, 400.0f});
      if (i == 2000) {
        EXPECT_EQ(CountPrefix("### Tropospheric conditions for "), s == &Station() ? 2 : 1);
      }
    }
    EXPECT_EQ(CountPrefix("### Tropospheric conditions for "), s == &Station() ? 3 : 1);
  }
}

// The broadcast model: full delay at 100 km (with the missing-coefficient
// message), none at 1100 km, a delay of thousands of metres reported and
// not applied; a raw code-difference correction takes the L1 delay out of
// C/A only.
TEST_F(Corrections, Ionosphere) {
  test_support::TempDir dir("talvo_satc_ion");
  const auto ionFile = [&](const char* alpha) {
    dir.Write("ion.epp", std::string("$EPHREC\nGpsIon {\n Utc: 18\n Cfa: ") + alpha +
                             "\n Cfb: 90112 0 -196608 -65536\n}\n");
    return dir.File("ion.epp");
  };
  ctx_->settings.tropoModel = kCfgTropoOff;
  ctx_->settings.sfIonoMode = kSfIonoModeBroadcast;
  CEphemeris& store = ctx_->dataSet.ephemeris;
  store.ReadEppRecords(ionFile("1.1176e-08 7.4506e-09 -5.9605e-08 -5.9605e-08").c_str());
  ASSERT_NE(store.IonTerms().flags & kIonHasBeta, 0u);
  const GeodeticPoint low{47.0, 8.0, 100000.0f};
  double klobuchar = 0.0;
  ASSERT_EQ(store.KlobucharDelay(47.0, 8.0, 216000.0, 30.0 * kDegreesToRadians, 0.5, &klobuchar),
            0);
  ASSERT_LT(klobuchar, -1.0);
  Satellite(30.0);
  ComputeAtmosCorrection(*ctx_, Station(), kPrn, low);
  EXPECT_NEAR(Station().obs[kPrn].caCode - 2.1e7, klobuchar, 1e-8) << "m";
  EXPECT_NEAR((Station().obs[kPrn].l1Carrier - 1.0e5) * GetL1Wavelength(ctx_->dataSet, kPrn),
              klobuchar, 1e-8)
      << "m";
  EXPECT_EQ(CountPrefix("Internal error: Missing auroral coefficient for Prn 5, Hgt 100.000 km"),
            1);
  Satellite(30.0);
  ComputeAtmosCorrection(*ctx_, Station(), kPrn, GeodeticPoint{47.0, 8.0, 1100000.0f});
  EXPECT_EQ(Station().obs[kPrn].caCode, 2.1e7);

  store.ReadEppRecords(ionFile("1.0e-5 0 0 0").c_str());
  Satellite(30.0);
  ComputeAtmosCorrection(*ctx_, Station(), kPrn, GeodeticPoint{47.0, 8.0, 400.0f});
  EXPECT_EQ(Station().obs[kPrn].caCode, 2.1e7);
  EXPECT_EQ(CountPrefix("Large ionospheric correction on PRN 5 not applied [Correction -"), 1);

  // C/A - P2 = I1 (1 - f1^2 / f2^2) with I1 = 3 m; the raw correction.
  ctx_->settings.caIonoCorr = kCfgCodeIonoRaw;
  const double ratio = (kGpsL1Freq / kGpsL2Freq) * (kGpsL1Freq / kGpsL2Freq);
  Satellite(30.0);
  Station().obs[kPrn].code2 = 2.1e7 + 3.0 * ratio - 3.0;
  ComputeAtmosCorrection(*ctx_, Station(), kPrn, GeodeticPoint{47.0, 8.0, 400.0f});
  EXPECT_NEAR(Station().obs[kPrn].caCode, 2.1e7 - 3.0, 1e-7);
  EXPECT_EQ(Station().obs[kPrn].l1Carrier, 1.0e5);
}

// APPLY_ANT: ON (1) takes the profile's corrections out, REV (-1) puts
// them in, OFF and code-only processing leave the carriers. Profile rows
// (elevation, L2 mm, L1 mm) (0, 9, 6) and (90, 0, 0): at 30 degrees 4 mm on
// L1 and 6 mm on L2 by hand.
TEST_F(Corrections, AntennaModel) {
  AntennaProfile profile{};
  profile.origin = kAntennaOriginMaker;
  profile.NumCorr = 2;
  profile.Corr[0][0] = 0.0;
  profile.Corr[0][1] = 9.0;
  profile.Corr[0][2] = 6.0;
  profile.Corr[1][0] = 90.0;
  Station().antenna = &profile;
  const double l1 = GetL1Wavelength(ctx_->dataSet, kPrn);
  const double l2 = GetL2Wavelength(ctx_->dataSet, kPrn);
  struct Case {
    std::int32_t model;
    std::uint32_t codeOnly;
    double sign;
  };
  for (const Case& c : {Case{1, 0, -1.0}, Case{-1, 0, 1.0}, Case{0, 0, 0.0}, Case{1, 1, 0.0}}) {
    SCOPED_TRACE(c.model);
    ctx_->settings.antennaModel = c.model;
    ctx_->settings.codeOnly = c.codeOnly;
    Satellite(30.0);
    ApplyObsCorrections(*ctx_, kPrn, Station(), Station().obs[kPrn], Station().comp[kPrn]);
    EXPECT_NEAR((Station().obs[kPrn].l1Carrier - 1.0e5) * l1, c.sign * 0.004, 1e-9);
    EXPECT_NEAR((Station().obs[kPrn].l2Carrier - 1.0e5) * l2, c.sign * 0.006, 1e-9);
  }
}

}  // namespace
