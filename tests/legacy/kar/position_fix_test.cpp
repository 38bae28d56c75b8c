// The position fix on a hand-made context: which INITEX entry falls due,
// the separation limit with the position observation it leads to, the
// method the automatic choice takes, and the "Fixed Antenna Position" text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "legacy/filter/time_coord_helpers.h"
#include "legacy/kar/position_fix.h"
#include "tests/legacy/kar/intpos_fixture.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kLat = 47.27, kLon = 8.52;  // degrees, the entries' known point
constexpr double kHeight = 455.3;            // m, ellipsoidal, of the mark
constexpr float kAntenna = 1.8f;             // m

struct Shown {
  std::string title;
  std::string text;
  std::uint32_t flag = 0;
};
std::vector<Shown>& shown() {
  static std::vector<Shown> s;
  return s;
}
void TALVO_CALL RecordShow(const char* title, const char* text, std::uint32_t flag) {
  shown().push_back({title, text, flag});
}

InitexEntry Entry(std::int32_t kind, double time, std::int32_t method, double sd,
                  std::int32_t direction = 3, double window = 10.0) {
  InitexEntry e{};
  e.kind = kind;
  e.time = time;
  e.window = window;
  e.standardDeviation = sd;
  e.value3 = kHeight;
  e.latitude = kLat;
  e.longitude = kLon;
  e.height = kAntenna;
  e.method = method;
  e.direction = direction;
  e.appliedTime = -1.0;
  return e;
}

class PositionFix : public ::testing::Test {
 protected:
  void SetUp() override {
    shown().clear();
    c_ = legacy_test::IntposContext(true);
    ASSERT_EQ(alloc_position_fix(*c_), 0);
    c_->engine_config.ShowTextFunc = RecordShow;
    // K: the antenna above the mark, as the entries give it.
    geo_to_ecef(*c_, kLat * kRadiansPerDegree, kLon * kRadiansPerDegree,
                kHeight + static_cast<double>(kAntenna), &k_[0], &k_[1], &k_[2]);
    // The master 3 km east of K, both stations at the same height.
    for (int i = 0; i < 3; ++i) c_->remote.pos[i] = k_[i];
    c_->master.pos[0] = k_[0] - 3000.0 * std::sin(kLon * kRadiansPerDegree);
    c_->master.pos[1] = k_[1] + 3000.0 * std::cos(kLon * kRadiansPerDegree);
    c_->master.pos[2] = k_[2];
    c_->master.height = c_->remote.height = kHeight;
    // The position block uncorrelated with 4 m^2 per axis.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < kMaxStates; ++j) {
        c_->matrices.P[i][j] = c_->matrices.P[j][i] = i == j ? 4.0 : 0.0;
      }
    }
  }
  void Add(const InitexEntry& e) { c_->settings.initex[c_->settings.initex_count++] = e; }
  // The entry's label of the latest "Engaging" message, empty without one.
  std::string Engaged() const {
    const std::vector<std::string>& all = legacy_test::reports().log->All();
    for (auto m = all.rbegin(); m != all.rend(); ++m) {
      if (m->rfind("Engaging position fix for ", 0) == 0) return m->substr(26);
    }
    return "";
  }

  std::unique_ptr<LegacyContext> c_;
  double k_[3] = {};
};

