// Comb sort of records by a typed key.
#include "gnss/math/record_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Sorts small arrays by one typed field at a time and checks the resulting order. Records start
// zeroed and numbered, a test fills in the keys it needs, and the sorted ids then show where each
// record came from. The helper hands the sorter the first record and a field inside it, which
// together locate the key. The last test sorts plain integers instead, with a swap callback that
// reports through globals.
struct Rec {
  char name[12];
  std::uint8_t u8;
  std::int8_t i8;
  std::uint16_t u16;
  std::uint32_t u32;
  float f;
  double d;
  int id;  // original position
};

std::vector<Rec> Make(int count) {
  std::vector<Rec> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::memset(&v[static_cast<std::size_t>(i)], 0, sizeof(Rec));
    v[static_cast<std::size_t>(i)].id = i;
  }
  return v;
}

std::vector<int> Ids(const std::vector<Rec>& v) {
  std::vector<int> ids;
  for (const Rec& r : v) ids.push_back(r.id);
  return ids;
}

// The field must lie inside v[0], the sample record passed to Setup; a pointer into another copy
// of the vector would give a wrong key position. The default last index of 1000 lies beyond these
// arrays and relies on Sort clamping it.
void SortBy(std::vector<Rec>& v, const void* field, int type, int ascending, int first = 0,
            int last = 1000) {
  CRecordSort sorter;
  ASSERT_NE(sorter.Setup(v.data(), static_cast<int>(v.size()), sizeof(Rec), &v[0], field, type),
            nullptr);
  sorter.Sort(ascending, first, last);
}

TEST(CRecordSort, IntegerKeysSignedAndUnsigned) {
  // The high bit decides: unsigned types put 0x80.. last, signed ones first.
  auto v = Make(3);
  // As unsigned bytes the keys are 128, 127 and 1, giving ids 2, 1, 0. As signed bytes 0x80 is
  // -128, so record 0 moves to the front: 0, 2, 1. The wider fields repeat the pattern.
  v[0].u8 = 0x80, v[1].u8 = 0x7F, v[2].u8 = 0x01;
  v[0].u16 = 0x8000, v[1].u16 = 0x7FFF, v[2].u16 = 0x0001;
  v[0].u32 = 0x80000000u, v[1].u32 = 0x7FFFFFFFu, v[2].u32 = 1u;
  struct Case {
    int type;
    std::size_t offset;
    std::vector<int> ascending;
  };
  const Case cases[] = {
      {1, offsetof(Rec, u8), {2, 1, 0}},  {5, offsetof(Rec, u8), {0, 2, 1}},
      {2, offsetof(Rec, u16), {2, 1, 0}}, {6, offsetof(Rec, u16), {0, 2, 1}},
      {3, offsetof(Rec, u32), {2, 1, 0}}, {4, offsetof(Rec, u32), {2, 1, 0}},
      {7, offsetof(Rec, u32), {0, 2, 1}}, {8, offsetof(Rec, u32), {0, 2, 1}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.type);
    auto w = v;
    // The base is taken from the copy w, because SortBy sorts w. It stays valid for the second
    // call, since sorting happens in place.
    const char* base = reinterpret_cast<const char*>(&w[0]);
    SortBy(w, base + tc.offset, tc.type, 1);
    EXPECT_EQ(Ids(w), tc.ascending);
    // This run starts from the ascending result. The keys are distinct, so the descending order
    // must be its exact reverse.
    SortBy(w, base + tc.offset, tc.type, 0);
    EXPECT_EQ(Ids(w), std::vector<int>(tc.ascending.rbegin(), tc.ascending.rend()));
  }
}

