// The KAR driver's start of an attempt, its epoch buffer and the geometry
// of a buffered epoch, on hand-made epochs.
#include "legacy/kar/kar_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gnss/core/last_error.h"
#include "legacy/kar/kar_conversion.h"
#include "tests/legacy/kar/kar_drive_fixture.h"

namespace legacy_test {
namespace {

constexpr std::int32_t kGlonassPrn = 40;

class KarDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = OtfContext();
    ASSERT_EQ(alloc_kar_driver(*c_), 0);
    proc_settings& s = c_->settings;
    SetKarDefaults(s);
    s.l2_noise = 4;  // AUTO, so that the start's HIGH shows
    c_->remote.pos[0] = 6378137.0;
    c_->master.pos[0] = 6378137.0;
    c_->master.pos[1] = 3000.0;
    SetEpoch(100.0, {1, 2, 3, 4, 5});
  }

  // The state list (base first), every satellite with L1 and L2 at both
  // stations.
  void SetEpoch(double t, std::initializer_list<std::uint32_t> prns) {
    epoch_lists& l = c_->lists;
    l.epoch_time = t;
    l.state_count = 0;
    for (std::uint32_t prn : prns) {
      l.dd_prn_list[l.state_count++] = prn;
      SetL2(prn, 1.0e6, 1.0e6);
      c_->tables.master_meas[prn].phase = 1.0e7;
      c_->tables.remote_meas[prn].phase = 1.0e7 + prn;
    }
    l.dd_prn_list[l.state_count] = 0;
  }
  void SetL2(std::uint32_t prn, double master, double remote) {
    c_->tables.master_meas[prn].l2_phase = master;
    c_->tables.remote_meas[prn].l2_phase = remote;
  }
  const kar_buffer_state& buffer() const { return c_->kar_buffer; }

  std::unique_ptr<LegacyContext> c_;
};

TEST_F(KarDriverTest, StartTakesTheEngagingEpochAsRecordZero) {
  c_->tables.qs_count = 7;
  c_->tables.qs_table[3].rms = 0.5;
  ASSERT_EQ(Init_rtp_otf(*c_, 0), kInitOtfAccepted);
  const kar_buffer_state& b = buffer();
  // (30 x 3 + 3) x 20 / 1 s: 31 minutes of 1 s epochs.
  EXPECT_EQ(b.capacity, 1860);
  EXPECT_EQ(c_->kar_store.allocated, 1862);
  EXPECT_EQ(b.count, 1);
  EXPECT_EQ(b.search_interval, 30);
  EXPECT_DOUBLE_EQ(b.minutes_needed, 8.0);
  EXPECT_DOUBLE_EQ(get_kar_need_minutes(*c_), 8.0);
  EXPECT_EQ(b.epochs_needed, 480);  // 8 minutes of 1 s epochs
  EXPECT_DOUBLE_EQ(b.engage_time, 100.0);
  EXPECT_DOUBLE_EQ(b.last_search, 100.0);
  EXPECT_DOUBLE_EQ(b.last_fail_report, 100.0);
  EXPECT_EQ(c_->settings.l2_noise, 2);
  EXPECT_EQ(c_->tables.qs_count, 0);
  EXPECT_EQ(c_->tables.qs_table[3].rms, 0.0);
  const otf_epoch_rec& r0 = c_->kar_store.records[0];
  EXPECT_DOUBLE_EQ(r0.time, 100.0);
  EXPECT_EQ(r0.sats[0].prn, 1);
  EXPECT_EQ(r0.num_sats, 5);
  EXPECT_NEAR(r0.distance_km, 3.0, 1e-9);
  EXPECT_EQ(reports().log->CountStarting("Allocated "), 1);

  // Dual frequency: the DF values; the buffer of the first engagement stays.
  const otf_epoch_rec* held = c_->kar_store.records.get();
  c_->settings.kar_max_time = 60;
  ASSERT_EQ(Init_rtp_otf(*c_, 1), kInitOtfAccepted);
  EXPECT_EQ(c_->kar_store.records.get(), held);
  EXPECT_EQ(buffer().capacity, 1860);  // bounded by the buffer taken
  EXPECT_EQ(buffer().search_interval, 5);
  EXPECT_EQ(buffer().epochs_needed, 120);
  EXPECT_EQ(reports().log->CountStarting("Allocated "), 1);

  free_otf_buffer(*c_);
  EXPECT_EQ(c_->kar_store.records, nullptr);
  free_otf_buffer(*c_);  // a second close is harmless
}

