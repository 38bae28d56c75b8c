// The search's continuation on hand-made epochs of known position and
// integers: all satellites of the first epoch, later epochs with their RMS
// pooled, satellites that leave and return, the widelane-to-L1 conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gnss/core/last_error.h"
#include "legacy/kar/otf_update.h"
#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {
namespace {

void ExpectTruth(const LegacyContext& c, const HandEpoch& e, int n) {
  const qs_intersection& best = c.tables.qs_table.get()[0];
  for (int i = 0; i < n; ++i) EXPECT_EQ(best.amb[i], e.integers[static_cast<std::size_t>(i)]) << i;
}

TEST(OtfUpdate, AllSatellitesThenLaterEpochsKeepTheTruthFirst) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(8, 0.04);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), 0);
  const std::int32_t first_count = c->tables.qs_count;
  ASSERT_EQ(update_first_struct(*c, &e.rec, 7, e.prns.data(), 0), 0);
  EXPECT_EQ(c->tables.qs_count, first_count);
  EXPECT_EQ(c->otf.dof, 4);
  EXPECT_EQ(c->otf.searched_count, 7);
  ExpectTruth(*c, e, 7);
  EXPECT_LT(c->tables.qs_table.get()[0].rms, 1e-4);

  // Later epochs: PRN 4 is gone at the middle one and back at the last.
  double dof = 4;
  for (int k = 1; k <= 3; ++k) {
    HandEpoch later = MakeEpoch(8, 0.03, kL1, 0.4 * k);
    std::vector<std::int32_t> seen = later.prns;
    if (k == 2) seen.erase(seen.begin() + 2);
    const std::int32_t n = static_cast<std::int32_t>(seen.size());
    ASSERT_EQ(update_otf_search(*c, &later.rec, n, seen.data()), 0);
    if (k == 2) {
      EXPECT_STREQ(GetLastErrorText(), "Warning: PRN 4 visible in first pass is not visible now");
    }
    dof += n - 3;
    EXPECT_EQ(c->otf.dof, static_cast<std::int32_t>(dof));
    EXPECT_EQ(c->otf.update_count, n);
    ExpectTruth(*c, later, 7);  // the searched order and the integers stay
    EXPECT_LT(c->tables.qs_table.get()[0].rms, 1e-4);
    EXPECT_LT(Dist(later.truth, c->tables.qs_table.get()[0].pos), 1e-3);
  }
}

// The pooled RMS: one candidate's RMS after a later epoch from its RMS
// before, the epoch's own weighted sum and the degrees of freedom.
TEST(OtfUpdate, PoolsTheRmsOverEpochs) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(7, 0.0);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 6, e.prns.data(), 0), 0);
  ASSERT_GE(c->tables.qs_count, 2);
  // A lone wrong candidate: the truth with one integer off by one.
  qs_intersection wrong = c->tables.qs_table.get()[0];
  wrong.amb[3] += 1;
  wrong.rms = 0.1;
  wrong.rms_sum = 0.1;
  c->tables.qs_table.get()[0] = wrong;
  c->tables.qs_count = 1;
  HandEpoch later = MakeEpoch(7, 0.0, kL1, 1.0);
  ASSERT_EQ(update_otf_search(*c, &later.rec, 6, later.prns.data()), 0);
  const qs_intersection& q = c->tables.qs_table.get()[0];
  // The same candidate alone at the later epoch, from no history.
  auto d = OtfContext();
  ASSERT_EQ(calc_NA(*d, &later.rec, 1, 6, later.prns.data()), 0);
  qs_intersection alone = wrong;
  alone.rms = 0.0;
  alone.rms_sum = 0.0;
  std::copy(later.rec.remote_pos, later.rec.remote_pos + 3, alone.pos);
  d->otf.dof = 0;
  ASSERT_EQ(
      resolve_intersection(*d, &later.rec, 0, 6, later.prns.data(), wrong.amb, nullptr, &alone), 0);
  const double q_epoch = alone.rms * alone.rms * 3;  // its own sum over 3 degrees of freedom
  EXPECT_GT(alone.rms, 0.05);
  EXPECT_NEAR(q.rms, std::sqrt((3 * 0.1 * 0.1 + q_epoch) / 6.0), 1e-9);
  EXPECT_NEAR(q.rms_sum, 0.1 + q.rms, 1e-12);
  EXPECT_EQ(c->otf.dof, 6);
}

