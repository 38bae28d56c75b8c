// SP3 precise ephemerides from files generated of an analytic Kepler orbit
// (sp3_fixture.h): arcs, accuracy between the nodes, messages, joined files
// and the precise override of the satellite positions and clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/precise_ephemeris.h"
#include "tests/gnss/ephem/epp_fixture.h"
#include "tests/gnss/ephem/sp3_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using ephem_test::CountMessages;
using ephem_test::EphemerisTest;
using ephem_test::HasMessage;
using ephem_test::Messages;
using sp3_test::Entry;
using sp3_test::EpochSpec;
using sp3_test::kMar14;
using sp3_test::Orbit;

double Norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// PRN 11 (no radial offset) and PRN 2 (in the table) complete; PRN 12
// absent at one epoch; PRN 13 written as 0, 0, 0 at one epoch; PRN 14 only
// for 7 and then 8 epochs on Monday.
std::vector<Orbit> Orbits() {
  std::vector<Orbit> o(5);
  const int prns[5] = {11, 2, 12, 13, 14};
  for (int i = 0; i < 5; ++i) {
    o[static_cast<std::size_t>(i)].prn = prns[i];
    o[static_cast<std::size_t>(i)].node = 1.1 * i;
    o[static_cast<std::size_t>(i)].m_ref = 0.7 * i;
  }
  // PRNs 11 and 2 fly circles; 12, 13 and 14 ellipses of e = 0.01.
  o[0].e = 0.0;
  o[1].e = 0.0;
  o[1].c0 = -2.5e-4;
  return o;
}

// Saturday 13:00 to Sunday 06:00 across the week's end (69 epochs), then
// after a day's gap Monday 06:00 to 12:00 (25 epochs). Seconds from kMar14.
constexpr double kA0 = 46800.0;
constexpr double kA1 = 108000.0;
constexpr double kB0 = 194400.0;
constexpr double kB1 = 216000.0;

std::vector<EpochSpec> Scenario() {
  std::vector<EpochSpec> epochs = sp3_test::Epochs(kMar14 + kA0, kMar14 + kA1);
  for (EpochSpec& e : epochs)
    e.entries = {Entry::kNormal, Entry::kNormal, Entry::kNormal, Entry::kNormal, Entry::kAbsent};
  epochs[10].entries[2] = Entry::kAbsent;  // PRN 12 at 55800 s
  epochs[30].entries[3] = Entry::kZero;    // PRN 13 at 73800 s
  std::vector<EpochSpec> monday = sp3_test::Epochs(kMar14 + kB0, kMar14 + kB1);
  for (std::size_t i = 0; i < monday.size(); ++i) {
    const bool holds_14 = i <= 6 || (i >= 8 && i <= 15);
    monday[i].entries = {Entry::kNormal, Entry::kNormal, Entry::kNormal, Entry::kNormal,
                         holds_14 ? Entry::kNormal : Entry::kAbsent};
  }
  epochs.insert(epochs.end(), monday.begin(), monday.end());
  return epochs;
}

class PreciseTest : public EphemerisTest {
 protected:
  std::string WriteScenario(const std::string& name = "orbit.sp3") {
    return Write(name, sp3_test::Sp3Text(Orbits(), Scenario()));
  }
};