// The gates of the start: usable double differences and the exact interval.
TEST_F(KarDriverTest, StartGates) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint32_t> prns;
    std::int32_t dual;
    std::int32_t exact;
    double t;
    std::int32_t expected;
  } cases[] = {
      {"4 GPS double differences", {1, 2, 3, 4, 5}, 0, 0, 100.0, kInitOtfAccepted},
      {"GLONASS does not count", {1, 2, 3, 4, kGlonassPrn}, 0, 0, 100.0, kInitOtfFewSatellites},
      {"on the interval", {1, 2, 3, 4, 5}, 0, 1, 100.0, kInitOtfAccepted},
      {"0.4 ms off rounds onto it", {1, 2, 3, 4, 5}, 0, 1, 100.0004, kInitOtfAccepted},
      {"0.5 ms off is off it", {1, 2, 3, 4, 5}, 0, 1, 100.0005, kInitOtfOffInterval},
      {"too few before the interval", {1, 2, 3, 4}, 0, 1, 100.0005, kInitOtfFewSatellites},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetEpoch(k.t, k.prns);
    c_->settings.kar_exact_interval = k.exact;
    EXPECT_EQ(Init_rtp_otf(*c_, k.dual), k.expected);
  }
}

TEST_F(KarDriverTest, DualCountsOnlySatellitesWithL2AtBothStations) {
  c_->settings.dual_frequency = 1;
  SetEpoch(100.0, {1, 2, 3, 4, 5, 6});
  SetL2(3, 0.0, 1.0e6);     // none at the master
  SetL2(5, 1.0e6, 0.0005);  // below 0.001 cycles at the remote
  std::int32_t list[kListSize] = {};
  EXPECT_EQ(count_kar_satellites(*c_, list, 1), 3);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 4);
  EXPECT_EQ(list[2], 6);
  EXPECT_EQ(list[3], 0);
  EXPECT_EQ(Init_rtp_otf(*c_, 1), kInitOtfFewSatellites);
  EXPECT_EQ(count_kar_satellites(*c_, nullptr, 0), 5);  // L1 alone reads no L2

  SetL2(1, 1.0e6, 0.0);  // the base without L2: nothing is usable
  EXPECT_EQ(count_kar_satellites(*c_, list, 1), 0);
  EXPECT_EQ(list[0], 0);
  c_->settings.dual_frequency = 0;  // single-frequency processing ignores L2
  EXPECT_EQ(count_kar_satellites(*c_, nullptr, 1), 5);
}

// KAR_EPOCH_FILTER below 0.0005 s takes the larger data interval.
TEST_F(KarDriverTest, TinyEpochFilterTakesTheDataInterval) {
  c_->settings.kar_epoch_filter = 0.0f;
  c_->settings.interval[0] = 2.0f;
  c_->settings.kar_exact_interval = 1;
  SetEpoch(101.0, {1, 2, 3, 4, 5});
  EXPECT_EQ(Init_rtp_otf(*c_, 0), kInitOtfOffInterval);
  SetEpoch(102.0, {1, 2, 3, 4, 5});
  ASSERT_EQ(Init_rtp_otf(*c_, 0), kInitOtfAccepted);
  EXPECT_DOUBLE_EQ(buffer().buffer_interval, 2.0);
  EXPECT_EQ(buffer().capacity, 930);       // 93 x 20 / 2 s
  EXPECT_EQ(buffer().epochs_needed, 240);  // 8 minutes of 2 s epochs
}

TEST_F(KarDriverTest, RefusedBufferIsAnError) {
  c_->seams.grant_allocation = [] { return false; };
  EXPECT_EQ(Init_rtp_otf(*c_, 0), kInitOtfError);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory for OTF list");
  EXPECT_EQ(c_->kar_store.records, nullptr);
  c_->seams.grant_allocation = nullptr;
  EXPECT_EQ(Init_rtp_otf(*c_, 0), kInitOtfAccepted);
}

