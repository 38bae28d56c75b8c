/*
 * Decodes INITEX lines into an InitexEntry and checks the codes, the forced directions and the
 * text of each refusal. Decode cuts a line at blanks, passes the pieces to DecodeInitex and
 * gathers its result, the last error text and the entry for the tests. The pieces are, in order,
 * kind, time, method, direction, window, standard deviation, value3, latitude, longitude and
 * height. STATION and STATIC need an eleventh, a station name or a session number.
 */
#include "gnss/text/initex.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"

namespace {

struct Decoded {
  int result;
  std::string error;
  InitexEntry entry;
};

// The values of an INITEX line, blank-separated.
Decoded Decode(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> texts;
  for (std::string t; in >> t;) texts.push_back(t);
  // The pointers are taken after texts is complete. Adding a string later could move the others
  // and leave these pointers dangling.
  std::vector<char*> values;
  for (std::string& t : texts) values.push_back(t.data());
  Decoded d{};
  // The error text outlives a call, so it is cleared here; otherwise a successful decode could
  // show the message of an earlier refusal.
  ClearLastError();
  d.result = DecodeInitex(static_cast<std::int32_t>(values.size()), values.data(), &d.entry);
  d.error = GetLastErrorText();
  return d;
}

TEST(DecodeInitex, KindsMethodsAndDirections) {
  const Decoded s = Decode("START 0 ON REVERSE 0 0.05 0 49.1 -123.2 30");
  ASSERT_EQ(s.result, 0) << s.error;
  EXPECT_EQ(s.entry.kind, 0);
  EXPECT_EQ(s.entry.method, 2);
  EXPECT_EQ(s.entry.direction, 1);  // forced for START
  EXPECT_EQ(s.entry.standardDeviation, 0.05);
  EXPECT_EQ(s.entry.latitude, 49.1);
  EXPECT_EQ(s.entry.longitude, -123.2);
  EXPECT_EQ(s.entry.height, 30.0f);
  // A newly decoded entry starts as not yet applied: count 0 and time -1.
  EXPECT_EQ(s.entry.appliedCount, 0);
  EXPECT_EQ(s.entry.appliedTime, -1.0);

  // The words are given in lower case here to show that kind, method and direction are matched
  // without case.
  const Decoded e = Decode("end 500 snap forward 60 0.1 2 1 2 3");
  ASSERT_EQ(e.result, 0) << e.error;
  EXPECT_EQ(e.entry.kind, 1);
  EXPECT_EQ(e.entry.direction, 2);  // forced for END
  EXPECT_EQ(e.entry.time, 500.0);
  EXPECT_EQ(e.entry.window, 60.0);
  EXPECT_EQ(e.entry.value3, 2.0);

  // Several words share a code: "off" and "Auto" give 0, "amb" and "ON1" give 1. Plain ON gives 2
  // like SNAP, as the START line above shows.
  const struct {
    const char* method;
    int code;
  } methods[] = {{"SNAP", 2}, {"off", 0}, {"Auto", 0}, {"POS", 3}, {"amb", 1}, {"ON1", 1}};
  for (const auto& m : methods) {
    const Decoded t = Decode(std::string("TIME 1 ") + m.method + " BOTH 0 0 0 0 0 0");
    ASSERT_EQ(t.result, 0) << m.method;
    EXPECT_EQ(t.entry.method, m.code) << m.method;
    EXPECT_EQ(t.entry.kind, 2);
    EXPECT_EQ(t.entry.direction, 3);
  }

  // The eleventh value depends on the kind: STATION keeps it as text, STATIC reads it as an
  // integer.
  const Decoded st = Decode("STATION 1 ON BOTH 0 0 0 0 0 0 Pillar7");
  ASSERT_EQ(st.result, 0) << st.error;
  EXPECT_EQ(st.entry.kind, 3);
  EXPECT_STREQ(st.entry.stationName, "Pillar7");
  const Decoded ss = Decode("static 1 ON BOTH 0 0 0 0 0 0 3");
  ASSERT_EQ(ss.result, 0) << ss.error;
  EXPECT_EQ(ss.entry.kind, 4);
  EXPECT_EQ(ss.entry.sessionNumber, 3);
}

TEST(DecodeInitex, RefusalsNameTheEntryAndTheKind) {
  // Entries are counted from 1 with the kind word as entry 1, so a bad time is entry 2. TIME with
  // 9 values lacks its height; STATIC and STATION with 10 lack the eleventh. The height is a
  // float, so 1e39 is refused, as are a session number beyond 32 bits and a station name of 32
  // characters.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"TIME 0 ON BOTH 0 0 0 0 0", "Not enough entries for INITEX command TIME"},
      {"STATIC 0 ON BOTH 0 0.05 0 49.1 -123.2 30", "Not enough entries for INITEX command STATIC"},
      {"STATION 0 ON BOTH 0 0.05 0 49.1 -123.2 30",
       "Not enough entries for INITEX command STATION"},
      {"LATER 0 ON BOTH 0 0 0 0 0 0", "Unknown entry 'LATER' for the INITEX command"},
      {"TIME x ON BOTH 0 0 0 0 0 0", "Error decoding entry 2 in INITEX command 'TIME'"},
      {"TIME 0 MAYBE BOTH 0 0 0 0 0 0", "Error decoding entry 3 in INITEX command 'TIME'"},
      {"TIME 0 ON UP 0 0 0 0 0 0", "Error decoding entry 4 in INITEX command 'TIME'"},
      {"TIME 0 ON BOTH w 0 0 0 0 0", "Error decoding entry 5 in INITEX command 'TIME'"},
      {"TIME 0 ON BOTH 0 0 0 nan 0 0", "Error decoding entry 8 in INITEX command 'TIME'"},
      {"TIME 0 ON BOTH 0 0 0 0 0 1e39", "Error decoding entry 10 in INITEX command 'TIME'"},
      {"STATIC 0 ON BOTH 0 0 0 0 0 0 x", "Error decoding entry 11 in INITEX command 'STATIC'"},
      {"STATIC 0 ON BOTH 0 0 0 0 0 0 3000000000",
       "Error decoding entry 11 in INITEX command 'STATIC'"},
      {"STATION 0 ON BOTH 0 0 0 0 0 0 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
       "Error decoding entry 11 in INITEX command 'STATION'"},
      // Entries are decoded before the kind word is looked at.
      {"LATER x ON BOTH 0 0 0 0 0 0", "Error decoding entry 2 in INITEX command 'LATER'"},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c.line);
    EXPECT_EQ(d.result, 1) << c.line;
    EXPECT_EQ(d.error, c.message) << c.line;
  }
}

TEST(DecodeInitex, LegacyHeightAddsTheAntennaToTheSeventhValue) {
  // The legacy engine reads value 7 as the ellipsoidal height and adds the
  // tenth, the antenna height: 100.25 + 1.5 m.
  const Decoded d = Decode("TIME 0 POS BOTH 0 0.01 100.25 49 -123 1.5");
  ASSERT_EQ(d.result, 0) << d.error;
  EXPECT_DOUBLE_EQ(InitexLegacyHeight(d.entry), 101.75);
}

}  // namespace
