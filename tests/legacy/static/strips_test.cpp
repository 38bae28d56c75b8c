// Strip processing on hand-made strip files and hand-set run state: the
// strip file's reading and its refusals, the week-crossing strip, the .STR
// file's name, the continuity checks of a strip epoch and the phase
// solution on a hand-made epoch whose true position is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/static/strips.h"
#include "tests/legacy/static/static_hand_epoch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace legacy_test {
namespace {

class StripFile : public testing::Test {
 protected:
  void SetUp() override { c_ = FilterContext(); }
  void TearDown() override { free_strips(*c_); }
  // Reads `text` as the strip file; the output base name is out/job.fwd.
  std::int32_t Read(const std::string& text) {
    dir_.Write("strips.txt", text);
    return read_strip_file(*c_, dir_.File("strips.txt").c_str(), dir_.File("job.fwd").c_str());
  }
  std::string Error() const { return GetLastErrorText(); }
  std::unique_ptr<LegacyContext> c_;
  test_support::TempDir dir_{"strip_file"};
};

TEST_F(StripFile, ReadsNamesAndTimesUpToTheFirstShortLine) {
  ASSERT_EQ(Read("L1 1000 1100\nL2,1200,1300.5\n\nL3 1400 1500\n"), 0) << Error();
  const strip_state& st = c_->strips;
  ASSERT_EQ(st.count, 2);
  EXPECT_STREQ(st.strips[0].name, "L1");
  EXPECT_EQ(st.strips[1].start, 1200.0);
  EXPECT_EQ(st.strips[1].end, 1300.5);
  EXPECT_EQ(st.current, -1);
  EXPECT_EQ(reports().log->Count("Read 2 strips from " + dir_.File("strips.txt")), 1);
}

TEST_F(StripFile, NameOfTwentyCharactersIsCutToEleven) {
  ASSERT_EQ(Read("ABCDEFGHIJKLMNOPQRST\t1000\t1100\n"), 0) << Error();
  EXPECT_STREQ(c_->strips.strips[0].name, "ABCDEFGHIJK");
}

TEST_F(StripFile, Refusals) {
  struct Case {
    const char* text;
    std::string error;
  };
  const std::string path = dir_.File("strips.txt");
  const Case cases[] = {
      {"", "Error: No strips found in STRIP_FILE " + path},
      {"\nL1 1000 1100\n", "Error: No strips found in STRIP_FILE " + path},
      {"L1 1000\n", "Error: No strips found in STRIP_FILE " + path},
      // Bounds are included: [100, 200] and [200, 300] overlap.
      {"A 100 200\nB 200 300\n", "Error: Time overlap between strips A and B"},
      {"A 100 200\nB 50 150\n", "Error: Time overlap between strips A and B"},
      {"A 100 200\nB 300 400\nC 350 500\n", "Error: Time overlap between strips B and C"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Read(k.text), 1) << k.text;
    EXPECT_EQ(Error(), k.error) << k.text;
    EXPECT_EQ(c_->strips.count, 0);
  }
  // Strips across the week's end take no part in the check.
  EXPECT_EQ(Read("W 604500 300\nA 100 200\n"), 0) << Error();

  EXPECT_EQ(read_strip_file(*c_, dir_.File("none.txt").c_str(), dir_.File("job").c_str()), 1);
  EXPECT_EQ(Error(), "Error: Unable to open STRIP_FILE " + dir_.File("none.txt"));
  c_->settings.glonass = 1;
  EXPECT_EQ(Read("L1 1000 1100\n"), 1);
  EXPECT_EQ(Error(), "Strip processing will not work with GLONASS processing");
}

TEST_F(StripFile, OutputNameUpperCasesTheFileNameOnly) {
  std::filesystem::create_directories(dir_.File("lower/case"));
  dir_.Write("strips.txt", "L1 1000 1100\n");
  ASSERT_EQ(read_strip_file(*c_, dir_.File("strips.txt").c_str(),
                            dir_.File("lower/case/job_a.fwd").c_str()),
            0)
      << Error();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("lower/case/JOB_A.STR")));
  free_strips(*c_);
  EXPECT_EQ(
      read_strip_file(*c_, dir_.File("strips.txt").c_str(), dir_.File("missing/job.fwd").c_str()),
      1);
  EXPECT_EQ(Error(), "Error: Unable to open " + dir_.File("missing/JOB.STR"));
}

