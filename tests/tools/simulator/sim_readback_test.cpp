// Simulated sets read back through the engine's RVX reader: every epoch and
// channel as written, the carriers' integers against the truth through
// double differences, the truth file, and byte-identical files for one
// scenario and seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gnss/rvx/rvx_class.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

// Two sets: 2026 with two masters of both clock kinds; 2004 across the end of
// GPS week 1261 (Saturday 2004-03-13 23:59 to Sunday 00:01).
const char kScenario2026[] =
    "start = 2026-04-14 10:00:00\nduration = 40\ninterval = 1\nseed = 7\nnoise = off\n"
    "station = m1\nmark = 47.25 8.5 420.1234\nantenna = 1.5\nreceiver = 6\n"
    "clock = 2.5e-4 1e-9\nposition_error = 1 -2 3\n"
    "station = m2\nmark = 47.31 8.45 512\nantenna = 0\nreceiver = 3\nclock = -1e-3 5e-9\n"
    "station = rover\nrole = remote\nmark = 47.2668 8.5213 455.3\nantenna = 1.8\n"
    "receiver = 1\nclock = -3.7e-4 -2e-9\nlock = 100\n";
const char kScenario2004[] =
    "start = 2004-03-13 23:59:00\nduration = 120\ninterval = 2\nseed = 3\nnoise = off\n"
    "mask = 5\n"
    "station = base\nmark = -33.5 -70.25 510\nantenna = 1.2\nreceiver = 8\nclock = 4e-4 0\n"
    "station = rover\nrole = remote\nmark = -33.52 -70.2 700\nreceiver = 2\n"
    "clock = 1e-4 1e-8\n";

// A set of the read-back tests: its name, which the test names carry in
// place of the whole scenario text, and its scenario.
struct SetCase {
  const char* name;
  const char* scenario;
};
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
const SetCase kSets[] = {{"Year2026", kScenario2026}, {"Year2004WeekEnd", kScenario2004}};

struct SimulatedSet {
  test_support::TempDir dir{"talvo_sim"};
  SimScenario scenario;
  SimResult result;
  GpsRecordSet records;
};

