// GPS seconds, weeks and folds across the week boundary, by hand.
#include "gnss/time/gps_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kWeek = 604800.0;

TEST(GpsSeconds, SplitAndJoinWithTheTenBitRule) {
  EXPECT_EQ(GpsSeconds(518400.0, 18), 1042 * kWeek + 518400.0);  // week 18 is 1042
  EXPECT_EQ(GpsSeconds(518400.0, 1042), 1042 * kWeek + 518400.0);
  EXPECT_EQ(GpsSeconds(432000.0, 2449), 2449 * kWeek + 432000.0);  // a full week stays
  // Exact week boundaries split into sow 0 of that week, for every week.
  for (int w = 500; w <= 4000; ++w) {
    ASSERT_EQ(GpsWeekOf(w * kWeek), w);
    ASSERT_EQ(SecondsOfWeek(w * kWeek), 0.0);
  }
  EXPECT_EQ(GpsWeekOf(2449 * kWeek + 604799.75), 2449);
  EXPECT_EQ(SecondsOfWeek(2449 * kWeek + 604799.75), 604799.75);
  EXPECT_EQ(GpsWeekOf(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(GpsWeekOf(1e300), 0);
}

TEST(GpsSecondsNearRef, TimesBesideTheReferenceWeek) {
  struct Case {
    double sow;
    int week;
    double reference;
    int expectedWeek;
  };
  const Case cases[] = {
      {604000.0, 1100, 1000.0, 1099},  // just before the boundary: previous week
      {1000.0, 1100, 604000.0, 1101},  // just after: next week
      {0.0, 1100, 0.0, 1101},          // reference 0.0 stands for the next week
      {5000.0, 1100, 300000.0, 1100},
      {600000.0, 1100, 300000.0, 1099},  // d = 300000 exactly: previous week
      {432000.0, 2449, 431000.0, 2449},
      {100.0, 76, 600000.0, 1101},  // ten-bit 76 is 1100
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(GpsSecondsNearRef(tc.sow, tc.week, tc.reference), tc.expectedWeek * kWeek + tc.sow)
        << tc.sow << " " << tc.week << " " << tc.reference;
  }
}

TEST(AdjustGpsWeek, MatchesTheWeekOfGpsSecondsNearRef) {
  EXPECT_EQ(AdjustGpsWeek(1100, 1000.0, 604000.0), 1099);
  EXPECT_EQ(AdjustGpsWeek(1100, 604000.0, 1000.0), 1101);
  EXPECT_EQ(AdjustGpsWeek(1100, 0.0, 0.0), 1101);
  EXPECT_EQ(AdjustGpsWeek(499, 0.0, 100.0), 1524);       // ten-bit 499 is 1523, then + 1
  EXPECT_EQ(AdjustGpsWeek(500, 1000.0, 604000.0), 499);  // a full week stays full
  for (int week : {76, 499, 500, 1023, 1024, 2048, 2449}) {
    for (double ref : {0.0, 1.0, 250000.0, 604799.0}) {
      for (double t : {0.0, 299999.0, 300001.0, 604799.0}) {
        EXPECT_EQ(AdjustGpsWeek(week, ref, t), GpsWeekOf(GpsSecondsNearRef(t, week, ref)))
            << week << " " << ref << " " << t;
      }
    }
  }
}

TEST(TimeDiffWeekWrap, FoldsBeyond500000) {
  EXPECT_EQ(TimeDiffWeekWrap(1000.0, 604000.0), 1800.0);
  EXPECT_EQ(TimeDiffWeekWrap(604000.0, 1000.0), -1800.0);
  EXPECT_EQ(TimeDiffWeekWrap(500000.0, 0.0), 500000.0);
  EXPECT_EQ(TimeDiffWeekWrap(0.0, 500000.0), -500000.0);
  EXPECT_EQ(TimeDiffWeekWrap(500001.0, 0.0), 500001.0 - kWeek);
  EXPECT_EQ(TimeDiffWeekWrap(10.0, 20.5), -10.5);
}

}  // namespace