TEST_F(PreciseTest, ArcsAreCutAtGapsSixHoursAndTheWeekRollover) {
  ASSERT_EQ(store_.LoadPreciseEphemeris(WriteScenario().c_str(), kPreciseFormatSp3), 0)
      << store_.MessageText();
  EXPECT_TRUE(HasMessage("    Read 94 epochs"));
  EXPECT_TRUE(HasMessage("    Found 28 precise ephemeris arcs"));
  EXPECT_EQ(store_.PreciseLoaded(), 1);
  EXPECT_EQ(store_.PreciseEpochCount(), 0);  // dropped after fitting
  // V, EP and GLONASS lines pass without a word.
  for (const auto& m : Messages()) {
    EXPECT_EQ(m.text.find("Possible problem"), std::string::npos) << m.text;
    EXPECT_EQ(m.text.find("out of range"), std::string::npos) << m.text;
  }

  // Arcs by PRN, times in s from kMar14; coefficients 10 + whole hours of
  // the span, at most the epochs. Sunday 00:00 (86400 s) is 0 s of week
  // 2410: the rollover cut. 108000 -> 194400 is the day's gap. A segment
  // that ends 6 hours after its arc began closes the arc at its last epoch
  // and opens a new one there, which has that one epoch and is refused.
  struct ArcCase {
    int prn;
    double t0, t1;
    int epochs, coefficients, valid;
  } const cases[] = {
      {2, 46800, 68400, 25, 16, 1},
      {2, 68400, 86400, 21, 15, 1},
      {2, 86400, 108000, 25, 16, 1},
      {2, 108000, 108000, 1, 1, 0},
      {2, 194400, 216000, 25, 16, 1},
      {2, 216000, 216000, 1, 1, 0},
      {11, 46800, 68400, 25, 16, 1},
      {11, 68400, 86400, 21, 15, 1},
      {11, 86400, 108000, 25, 16, 1},
      {11, 108000, 108000, 1, 1, 0},
      {11, 194400, 216000, 25, 16, 1},
      {11, 216000, 216000, 1, 1, 0},
      // PRN 12 missing at 55800 s: closed at 54900, reopened at 56700.
      {12, 46800, 54900, 10, 10, 1},
      {12, 56700, 78300, 25, 16, 1},
      {12, 78300, 86400, 10, 10, 1},
      {12, 86400, 108000, 25, 16, 1},
      {12, 108000, 108000, 1, 1, 0},
      {12, 194400, 216000, 25, 16, 1},
      {12, 216000, 216000, 1, 1, 0},
      // PRN 13 at 0, 0, 0 at 73800 s: absent; the 6 epochs before it are
      // too few for an arc.
      {13, 46800, 68400, 25, 16, 1},
      {13, 68400, 72900, 6, 6, 0},
      {13, 74700, 86400, 14, 13, 1},
      {13, 86400, 108000, 25, 16, 1},
      {13, 108000, 108000, 1, 1, 0},
      {13, 194400, 216000, 25, 16, 1},
      {13, 216000, 216000, 1, 1, 0},
      // PRN 14: 7 epochs refused, 8 epochs fitted (a bare interpolation).
      {14, 194400, 199800, 7, 7, 0},
      {14, 201600, 207900, 8, 8, 1},
  };
  ASSERT_EQ(store_.PreciseArcCount(), 28);
  const PreciseArc* arcs = store_.PreciseArcs();
  ASSERT_NE(arcs, nullptr);
  int refused = 0;
  for (int i = 0; i < 28; ++i) {
    const ArcCase& c = cases[i];
    const PreciseArc& a = arcs[i];
    SCOPED_TRACE("arc " + std::to_string(i + 1));
    EXPECT_EQ(a.prn, c.prn);
    EXPECT_EQ(a.t0, kMar14 + c.t0);
    EXPECT_EQ(a.t1, kMar14 + c.t1);
    EXPECT_EQ(a.num_epochs, c.epochs);
    EXPECT_EQ(a.num_coefficients, c.coefficients);
    EXPECT_EQ(a.valid, c.valid);
    if (!c.valid) {
      ++refused;
      EXPECT_TRUE(HasMessage("Arc: " + std::to_string(i + 1) + (i + 1 < 10 ? "  " : " ") +
                             ", Unable to compute arc"));
    } else {
      EXPECT_EQ(a.num_fitted, c.epochs);
      EXPECT_EQ(a.num_clock_terms, 3);
    }
  }
  int reported = 0;
  for (const auto& m : Messages()) reported += m.text.rfind("Arc: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(reported, refused);
}

TEST_F(PreciseTest, PositionsVelocitiesAndClocksFollowTheOrbitBetweenNodes) {
  // The circular orbits of PRN 11 and 2 at the nodes and midway between
  // them. Written with micrometres the fit holds 1 mm and 1 mm/s everywhere
  // (measured: 0.05 mm, 0.001 mm/s). At SP3's own millimetre the rounding of
  // the samples (up to 0.9 mm in 3-D) is passed on within the arc (measured
  // 1.1 mm), and 16 terms through 25 samples lift it near the ends: the
  // first and last 15 minutes of an arc get up to 3 mm.
  struct Case {
    int decimals;
    double inner, edge;  // m: largest error inside the arc, in its end intervals
  } const cases[] = {{9, 1e-3, 1e-3}, {6, 1.5e-3, 5e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.decimals) + " decimals");
    CEphemeris store;
    const std::string path =
        Write("fine.sp3", sp3_test::Sp3Text(Orbits(), Scenario(), true, c.decimals));
    ASSERT_EQ(store.LoadPreciseEphemeris(path.c_str(), kPreciseFormatSp3), 0);
    ASSERT_NE(store.PreciseArcs(), nullptr);
    double worst_inner = 0.0, worst_edge = 0.0, worst_v = 0.0, worst_c = 0.0;
    for (const Orbit& o : {Orbits()[0], Orbits()[1]}) {
      const bool offset = HasRadialOffset(o.prn) != 0;
      for (int i = 0; i < store.PreciseArcCount(); ++i) {
        const PreciseArc& a = store.PreciseArcs()[i];
        if (a.prn != o.prn || a.valid == 0) continue;
        for (double t = a.t0; t <= a.t1; t += 450.0) {
          const sp3_test::State truth = o.At(t);
          const double r = Norm(truth.p);
          double p[3], v[3], clock = 0.0, dp[3], dv[3];
          ASSERT_EQ(store.GetPrecisePosVel(o.prn, t, p, v), 0);
          ASSERT_EQ(store.GetPreciseClock(o.prn, t, &clock), 0);
          // The radial offset table moves PRN 2 1.023 m towards the centre.
          for (int k = 0; k < 3; ++k) {
            dp[k] = p[k] - (truth.p[k] - (offset ? truth.p[k] * 1.023 / r : 0.0));
            dv[k] = v[k] - truth.v[k];
          }
          const bool edge = t < a.t0 + 900.0 || t > a.t1 - 900.0;
          double& worst = edge ? worst_edge : worst_inner;
          worst = std::fmax(worst, Norm(dp));
          worst_v = std::fmax(worst_v, Norm(dv));
          const double expected_clock = o.Clock(t) - (offset ? 1.023 / kSpeedOfLight : 0.0);
          worst_c = std::fmax(worst_c, std::fabs(clock - expected_clock));
        }
      }
    }
    EXPECT_LT(worst_inner, c.inner);
    EXPECT_LT(worst_edge, c.edge);
    EXPECT_LT(worst_v, 1e-3);   // m/s
    EXPECT_LT(worst_c, 1e-11);  // s (3 mm)
    std::printf("%d decimals: %.2e m inside, %.2e m at the ends, %.2e m/s, %.2e s\n", c.decimals,
                worst_inner, worst_edge, worst_v, worst_c);
  }
}