TEST_F(StripFile, WeekCrossingStripHoldsBothEndsOfTheWeek) {
  ASSERT_EQ(Read("W 604500 300\nD 1000 2000\n"), 0) << Error();
  struct Case {
    double t;
    std::int32_t in;
  };
  const Case cases[] = {{604700.0, 1}, {100.0, 1}, {604500.0, 1}, {300.0, 1},  {400000.0, 0},
                        {604499.0, 0}, {300.5, 0}, {1000.0, 1},   {2000.0, 1}, {2000.5, 0}};
  for (const Case& k : cases) {
    c_->lists.epoch_time = k.t;
    c_->tables.channels[5].base_prn = 3;
    c_->tables.channels[5].flags = 2;
    EXPECT_EQ(in_strip(*c_), k.in) << k.t;
    // Outside every strip the channels' strip fields are cleared.
    EXPECT_EQ(c_->tables.channels[5].base_prn, k.in != 0 ? 3u : 0u) << k.t;
    EXPECT_EQ(c_->tables.channels[5].flags, k.in != 0 ? 2u : 0u) << k.t;
  }
}

// A context in a formed strip at a hand-made epoch: 8 satellites (PRN 1
// the base), the strip [900, 1100] current, the chosen range all eight.
class StripEpoch : public testing::Test {
 protected:
  void SetUp() override {
    e_ = MakeStaticEpoch(8, 0.0);
    LegacyContext& c = *e_.context;
    strip_state& st = c.strips;
    ASSERT_TRUE(take_table(c, st.strips, 1));
    ASSERT_TRUE(take_matrix(c, st.weight, kMaxDdRows, kMaxDdRows));
    st.strips[0] = strip_rec{"L1", 900.0, 1100.0};
    st.count = 1;
    st.current = 0;
    st.chosen = c.fixed.data_set;
    st.range_start = 950.0;
    st.range_end = 1099.0;
    for (std::uint32_t prn = 1; prn <= 8; ++prn) {
      c.tables.remote_meas[prn].ca_range = Dist(e_.truth, c.tables.remote_sats[prn].pos);
    }
    std::copy_n(c.tables.channels.get(), kSatSlots, c.tables.saved_channels.get());
  }
  void TearDown() override { free_strips(*e_.context); }
  LegacyContext& c() { return *e_.context; }
  StaticEpoch e_;
};

TEST_F(StripEpoch, BaseChangeAndLostSatelliteAreFatal) {
  c().lists.epoch_time = 1000.0;
  std::swap(c().lists.dd_prn_list[0], c().lists.dd_prn_list[3]);
  EXPECT_EQ(process_strip(c()), kStripFailed);
  EXPECT_STREQ(GetLastErrorText(), "Error: Unallowed base change during strip processing @ 1000.0");

  std::swap(c().lists.dd_prn_list[0], c().lists.dd_prn_list[3]);
  c().tables.channels[5].slip_count += 1;
  EXPECT_EQ(process_strip(c()), kStripFailed);
  EXPECT_STREQ(GetLastErrorText(),
               "Error: Unallowed sat. dropout/cycle slip during strip processing @ 1000.0");

  // A satellite of the set that is gone from the epoch's list likewise.
  c().tables.channels[5].slip_count -= 1;
  c().lists.dd_prn_list[7] = 0;
  c().lists.state_count = 7;
  EXPECT_EQ(process_strip(c()), kStripFailed);

  // A range that requires fewer satellites lets one go; before the range's
  // start the epoch has no solution.
  c().strips.chosen.sat_count = 7;
  c().lists.epoch_time = 940.0;
  EXPECT_EQ(process_strip(c()), kStripNoSolution);
  EXPECT_EQ(c().lists.state_count, 8);  // the chosen set is the state list again
  c().lists.epoch_time = 1200.0;        // outside the strip
  EXPECT_EQ(process_strip(c()), kStripNoSolution);
  EXPECT_EQ(c().strips.current, 0);
}

