// The on-the-fly search on hand-made epochs whose true position and
// integers are known, and its table operations on hand-made tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gnss/core/last_error.h"

#include "legacy/kar/otf_search.h"
#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {
namespace {

// Puts the std::array first, as Dist takes it; a distance is the same either way round.
double Dist3(const double* a, const std::array<double, 3>& b) { return Dist(b, a); }

TEST(OtfSearch, FindsTheTrueIntegersAndPositionFirst) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(6, 0.05);  // 5 double differences, float position 9 cm off
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), 0);
  const otf_search_state& o = c->otf;
  EXPECT_EQ(o.cube, 5);  // trunc(0.8 / 0.19029 + 0.6) = 4, widened
  // Five values on each of five levels, 5^5. The equal node counter below shows that the
  // enumeration ran to its end with no branch cut.
  EXPECT_EQ(o.total_nodes, 3125);
  EXPECT_EQ(o.node_counter, 3125);
  // Five double differences less the three position coordinates.
  EXPECT_EQ(o.dof, 2);
  EXPECT_EQ(o.searched_count, 5);
  EXPECT_EQ(o.listed_count, 5);
  ASSERT_GE(c->tables.qs_count, 1);
  const qs_intersection& best = c->tables.qs_table.get()[0];
  for (int i = 0; i < 5; ++i) EXPECT_EQ(best.amb[i], e.integers[static_cast<std::size_t>(i)]);
  EXPECT_LT(best.rms, 1e-4);
  EXPECT_LT(Dist3(best.pos, e.truth), 1e-3);
  // Callers take record 0 as the best candidate, so the table must come back in ascending RMS.
  for (int i = 1; i < c->tables.qs_count; ++i) {
    EXPECT_LE(c->tables.qs_table.get()[i - 1].rms, c->tables.qs_table.get()[i].rms);
    EXPECT_LT(c->tables.qs_table.get()[i].rms, 0.2);
  }
}

TEST(OtfSearch, CubeSizesInCycles) {
  // The size is trunc(cube / 0.19029 + 0.6), with an even result widened by one: 0.5 m gives
  // trunc(3.23) = 3, 0.38 m trunc(2.60) = 2 and so 3, 1.0 m trunc(5.86) = 5, 0.2 m trunc(1.65) =
  // 1, 0.76 m trunc(4.59) = 4 and so 5.
  struct Case {
    double cube_m;
    std::int32_t cycles;
  } cases[] = {{0.5, 3}, {0.38, 3}, {1.0, 5}, {0.2, 1}, {0.76, 5}};
  for (const Case& k : cases) {
    auto c = OtfContext();
    c->otf.kar_cube = k.cube_m;
    HandEpoch e = MakeEpoch(6, 0.0);
    first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 1);
    EXPECT_EQ(c->otf.cube, k.cycles) << k.cube_m;
    for (int i = 0; i < 5; ++i) {
      // An odd size leaves the same number of integers on both sides of the middle: 5 / 2 = 2
      // gives mid - 2 to mid + 2, five values.
      const auto half = k.cycles / 2;
      EXPECT_EQ(c->otf.amb_mid[i], e.integers[static_cast<std::size_t>(i)]);
      EXPECT_EQ(c->otf.amb_min[i], c->otf.amb_mid[i] - half);
      EXPECT_EQ(c->otf.amb_max[i], c->otf.amb_mid[i] + half);
    }
  }
}