TEST_F(PreciseTest, AnEightEpochArcIsAnInterpolationOfDecimetres) {
  ASSERT_EQ(store_.LoadPreciseEphemeris(WriteScenario().c_str(), kPreciseFormatSp3), 0);
  // PRN 14's 8-epoch arc (201600..207900 s): degree 7 through the nodes. At
  // the nodes it holds the file's values; midway between the middle nodes
  // it is within 1 m of the orbit (a 15-minute, 8-epoch interpolation of a
  // GPS orbit is off by decimetres there).
  const Orbit o = Orbits()[4];
  double p[3], v[3];
  for (double t : {201600.0, 204300.0, 207900.0}) {
    ASSERT_EQ(store_.GetPrecisePosVel(14, kMar14 + t, p, v), 0);
    const sp3_test::State truth = o.At(kMar14 + t);
    const double d[3] = {p[0] - truth.p[0], p[1] - truth.p[1], p[2] - truth.p[2]};
    EXPECT_LT(Norm(d), 1e-3) << t;
  }
  ASSERT_EQ(store_.GetPrecisePosVel(14, kMar14 + 204750.0, p, v), 0);
  const sp3_test::State truth = o.At(kMar14 + 204750.0);
  const double d[3] = {p[0] - truth.p[0], p[1] - truth.p[1], p[2] - truth.p[2]};
  EXPECT_LT(Norm(d), 1.0);
  std::printf("8-epoch arc mid-arc: %.3f m\n", Norm(d));
  // The 7-epoch arc before it serves nothing.
  EXPECT_EQ(store_.GetPrecisePosVel(14, kMar14 + 197000.0, p, v), 1);
}

