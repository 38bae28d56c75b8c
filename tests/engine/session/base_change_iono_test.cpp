// Base changes under the relative ionospheric model, end to end through the
// exports and held against the simulator's truth: a remote driving a 30 m
// circle 40 km north of its master under an ionosphere of 10-20 ppm (the
// DD delays printed from the truth), one GLONASS satellite without L2 at
// the remote all the time (so its correction never runs), fixed from an
// INITEX snap at the truth. Thirty minutes on, the base satellite leaves
// the remote (the ambiguities are converted once the new base is set) or
// slips (they are converted by the base change), together with the three
// highest other GPS satellites so that the new base is a lower one,
// forward and reverse. The converted GLONASS ambiguity must take its
// correction along to the new base: the fixed solution may not step at the
// conversion. Left against the old base, the row carries the new base's DD
// delay (0.09-0.24 m here) and the solution stepped by 2-11 cm. The same set
// also takes an L1 slip of that satellite, which no test but its residual
// can tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/session/kar_export_run.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_orbit.h"
#include "tools/simulator/sim_truth.h"
#include "tools/simulator/simulator.h"

namespace {

using kar_test::KarRun;
using kar_test::KarSet;

constexpr int kSeed = 3;
constexpr int kSeconds = 2400;  // s of data
// The base change comes 30 minutes into the processing, which starts with
// an INITEX snap at the truth 60 s in: by then the ambiguity of the
// satellite without L2 is well settled, and a row that does not match it
// moves the fixed solution.
constexpr std::int64_t kSnapAfter = 60;   // s of processing
constexpr std::int64_t kChangeAt = 1800;  // s after the first epoch processed
constexpr std::int64_t kSpan = 10;        // epochs of each mean of the step
// 40.0 km north of the master (47.25 8.5): 0.3597 degrees of latitude at
// 111.2 km per degree.
constexpr const char kRemote40km[] = "47.6097 8.5 455.3";
// A shell of 60 TECU, 6 TECU per degree north: DD L1 delays of 10-20 ppm
// over 40 km (the set's printed figures, from the truth's delays).
constexpr const char kIonosphere[] = "80 8 0";
constexpr double kCarrierNoise = 0.005;  // L1 and L2 cycles, 1 mm on L1
constexpr double kMaxStep = 0.01;        // m, 3-D, of the means around a conversion
constexpr const char kCfg[] =
    "DUAL_FREQUENCY = ON ON RELATIVE\nVERBOSE = ON\nKAR_CUBE = 0.8 1.6\nCYCLE_TEST = BOTH\n";
// The ends of the two base-change messages.
constexpr const char kDropOut[] = "due to base drop-out";
constexpr const char kBaseSlip[] = "due to base cycle slip";

KarSet BaseSet(const std::string& events) {
  KarSet s = kar_test::SeedSet(kSeed, kSeconds);
  s.carrierNoise = kCarrierNoise;
  s.remoteMark = kRemote40km;
  s.ionosphere = kIonosphere;
  s.events = events;
  return s;
}

// A GLONASS PRN tracked at both stations over the whole set, 0 if none.
int WholeSetGlonass(const sat_test::SimRun& set) {
  const sim::SimTruth& t = set.result.truth;
  for (int prn = 33; prn <= 71; ++prn) {
    int stations = 0;
    for (int st = 0; st < 2; ++st) {
      const sim::TruthAmbiguity* first = t.AmbiguityAt(st, prn, 1, 0);
      const sim::TruthAmbiguity* last = t.AmbiguityAt(st, prn, 1, t.epoch_count - 1);
      stations += first != nullptr && first == last ? 1 : 0;
    }
    if (stations == 2) return prn;
  }
  return 0;
}

// The step of the run's solution error (m, 3-D, east north up against the
// truth) at a conversion at epoch k: the mean error over kSpan epochs from
// k on in processing order minus that over the kSpan epochs processed
// before it (`before` the processing step back in time: -1 forward, +1
// reverse). Means, so that the epochs' own noise of a few mm does not count
// as a step. -1 when an epoch is missing or not fixed.
double Step(const KarRun& run, std::int64_t k, std::int64_t before) {
  double mean[2][3] = {};
  for (std::int64_t i = 0; i < 2 * kSpan; ++i) {
    const bool after = i < kSpan;
    const std::int64_t e = after ? k - before * i : k + before * (i - kSpan + 1);
    if (e < 0 || e >= static_cast<std::int64_t>(run.epochs.size())) return -1.0;
    const kar_test::EpochSolution& s = run.epochs[static_cast<std::size_t>(e)];
    if (!s.solved || !s.fixed) return -1.0;
    double* m = mean[after ? 1 : 0];
    m[0] += s.east / kSpan;
    m[1] += s.north / kSpan;
    m[2] += s.up / kSpan;
  }
  return std::sqrt((mean[1][0] - mean[0][0]) * (mean[1][0] - mean[0][0]) +
                   (mean[1][1] - mean[0][1]) * (mean[1][1] - mean[0][1]) +
                   (mean[1][2] - mean[0][2]) * (mean[1][2] - mean[0][2]));
}

// The DD L1 ionospheric delay (m, truth) of `prn` against `base` at epoch k.
double TruthDdIono(const sat_test::SimRun& set, std::int64_t k, int prn, int base) {
  const sim::SimTruth& t = set.result.truth;
  const auto sd = [&](int p) {
    const sim::TruthDelay* m = t.DelayAt(k, 0, p);
    const sim::TruthDelay* r = t.DelayAt(k, 1, p);
    return m != nullptr && r != nullptr ? r->iono - m->iono : 0.0;
  };
  return sd(prn) - sd(base);
}

struct Direction {
  const char* name;
  const char* cfg;
  std::int64_t before;  // the epoch processed just before another: -1 forward, +1 reverse
  std::int64_t at;      // epoch of the base change (s after the first epoch of the set)
  std::int64_t snap;    // epoch of the INITEX snap
};
constexpr Direction kForward = {"forward", "", -1, kChangeAt, kSnapAfter};
constexpr Direction kReverse = {"reverse", "PROCESS_DIR = REVERSE\n", 1, kSeconds - kChangeAt,
                                kSeconds - kSnapAfter};

// An INITEX snap at the truth's antenna point early in the direction's
// processing, so that the solution is fixed at the base change (KAR itself
// takes longer over 40 km).
std::string SnapLine(const sim::SimTruth& truth, const Direction& d) {
  const std::int64_t k = d.snap;
  const sim::TruthMotion* m = truth.MotionAt(k, 1);
  const sim::Geodetic g = sim::EcefToGeodetic(m != nullptr ? m->arp : truth.stations[1].arp_ecef);
  char line[200];
  std::snprintf(line, sizeof line, "INITEX = TIME %.3f SNAP BOTH 5.0 0.02 0 %.10f %.10f %.4f\n",
                truth.first_epoch.sow + static_cast<double>(k), g.lat, g.lon, g.height);
  return line;
}

KarRun RunDirection(const sat_test::SimRun& set, const Direction& d) {
  kar_test::RunOptions options;
  options.cfgExtra = std::string(kCfg) + d.cfg + SnapLine(set.result.truth, d);
  return kar_test::RunKar(set, options);
}

class BaseChangeIono : public testing::Test {
 public:
  static void SetUpTestSuite() {
    // The sky of the seed: the GLONASS satellite to go without L2.
    auto plain = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(kar_test::MakeSet(BaseSet(""), plain.get()), "");
    glonass_ = WholeSetGlonass(*plain);
    ASSERT_NE(glonass_, 0);
    noL2_ = "nol2 = r " + std::to_string(glonass_) + " 0 " + std::to_string(kSeconds) + "\n";
    noL2Set_ = new sat_test::SimRun;
    ASSERT_EQ(kar_test::MakeSet(BaseSet(noL2_), noL2Set_), "");
    double rms = 0.0, worst = 0.0;
    kar_test::IonoPpm(*noL2Set_, &rms, &worst);
    std::printf(
        "[ iono base ] 40 km, GLONASS PRN %d without L2: DD ionosphere %.1f ppm RMS, "
        "%.1f ppm largest\n",
        glonass_, rms, worst);
  }
  static void TearDownTestSuite() {
    delete noL2Set_;
    noL2Set_ = nullptr;
  }

