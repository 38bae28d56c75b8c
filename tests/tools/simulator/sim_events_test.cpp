// Events and the moving remote in the files, read back through the engine's
// readers: each event where the truth says and nowhere else (a set with
// events against the same set without them), lock times, gaps, losses,
// satellites that set, the old RVX generation, the moving remote's flags,
// position records, codes and Doppler on the engine's geometry, and a week
// rollover with TOE = 0 records in both week conventions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/cfg_parser.h"
#include "engine/settings/cfg_options.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/math/vec3.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/simulator/sim_rvx_epochs.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

// Noise-free GPS set of 60 s: a master of each RVX generation and a remote
// that stands 20 s and then drives north-east.
const char kPlain[] =
    "start = 2026-04-14 10:00:00\nduration = 60\ninterval = 1\nseed = 5\nnoise = off\n"
    "station = base\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = old\nmark = 47.2 8.56 505\nreceiver = 3\nclock = -1e-3 5e-9\nrvx = old\n"
    "lock = 300\n"
    "station = rover\nrole = remote\nmark = 47.2268 8.5213 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\nposition_error = 4 -3 6\nstatic = 20\nacceleration = 2\n"
    "path = line 45 15\n";
constexpr std::size_t kBase = 0, kOld = 1, kRover = 2;

struct Set {
  test_support::TempDir dir{"talvo_sim_events"};
  SimScenario scenario;
  SimResult result;
  std::vector<sim_test::RvxEpochs> read;
};

std::unique_ptr<Set> Make(const std::string& text) {
  auto set = std::make_unique<Set>();
  const ScenarioParse parsed = ParseScenario(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  set->scenario = parsed.scenario;
  set->result = Simulate(set->scenario, set->dir.Path(), "s");
  EXPECT_TRUE(set->result.ok()) << set->result.error;
  for (const std::string& path : set->result.files.rvx) {
    set->read.push_back(sim_test::ReadRvxEpochs(path));
    EXPECT_TRUE(set->read.back().error.empty()) << set->read.back().error;
  }
  return set;
}

const RvxChannel* Channel(const sim_test::RvxEpoch& e, int prn) {
  for (const RvxChannel& c : e.channels) {
    if (static_cast<int>(c.prn) == prn) return &c;
  }
  return nullptr;
}

// The epoch of station i whose RcvTime is that of epoch k, or null.
const sim_test::RvxEpoch* EpochAt(const Set& set, std::size_t i, std::int64_t k) {
  const double sow = set.result.truth.EpochTime(k).sow;
  for (const sim_test::RvxEpoch& e : set.read[i].epochs) {
    if (e.record.RcvTime == sow) return &e;
  }
  return nullptr;
}

// The same, or an epoch without channels when the station has none then.
const sim_test::RvxEpoch& EpochOrEmpty(const Set& set, std::size_t i, std::int64_t k) {
  static const sim_test::RvxEpoch kNone{};
  const sim_test::RvxEpoch* e = EpochAt(set, i, k);
  return e != nullptr ? *e : kNone;
}

class SimEvents : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain_ = Make(kPlain).release();
    // Satellites tracked at every station over the whole minute.
    std::set<int> always;
    for (int prn = 1; prn <= kGpsPrnCount; ++prn) always.insert(prn);
    for (const sim_test::RvxEpochs& station : plain_->read) {
      for (const sim_test::RvxEpoch& e : station.epochs) {
        std::set<int> here;
        for (const RvxChannel& c : e.channels) here.insert(static_cast<int>(c.prn));
        std::set<int> both;
        std::set_intersection(always.begin(), always.end(), here.begin(), here.end(),
                              std::inserter(both, both.begin()));
        always = both;
      }
    }
    prns_.assign(always.begin(), always.end());
    ASSERT_GE(prns_.size(), 6u);
    std::ostringstream events;
    events << "slip = rover " << prns_[0] << " L1 30 -7 reset\n"
           << "slip = base " << prns_[1] << " L1L2 25 4 keep\n"
           << "gap = old 10 14\n"
           << "loss = rover " << prns_[2] << " 40 45\n"
           << "nol2 = rover " << prns_[5] << " 20 26\n"
           << "blunder = rover " << prns_[3] << " CA 35 25.5\n"
           << "blunder = base " << prns_[3] << " L2 35 0.75\n"
           << "sets = " << prns_[4] << " 48\n"
           << "sets = base 50\n";
    events_ = Make(std::string(kPlain) + events.str()).release();
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete events_;
  }
  static Set* plain_;
  static Set* events_;
  static std::vector<int> prns_;
};
Set* SimEvents::plain_ = nullptr;
Set* SimEvents::events_ = nullptr;
std::vector<int> SimEvents::prns_;