// C = 0.5 I + 0.5 J (n x n) has the inverse 2 (I - J / (n + 1)).
TEST_F(KarDriverTest, WeightIsTheCorrelationInverse) {
  ASSERT_EQ(kar_dd_weight(*c_, 3), 0);
  double** w = c_->kar_store.weight.get();
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[r][k], r == k ? 1.5 : -0.5, 1e-12);
  }
  EXPECT_EQ(buffer().weight_size, 3);
  ASSERT_EQ(kar_dd_weight(*c_, 7), 0);
  EXPECT_NEAR(w[0][0], 2.0 * (1.0 - 1.0 / 8.0), 1e-12);
  EXPECT_NEAR(w[6][0], -2.0 / 8.0, 1e-12);

  free_kar_cl(*c_);  // the first use after a close takes it again
  EXPECT_EQ(c_->kar_store.weight.get(), nullptr);
  c_->seams.grant_allocation = [] { return false; };
  EXPECT_EQ(kar_dd_weight(*c_, 3), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory");
  c_->seams.grant_allocation = nullptr;
  EXPECT_EQ(kar_dd_weight(*c_, 3), 0);
}

// With the carrier design rows s e_i (the position columns), N = s^2 W and
// its inverse is C / s^2: the trace is n / s^2.
TEST_F(KarDriverTest, DdDopIsTheTraceOfTheWeightedNormalInverse) {
  SetEpoch(100.0, {1, 2, 3, 4});
  double** h = c_->matrices.H_phase.get();
  struct Case {
    double scale;
    double expected;
  } cases[] = {{1.0, 3.0}, {2.0, 0.75}, {0.0, 10.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scale);
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 3; ++j) h[r][j] = r == j ? k.scale : 0.0;
    }
    EXPECT_NEAR(kar_dd_dop(*c_, nullptr, 3, nullptr), k.expected, 1e-12);
  }
  free_kar_cl(*c_);
  EXPECT_EQ(kar_dd_dop(*c_, nullptr, 3, nullptr), -1.0);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory");
}

// The driver's gates before the search: an engaged attempt with no minimum
// time, a good geometry (carrier rows e1, e2, e3 and a zero row: DD_DOP
// 2.25) and position variances of 0.01 m^2 per axis (0.17 m).
class KarDriverGateTest : public KarDriverTest {
 protected:
  void SetUp() override {
    KarDriverTest::SetUp();
    c_->settings.kar_min_time[0] = 0.0f;
    c_->settings.kar_min_time[1] = 0.0f;
    c_->settings.kar_min_add = 0.0;
    c_->settings.kar_max_dop = 7.0f;
    c_->settings.l2_noise_configured = 2;
    c_->settings.kar_iono_dist = 15000.0;
    SetGeometry(1.0);
    SetPositionVariance(0.01);
    ASSERT_EQ(Init_rtp_otf(*c_, 0), kInitOtfAccepted);
  }
  void SetGeometry(double scale) {
    double** h = c_->matrices.H_phase.get();
    for (int r = 0; r < 4; ++r) {
      for (int j = 0; j < 3; ++j) h[r][j] = r == j ? scale : 0.0;
    }
  }
  void SetPositionVariance(double v) {
    double** P = c_->matrices.P.get();
    for (int j = 0; j < 3; ++j) P[j][j] = v;
  }
  std::int32_t DriveAt(double t, std::int32_t dual = 0) {
    c_->lists.epoch_time = t;
    return kar_driver(*c_, dual);
  }
};

TEST_F(KarDriverGateTest, EpochsAreBufferedOnTheFilterAndSearchIntervals) {
  // The engaging epoch itself is buffered again as the driver runs at once.
  EXPECT_EQ(DriveAt(100.0), kKarNotSearched);
  EXPECT_EQ(buffer().count, 2);
  EXPECT_EQ(DriveAt(100.5), kKarNotSearched);  // closer than KAR_EPOCH_FILTER
  EXPECT_EQ(buffer().count, 2);
  c_->settings.kar_exact_interval = 1;
  EXPECT_EQ(DriveAt(101.0005), kKarNotSearched);  // off the exact interval
  EXPECT_EQ(buffer().count, 2);
  EXPECT_EQ(DriveAt(102.0), kKarNotSearched);  // buffered, 2 s since the last search
  EXPECT_EQ(buffer().count, 3);
  EXPECT_EQ(c_->kar_store.records[2].time, 102.0);
  EXPECT_EQ(reports().log->Count("Kinematic Ambiguity Resolution @ 2 seconds"), 0);
}

