// A simulated set against the engine's own satellite computations: the
// engine's broadcast position and clock from the simulated .epp against the
// simulator's truth, the corrected code range of both receiver kinds against
// the noise-free range, and double-differenced carriers against the
// engine's geometry and the truth integers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"
#include "gnss/rvx/rvx_class.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

// 2026, noise-free; a master of each receiver kind (clock in the position
// record: type 6; in the time tags: type 3) and a remote.
const char kScenario[] =
    "start = 2026-04-14 10:00:00\nduration = 30\ninterval = 1\nseed = 11\nnoise = off\n"
    "station = m1\nmark = 52.0 4.37 45.0\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = m2\nmark = 52.1 4.5 30.0\nreceiver = 3\nclock = -1e-3 5e-9\n"
    "station = rover\nrole = remote\nmark = 52.05 4.4 12.0\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";

// One epoch as the reader delivers it. The array has a fixed size, so only the first
// record.channel_count channels belong to the epoch; a copy is a full snapshot that outlives the
// next read.
struct Epoch {
  RvxPositionRecord record;
  RvxChannel channels[kMaxChannels];
};

// Simulates the set once for the whole suite and shares it through static pointers, which the
// tests only read. Each test still gets its own ephemeris store, so nothing one test does to the
// store reaches the next.
class SimOrbitCheck : public testing::Test {
 protected:
  // A failed assertion returns from this function at once, so pointers not yet set stay null.
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir("talvo_sim_orbit");
    const ScenarioParse parsed = ParseScenario(kScenario);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    scenario_ = new SimScenario(parsed.scenario);
    result_ = new SimResult(Simulate(*scenario_, dir_->Path(), "o"));
    ASSERT_TRUE(result_->ok()) << result_->error;
  }
  // Deleting a null pointer does nothing, so this also holds after a set-up that stopped halfway.
  static void TearDownTestSuite() {
    delete result_;
    delete scenario_;
    delete dir_;
  }
  // The store is filled from the .epp file the simulation wrote; the position and clock queries of
  // both tests depend on it.
  void SetUp() override {
    ASSERT_EQ(store_.LoadEppFile(result_->files.epp.c_str(), 1), 0) << store_.MessageText();
  }

  static test_support::TempDir* dir_;
  static SimScenario* scenario_;
  static SimResult* result_;
  CEphemeris store_;
};
test_support::TempDir* SimOrbitCheck::dir_ = nullptr;
SimScenario* SimOrbitCheck::scenario_ = nullptr;
SimResult* SimOrbitCheck::result_ = nullptr;

