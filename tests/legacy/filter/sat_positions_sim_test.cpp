// The legacy satellite computations against the simulator's truth: every
// satellite of every common epoch at both stations, its position against
// the signal path at the true reception time, and the double differences
// of code and carrier against the geometry of the computed positions; the
// positions on each source of the travel-time range and in a 3-parameter
// datum; the carriers' antenna terms and their signs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tools/simulator/sim_products.h"
#include "tools/simulator/simulator.h"

namespace {

// Two minutes at 1 Hz around the GLONASS records of 10:30, noise-free,
// without atmosphere, GPS and GLONASS; two receiver clock kinds.
constexpr const char kScenario[] =
    "start = 2026-04-14 10:29:00\nduration = 119\ninterval = 1\nnoise = off\nmask = 5\n"
    "glonass = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.31 8.62 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 -2e-9\n";

double Gap(const double a[3], const sim::Vec3& b) {
  return std::hypot(a[0] - b.x, a[1] - b.y, a[2] - b.z);
}

double Range(const double a[3], const sim::Vec3& b) { return Gap(a, b); }

// The next common epoch of both stations read and lined up; false at the
// end of the data.
bool NextEpoch(LegacyContext& c) {
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, 0.0, 1.0, 0);
  return r != kLineupEnd;
}

// The truth's epoch of the context's current epoch.
std::int64_t TruthEpoch(const LegacyContext& c, const sim::SimTruth& truth) {
  return (std::llround(c.lists.epoch_time * 1000.0) -
          std::llround(truth.first_epoch.sow * 1000.0)) /
         truth.interval_ms;
}

// The true reception time at a station (index in the truth) at epoch k.
sim::GpsTime Reception(const sim::SimTruth& truth, std::int64_t k, std::size_t station) {
  const sim::GpsTime tag = truth.EpochTime(k);
  return {tag.week, tag.sow - truth.clocks[static_cast<std::size_t>(k)][station]};
}

// The largest distances (m) of the computed satellite positions of both
// stations at epoch k from the truth's signal path (the satellite at
// transmission, in the frame of the reception instant) moved by `shift`.
struct Gaps {
  double gps = 0.0, glonass = 0.0;  // m
  int gps_count = 0, glonass_count = 0;
};
void AddGaps(const legacy_test::SimSet& set, const LegacyContext& c, std::int64_t k,
             const sim::Vec3& shift, Gaps* gaps) {
  const sim::SimTruth& truth = set.result.truth;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint32_t* list = i == 0 ? c.lists.master_prns : c.lists.remote_prns;
    const pos_rec* sats = i == 0 ? c.tables.master_sats.get() : c.tables.remote_sats.get();
    const sim::GpsTime reception = Reception(truth, k, i);
    const sim::Vec3& receiver = truth.stations[i].arp_ecef;
    for (int j = 0; j < kListEntries && list[j] != 0; ++j) {
      const int prn = static_cast<int>(list[j]);
      if (prn <= kMaxGpsPrn) {
        const sim::SignalPath path =
            sim::TraceSignal(*set.sky.gps.Nearest(prn, reception), reception, receiver);
        gaps->gps = std::max(gaps->gps, Gap(sats[prn].pos, path.satellite + shift));
        ++gaps->gps_count;
      } else {
        const sim::SignalPath path =
            set.sky.glonass.Trace(*set.sky.glonass.Satellite(prn), reception, receiver);
        gaps->glonass = std::max(gaps->glonass, Gap(sats[prn].pos, path.satellite + shift));
        ++gaps->glonass_count;
      }
    }
  }
}