TEST_F(PreciseTest, LookupsAtSharedBoundariesAndOutsideTheArcs) {
  ASSERT_EQ(store_.LoadPreciseEphemeris(WriteScenario().c_str(), kPreciseFormatSp3), 0);
  const double boundary = kMar14 + 68400.0;
  const PreciseArc* arcs = store_.PreciseArcs();
  ASSERT_NE(arcs, nullptr);
  // Arcs 7 and 8 of PRN 11 share 68400 s: the earlier wins, unless the later
  // one is the cached arc.
  EXPECT_EQ(store_.FindArc(11, boundary), &arcs[6]);
  EXPECT_EQ(store_.FindArc(11, boundary + 100.0), &arcs[7]);
  EXPECT_EQ(store_.FindArc(11, boundary), &arcs[7]);
  store_.ClearPrnCache(0);
  EXPECT_EQ(store_.FindArc(11, boundary), &arcs[6]);

  // Between the segments: reported once per PRN, with the seconds of week
  // (150000 s from kMar14 is 63600 s of week 2410, Sunday 17:40).
  Messages().clear();
  double clock = 0.0;
  EXPECT_EQ(store_.GetPreciseClock(11, kMar14 + 150000.0, &clock), 1);
  EXPECT_EQ(store_.GetPreciseClock(11, kMar14 + 150900.0, &clock), 1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, "Missing Precise ephemeris for PRN 11 (17:40:00 on 03/15/2026)");
  EXPECT_EQ(Messages()[0].time, 63600.0);
  store_.ClearPrnCache(0);
  EXPECT_EQ(store_.FindArc(11, kMar14 + 150000.0), nullptr);
  EXPECT_EQ(Messages().size(), 1u);
  store_.ClearPrnCache(1);
  EXPECT_EQ(store_.FindArc(11, kMar14 + 150000.0), nullptr);
  EXPECT_EQ(Messages().size(), 2u);
  // PRN 5 was never in the file; PRN 80 has no slot and no message.
  EXPECT_EQ(store_.FindArc(80, kMar14 + kA0), nullptr);
  EXPECT_EQ(Messages().size(), 2u);

  store_.FreeAll();
  EXPECT_EQ(store_.PreciseArcCount(), 0);
  EXPECT_EQ(store_.PreciseLoaded(), 0);
  EXPECT_EQ(store_.PreciseArcs(), nullptr);
}

