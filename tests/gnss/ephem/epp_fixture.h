// Helpers for the ephemeris tests: .epp texts written into a temporary
// folder, records built in memory, and the store's messages collected.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gnss/ephem/ephemeris_store.h"
#include "tests/support/temp_dir.h"

namespace ephem_test {

struct Message {
  double time;
  std::string text;
};

inline std::vector<Message>& Messages() {
  static std::vector<Message> messages;
  return messages;
}

inline void CollectMessage(double time, const char* text) { Messages().push_back({time, text}); }

inline int CountMessages(const std::string& text) {
  int n = 0;
  for (const Message& m : Messages()) n += m.text == text ? 1 : 0;
  return n;
}

inline bool HasMessage(const std::string& text) { return CountMessages(text) > 0; }

// A GPS record's values; the orbit values are those of G01 in brdc1830.epp.
struct GpsValues {
  int prn = 1;
  int week = 2449;
  int toe = 432000;
  const char* sqrt_a = "5.154799797060e+03";
};

// The six value lines of a GPS record, without keywords.
inline std::vector<std::string> GpsLines(const GpsValues& v) {
  return {
      std::to_string(v.week) + " 0 0.0 0 " + std::to_string(v.toe),
      "0.000000000000e+00 -3.979039320260e-12 -1.366371288900e-04",
      "116 -6.531250000000e+01 4.750912180280e-09 -3.049212371480e+00",
      std::string("-3.516674041750e-06 4.838480614130e-03 5.161389708520e-06 ") + v.sqrt_a,
      std::to_string(v.toe) + " 0.000000000000e+00 2.925327766710e+00 -1.024454832080e-07",
      "9.654369781200e-01 2.841562500000e+02 8.847822360340e-01 -8.171411800670e-09 "
      "-8.607501394130e-11",
  };
}

inline std::string GpsEphText(const GpsValues& v) {
  const std::vector<std::string> lines = GpsLines(v);
  std::string text = "GpsEph {\n Prn: " + std::to_string(v.prn) + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += " El" + std::to_string(i + 1) + ": " + lines[i] + "\n";
  return text + "}\n";
}

inline std::string OldEppText(const GpsValues& v) {
  std::vector<std::string> lines = GpsLines(v);
  lines[0] = std::to_string(v.prn) + " " + lines[0];
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Four GPS records of the week, PRNs 1-4, TOE as given.
inline std::string FourGpsText(int week, int toe) {
  std::string text;
  for (int prn = 1; prn <= 4; ++prn) text += GpsEphText({prn, week, toe});
  return text;
}

struct GlnValues {
  int slot = 40;
  int tod = 3600;            // Moscow time of day, s
  const char* bias = "0.0";  // s
  const char* offset = "0.0";
  int health = 0;
  int channel = -3;
};

inline std::string GlnEphText(const GlnValues& v) {
  return "GlnEph {\n Prn: " + std::to_string(v.slot) + " 0\n Tkb: 0 " + std::to_string(v.tod) +
         "\n Lte: 0.0 " + v.bias + " 0\n Pos: 1.0e4 1.5e4 -1.0e4\n Vel: 1.0 -2.0 0.5\n" +
         " Acc: 0.0 0.0 0.0\n Flg: 0 " + std::to_string(v.health) + "\n Ash: 0 " + v.offset + " " +
         std::to_string(v.channel) + " 0\n}\n";
}

inline std::string GpsIonText(const std::string& utc, bool alpha, bool beta) {
  std::string text = "GpsIon {\n Utc: " + utc + "\n";
  if (alpha) text += " Cfa: 1.0e-8 2.0e-8 -3.0e-8 -4.0e-8\n";
  if (beta) text += " Cfb: 8.0e4 9.0e4 -1.0e5 -2.0e5\n";
  return text + "}\n";
}

// A GPS record in memory with the values of GpsValues.
inline GpsEphRecord MakeGps(int prn, int week, int toe, double sqrt_a = 5153.7) {
  GpsEphRecord r{};
  r.prn = prn;
  r.week = week;
  r.toe = toe;
  r.toc = toe;
  r.sqrt_a = sqrt_a;
  return r;
}

// A store with its messages collected, and a temporary folder for files.
class EphemerisTest : public testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    store_.SetMessageFunc(CollectMessage);
  }
  std::string Write(const std::string& name, const std::string& text) {
    dir_.Write(name, text);
    return dir_.File(name);
  }

  test_support::TempDir dir_{"ephem_test"};
  CEphemeris store_;
};

}  // namespace ephem_test