TEST_F(SimEvents, EveryDifferenceFromThePlainSetIsAnEventOfTheTruth) {
  const SimTruth& te = events_->result.truth;
  const SimTruth& tp = plain_->result.truth;
  // The truth's own record of the events, as asked.
  ASSERT_EQ(te.events.size(), 10u);  // the L1L2 slip is two records
  const auto blunder = [&](int station, int prn, std::int64_t k, TruthSignal s) {
    double size = 0.0;
    for (const TruthEvent& e : te.events) {
      if (e.kind == TruthEventKind::kBlunder && e.station == station && e.prn == prn &&
          e.first == k && e.signal == s) {
        size += e.size;
      }
    }
    return size;
  };
  int compared = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const int st = static_cast<int>(i);
    for (std::int64_t k = 0; k < te.epoch_count; ++k) {
      const sim_test::RvxEpoch* a = EpochAt(*events_, i, k);
      const sim_test::RvxEpoch* b = EpochAt(*plain_, i, k);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(a == nullptr, te.InGap(st, k)) << "station " << i << " epoch " << k;
      if (a == nullptr) continue;
      for (const RvxChannel& x : a->channels) {
        const int prn = static_cast<int>(x.prn);
        const RvxChannel* y = Channel(*b, prn);
        ASSERT_NE(y, nullptr);
        const TruthAmbiguity* n1e = te.AmbiguityAt(st, prn, 1, k);
        const TruthAmbiguity* n2e = te.AmbiguityAt(st, prn, 2, k);
        const TruthAmbiguity* n1p = tp.AmbiguityAt(st, prn, 1, k);
        const TruthAmbiguity* n2p = tp.AmbiguityAt(st, prn, 2, k);
        ASSERT_TRUE(n1e && n2e && n1p && n2p);
        EXPECT_NEAR(x.code - y->code, blunder(st, prn, k, TruthSignal::kCa), 1e-6);
        EXPECT_NEAR(x.phase - y->phase,
                    static_cast<double>(n1e->integer - n1p->integer) +
                        blunder(st, prn, k, TruthSignal::kL1),
                    1e-6)
            << "station " << i << " PRN " << prn << " epoch " << k;
        ++compared;
        if (te.NoL2(st, prn, k)) {
          // No L2 at all in the file: codes, carrier, lock and strength 0.
          EXPECT_EQ(x.p2_code, 0.0);
          EXPECT_EQ(x.l2_phase, 0.0);
          EXPECT_EQ(x.l2_lock_time, 0.0);
          EXPECT_EQ(x.l2_strength, 0.0);
          continue;
        }
        EXPECT_NEAR(x.p2_code - y->p2_code, blunder(st, prn, k, TruthSignal::kP2), 1e-6);
        EXPECT_NEAR(x.l2_phase - y->l2_phase,
                    static_cast<double>(n2e->integer - n2p->integer) +
                        blunder(st, prn, k, TruthSignal::kL2),
                    1e-6);
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// L2 missing over a span: the truth records it, reads back from its text,
// and L2 comes back after it with its integer (the carrier compared above)
// and its lock time from 0, while L1 goes on as in the plain set.
TEST_F(SimEvents, L2ComesBackAfterItsSpanWithItsLockTimeFromZero) {
  const SimTruth& te = events_->result.truth;
  const TruthRead back = ParseTruth(TruthText(te));
  ASSERT_TRUE(back.error.empty()) << back.error;
  int spans = 0;
  for (const SimTruth* t : {&te, &back.truth}) {
    for (const TruthEvent& e : t->events) {
      if (e.kind != TruthEventKind::kNoL2) continue;
      ++spans;
      EXPECT_EQ(e.station, static_cast<int>(kRover));
      EXPECT_EQ(e.prn, prns_[5]);
      EXPECT_EQ(e.first, 20);
      EXPECT_EQ(e.last, 26);
    }
  }
  ASSERT_EQ(spans, 2);
  for (std::int64_t k = 19; k <= 29; ++k) {
    const RvxChannel* x = Channel(EpochOrEmpty(*events_, kRover, k), prns_[5]);
    const RvxChannel* y = Channel(EpochOrEmpty(*plain_, kRover, k), prns_[5]);
    ASSERT_TRUE(x != nullptr && y != nullptr) << k;
    EXPECT_EQ(x->lock_time, y->lock_time) << k;
    const double l2Lock = k < 20 ? y->l2_lock_time : k <= 26 ? 0.0 : static_cast<double>(k - 27);
    EXPECT_DOUBLE_EQ(x->l2_lock_time, l2Lock) << k;
  }
  // An L2 span on a satellite not tracked there is refused.
  const SimResult refused =
      Simulate(ParseScenario(std::string(kPlain) + "nol2 = rover " + std::to_string(prns_[2]) +
                             " 0 0\n" + "loss = rover " + std::to_string(prns_[2]) + " 0 5\n")
                   .scenario,
               events_->dir.Path(), "refused");
  EXPECT_NE(refused.error.find("is not tracked"), std::string::npos) << refused.error;
}

TEST_F(SimEvents, SlipsChangeTheIntegerAndLockTimesWhereTheTruthSays) {
  const SimTruth& te = events_->result.truth;
  int slips = 0;
  for (const TruthEvent& e : te.events) {
    if (e.kind != TruthEventKind::kSlip) continue;
    ++slips;
    const int f = e.signal == TruthSignal::kL1 ? 1 : 2;
    const TruthAmbiguity* before = te.AmbiguityAt(e.station, e.prn, f, e.first - 1);
    const TruthAmbiguity* at = te.AmbiguityAt(e.station, e.prn, f, e.first);
    ASSERT_TRUE(before && at);
    EXPECT_EQ(before->last_epoch, e.first - 1);
    EXPECT_EQ(at->first_epoch, e.first);
    EXPECT_EQ(static_cast<double>(at->integer - before->integer), e.size);
    // Lock times: restarted on the slipped carrier only, or going on.
    const std::size_t i = static_cast<std::size_t>(e.station);
    for (std::int64_t k = e.first - 1; k <= e.first + 2; ++k) {
      const RvxChannel* x = Channel(EpochOrEmpty(*events_, i, k), e.prn);
      const RvxChannel* y = Channel(EpochOrEmpty(*plain_, i, k), e.prn);
      ASSERT_TRUE(x != nullptr && y != nullptr) << "PRN " << e.prn << " epoch " << k;
      const double lock = f == 1 ? x->lock_time : x->l2_lock_time;
      const double plain = f == 1 ? y->lock_time : y->l2_lock_time;
      const double expected = e.reset && k >= e.first ? static_cast<double>(k - e.first) : plain;
      EXPECT_DOUBLE_EQ(lock, expected) << "PRN " << e.prn << " epoch " << k;
      EXPECT_DOUBLE_EQ(f == 1 ? x->l2_lock_time : x->lock_time,
                       f == 1 ? y->l2_lock_time : y->lock_time);
    }
  }
  EXPECT_EQ(slips, 3);
}

TEST_F(SimEvents, LossesAndSettingSatellitesLeaveTheFilesWhereTheTruthSays) {
  const SimTruth& te = events_->result.truth;
  int checked = 0;
  for (const TruthEvent& e : te.events) {
    if (e.kind != TruthEventKind::kLoss && e.kind != TruthEventKind::kSets) continue;
    ++checked;
    const bool sets = e.kind == TruthEventKind::kSets;
    const std::int64_t last = sets ? te.epoch_count - 1 : e.last;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!sets && static_cast<int>(i) != e.station) continue;
      for (std::int64_t k = e.first - 1; k <= std::min(last + 1, te.epoch_count - 1); ++k) {
        const sim_test::RvxEpoch* epoch = EpochAt(*events_, i, k);
        if (epoch == nullptr) continue;
        const RvxChannel* c = Channel(*epoch, e.prn);
        const bool absent = k >= e.first && k <= last;
        EXPECT_EQ(c == nullptr, absent) << "PRN " << e.prn << " station " << i << " epoch " << k;
        // Tracked again after a loss: a new arc, lock from 0.
        if (!sets && k == last + 1) {
          ASSERT_NE(c, nullptr);
          EXPECT_EQ(c->lock_time, 0.0);
          EXPECT_EQ(c->l2_lock_time, 0.0);
          EXPECT_EQ(te.AmbiguityAt(e.station, e.prn, 1, k)->first_epoch, k);
        }
      }
    }
    if (sets && e.prn != prns_[4]) {
      // The base satellite: the GPS satellite highest at the remote then.
      const GpsRecordSet records = ScenarioRecords(events_->scenario);
      const TruthMotion* at = te.MotionAt(e.first, static_cast<int>(kRover));
      ASSERT_NE(at, nullptr);
      const Geodetic geo = EcefToGeodetic(at->arp);
      const GpsTime tag = te.EpochTime(e.first);
      int highest = 0;
      double best = -1.0;
      for (const RvxChannel& c : EpochOrEmpty(*plain_, kRover, e.first).channels) {
        const int prn = static_cast<int>(c.prn);
        if (prn == prns_[4]) continue;
        const SignalPath p = TraceSignal(*records.Nearest(prn, tag), tag, at->arp);
        const double elevation = Elevation(geo, at->arp, p.satellite);
        if (elevation > best) best = elevation, highest = prn;
      }
      EXPECT_EQ(e.prn, highest);
    }
  }
  EXPECT_EQ(checked, 3);
}

TEST_F(SimEvents, OldGenerationStationCarriesTheSameObservations) {
  // The old station's file: old format, its gap, values as the plain set's
  // new-format reading of the same station would give them.
  const sim_test::RvxEpochs& old = events_->read[kOld];
  EXPECT_EQ(old.format, 0);
  EXPECT_EQ(old.refused, 0);
  EXPECT_EQ(plain_->read[kBase].format, 1);
  EXPECT_EQ(old.epochs.size(), 61u - 5u);
  for (const sim_test::RvxEpoch& e : old.epochs) {
    for (const RvxChannel& c : e.channels) {
      // Whole lock seconds, from 300 s at the first epoch.
      EXPECT_EQ(c.lock_time, std::floor(c.lock_time));
      EXPECT_LE(c.lock_time, 255.0);
      EXPECT_EQ(c.flags & 0xCFu, 0xCFu);  // both codes, carriers, Doppler, lock
    }
  }
  const RvxChannel* first = Channel(old.epochs[0], prns_[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->lock_time, 255.0);  // 300 s capped
}

TEST_F(SimEvents, MovingRemoteOnTheEngineGeometry) {
  const SimTruth& truth = plain_->result.truth;
  CEphemeris store;
  ASSERT_EQ(store.LoadEppFile(plain_->result.files.epp.c_str(), 1), 0) << store.MessageText();
  const SimStation& rover = plain_->scenario.stations[kRover];
  const std::vector<sim_test::RvxEpoch>& epochs = plain_->read[kRover].epochs;
  double worst_range = 0.0, worst_doppler = 0.0, worst_position = 0.0;
  int doppler_checked = 0;
  for (std::size_t k = 0; k < epochs.size(); ++k) {
    const std::int64_t ki = static_cast<std::int64_t>(k);
    const sim_test::RvxEpoch& e = epochs[k];
    const TruthMotion* m = truth.MotionAt(ki, static_cast<int>(kRover));
    ASSERT_NE(m, nullptr);
    // Flags by the truth's spans; the position record follows the antenna.
    const bool kinematic = (e.record.flags & 2) != 0;
    for (const TruthSpan& sp : truth.spans) {
      if (sp.first <= ki && ki <= sp.last) {
        EXPECT_EQ(kinematic, sp.kinematic) << k;
      }
    }
    EXPECT_EQ(kinematic, k > 20);
    const Geodetic arp = EcefToGeodetic(m->arp);
    const Geodetic reported = EcefToGeodetic(m->arp + EnuToEcefVector(arp, rover.position_error));
    worst_position = std::max(
        {worst_position, std::fabs(e.record.latitude - reported.lat) * 111e3,
         std::fabs(e.record.longitude - reported.lon) * 111e3 * std::cos(arp.lat * kDegree)});
    const double clock = truth.clocks[k][kRover];
    const double rcv[3] = {m->arp.x, m->arp.y, m->arp.z};
    const GpsTime tag = truth.EpochTime(ki);
    for (const RvxChannel& c : e.channels) {
      const int prn = static_cast<int>(c.prn);
      double pos[3], vel[3], sat_clock = 0.0;
      ASSERT_EQ(store.GetSatPosWk(prn, e.record.corrected_time, tag.week, 1, 2.0e7, rcv, pos, vel),
                0);
      ASSERT_EQ(store.GetSatClockWk(prn, e.record.corrected_time, tag.week, &sat_clock), 0);
      const double range = EcefDistance(pos, rcv) + kSpeedOfLight * (clock - sat_clock);
      worst_range = std::max(worst_range, std::fabs(c.code - range));
      // Doppler against the rate of the noise-free code over +-1 s, where
      // the velocity changes evenly (no change of acceleration in between).
      if (k == 0 || k + 1 == epochs.size()) continue;
      const TruthMotion* mb = truth.MotionAt(ki - 1, static_cast<int>(kRover));
      const TruthMotion* ma = truth.MotionAt(ki + 1, static_cast<int>(kRover));
      if (Norm(ma->velocity + mb->velocity - m->velocity * 2.0) > 1e-6) continue;
      const RvxChannel* before = Channel(epochs[k - 1], prn);
      const RvxChannel* after = Channel(epochs[k + 1], prn);
      if (before == nullptr || after == nullptr) continue;
      // The receiver clock as written (its f64 rounding moves the codes by
      // up to 9 mm) leaves the difference; its drift comes back in.
      const double rate = ((after->code - kSpeedOfLight * truth.clocks[k + 1][kRover]) -
                           (before->code - kSpeedOfLight * truth.clocks[k - 1][kRover])) /
                              2.0 +
                          kSpeedOfLight * rover.clock_drift;
      worst_doppler = std::max(worst_doppler, std::fabs(c.doppler + rate / kL1Wavelength));
      ++doppler_checked;
    }
  }
  EXPECT_LT(worst_range, 1e-3) << "m";
  EXPECT_LT(worst_doppler, 2e-3) << "Hz";
  EXPECT_GT(doppler_checked, 300);
  EXPECT_LT(worst_position, 1e-6) << "m";
  // The remote did drive: 15 m/s to the north-east after 20 s.
  const TruthMotion* end = truth.MotionAt(60, static_cast<int>(kRover));
  // The antenna 1.8 m above the mark turns with the normal: 15 m/s x 1.8 m
  // / R more, R the earth's radius of curvature there (6.36 .. 6.39e6 m).
  EXPECT_NEAR(Norm(end->velocity), 15.0 * (1.0 + 1.8 / 6.375e6), 3e-8);
}

// A week rollover inside the data: 2026-04-18 23:55 to 00:05 GPS time, the
// TOE = 0 records in either week convention; the engine's week repair gives
// them all the week that ends (2414), and its orbits agree with the truth.
TEST(SimWeekRollover, ToeZeroRecordsInBothConventionsAndTheTimeRange) {
  for (const char* convention : {"ending", "starting", "mixed"}) {
    SCOPED_TRACE(convention);
    const std::string text =
        std::string("start = 2026-04-18 23:55:00\nduration = 600\ninterval = 30\nnoise = off\n") +
        "toe0_week = " + convention + "\n";
    const std::unique_ptr<Set> set = Make(text);
    const SimTruth& truth = set->result.truth;
    // RcvTime restarts at 0 in the files.
    const std::vector<sim_test::RvxEpoch>& epochs = set->read[0].epochs;
    ASSERT_EQ(epochs.size(), 21u);
    EXPECT_EQ(epochs[10].record.RcvTime, 0.0);
    EXPECT_EQ(epochs[9].record.RcvTime, 604770.0);
    // The .cfg's full-second TIMERANGE spans the week end.
    auto options = std::make_unique<CfgOptions>();
    InitCfgOptions(*options);
    ASSERT_EQ(ParseCfg(*options, set->result.files.cfg.c_str(), nullptr), 0) << GetLastErrorText();
    EXPECT_EQ(options->weekCrossing, 1);
    EXPECT_EQ(options->timeRange[0], 604500.0);
    EXPECT_EQ(options->timeRange[1], 300.0);
    CEphemeris store;
    ASSERT_EQ(store.LoadEppFile(set->result.files.epp.c_str(), 1), 0) << store.MessageText();
    int toe0 = 0;
    for (const GpsEphNode* n = store.GpsList(); n != nullptr; n = n->next) {
      if (n->record.toe != 0) continue;
      ++toe0;
      EXPECT_EQ(n->record.week, 2414) << "PRN " << n->record.prn;
    }
    EXPECT_EQ(toe0, kGpsPrnCount);
    // Positions after the rollover from whichever record the store picks.
    const GpsRecordSet records = ScenarioRecords(set->scenario);
    const Vec3& p = truth.stations[0].arp_ecef;
    const double rcv[3] = {p.x, p.y, p.z};
    const GpsTime reception = truth.EpochTime(15);
    for (const RvxChannel& c : epochs[15].channels) {
      const int prn = static_cast<int>(c.prn);
      double pos[3], vel[3];
      ASSERT_EQ(store.GetSatPosWk(prn, reception.sow, reception.week, 1, 2.0e7, rcv, pos, vel), 0)
          << "PRN " << prn;
      const SignalPath path = TraceSignal(*records.Nearest(prn, reception), reception, p);
      EXPECT_LT(std::hypot(pos[0] - path.satellite.x, pos[1] - path.satellite.y,
                           pos[2] - path.satellite.z),
                1e-3)
          << "PRN " << prn;
    }
  }
}

}  // namespace
}  // namespace sim