TEST(OtfUpdate, RefusalsAndFewSatellites) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(7, 0.0);
  ASSERT_EQ(update_otf_search(*c, &e.rec, 6, e.prns.data()), -1);
  EXPECT_EQ(reports().Count("No matches found in first search, AMBIGUITY SEARCH aborted"), 1);
  ASSERT_EQ(update_first_struct(*c, &e.rec, 6, e.prns.data(), 0), -1);
  EXPECT_EQ(reports().Count("Error: Cannot update struct with no structures"), 1);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 6, e.prns.data(), 0), 0);
  const qs_intersection kept = c->tables.qs_table.get()[0];

  // Three of the searched satellites left: refused, table unchanged.
  HandEpoch later = MakeEpoch(7, 0.0, kL1, 0.5);
  ASSERT_EQ(update_otf_search(*c, &later.rec, 3, later.prns.data()), 1);
  EXPECT_EQ(reports().Count("Error: Current epoch has too few matching satellites"), 1);
  EXPECT_EQ(reports().Count("       Ambiguity search aborted"), 1);
  EXPECT_EQ(c->tables.qs_table.get()[0].rms, kept.rms);
  EXPECT_EQ(c->otf.dof, 3);
  // Four: one degree of freedom more.
  ASSERT_EQ(update_otf_search(*c, &later.rec, 4, later.prns.data()), 0);
  EXPECT_EQ(c->otf.dof, 4);
  // Another base.
  HandEpoch other = MakeEpoch(7, 0.0);
  ASSERT_EQ(set_otf_base(&other.rec, 3), 0);
  ASSERT_EQ(update_otf_search(*c, &other.rec, 6, other.prns.data()), -1);
  EXPECT_EQ(reports().Count("Error: Different base sat. KAR update failed"), 1);
  // A first epoch record of four satellites.
  HandEpoch small = MakeEpoch(4, 0.0);
  EXPECT_EQ(update_first_struct(*c, &small.rec, 3, small.prns.data(), 0), 1);
}

// Model 0 on a widelane record: a satellite without L2 adds nothing to the
// sum but counts in the degrees of freedom; no degrees of freedom: RMS 0.
TEST(OtfUpdate, ResolveWithoutL2AndWithoutRedundancy) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(6, 0.05, kOtfWideLane);
  std::vector<std::int32_t> n = e.integers;
  n[0] += 1;  // a wrong candidate, so the sum is not zero
  qs_intersection a{}, b{};
  std::copy(e.rec.remote_pos, e.rec.remote_pos + 3, a.pos);
  b = a;
  ASSERT_EQ(calc_NA(*c, &e.rec, 1, 5, e.prns.data()), 0);
  c->otf.dof = 0;
  ASSERT_EQ(resolve_intersection(*c, &e.rec, 0, 5, e.prns.data(), n.data(), nullptr, &a), 0);
  e.rec.sats[3].l2_missing = 1;
  ASSERT_EQ(calc_NA(*c, &e.rec, 1, 5, e.prns.data()), 0);
  ASSERT_EQ(resolve_intersection(*c, &e.rec, 0, 5, e.prns.data(), n.data(), nullptr, &b), 0);
  qs_intersection b2{};
  std::copy(e.rec.remote_pos, e.rec.remote_pos + 3, b2.pos);
  e.rec.sats[3].obs += 0.4;  // not read
  ASSERT_EQ(resolve_intersection(*c, &e.rec, 0, 5, e.prns.data(), n.data(), nullptr, &b2), 0);
  EXPECT_GT(a.rms, 0.0);
  EXPECT_GT(b.rms, 0.0);
  EXPECT_NE(a.rms, b.rms);
  EXPECT_NEAR(b2.rms, b.rms, 1e-12);

  e.rec.sats[3].l2_missing = 0;
  qs_intersection z{};
  std::copy(e.rec.remote_pos, e.rec.remote_pos + 3, z.pos);
  ASSERT_EQ(calc_NA(*c, &e.rec, 1, 3, e.prns.data()), 0);
  ASSERT_EQ(resolve_intersection(*c, &e.rec, 0, 3, e.prns.data(), n.data(), nullptr, &z), 0);
  EXPECT_EQ(z.rms, 0.0);
  std::int32_t missing[3] = {2, 3, 9};
  EXPECT_EQ(resolve_intersection(*c, &e.rec, 0, 3, missing, n.data(), nullptr, &z), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: missing satellite in otf list");
}