// Three double differences: no redundancy, every candidate has RMS 0 and
// the table keeps the enumeration order (the last level fastest).
TEST(OtfSearch, EnumerationOrderOverThreeLevels) {
  auto c = OtfContext();
  // This comes to 3 cycles, so each level runs from one below its middle to one above it, and 3^3
  // = 27 candidates arise.
  c->otf.kar_cube = 0.5;
  HandEpoch e = MakeEpoch(4, 0.0);
  // Modes 1 and 2 both accept the four satellites that mode 0 refuses at the end of this test, and
  // both must give the same list.
  for (std::int32_t mode : {1, 2}) {
    ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 3, e.prns.data(), mode), 0);
    ASSERT_EQ(c->tables.qs_count, 27);
    int k = 0;
    // The loops count k up in the order the search enumerates: a = 0, b = 1, d = -1 is record 1 *
    // 9 + 2 * 3 + 0 = 15. As all RMS values are equal, a sort that moved equal records would break
    // this.
    for (int a = -1; a <= 1; ++a) {
      for (int b = -1; b <= 1; ++b) {
        for (int d = -1; d <= 1; ++d, ++k) {
          const qs_intersection& q = c->tables.qs_table.get()[k];
          EXPECT_EQ(q.rms, 0.0);
          EXPECT_EQ(q.amb[0], e.integers[0] + a);
          EXPECT_EQ(q.amb[1], e.integers[1] + b);
          EXPECT_EQ(q.amb[2], e.integers[2] + d);
        }
      }
    }
  }
  // KAR refuses four satellites.
  reports().log->Clear();
  EXPECT_EQ(first_onthefly(*c, &e.rec, 1, 3, e.prns.data(), 0), 1);
  EXPECT_EQ(reports().Count("Error: KAR will not work with less than 5 satellites"), 1);
}

// A full table: equal RMS values are never replaced (the first 1000
// enumerated stay); a smaller RMS replaces the worst, so what stays are the
// smallest.
TEST(OtfSearch, FullTableKeepsTheFirstOnEqualAndTheSmallestOtherwise) {
  auto c = OtfContext();
  c->otf.kar_cube = 2.0;  // 11 cycles: 1331 nodes of RMS 0
  HandEpoch e = MakeEpoch(4, 0.0);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 3, e.prns.data(), 1), 0);
  // The other 331 candidates meet a full table and are dropped, yet the warning is logged once and
  // not for each of them.
  EXPECT_EQ(c->tables.qs_count, 1000);
  EXPECT_EQ(reports().Count("Warning: ambiguity intersections full; may run slower"), 1);
  const qs_intersection& last = c->tables.qs_table.get()[999];  // 999 = 8 * 121 + 2 * 11 + 9
  // The place in the table reads as three base-11 digits, 8, 2 and 9, each the step above the
  // lowest integer of its level.
  EXPECT_EQ(last.amb[0], c->otf.amb_min[0] + 8);
  EXPECT_EQ(last.amb[1], c->otf.amb_min[1] + 2);
  EXPECT_EQ(last.amb[2], c->otf.amb_min[2] + 9);

  auto d = OtfContext();
  d->otf.rms_keep_tol = 1e9f;  // 3125 candidates, all kept until full
  HandEpoch f = MakeEpoch(6, 0.02);
  ASSERT_EQ(first_onthefly(*d, &f.rec, 1, 5, f.prns.data(), 0), 0);
  ASSERT_EQ(d->tables.qs_count, 1000);
  const double worst = d->tables.qs_table.get()[999].rms;
  // With the cube centred on them, the true integers are node 1562 of 0 to 3124, enumerated after
  // the table has filled. They can then get in only by replacing a worse record.
  EXPECT_EQ(d->tables.qs_table.get()[0].amb[0], f.integers[0]);
  // The second search below overwrites the table, so the integers and RMS values of the first are
  // copied out here.
  std::vector<std::array<std::int32_t, 5>> kept;
  std::vector<double> kept_rms;
  for (int i = 0; i < 1000; ++i) {
    const auto& a = d->tables.qs_table.get()[i].amb;
    kept.push_back({a[0], a[1], a[2], a[3], a[4]});
    kept_rms.push_back(d->tables.qs_table.get()[i].rms);
  }
  // Searched again with a tolerance just below the kept worst: what passes
  // is exactly the kept records below it.
  float tol = static_cast<float>(worst);
  // Conversion to float rounds to nearest and can land on or above the kept worst. One float step
  // towards zero brings the tolerance below it, so that the worst record fails the second search.
  if (static_cast<double>(tol) >= worst) tol = std::nextafter(tol, 0.0f);
  d->otf.rms_keep_tol = tol;
  ASSERT_EQ(first_onthefly(*d, &f.rec, 1, 5, f.prns.data(), 0), 0);
  // Several kept records can lie between the tolerance and the worst, so the expected number is
  // counted and not taken as 999.
  const auto below = std::count_if(kept_rms.begin(), kept_rms.end(),
                                   [&](double r) { return r < static_cast<double>(tol); });
  EXPECT_GT(below, 900);
  // Fewer than 1000 candidates pass this time, so the table never fills and nothing is replaced.
  // Had the first search lost a candidate with a small RMS, this count would be the larger one.
  EXPECT_EQ(d->tables.qs_count, below);
  for (int i = 0; i < d->tables.qs_count; ++i) {
    const auto& a = d->tables.qs_table.get()[i].amb;
    const std::array<std::int32_t, 5> key{a[0], a[1], a[2], a[3], a[4]};
    EXPECT_NE(std::find(kept.begin(), kept.end(), key), kept.end());
  }
}