TEST(LegacySatPositions, AgainstTheSimulatorTruth) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kScenario, &set), "");
  const sim::SimTruth& truth = set.result.truth;
  auto c = std::make_unique<LegacyContext>(nullptr);
  ASSERT_EQ(legacy_test::PrepareSimContext(set, *c, 3), "");  // TROPO_MODEL OFF
  sat_tables& t = c->tables;
  const sim::TruthStation* stations[2] = {&truth.stations[0], &truth.stations[1]};

  Gaps gaps;
  double worst_code = 0.0, worst_carrier = 0.0;
  int epochs = 0, dds = 0;
  while (NextEpoch(*c)) {
    calc_sat_positions(*c);
    ++epochs;
    const std::int64_t k = TruthEpoch(*c, truth);
    // Positions at each station against the truth's signal path.
    AddGaps(set, *c, k, sim::Vec3{}, &gaps);
    // Double differences against the first GPS satellite of both lists:
    // code minus the computed geometry, and GPS carriers against the truth's
    // integers (GLONASS carriers differ in wavelength and keep clock terms).
    const std::uint32_t* ml = c->lists.master_prns;
    int base = 0;
    auto both = [&](int prn) {
      bool in_master = false, in_remote = false;
      for (int j = 0; j < kListEntries && ml[j] != 0; ++j)
        in_master |= ml[j] == static_cast<std::uint32_t>(prn);
      for (int j = 0; j < kListEntries && c->lists.remote_prns[j] != 0; ++j)
        in_remote |= c->lists.remote_prns[j] == static_cast<std::uint32_t>(prn);
      return in_master && in_remote;
    };
    for (int j = 0; j < kListEntries && ml[j] != 0 && base == 0; ++j)
      if (ml[j] <= static_cast<std::uint32_t>(kMaxGpsPrn) && both(static_cast<int>(ml[j])))
        base = static_cast<int>(ml[j]);
    ASSERT_NE(base, 0);
    // Single difference remote minus master of code less geometry (m) and
    // of carrier plus geometry / wavelength (cycles).
    auto sd = [&](int prn, double* code, double* carrier) {
      const sat_meas_rec& mm = t.master_meas.get()[prn];
      const sat_meas_rec& rm = t.remote_meas.get()[prn];
      const double gm = Range(t.master_sats.get()[prn].pos, stations[0]->arp_ecef);
      const double gr = Range(t.remote_sats.get()[prn].pos, stations[1]->arp_ecef);
      *code = (rm.ca_range - gr) - (mm.ca_range - gm);
      *carrier = (rm.phase + gr / kSolutionL1Wavelength) - (mm.phase + gm / kSolutionL1Wavelength);
    };
    double base_code = 0.0, base_carrier = 0.0;
    sd(base, &base_code, &base_carrier);
    const auto integers = sim::DdIntegers(truth, 0, 1, base, k);
    for (const sim::DdInteger& dd : integers) {
      if (!both(dd.prn)) continue;
      double code = 0.0, carrier = 0.0;
      sd(dd.prn, &code, &carrier);
      worst_code = std::max(worst_code, std::fabs(code - base_code));
      if (dd.prn <= kMaxGpsPrn) {
        worst_carrier =
            std::max(worst_carrier, std::fabs(carrier - base_carrier - static_cast<double>(dd.l1)));
      }
      ++dds;
    }
  }
  EXPECT_EQ(epochs, 120);
  EXPECT_GT(gaps.gps_count, 0);
  EXPECT_GT(gaps.glonass_count, 0);
  EXPECT_GT(dds, 0);
  EXPECT_LT(gaps.gps, 0.001);      // m
  EXPECT_LT(gaps.glonass, 0.01);   // m
  EXPECT_LT(worst_code, 0.001);    // m
  EXPECT_LT(worst_carrier, 0.01);  // cycles
}

