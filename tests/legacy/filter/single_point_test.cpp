// The single-point code solution and the master check on a hand-made sky:
// a station on the equator at longitude 0 and satellites at 21,000 km from
// it along integer directions of length 7 (2-3-6 and 7-0-0), so every true
// range is exactly 21,000,000 m and the truth needs no orbit code. The
// residuals the rows rely on come from a least squares of this geometry
// worked apart from the code.
#include <gtest/gtest.h>

#include <memory>

#include "gnss/core/last_error.h"
#include "legacy/filter/float_filter.h"
#include "legacy/filter/single_point.h"
#include "tests/legacy/filter/epoch_tables.h"

namespace {

constexpr double kC = 299792458.0;                     // m/s, the speed of light of GPS
constexpr double kStation[3] = {6378137.0, 0.0, 0.0};  // m, the truth point
constexpr double kClock = 1234.5;                      // m, the truth receiver clock term
constexpr double kRange = 21.0e6;                      // m, 3e6 x 7
constexpr double kStart[3] = {6378137.0 + 30000.0, -20000.0, 10000.0};  // m, the master record
constexpr int kSats = 6;
constexpr std::uint32_t kPrns[kSats] = {3, 7, 12, 19, 40, 55};
// Directions (x up); each has length 7.
constexpr double kDirections[kSats][3] = {{7, 0, 0},  {6, 3, 2},   {6, -2, 3},
                                          {3, 6, -2}, {2, -3, -6}, {3, -6, 2}};
// s; the first satellite's clock is 0 so that its observed range is exact.
constexpr double kSatClocks[kSats] = {0.0, 2.5e-4, -1.2e-4, 3.3e-5, -4.4e-4, 1.0e-4};

constexpr const char* kBadData = "Error: Could not calculate single point position, bad data";
constexpr const char* kFewForCheck = "Error: Not enough satellites for single point solution";

class SinglePoint : public testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A context with the tables, the inversion's work matrices and the
  // single-point matrices, the master record at the start point.
  void Fresh() {
    context_ = std::make_unique<LegacyContext>(nullptr);
    legacy_test::AllocateEpochTables(*context_);
    ASSERT_EQ(alloc_gain_matrices(*context_), 0);
    ASSERT_EQ(alloc_single_point(*context_), 0);
    for (int i = 0; i < 3; ++i) context_->master.pos[i] = kStart[i];
  }

  // The first `count` satellites in the master's list with error-free codes
  // of the truth point and clock.
  void Sky(int count) {
    for (int j = 0; j < count; ++j) {
      const std::uint32_t prn = kPrns[j];
      context_->lists.master_prns[j] = prn;
      pos_rec& sat = context_->tables.master_sats[prn];
      for (int i = 0; i < 3; ++i) sat.pos[i] = kStation[i] + 3.0e6 * kDirections[j][i];
      sat_meas_rec& meas = context_->tables.master_meas[prn];
      meas.sat_clock = kSatClocks[j];
      meas.ca_range = kRange + kClock - kC * kSatClocks[j];
    }
  }
  sat_meas_rec& Meas(int j) { return context_->tables.master_meas[kPrns[j]]; }

  std::unique_ptr<LegacyContext> context_;
};