TEST(OtfSearch, RefusesBadRecordsAndHugeCubes) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(6, 0.0);
  // Not the base first.
  EXPECT_EQ(first_onthefly(*c, &e.rec, 2, 5, e.prns.data(), 0), -1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Invalid base in first_onthefly()");
  // A NaN centre.
  HandEpoch n = MakeEpoch(6, 0.0);
  n.rec.sats[3].obs = std::nan("");
  EXPECT_EQ(first_onthefly(*c, &n.rec, 1, 5, n.prns.data(), 0), -1);
  EXPECT_STREQ(GetLastErrorText(),
               "Invalid ambiguity value detected in ambiguity search--Number out of range");
  // A finite centre can be refused too: 3.0e9 cycles is beyond the largest 32-bit integer,
  // 2,147,483,647, so no integer range can be built around it.
  n.rec.sats[3].obs = 3.0e9;
  EXPECT_EQ(first_onthefly(*c, &n.rec, 1, 5, n.prns.data(), 0), -1);
  // 27 cycles over 5 double differences: 14,348,907 nodes, refused unsearched.
  c->otf.kar_cube = 27.0 * kL1;
  reports().log->Clear();
  EXPECT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), 1);
  // The size is still set after the refusal: it is worked out first, trunc(27.6) = 27 and already
  // odd, and the node total is judged before the first node is visited.
  EXPECT_EQ(c->otf.cube, 27);
  EXPECT_EQ(c->otf.node_counter, 0);
  EXPECT_EQ(c->tables.qs_count, 0);
  EXPECT_EQ(reports().Count("No intersections found, AMBIGUITY SEARCH aborted"), 1);
  // A listed satellite the record lacks.
  c->otf.kar_cube = 0.8;
  // With the cube back at a size that can be searched, PRN 9 is what makes the call fail, as the
  // record of six satellites does not hold it.
  std::int32_t prns[5] = {2, 3, 4, 5, 9};
  EXPECT_EQ(first_onthefly(*c, &e.rec, 1, 5, prns, 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: missing satellite in otf list");
}

// With KAR_COV_L2 the range comes from the ambiguity variance: at most
// 3 cycles either side, floor..ceil for a tiny one, refused without one.
TEST(OtfSearch, CovarianceRange) {
  auto c = OtfContext();
  proc_settings& s = c->settings;
  s.kar_cov_l2 = {1, 3.0, 0.2};
  s.dual_frequency = 1;
  s.use_l2 = 1;
  HandEpoch e = MakeEpoch(6, 0.03);
  // The filter keeps the ambiguity of list place k at row and column 6 + k. Place 0 is the base,
  // which has none, so the variances below start at row 7.
  for (int k = 0; k < 6; ++k) c->lists.dd_prn_list[k] = static_cast<std::uint32_t>(k + 1);
  c->lists.state_count = 6;
  for (int k = 1; k < 6; ++k) c->matrices.P[6 + k][6 + k] = 1.0;  // sd 1 m
  // A deviation of 1 m is about 5.3 cycles of L1, so the limit of 3 cycles sets the range here and
  // not the variance.
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), 0);
  for (int i = 0; i < 5; ++i) {
    // Rounding outwards keeps the whole interval: a float value of 10.3 gives 7 to 14, eight
    // integers and not seven.
    EXPECT_EQ(c->otf.amb_min[i], static_cast<std::int32_t>(std::floor(c->otf.float_amb[i] - 3)));
    EXPECT_EQ(c->otf.amb_max[i], static_cast<std::int32_t>(std::ceil(c->otf.float_amb[i] + 3)));
  }
  // Without the offset only the deviation widens the range, and 1e-12 m^2 is a deviation of a
  // micrometre. What remains is the pair of integers around the float value, 10 and 11 for 10.3.
  s.kar_cov_l2.offset = 0.0;
  for (int k = 1; k < 6; ++k) c->matrices.P[6 + k][6 + k] = 1e-12;
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c->otf.amb_min[i], static_cast<std::int32_t>(std::floor(c->otf.float_amb[i])));
    EXPECT_EQ(c->otf.amb_max[i], static_cast<std::int32_t>(std::ceil(c->otf.float_amb[i])));
  }
  EXPECT_EQ(c->tables.qs_table.get()[0].amb[2], e.integers[2]);
  for (double bad : {0.0, -1.0, std::nan("")}) {
    // Row 9 belongs to list place 3, which is PRN 4 as the message names it. Zero, a negative
    // value and NaN must all be refused, as none gives a usable deviation.
    c->matrices.P[6 + 3][6 + 3] = bad;
    EXPECT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), -1);
    EXPECT_STREQ(GetLastErrorText(), "Missing ambiguity covariance for PRN 4");
  }
}