// The range that starts the light-time loop, by each of its three sources
// on its own: the satellite's state of the last epoch carried on, the
// corrected code of the raw epoch, and the fixed 22484434.35 m. Whichever
// it is, the positions are those of the true transmit time. The .EPH row of
// one remote satellite shows the range taken.
TEST(LegacySatPositions, EachRangeGuessGivesTheTruePosition) {
  enum Path { kCarried, kCode, kFixed };
  const struct {
    const char* name;
    Path path;
    bool stamp_stations;  // the station records stamped each epoch, as the epoch step does
    bool drop_codes;      // the readers' codes cleared after the line-up
  } cases[] = {
      {"carried satellite state", kCarried, true, true},
      {"corrected code", kCode, false, false},
      {"fixed range", kFixed, false, true},
  };
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kScenario, &set), "");
  const sim::SimTruth& truth = set.result.truth;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = std::make_unique<LegacyContext>(nullptr);
    ASSERT_EQ(legacy_test::PrepareSimContext(set, *c, 3), "");
    std::FILE* eph = std::tmpfile();
    ASSERT_NE(eph, nullptr);
    c->files.eph.reset(eph);
    Gaps gaps;
    int epochs = 0, rows = 0;
    double worst_range = 0.0;  // m, the .EPH range less the true range
    while (NextEpoch(*c)) {
      const std::int64_t e = TruthEpoch(*c, truth);
      const bool first = epochs++ == 0;
      if (c->names.eph_prn == 0)
        c->names.eph_prn = static_cast<std::int32_t>(c->lists.remote_prns[0]);
      if (k.stamp_stations) {
        set_pos_record(*c, c->master, -1.0, nullptr, nullptr);
        set_pos_record(*c, c->remote, -1.0, nullptr, nullptr);
      }
      // The carried state needs the epoch before: the first epoch keeps its
      // codes.
      if (k.drop_codes && (k.path == kFixed || !first)) {
        for (RvxClass* rvx : {&c->master_rvx, &c->remote_rvx})
          for (RvxChannel& ch : rvx->channels) ch.code = 0.0;
      }
      const long at = std::ftell(eph);
      calc_sat_positions(*c);
      AddGaps(set, *c, e, sim::Vec3{}, &gaps);
      // This epoch's .EPH row: its third value is the range, m.
      std::fseek(eph, at, SEEK_SET);
      char line[256];
      const bool row = std::fgets(line, sizeof line, eph) != nullptr;
      std::fseek(eph, 0, SEEK_END);  // the next rows are written after it
      if (!row) continue;
      double range = 0.0;
      ASSERT_EQ(std::sscanf(line, "%*[^,],%*d,%lf", &range), 1) << line;
      const int prn = c->names.eph_prn;
      ASSERT_LE(prn, kMaxGpsPrn);
      const sim::GpsTime reception = Reception(truth, e, 1);
      const double truth_range = sim::TraceSignal(*set.sky.gps.Nearest(prn, reception), reception,
                                                  truth.stations[1].arp_ecef)
                                     .range;
      if (k.path == kCarried && first) continue;
      ++rows;
      if (k.path == kFixed) {
        EXPECT_EQ(range, 22484434.4);  // m, printed to 0.1 m
        EXPECT_GT(std::fabs(truth_range - 22484434.35), 1000.0);
      } else {
        worst_range = std::max(worst_range, std::fabs(range - truth_range));
      }
    }
    EXPECT_EQ(epochs, 120);
    EXPECT_GT(rows, 100);
    // Noise-free codes less the clocks are the true range (printed to
    // 0.1 m); a state carried over 1 s misses it by its acceleration
    // (GM / r^2, 0.57 m/s^2: 0.3 m at most).
    EXPECT_LT(worst_range, k.path == kCode ? 0.051 : 1.0);  // m
    EXPECT_GT(gaps.gps_count, 0);
    EXPECT_GT(gaps.glonass_count, 0);
    EXPECT_LT(gaps.gps, 0.001);     // m
    EXPECT_LT(gaps.glonass, 0.01);  // m
  }
}

// Processing in the project's test datum ED50, reached from WGS84 by a
// 3-parameter conversion (Offset: 87 98 121 m, legacy_session_support.h):
// every satellite position is the truth's moved by exactly those offsets.
TEST(LegacySatPositions, ThreeParameterDatumShiftsEachSatellite) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kScenario, &set), "");
  auto c = std::make_unique<LegacyContext>(nullptr);
  ASSERT_EQ(legacy_test::PrepareSimContext(set, *c, 3), "");
  legacy_test::Folders folders;
  c->datums.SetDirectory(folders.program.Path().c_str());
  ASSERT_EQ(c->datums.Load(), 0) << c->datums.ErrorText();
  proc_settings& s = c->settings;
  s.datum = c->datums.FindDatum("ED50");
  s.conversion = c->datums.FindBestConversion("WGS84", "ED50", kConvert3Param);
  ASSERT_NE(s.datum, nullptr);
  ASSERT_NE(s.conversion, nullptr);
  s.datum_transform = 1;
  const sim::Vec3 shift{87.0, 98.0, 121.0};  // m, the file's offsets
  Gaps gaps;
  int epochs = 0;
  while (NextEpoch(*c)) {
    calc_sat_positions(*c);
    AddGaps(set, *c, TruthEpoch(*c, set.result.truth), shift, &gaps);
    ++epochs;
  }
  EXPECT_EQ(epochs, 120);
  EXPECT_GT(gaps.gps_count, 0);
  EXPECT_GT(gaps.glonass_count, 0);
  EXPECT_LT(gaps.gps, 0.001);     // m
  EXPECT_LT(gaps.glonass, 0.01);  // m
}