  // The base of the run without base events at the change, in the
  // direction (found once per direction).
  static int BaseAt(const Direction& d) {
    int& base = d.before < 0 ? forwardBase_ : reverseBase_;
    if (base == 0)
      base = RunDirection(*noL2Set_, d).epochs.at(static_cast<std::size_t>(d.at)).basePrn;
    return base;
  }

  // The base change's epoch of a run (the first message of a base drop-out
  // or, with `slip`, of a base slip) with its new base, the step of the
  // solution there against the truth, with the figures printed (and the
  // step measured a minute earlier, for the noise of the means); the
  // GLONASS ambiguity must have been converted there and the solution
  // fixed on both sides.
  static void CheckStep(const sat_test::SimRun& set, const KarRun& run, const Direction& d,
                        const char* what, bool slip, int oldBase) {
    ASSERT_EQ(run.start, 0) << run.error;
    const kar_test::Message* change = nullptr;
    for (const kar_test::Message& m : run.messages) {
      if (std::strstr(m.text, slip ? kBaseSlip : kDropOut) != nullptr) {
        change = &m;
        break;
      }
    }
    ASSERT_NE(change, nullptr) << what;
    const std::int64_t k = change->epoch;
    const std::int64_t j = k + d.before;
    int newBase = 0;
    const int read =
        slip ? std::sscanf(change->text, "Base satellite changed from %*d to %d", &newBase)
             : std::sscanf(change->text, "Base satellite changed from PRN %*d to PRN %d", &newBase);
    ASSERT_EQ(read, 1) << change->text;
    const std::string converted = "Converted ambiguity on PRN " + std::to_string(glonass_);
    bool glonassConverted = false;
    for (const kar_test::Message* m : run.Starting(converted.c_str()))
      glonassConverted = glonassConverted || m->epoch == k;
    const double step = Step(run, k, d.before);
    const double noise = Step(run, k + 60 * d.before, d.before);
    std::printf(
        "[ iono base ] %s %s at %lld s: base %d -> %d, DD delay of the new base %.3f m, "
        "fixed %d/%d, step %.4f m (a minute before: %.4f m)\n",
        what, d.name, static_cast<long long>(k), oldBase, newBase,
        TruthDdIono(set, j, newBase, oldBase),
        run.epochs.at(static_cast<std::size_t>(j)).fixed ? 1 : 0,
        run.epochs.at(static_cast<std::size_t>(k)).fixed ? 1 : 0, step, noise);
    EXPECT_TRUE(glonassConverted) << what;
    EXPECT_TRUE(run.epochs.at(static_cast<std::size_t>(j)).fixed);
    EXPECT_TRUE(run.epochs.at(static_cast<std::size_t>(k)).fixed);
    EXPECT_GE(step, 0.0);
    EXPECT_LE(step, kMaxStep);
  }

