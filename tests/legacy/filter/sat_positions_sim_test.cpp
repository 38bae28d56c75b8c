// The legacy satellite computations against the simulator's truth: every
// satellite of every common epoch at both stations, its position against
// the signal path at the true reception time, and the double differences
// of code and carrier against the geometry of the computed positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "gnss/core/constants.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/sat_positions.h"
#include "legacy/filter/sat_tables.h"
#include "tests/legacy/filter/legacy_sim_set.h"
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

TEST(LegacySatPositions, AgainstTheSimulatorTruth) {
  legacy_test::SimSet set;
  ASSERT_EQ(legacy_test::MakeSimSet(kScenario, &set), "");
  const sim::SimTruth& truth = set.result.truth;
  auto c = std::make_unique<LegacyContext>(nullptr);
  ASSERT_EQ(legacy_test::PrepareSimContext(set, *c, 3), "");  // TROPO_MODEL OFF
  sat_tables& t = c->tables;
  const sim::TruthStation* stations[2] = {&truth.stations[0], &truth.stations[1]};

  double worst_gps = 0.0, worst_glonass = 0.0, worst_code = 0.0, worst_carrier = 0.0;
  int epochs = 0, gps = 0, glonass = 0, dds = 0;
  for (;;) {
    std::int32_t r = kLineupAgain;
    while (r == kLineupAgain) r = read_next_epoch(*c, 0.0, 1.0, 0);
    if (r == kLineupEnd) break;
    calc_sat_positions(*c);
    ++epochs;
    const std::int64_t k = (std::llround(c->lists.epoch_time * 1000.0) -
                            std::llround(truth.first_epoch.sow * 1000.0)) /
                           truth.interval_ms;
    const sim::GpsTime tag = truth.EpochTime(k);
    // Positions at each station against the truth's signal path.
    for (int i = 0; i < 2; ++i) {
      const std::uint32_t* list = i == 0 ? c->lists.master_prns : c->lists.remote_prns;
      const pos_rec* sats = i == 0 ? t.master_sats.get() : t.remote_sats.get();
      const double clock = truth.clocks[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
      const sim::GpsTime reception{tag.week, tag.sow - clock};
      for (int j = 0; j < kListEntries && list[j] != 0; ++j) {
        const int prn = static_cast<int>(list[j]);
        sim::SignalPath path;
        if (prn <= kMaxGpsPrn) {
          path = sim::TraceSignal(*set.sky.gps.Nearest(prn, reception), reception,
                                  stations[i]->arp_ecef);
          worst_gps = std::max(worst_gps, Gap(sats[prn].pos, path.satellite));
          ++gps;
        } else {
          path = set.sky.glonass.Trace(*set.sky.glonass.Satellite(prn), reception,
                                       stations[i]->arp_ecef);
          worst_glonass = std::max(worst_glonass, Gap(sats[prn].pos, path.satellite));
          ++glonass;
        }
      }
    }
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
  EXPECT_GT(gps, 0);
  EXPECT_GT(glonass, 0);
  EXPECT_GT(dds, 0);
  EXPECT_LT(worst_gps, 0.001);     // m
  EXPECT_LT(worst_glonass, 0.01);  // m
  EXPECT_LT(worst_code, 0.001);    // m
  EXPECT_LT(worst_carrier, 0.01);  // cycles
}

}  // namespace