TEST_F(KarDriverGateTest, TheMinimumTimeHoldsTheSearch) {
  c_->settings.kar_min_time[0] = 8.0f;
  c_->settings.kar_min_add = 2.0;
  // 3 km: 2.0 x 3 x 0.1 + 8 = 8.6 minutes, 516 epochs of 1 s.
  EXPECT_EQ(DriveAt(130.0), kKarMoreTime);
  EXPECT_EQ(reports().log->Count("Kinematic Ambiguity Resolution @ 30 seconds"), 1);
  EXPECT_NEAR(get_kar_need_minutes(*c_), 8.6, 1e-12);
  EXPECT_EQ(buffer().epochs_needed, 516);
  EXPECT_NEAR(c_->kar_buffer.distance_km, 3.0, 1e-9);
  EXPECT_DOUBLE_EQ(buffer().last_search, 130.0);
  EXPECT_EQ(DriveAt(140.0), kKarNotSearched);  // 10 s after the last search
}

TEST_F(KarDriverGateTest, TooFewSatellites) {
  SetEpoch(130.0, {1, 2, 3, 4});  // 3 double differences
  EXPECT_EQ(DriveAt(130.0), kKarFewSatellites);
  // 4 satellites (5 with the base) are too few beyond 10 km.
  c_->master.pos[1] = 12000.0;
  SetEpoch(160.0, {1, 2, 3, 4, 5});
  EXPECT_EQ(DriveAt(160.0), kKarFewSatellites);
  EXPECT_EQ(reports().log->Count("  KAR skipped this epoch due to 5 satellites at >10 km"), 1);
}

TEST_F(KarDriverGateTest, GeometryAndPositionDeviation) {
  SetGeometry(0.1);  // DD_DOP 225
  EXPECT_EQ(DriveAt(130.0), kKarHighDop);
  SetGeometry(std::nan(""));  // a geometry that is not a number is too high as well
  EXPECT_EQ(DriveAt(160.0), kKarHighDop);
  SetGeometry(1.0);
  SetPositionVariance(0.06);  // 0.42 m above half the 0.8 m cube
  EXPECT_EQ(DriveAt(190.0), kKarHighDeviation);
  SetPositionVariance(std::nan(""));
  EXPECT_EQ(DriveAt(220.0), kKarHighDeviation);
  // KAR_FAST skips the deviation test.
  SetPositionVariance(0.06);
  c_->settings.fast_kar = 1;
  EXPECT_NE(DriveAt(250.0), kKarHighDeviation);
}

// "KAR_CUBE = 0.8 1.6": the dual cube allows 0.8 m; without the line it is
// 0.8 m as well, allowing 0.4 m.
TEST_F(KarDriverGateTest, DualCube) {
  SetPositionVariance(0.06);  // 0.42 m
  c_->otf.kar_cube = 0.8;
  EXPECT_EQ(DriveAt(130.0, 1), kKarHighDeviation);
  c_->otf.kar_cube = 1.6;
  EXPECT_NE(DriveAt(160.0, 1), kKarHighDeviation);
}

TEST_F(KarDriverGateTest, TimeLimitAndFullBufferStartOver) {
  // 30 minutes of 1 s epochs: the 1800th record reaches the time limit.
  c_->kar_buffer.count = 1799;
  EXPECT_EQ(DriveAt(1900.0), kKarRestarted);
  EXPECT_EQ(reports().log->Count("  KAR failed after 30.0 minutes"), 1);
  EXPECT_EQ(reports().log->Count("  Starting over again -- new with version 6.02"), 1);
  EXPECT_EQ(buffer().count, 1);  // a new attempt at this epoch
  EXPECT_DOUBLE_EQ(buffer().engage_time, 1900.0);

  c_->kar_buffer.count = buffer().capacity;
  EXPECT_EQ(DriveAt(1901.0), kKarRestarted);
  EXPECT_EQ(reports().log->Count("  KAR failed after 30.0 minutes"), 2);
  EXPECT_EQ(reports().log->Count("  Starting over again"), 1);
  EXPECT_EQ(buffer().count, 1);
  EXPECT_DOUBLE_EQ(buffer().engage_time, 1901.0);

  // A full buffer with too few satellites is only emptied.
  c_->kar_buffer.count = buffer().capacity;
  SetEpoch(1902.0, {1, 2, 3});
  EXPECT_EQ(DriveAt(1902.0), kKarRestarted);
  EXPECT_EQ(buffer().count, 0);
}

