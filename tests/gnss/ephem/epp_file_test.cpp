// .epp files in both forms, loading in add and replace mode, the station
// files of a session.
//
// GLONASS dating by hand: GPS time of day = Moscow time of day + clock terms
// - 10800 s + GPS-UTC (+ 86400 s when negative); day of week = floor((last
// GPS TOE - time of day) / 86400 + 0.5), brought into 0..6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "gnss/ephem/ephemeris_store.h"
#include "tests/gnss/ephem/epp_fixture.h"

namespace {

using ephem_test::CountMessages;
using ephem_test::EphemerisTest;
using ephem_test::FourGpsText;
using ephem_test::GlnEphText;
using ephem_test::GlnValues;
using ephem_test::GpsEphText;
using ephem_test::GpsIonText;
using ephem_test::GpsValues;
using ephem_test::HasMessage;
using ephem_test::Messages;
using ephem_test::OldEppText;

// Summary line expected from a file with four GPS records, one GLONASS record and one GpsIon
// record. It counts the records met in the file, so it reads the same when the GLONASS record is
// refused.
constexpr const char* kDetected41 =
    "    Detected 4 GpsEph, 1 GlonassEph, 1 GpsIono and 0 GpsAlmanac records";

using EppFileTest = EphemerisTest;

// Feeds one keyword-form record at a time through ReadEppRecords. The accepted sqrt(a) range
// includes both ends: 4500.0 and 6000.0 are stored, 4499.9 and 6000.1 are not. A refused or
// incomplete record is dropped on its own and the read still returns 0.
TEST_F(EppFileTest, GpsEphRecordChecks) {
  struct Case {
    GpsValues values;
    int stored;
    const char* warning;  // sent with the record's TOE as its time
  };
  const Case cases[] = {
      {{1, 2449, 432000, "4500.0"}, 1, nullptr},
      {{1, 2449, 432000, "6000.0"}, 1, nullptr},
      {{1, 2449, 432000, "4499.9"},
       0,
       "Warning: Possible bad ephemeris record for PRN 1 (ROOTA=4499.9)"},
      {{1, 2449, 432000, "6000.1"},
       0,
       "Warning: Possible bad ephemeris record for PRN 1 (ROOTA=6000.1)"},
      {{33, 2449, 432000, "5153.7"}, 0, "Warning: Invalid GPS PRN 33--Ephemeris record ignored"},
      // El4 with three values: skipped without a message.
      {{1, 2449, 432000, ""}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GpsEphText(c.values));
    // The message list is shared by every store that uses CollectMessage, so it is emptied for
    // each case. Otherwise lines of the previous case would spoil the exact counts below.
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    const std::string path = Write("one.epp", std::string("$EPHREC\n") + GpsEphText(c.values));
    // ReadEppRecords is called directly because LoadEppFile returns 1 for a file with as few as
    // three GPS records, which would hide the result of a single-record file.
    EXPECT_EQ(store.ReadEppRecords(path.c_str()), 0);
    EXPECT_EQ(store.GpsCount(), c.stored);
    // The record counts as detected even when it is not stored, so this line is the same for every
    // case.
    EXPECT_TRUE(
        HasMessage("    Detected 1 GpsEph, 0 GlonassEph, 0 GpsIono and 0 GpsAlmanac records"));
    if (c.warning != nullptr) {
      ASSERT_EQ(CountMessages(c.warning), 1);
      // The warning is looked up by its text because other messages are sent too. Its time must be
      // the TOE of the refused record, 432000, and not the -1 used for messages without a time.
      for (const ephem_test::Message& m : Messages()) {
        if (m.text == c.warning) {
          EXPECT_EQ(m.time, 432000.0);
        }
      }
    }
    // For the record skipped in silence, the two messages are the Detected line above and one
    // more. A third would mean that the skip had been reported.
    if (c.stored == 0 && c.warning == nullptr) {
      EXPECT_EQ(Messages().size(), 2u);
    }
  }
}

// The second load stores nothing new, also when week repair changed the
// week (and key) of a record after the first load.
TEST_F(EppFileTest, RepeatedLoadAddsNothing) {
  // In the second case repair lowers the two TOE 0 records from week 2450 to 2449, because the
  // good records before them lie late in week 2449. The second load reads them with week 2450
  // again, so the duplicate check must still recognise a record by the week it was read with.
  // Comparing only the repaired weeks would store both again and give 8 records instead of 6.
  struct Case {
    const char* name;
    std::string text;
    int records;
  };
  const Case cases[] = {
      {"plain", FourGpsText(2449, 432000), 4},
      {"TOE 0 with the week that begins",
       FourGpsText(2449, 518400) + GpsEphText({1, 2450, 0}) + GpsEphText({2, 2450, 0}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    const std::string path = Write("a.epp", "$EPHREC\n" + c.text);
    // A mode of 1 replaces the stored records and reports them as "Loaded"; the 0 further down
    // adds to them and reports only what was new.
    ASSERT_EQ(store.LoadEppFile(path.c_str(), 1), 0);
    EXPECT_TRUE(HasMessage("    Loaded " + std::to_string(c.records) +
                           " unique GPS and 0 unique GLONASS ephemerides"));
    EXPECT_EQ(store.LoadEppFile(path.c_str(), 0), 0);
    EXPECT_TRUE(HasMessage("    Added 0 GPS and 0 GLONASS ephemerides"));
    EXPECT_EQ(store.GpsCount(), c.records);
    // AddGpsEph leaves a text when it meets a duplicate. A load that met nothing but duplicates
    // still counts as a success and must end with an empty text.
    EXPECT_STREQ(store.MessageText(), "");
  }
}

// Three GPS records make the load return 1, while the four of FourGpsText are enough elsewhere in
// these tests. The failure is a judgement on the count alone: nothing is rolled back, so a caller
// that sees 1 may still hold usable records.
TEST_F(EppFileTest, VeryFewGpsRecords) {
  std::string text = "$EPHREC\n";
  for (int prn = 1; prn <= 3; ++prn) text += GpsEphText({prn, 2449, 432000});
  const std::string path = Write("three.epp", text);
  EXPECT_EQ(store_.LoadEppFile(path.c_str(), 1), 1);
  EXPECT_EQ(std::string(store_.MessageText()),
            "  Very few GPS ephemerides loaded from '" + path + "'");
  EXPECT_EQ(store_.GpsCount(), 3);  // the records stay
}

TEST_F(EppFileTest, MissingAndForeignFiles) {
  const std::string missing = dir_.File("none.epp");
  EXPECT_EQ(store_.ReadEppRecords(missing.c_str()), 1);
  EXPECT_EQ(std::string(store_.MessageText()), "Missing ephemeris file '" + missing + "'");
  EXPECT_EQ(store_.LoadEppFile(missing.c_str(), 1), 1);
  EXPECT_EQ(std::string(store_.MessageText()), "Missing ephemeris file '" + missing + "'");
  // The format check answers 0 for a missing file and for a null name alike, so a 0 does not prove
  // that a readable file in the old form exists.
  EXPECT_EQ(store_.IsEppRecordFile(missing.c_str()), 0);
  EXPECT_EQ(store_.IsEppRecordFile(nullptr), 0);
  EXPECT_EQ(store_.LoadEppFile(nullptr, 1), 1);

  // The leading space moves the marker away from the first column, which is enough to make the
  // file foreign to the keyword reader.
  const std::string foreign = Write("foreign.epp", " $EPHREC\nGpsEph {\n}\n");
  EXPECT_EQ(store_.IsEppRecordFile(foreign.c_str()), 0);
  EXPECT_EQ(store_.ReadEppRecords(foreign.c_str()), 1);
  EXPECT_EQ(std::string(store_.MessageText()),
            "Ephemeris file '" + foreign + "' has incorrect format");
  // Only the first seven characters count.
  const std::string marked = Write("marked.epp", "$EPHRECORDS of 2026\r\n");
  EXPECT_EQ(store_.IsEppRecordFile(marked.c_str()), 1);
}

// GLONASS records met before the first GPS record: the file is read twice
// (the counts of the second pass are reported) and the record is dated from
// the GPS record's week and TOE.
TEST_F(EppFileTest, GlonassBeforeGps) {
  // The day is the one that puts the record nearest to the last GPS TOE. For the first case
  // (345600 - 79218) / 86400 + 0.5 = 3.58, so day 3. For "week before" (3600 - 74218) / 86400 +
  // 0.5 = -0.32, whose floor is -1; that becomes day 6 and the week drops from 2450 to 2449.
  struct Case {
    const char* name;
    GlnValues gln;
    int gps_week, gps_toe;
    bool stored;
    double ref_time;  // GPS seconds of week
    int key_week;     // week of the time key
    const char* warning;
  };
  const Case cases[] = {
      // Moscow 01:00 = UTC 22:00 the day before: 79200 + 18 s, Wednesday
      // before the TOE of Thursday 00:00 (345600): 3 x 86400 + 79218.
      {"day before", {40, 3600, "1.0e-4"}, 2449, 345600, true, 338418.0001, 2449, nullptr},
      // Moscow 03:30 = UTC 00:30: 1818 s on Thursday.
      {"same day", {40, 12600}, 2449, 345600, true, 347418.0, 2449, nullptr},
      // Sunday 01:00 TOE, Moscow 23:36:40 = 74218 s GPS: Saturday (day -1
      // brought to 6) of the week before.
      {"week before", {40, 85000}, 2450, 3600, true, 592618.0, 2449, nullptr},
      {"bad health",
       {40, 3600, "0.0", "0.0", 1},
       2449,
       345600,
       true,
       338418.0,
       2449,
       "Warning: GLONASS PRN 40 had BAD HEALTH flagged!!!"},
      {"bad slot",
       {72, 3600},
       2449,
       345600,
       false,
       0.0,
       0,
       "Warning: Invalid GLONASS PRN 72--Ephemeris record ignored"},
      {"clock term not a number", {40, 3600, "nan"}, 2449, 345600, false, 0.0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    const std::string path =
        Write("gln.epp", std::string("$EPHREC\n") + GpsIonText("18", true, true) +
                             GlnEphText(c.gln) + FourGpsText(c.gps_week, c.gps_toe));
    // The load succeeds even when the GLONASS record is refused, since the four GPS records alone
    // satisfy it.
    ASSERT_EQ(store.LoadEppFile(path.c_str(), 1), 0) << store.MessageText();
    // Exactly one summary, though the file is read twice. Reporting both passes, or adding up
    // their counts, would fail here.
    EXPECT_EQ(CountMessages(kDetected41), 1);
    EXPECT_EQ(CountMessages("  Processing ephemeris file '" + path + "'"), 1);
    EXPECT_EQ(store.GpsCount(), 4);
    ASSERT_EQ(store.GlonassCount(), c.stored ? 1 : 0);
    if (c.warning != nullptr) {
      EXPECT_EQ(CountMessages(c.warning), 1);
    }
    if (!c.stored) continue;
    const GlnEphRecord& r = store.GlonassList()->record;
    EXPECT_NEAR(r.gps_ref_time, c.ref_time, 1e-6);  // s
    // k = -3: 1602 MHz - 3 x 562.5 kHz and 1246 MHz - 3 x 437.5 kHz.
    EXPECT_EQ(r.l1_freq, 1600312500.0);
    EXPECT_EQ(r.l2_freq, 1244687500.0);
    // The clock term can leave a fraction, as in 338418.0001. Cutting it keeps both lookups on
    // whole seconds, one second inside the 2500 s limit on either side.
    const double ref = std::trunc(c.ref_time);
    // Comparing addresses shows that the lookup returns the stored record itself. The first call
    // names the week the record was dated into, the second gives none and relies on the seconds of
    // week alone.
    EXPECT_EQ(store.FindGlnEph(40, ref + 2499.0, c.key_week), &r);
    EXPECT_EQ(store.FindGlnEph(40, ref - 2499.0, -1), &r);
  }
}

// The GLONASS window is open at 2500 s: 2499 s away is found, 2500 s is not, on either side and
// with or without a week. Number 41 is valid but has no record, whereas 32 lies outside the
// GLONASS range, and each gets its own text.
TEST_F(EppFileTest, FindGlnEphWindows) {
  const std::string path =
      Write("gln.epp", std::string("$EPHREC\n") + GpsIonText("18", true, true) +
                           FourGpsText(2449, 345600) + GlnEphText({40, 3600}));
  ASSERT_EQ(store_.LoadEppFile(path.c_str(), 1), 0);
  ASSERT_EQ(store_.GlonassCount(), 1);
  const GlnEphRecord* r = &store_.GlonassList()->record;
  EXPECT_EQ(store_.FindGlnEph(40, 338418.0 + 2499.0, 2449), r);
  EXPECT_EQ(store_.FindGlnEph(40, 338418.0 + 2500.0, 2449), nullptr);
  EXPECT_STREQ(store_.MessageText(), "GLONASS Ephemeris records for PRN 40 are too far away");
  EXPECT_EQ(store_.FindGlnEph(40, 338418.0 - 2500.0, -1), nullptr);
  EXPECT_EQ(store_.FindGlnEph(41, 338418.0, 2449), nullptr);
  EXPECT_STREQ(store_.MessageText(), "No GLONASS Ephemeris records found for PRN 41");
  EXPECT_EQ(store_.FindGlnEph(32, 338418.0, 2449), nullptr);
  EXPECT_STREQ(store_.MessageText(), "GLONASS PRN 32 out of range");
  // Two lookups of PRN 40 failed above, yet only the first sent a message.
  EXPECT_EQ(CountMessages("GLONASS Ephemeris records for PRN 40 are too far away"), 1);
  EXPECT_EQ(CountMessages("GLONASS PRN 32 out of range"), 0);  // text only
}

// Without a GpsIon record the GPS-UTC offset comes from the leap-second table
// at the last GPS record: 18 s from 2017, 13 s in 1999-2005.
TEST_F(EppFileTest, MissingUtcFromLeapSeconds) {
  // Only the offset differs between the cases. Moscow 3600 s - 10800 + 18 + 86400 = 79218 s, which
  // on day 3 is 338418; with 13 s it is 79213 s and 338413.
  struct Case {
    int week;  // 2449: 2026-11-29; 1330: 2005-07-03
    int leap;
    double ref_time;
  };
  const Case cases[] = {{2449, 18, 338418.0}, {1330, 13, 338413.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.week);
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    const std::string path =
        Write("noutc.epp",
              std::string("$EPHREC\n") + FourGpsText(c.week, 345600) + GlnEphText({40, 3600}));
    ASSERT_EQ(store.LoadEppFile(path.c_str(), 1), 0) << store.MessageText();
    EXPECT_TRUE(
        HasMessage("  Missing UTC, offset computed to be " + std::to_string(c.leap) + " s"));
    // The computed offset is available from UtcOffset, but the flags stay 0, so a caller can tell
    // it from one that was read from a GpsIon record.
    EXPECT_EQ(store.UtcOffset(), c.leap);
    EXPECT_EQ(store.IonTerms().flags, 0u);
    ASSERT_EQ(store.GlonassCount(), 1);
    EXPECT_NEAR(store.GlonassList()->record.gps_ref_time, c.ref_time, 1e-9);
    EXPECT_EQ(
        CountMessages("    Detected 4 GpsEph, 1 GlonassEph, 0 GpsIono and 0 GpsAlmanac records"),
        1);
  }

  // No GPS record to date them by: the read fails.
  CEphemeris store;
  // The leap-second table is entered with the date of a GPS record. With neither GPS nor GpsIon
  // records there is no source for the offset, and the text tells the user which record to add.
  const std::string path = Write("glnonly.epp", std::string("$EPHREC\n") + GlnEphText({40, 3600}));
  EXPECT_EQ(store.ReadEppRecords(path.c_str()), 1);
  EXPECT_STREQ(store.MessageText(),
               "Missing UTC/GPS offset for glonass processing, Add:\nGpsIon { Utc: value\n}\n"
               "to .epp file");
}

TEST_F(EppFileTest, GpsIonRecords) {
  // The flags add up from 1 for the UTC offset, 2 for alpha and 4 for beta, so 7 is a full record
  // and 3 lacks beta. The offset of 15 differs from the 18 that the table gives for week 2449,
  // which shows that it came from the record.
  struct Case {
    const char* utc;
    bool alpha, beta;
    std::uint32_t flags;
    std::int32_t utc_offset;
    bool utc_only_note;
  };
  const Case cases[] = {
      {"15", true, true, 7u, 15, false},
      {"15", true, false, 3u, 15, false},
      {"15", false, false, 1u, 15, true},
      {"0", true, true, 0u, 0, false},  // skipped whole, its terms included
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.utc) + (c.alpha ? " alpha" : "") + (c.beta ? " beta" : ""));
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    const std::string path =
        Write("ion.epp", std::string("$EPHREC\n") + GpsIonText(c.utc, c.alpha, c.beta) +
                             FourGpsText(2449, 432000));
    ASSERT_EQ(store.LoadEppFile(path.c_str(), 1), 0);
    const GpsIonTerms& ion = store.IonTerms();
    EXPECT_EQ(ion.flags, c.flags);
    EXPECT_EQ(ion.utc_offset, c.utc_offset);
    EXPECT_EQ(store.UtcOffset(), c.utc_offset);
    // One term of each set stands for the whole set. Terms that are absent or skipped must read as
    // 0.0.
    EXPECT_EQ(ion.alpha[2], (c.flags & kIonHasAlpha) != 0 ? -3.0e-8 : 0.0);
    EXPECT_EQ(ion.beta[3], (c.flags & kIonHasBeta) != 0 ? -2.0e5 : 0.0);
    // The note appears only when both sets are missing; a record with alpha alone does not cause
    // it.
    EXPECT_EQ(HasMessage("    GpsIono record only has UTC info (no broadcast ICD-200 ionospheric "
                         "model present)"),
              c.utc_only_note);
  }
}

// The old form: six bare lines per GPS record.
TEST_F(EppFileTest, OldForm) {
  // Without the marker on the first line LoadEppFile takes the old-form reader. That reader is
  // stricter than the keyword one: a bad PRN stops the file at once, so the fourth record of "bad"
  // is not stored either. A record cut short ends the reading with a warning but keeps what came
  // before, and a blank line ends it without one.
  std::string four;
  for (int prn = 1; prn <= 4; ++prn) four += OldEppText({prn, 2449, 432000});
  const std::string fifth = OldEppText({5, 2449, 432000});
  const std::string bad = OldEppText({1, 2449, 432000}) + OldEppText({2, 2449, 432000}) +
                          OldEppText({40, 2449, 432000}) + OldEppText({4, 2449, 432000});
  struct Case {
    const char* name;
    std::string text;
    int result;
    int stored;
    const char* text_after;  // message text after the load
    bool premature;
  };
  const Case cases[] = {
      {"four records", four, 0, 4, "", false},
      {"a PRN of 40 fails the file", bad, 1, 2,
       "Warning: Invalid GPS PRN 40--Ephemeris record ignored", false},
      {"fifth record cut after three lines",
       four + fifth.substr(0, fifth.find('\n', fifth.find('\n', fifth.find('\n') + 1) + 1) + 1), 0,
       4, "", true},
      {"first line short", four + "5 2449 0 0.0 0\n", 0, 4, "", true},
      {"a blank line ends the file", four + "\n" + fifth, 0, 4, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages().clear();
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    const std::string path = Write("old.epp", c.text);
    EXPECT_EQ(store.LoadEppFile(path.c_str(), 1), c.result);
    EXPECT_EQ(store.GpsCount(), c.stored);
    EXPECT_STREQ(store.MessageText(), c.text_after);
    EXPECT_TRUE(HasMessage("  Processing (old-style) ephemeris file '" + path + "'"));
    EXPECT_EQ(HasMessage("  Possible pre-mature end of ephemeris file"), c.premature);
    // The incomplete fifth record is not counted, so every successful case detects four.
    if (c.result == 0) {
      EXPECT_TRUE(HasMessage("    Detected 4 GPS ephemerides"));
    }
  }
}

// Both forms put every value into the same field; the values are those of
// G01 in brdc1830.epp.
TEST_F(EppFileTest, BothFormsFillTheSameFields) {
  // One set of values is written in both forms and read into separate stores, so a value assigned
  // to the wrong field in either reader shows up as a difference.
  const GpsValues v{7, 2449, 432000};
  CEphemeris keyword;
  CEphemeris old;
  ASSERT_EQ(keyword.ReadEppRecords(Write("k.epp", "$EPHREC\n" + GpsEphText(v)).c_str()), 0);
  ASSERT_EQ(old.ReadOldEpp(Write("o.epp", OldEppText(v)).c_str()), 0);
  ASSERT_EQ(keyword.GpsCount(), 1);
  ASSERT_EQ(old.GpsCount(), 1);
  const GpsEphRecord& a = keyword.GpsList()->record;
  const GpsEphRecord& b = old.GpsList()->record;
  EXPECT_EQ(a.prn, 7);
  EXPECT_EQ(a.week, 2449);
  EXPECT_EQ(a.toc, 432000);
  // The comparisons are exact: the text must be parsed to the same double that the compiler makes
  // of the literal.
  EXPECT_EQ(a.af1, -3.979039320260e-12);
  EXPECT_EQ(a.af0, -1.366371288900e-04);
  EXPECT_EQ(a.iode, 116);
  EXPECT_EQ(a.crs, -65.3125);
  EXPECT_EQ(a.delta_n, 4.750912180280e-09);
  EXPECT_EQ(a.m0, -3.049212371480e+00);
  EXPECT_EQ(a.cuc, -3.516674041750e-06);
  EXPECT_EQ(a.e, 4.838480614130e-03);
  EXPECT_EQ(a.cus, 5.161389708520e-06);
  EXPECT_EQ(a.sqrt_a, 5154.799797060);
  EXPECT_EQ(a.toe, 432000);
  EXPECT_EQ(a.cic, 0.0);
  EXPECT_EQ(a.omega0, 2.925327766710);
  EXPECT_EQ(a.cis, -1.024454832080e-07);
  EXPECT_EQ(a.i0, 9.654369781200e-01);
  EXPECT_EQ(a.crc, 284.15625);
  EXPECT_EQ(a.omega, 8.847822360340e-01);
  EXPECT_EQ(a.omega_dot, -8.171411800670e-09);
  EXPECT_EQ(a.idot, -8.607501394130e-11);
  // A comparison of bytes also covers fields not listed above and any padding, so both readers
  // must start from equally initialised records.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST_F(EppFileTest, LoadStationEpp) {
  std::string ten = "$EPHREC\n";
  for (int prn = 1; prn <= 10; ++prn) ten += GpsEphText({prn, 2449, 439200});
  const std::string remote = Write("remote.epp", ten);
  const std::string master = dir_.File("master.epp");  // absent
  // Records of an earlier load are freed first: the counts are this load's.
  ASSERT_EQ(store_.LoadEppFile(Write("a.epp", "$EPHREC\n" + FourGpsText(2449, 432000)).c_str(), 1),
            0);
  Messages().clear();

  // One readable file is enough. The missing master is reported as a message, but the result is 0
  // and the text ends empty.
  ASSERT_EQ(store_.LoadStationEpp(master.c_str(), remote.c_str()), 0);
  EXPECT_TRUE(HasMessage("Missing ephemeris file '" + master + "'"));
  EXPECT_TRUE(HasMessage("    Loaded 10 unique GPS and 0 unique GLONASS ephemerides"));
  // The four earlier records have TOE 432000 and are no duplicates of these, so a list that had
  // not been freed would hold 14.
  EXPECT_EQ(store_.GpsCount(), 10);
  EXPECT_STREQ(store_.MessageText(), "");

  // A null name counts as a file that could not be read; with the master absent too, nothing is
  // left to load.
  EXPECT_EQ(store_.LoadStationEpp(master.c_str(), nullptr), 1);
  EXPECT_STREQ(store_.MessageText(), "Failed to read either ephemeris file");

  std::string three = "$EPHREC\n";
  for (int prn = 1; prn <= 3; ++prn) three += GpsEphText({prn, 2449, 439200});
  // The text differs from the one LoadEppFile gives for too few records: it names no file, as two
  // may have contributed. The three records stay here as well.
  EXPECT_EQ(store_.LoadStationEpp(Write("m3.epp", three).c_str(), master.c_str()), 1);
  EXPECT_STREQ(store_.MessageText(), "    Very few GPS ephemerides loaded");
  EXPECT_EQ(store_.GpsCount(), 3);
}

TEST_F(EppFileTest, ListPrnsGpsThenGlonass) {
  const std::string path = Write(
      "mixed.epp", std::string("$EPHREC\n") + GpsIonText("18", false, false) +
                       GpsEphText({5, 2449, 345600}) + GpsEphText({3, 2449, 345600}) +
                       GpsEphText({5, 2449, 352800}) + GpsEphText({7, 2449, 345600}) +
                       GlnEphText({40, 3600}) + GlnEphText({38, 3600}) + GlnEphText({40, 4500}));
  ASSERT_EQ(store_.LoadEppFile(path.c_str(), 1), 0);
  ASSERT_EQ(store_.GlonassCount(), 3);
  std::int32_t prns[8] = {};
  std::int32_t count = 0;
  store_.ListPrns(&count, prns, 8);
  ASSERT_EQ(count, 5);
  // Each number appears once, in the order of its first record, with GPS before GLONASS. The
  // second records of 5 and 40 add nothing.
  const std::int32_t expected[] = {5, 3, 7, 40, 38};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(prns[i], expected[i]);
  // With room for four the list is cut after 40, and the count gives the entries written, not the
  // five that exist.
  store_.ListPrns(&count, prns, 4);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(prns[3], 40);
}

}  // namespace
