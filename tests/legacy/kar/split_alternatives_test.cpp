// Split alternatives: which integers a near-half mean records, the room of
// 61, and the table records made from them with their message.
#include "legacy/kar/split_alternatives.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {
namespace {

struct Pair {
  std::int32_t n1, n2;
};

struct RecordCase {
  double d1, d2;
  std::vector<Pair> expected;  // from N1 = 10, N2 = -4, tolerance 0.4
};

TEST(SplitAlternatives, RecordsTheNeighbourTowardsEachMean) {
  const RecordCase cases[] = {
      {0.45, 0.0, {{11, -4}}},
      {-0.45, 0.0, {{9, -4}}},
      {0.0, 0.41, {{10, -3}}},
      {0.1, -0.48, {{10, -5}}},
      {0.42, -0.45, {{11, -4}, {10, -5}, {11, -5}}},  // L1, L2, then both
      {-0.41, 0.49, {{9, -4}, {10, -3}, {9, -3}}},
      {0.4, -0.4, {}},  // at the tolerance: no split
      {0.2, 0.3, {}},
  };
  auto c = OtfContext();
  for (const RecordCase& k : cases) {
    split_set set{};
    record_split_alternatives(*c, &set, 2, 5, 17, 10, -4, k.d1, k.d2, 0.4);
    ASSERT_EQ(set.count, static_cast<std::int32_t>(k.expected.size())) << k.d1 << " " << k.d2;
    for (std::size_t i = 0; i < k.expected.size(); ++i) {
      const split_alternative& a = set.alt[i];
      EXPECT_EQ(a.candidate, 2);
      EXPECT_EQ(a.sat, 5);
      EXPECT_EQ(a.prn, 17);
      EXPECT_EQ(a.n1, k.expected[i].n1) << k.d1 << " " << k.d2 << " #" << i;
      EXPECT_EQ(a.n2, k.expected[i].n2) << k.d1 << " " << k.d2 << " #" << i;
    }
  }
}

TEST(SplitAlternatives, VerboseNamesTheNewIntegers) {
  auto c = OtfContext();
  c->settings.verbose = 1;
  split_set set{};
  record_split_alternatives(*c, &set, 0, 1, 12, 3, 8, -0.47, 0.46, 0.4);
  EXPECT_EQ(reports().Count("  New L1 ambiguity for PRN 12 is 2"), 1);
  EXPECT_EQ(reports().Count("  New L2 ambiguity for PRN 12 is 9"), 1);
}

// 20 satellites with both offsets fill 60 slots; the 21st has room for its
// L1 alternative only, and nothing more is recorded after that.
TEST(SplitAlternatives, AFullSetHoldsSixtyOne) {
  auto c = OtfContext();
  split_set set{};
  for (std::int32_t k = 0; k < 20; ++k) {
    record_split_alternatives(*c, &set, 0, k, k + 1, 0, 0, 0.45, 0.45, 0.4);
  }
  EXPECT_EQ(set.count, 60);
  record_split_alternatives(*c, &set, 1, 20, 21, 5, 6, -0.45, -0.45, 0.4);
  ASSERT_EQ(set.count, kMaxSplitAlternatives);
  EXPECT_EQ(set.alt[60].prn, 21);
  EXPECT_EQ(set.alt[60].n1, 4);
  EXPECT_EQ(set.alt[60].n2, 6);
  record_split_alternatives(*c, &set, 1, 21, 22, 5, 6, 0.45, 0.45, 0.4);
  EXPECT_EQ(set.count, kMaxSplitAlternatives);
}

// A table of `count` candidates, candidate i with amb[k] = 100 i + k and
// amb_l2[k] = -(100 i + k).
void FillTable(LegacyContext& c, std::int32_t count) {
  c.tables.qs_count = count;
  for (std::int32_t i = 0; i < count; ++i) {
    qs_intersection& q = c.tables.qs_table.get()[i];
    q = qs_intersection{};
    q.pos[0] = i;
    for (std::int32_t k = 0; k < kListEntries; ++k) {
      q.amb[k] = 100 * i + k;
      q.amb_l2[k] = -(100 * i + k);
    }
  }
}

void Add(split_set& set, std::int32_t candidate, std::int32_t sat, std::int32_t prn,
         std::int32_t n1, std::int32_t n2) {
  set.alt[set.count++] = split_alternative{candidate, sat, prn, n1, n2};
}

// Candidate 0: PRN 5 (sat 2) twice, PRN 7 (sat 3) once, PRN 9 (sat 4) three
// times: three groups. Candidate 1: PRN 5 once.
split_set ThreeGroups() {
  split_set set{};
  Add(set, 0, 2, 5, 3, -2);
  Add(set, 0, 2, 5, 2, -1);
  Add(set, 0, 3, 7, 4, -4);
  Add(set, 0, 4, 9, 5, -4);
  Add(set, 0, 4, 9, 4, -5);
  Add(set, 0, 4, 9, 5, -5);
  Add(set, 1, 2, 5, 101, -103);
  return set;
}

TEST(SplitRecords, OneCopyPerAlternativeAndPairsAcrossGroups) {
  auto c = OtfContext();
  c->settings.verbose = 1;
  FillTable(*c, 3);
  const split_set set = ThreeGroups();
  add_split_records(*c, &set);
  // Candidate 0: 6 copies, pairs 2 x 1 + 2 x 3 + 1 x 3 = 11; candidate 1: 1.
  ASSERT_EQ(c->tables.qs_count, 3 + 6 + 11 + 1);
  EXPECT_EQ(
      reports().Count("  Near 1/2 w/l ambiguites detected @ intersection 0 on PRN(s):  5, 7, 9"),
      1);
  EXPECT_EQ(reports().Count("  Near 1/2 w/l ambiguites detected @ intersection 1 on PRN(s):  5"),
            1);
  EXPECT_EQ(reports().log->CountStarting("  Near 1/2"), 2);  // candidate 2 has none
  const qs_intersection* t = c->tables.qs_table.get();
  // The single copies in order, only their satellite changed.
  EXPECT_EQ(t[3].amb[2], 3);
  EXPECT_EQ(t[3].amb_l2[2], -2);
  EXPECT_EQ(t[3].amb[3], 3);
  EXPECT_EQ(t[4].amb[2], 2);
  EXPECT_EQ(t[8].amb[4], 5);
  EXPECT_EQ(t[8].amb_l2[4], -5);
  EXPECT_EQ(t[8].pos[0], 0.0);
  // The first pair: PRN 5's first with PRN 7's; the last: PRN 7 with PRN 9's third.
  EXPECT_EQ(t[9].amb[2], 3);
  EXPECT_EQ(t[9].amb[3], 4);
  EXPECT_EQ(t[9].amb[4], 4);  // untouched
  EXPECT_EQ(t[19].amb[3], 4);
  EXPECT_EQ(t[19].amb[4], 5);
  EXPECT_EQ(t[19].amb_l2[4], -5);
  EXPECT_EQ(t[19].amb[2], 2);  // untouched
  EXPECT_EQ(reports().Count("SPLIT>>PRNi=5, Ni1=3, Ni2=-2, PRNj=7, Nj1=4, Nj2=-4"), 1);
  EXPECT_EQ(reports().log->CountStarting("SPLIT>>"), 11);
  // Candidate 1's copy comes after all of candidate 0's.
  EXPECT_EQ(t[20].amb[2], 101);
  EXPECT_EQ(t[20].amb_l2[2], -103);
  EXPECT_EQ(t[20].pos[0], 1.0);
}

// The single copies need the alternatives and the count below 1000; the
// pair copies stop once the count reaches 999.
TEST(SplitRecords, CopiesStopShortOfTheTablesEnd) {
  struct Case {
    std::int32_t count;
    std::int32_t after;
    int messages;
  };
  const Case cases[] = {
      {980, 998, 2},  // 6 copies, 11 pairs, then candidate 1's copy
      {990, 999, 1},  // 6 copies to 996, 3 of the pairs
      {993, 999, 1},  // 6 copies to 999, no pair
      {994, 999, 0},  // 6 + 994 = 1000: no copies and no message; 5 pairs
  };
  for (const Case& k : cases) {
    auto c = OtfContext();
    FillTable(*c, k.count);
    const split_set set = ThreeGroups();
    add_split_records(*c, &set);
    EXPECT_EQ(c->tables.qs_count, k.after) << k.count;
    EXPECT_EQ(reports().log->CountStarting("  Near 1/2"), k.messages) << k.count;
  }
}

}  // namespace
}  // namespace legacy_test
