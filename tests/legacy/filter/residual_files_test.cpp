// The legacy diagnostic files on hand-made state: the .RL1/.RCA columns
// from the ephemeris store, their rows, and the .ION row with its
// reference.
#include "legacy/filter/residual_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"
#include "tests/gnss/ephem/epp_fixture.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

constexpr std::int32_t kWeek = 2400;

class ResidualFiles : public testing::Test {
 protected:
  ResidualFiles() : c_(legacy_test::NewContext()), log_(*c_) {}
  ~ResidualFiles() override { close_residual_files(*c_); }

  // An ephemeris file of GPS records for `gps`, then GLONASS records for
  // `glonass` slots, read into the store.
  void Store(std::initializer_list<int> gps, std::initializer_list<int> glonass) {
    std::string text = "$EPHREC\n";
    for (const int prn : gps) text += ephem_test::GpsEphText({prn, kWeek, 432000});
    for (const int slot : glonass) text += ephem_test::GlnEphText({slot});
    dir_.Write("run.epp", text);
    ASSERT_EQ(c_->ephemeris.ReadEppRecords(dir_.File("run.epp").c_str()), 0);
  }
  // The state list: the base, then the others.
  void States(std::initializer_list<std::uint32_t> prns) {
    epoch_lists& l = c_->lists;
    l.state_count = 0;
    for (const std::uint32_t prn : prns) l.dd_prn_list[l.state_count++] = prn;
    l.dd_prn_list[l.state_count] = 0;
  }
  std::string Base() const { return dir_.File("run"); }
  std::string Read(const char* extension) {
    close_residual_files(*c_);
    return test_support::ReadTextFile(Base() + extension);
  }

  std::unique_ptr<LegacyContext> c_;
  legacy_test::MessageCapture log_;
  test_support::TempDir dir_{"legacy_residuals"};
};

TEST_F(ResidualFiles, HeadersAndRows) {
  c_->settings.verbose = 1;  // the messages before the first epoch
  Store({2, 5}, {40});
  ASSERT_EQ(open_residual_files(*c_, Base().c_str()), 0) << GetLastErrorText();
  EXPECT_EQ(log_.Count("Found 3 satellites for writing residuals"), 1);

  // PRN 17 has no record at start: named every epoch, no column.
  States({5, 2, 40, 17});
  c_->dd_resid_table[0].field[0] = 0.0123;  // PRN 2: carrier, m
  c_->dd_resid_table[0].field[2] = -1.456;  //        C/A code, m
  c_->dd_resid_table[1].field[0] = -0.00449;
  c_->dd_resid_table[1].field[2] = 12.346;
  c_->dd_resid_table[2].field[0] = 9.0;
  c_->lists.epoch_time = 345600.25;
  write_residual_rows(*c_);
  c_->lists.epoch_time = 345601.25;
  write_residual_rows(*c_);
  EXPECT_EQ(log_.Count("Warning: Did not find prn 17 in residual print list"), 2);
  EXPECT_EQ(Read(".RL1"),
            "TIME,2,5,40\n345600.25,0.0123,0.0000,-0.0045\n345601.25,0.0123,0.0000,-0.0045\n");
  EXPECT_EQ(test_support::ReadTextFile(Base() + ".RCA"),
            "TIME,2,5,40\n345600.25,-1.46,0.00,12.35\n345601.25,-1.46,0.00,12.35\n");
  // Closed: no rows.
  write_residual_rows(*c_);
}

// 60 columns and 23 residuals of -1234.5678 m: every column whole.
TEST_F(ResidualFiles, WideRowsAreWrittenWhole) {
  std::initializer_list<int> gps = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  std::initializer_list<int> glonass = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                                        47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
  Store(gps, glonass);
  ASSERT_EQ(open_residual_files(*c_, Base().c_str()), 0);
  epoch_lists& l = c_->lists;
  l.state_count = kListEntries;
  l.dd_prn_list[0] = 60;  // the base
  for (int i = 1; i < kListEntries; ++i) {
    l.dd_prn_list[i] = static_cast<std::uint32_t>(2 * i);  // 2, 4, ..., 46
    c_->dd_resid_table[i - 1].field[0] = -1234.5678;
    c_->dd_resid_table[i - 1].field[2] = -1234.5678;
  }
  l.epoch_time = 604799.99;
  write_residual_rows(*c_);
  std::string header = "TIME", carrier = "604799.99", code = "604799.99";
  for (int prn = 1; prn <= 60; ++prn) {
    header.append(",").append(std::to_string(prn));
    const bool valued = prn % 2 == 0 && prn <= 46;
    carrier += valued ? ",-1234.5678" : ",0.0000";
    code += valued ? ",-1234.57" : ",0.00";
  }
  EXPECT_EQ(Read(".RL1"), header + "\n" + carrier + "\n");
  EXPECT_EQ(test_support::ReadTextFile(Base() + ".RCA"), header + "\n" + code + "\n");
}

