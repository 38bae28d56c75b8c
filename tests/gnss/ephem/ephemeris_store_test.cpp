// The store in memory: storing and duplicates, nearest-record lookups with
// their windows and caches, week repair, time span and listings.
//
// Keys are hand-computed: a GPS record of week W and TOE T (T >= 3600) has
// the key W x 604800 + T - 3600 full GPS seconds; a TOE of 0 has the key
// (W + 1) x 604800 - 3600.
#include "gnss/ephem/ephemeris_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/gnss/ephem/epp_fixture.h"

namespace {

using ephem_test::CountMessages;
using ephem_test::EphemerisTest;
using ephem_test::HasMessage;
using ephem_test::MakeGps;
using ephem_test::Messages;

constexpr double kWeek2449 = 2449.0 * 604800.0;  // full GPS seconds at the start of week 2449
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using StoreTest = EphemerisTest;

TEST_F(StoreTest, AddGpsEphRefusesBadRecordsAndDuplicates) {
  EXPECT_EQ(store_.AddGpsEph(MakeGps(0, 2449, 7200)), 1);
  EXPECT_STREQ(store_.MessageText(), "Warning: Invalid GPS PRN 0--Ephemeris record ignored");
  EXPECT_EQ(store_.AddGpsEph(MakeGps(33, 2449, 7200)), 1);
  EXPECT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200, 4499.9)), 1);
  EXPECT_STREQ(store_.MessageText(),
               "Warning: Possible bad ephemeris record for PRN 5 (ROOTA=4499.9)");
  EXPECT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200, kNaN)), 1);  // NaN is no sqrt(a)

  EXPECT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200)), 0);
  EXPECT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200)), -1);
  EXPECT_STREQ(store_.MessageText(), "Duplicate ephmeris");
  EXPECT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 14400)), 0);
  EXPECT_EQ(store_.AddGpsEph(MakeGps(6, 2449, 7200)), 0);
  EXPECT_EQ(store_.GpsCount(), 3);
  EXPECT_TRUE(Messages().empty());  // storing reports through the text only

  // A GLONASS record needs the week of a GPS record read before it.
  GlnEphRecord gln{};
  gln.slot = 40;
  EXPECT_EQ(store_.AddGlnEph(gln), 1);
  EXPECT_STREQ(store_.MessageText(),
               "Warning: Missing GPS week number, GLONASS PRN 40 cannot be added");
  gln.slot = 72;
  EXPECT_EQ(store_.AddGlnEph(gln), 1);
  EXPECT_STREQ(store_.MessageText(), "Warning: Invalid GLONASS PRN 72--Ephemeris record ignored");
}

TEST_F(StoreTest, FindGpsEphWindows) {
  // One record of PRN 5, week 2449, TOE 432000: key = 2449 x 604800 + 428400,
  // reference 428400 s of week. PRN 6 has a record at TOE 3600 (reference 0).
  struct Case {
    int prn;
    double time;
    int week;
    bool found;
    const char* text;  // message text after a failure
  };
  const Case cases[] = {
      {5, 428400.0 + 14399.0, 2449, true, ""},
      {5, 428400.0 + 14399.9, 2449, true, ""},  // the request is cut to whole seconds
      {5, 428400.0 + 14400.0, 2449, false, "GPS Ephemeris records for PRN 5 are too far away"},
      {5, 428400.0 - 14399.0, 2449, true, ""},
      {5, 428400.0 - 14400.0, 2449, false, "GPS Ephemeris records for PRN 5 are too far away"},
      {5, 428400.0 + 14399.0, 2448, false, "GPS Ephemeris records for PRN 5 are too far away"},
      {5, 428400.0 + 14399.0, -1, true, ""},
      {5, 428400.0 + 14400.0, -1, false, "GPS Ephemeris records for PRN 5 are too far away"},
      // Ten-bit week 401 is week 1425, not 2449.
      {5, 428400.0, 401, false, "GPS Ephemeris records for PRN 5 are too far away"},
      // Without a week the distance 604000 - 0 folds to -800 s.
      {6, 604000.0, -1, true, ""},
      {7, 428400.0, 2449, false, "No GPS Ephemeris records found for PRN 7"},
      {5, kNaN, 2449, false, "GPS Ephemeris records for PRN 5 are too far away"},
      {5, 1e300, -1, false, "GPS Ephemeris records for PRN 5 are too far away"},
      {0, 428400.0, 2449, false, "PRN 0 out of range"},
      {33, 428400.0, 2449, false, "PRN 33 out of range"},
  };
  for (const Case& c : cases) {
    CEphemeris store;
    ASSERT_EQ(store.AddGpsEph(MakeGps(5, 2449, 432000)), 0);
    ASSERT_EQ(store.AddGpsEph(MakeGps(6, 2449, 3600)), 0);
    const GpsEphRecord* r = store.FindGpsEph(c.prn, c.time, c.week);
    SCOPED_TRACE(testing::Message() << "PRN " << c.prn << " at " << c.time << " week " << c.week);
    EXPECT_EQ(r != nullptr, c.found);
    if (r != nullptr) {
      EXPECT_EQ(r->prn, c.prn);
    }
    EXPECT_STREQ(store.MessageText(), c.text);
  }
}