TEST(OtfUpdate, WidelaneToL1Conversion) {
  auto c = OtfContext();
  c->settings.verbose = 1;
  HandEpoch e = MakeEpoch(5, 0.0, kOtfWideLane);
  sat_meas_rec* m = c->tables.master_meas.get();
  sat_meas_rec* r = c->tables.remote_meas.get();
  // phi1 = (Mb - Rb) - Ms + Rs; 77/17 (Nw + phiw) - phi1.
  for (int prn = 1; prn <= 4; ++prn) m[prn].phase = r[prn].phase = 0.0;
  r[3].phase = 0.5;                         // phi1 0.5
  r[4].phase = -0.1;                        // phi1 -0.1
  e.rec.sats[1].obs = 0.0;                  // PRN 2: Nw 17 -> 77
  e.rec.sats[2].obs = 17.0 / 77.0 * 0.806;  // PRN 3: 77/17 * 10 + 0.806 - 0.5 = 45.600
  e.rec.sats[3].obs = 0.0;                  // PRN 4, no L2: 0
  e.rec.sats[3].l2_missing = 1;
  e.rec.sats[4].obs = 0.0;  // PRN 5: 77/17 * -2 = -9.059
  qs_intersection q{};
  q.amb[0] = 17, q.amb[1] = 10, q.amb[2] = 3, q.amb[3] = -2;
  const std::int32_t prns[4] = {2, 3, 4, 5};
  reports().log->Clear();
  EXPECT_EQ(convert_wl_to_l1(*c, &e.rec, 4, prns, &q, 1), 1);
  EXPECT_EQ(q.amb[0], 77);
  EXPECT_EQ(q.amb[1], 46);
  EXPECT_EQ(q.amb[2], 0);
  EXPECT_EQ(q.amb[3], -9);
  EXPECT_EQ(reports().log->CountStarting("  Possible problem converting LW amb. to L1 on PRN 3 ("),
            1);
  const std::int32_t bad[1] = {9};
  EXPECT_EQ(convert_wl_to_l1(*c, &e.rec, 1, bad, &q, 1), -1);
}

// A candidate of the ionospheric model after the widelane conversion on a
// widelane record of seven satellites: on it the DD L1 and L2 phases of
// integers N1 = 40 + 7 i and N2 = N1 - Nw, the widelane phase their
// difference; the candidate's L1 and L2 integers are both one off (as the
// ionosphere moves them on a long baseline), PRN 6 without an L2 integer.
struct WidelaneFirstPass {
  static constexpr std::int32_t kCount = 6;
  HandEpoch e = MakeEpoch(7, 0.0, kOtfWideLane);
  std::int32_t n1[kCount] = {};
  std::int32_t n2[kCount] = {};

  explicit WidelaneFirstPass(LegacyContext& c) {
    c.settings.use_l2 = 1;
    constexpr double kL2 = 299792458.0 / 1227600000.0;
    for (int i = 0; i < kCount; ++i) {
      otf_list_rec& s = e.rec.sats[i + 1];
      const double dd = -(s.obs + e.integers[static_cast<std::size_t>(i)]) * kOtfWideLane;
      n1[i] = 40 + 7 * i;
      n2[i] = n1[i] - e.integers[static_cast<std::size_t>(i)];
      s.dd_l1 = -dd / kL1 - n1[i];
      s.dd_l2 = -dd / kL2 - n2[i];
    }
    qs_intersection& q = c.tables.qs_table.get()[0];
    q = qs_intersection{};
    std::copy(e.truth.begin(), e.truth.end(), q.pos);
    for (int i = 0; i < kCount; ++i) {
      q.amb[i] = n1[i] + 1;
      q.amb_l2[i] = n2[i] + 1;
    }
    q.amb_l2[4] = 0;  // no L2 integer for PRN 6
    c.tables.qs_count = 1;
    std::copy(e.prns.begin(), e.prns.end(), c.otf.listed);
    c.otf.listed_count = kCount;
  }
};