TEST_F(ResidualFiles, OpenFailure) {
  const std::string base = dir_.File("no/such/run");
  EXPECT_EQ(open_residual_files(*c_, base.c_str()), 1);
  EXPECT_EQ(std::string(GetLastErrorText()), "Error: Unable to open " + base + ".RL1");
}

// The .ION row of the WRITE_IONO satellite: every double difference comes
// from the remote's measurements of that satellite alone.
TEST_F(ResidualFiles, IonoRow) {
  LegacyContext& c = *c_;
  ASSERT_TRUE(take_table(c, c.tables.master_meas, kSatSlots));
  ASSERT_TRUE(take_table(c, c.tables.remote_meas, kSatSlots));
  ASSERT_TRUE(take_table(c, c.tables.channels, kSatSlots));
  ASSERT_TRUE(take_table(c, c.tables.remote_sats, kSatSlots));
  c.lists.ellipsoid_a = 6378137.0;
  c.lists.ellipsoid_b = 6356752.314245179;
  c.master.pos[0] = 6378137.0;
  c.remote.pos[0] = 6378137.0 + 3000.0;
  c.remote.pos[1] = 4000.0;  // 5 km
  const std::string name = dir_.File("run.ION");
  c.files.iono.reset(std::fopen(name.c_str(), "w"));
  ASSERT_NE(c.files.iono, nullptr);
  c.names.iono_prn = 9;
  States({4, 9, 12});
  sat_meas_rec& p = c.tables.remote_meas[9];
  // DD C/A - DD P2 = 5 m; k = f2^2 / (f1^2 - f2^2) with 1575.42 and
  // 1227.60 MHz = 1.5457278... (by hand); DD L1 100 and DD L2 50 cycles
  // give g = 100 - 50 x 77 / 60 = 35.8333 cycles.
  p.ca_range = 21000005.0;
  p.p2_range = 21000000.0;
  p.phase = 100.0;
  p.l2_phase = 50.0;
  c.tables.channels[9].rel_iono_corr = 0.123;
  c.tables.remote_sats[9].elevation = 30.0 * 3.14159265358979323846 / 180.0;
  const double k = 1227.6 * 1227.6 / (1575.42 * 1575.42 - 1227.6 * 1227.6);
  ASSERT_NEAR(k, 1.5457278, 1e-7);

  // More than 20000 s after the (unset) reference: a new one.
  c.lists.epoch_time = 30000.0;
  write_iono_row(c);
  // 1000 s later 3 cycles more: measured against the reference.
  c.lists.epoch_time = 31000.0;
  p.phase = 103.0;
  write_iono_row(c);
  // 25000 s later: the reference again.
  c.lists.epoch_time = 56000.0;
  write_iono_row(c);
  // A jump of more than 2000 cycles: the reference again.
  c.lists.epoch_time = 56001.0;
  p.phase = 2500.0;
  write_iono_row(c);
  // The base itself, then a satellite outside the state list: nothing.
  c.names.iono_prn = 4;
  write_iono_row(c);
  c.names.iono_prn = 20;
  write_iono_row(c);
  // GLONASS processing: the notice.
  c.names.iono_prn = 9;
  c.settings.glonass = 1;
  write_iono_row(c);
  c.files.iono.reset();
  EXPECT_EQ(test_support::ReadTextFile(name),
            "30000.0,7.73,0.000,5.0,0.123,7.7,0.0,0.0,0.0,30.0\n"
            "31000.0,7.73,3.000,5.0,0.123,7.7,0.0,0.0,0.0,30.0\n"
            "56000.0,7.73,0.000,5.0,0.123,7.7,0.0,0.0,0.0,30.0\n"
            "56001.0,7.73,0.000,5.0,0.123,7.7,0.0,0.0,0.0,30.0\n"
            "Not valid for glonass processing\n");
}

}  // namespace