// A widelane satellite without L2: no row, no residual, still enumerated.
TEST(OtfSearch, WidelaneSatelliteWithoutL2) {
  auto c = OtfContext();
  c->otf.kar_cube = 3.0 * kOtfWideLane;
  HandEpoch e = MakeEpoch(7, 0.1, kOtfWideLane);
  e.rec.sats[2].l2_missing = 1;
  e.rec.sats[2].obs += 0.37;  // its observation is not used
  ASSERT_EQ(calc_NA(*c, &e.rec, 1, 6, e.prns.data()), 0);
  // Row 1 belongs to sats[2], because the base in sats[0] has no row. A row of zeros keeps the
  // satellite's observation, shifted by 0.37 above, out of the position.
  for (int a = 0; a < 3; ++a) EXPECT_EQ(c->otf_work.A[1][a], 0.0);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 6, e.prns.data(), 0), 0);
  // The satellite still multiplies the nodes: 3^6 = 729, where the other five alone would give 3^5
  // = 243.
  EXPECT_EQ(c->otf.node_counter, 729);
  // The three values of the satellite give the best three records, RMS equal.
  for (int r = 0; r < 3; ++r) {
    const qs_intersection& q = c->tables.qs_table.get()[r];
    for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(q.amb[i], e.integers[static_cast<std::size_t>(i)]);
    EXPECT_LT(q.rms, 1e-4);
    EXPECT_LT(Dist3(q.pos, e.truth), 1e-3);
  }
}

TEST(OtfSearch, IonoFromAmbiguities) {
  auto c = OtfContext();
  const double f1 = 1575420000.0, f2 = 1227600000.0, cl = 299792458.0;
  // I = f2^2 / (f1^2 - f2^2) (-(N1 + phi1) c / f1): phi1 for a chosen I.
  const auto phi1_for = [&](double iono) {
    return -iono * (f1 * f1 - f2 * f2) / (f2 * f2) * f1 / cl;
  };
  EXPECT_NEAR(iono_from_amb(*c, 5, phi1_for(4.0), 0.0, 0, 0), 4.0, 1e-9);
  EXPECT_NEAR(iono_from_amb(*c, 5, phi1_for(-5.0) + 0.0, 0.0, 0, 0), -5.0, 1e-9);
  // A delay larger than 5 m comes back as 0, while the -5.0 m of the line before is still
  // returned.
  EXPECT_EQ(iono_from_amb(*c, 5, phi1_for(5.000001), 0.0, 0, 0), 0.0);
  // The L2 term: N2 + phi2 of 1 cycle is f2^2/(f1^2-f2^2) c/f2 m.
  EXPECT_NEAR(iono_from_amb(*c, 5, 0.0, 0.25, 0, 0) + iono_from_amb(*c, 5, 0.0, -0.25, 0, 0), 0.0,
              1e-12);
  // N2 + phi2 is 1.5 cycles here. One f2 cancels between the factor and the wavelength c / f2, and
  // 1.546 x 0.2442 m x 1.5 gives about 0.566 m.
  EXPECT_NEAR(iono_from_amb(*c, 5, 0.0, 0.5, 0, 1), 1.5 * f2 / (f1 * f1 - f2 * f2) * cl, 1e-9);
}

