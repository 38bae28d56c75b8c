// The fixed-static passes' own steps on hand-made tables and epochs: the
// removal of candidates at one position, the search cube and the integer
// search at the first static epoch with its bound.
#include <gtest/gtest.h>

#include <cmath>

#include "gnss/core/last_error.h"
#include "legacy/static/fixed_passes.h"
#include "legacy/static/fixed_solution.h"
#include "tests/legacy/static/static_hand_epoch.h"

namespace legacy_test {
namespace {

constexpr std::int32_t kNormal = 0, kAutoReduce = 1, kUser = 2;

void Place(qs_intersection& q, double x, double y, double z, double mean_cos, std::int32_t tag) {
  q = qs_intersection{};
  q.pos[0] = x;
  q.pos[1] = y;
  q.pos[2] = z;
  q.mean_cos = mean_cos;
  q.amb[0] = tag;
}

// x + d rounded so that the difference taken from x is d at least.
double Apart(double x, double d) {
  double p = x + d;
  while (p - x < d) p = std::nextafter(p, 1e300);
  return p;
}

TEST(DuplicateIntersections, PositionsWithinATenthOfAMillimetreCountAsOne) {
  auto c = OtfContext();
  qs_intersection* t = c->tables.qs_table.get();
  const double x = 4000000.0, y = 700000.0, z = 4900000.0;
  const double x_apart = Apart(x, 0.0001);
  Place(t[0], x, y, z, 1.0, 0);
  Place(t[1], x + 0.00009, y - 0.00009, z + 0.00009, 3.0, 1);  // the same point
  Place(t[2], x_apart, y, z, 0.5, 2);                          // another
  Place(t[3], x, y, z - 0.00005, 2.0, 3);                      // the first again
  Place(t[4], x, y, z + 0.00002, 0.1, 4);                      // and again, after a removal
  Place(t[5], x_apart, y + 0.00001, z, 0.2, 5);                // the other again
  c->tables.qs_count = 6;
  EXPECT_EQ(remove_duplicate_intersections(*c), 0);
  ASSERT_EQ(c->tables.qs_count, 2);
  EXPECT_EQ(t[0].amb[0], 0);
  EXPECT_EQ(t[0].mean_cos, 3.0);  // the larger sum kept
  EXPECT_EQ(t[1].amb[0], 2);
  EXPECT_EQ(t[1].mean_cos, 0.5);
  EXPECT_EQ(reports().Count("  2 out of 6 intersections unique"), 1);
}

TEST(DuplicateIntersections, AnEmptyTableIsAnInternalError) {
  auto c = OtfContext();
  c->tables.qs_count = 0;
  EXPECT_EQ(remove_duplicate_intersections(*c), 1);
  EXPECT_EQ(reports().Count("Internal error: No structures after removal"), 1);
  EXPECT_STREQ(GetLastErrorText(), "Internal error: No structures after removal");
}

TEST(FixedCube, SizeByModeFrequencyAndDataSet) {
  struct Case {
    std::int32_t mode;
    std::int32_t dual;
    std::int32_t sats;
    double span;  // s
    double cube;  // m
  };
  const Case cases[] = {
      {kNormal, 1, 8, 7200.0, 1.25},      {kNormal, 0, 8, 7200.0, 0.75},
      {kAutoReduce, 0, 4, 2700.0, 0.75},  {kAutoReduce, 0, 4, 2700.5, 0.375},
      {kAutoReduce, 1, 4, 2700.5, 0.625}, {kAutoReduce, 0, 5, 2700.5, 0.75},
      {kAutoReduce, 0, 5, 3600.0, 0.75},  {kAutoReduce, 0, 5, 3600.5, 0.375},
      {kAutoReduce, 1, 9, 3601.0, 0.625}, {kUser, 0, 4, 9000.0, 0.5},
      {kUser, 1, 4, 9000.0, 1.75},
  };
  auto c = OtfContext();
  c->settings.fix_cube.values[0] = 0.5;
  c->settings.fix_cube.values[1] = 1.75;
  for (const Case& k : cases) {
    c->settings.fix_cube.mode = k.mode;
    c->fixed.data_set.sat_count = k.sats;
    c->fixed.data_set.span = k.span;
    EXPECT_DOUBLE_EQ(fixed_cube_size(*c, k.dual), k.cube)
        << k.mode << " " << k.dual << " " << k.sats << " " << k.span;
  }
}

TEST(FixedCubeSearch, NeedsFourSatellitesInTheDataSet) {
  StaticEpoch e = MakeStaticEpoch(5, 0.1);
  LegacyContext& c = *e.context;
  c.fixed.data_set.prns[3] = 0;  // three PRNs left
  c.otf.kar_cube = 0.8;
  EXPECT_EQ(fixed_cube_search(c, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Warning: Fixed solution failed, must have 4 good satellites");
  EXPECT_EQ(c.otf.kar_cube, 0.8);
}

void ExpectSearchSettings(const LegacyContext& c, double cube) {
  EXPECT_EQ(c.otf.kar_cube, cube);
  EXPECT_EQ(c.otf.first_stage_sats, 6);
  EXPECT_EQ(c.otf.rms_keep_tol, 0.15f);
  EXPECT_EQ(c.otf.rms_use_tol, 0.1f);
}

// The KAR settings the search borrows, to see them come back.
void KarSettings(LegacyContext& c) {
  c.otf.kar_cube = 0.8;
  c.otf.first_stage_sats = 6;
  c.otf.rms_keep_tol = 0.15f;
  c.otf.rms_use_tol = 0.1f;
}

// 2 m over L1 is an 11-cycle cube; 7 double differences make 11^7 nodes,
// beyond the search's bound of 10^7.
TEST(FixedCubeSearch, ACubeBeyondTheSearchBoundFindsNothing) {
  StaticEpoch e = MakeStaticEpoch(8, 0.1);
  LegacyContext& c = *e.context;
  KarSettings(c);
  c.settings.fix_cube.mode = kUser;
  c.settings.fix_cube.values[0] = 2.0;
  c.settings.verbose = 1;
  EXPECT_EQ(fixed_cube_search(c, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No intersections found for fixed solution");
  EXPECT_EQ(reports().Count("  Fixed solution cube size is 2.000 m"), 1);
  EXPECT_EQ(reports().Count("No intersections found, AMBIGUITY SEARCH aborted"), 1);
  EXPECT_EQ(c.tables.qs_count, 0);
  ExpectSearchSettings(c, 0.8);
}

// Single frequency, 6 satellites, the float position 0.17 m off: the
// 0.75 m cube holds the truth, found at its position.
TEST(FixedCubeSearch, FindsTheTruthAtTheFirstEpoch) {
  StaticEpoch e = MakeStaticEpoch(6, 0.1);
  LegacyContext& c = *e.context;
  KarSettings(c);
  c.tables.qs_table.get()[999].amb[0] = 77;  // left from an earlier search
  const std::int32_t r = fixed_cube_search(c, 0);
  const int truth = FindIntegers(c, e.integers);
  ASSERT_GE(truth, 0);
  const qs_intersection& q = c.tables.qs_table.get()[truth];
  EXPECT_NEAR(Dist(e.truth, q.pos), 0.0, 0.001);      // m
  EXPECT_LT(q.rms, 0.001);                            // cycles, noise-free
  EXPECT_EQ(c.tables.qs_table.get()[999].amb[0], 0);  // the table was cleared first
  EXPECT_EQ(c.otf.mode, 1);
  // The continuous record is set up for the candidates' least squares.
  EXPECT_EQ(r, 0) << GetLastErrorText();
  EXPECT_EQ(c.fixed.continuous.allocated, 1);
  EXPECT_EQ(c.fixed.continuous.phase_var, c.filter.var_phase);
  ExpectSearchSettings(c, 0.8);
}

TEST(FixedSearchPrns, GpsSatellitesOtherThanTheBase) {
  auto c = OtfContext();
  const std::uint32_t list[] = {7, 3, 40, 12, 33, 5};
  std::copy(std::begin(list), std::end(list), c->lists.dd_prn_list);
  c->lists.state_count = 6;
  std::int32_t prns[kListEntries];
  ASSERT_EQ(fixed_search_prns(*c, 7, prns), 3);
  EXPECT_EQ(prns[0], 3);
  EXPECT_EQ(prns[1], 12);
  EXPECT_EQ(prns[2], 5);
}

}  // namespace
}  // namespace legacy_test