// The choice of the entry. The predicted remote stands far from every
// entry, so the chosen one is rejected (3) and stays unused: its label
// tells which it was.
TEST_F(PositionFix, TheEntryDue) {
  constexpr std::int32_t kStart = 0, kEnd = 1, kTime = 2, kStation = 3, kStatic = 4;
  constexpr std::int32_t kFwd = 1, kRev = 2;
  struct Case {
    const char* what;
    std::vector<InitexEntry> entries;
    double t;
    std::int32_t epochs;  // processed before
    bool reverse;
    double start_time;       // s, 0 none
    const char* label;       // the entry taken, "" none
    std::int32_t start_use;  // use count of the first entry afterwards
  };
  InitexEntry station = Entry(kStation, 995.0, 0, 0.05);
  std::snprintf(station.stationName, sizeof station.stationName, "%s", "PILLAR 3");
  InitexEntry session = Entry(kStatic, 990.0, 0, 0.05);
  session.sessionNumber = 2;
  const Case cases[] = {
      {"START within 5 epochs, no start time",
       {Entry(kStart, 0.0, 0, 0.05, kFwd)},
       1000.0,
       4,
       false,
       0.0,
       "START",
       0},
      {"START after 5 epochs: marked used",
       {Entry(kStart, 0.0, 0, 0.05, kFwd)},
       1000.0,
       5,
       false,
       0.0,
       "",
       1},
      {"START, a start time, in its window",
       {Entry(kStart, 995.0, 0, 0.05, kFwd)},
       1000.0,
       1,
       false,
       995.0,
       "START",
       0},
      {"START, a start time, outside its window",
       {Entry(kStart, 980.0, 0, 0.05, kFwd)},
       1000.0,
       1,
       false,
       980.0,
       "",
       0},
      {"START, a start time, late",
       {Entry(kStart, 995.0, 0, 0.05, kFwd)},
       1000.0,
       5,
       false,
       995.0,
       "",
       0},
      {"END forward: due in its window",
       {Entry(kEnd, 995.0, 0, 0.05, kFwd)},
       1000.0,
       300,
       false,
       0.0,
       "END",
       0},
      {"END in reverse: the opening entry",
       {Entry(kEnd, 0.0, 0, 0.05, kRev)},
       1000.0,
       2,
       true,
       0.0,
       "END",
       0},
      {"REVERSE entry in a forward run",
       {Entry(kTime, 995.0, 0, 0.05, kRev)},
       1000.0,
       50,
       false,
       0.0,
       "",
       0},
      {"TIME in reverse: before its time",
       {Entry(kTime, 1005.0, 0, 0.05, kRev)},
       1000.0,
       50,
       true,
       0.0,
       "TIME 1005.0",
       0},
      {"TIME in reverse: after its time",
       {Entry(kTime, 995.0, 0, 0.05, kRev)},
       1000.0,
       50,
       true,
       0.0,
       "",
       0},
      {"TIME before its time", {Entry(kTime, 1000.5, 0, 0.05)}, 1000.0, 50, false, 0.0, "", 0},
      {"TIME at the end of its window",
       {Entry(kTime, 990.0, 0, 0.05)},
       1000.0,
       50,
       false,
       0.0,
       "TIME 990.0",
       0},
      {"TIME across the week's end",
       {Entry(kTime, 604795.0, 0, 0.05)},
       3.0,
       50,
       false,
       0.0,
       "TIME 604795.0",
       0},
      {"two TIME entries: the one closest before",
       {Entry(kTime, 992.0, 0, 0.05), Entry(kTime, 998.0, 0, 0.05), Entry(kTime, 995.0, 0, 0.05)},
       1000.0,
       50,
       false,
       0.0,
       "TIME 998.0",
       0},
      {"STATION", {station}, 1000.0, 50, false, 0.0, "STATION PILLAR 3", 0},
      {"STATIC session", {session}, 1000.0, 50, false, 0.0, "STATIC SESSION #3", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    for (const InitexEntry& e : k.entries) Add(e);
    c_->lists.epochs_processed = k.epochs;
    c_->settings.reverse = k.reverse ? 1 : 0;
    c_->settings.start_time = k.start_time;
    c_->remote.pos[0] += 1000.0;
    EXPECT_EQ(position_fix(*c_, k.t), k.label[0] != '\0' ? 3 : 0);
    EXPECT_EQ(Engaged(), k.label);
    EXPECT_EQ(c_->settings.initex[0].appliedCount, k.start_use);
    EXPECT_TRUE(shown().empty());
  }
}

// 50.1 m apart the entry is refused and stays for the next epoch; 50.0 m
// is taken (offsets along the z axis, exact in binary). The position
// observation with sd^2 = 0.0025 m^2 against 4 m^2 per axis leaves the
// remote 50 x 0.0025 / 4.0025 = 0.0312305 m above K, and every ambiguity
// 10000 m^2 looser.
TEST_F(PositionFix, SeparationLimitThenThePositionObservation) {
  Add(Entry(2, 995.0, 3, 0.05));
  c_->remote.pos[2] = k_[2] + 50.1;
  EXPECT_EQ(position_fix(*c_, 1000.0), kPositionFixRejected);
  EXPECT_EQ(legacy_test::reports().Count(
                "  FIX rejected due to position out of range. Separation is 50.1 m"),
            1);
  EXPECT_EQ(c_->settings.initex[0].appliedCount, 0);
  EXPECT_TRUE(shown().empty());

  c_->remote.pos[2] = k_[2] + 50.0;
  const double ambiguity = c_->matrices.P[7][7];
  EXPECT_EQ(position_fix(*c_, 1001.0), kPositionFixed);
  EXPECT_EQ(c_->settings.initex[0].appliedCount, 1);
  EXPECT_EQ(c_->settings.initex[0].appliedTime, 1001.0);
  EXPECT_NEAR(c_->remote.pos[2] - k_[2], 50.0 * 0.0025 / 4.0025, 1e-9);
  EXPECT_NEAR(c_->remote.pos[0], k_[0], 1e-9);
  EXPECT_NEAR(c_->matrices.P_post[7][7], ambiguity + 10000.0, 1e-6);
  EXPECT_EQ(legacy_test::reports().Count("  Standard deviation is 0.0500 m"), 1);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_NE(shown()[0].text.find("Std. Dev.:\t0.0500 m\nSnap:\tNone, Position fixed\n"),
            std::string::npos);
  // Used once: due again, it is not applied again.
  EXPECT_EQ(position_fix(*c_, 1002.0), kPositionFixNone);
}

// The automatic method, told by the kind of the report: the ambiguity fix
// reports kind 4; a snap here has only 3 satellites in the epoch list, so
// it falls back to the position fix with kind -1; the position only gives
// kind 0.
TEST_F(PositionFix, AutomaticMethod) {
  struct Case {
    const char* what;
    bool dual;
    double distance;  // m, master to remote
    double sd;        // m
    double heights;   // m between the stations
    std::int32_t method;
    const char* kind;
  };
  const Case cases[] = {
      {"5 km dual, 0.05 m", true, 5000.0, 0.05, 0.0, 0, "Failed, Position fixed"},
      {"5 km dual, 0.005 m", true, 5000.0, 0.005, 0.0, 0, "Ambiguity fix"},
      {"5 km dual, 0.11 m", true, 5000.0, 0.11, 0.0, 0, "None, Position fixed"},
      {"5 km dual, 0.01 m", true, 5000.0, 0.01, 0.0, 0, "Ambiguity fix"},
      {"6 km dual", true, 6000.0, 0.05, 0.0, 0, "Ambiguity fix"},
      {"3.9 km single", false, 3900.0, 0.05, 0.0, 0, "Failed, Position fixed"},
      {"4 km single", false, 4000.0, 0.05, 0.0, 0, "Ambiguity fix"},
      {"heights 499 m apart", true, 3000.0, 0.05, 499.0, 0, "Failed, Position fixed"},
      {"heights 501 m apart", true, 3000.0, 0.05, 501.0, 0, "Ambiguity fix"},
      {"method 1 at 0.2 m", true, 3000.0, 0.2, 0.0, 1, "Ambiguity fix"},
      {"method 2 at 0.2 m", true, 30000.0, 0.2, 0.0, 2, "Failed, Position fixed"},
      {"method 3 at 0.001 m", true, 3000.0, 0.001, 0.0, 3, "None, Position fixed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    c_->settings.dual_frequency = k.dual ? 1 : 0;
    for (int i = 0; i < 3; ++i) c_->master.pos[i] = k_[i];
    c_->master.pos[2] += k.distance;
    c_->master.height = kHeight + k.heights;
    Add(Entry(2, 995.0, k.method, k.sd));
    EXPECT_EQ(position_fix(*c_, 1000.0), k.kind[0] == 'A' ? kPositionFixSnapped : kPositionFixed);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_NE(shown()[0].text.find(std::string("Snap:\t") + k.kind + "\n"), std::string::npos)
        << shown()[0].text;
    EXPECT_EQ(legacy_test::reports().Count("  Only 4 satellites, Snap to integer is not used"),
              k.kind[0] == 'F' ? 1 : 0);
  }
}

// The report: 47.27 degrees are 47 16 12.00000, 8.52 degrees 8 31 12.00000;
// lines without a standard deviation or an RMS are left out.
TEST_F(PositionFix, ReportText) {
  struct Case {
    std::int32_t kind;
    double sd, rms;
    const char* tail;
  };
  const Case cases[] = {
      {-1, 0.05, -1.0, "Std. Dev.:\t0.0500 m\nSnap:\tFailed, Position fixed\n"},
      {0, 0.11, -1.0, "Std. Dev.:\t0.1100 m\nSnap:\tNone, Position fixed\n"},
      {1, -1.0, 0.0123, "Snap:\tSingle frequency\nRMS:\t0.012 cycles\n"},
      {2, -1.0, 0.0456, "Snap:\tDual frequency\nRMS:\t0.046 cycles\n"},
      {3, 0.05, 0.0789, "Std. Dev.:\t0.0500 m\nSnap:\tLong baseline (DF)\nRMS:\t0.079 cycles\n"},
      {4, 0.005, -1.0, "Std. Dev.:\t0.0050 m\nSnap:\tAmbiguity fix\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    shown().clear();
    report_fixed_position(*c_, 208801.0, "TIME 208800.0", k_[0], k_[1], k_[2], k.sd, k.kind, k.rms);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Fixed Antenna Position");
    EXPECT_EQ(shown()[0].flag, 1u);
    EXPECT_EQ(shown()[0].text,
              std::string("To:\tTIME 208800.0\n\nTime:\t208801.00 s\nLatitude:\t47 16 12.00000\n"
                          "Longitude:\t8 31 12.00000\nHeight:\t457.100 m\n") +
                  k.tail);
  }
  c_->engine_config.ShowTextFunc = nullptr;
  shown().clear();
  report_fixed_position(*c_, 1.0, "END", k_[0], k_[1], k_[2], 0.05, 0, -1.0);
  EXPECT_TRUE(shown().empty());
}

}  // namespace