// A dual-frequency attempt on a hand-made sky (8 satellites of the hand
// epochs' directions, base PRN 1, the remote 2.7 km from the master, the
// float position 5 cm off), its carriers formed from the geometry and
// chosen L1 and L2 integers, with `error` L1 and L2 cycles alike on PRNs 2,
// 4 and 6 and minus that on 3, 5 and 7: the widelane stays exact, the L1
// residuals grow with it. No minimum time, searches every 5 s.
class KarDriverNoiseTest : public KarDriverGateTest {
 protected:
  static constexpr std::int32_t kSats = 8;

  void SetUp() override {
    KarDriverGateTest::SetUp();
    ASSERT_EQ(alloc_kar_conversion(*c_), 0);
    proc_settings& s = c_->settings;
    s.dual_frequency = 1;
    s.l2_noise_configured = 2;  // HIGH
    c_->otf.first_stage_sats = 6;
    c_->otf.rms_keep_tol = 0.2f;
    c_->otf.rms_use_tol = 0.08f;
    s.kar_sep_tol = 2.0f;
    SetSky(0.0);
    ASSERT_EQ(Init_rtp_otf(*c_, 1), kInitOtfAccepted);
  }

  void SetSky(double error) {
    constexpr double kC = 299792458.0;
    const double lambda1 = kC / 1575420000.0, lambda2 = kC / 1227600000.0;
    const auto master = Ecef(45.0, 10.0, kWgsA);
    const auto remote = Ecef(45.02, 10.02, kWgsA);
    for (int a = 0; a < 3; ++a) {
      c_->master.pos[a] = master[static_cast<std::size_t>(a)];
      c_->remote.pos[a] = remote[static_cast<std::size_t>(a)] + 0.05;
    }
    epoch_lists& l = c_->lists;
    l.state_count = 0;
    for (std::int32_t i = 0; i < kSats; ++i) {
      const auto prn = static_cast<std::uint32_t>(i + 1);
      l.dd_prn_list[l.state_count++] = prn;
      const auto p = Ecef(45.0 + kSky[i][0], 10.0 + kSky[i][1], 26560000.0);
      pos_rec& ms = c_->tables.master_sats[prn];
      pos_rec& rs = c_->tables.remote_sats[prn];
      for (int a = 0; a < 3; ++a) ms.pos[a] = rs.pos[a] = p[static_cast<std::size_t>(a)];
      rs.elevation = 1.5 - 0.1 * i;
      const double at_master = Dist(p, c_->master.pos);
      const double at_remote = Dist(p, remote.data());
      // Integers at the remote (none on the base): L1 n1, L2 n1 - wide.
      const std::int32_t n1 = i == 0 ? 0 : 3 * i - 11;
      const std::int32_t n2 = i == 0 ? 0 : n1 - (i % 3 - 1);
      const double e = i == 0 ? 0.0 : (i % 2 == 0 ? error : -error);
      c_->tables.master_meas[prn].phase = -at_master / lambda1;
      c_->tables.master_meas[prn].l2_phase = -at_master / lambda2;
      c_->tables.remote_meas[prn].phase = -at_remote / lambda1 - n1 + e;
      c_->tables.remote_meas[prn].l2_phase = -at_remote / lambda2 - n2 + e;
    }
    l.dd_prn_list[l.state_count] = 0;
  }