TEST_F(PreciseTest, LineFormsAndTheirMessages) {
  // PRN 7 in the SP3-a form "P  7" for 20 epochs from 00:00; the 10th epoch
  // line is broken, so its "P" line must not land in the 9th epoch.
  Orbit o;
  o.prn = 7;
  std::string text = "#aP2026  3 14  0  0  0.00000000      20 ORBIT WGS84 FIT  TEST\n";
  for (int i = 0; i < 20; ++i) {
    const double t = kMar14 + 900.0 * i;
    text += i == 9 ? std::string("*  2026  3 14  2 15\n") : sp3_test::EpochLine(t);
    const sp3_test::State s = o.At(t);
    char line[100];
    std::snprintf(line, sizeof line, "P  7%14.6f%14.6f%14.6f%14.6f\n", s.p[0] / 1000.0,
                  s.p[1] / 1000.0, s.p[2] / 1000.0, o.Clock(t) * 1e6);
    text += line;
    if (i == 0) {
      text += "PG33  12000.000000  13000.000000  14000.000000      1.000000\n";
      text += "PG05  12000.000000  13000.000000\n";
      text += "PE11  12000.000000  13000.000000  14000.000000      1.000000\n";
      text += "PGX1  12000.000000  13000.000000  14000.000000      1.000000\n";
    }
  }
  // No "EOF": the end of the file ends the reading as well.
  ASSERT_EQ(store_.LoadPreciseEphemeris(Write("a.sp3", text).c_str(), kPreciseFormatSp3), 0)
      << store_.MessageText();
  EXPECT_TRUE(HasMessage("Error reading orbit times: *  2026  3 14  2 15"));
  EXPECT_TRUE(HasMessage("PRN 33 out of range at 0:0:0"));
  EXPECT_EQ(CountMessages("Possible problem reading data at time 0:0:0"), 2);
  EXPECT_TRUE(HasMessage("    Read 19 epochs"));
  // One arc of PRN 7 over 0..17100 s: 19 epochs, 8100 s left out (1800 s
  // between two epochs is no gap). Had the broken epoch's "P" line landed in
  // the epoch before it, 7200 s would hold the position of 8100 s.
  ASSERT_EQ(store_.PreciseArcCount(), 1);
  const PreciseArc* arc = store_.PreciseArcs();
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->t0, kMar14);
  EXPECT_EQ(arc->t1, kMar14 + 17100.0);
  EXPECT_EQ(arc->num_epochs, 19);
  double p[3], v[3];
  ASSERT_EQ(store_.GetPrecisePosVel(7, kMar14 + 7200.0, p, v), 0);
  const sp3_test::State truth = o.At(kMar14 + 7200.0);
  // PRN 7 is in the radial offset table.
  const double r = Norm(truth.p);
  const double d[3] = {p[0] - truth.p[0] * (1.0 - 1.023 / r), p[1] - truth.p[1] * (1.0 - 1.023 / r),
                       p[2] - truth.p[2] * (1.0 - 1.023 / r)};
  EXPECT_LT(Norm(d), 1e-3);
}