// The first pass of the ionospheric model after the widelane conversion:
// the conversion's L1 and L2 integers keep their widelane. The L1 integers
// come again from the candidate's position; each L2 integer moves with its
// L1 integer, and a satellite without an L2 integer keeps none.
TEST(OtfUpdate, FirstPassKeepsTheConvertedWidelanes) {
  auto c = OtfContext();
  WidelaneFirstPass w(*c);
  ASSERT_EQ(update_first_struct(*c, &w.e.rec, w.kCount, w.e.prns.data(), 3), 0);
  const qs_intersection& q = c->tables.qs_table.get()[0];
  for (int i = 0; i < w.kCount; ++i) {
    EXPECT_EQ(q.amb[i], w.n1[i]) << w.e.prns[static_cast<std::size_t>(i)];
    EXPECT_EQ(q.amb_l2[i], i == 4 ? 0 : w.n2[i]) << w.e.prns[static_cast<std::size_t>(i)];
  }
}

constexpr const char* kOutOfRange =
    "Invalid ambiguity value detected in ambiguity search--Number out of range";
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinite = std::numeric_limits<double>::infinity();
// Beyond an i32 (2^31 = 2147483648) and values that are not numbers.
constexpr double kBeyondInt[] = {1.0e12, -1.0e12, kNotANumber, kInfinite, -kInfinite};

// A float ambiguity that no i32 holds is refused before it is rounded into
// one, as the first search refuses it: -1 with the search's text, no
// candidate integer taken from it.
TEST(OtfUpdate, AmbiguitiesBeyondAnIntegerAreRefused) {
  for (const double value : kBeyondInt) {
    SCOPED_TRACE(value);
    // The first pass with all satellites: PRN 7's phase, which the first
    // stage (five satellites) did not search.
    {
      auto c = OtfContext();
      HandEpoch e = MakeEpoch(8, 0.04);
      ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 5, e.prns.data(), 0), 0);
      e.rec.sats[6].obs = value;
      SetLastErrorText("");
      EXPECT_EQ(update_first_struct(*c, &e.rec, 7, e.prns.data(), 0), -1);
      EXPECT_STREQ(GetLastErrorText(), kOutOfRange);
    }
    // The widelane-to-L1 conversion: PRN 3's L1 phase at the remote.
    {
      auto c = OtfContext();
      HandEpoch e = MakeEpoch(5, 0.0, kOtfWideLane);
      c->tables.remote_meas.get()[3].phase = value;
      qs_intersection q{};
      q.amb[0] = 17, q.amb[1] = 10, q.amb[2] = 3, q.amb[3] = -2;
      const std::int32_t prns[4] = {2, 3, 4, 5};
      SetLastErrorText("");
      EXPECT_EQ(convert_wl_to_l1(*c, &e.rec, 4, prns, &q, 1), -1);
      EXPECT_STREQ(GetLastErrorText(), kOutOfRange);
      EXPECT_EQ(q.amb[1], 10);  // left as it was
    }
  }
  // An L2 integer that keeps its widelane beyond an i32: the L1 integer
  // of the record (40) minus a candidate's -2147483647 is 2^31 + 39.
  auto c = OtfContext();
  WidelaneFirstPass w(*c);
  c->tables.qs_table.get()[0].amb[0] = -2147483647;
  SetLastErrorText("");
  EXPECT_EQ(update_first_struct(*c, &w.e.rec, w.kCount, w.e.prns.data(), 3), -1);
  EXPECT_STREQ(GetLastErrorText(), kOutOfRange);
}

// The close forgets the inverted correlation; a second start searches as
// the first.
TEST(OtfUpdate, CloseAndRestartGiveTheSameSearch) {
  auto c = OtfContext();
  HandEpoch e = MakeEpoch(7, 0.05);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 6, e.prns.data(), 0), 0);
  const std::int32_t count = c->tables.qs_count;
  const qs_intersection first = c->tables.qs_table.get()[0];
  free_otf_search(*c);
  EXPECT_EQ(c->otf.weight_size, 0);
  EXPECT_EQ(c->otf_work.op.get(), nullptr);
  EXPECT_EQ(first_onthefly(*c, &e.rec, 1, 6, e.prns.data(), 0), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory");
  ASSERT_EQ(alloc_otf_search(*c), 0);
  ASSERT_EQ(first_onthefly(*c, &e.rec, 1, 6, e.prns.data(), 0), 0);
  EXPECT_EQ(c->tables.qs_count, count);
  EXPECT_EQ(c->tables.qs_table.get()[0].rms, first.rms);
  EXPECT_EQ(c->tables.qs_table.get()[0].pos[0], first.pos[0]);
}

}  // namespace
}  // namespace legacy_test