TEST(CRecordSort, FloatingKeysPutNotANumberLowest) {
  auto v = Make(4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[4] = {2.5, nan, -1.0, 1e-300};
  for (int i = 0; i < 4; ++i) {
    v[static_cast<std::size_t>(i)].d = values[i];
    v[static_cast<std::size_t>(i)].f = static_cast<float>(values[i]);
  }
  auto w = v;
  SortBy(w, &w[0].d, 10, 1);
  EXPECT_EQ(Ids(w), (std::vector<int>{1, 2, 3, 0}));
  // Starting again from the unsorted copy keeps the float run from passing on the order left by
  // the double run.
  w = v;
  SortBy(w, &w[0].f, 9, 1);  // 1e-300 becomes 0.0f, still above -1
  EXPECT_EQ(Ids(w), (std::vector<int>{1, 2, 3, 0}));
}

TEST(CRecordSort, TextKeysIgnoreCaseAndStayInsideTheRecord) {
  auto v = Make(4);
  std::strcpy(v[0].name, "ABD");
  std::strcpy(v[1].name, "abc");
  std::strcpy(v[2].name, "Ab");
  // All twelve bytes are filled with memcpy; strcpy would put a terminator into the next field.
  // The comparison has to stop at the field's or record's end by itself.
  std::memcpy(v[3].name, "ZZZZZZZZZZZZ", 12);  // no terminator inside the field
  SortBy(v, &v[0].name, 11, 1);
  EXPECT_EQ(Ids(v), (std::vector<int>{2, 1, 0, 3}));

  CRecordSort sorter;
  Rec a{}, b{};
  std::strcpy(a.name, "Abc");
  std::strcpy(b.name, "abc");
  ASSERT_NE(sorter.Setup(&a, 1, sizeof(Rec), &a, &a.name, 11), nullptr);
  EXPECT_EQ(sorter.CompareKeys(&a, &b), 0);
}

TEST(CRecordSort, IndexClampsAndRanges) {
  auto v = Make(5);
  const double keys[5] = {9, 4, 3, 2, 1};
  for (int i = 0; i < 5; ++i) v[static_cast<std::size_t>(i)].d = keys[i];
  auto w = v;
  // Only records 1 to 4 take part, with keys 4, 3, 2, 1, so their ids reverse. Record 0 holds the
  // largest key, 9, and would move to the end if the range were ignored.
  SortBy(w, &w[0].d, 10, 1, 1, 99);                      // last beyond the array: clamped
  EXPECT_EQ(Ids(w), (std::vector<int>{0, 4, 3, 2, 1}));  // record 0 stays first
  w = v;
  SortBy(w, &w[0].d, 10, 1, 2, 2);  // one record: nothing
  EXPECT_EQ(Ids(w), (std::vector<int>{0, 1, 2, 3, 4}));
  w = v;
  // A negative first index means the start, and a last index of -1 means the end of the array, not
  // an empty range.
  SortBy(w, &w[0].d, 10, 1, -3, -1);  // whole array
  EXPECT_EQ(Ids(w), (std::vector<int>{4, 3, 2, 1, 0}));
  w = v;
  SortBy(w, &w[0].d, 12, 1);  // unknown type: all equal, nothing moves
  EXPECT_EQ(Ids(w), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(CRecordSort, SetupRefusesAKeyOutsideTheRecord) {
  Rec r{};
  CRecordSort sorter;
  const char* base = reinterpret_cast<const char*>(&r);
  // A type 7 key is four bytes wide, so starting two bytes before the end of the record it would
  // run two bytes past it.
  EXPECT_EQ(sorter.Setup(&r, 1, sizeof(Rec), &r, base + sizeof(Rec) - 2, 7), nullptr);
  Rec pair[2] = {};
  EXPECT_EQ(sorter.Setup(pair, 2, sizeof(Rec), &pair[1], &pair[0].u8, 1), nullptr);  // before
  EXPECT_EQ(sorter.Setup(&r, -1, sizeof(Rec), &r, &r.d, 10), nullptr);
  EXPECT_NE(sorter.Setup(&r, 1, sizeof(Rec), &r, &r.d, 10), nullptr);
}

// The callback is a plain function without an object of its own, so it leaves its findings in
// globals.
std::vector<int> g_gaps;
std::uint32_t g_user = 0;
// With a callback set, the exchange is done here; without it the keys would stay unsorted. A gap
// is noted only when it differs from the last one, so repeated swaps at one gap give one entry.
void RecordGap(void* a, void* b, std::int32_t ia, std::int32_t ib, std::uint32_t user) {
  if (g_gaps.empty() || g_gaps.back() != ib - ia) g_gaps.push_back(ib - ia);
  g_user = user;
  int tmp;
  std::memcpy(&tmp, a, sizeof tmp);
  std::memcpy(a, b, sizeof tmp);
  std::memcpy(b, &tmp, sizeof tmp);
}

TEST(CRecordSort, TwelveRecordsRunTheGapsOfTheShrinkRule) {
  // 12 -> 9 (becomes 11) -> 8 -> 6 -> 4 -> 3 -> 2 -> 1, by trunc(gap / 1.3).
  // An order that needs a swap at every gap, so that the callback sees each.
  int keys[12] = {9, 12, 5, 2, 3, 4, 6, 11, 10, 7, 1, 8};
  CRecordSort sorter;
  ASSERT_NE(sorter.Setup(keys, 12, sizeof(int), &keys[0], &keys[0], 7), nullptr);
  sorter.SetSwapCallback(&RecordGap, 77u);
  // The list is global and must be empty before the sort. A gap at which nothing is swapped would
  // be missing from it, hence the chosen keys: at gap 11, for instance, 9 and 8 at the two ends
  // change places.
  g_gaps.clear();
  sorter.Sort(1, 0, 11);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(keys[i], i + 1);
  EXPECT_EQ(g_gaps, (std::vector<int>{11, 8, 6, 4, 3, 2, 1}));
  EXPECT_EQ(g_user, 77u);
}

}  // namespace