double Gap(const double a[3], const Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

TEST_F(SimOrbitCheck, PositionClockAndCorrectedRangeAgainstTheTruth) {
  const SimTruth& truth = result_->truth;
  // The truth side takes its broadcast records from the scenario, not from the .epp file, so an
  // error in writing or loading that file shows up as a difference.
  const GpsRecordSet records = ScenarioRecords(*scenario_);
  double worst_position = 0.0, worst_clock = 0.0, worst_range = 0.0;
  int checked = 0;
  for (std::size_t i = 0; i < truth.stations.size(); ++i) {
    const TruthStation& station = truth.stations[i];
    const double rcv[3] = {station.arp_ecef.x, station.arp_ecef.y, station.arp_ecef.z};
    RvxClass reader;
    ASSERT_EQ(reader.Open(result_->files.rvx[i].c_str(), 1, 65536, kRvxModeRead, 0), 0)
        << reader.error_text;
    Epoch e;
    // k counts the successful reads and so gives the epoch's index in the truth. The week comes
    // from there, the seconds from the record: 10:00:00 on this date is 208800 s of the week, and
    // a receiver clock 2.5e-4 s ahead puts the reception at 208799.99975 s.
    for (std::int64_t k = 0; reader.ReadEpoch(&e.record, e.channels) == 0; ++k) {
      const GpsTime tag = truth.EpochTime(k);
      // True reception time: the corrected time tag.
      const GpsTime reception{tag.week, e.record.corrected_time};
      for (int c = 0; c < e.record.channel_count; ++c) {
        const int prn = static_cast<int>(e.channels[c].prn);
        const GpsEphemeris* eph = records.Nearest(prn, reception);
        ASSERT_NE(eph, nullptr);
        const SignalPath path =
            TraceSignal(*eph, reception, station.arp_ecef);  // simulator's truth
        double pos[3], vel[3];
        ASSERT_EQ(store_.GetSatPosWk(prn, reception.sow, reception.week, 1, 2.0e7, rcv, pos, vel),
                  0)
            << store_.MessageText();
        worst_position = std::max(worst_position, Gap(pos, path.satellite));
        double clock = 0.0;
        ASSERT_EQ(store_.GetSatClockWk(prn, reception.sow, reception.week, &clock), 0);
        worst_clock = std::max(worst_clock, std::fabs(clock - path.satellite_clock));
        // The code less the receiver clock (either kind) plus the true
        // satellite clock is the geometric range.
        const double range =
            CorrectedPseudorange(reader, prn, &e.record, e.channels, path.satellite_clock);
        // The simulator's satellite clock went into the correction, so an error of the engine's
        // satellite clock cannot hide in this difference or add to it.
        worst_range = std::max(worst_range, std::fabs(range - path.range));
        ++checked;
      }
    }
  }
  // Without this count a loop that read nothing would pass with every worst value at zero. 31
  // epochs at 3 stations make 93 station epochs, so more than five satellites are needed on
  // average.
  EXPECT_GT(checked, 500);
  EXPECT_LT(worst_position, 1e-3) << "m";
  // 1e-12 s is about 0.3 mm of range, in keeping with the millimetre bounds beside it.
  EXPECT_LT(worst_clock, 1e-12) << "s";
  EXPECT_LT(worst_range, 1e-3) << "m";
}

// Works in two passes: first every station's epochs are read and the engine's ranges computed,
// then each master is differenced against the remote, which must be the last station.
TEST_F(SimOrbitCheck, DoubleDifferencedCarriersCloseOnTheEngineGeometry) {
  const SimTruth& truth = result_->truth;
  const std::size_t remote = truth.stations.size() - 1;
  // Epochs of every station, and the engine's range of each channel.
  std::vector<std::vector<Epoch>> epochs(truth.stations.size());
  // Indexed by station, then epoch, in step with epochs; the map goes from PRN to metres.
  std::vector<std::vector<std::map<int, double>>> ranges(truth.stations.size());
  for (std::size_t i = 0; i < truth.stations.size(); ++i) {
    const Vec3& p = truth.stations[i].arp_ecef;
    const double rcv[3] = {p.x, p.y, p.z};
    RvxClass reader;
    ASSERT_EQ(reader.Open(result_->files.rvx[i].c_str(), 1, 65536, kRvxModeRead, 0), 0);
    Epoch e;
    while (reader.ReadEpoch(&e.record, e.channels) == 0) {
      std::map<int, double> r;
      for (int c = 0; c < e.record.channel_count; ++c) {
        const int prn = static_cast<int>(e.channels[c].prn);
        double pos[3], vel[3];
        // The epoch in hand is not stored yet, so the size of epochs[i] is its index.
        ASSERT_EQ(
            store_.GetSatPosWk(prn, e.record.corrected_time,
                               truth.EpochTime(static_cast<std::int64_t>(epochs[i].size())).week, 1,
                               2.0e7, rcv, pos, vel),
            0);
        r[prn] = EcefDistance(pos, rcv);
      }
      epochs[i].push_back(e);
      ranges[i].push_back(r);
    }
  }
  double worst = 0.0;
  int checked = 0;
  for (std::size_t m = 0; m < remote; ++m) {
    for (std::size_t k = 0; k < epochs[m].size(); ++k) {
      const Epoch& em = epochs[m][k];
      // Pairing by index relies on all stations sharing one epoch grid, with the remote's file at
      // least as long as the master's.
      const Epoch& er = epochs[remote][k];
      // A satellite the station does not track gives NaN, which carries through the differences
      // and marks the pair as unusable.
      const auto phase = [](const Epoch& e, int prn, int freq) {
        for (int c = 0; c < e.record.channel_count; ++c)
          if (static_cast<int>(e.channels[c].prn) == prn)
            return freq == 1 ? e.channels[c].phase : e.channels[c].l2_phase;
        return std::nan("");
      };
      // The remote's first channel serves as base satellite for the epoch, so the loop starts at
      // the second. If the master lacks the base, every pair of the epoch drops out.
      const int base = static_cast<int>(er.channels[0].prn);
      for (int c = 1; c < er.record.channel_count; ++c) {
        const int s = static_cast<int>(er.channels[c].prn);
        for (int f = 1; f <= 2; ++f) {
          const double lambda = f == 1 ? kL1Wavelength : kL2Wavelength;
          const double dd_obs =
              (phase(er, s, f) - phase(em, s, f)) - (phase(er, base, f) - phase(em, base, f));
          // Must come before the lookups below: at() throws for a satellite missing from a map,
          // and the ambiguity pointer is dereferenced without a check.
          if (std::isnan(dd_obs)) continue;
          const double dd_range = (ranges[remote][k].at(s) - ranges[m][k].at(s)) -
                                  (ranges[remote][k].at(base) - ranges[m][k].at(base));
          // The integer is asked for at epoch k because it belongs to an arc of tracking and may
          // differ between arcs.
          const auto n = [&](std::size_t st, int prn) {
            return static_cast<double>(
                truth.AmbiguityAt(static_cast<int>(st), prn, f, static_cast<std::int64_t>(k))
                    ->integer);
          };
          // Same order of differences as for the carriers and ranges, or the signs would not
          // match. On L1 a range difference of 1.903 m is about 10 cycles, so with dd_n = 3 the
          // carrier should read about -7.
          const double dd_n = (n(remote, s) - n(m, s)) - (n(remote, base) - n(m, base));
          // Carrier = -(range + clocks) / lambda + N; the clocks cancel.
          worst = std::max(worst, std::fabs(dd_obs - (-dd_range / lambda + dd_n)));
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 500);
  // About 2 mm on either frequency; an integer wrong by one would miss by a hundred times the
  // bound.
  EXPECT_LT(worst, 0.01) << "cycles";
}

}  // namespace
}  // namespace sim