// Each row: a sky, the master check's result and text, then the same
// steps by hand: the solution from the master record (codes of 0.0
// rejected), the exclusion with 500 m, whether that ends at the truth, and
// the worst residual at the truth.
TEST_F(SinglePoint, MasterCheckTable) {
  struct Row {
    const char* name;
    int sats;
    int bad;        // satellite whose code is `offset` m long, -1 none
    double offset;  // m
    int zero;       // satellite whose code is 0.0, -1 none
    std::int32_t check;
    const char* text;  // after a failed check
    std::int32_t solved;
    std::int32_t cleared;  // reject_worst_satellite, when solved
    bool at_truth;
    std::int32_t worst_prn;  // at the truth point and clock
    double worst;            // m
  };
  const Row rows[] = {
      {"four solved", 4, -1, 0.0, -1, 0, "", 0, 0, true, -1, 0.0},
      // Four codes fit any error exactly: nothing shows in the residuals.
      {"four, one 5 km off", 4, 1, 5000.0, -1, 0, "", 0, 0, false, 7, 5000.0},
      // The residual of PRN 7 is 3044 m (hand least squares), fewer than six to try.
      {"five, one 5 km off", 5, 1, 5000.0, -1, 1, kBadData, 0, 60, false, 7, 5000.0},
      // Every five of the six that keep PRN 55 leave a residual above 500 m:
      // the trials go through the list until PRN 55 itself.
      {"six, the last 5 km off", 6, 5, 5000.0, -1, 0, "", 0, -1, true, 55, 5000.0},
      // Unrejected, a code of 0.0 would be 21,000 km off and fail the five.
      {"five, one code 0.0", 5, -1, 0.0, 2, 0, "", 0, 0, true, -1, 0.0},
      {"four, one code 0.0", 4, -1, 0.0, 2, 1, kFewForCheck, 4, 0, false, -1, 0.0},
      {"a residual of exactly 500 m", 6, 0, 500.0, -1, 0, "", 0, 0, false, -1, 0.0},
      {"a residual of 500.25 m", 6, 0, 500.25, -1, 0, "", 0, 0, false, 3, 500.25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Sky(row.sats);
    if (row.bad >= 0) Meas(row.bad).ca_range += row.offset;
    if (row.zero >= 0) Meas(row.zero).ca_range = 0.0;

    ClearLastError();
    EXPECT_EQ(single_point_check(*context_), row.check);
    if (row.check != 0) {
      EXPECT_STREQ(GetLastErrorText(), row.text);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(context_->master.pos[i], kStart[i]);

    std::uint32_t rejected[kListSize] = {};
    if (row.zero >= 0) rejected[0] = kPrns[row.zero];
    const std::uint32_t* prns = context_->lists.master_prns;
    const pos_rec* sats = context_->tables.master_sats.get();
    const sat_meas_rec* meas = context_->tables.master_meas.get();
    double x = kStart[0], y = kStart[1], z = kStart[2], clk = 0.0;
    ASSERT_EQ(single_point_lsq(*context_, row.sats, prns, rejected, sats, meas, &x, &y, &z, &clk),
              row.solved);
    if (row.solved == 0) {
      EXPECT_EQ(reject_worst_satellite(*context_, row.sats, prns, meas, rejected, sats, 500.0, &x,
                                       &y, &z, &clk),
                row.cleared);
    }
    if (row.at_truth) {
      EXPECT_NEAR(x, kStation[0], 1e-3);  // m
      EXPECT_NEAR(y, kStation[1], 1e-3);
      EXPECT_NEAR(z, kStation[2], 1e-3);
      EXPECT_NEAR(clk, kClock, 1e-3);
    }

    double worst = -1.0;
    EXPECT_EQ(worst_code_residual(*context_, row.sats, prns, meas, rejected, sats, 500.0,
                                  kStation[0], kStation[1], kStation[2], kClock, &worst),
              row.worst_prn);
    EXPECT_NEAR(worst, row.worst, 1e-6);  // m
  }
}

// The solver's failures reach the check's caller with the solver's text.
TEST_F(SinglePoint, SolverFailures) {
  enum Fault { kNoSolverMatrices, kNoInversionWork, kOverhead };
  struct Row {
    const char* name;
    Fault fault;
    std::int32_t solved;
    const char* text;
  };
  const Row rows[] = {
      {"no design and normal matrices", kNoSolverMatrices, 1, "Error: Not enough memory"},
      {"no work matrices of the inversion", kNoInversionWork, 1,
       "Error: Not enough memory in choleski"},
      // Every line of sight vertical from a start on the axis: the rows are
      // exactly (-1, 0, 0, 1) and N has zero rows.
      {"all satellites overhead", kOverhead, 3, "Error: Division by zero in normal matrix"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Sky(5);
    switch (row.fault) {
      case kNoSolverMatrices:
        free_single_point(*context_);
        break;
      case kNoInversionWork:
        context_->matrices.chol_L.reset();
        break;
      case kOverhead:
        for (int j = 0; j < 5; ++j) {
          pos_rec& sat = context_->tables.master_sats[kPrns[j]];
          sat.pos[0] = kStation[0] + kRange + 1.0e5 * j;
          sat.pos[1] = 0.0;
          sat.pos[2] = 0.0;
        }
        for (int i = 0; i < 3; ++i) context_->master.pos[i] = kStation[i];
        break;
    }
    ClearLastError();
    EXPECT_EQ(single_point_check(*context_), 1);
    EXPECT_STREQ(GetLastErrorText(), row.text);
    const double* start = context_->master.pos;
    double x = start[0], y = start[1], z = start[2], clk = 0.0;
    const std::uint32_t none[kListSize] = {};
    EXPECT_EQ(single_point_lsq(*context_, 5, context_->lists.master_prns, none,
                               context_->tables.master_sats.get(),
                               context_->tables.master_meas.get(), &x, &y, &z, &clk),
              row.solved);
    EXPECT_STREQ(GetLastErrorText(), row.text);
  }
}

}  // namespace