  // The newest record's L1 slip words, each against the satellite's channel.
  bool NewestLowered(std::uint32_t by) const {
    const otf_epoch_rec& R = c_->kar_store.records[static_cast<std::size_t>(buffer().count - 1)];
    for (std::int32_t j = 0; j < R.num_sats; ++j) {
      const auto prn = static_cast<std::size_t>(R.sats[j].prn);
      if (R.sats[j].slip_count != c_->tables.channels[prn].slip_count - by) return false;
      if (R.sats[j].l2_slip_count != c_->tables.channels[prn].l2_slip_count) return false;
    }
    return R.num_sats == kSats;
  }
};

// A best RMS above 2.5 x KAR_RMS_TOL on both frequencies lowers the newest
// record's L1 slip words by one, so the next search starts its backward
// pass there: at 110 s it reaches back to 106 s (4 s), not to the
// engagement at 100 s (10 s). The same data under a tolerance the RMS
// stays within (2.5 x 0.065 cycles) keeps the words.
TEST_F(KarDriverNoiseTest, HighNoiseLowersTheSlipWordsOfTheNewestRecord) {
  struct Case {
    float rms_tol;
    bool lowered;
    const char* next;  // the second search's span
  } cases[] = {
      {0.01f, true, "  KAR used on average 8.0 satellites over 4 seconds"},
      {0.065f, false, "  KAR used on average 8.0 satellites over 10 seconds"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rms_tol);
    SetSky(0.3);
    c_->lists.epoch_time = 100.0;
    ASSERT_EQ(Init_rtp_otf(*c_, 1), kInitOtfAccepted);
    reports().log->Clear();
    c_->settings.kar_rms_tol = k.rms_tol;
    for (double t = 100.0; t < 105.0; t += 1.0) ASSERT_EQ(DriveAt(t, 1), kKarNotSearched);
    const std::int32_t first = DriveAt(105.0, 1);
    EXPECT_EQ(reports().log->Count("  KAR used on average 8.0 satellites over 5 seconds"), 1);
    ASSERT_GT(c_->tables.qs_count, 0);
    EXPECT_GT(c_->tables.qs_table[0].rms, 2.5 * 0.01);
    EXPECT_LE(c_->tables.qs_table[0].rms, 2.5 * 0.065);
    EXPECT_TRUE(NewestLowered(k.lowered ? 1u : 0u)) << first;
    EXPECT_EQ(reports().log->Count("  High noise, restarting KAR"), k.lowered ? 1 : 0);
    for (double t = 106.0; t < 110.0; t += 1.0) ASSERT_EQ(DriveAt(t, 1), kKarNotSearched);
    DriveAt(110.0, 1);
    EXPECT_EQ(reports().log->Count(k.next), 1);
  }
}

TEST_F(KarDriverTest, DriverWithoutStartIsAnError) {
  EXPECT_EQ(kar_driver(*c_, 0), kKarError);
  EXPECT_STREQ(GetLastErrorText(), "Error: Init_rtp_otf() has not been called");
}

TEST(KarReliabilityTolerance, BySeparationAndSatellites) {
  proc_settings s{};
  s.kar_rel_tol = 1.5f;
  struct Case {
    std::int32_t dual;
    double sep, average;
    float rel_tol;
    std::int32_t strict;
    double expected;  // hand-computed from the separation ramps
  } cases[] = {
      {0, 0.1, 8.0, 1.5f, 0, 1.5}, {0, 0.35, 8.0, 1.5f, 0, 1.75}, {0, 0.5, 8.0, 1.5f, 0, 2.0},
      {0, 1.5, 8.0, 1.5f, 0, 3.0}, {0, 0.1, 5.2, 1.5f, 0, 1.75},  {0, 0.1, 8.0, 2.5f, 0, 2.5},
      {1, 0.2, 8.0, 1.5f, 0, 1.5}, {1, 0.55, 8.0, 1.5f, 0, 1.7},  {1, 2.0, 8.0, 1.5f, 0, 3.0},
      {1, 0.2, 8.0, 1.5f, 1, 2.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.dual << " " << k.sep << " " << k.average);
    s.kar_rel_tol = k.rel_tol;
    s.kar_strict_tol[1] = k.strict;
    EXPECT_NEAR(kar_reliability_tolerance(s, k.dual, k.sep, k.average), k.expected, 1e-12);
  }
}

}  // namespace
}  // namespace legacy_test