// The phase solution from biases taken at the true position: from 0.5 m
// off, the remote comes back to the truth, and the covariance it leaves is
// the inverse of At W A with W the inverse of the 7-row pattern.
TEST_F(StripEpoch, PhaseSolutionReturnsToTheBiasPosition) {
  LegacyContext& x = c();
  const std::uint32_t* list = x.strips.chosen.prns;
  ASSERT_EQ(strip_phase_solution(x, 0, list, kPhaseBiases), kPhaseConverged);
  EXPECT_EQ(x.tables.channels[4].slip_count, x.tables.saved_channels[4].slip_count + 1);
  const double off[3] = {0.4, -0.3, 0.25};
  for (int a = 0; a < 3; ++a) x.remote.pos[a] += off[a];
  std::int32_t r = kPhaseStep;
  int steps = 0;
  while (r == kPhaseStep && steps < 7) {
    r = strip_phase_solution(x, 1, list, kPhaseSolve);
    ++steps;
  }
  ASSERT_EQ(r, kPhaseConverged);
  EXPECT_LE(steps, 4);
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(x.remote.pos[a], e_.truth[static_cast<std::size_t>(a)], 1e-4) << a;

  // At W A from the unit vectors with the pattern inverted in closed form:
  // for n rows of sigma^2 (I + J) / 2, W = (2 / sigma^2) (I - J / (n + 1)).
  const std::int32_t n = 7;
  const double var = x.filter.var_phase;
  double rows[7][3];
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t s = list[i + 1];
    for (int a = 0; a < 3; ++a) {
      const double us = (e_.truth[static_cast<std::size_t>(a)] - x.tables.remote_sats[s].pos[a]) /
                        Dist(e_.truth, x.tables.remote_sats[s].pos);
      const double ub = (e_.truth[static_cast<std::size_t>(a)] - x.tables.remote_sats[1].pos[a]) /
                        Dist(e_.truth, x.tables.remote_sats[1].pos);
      rows[i][a] = us - ub;
    }
  }
  double normal[3][3] = {};
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double w = 2.0 / var * ((i == j ? 1.0 : 0.0) - 1.0 / (n + 1));
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) normal[a][b] += rows[i][a] * w * rows[j][b];
      }
    }
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      double product = 0.0;
      for (int k = 0; k < 3; ++k) product += x.matrices.P[a][k] * normal[k][b];
      EXPECT_NEAR(product, a == b ? 1.0 : 0.0, 1e-6) << a << b;
    }
  }
  EXPECT_EQ(x.matrices.P[4][4], 1.0);
  EXPECT_EQ(x.matrices.P[6][6], 0.0);
  EXPECT_EQ(x.matrices.P[7][7], 0.0001);
  EXPECT_EQ(x.matrices.P[14][14], 0.0001);  // 7 to 6 + n, n the state count 8
  EXPECT_EQ(x.matrices.P[15][15], 0.0);
}

TEST_F(StripEpoch, PhaseSolutionWithoutBaseIsAnError) {
  const std::uint32_t none[kListEntries] = {};
  EXPECT_EQ(strip_phase_solution(c(), 1, none, kPhaseSolve), kPhaseError);
  EXPECT_STREQ(GetLastErrorText(), "Fatal Error: No base satellite");
}

}  // namespace
}  // namespace legacy_test
