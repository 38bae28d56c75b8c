// Ranges and overlaps on the circle of the week, by hand.
#include "gnss/time/time_range.h"

#include <gtest/gtest.h>

namespace {

// An end below the start means a range that runs over the week boundary: 600000 .. 3600 goes up to
// 604800 and on from 0, so 100 lies inside and 5000 does not. Swap exchanges the ends first, and
// only then does noWrap decide whether a backward range is empty.
TEST(IsTimeInRange, PlainWrappingSwappedAndNoWrap) {
  struct Case {
    double t, start, end;
    int swap, noWrap, expected;
  };
  const Case cases[] = {
      {100, 600000, 3600, 0, 0, 1},  // range over the week boundary
      {100, 600000, 3600, 0, 1, 0},  // no-wrap: plain, empty
      {5000, 600000, 3600, 0, 0, 0}, {600000, 600000, 3600, 0, 0, 1},  // ends count
      {200, 100, 300, 0, 0, 1},      {300, 100, 300, 0, 0, 1},
      {301, 100, 300, 0, 0, 0},      {200, 300, 100, 1, 0, 1},  // swapped into 100 .. 300
      {200, 100, 300, 1, 0, 0},  // swapped into 300 .. 100, which wraps
      {200, 100, 300, 1, 1, 0},  // swapped, no wrap: 300 .. 100 is empty
      {100, 100, 100, 0, 0, 1},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(IsTimeInRange(tc.t, tc.start, tc.end, tc.swap, tc.noWrap), tc.expected)
        << tc.t << " in " << tc.start << ".." << tc.end << " swap " << tc.swap << " nowrap "
        << tc.noWrap;
  }
}

// Full mode compares plain seconds and counts a shared end as an overlap (0 .. 10 with 10 .. 20
// gives 10 .. 10). The week-circle mode first drops whole weeks, so times from weeks 2449 and 2448
// can still overlap.
TEST(IntervalOverlap, FullTimesAndWeekCircle) {
  struct Case {
    const char* what;
    double as, ae, bs, be;
    int full;
    int expected;
    double os, oe;
  };
  // A backward interval counts as wrapping only when it starts late and ends early in the week.
  // Read as a circle, 300000 .. 1000 would share 500 .. 1000 with b, yet no overlap is expected.
  const Case cases[] = {
      {"full, overlapping", 1e9, 1e9 + 100, 1e9 + 50, 1e9 + 500, 1, 1, 1e9 + 50, 1e9 + 100},
      {"full, touching", 0, 10, 10, 20, 1, 1, 10, 10},
      {"full, apart", 0, 10, 11, 20, 1, 0, 0, 0},
      {"a wraps, b plain", 590000, 1000, 500, 2000, 0, 1, 500, 1000},
      {"a wraps from below 400000", 300000, 1000, 500, 2000, 0, 0, 0, 0},
      {"a wraps to beyond 200000", 590000, 250000, 500, 2000, 0, 0, 0, 0},
      {"both plain", 100, 300, 200, 400, 0, 1, 200, 300},
      {"both plain, apart", 100, 300, 301, 400, 0, 0, 0, 0},
      {"both wrap", 500000, 1000, 590000, 2000, 0, 1, 590000, 1000},
      {"plain in the gap", 5000, 6000, 590000, 1000, 0, 0, 0, 0},
      {"plain after b's end reaching b's start", 500000, 595000, 590000, 1000, 0, 1, 590000,
       595000},
      {"plain after b's end short of b's start", 500000, 590000, 590000, 1000, 0, 0, 0, 0},
      {"plain from before b's end", 100, 5000, 590000, 1000, 0, 1, 100, 1000},
      {"empty interval", 100, 100, 0, 1000, 0, 0, 0, 0},
      {"full seconds reduced to the week", 2449 * 604800.0 + 100, 2449 * 604800.0 + 300,
       2448 * 604800.0 + 200, 2448 * 604800.0 + 400, 0, 1, 200, 300},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    // No overlap here has an end at -1, so an output that was left alone can be told from one that
    // was written.
    double os = -1, oe = -1;
    EXPECT_EQ(IntervalOverlap(tc.as, tc.ae, tc.bs, tc.be, tc.full, &os, &oe), tc.expected);
    if (tc.expected == 1) {
      EXPECT_EQ(os, tc.os);
      EXPECT_EQ(oe, tc.oe);
    } else {
      EXPECT_EQ(os, -1.0);  // outputs written only on an overlap
      EXPECT_EQ(oe, -1.0);
    }
  }
  // Both outputs are optional; a caller that needs just the answer passes null.
  EXPECT_EQ(IntervalOverlap(100, 300, 200, 400, 0, nullptr, nullptr), 1);
}

}  // namespace