TEST_F(StoreTest, FailedLookupReportedOncePerPrn) {
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 432000)), 0);
  EXPECT_EQ(store_.FindGpsEph(5, 100000.0, 2449), nullptr);
  EXPECT_EQ(store_.FindGpsEph(5, 100001.0, 2449), nullptr);
  EXPECT_EQ(store_.FindGpsEph(7, 100002.0, 2449), nullptr);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0].text, "GPS Ephemeris records for PRN 5 are too far away");
  EXPECT_EQ(Messages()[0].time, 100000.0);  // the time asked for
  EXPECT_EQ(Messages()[1].text, "No GPS Ephemeris records found for PRN 7");
  EXPECT_STREQ(store_.MessageText(), "No GPS Ephemeris records found for PRN 7");

  store_.ClearPrnCache(0);  // the counters stay
  EXPECT_EQ(store_.FindGpsEph(5, 100000.0, 2449), nullptr);
  EXPECT_EQ(Messages().size(), 2u);
  store_.ClearPrnCache(1);
  EXPECT_EQ(store_.FindGpsEph(5, 100000.0, 2449), nullptr);
  EXPECT_EQ(Messages().size(), 3u);
}

TEST_F(StoreTest, NearestRecordAndCache) {
  // PRN 5 at TOE 432000 and 439200: keys W + 428400 and W + 435600.
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 432000)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 439200)), 0);
  // Midway both lie 3600 s away: the earlier record wins.
  const GpsEphRecord* r = store_.FindGpsEph(5, 432000.0, 2449);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->toe, 432000);
  store_.ClearPrnCache(0);
  r = store_.FindGpsEph(5, 436000.0, 2449);  // 400 s from the second
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->toe, 439200);
  // The cached record answers while it lies within 4000 s, though the first
  // is nearer here (3300 s against 3900 s)...
  r = store_.FindGpsEph(5, 431700.0, 2449);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->toe, 439200);
  // ...and from 4000 s on the nearest record is sought again.
  r = store_.FindGpsEph(5, 431600.0, 2449);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->toe, 432000);
}

TEST_F(StoreTest, RecordsKeepTheirAddresses) {
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200)), 0);
  const GpsEphRecord* first = store_.FindGpsEph(5, 7200.0, 2449);
  ASSERT_NE(first, nullptr);
  // Many more records, the cached one's PRN included.
  for (int i = 1; i <= 2000; ++i)
    ASSERT_EQ(store_.AddGpsEph(MakeGps(1 + i % 32, 2449 + i / 32, 7200 + 14400 * (i % 8))), 0);
  EXPECT_EQ(store_.FindGpsEph(5, 7200.0, 2449), first);
  EXPECT_EQ(first->toe, 7200);
  EXPECT_EQ(first->week, 2449);
}

TEST_F(StoreTest, FreeingAListEmptiesItsCache) {
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200)), 0);
  ASSERT_NE(store_.FindGpsEph(5, 7200.0, 2449), nullptr);  // now cached
  store_.FreeGpsList();
  EXPECT_EQ(store_.GpsCount(), 0);
  EXPECT_EQ(store_.GpsList(), nullptr);
  EXPECT_EQ(store_.FindGpsEph(5, 7200.0, 2449), nullptr);
  EXPECT_STREQ(store_.MessageText(), "No GPS Ephemeris records found for PRN 5");
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200)), 0);  // no duplicate of a freed record
  EXPECT_EQ(store_.GpsCount(), 1);
}

TEST_F(StoreTest, GpsTimeSpan) {
  std::int32_t count = -1;
  double first = 0.0;
  double last = 0.0;
  store_.GetGpsTimeSpan(&count, &first, &last);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(first, -3600.0);
  EXPECT_EQ(last, 3600.0);

  // Keys W + 10800, W + 3600 and W + 604800 + 3600: first = smallest - 3600,
  // last = largest + 3600.
  ASSERT_EQ(store_.AddGpsEph(MakeGps(3, 2449, 14400)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(4, 2449, 7200)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(4, 2450, 7200)), 0);
  store_.GetGpsTimeSpan(&count, &first, &last);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(first, kWeek2449);
  EXPECT_EQ(last, kWeek2449 + 604800.0 + 7200.0);
}