TEST(OtfSearch, WidelaneToL1RoundsHalfAway) {
  auto c = OtfContext();
  // f1 / (f1 - f2) = 77 / 17.
  struct Case {
    std::int32_t nw;
    double wl, l1;
    std::int32_t n1;
  } cases[] = {{0, 0.0, -2.5, 3},  {0, 0.0, 2.5, -3}, {0, 0.0, -7.5, 8},
               {17, 0.0, 0.0, 77}, {0, 0.5, 0.0, 2},  {0, -0.5, 0.0, -2}};
  // The expected integer is (nw + wl) x 77 / 17 - l1, rounded: 17 widelane cycles give 77, half a
  // cycle gives 2.26 and so 2. The ties 2.5 to 3 and -2.5 to -3 rule out rounding to even and
  // rounding half up.
  for (const Case& k : cases) {
    // No case expects 99, so a call that left the output unwritten would show.
    std::int32_t n1 = 99;
    EXPECT_EQ(wl_to_l1_amb(*c, 3, k.l1, k.wl, k.nw, &n1), 0);
    EXPECT_EQ(n1, k.n1) << k.nw << " " << k.wl << " " << k.l1;
  }
}

// Each key row holds the RMS, the mean cosine and the float distance of one record. A record also
// carries its starting place in amb[0], from which Order reads the permutation a sort has made.
void SetTable(LegacyContext& c, const std::vector<std::array<double, 3>>& keys) {
  c.tables.qs_count = static_cast<std::int32_t>(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    qs_intersection& q = c.tables.qs_table.get()[i];
    q = qs_intersection{};
    q.rms = q.rms_sum = keys[i][0];
    q.mean_cos = keys[i][1];
    q.float_distance = keys[i][2];
    q.amb[0] = static_cast<std::int32_t>(i);  // the original place
  }
}

std::vector<std::int32_t> Order(const LegacyContext& c) {
  std::vector<std::int32_t> order;
  for (int i = 0; i < c.tables.qs_count; ++i) order.push_back(c.tables.qs_table.get()[i].amb[0]);
  return order;
}