  static const sat_test::SimRun& NoL2Set() { return *noL2Set_; }
  static const std::string& NoL2() { return noL2_; }
  static int Glonass() { return glonass_; }

 private:
  static int glonass_;
  static int forwardBase_, reverseBase_;
  static std::string noL2_;
  static sat_test::SimRun* noL2Set_;
};
int BaseChangeIono::glonass_ = 0;
int BaseChangeIono::forwardBase_ = 0;
int BaseChangeIono::reverseBase_ = 0;
std::string BaseChangeIono::noL2_;
sat_test::SimRun* BaseChangeIono::noL2Set_ = nullptr;

// Loss lines at the remote over the direction's side of the change (forward:
// from it on; reverse: up to it) for `base`, when given, and for the three
// highest other GPS satellites there then: the new base is then a lower
// satellite, whose DD delay against the old base is what a correction left
// against the old base would carry.
std::string Losses(const sat_test::SimRun& set, const Direction& d, int base, int keep) {
  const sim::SimTruth& t = set.result.truth;
  const sim::GpsRecordSet records = sim::ScenarioRecords(set.scenario);
  const sim::TruthMotion* at = t.MotionAt(d.at, 1);
  const sim::Vec3 arp = at != nullptr ? at->arp : t.stations[1].arp_ecef;
  const sim::Geodetic geo = sim::EcefToGeodetic(arp);
  const sim::GpsTime tag = t.EpochTime(d.at);
  std::vector<std::pair<double, int>> byElevation;
  for (int prn = 1; prn <= 32; ++prn) {
    const sim::GpsEphemeris* eph = records.Nearest(prn, tag);
    if (t.DelayAt(d.at, 1, prn) == nullptr || eph == nullptr || prn == keep || prn == base)
      continue;
    const sim::SignalPath p = sim::TraceSignal(*eph, tag, arp);
    byElevation.emplace_back(-sim::Elevation(geo, arp, p.satellite), prn);
  }
  std::sort(byElevation.begin(), byElevation.end());
  const std::string from = std::to_string(d.at);
  const std::string span = d.before < 0 ? from + " " + std::to_string(kSeconds) : "0 " + from;
  std::string lines = base > 0 ? "loss = r " + std::to_string(base) + " " + span + "\n" : "";
  for (std::size_t i = 0; i < 3 && i < byElevation.size(); ++i)
    lines += "loss = r " + std::to_string(byElevation[i].second) + " " + span + "\n";
  return lines;
}

// Both directions of a case: the base leaves the remote with the three
// highest others (the others' ambiguities are converted once the new base
// is set), or, with `slip`, it slips at the remote while those three leave
// (the base change converts them). The slip is 2000 cycles on L1 and L2
// with the lock going on, so that the Doppler test sees every satellite
// slip alike; a lock restart would drop the base instead.
void CheckBothDirections(bool slip) {
  for (const Direction& d : {kForward, kReverse}) {
    SCOPED_TRACE(d.name);
    const int base = BaseChangeIono::BaseAt(d);
    ASSERT_GE(base, 1);
    const std::string events = slip ? Losses(BaseChangeIono::NoL2Set(), d, 0, base) + "slip = r " +
                                          std::to_string(base) + " L1L2 " + std::to_string(d.at) +
                                          " 2000 keep\n"
                                    : Losses(BaseChangeIono::NoL2Set(), d, base, base);
    auto set = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(kar_test::MakeSet(BaseSet(BaseChangeIono::NoL2() + events), set.get()), "");
    BaseChangeIono::CheckStep(*set, RunDirection(*set, d), d, slip ? "base slips" : "base sets",
                              slip, base);
  }
}

// A 1-cycle L1 slip of the GLONASS satellite without L2, its lock going on,
// half an hour into the fixed solution. No slip test of a moving remote can
// see it (the Doppler test allows hundreds of cycles, the L2 tests have no
// L2), and spread over the set's fifteen satellites the phase group's RMS
// stays under its 0.1 m tolerance, while the satellite's own residual
// exceeds the repair's 0.12 m (0.1 m + 0.5 ppm of 40 km). The satellite must
// be freed at the slip, not held with its old integer, and the solution
// stay fixed.
TEST_F(BaseChangeIono, SlipWithoutL2IsFreed) {
  constexpr int kCycles = 1;
  constexpr double kMaxError = 0.05;    // m, horizontal, of every fixed epoch after the slip
  constexpr std::int64_t kWatch = 600;  // s after the slip
  for (const Direction& d : {kForward, kReverse}) {
    SCOPED_TRACE(d.name);
    const std::string events = "slip = r " + std::to_string(Glonass()) + " L1 " +
                               std::to_string(d.at) + " " + std::to_string(kCycles) + " keep\n";
    auto set = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(kar_test::MakeSet(BaseSet(NoL2() + events), set.get()), "");
    const KarRun run = RunDirection(*set, d);
    ASSERT_EQ(run.start, 0) << run.error;
    // The slip shows at its epoch forward, at the one before it (processed
    // next) in reverse.
    const std::int64_t shown = d.before < 0 ? d.at : d.at - 1;
    const std::string rejected = "Rejecting PRN " + std::to_string(Glonass());
    bool freed = false;
    for (const kar_test::Message* m : run.Starting(rejected.c_str()))
      freed = freed || m->epoch == shown;
    int fixed = 0;
    double worst = 0.0;
    for (std::int64_t i = 0; i < kWatch; ++i) {
      const kar_test::EpochSolution& s =
          run.epochs.at(static_cast<std::size_t>(shown - d.before * i));
      if (!s.solved || !s.fixed) continue;
      ++fixed;
      worst = std::max(worst, std::hypot(s.east, s.north));
    }
    std::printf(
        "[ iono base ] L1 slip of %d cycle on PRN %d %s at %lld s: %d of %lld epochs fixed "
        "after it, worst %.4f m horizontal\n",
        kCycles, Glonass(), d.name, static_cast<long long>(shown), fixed,
        static_cast<long long>(kWatch), worst);
    EXPECT_TRUE(freed);
    EXPECT_EQ(fixed, kWatch);
    EXPECT_LE(worst, kMaxError);
  }
}

TEST_F(BaseChangeIono, NoStepWhenTheBaseSets) { CheckBothDirections(false); }

TEST_F(BaseChangeIono, NoStepWhenTheBaseSlips) { CheckBothDirections(true); }

}  // namespace