// TOE = 0 records against the last good record (weeks of 2026: 2449 ends
// on 2026-12-05, 2450 begins on 2026-12-06). After the repair a lookup with
// the TOE = 0 record's true week (the week that begins at it) must find it
// at the week's first second, 3600 s after its key.
TEST_F(StoreTest, RepairedRecordKeepsItsCopiesOutButNotTheNextWeeksRecord) {
  // Week 2450 / TOE 0 after a record late in week 2449 is lowered to 2449.
  // Read again as it was, it is a copy; a genuine record of week 2450 / TOE
  // 0 in the other convention (the start of week 2451, other elements) is
  // stored.
  CEphemeris store;
  ASSERT_EQ(store.AddGpsEph(MakeGps(1, 2449, 518400)), 0);
  ASSERT_EQ(store.AddGpsEph(MakeGps(2, 2450, 0)), 0);
  store.RepairWeekNumbers(nullptr, 0);
  EXPECT_EQ(store.AddGpsEph(MakeGps(2, 2450, 0)), -1);
  GpsEphRecord next_week = MakeGps(2, 2450, 0);
  next_week.iode = 7;
  next_week.af0 = 1e-6;
  EXPECT_EQ(store.AddGpsEph(next_week), 0);
  EXPECT_EQ(store.GpsCount(), 3);
}

TEST_F(StoreTest, RepairWeekNumbers) {
  struct Rec {
    int prn, week, toe;
  };
  struct Case {
    const char* name;
    std::vector<Rec> records;
    int repaired_week;  // of PRN 2, the TOE = 0 record
    int lookup_week;    // the week that begins at the record (-1: none)
    bool corrected;
    bool out_of_range;
  };
  const Case cases[] = {
      // Late in week 2449, the TOE = 0 record that follows starts week 2450
      // and must carry 2449.
      {"late, week + 1 lowered", {{1, 2449, 518400}, {2, 2450, 0}}, 2449, 2450, true, false},
      {"late, same week right", {{1, 2449, 518400}, {2, 2449, 0}}, 2449, 2450, false, false},
      // Early in week 2450, the TOE = 0 record started week 2450 and must
      // carry 2449.
      {"early, same week lowered", {{1, 2450, 14400}, {2, 2450, 0}}, 2449, 2450, true, false},
      {"early, week - 1 right", {{1, 2450, 14400}, {2, 2449, 0}}, 2449, 2450, false, false},
      {"late, other week", {{1, 2449, 518400}, {2, 2447, 0}}, 2447, -1, false, true},
      {"early, other week", {{1, 2450, 14400}, {2, 2451, 0}}, 2451, -1, false, true},
      // Before any good record: compared with the first good record.
      {"TOE 0 first", {{2, 2450, 0}, {1, 2449, 518400}}, 2449, 2450, true, false},
      // A record of TOE 604800 is no good record: nothing to compare with.
      {"no good record", {{1, 2449, 604800}, {2, 2450, 0}}, 2450, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    for (const Rec& r : c.records) ASSERT_EQ(store.AddGpsEph(MakeGps(r.prn, r.week, r.toe)), 0);
    store.RepairWeekNumbers(nullptr, 1);
    const GpsEphNode* zero = store.GpsList();
    while (zero != nullptr && zero->prn != 2) zero = zero->next;
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->record.week, c.repaired_week);
    EXPECT_EQ(HasMessage("    Note: Corrected 1 ephemerides with invalid week number on TOE=0.0"),
              c.corrected);
    EXPECT_EQ(HasMessage("  Out-of-range ephemeris record for PRN 2 (TOE=0.0)"), c.out_of_range);
    if (c.lookup_week >= 0) {
      const GpsEphRecord* found = store.FindGpsEph(2, 0.0, c.lookup_week);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found, &zero->record);
      EXPECT_EQ(zero->key, static_cast<std::int64_t>(c.lookup_week) * 604800 - 3600);
    }
  }
}

TEST_F(StoreTest, RepairWithoutReportingStaysQuiet) {
  ASSERT_EQ(store_.AddGpsEph(MakeGps(1, 2449, 518400)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(2, 2450, 0)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(3, 2440, 0)), 0);
  store_.RepairWeekNumbers(nullptr, 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(store_.GpsList()->next->record.week, 2449);
}

TEST_F(StoreTest, ReportGpsEphAndListPrns) {
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 7200, 5153.64)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(3, 2449, 7200)), 0);
  ASSERT_EQ(store_.AddGpsEph(MakeGps(5, 2449, 14400)), 0);
  store_.ReportGpsEph();
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[0].text, "GPS Ephemeris valid for PRN 5 @ 7200 (ROOTA=5153.6)");
  EXPECT_EQ(Messages()[0].time, -1.0);
  EXPECT_EQ(Messages()[2].text, "GPS Ephemeris valid for PRN 5 @ 14400 (ROOTA=5153.7)");

  std::int32_t prns[4] = {};
  std::int32_t count = -1;
  store_.ListPrns(&count, prns, 4);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(prns[0], 5);
  EXPECT_EQ(prns[1], 3);
  store_.ListPrns(&count, prns, 1);
  EXPECT_EQ(count, 1);
  store_.ListPrns(&count, prns, 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