TEST_F(PreciseTest, NumbersBeyondTheDoubleRangeAreRefusedWithTheirLine) {
  // PRN 11 at 12 epochs from 00:00, written with micrometres; one line of
  // each file holds a number that is no usable double: an epoch time of
  // "nan" or "inf" (an epoch at no time would fold every later epoch into
  // one arc of no length), or x = 1e306 km, which is infinite in metres (a
  // fit through it serves NaN as a success). The line goes with its message
  // and the other 11 epochs make one fitted arc.
  const Orbit o = Orbits()[0];
  struct Case {
    int epoch;
    std::string epoch_line, position_line, message;
  } const cases[] = {
      {0, "*  2026  3 14  0  0 nan", "", "Error reading orbit times: *  2026  3 14  0  0 nan"},
      {0, "*  2026  3 14  0  0 inf", "", "Error reading orbit times: *  2026  3 14  0  0 inf"},
      {3, "", "PG11 1e306 13000.0 14000.0 1.0", "Possible problem reading data at time 0:45:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string text = "#cP2026  3 14  0  0  0.00000000      12 ORBIT IGS14 HLM  TEST\n";
    for (int i = 0; i < 12; ++i) {
      const double t = kMar14 + 900.0 * i;
      const sp3_test::State s = o.At(t);
      text += i == c.epoch && !c.epoch_line.empty() ? c.epoch_line + "\n" : sp3_test::EpochLine(t);
      text += i == c.epoch && !c.position_line.empty()
                  ? c.position_line + "\n"
                  : sp3_test::PositionLine('G', o.prn, s.p, o.Clock(t) * 1e6, 9);
    }
    text += "EOF\n";
    CEphemeris store;
    store.SetMessageFunc(ephem_test::CollectMessage);
    Messages().clear();
    ASSERT_EQ(store.LoadPreciseEphemeris(Write("bad.sp3", text).c_str(), kPreciseFormatSp3), 0)
        << store.MessageText();
    EXPECT_TRUE(HasMessage(c.message));
    EXPECT_TRUE(HasMessage("    Read 11 epochs"));
    const double first = kMar14 + (c.epoch == 0 ? 900.0 : 0.0);
    EXPECT_EQ(store.PreciseFirstTime(), first);
    EXPECT_EQ(store.PreciseLastTime(), kMar14 + 9900.0);
    ASSERT_EQ(store.PreciseArcCount(), 1);
    const PreciseArc* a = store.PreciseArcs();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->valid, 1);
    EXPECT_EQ(a->t0, first);
    EXPECT_EQ(a->num_fitted, 11);
    double p[3], v[3];
    const double t = kMar14 + 5.0 * 900.0 + 450.0;
    ASSERT_EQ(store.GetPrecisePosVel(o.prn, t, p, v), 0);
    const sp3_test::State truth = o.At(t);
    const double d[3] = {p[0] - truth.p[0], p[1] - truth.p[1], p[2] - truth.p[2]};
    EXPECT_LT(Norm(d), 1e-3);  // m: NaN fails this as well
  }
}

TEST_F(PreciseTest, RefusedLoads) {
  struct Case {
    std::string text;  // empty: the file does not exist
    std::int32_t format;
    std::string message;
  } const cases[] = {
      {"", kPreciseFormatSp3, "Error: Unable to open " + dir_.File("x.sp3") + " for reading"},
      {"#cP2026\nEOF\n", kPreciseFormatSp3, "Error: No precise epochs found"},
      {"*  2026  3 14  0  0  0.0\nPG11  1.0  1.0  1.0  1.0\nEOF\n", 2,
       "Only SP3 format is supported"},
      // An epoch without satellites is no epoch: no arc is left to count.
      {"*  2026  3 14  0  0  0.0\nEOF\n", kPreciseFormatSp3,
       "Error: No precise ephemeris arcs found"},
  };
  for (const Case& c : cases) {
    const std::string path = c.text.empty() ? dir_.File("x.sp3") : Write("x.sp3", c.text);
    EXPECT_EQ(store_.LoadPreciseEphemeris(path.c_str(), c.format), 1) << c.message;
    EXPECT_EQ(std::string(store_.MessageText()), c.message);
    EXPECT_EQ(store_.PreciseLoaded(), 0);
    std::filesystem::remove(path);
  }
}

TEST_F(PreciseTest, NoOverlapWithTheBroadcastRecordsIsReportedAndKept) {
  // Broadcast records a week before the precise data.
  const Orbit o = Orbits()[0];
  ASSERT_EQ(store_.AddGpsEph(o.Broadcast(2408, 518400)), 0);
  ASSERT_EQ(store_.AddGpsEph(o.Broadcast(2408, 525600)), 0);
  ASSERT_EQ(store_.LoadPreciseEphemeris(WriteScenario().c_str(), kPreciseFormatSp3), 0);
  EXPECT_TRUE(HasMessage(
      "Error no overlap in time between ephemeris and SP3 (precise ephemeris).\n SP3 file was not "
      "loaded."));
  EXPECT_EQ(store_.PreciseLoaded(), 1);
}