// The antenna terms against the simulator, whose carriers hold the profile
// TALVOSIM's corrections (L1 + c1 / l1, L2 + c2 / l2 at the elevation) and,
// at the remote, the L2 phase centre 12.3 mm up (L2 + sin E x offset / l2).
// A positive APPLY_ANT word takes the profile off (c1, c2 negated), a
// negative one applies it as it stands, twice in the carriers then, and 0
// leaves it; the L2 offset is taken off in every case. Each station's
// carriers less the truth's model without antenna terms and its integer
// (the master's line-up offsets of +1000 p and -500 p cycles taken back).
TEST(LegacySatPositions, AntennaCorrectionSignAgainstTheTruth) {
  constexpr char kAntennaScenario[] =
      "start = 2026-04-14 10:29:00\nduration = 59\ninterval = 1\nnoise = off\nmask = 5\n"
      "antenna_profile = on\n"
      "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
      "station = r\nrole = remote\nmark = 47.31 8.62 455.3\nantenna = 1.8\nreceiver = 1\n"
      "clock = -3.7e-4 -2e-9\nl2_offset = 0.0123\n";
  const struct {
    std::int32_t word;  // APPLY_ANT
    double left;        // times the profile's correction left in the carriers
  } cases[] = {{1, 0.0}, {-1, 2.0}, {0, 1.0}};
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kAntennaScenario, &set), "");
  const sim::SimTruth& truth = set.result.truth;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "APPLY_ANT word " << k.word);
    auto c = std::make_unique<LegacyContext>(nullptr);
    ASSERT_EQ(legacy_test::PrepareSimContext(set, *c, 3), "");  // TROPO_MODEL OFF
    c->antennas.SetDirectory(set.dir.Path().c_str());
    c->antennas.Load(1);
    const AntennaProfile* profile = c->antennas.Find(sim::kProfileName);
    ASSERT_NE(profile, nullptr);
    c->master.profile = profile;
    c->remote.profile = profile;
    c->remote.l2_offset = 0.0123;  // m
    c->settings.apply_ant = k.word;
    double worst1 = 0.0, worst2 = 0.0, largest = 0.0;  // cycles
    int checked = 0;
    while (NextEpoch(*c)) {
      calc_sat_positions(*c);
      const std::int64_t e = TruthEpoch(*c, truth);
      for (std::size_t i = 0; i < 2; ++i) {
        const std::uint32_t* list = i == 0 ? c->lists.master_prns : c->lists.remote_prns;
        const sat_meas_rec* meas =
            i == 0 ? c->tables.master_meas.get() : c->tables.remote_meas.get();
        for (int j = 0; j < kListEntries && list[j] != 0; ++j) {
          const int prn = static_cast<int>(list[j]);
          const double clock = truth.clocks[static_cast<std::size_t>(e)][i];
          const sim::ModelObservation m =
              sim::ModelAt(set.sky.gps, truth.stations[i], prn, Reception(truth, e, i), clock,
                           set.scenario.stations[i].clock_drift);
          const sim::TruthAmbiguity* n1 = truth.AmbiguityAt(static_cast<int>(i), prn, 1, e);
          const sim::TruthAmbiguity* n2 = truth.AmbiguityAt(static_cast<int>(i), prn, 2, e);
          ASSERT_NE(n1, nullptr);
          ASSERT_NE(n2, nullptr);
          double c1 = 0.0, c2 = 0.0;  // m
          sim::ProfileCorrection(m.elevation / kDegreesToRadians, &c1, &c2);
          const double lineup1 = i == 0 ? 1000.0 * prn : 0.0;
          const double lineup2 = i == 0 ? -500.0 * prn : 0.0;
          const double r1 = meas[prn].phase - lineup1 - static_cast<double>(n1->integer) - m.l1;
          const double r2 = meas[prn].l2_phase - lineup2 - static_cast<double>(n2->integer) - m.l2;
          worst1 = std::max(worst1, std::fabs(r1 - k.left * c1 / kSolutionL1Wavelength));
          worst2 = std::max(worst2, std::fabs(r2 - k.left * c2 / m.wavelength2));
          largest = std::max(largest, std::fabs(c1 / kSolutionL1Wavelength));
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 0);
    // The profile's L1 corrections reach 4.9 mm (0.026 cycles) at 10 degrees.
    EXPECT_GT(largest, 0.01);  // cycles
    EXPECT_LT(worst1, 1e-4);   // cycles
    EXPECT_LT(worst2, 1e-4);   // cycles
  }
}

}  // namespace