SimulatedSet* Make(const char* text) {
  auto* set = new SimulatedSet;
  const ScenarioParse parsed = ParseScenario(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  set->scenario = parsed.scenario;
  set->result = Simulate(set->scenario, set->dir.Path(), "set");
  EXPECT_TRUE(set->result.ok()) << set->result.error;
  set->records = ScenarioRecords(set->scenario);
  return set;
}

// One station's epochs as the engine's reader delivers them.
struct ReadEpoch {
  RvxPositionRecord record;
  std::vector<RvxChannel> channels;
};

class SimReadBack : public ::testing::TestWithParam<SetCase> {
 protected:
  static void SetUpTestSuite() {
    sets_ = new std::map<std::string, std::unique_ptr<SimulatedSet>>;
    for (const SetCase& c : kSets) (*sets_)[c.scenario].reset(Make(c.scenario));
  }
  static void TearDownTestSuite() {
    delete sets_;
    sets_ = nullptr;
  }
  const SimulatedSet& Set() const { return *sets_->at(GetParam().scenario); }

  // Reads every epoch of station i; every read must succeed.
  std::vector<ReadEpoch> ReadStation(std::size_t i, int* clock_from_tags) const {
    std::vector<ReadEpoch> epochs;
    RvxClass reader;
    EXPECT_EQ(reader.Open(Set().result.files.rvx[i].c_str(), 1, 65536, kRvxModeRead, 0), 0)
        << reader.error_text;
    *clock_from_tags = reader.IsClockFromTimeTags();
    for (;;) {
      ReadEpoch e;
      e.channels.resize(kMaxChannels);
      const int rc = reader.ReadEpoch(&e.record, e.channels.data());
      if (rc == -1) break;
      EXPECT_EQ(rc, 0) << reader.error_text;
      if (rc != 0) break;
      e.channels.resize(static_cast<std::size_t>(e.record.channel_count));
      epochs.push_back(e);
    }
    return epochs;
  }

  static std::map<std::string, std::unique_ptr<SimulatedSet>>* sets_;
};
std::map<std::string, std::unique_ptr<SimulatedSet>>* SimReadBack::sets_ = nullptr;

TEST_P(SimReadBack, EveryEpochAndChannelAsModelled) {
  const SimulatedSet& set = Set();
  const SimTruth& truth = set.result.truth;
  for (std::size_t i = 0; i < truth.stations.size(); ++i) {
    const TruthStation& station = truth.stations[i];
    const SimStation& given = set.scenario.stations[i];
    int from_tags = -1;
    const std::vector<ReadEpoch> epochs = ReadStation(i, &from_tags);
    ASSERT_EQ(static_cast<std::int64_t>(epochs.size()), truth.epoch_count);
    const int t = station.receiver_type;
    const bool position_record_kind =
        t == 6 || t == 8 || t == 15 || t == 20 || t == 24 || t == 28 || t == 31 || t == 35;
    EXPECT_EQ(from_tags, position_record_kind ? 0 : 1) << station.name;
    for (std::size_t k = 0; k < epochs.size(); ++k) {
      const RvxPositionRecord& rec = epochs[k].record;
      const GpsTime tag = truth.EpochTime(static_cast<std::int64_t>(k));
      const double clock = truth.clocks[k][i];
      ASSERT_EQ(rec.RcvTime, tag.sow);
      EXPECT_EQ(rec.rcv_time_ms % truth.interval_ms, 0);
      EXPECT_EQ(rec.RawRcvTime, rec.RcvTime);
      EXPECT_EQ(rec.RcvTime - rec.corrected_time, clock);
      EXPECT_NEAR(rec.clock_offset, kSpeedOfLight * clock, 1e-9);  // m
      EXPECT_EQ(rec.flags, kRvxFlagPositionValid);
      // The reported antenna position lies the chosen error away from the
      // true one (the f32 height rounds to about 3e-5 m).
      const Vec3 reported =
          GeodeticToEcef({rec.latitude, rec.longitude, static_cast<double>(rec.height)});
      EXPECT_NEAR(Norm(reported - station.arp_ecef), Norm(given.position_error), 1e-4);
      const GpsTime reception{tag.week, rec.corrected_time};
      for (const RvxChannel& ch : epochs[k].channels) {
        const int prn = static_cast<int>(ch.prn);
        const ModelObservation m =
            ModelAt(set.records, station, prn, reception, clock, given.clock_drift);
        EXPECT_GE(m.elevation, set.scenario.mask * kDegree);
        EXPECT_EQ(ch.flags, kRvxHasCode | kRvxHasPhase | kRvxHasDoppler | kRvxHasLockTime |
                                kRvxHasStrength | kRvxHasP2 | kRvxHasL2Phase | kRvxHasL2LockTime |
                                kRvxHasL2Strength);
        const TruthAmbiguity* n1 =
            truth.AmbiguityAt(static_cast<int>(i), prn, 1, static_cast<std::int64_t>(k));
        const TruthAmbiguity* n2 =
            truth.AmbiguityAt(static_cast<int>(i), prn, 2, static_cast<std::int64_t>(k));
        ASSERT_NE(n1, nullptr);
        ASSERT_NE(n2, nullptr);
        EXPECT_NEAR(ch.code, m.code, 1e-6);                                       // m
        EXPECT_NEAR(ch.p2_code, m.code, 1e-6);                                    // m
        EXPECT_NEAR(ch.phase - static_cast<double>(n1->integer), m.l1, 1e-6);     // cycles
        EXPECT_NEAR(ch.l2_phase - static_cast<double>(n2->integer), m.l2, 1e-6);  // cycles
        EXPECT_EQ(ch.doppler, static_cast<double>(static_cast<float>(m.doppler)));
        EXPECT_GT(std::fabs(ch.phase), 100.0);
        EXPECT_GT(std::fabs(ch.l2_phase), 100.0);
        // Lock from the arc's start; arcs under way at the first epoch start
        // from the scenario's lock time.
        const double lock = (n1->first_epoch == 0 ? given.initial_lock : 0.0) +
                            static_cast<double>(static_cast<std::int64_t>(k) - n1->first_epoch) *
                                truth.interval_ms / 1000.0;
        EXPECT_NEAR(ch.lock_time, lock, 1e-9);
        EXPECT_NEAR(ch.l2_lock_time, lock, 1e-9);
      }
    }
  }
}

// Noise-free carriers less the simulator's geometry, differenced between a
// master and the remote and against a base satellite, with the line-up's
// master offsets (+1000 p L1, -500 p L2 cycles): the truth's DD integers.
TEST_P(SimReadBack, DoubleDifferencesGiveTheTruthIntegers) {
  const SimulatedSet& set = Set();
  const SimTruth& truth = set.result.truth;
  const int remote = static_cast<int>(truth.stations.size()) - 1;
  int unused = 0;
  const std::vector<ReadEpoch> rover = ReadStation(static_cast<std::size_t>(remote), &unused);
  int checked = 0;
  for (int master = 0; master < remote; ++master) {
    const std::vector<ReadEpoch> base = ReadStation(static_cast<std::size_t>(master), &unused);
    ASSERT_EQ(base.size(), rover.size());
    for (std::size_t k = 0; k < rover.size(); ++k) {
      // Residual carriers of the satellites both stations track.
      std::map<int, std::pair<double, double>> sd;  // PRN -> remote - master, L1 and L2
      for (const RvxChannel& r : rover[k].channels) {
        for (const RvxChannel& m : base[k].channels) {
          if (m.prn != r.prn) continue;
          const int prn = static_cast<int>(r.prn);
          auto residual = [&](const ReadEpoch& e, int station, double l1, double l2, double offset1,
                              double offset2) {
            const GpsTime reception{truth.EpochTime(static_cast<std::int64_t>(k)).week,
                                    e.record.corrected_time};
            const ModelObservation mo =
                ModelAt(set.records, truth.stations[static_cast<std::size_t>(station)], prn,
                        reception, truth.clocks[k][static_cast<std::size_t>(station)],
                        set.scenario.stations[static_cast<std::size_t>(station)].clock_drift);
            return std::make_pair(l1 + offset1 - mo.l1, l2 + offset2 - mo.l2);
          };
          const auto rr = residual(rover[k], remote, r.phase, r.l2_phase, 0.0, 0.0);
          const auto mr =
              residual(base[k], master, m.phase, m.l2_phase, 1000.0 * prn, -500.0 * prn);
          sd[prn] = {rr.first - mr.first, rr.second - mr.second};
        }
      }
      ASSERT_GE(sd.size(), 4u);
      const int base_prn = sd.begin()->first;
      const std::vector<DdInteger> dd =
          DdIntegers(truth, master, remote, base_prn, static_cast<std::int64_t>(k));
      ASSERT_EQ(dd.size(), sd.size() - 1);
      for (const DdInteger& d : dd) {
        EXPECT_NEAR(sd[d.prn].first - sd[base_prn].first, static_cast<double>(d.l1), 1e-6);
        EXPECT_NEAR(sd[d.prn].second - sd[base_prn].second, static_cast<double>(d.l2), 1e-6);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

// The carrier advances by the Doppler: over one interval the change of the
// noise-free L1 carrier equals the mean of the two Doppler values (the
// trapezoid leaves below 1e-4 Hz for GPS range accelerations; the f32
// Doppler 2.4e-4 Hz). Catches a sign or scale slip between the two. The
// receiver clock is taken out of both first: the carrier follows the clock
// as written (the f64 times resolve it to about 3e-11 s, a few mm), the
// Doppler the clock's drift.
TEST_P(SimReadBack, CarrierAdvancesByTheDoppler) {
  const SimTruth& truth = Set().result.truth;
  const double drift = Set().scenario.stations[0].clock_drift;
  int unused = 0;
  const std::vector<ReadEpoch> epochs = ReadStation(0, &unused);
  const double dt = truth.interval_ms / 1000.0;
  int checked = 0;
  for (std::size_t k = 0; k + 1 < epochs.size(); ++k) {
    const double c0 = kSpeedOfLight * truth.clocks[k][0] / kL1Wavelength;      // cycles
    const double c1 = kSpeedOfLight * truth.clocks[k + 1][0] / kL1Wavelength;  // cycles
    // The carrier's rate refers to the receive times, which lie dt less the
    // clock's change apart.
    const double span = dt - (truth.clocks[k + 1][0] - truth.clocks[k][0]);
    for (const RvxChannel& a : epochs[k].channels) {
      for (const RvxChannel& b : epochs[k + 1].channels) {
        if (a.prn != b.prn) continue;
        EXPECT_NEAR(((b.phase + c1) - (a.phase + c0)) / span,
                    0.5 * (a.doppler + b.doppler) + kSpeedOfLight * drift / kL1Wavelength, 2e-3)
            << a.prn;
        EXPECT_LT(std::fabs(a.doppler), 5000.0);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

TEST_P(SimReadBack, TruthFileReadsBackAsSimulated) {
  const SimulatedSet& set = Set();
  const TruthRead read = ReadTruth(set.result.files.truth);
  ASSERT_TRUE(read.ok()) << read.error;
  const SimTruth& a = set.result.truth;
  const SimTruth& b = read.truth;
  EXPECT_EQ(b.seed, a.seed);
  EXPECT_EQ(b.epoch_count, a.epoch_count);
  EXPECT_EQ(b.first_epoch.week, a.first_epoch.week);
  EXPECT_EQ(b.first_epoch.sow, a.first_epoch.sow);
  EXPECT_EQ(b.clocks, a.clocks);
  ASSERT_EQ(b.stations.size(), a.stations.size());
  for (std::size_t i = 0; i < a.stations.size(); ++i) {
    EXPECT_EQ(b.stations[i].name, a.stations[i].name);
    EXPECT_EQ(b.stations[i].master, a.stations[i].master);
    EXPECT_EQ(b.stations[i].arp_ecef.x, a.stations[i].arp_ecef.x);
    EXPECT_EQ(b.stations[i].mark.height, a.stations[i].mark.height);
  }
  ASSERT_EQ(b.ambiguities.size(), a.ambiguities.size());
  for (std::size_t i = 0; i < a.ambiguities.size(); ++i) {
    EXPECT_EQ(b.ambiguities[i].integer, a.ambiguities[i].integer);
    EXPECT_EQ(b.ambiguities[i].last_epoch, a.ambiguities[i].last_epoch);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, SimReadBack, ::testing::ValuesIn(kSets));

std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(SimDeterminism, OneScenarioAndSeedGiveIdenticalFiles) {
  const test_support::TempDir dir("talvo_sim_repeat");
  SimScenario s;
  s.duration = 20.0;
  const SimResult first = Simulate(s, dir.Path(), "a");
  ASSERT_TRUE(first.ok()) << first.error;
  std::vector<std::string> paths = first.files.rvx;
  paths.insert(paths.end(), {first.files.cfg, first.files.epp, first.files.truth});
  std::vector<std::string> before;
  for (const std::string& p : paths) before.push_back(Bytes(p));
  ASSERT_TRUE(Simulate(s, dir.Path(), "a").ok());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_FALSE(before[i].empty());
    EXPECT_TRUE(Bytes(paths[i]) == before[i]) << paths[i];
  }
  s.seed = 2;
  ASSERT_TRUE(Simulate(s, dir.Path(), "a").ok());
  EXPECT_FALSE(Bytes(paths[0]) == before[0]);
}

TEST(SimDeterminism, ConfigurationOfTheSet) {
  const test_support::TempDir dir("talvo_sim_cfg");
  const ScenarioParse p = ParseScenario(
      "start = 2026-04-18 23:59:58.5\nduration = 3\ninterval = 0.5\nmask = 12.5\n"
      "station = b\nmark = -0.5 -70.123456789 12.34567\nantenna = 1.23456\n"
      "station = b2\nmark = 1 2 3\n"
      "station = r\nrole = remote\nmark = 1 2 3\nantenna = 2\n");
  ASSERT_TRUE(p.ok()) << p.error;
  const SimResult r = Simulate(p.scenario, dir.Path(), "c");
  ASSERT_TRUE(r.ok()) << r.error;
  // Week 2414 ends at 2026-04-19 00:00 GPS; the set runs from 604798.5 s
  // of week 2414 to 1.5 s of week 2415: full seconds 2414 x 604800 + 604798
  // and 2415 x 604800 + 2 (the last rounded up).
  const std::string expected =
      "; Observation set of the Talvo simulator, seed 1\n"
      "MASTER_INDEX = 0\nMASTER_FILE = " +
      r.files.rvx[0] +
      "\n"
      "MASTER_POS = -0 30 00.0000000 -70 07 24.4444404 12.3457\nMASTER_ANT = 1.2346\n"
      "MASTER_INDEX = 1\nMASTER_FILE = " +
      r.files.rvx[1] +
      "\n"
      "MASTER_POS = 1 00 00.0000000 2 00 00.0000000 3.0000\nMASTER_ANT = 0.0000\n"
      "REMOTE_FILE = " +
      r.files.rvx[2] +
      "\nREMOTE_ANT = 2.0000\n"
      "EPH_FILE = " +
      r.files.epp +
      "\n"
      "DATUM = WGS84\nELEV_MASK = 12.5\nINTERVAL = 0.5\n"
      "TIMERANGE = RANGE 1460591998 1460592002 2\nTROPO_MODEL = OFF\nOUTPUT_MODE = NORMAL\n";
  EXPECT_EQ(Bytes(r.files.cfg), expected);
  // The master stands where its text puts it.
  EXPECT_EQ(r.truth.stations[0].mark.height, 12.3457);
  EXPECT_EQ(r.truth.stations[0].antenna_height, 1.2346);
  EXPECT_EQ(r.truth.stations[0].mark.lat, -0.5);
  EXPECT_EQ(r.truth.epoch_count, 7);
  EXPECT_EQ(r.truth.EpochTime(3).week, 2415);
  EXPECT_EQ(r.truth.EpochTime(3).sow, 0.0);
}

}  // namespace
}  // namespace sim
