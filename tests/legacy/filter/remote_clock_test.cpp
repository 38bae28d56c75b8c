// The remote clock correction on hand-made epochs: identical stations, a
// remote whose code carries a known clock bias and noise, and the
// refusals. Satellites 2e7 m from both stations; each station's code range
// is the geometric range plus what the case puts in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gnss/core/last_error.h"
#include "legacy/filter/remote_clock.h"
#include "tests/legacy/filter/output_fixture.h"

namespace {

using legacy_test::OutputContext;

constexpr double kC = 299792458.0;  // m/s

double Range(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Four satellites; remote 3 km east of the master. Code ranges: the
// master's geometric, the remote's geometric + c bias + noise_j; time tags
// ahead of GPS time by tau_m and tau_r.
void Epoch(OutputContext& f, bool same_station, double bias, const double noise[4], double tau_m,
           double tau_r) {
  LegacyContext& c = f.c;
  f.List({5, 12, 20, 28});
  c.master.pos[0] = 6378137.0;
  c.remote.pos[0] = 6378137.0;
  c.remote.pos[1] = same_station ? 0.0 : 3000.0;
  const double dirs[4][3] = {{1, 0, 0}, {0.6, 0.8, 0}, {0.6, 0, 0.8}, {0.6, -0.48, 0.64}};
  for (int j = 0; j < 4; ++j) {
    const std::uint32_t prn = c.lists.dd_prn_list[j];
    for (pos_rec* sat : {&c.tables.master_sats[prn], &c.tables.remote_sats[prn]}) {
      for (int k = 0; k < 3; ++k) sat->pos[k] = c.master.pos[k] + 2.0e7 * dirs[j][k];
    }
    sat_meas_rec& m = c.tables.master_meas[prn];
    sat_meas_rec& r = c.tables.remote_meas[prn];
    m.corrected_time = r.corrected_time = 5000.0;
    m.receiver_time = 5000.0 + tau_m;
    r.receiver_time = 5000.0 + tau_r;
    m.ca_range = Range(c.master.pos, c.tables.master_sats[prn].pos);
    r.ca_range = Range(c.remote.pos, c.tables.remote_sats[prn].pos) + kC * bias + noise[j];
  }
}

TEST(RemoteClock, IdenticalStationsGiveTheCodeVarianceAlone) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  const double none[4] = {};
  Epoch(f, true, 0.0, none, 1e-4, 1e-4);
  f.c.filter.var_range = 9.0;
  double clock = 1.0, rms = 1.0, sd = 0.0;
  ASSERT_EQ(remote_clock_correction(f.c, 0, 2.0, &clock, &rms, &sd), 0);
  EXPECT_NEAR(clock, 0.0, 1e-6);
  EXPECT_NEAR(rms, 0.0, 1e-6);
  EXPECT_NEAR(sd, std::sqrt(9.0 / 4.0) / kC * 1e9, 1e-9);  // 5.0035 ns
  EXPECT_DOUBLE_EQ(station_distance(&f.c.master, &f.c.remote), 0.0);
}

// A 50 ns code bias with +-0.3 m of noise and time tags 1 ms and 3 ms
// ahead: every value is (tau_r - bias - tau_m) + noise / c, the mean adds
// (tau_m - tau_r) back: clock -50 ns, rms 0.3 m / c. sd by hand: (3000 m x
// 2 ppm + 0.03 m)^2 + 4 / 4 m^2 under the root.
TEST(RemoteClock, BiasNoiseAndDistance) {
  OutputContext f;
  ASSERT_TRUE(f.ok);
  const double noise[4] = {0.3, -0.3, 0.3, -0.3};
  Epoch(f, false, 50e-9, noise, 1e-3, 3e-3);
  f.c.filter.var_range = 4.0;
  for (int k = 0; k < 3; ++k) f.Variance(k, 3e-4);  // trace 9e-4: 0.03 m
  double clock = 0.0, rms = 0.0, sd = 0.0;
  ASSERT_EQ(remote_clock_correction(f.c, 0, 2.0, &clock, &rms, &sd), 0);
  EXPECT_NEAR(clock, -50.0, 1e-5);
  EXPECT_NEAR(rms, 0.3 / kC * 1e9, 1e-5);
  EXPECT_NEAR(sd, std::sqrt(0.036 * 0.036 + 1.0) / kC * 1e9, 1e-9);
  EXPECT_DOUBLE_EQ(station_distance(&f.c.master, &f.c.remote), 3000.0);
}

TEST(RemoteClock, Refusals) {
  struct Case {
    std::int32_t carrier_model, code_only, glonass, satellites;
    std::int32_t result;
    const char* text;
  } cases[] = {
      {1, 0, 0, 4, 1, "Carrier Clock Correction does not work--Use Code model"},
      {1, 1, 0, 4, 0, ""},  // code-only processing runs the code model
      {0, 0, 1, 4, 1, "Clock modelling not supported under glonass processing"},
      {0, 0, 0, 0, 1, "No data for clock correction computation"},
  };
  for (const Case& k : cases) {
    OutputContext f;
    ASSERT_TRUE(f.ok);
    const double none[4] = {};
    Epoch(f, false, 0.0, none, 0.0, 0.0);
    f.c.lists.state_count = k.satellites;
    f.c.settings.code_only = k.code_only;
    f.c.settings.glonass = k.glonass;
    SetLastErrorText("");
    double clock = 0.0, rms = 0.0, sd = 0.0;
    EXPECT_EQ(remote_clock_correction(f.c, k.carrier_model, 0.0, &clock, &rms, &sd), k.result)
        << k.text;
    EXPECT_STREQ(GetLastErrorText(), k.text);
  }
}

}  // namespace