TEST(OtfSearch, SortsAndRmsFromSum) {
  auto c = OtfContext();
  SetTable(*c, {{0.3, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}, {0.1, 0, 0}, {0.05, 0, 0}});
  sort_intersections(*c);
  // Traced by hand through the gaps 3, 2, 1, 1: the equal pair (1, 3)
  // crosses over, a comb sort is not stable.
  const std::vector<std::int32_t> ascending{4, 3, 1, 2, 0};
  // The places after each pass: gap 3 gives 3 4 2 0 1, gap 2 gives 3 4 1 0 2, the first gap of 1
  // gives 4 3 1 2 0, and the last pass swaps nothing.
  EXPECT_EQ(Order(*c), ascending);
  // All keys equal: nothing moves; a single record or none: nothing to do.
  std::vector<std::array<double, 3>> equal(13, {0.1, 0.5, 2.0});
  SetTable(*c, equal);
  // A comparison that swapped on equal keys would show here under any of the three sort keys.
  for (std::int32_t key : {0, 1, 2}) sort_qs_table(*c, key);
  sort_intersections(*c);
  std::vector<std::int32_t> same(13);
  for (int i = 0; i < 13; ++i) same[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(Order(*c), same);
  SetTable(*c, {{0.3, 0.2, 5.0}, {0.1, 0.9, 1.0}, {0.2, 0.4, 1.0}, {0.4, 0.1, 0.5}});
  sort_qs_table(*c, 0);
  EXPECT_EQ(Order(*c), (std::vector<std::int32_t>{1, 2, 0, 3}));
  // Key 1 puts the largest mean cosine first: 0.9, 0.4, 0.2, 0.1.
  sort_qs_table(*c, 1);
  EXPECT_EQ(Order(*c), (std::vector<std::int32_t>{1, 2, 0, 3}));
  sort_qs_table(*c, 2);  // 0.5, then the two at 1.0 by descending mean cosine, then 5.0
  EXPECT_EQ(Order(*c), (std::vector<std::int32_t>{3, 1, 2, 0}));

  SetTable(*c, {{0, 0, 0}, {0, 0, 0}});
  c->tables.qs_table.get()[0].sum = 0.08;
  c->tables.qs_table.get()[1].sum = 0.0;
  c->otf.weighted_dof = 2.0;
  // The RMS is the root of the sum over the weighted degrees of freedom, sqrt(0.08 / 2) = 0.2, and
  // a sum of zero gives exactly zero.
  rms_from_sum(*c);
  EXPECT_DOUBLE_EQ(c->tables.qs_table.get()[0].rms, 0.2);
  EXPECT_EQ(c->tables.qs_table.get()[1].rms, 0.0);
}

std::string ReadAll(std::FILE* f) {
  // C requires a repositioning between writing to a stream and reading from it, which the rewind
  // provides. Reading on to the end of the file then lets the next listing be written straight
  // after.
  std::rewind(f);
  std::string text;
  char buf[512];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

TEST(OtfSearch, ListingText) {
  auto c = OtfContext();
  c->files.solution.reset(std::tmpfile());
  ASSERT_NE(c->files.solution, nullptr);
  c->remote.antenna_height = 1.5f;
  c->lists.dd_prn_list[0] = 9;
  otf_search_state& o = c->otf;
  o.listed_count = 3;
  o.listed[0] = 4, o.listed[1] = 12, o.listed[2] = 40;
  // The records differ in which of the mean cosine and the float distance is not zero, and each
  // prints in a line form of its own.
  SetTable(*c, {{0.0123, 0, 0}, {0.25, 0, 3.25}, {0, 0.75, 0}});
  qs_intersection* t = c->tables.qs_table.get();
  for (int r = 0; r < 3; ++r) {
    t[r].pos[0] = kWgsA + 100.0;  // on the equator at longitude 0, 100 m up
    t[r].amb[0] = -5, t[r].amb[1] = 123456, t[r].amb[2] = 0;
  }
  // The first two values print halved, 0.250 and 0.150, with listing_count at 2 when the listing
  // is written; change_rms prints as it stands.
  t[2].rms_sum_copy = 0.5, t[2].rms_sum = 0.3, t[2].change_rms = 0.125;
  list_intersections(*c, 3, 1234.5);  // VERBOSE off: nothing written, still counted
  EXPECT_EQ(o.listing_count, 2);
  EXPECT_EQ(ReadAll(c->files.solution.get()), "");
  c->settings.verbose = 1;
  list_intersections(*c, 3, 1234.5);
  // No second heading comes from a call with zero records, and the two calls together raise the
  // count by one only.
  list_intersections(*c, 0, 1234.5);
  EXPECT_EQ(o.listing_count, 3);
  // The height printed is 98.5 m: 100 m less the antenna height of 1.5 m.
  const std::string pos = "  POS:   0  00  00.0000      0  00  00.0000       98.500\n";
  const std::string amb = "       -5   123456        0\n";
  EXPECT_EQ(ReadAll(c->files.solution.get()),
            "\n  GPS_TIME: 1234.5  NUM_SATS: 4  BASE_PRN: 9  PRN_LIST: 4, 12, 40 \n\n" + pos +
                "  RMS: 0.012   AMB:" + amb + pos + "  RMS: 0.250 DIST: 3.250 AMB:" + amb + pos +
                "  DRMS/RMS/SUM: 0.250 0.150/0.750  \nRMS: 0.125 " + amb + "\n\n\n\n\n");
}

TEST(OtfSearch, FillsTheEpochRecord) {
  auto c = OtfContext();
  sat_tables& t = c->tables;
  c->lists.state_count = 3;
  c->lists.dd_prn_list[0] = 7, c->lists.dd_prn_list[1] = 40, c->lists.dd_prn_list[2] = 3;
  // The slip words and the satellite position are made from the PRN, so a value copied from
  // another satellite's entry would show.
  auto set = [&](std::int32_t prn, double mp, double rp, double ml2, double rl2) {
    t.master_meas.get()[prn].phase = mp, t.remote_meas.get()[prn].phase = rp;
    t.master_meas.get()[prn].l2_phase = ml2, t.remote_meas.get()[prn].l2_phase = rl2;
    t.channels.get()[prn].slip_count = static_cast<std::uint32_t>(prn);
    t.channels.get()[prn].l2_slip_count = static_cast<std::uint32_t>(prn + 100);
    t.remote_sats.get()[prn].pos[0] = prn * 1000.0;
  };
  set(7, 100.0, 10.0, 50.0, 4.0);
  set(40, 300.0, 20.0, 0.0, 9.0);  // no L2 at the master
  set(3, 250.0, 30.0, 70.0, 6.0);
  c->master.pos[0] = 1000.0;
  otf_epoch_rec r{};
  ASSERT_EQ(fill_otf_list(*c, 0, 7, 1000.0, 3000.0, 0.0, &r), 0);
  EXPECT_EQ(r.wavelength, kL1);
  EXPECT_EQ(r.num_sats, 3);
  EXPECT_EQ(r.num_gps, 2);
  EXPECT_DOUBLE_EQ(r.distance_km, 3.0);
  EXPECT_DOUBLE_EQ(r.dist_weight, 1.0 / 36.0);
  EXPECT_EQ(r.sats[0].prn, 7);
  EXPECT_EQ(r.sats[0].obs, 0.0);
  // Single differences are remote minus master, 10 - 100 = -90. For PRN 40 that is 20 - 300 =
  // -280, and against the base -280 + 90 = -190.
  EXPECT_EQ(r.sats[0].sd, -90.0);
  EXPECT_EQ(r.sats[1].prn, 40);
  EXPECT_EQ(r.sats[1].sd, -280.0);
  EXPECT_EQ(r.sats[1].obs, -190.0);
  EXPECT_EQ(r.sats[1].dd_l1, -190.0);
  EXPECT_EQ(r.sats[1].slip_count, 40u);
  EXPECT_EQ(r.sats[1].l2_slip_count, 140u);
  EXPECT_EQ(r.sats[1].remote_pos[0], 40000.0);
  EXPECT_EQ(r.sats[2].obs, -130.0);
  // PRN 40 has no L2 at the master, but the flag stays down as long as the record is filled for L1
  // alone.
  EXPECT_EQ(r.sats[1].l2_missing, 0);

  ASSERT_EQ(fill_otf_list(*c, 1, 7, 1000.0, 3000.0, 0.0, &r), 0);
  EXPECT_EQ(r.wavelength, kOtfWideLane);
  EXPECT_EQ(r.sats[1].l2_missing, 1);
  EXPECT_EQ(r.sats[1].dd_l2, 0.0);
  EXPECT_EQ(r.sats[1].dd_l1, -190.0);
  EXPECT_EQ(r.sats[2].l2_missing, 0);
  // The widelane observation is the L1 double difference less the L2 one. L2 gives (6 - 70) - (4 -
  // 50) = -18, so -130 + 18 = -112.
  EXPECT_EQ(r.sats[2].obs, -112.0);
  EXPECT_EQ(r.sats[2].dd_l2, -18.0);
  EXPECT_EQ(r.sats[2].dd_l1, -130.0);

  // Another base: the observations against it.
  ASSERT_EQ(set_otf_base(&r, 3), 0);
  // The old and new base change places and PRN 40 stays in the middle. The observations are formed
  // again from the stored single differences.
  EXPECT_EQ(r.sats[0].prn, 3);
  EXPECT_EQ(r.sats[2].prn, 7);
  EXPECT_EQ(r.sats[2].obs, r.sats[2].sd - r.sats[0].sd);
  EXPECT_EQ(r.sats[1].obs, r.sats[1].sd - r.sats[0].sd);
  EXPECT_EQ(set_otf_base(&r, 5), 1);

  EXPECT_EQ(fill_otf_list(*c, 0, 5, 1000.0, 3000.0, 0.0, &r), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Error in otf filling");
  // The base is a listed satellite again, so it is the zero PRN within the three listed states
  // that makes this call fail.
  c->lists.dd_prn_list[2] = 0;
  EXPECT_EQ(fill_otf_list(*c, 0, 7, 1000.0, 3000.0, 0.0, &r), 1);
}

}  // namespace
}  // namespace legacy_test