// Joined files: the temporary folder is a folder of the test's own
// (TMPDIR), so that what is left in it can be seen.
class JoinTest : public PreciseTest {
 protected:
  void SetUp() override {
    PreciseTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  bool TempFolderEmpty() const { return std::filesystem::is_empty(tmp_.Path()); }

  test_support::TempDir tmp_{"sp3_join"};
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(JoinTest, ThreeFilesAreJoinedInOrder) {
  const std::vector<EpochSpec> all = Scenario();
  const std::vector<Orbit> orbits = Orbits();
  // 30, 30 and 34 epochs; the middle file has no "EOF" and no last newline.
  const std::vector<EpochSpec> a(all.begin(), all.begin() + 30);
  const std::vector<EpochSpec> b(all.begin() + 30, all.begin() + 60);
  const std::vector<EpochSpec> c(all.begin() + 60, all.end());
  std::string middle = sp3_test::Sp3Text(orbits, b, false);
  middle.pop_back();
  const std::string files[3] = {Write("a.sp3", sp3_test::Sp3Text(orbits, a)),
                                Write("b.sp3", middle),
                                Write("c.sp3", sp3_test::Sp3Text(orbits, c))};
  const char* names[3] = {files[0].c_str(), files[1].c_str(), files[2].c_str()};
  ASSERT_EQ(LoadMultiplePreciseEphemeris(store_, 3, names, kPreciseFormatSp3), 0)
      << store_.MessageText();
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_TRUE(HasMessage("    Read 94 epochs"));
  bool named = false;
  const std::string head = "  Concatenating 3 files together into " + tmp_.Path() + "/CombinedSP3_";
  for (const auto& m : Messages())
    named = named || (m.text.rfind(head, 0) == 0 && m.text.size() > 7 &&
                      m.text.compare(m.text.size() - 7, 7, ".tmp...") == 0);
  EXPECT_TRUE(named);

  // The same arcs as one file of all epochs.
  CEphemeris single;
  ASSERT_EQ(single.LoadPreciseEphemeris(Write("all.sp3", sp3_test::Sp3Text(orbits, all)).c_str(),
                                        kPreciseFormatSp3),
            0);
  ASSERT_EQ(store_.PreciseArcCount(), single.PreciseArcCount());
  for (int i = 0; i < single.PreciseArcCount(); ++i) {
    EXPECT_EQ(store_.PreciseArcs()[i].t0, single.PreciseArcs()[i].t0);
    EXPECT_EQ(store_.PreciseArcs()[i].t1, single.PreciseArcs()[i].t1);
    EXPECT_EQ(store_.PreciseArcs()[i].cx[0], single.PreciseArcs()[i].cx[0]);
  }
}

TEST_F(JoinTest, AFailingFileLeavesNoTemporaryFile) {
  const std::string good = WriteScenario();
  const std::string missing = dir_.File("missing.sp3");
  const char* names[3] = {good.c_str(), missing.c_str(), good.c_str()};
  EXPECT_EQ(LoadMultiplePreciseEphemeris(store_, 3, names, kPreciseFormatSp3), -1);
  EXPECT_EQ(std::string(store_.MessageText()), "Error opening file " + missing);
  EXPECT_TRUE(TempFolderEmpty());
  EXPECT_EQ(store_.PreciseLoaded(), 0);
  // A file that reads but holds no epoch fails in the load.
  const std::string empty = Write("empty.sp3", "#cP2026\nEOF\n");
  const char* one[1] = {empty.c_str()};
  EXPECT_EQ(LoadMultiplePreciseEphemeris(store_, 1, one, kPreciseFormatSp3), -1);
  EXPECT_EQ(std::string(store_.MessageText()), "Error: No precise epochs found");
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(PreciseTest, PreciseDataOverridesTheBroadcastOrbitAndClock) {
  // Broadcast records of exactly the same orbits every 2 hours on Saturday:
  // the override must agree with them to the fit's millimetre, less the
  // radial offset of PRN 2.
  CEphemeris broadcast;
  const std::vector<Orbit> orbits = Orbits();
  for (int toe = 518400 + 43200; toe <= 604800 - 7200; toe += 7200) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(store_.AddGpsEph(orbits[static_cast<std::size_t>(i)].Broadcast(2409, toe)), 0);
      ASSERT_EQ(broadcast.AddGpsEph(orbits[static_cast<std::size_t>(i)].Broadcast(2409, toe)), 0);
    }
  }
  ASSERT_EQ(store_.LoadPreciseEphemeris(WriteScenario().c_str(), kPreciseFormatSp3), 0);
  const double receiver[3] = {kWgs84A, 0.0, 0.0};
  for (double sow : {565200.0 + 1234.5, 580000.0, 586800.0, 600000.0}) {
    for (const Orbit& o : {orbits[0], orbits[1]}) {
      SCOPED_TRACE("PRN " + std::to_string(o.prn) + " at " + std::to_string(sow));
      double p[3], v[3], pb[3], vb[3], clock = 0.0, clock_b = 0.0;
      ASSERT_EQ(store_.GetSatPosWk(o.prn, sow, 2409, 0, 2.2e7, receiver, p, v), 0);
      ASSERT_EQ(broadcast.GetSatPosWk(o.prn, sow, 2409, 0, 2.2e7, receiver, pb, vb), 0);
      ASSERT_EQ(store_.GetSatClockWk(o.prn, sow, 2409, &clock), 0);
      ASSERT_EQ(broadcast.GetSatClockWk(o.prn, sow, 2409, &clock_b), 0);
      const double offset = HasRadialOffset(o.prn) != 0 ? 1.023 : 0.0;
      const double rb = Norm(pb);
      // The precise velocity stays in the frame of transmission, the
      // broadcast one is turned by the earth's rotation during the travel
      // time: turn it back.
      const double rho[3] = {pb[0] - receiver[0], pb[1] - receiver[1], pb[2] - receiver[2]};
      const double a = Norm(rho) * kOmegaEarthOverC;
      const double vt[3] = {vb[0] * std::cos(a) - vb[1] * std::sin(a),
                            vb[1] * std::cos(a) + vb[0] * std::sin(a), vb[2]};
      double d[3], dv[3];
      for (int i = 0; i < 3; ++i) {
        d[i] = p[i] - pb[i] * (1.0 - offset / rb);
        dv[i] = v[i] - vt[i];
      }
      EXPECT_LT(Norm(d), 2e-3);   // m: the radial offset is along the turned position too
      EXPECT_LT(Norm(dv), 1e-3);  // m/s
      // Both carry the same relativistic term; the broadcast clock is taken
      // 0.075 s early, which a drift of 2e-11 s/s makes 1.5e-12 s.
      EXPECT_NEAR(clock - clock_b, -offset / kSpeedOfLight, 1e-11);
    }
  }
  // Beyond the precise data (Sunday 10:00 lies in the gap): the broadcast
  // values stand and the calls succeed.
  CEphemeris later;
  CEphemeris later_b;
  for (CEphemeris* s : {&later, &later_b})
    ASSERT_EQ(s->AddGpsEph(orbits[0].Broadcast(2410, 36000)), 0);
  ASSERT_EQ(later.LoadPreciseEphemeris(WriteScenario("b.sp3").c_str(), kPreciseFormatSp3), 0);
  double p[3], v[3], pb[3], vb[3], clock = 0.0, clock_b = 0.0;
  ASSERT_EQ(later.GetSatPosWk(11, 36000.0, 2410, 0, 2.2e7, receiver, p, v), 0);
  ASSERT_EQ(later_b.GetSatPosWk(11, 36000.0, 2410, 0, 2.2e7, receiver, pb, vb), 0);
  ASSERT_EQ(later.GetSatClockWk(11, 36000.0, 2410, &clock), 0);
  ASSERT_EQ(later_b.GetSatClockWk(11, 36000.0, 2410, &clock_b), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], pb[i]);
  EXPECT_EQ(clock, clock_b);
}

}  // namespace
