// The fixed-static solution's own steps on hand-made records: the
// tolerance table, the span and baseline warnings ahead of the passes, the
// comparison of the two solutions by points, the solution report and the
// "Fixed Static Tests" text. Expected values are worked out by hand from
// the rules quoted beside each case.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/last_error.h"
#include "gnss/math/row_matrix.h"
#include "legacy/static/fixed_solution.h"
#include "tests/legacy/kar/otf_fixture.h"

namespace legacy_test {
namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Earth-centred WGS84 point of a geodetic position (degrees, m), by the
// closed formula.
std::array<double, 3> EcefOf(double lat_deg, double lon_deg, double h) {
  // The trigonometric calls take radians, so both angles are converted first.
  const double lat = lat_deg * kDegToRad, lon = lon_deg * kDegToRad;
  // Squared first eccentricity from the two semi-axes, 1 - b²/a². It also serves the z formula
  // below, where n (1 - e2) shortens the normal to the polar axis.
  const double e2 = 1.0 - (kWgsB * kWgsB) / (kWgsA * kWgsA);
  // Radius of curvature in the prime vertical: the length of the ellipsoid normal from the surface
  // to the polar axis. The height h is added along the same normal.
  const double n = kWgsA / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
          (n * (1.0 - e2) + h) * std::sin(lat)};
}

// Builds on the ambiguity-search fixture and puts master and remote on the same point, so the
// baseline is zero until a test calls SetDistance. The ppm value 0.5 is exact as a float, which
// lets the tolerance checks hold to 1e-12.
std::unique_ptr<LegacyContext> SolutionContext() {
  auto c = OtfContext();
  alloc_sat_table(*c, c->tables.saved_channels, kSatSlots, "satellite");
  const std::array<double, 3> master = EcefOf(52.0, 4.5, 40.0);
  for (std::size_t i = 0; i < 3; ++i) c->master.pos[i] = c->remote.pos[i] = master[i];
  c->settings.rms_ppm = 0.5f;
  return c;
}

// Puts the remote `d` m north-east-up of the master, along x alone.
void SetDistance(LegacyContext& c, double d) {
  // Starting from the master each time makes the baseline d itself, not d added to an earlier
  // offset.
  for (int i = 0; i < 3; ++i) c.remote.pos[i] = c.master.pos[i];
  c.remote.pos[0] += d;
}

// A solution record with a 3 x 3 covariance of diagonal v (m^2).
struct HandRecord {
  // Default record that qualifies for a comparison: solution present, two candidates, both tests
  // passed. Tests then spoil single fields. With v = 1e-4 the trace is 3e-4 m², which reports as
  // an STD of sqrt(3e-4) = 0.0173 m.
  fixed_solution_rec r{};
  explicit HandRecord(double v = 1e-4) {
    r.normal.adopt(matrix_alloc(3, 3), 3);
    // The off-diagonal terms must be zero as well, since the loop below writes the diagonal alone.
    matrix_zero(r.normal.get(), 3, 3);
    for (int i = 0; i < 3; ++i) r.normal[i][i] = v;
    r.allocated = 1;
    r.has_solution = 1;
    r.candidates = 2;
    r.rms_pass = 1;
    r.rel_pass = 1;
  }
};

struct ToleranceCase {
  const char* name;
  // The refine flag matters with dual frequency: the single row capped at 15 km has it set and
  // still expects 0.5 * 15000e-6 + 0.015 = 0.0225 m. An l2_noise of 3 selects the IONO variant.
  std::int32_t dual, refine, l2_noise;
  double distance;  // m
  std::int32_t strict_rms, strict_rel;
  bool manual;  // FIX_REL_TOL 3.0 (single), 2.5 (dual)
  // Expected results after all adjustments. The dual refined IONO row gives 0.5 * 25000 * 5e-7 +
  // 0.02 = 0.02625 m. Both strict RMS rows lie 0.005 m below the plain value, for example 0.0165 -
  // 0.005 = 0.0115 m for single at 3 km.
  double rms, rel;
  const char* notes;  // the adjustments' lines, then the result line
};

// ppm 0.5 throughout: single 0.5 min(d, 15000) 1e-6 + 0.015; dual
// 0.5 min(d, 30000) 1e-6 + 0.025; refined 0.02 with the distance part at
// 1e-6, or 5e-7 with IONO.
const ToleranceCase kToleranceCases[] = {
    {"single 3 km", 0, 0, 0, 3000.0, 0, 0, false, 0.0165, 1.5, ""},
    {"single capped at 15 km", 0, 1, 3, 20000.0, 0, 0, false, 0.0225, 1.5, ""},
    {"dual capped at 30 km", 1, 0, 0, 40000.0, 0, 0, false, 0.04, 2.0, ""},
    {"dual refined IONO", 1, 1, 3, 25000.0, 0, 0, false, 0.02625, 1.75, ""},
    {"dual refined normal", 1, 1, 0, 10000.0, 0, 0, false, 0.025, 1.75, ""},
    {"single strict", 0, 0, 0, 3000.0, 1, 1, false, 0.0115, 2.25,
     "  Using stricter RMS tolerance|  Using stricter reliability tolerance|"},
    {"dual manual beats strict reliability", 1, 0, 0, 3000.0, 1, 1, true, 0.0215, 2.5,
     "  Using stricter RMS tolerance|  Using manual reliability tolerance of 2.50|"},
    {"single manual", 0, 0, 0, 3000.0, 0, 1, true, 0.0165, 3.0,
     "  Using manual reliability tolerance of 3.00|"},
};

// Each row is checked twice: the returned numbers, and the exact sequence of log lines that
// explains them. The rows with both the strict and the manual reliability set expect the manual
// line alone, so the manual value replaces the strict one.
TEST(FixedSolutionTolerances, TableWithStrictAndManualReliability) {
  for (const ToleranceCase& k : kToleranceCases) {
    SCOPED_TRACE(k.name);
    auto c = SolutionContext();
    proc_settings& s = c->settings;
    s.fix_refine = k.refine;
    s.l2_noise = k.l2_noise;
    s.fix_strict[0] = k.strict_rms;
    s.fix_strict[1] = k.strict_rel;
    // The first member switches the manual tolerance on; the single and dual values follow. Both
    // values are filled in for every row, so rows with the switch off also show that they are then
    // ignored.
    s.fix_rel_tol = {k.manual ? 1 : 0, 3.0, 2.5};
    const fixed_tolerances t = fixed_solution_tolerances(*c, k.dual, k.distance);
    EXPECT_NEAR(t.rms, k.rms, 1e-12);  // m
    EXPECT_NEAR(t.reliability, k.rel, 1e-12);
    // Joining the whole log makes a surplus, missing or misplaced line fail the comparison.
    // Nothing in the loop clears the log, so it has to be empty once the row's context has been
    // built.
    std::string joined;
    for (const std::string& m : reports().log->All()) joined += m + "|";
    char result[96];
    std::snprintf(result, sizeof result,
                  "  RMS tolerance is %.4lf m, Reliability tolerance is %.3lf|", k.rms, k.rel);
    // The notes already end in a separator, so the result line can be appended directly; it has to
    // be the last line logged.
    EXPECT_EQ(joined, std::string(k.notes) + result);
  }
}

// Steps 1-5 run ahead of any pass: the data set's span and the baseline
// decide the warnings. A phase variance of 0 leaves the correlation
// pattern singular, so the solution record's set-up (step 6) ends the
// computation before the files are read.
struct SpanCase {
  const char* name;
  // Chooses the limit for the span: 900 s for single frequency, 180 s for dual.
  std::int32_t use_l2;
  double span;      // s
  double distance;  // m
  int span_warnings;
  // Read when span_warnings is not zero, so the other rows leave it empty.
  const char* span_text;
  int long_warnings;
};

// The rows sit on either side of each limit. A span of exactly 900 s or 180 s passes and 0.1 s
// less warns; a baseline of exactly 50 km passes and 0.5 m more warns.
const SpanCase kSpanCases[] = {
    {"single 900 s", 0, 900.0, 3000.0, 0, "", 0},
    {"single 899.9 s", 0, 899.9, 3000.0, 1,
     "Warning: Fixed solution may fail. Should have at least 900 seconds", 0},
    {"dual 180 s", 1, 180.0, 3000.0, 0, "", 0},
    {"dual 179.9 s", 1, 179.9, 3000.0, 1,
     "Warning: Fixed solution may fail. Should have at least 180 seconds", 0},
    {"dual 600 s", 1, 600.0, 50000.0, 0, "", 0},
    {"dual over 50 km", 1, 600.0, 50000.5, 0, "", 1},
};

TEST(FixedSolutionWarnings, SpanAndLongBaselineBeforeThePasses) {
  for (const SpanCase& k : kSpanCases) {
    SCOPED_TRACE(k.name);
    auto c = SolutionContext();
    c->settings.use_l2 = k.use_l2;
    SetDistance(*c, k.distance);
    static_data_set& set = c->fixed.data_set;
    // The data set must look usable, with data, five satellites and a base satellite in prns[0],
    // or the call would end on the lack of data before it came to the warnings.
    set.has_data = 1;
    set.sat_count = 5;
    set.span = k.span;
    set.prns[0] = 1;
    // Stops the computation right after the warnings, so the test needs no observation files.
    c->filter.var_phase = 0.0;
    EXPECT_EQ(calc_fixed_solution(*c, k.use_l2, 0), kFixedSolutionFailed);
    // The return code is the same for different failures. The text proves that the call got as far
    // as the record's set-up and did not stop earlier, as it does in the no-data test below.
    EXPECT_STREQ(GetLastErrorText(), "Error: Bad cl matrix ");
    const MessageCapture& log = *reports().log;
    EXPECT_EQ(log.Count("Calculating fixed solution"), 1);
    // Counting by the common beginning catches either limit's wording, so a row expecting zero
    // rules out both. The long-baseline warning starts differently and is not included in this
    // count.
    EXPECT_EQ(log.CountStarting("Warning: Fixed solution may fail."), k.span_warnings);
    if (k.span_warnings != 0) {
      EXPECT_EQ(log.Count(k.span_text), 1);
    }
    EXPECT_EQ(log.Count("  Warning: Fixed solution may not be reliable for baselines over 50 km"),
              k.long_warnings);
  }
}

// The data set is left as the fixture made it. The tolerance line shows that the tolerances are
// worked out before the data is looked at, and the absent span warning shows that the call fails
// before the span is judged.
TEST(FixedSolutionWarnings, NoDataFailsAfterTheTolerances) {
  auto c = SolutionContext();
  c->settings.use_l2 = 1;
  // Together with dual frequency this brings the ionospheric modelling line; fix_refine below
  // brings the refinement line.
  c->settings.l2_noise = 3;
  c->settings.verbose = 1;
  c->settings.fix_refine = 1;
  EXPECT_EQ(calc_fixed_solution(*c, 1, 0), kFixedSolutionFailed);
  EXPECT_STREQ(GetLastErrorText(), "Error: Fixed solution failed, not enough acceptable data");
  const MessageCapture& log = *reports().log;
  EXPECT_EQ(log.Count("  Performing ionopheric modeling fixed solution"), 1);
  EXPECT_EQ(log.Count("  Will try to refine L1/L2 fixed solution"), 1);
  EXPECT_EQ(log.CountStarting("  RMS tolerance is"), 1);
  EXPECT_EQ(log.CountStarting("Warning: Fixed solution may fail."), 0);
}

// Comparison by points. Each case names what it sets on top of two
// qualifying records with equal traces (3e-4), RMS 0.01 and reliability
// 3.0; all equal gives every point to the multi-satellite solution.
struct CompareCase {
  const char* name;
  // The prefix c_ is the continuous solution and n_ the multi-satellite one. The comparison uses
  // the trace, three times this value: 0.25 and 0.375 give 0.75 and 1.125, a ratio of exactly 1.5,
  // which still earns one point and not two.
  double c_var, n_var;  // m^2 on each axis
  double c_rms, n_rms;  // m
  // 0.0 means no reliability could be formed (N/A). It counts as the better value: a record
  // without one takes the point from a record with 3.0, and if both lack it each gets a point.
  double c_rel, n_rel;
  std::int32_t c_rms_pass, n_rms_pass;
  // 1 for continuous, 2 for multi-satellite, 0 for equal points and -1 when neither qualifies.
  std::int32_t result;
  const char* text;
};

const CompareCase kCompareCases[] = {
    {"neither passed", 1e-4, 1e-4, 0.01, 0.01, 3.0, 3.0, 0, 0, -1, ""},
    {"only multi-satellite", 1e-4, 1e-4, 0.01, 0.01, 3.0, 3.0, 0, 1, 2,
     "  Only multi-satellite fixed solution passed statistics"},
    {"only continuous", 1e-4, 1e-4, 0.01, 0.01, 3.0, 3.0, 1, 0, 1,
     "  Only continuous fixed solution passed statistics"},
    // Trace, RMS and reliability all tied: one point each to NewFixed.
    {"every value tied", 1e-4, 1e-4, 0.01, 0.01, 3.0, 3.0, 1, 1, 2,
     "  Continuous has 0 points, multi-satellite has 3 points"},
    // C: smaller trace (1), N: smaller RMS (1), both N/A (1 each).
    {"equal points", 1e-4, 1.2e-4, 0.012, 0.01, 0.0, 0.0, 1, 1, 0,
     "  Continuous has 2 points, multi-satellite has 2 points"},
    // C: trace 1.6 times smaller (2), RMS 1.8 times smaller (2),
    // reliability more than twice N's (2).
    {"clear margins to continuous", 1e-4, 1.6e-4, 0.01, 0.018, 6.1, 3.0, 1, 1, 1,
     "  Continuous has 6 points, multi-satellite has 0 points"},
    // Margins just not met: trace 1.5, RMS 1.75, reliability 2.0 times
    // (values exact in binary).
    {"margins at their limits", 0.25, 0.375, 0.5, 0.875, 6.0, 3.0, 1, 1, 1,
     "  Continuous has 3 points, multi-satellite has 0 points"},
    // Only N has no reliability: N's point; C smaller trace and RMS.
    {"one reliability missing", 1e-4, 1.2e-4, 0.01, 0.012, 3.0, 0.0, 1, 1, 1,
     "  Continuous has 2 points, multi-satellite has 1 points"},
};

// Points are counted when both records passed their tests. If just one passed it wins outright
// with its own message, and if neither did the log must stay empty.
TEST(CompareFixedSolutions, PointsAndTies) {
  for (const CompareCase& k : kCompareCases) {
    SCOPED_TRACE(k.name);
    auto c = SolutionContext();
    HandRecord cont(k.c_var), multi(k.n_var);
    cont.r.rms = k.c_rms;
    multi.r.rms = k.n_rms;
    cont.r.reliability = k.c_rel;
    multi.r.reliability = k.n_rel;
    cont.r.rms_pass = k.c_rms_pass;
    multi.r.rms_pass = k.n_rms_pass;
    multi.r.multi = 1;
    EXPECT_EQ(compare_fixed_solutions(*c, &cont.r, &multi.r), k.result);
    const std::vector<std::string>& log = reports().log->All();
    if (k.text[0] == '\0') {
      EXPECT_TRUE(log.empty());
    } else {
      // A fatal check, because indexing an empty log on the next line would be undefined
      // behaviour.
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], k.text);
    }
  }
}

// Passing both tests is not enough to qualify. The first call pairs a record without a covariance
// with one without a solution, giving -1; the second pairs the same unsolved record with a
// complete one, which wins.
TEST(CompareFixedSolutions, WithoutCovarianceOrSolutionNeitherQualifies) {
  auto c = SolutionContext();
  HandRecord cont, multi;
  multi.r.has_solution = 0;
  fixed_solution_rec bare{};  // passed both tests, but no matrices
  bare.has_solution = 1;
  bare.rms_pass = bare.rel_pass = 1;
  EXPECT_EQ(compare_fixed_solutions(*c, &bare, &multi.r), -1);
  EXPECT_EQ(compare_fixed_solutions(*c, &cont.r, &multi.r), 1);
}

// The best candidate at 52 deg N, 4.5 deg E, 51.5 m with a 1.5 m antenna.
void PlaceBest(LegacyContext& c, fixed_solution_rec& r) {
  const std::array<double, 3> p = EcefOf(52.0, 4.5, 51.5);
  for (std::size_t i = 0; i < 3; ++i) r.best.pos[i] = p[i];
  // The report gives the height of the mark, not of the antenna: 51.5 - 1.5 = 50.0 m, the height
  // in the expected position line.
  c.remote.antenna_height = 1.5f;
}

// One record is reported three times while its fields change. The position line is expected each
// time, even with no candidates, so only the first expected line is replaced.
TEST(ReportFixedSolution, StatisticsAndPositionLines) {
  constexpr const char* kPosition =
      "  Continuous fixed solution position is: 52 00 00.00000, 4 30 00.00000, 50.0000 m";
  auto c = SolutionContext();
  HandRecord rec(2e-4);  // STD = sqrt(6e-4) = 0.0245 m
  PlaceBest(*c, rec.r);
  rec.r.rms = 0.01234;
  rec.r.reliability = 3.456;
  // Failing one test and passing the other shows that each word in the line follows its own flag.
  rec.r.rms_pass = 0;
  report_fixed_solution(*c, &rec.r, "Continuous fixed solution");
  std::vector<std::string> expected = {
      "  Continuous fixed solution reliability: 3.46 (PASSED),  RMS: 0.0123 m (FAILED), STD: "
      "0.0245 m",
      kPosition};
  EXPECT_EQ(reports().log->All(), expected);

  reports().log->Clear();
  // A zero reliability prints as N/A, yet the word after it still comes from rel_pass and stays
  // PASSED.
  rec.r.reliability = 0.0;
  rec.r.candidates = 1;
  report_fixed_solution(*c, &rec.r, "Continuous fixed solution");
  expected[0] =
      "  Continuous fixed solution reliability: N/A (PASSED),  RMS: 0.0123 m (FAILED), STD: 0.0245 "
      "m";
  EXPECT_EQ(reports().log->All(), expected);

  reports().log->Clear();
  // With no candidates the statistics give way to the "No valid solution" line, although
  // has_solution is still 1.
  rec.r.candidates = 0;
  report_fixed_solution(*c, &rec.r, "Continuous fixed solution");
  expected[0] = "  No valid solution for 'Continuous fixed solution'";
  EXPECT_EQ(reports().log->All(), expected);
}

// What the host's ShowTextFunc received.
struct Shown {
  std::string title, text;
  std::uint32_t flags;
};
// The callback has no parameter for user data, so what it receives goes into this shared list. It
// outlives a single test, and each test that uses it must clear it first.
std::vector<Shown>& shown() {
  static std::vector<Shown> s;
  return s;
}
// Copies both strings, so the checks do not depend on how long the caller keeps its buffers.
void TALVO_CALL RecordShow(const char* title, const char* text, std::uint32_t flags) {
  shown().push_back({title, text, flags});
}

struct TestsCase {
  const char* name;
  std::int32_t dual, l2_main, l2_noise, multi;
  // The reliability also picks the layout. At 0.0 the text has "RMS:" and names the frequency as
  // (L1) or (L2) from l2_main; otherwise it has "RMS(m):" and plain SINGLE. The span is shown as
  // h:mm:ss with rounded seconds and no carry: 3723.4 s gives 1:02:03, and 59.6 s gives 0:00:60.
  double reliability, span;  // s
  std::int32_t rms_pass, rel_pass;
  const char* text;
  const char* line;
};

const TestsCase kTestsCases[] = {
    {"single L1, one candidate", 0, 0, 0, 0, 0.0, 1200.0, 1, 1,
     "RMS:\t0.0123\tPASSED\nReliability:\tN/A\tPASSED\nFrequency:\tSINGLE (L1)\nTime:\t0:20:00\n"
     "Type:\tFixed (continuous)",
     "  Fixed static reliability: N/A,  Best RMS: 0.012"},
    {"single L2 primary", 0, 1, 0, 1, 0.0, 3723.4, 0, 1,
     "RMS:\t0.0123\tFAILED\nReliability:\tN/A\tPASSED\nFrequency:\tSINGLE (L2)\nTime:\t1:02:03\n"
     "Type:\tNewFixed (multi-sat)",
     "  Fixed static reliability: N/A,  Best RMS: 0.012"},
    {"dual IONO multi-satellite", 1, 0, 3, 1, 3.5, 600.0, 1, 0,
     "RMS(m):\t0.0123\tPASSED\nReliability:\t3.500\tFAILED\nFrequency:\tDUAL\nTime:\t0:10:00\n"
     "Type:\tIonoNewFixed (multi-sat)",
     "  Fixed static reliability: 3.50,  Best RMS: 0.012"},
    {"single with reliability", 0, 1, 0, 0, 2.25, 59.6, 1, 1,
     "RMS(m):\t0.0123\tPASSED\nReliability:\t2.250\tPASSED\nFrequency:\tSINGLE\nTime:\t0:00:60\n"
     "Type:\tFixed (continuous)",
     "  Fixed static reliability: 2.25,  Best RMS: 0.012"},
    {"dual IONO continuous", 1, 0, 3, 0, 4.0, 7200.0, 1, 1,
     "RMS(m):\t0.0123\tPASSED\nReliability:\t4.000\tPASSED\nFrequency:\tDUAL\nTime:\t2:00:00\n"
     "Type:\tIonoFixed (continuous)",
     "  Fixed static reliability: 4.00,  Best RMS: 0.012"},
};

// Follows one result to its three destinations: the text handed to the host, the log line and the
// values kept in the context. The text shows reliability to three decimals, the log line to two.
TEST(FixedStaticTests, ReportTextsAndKeptValues) {
  for (const TestsCase& k : kTestsCases) {
    SCOPED_TRACE(k.name);
    auto c = SolutionContext();
    c->engine_config.ShowTextFunc = RecordShow;
    shown().clear();
    // The table must not be empty, or the call would fail before showing anything. The count alone
    // is set, with no entries filled in.
    c->tables.qs_count = 2;
    c->settings.l2_main = k.l2_main;
    c->settings.l2_noise = k.l2_noise;
    HandRecord rec;
    rec.r.rms = 0.01234;
    rec.r.reliability = k.reliability;
    rec.r.span = k.span;
    rec.r.multi = k.multi;
    rec.r.rms_pass = k.rms_pass;
    rec.r.rel_pass = k.rel_pass;
    EXPECT_EQ(fixed_static_tests(*c, k.dual, &rec.r), 0);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Fixed Static Tests");
    EXPECT_EQ(shown()[0].text, k.text);
    EXPECT_EQ(shown()[0].flags, 1u);
    EXPECT_EQ(reports().log->All(), std::vector<std::string>{k.line});
    const fixed_test_values& kept = c->fixed_tests;
    // The kept values are floats, so the expected side is narrowed to float too; against the
    // double 0.01234 an exact comparison would fail.
    EXPECT_EQ(kept.rms, 0.01234f);
    EXPECT_EQ(kept.reliability, static_cast<float>(k.reliability));
    EXPECT_EQ(kept.rms_pass, k.rms_pass);
    EXPECT_EQ(kept.rel_pass, k.rel_pass);
    EXPECT_EQ(kept.new_fixed, k.multi);
  }
}

// An empty table is an error even when the record holds a solution: it returns 1, sets the error
// text, logs it and shows nothing. A missing solution with a filled table is no error and returns
// 0 silently.
TEST(FixedStaticTests, EmptyTableFailsAndNoSolutionLogsNothing) {
  auto c = SolutionContext();
  c->engine_config.ShowTextFunc = RecordShow;
  shown().clear();
  HandRecord rec;
  EXPECT_EQ(fixed_static_tests(*c, 0, &rec.r), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No fixed intersections found");
  EXPECT_EQ(reports().log->Count("Error: No fixed intersections found"), 1);
  EXPECT_TRUE(shown().empty());

  reports().log->Clear();
  c->tables.qs_count = 1;
  rec.r.has_solution = 0;
  // Also covers a host that supplies no callback; the call must still return normally.
  c->engine_config.ShowTextFunc = nullptr;
  EXPECT_EQ(fixed_static_tests(*c, 0, &rec.r), 0);
  EXPECT_TRUE(reports().log->All().empty());
  EXPECT_TRUE(shown().empty());
}

struct ContinuousCase {
  const char* name;
  std::int32_t count;
  double span;  // s
  // The reliability is the second-best RMS over the best, so it needs two candidates. With one or
  // none it stays 0.0.
  double rms, reliability;
  std::int32_t rms_pass, rel_pass;
  const char* stats;
  // From a minute upwards the seconds are cut off, so 3723.9 s reads 1 hour, 2 minutes and 3
  // seconds. Below a minute they are rounded, so 59.6 s reads 60 seconds.
  const char* used;
};

// Table RMS 0.004, 0.012, 0.02 m; tolerances 0.0165 m and 1.5. Two
// candidates: 0.012 / 0.004 = 3.0; one: N/A, passed; none: 10.0 m.
const ContinuousCase kContinuousCases[] = {
    {"two candidates, over an hour", 3, 3723.9, 0.004, 3.0, 1, 1,
     "  Continuous fixed solution reliability: 3.00 (PASSED),  RMS: 0.0040 m (PASSED), STD: "
     "0.0173 m",
     "  Continuous solution used 6 satellites over 1 hour(s), 2 minute(s) and 3 second(s)"},
    {"one candidate", 1, 125.5, 0.004, 0.0, 1, 1,
     "  Continuous fixed solution reliability: N/A (PASSED),  RMS: 0.0040 m (PASSED), STD: "
     "0.0173 m",
     "  Continuous solution used 6 satellites over 2 minute(s) and 5 second(s)"},
    {"none", 0, 59.6, 10.0, 0.0, 0, 1, "  No valid solution for 'Continuous fixed solution'",
     "  Continuous solution used 6 satellites over 60 seconds"},
};

TEST(KeepContinuousSolution, CandidatesReliabilityAndSpanTexts) {
  for (const ContinuousCase& k : kContinuousCases) {
    SCOPED_TRACE(k.name);
    auto c = SolutionContext();
    fixed_solution_rec& r = c->fixed.continuous;
    // The covariance is supplied beforehand, and the STD in the expected line is taken from it.
    r.normal.adopt(matrix_alloc(3, 3), 3);
    matrix_zero(r.normal.get(), 3, 3);
    for (int i = 0; i < 3; ++i) r.normal[i][i] = 1e-4;  // STD sqrt(3e-4) = 0.0173 m
    r.allocated = 1;
    const double rms[] = {0.004, 0.012, 0.02};
    // All three entries are filled for every row; qs_count decides how many are valid. In the
    // "none" row the RMS must come out as 10.0 m and not as the stale 0.004.
    for (std::size_t i = 0; i < 3; ++i) c->tables.qs_table[i].rms = rms[i];
    c->tables.qs_count = k.count;
    c->fixed.data_set.span = k.span;
    c->fixed.data_set.sat_count = 6;
    keep_continuous_solution(*c, {0.0165, 1.5});
    // At most the best two entries count as candidates, so three in the table still give 2.
    EXPECT_EQ(r.candidates, std::min(k.count, 2));
    EXPECT_DOUBLE_EQ(r.rms, k.rms);
    EXPECT_DOUBLE_EQ(r.reliability, k.reliability);
    EXPECT_EQ(r.rms_pass, k.rms_pass);
    EXPECT_EQ(r.rel_pass, k.rel_pass);
    // Set even when there were no candidates; the candidate count and the failed RMS test are what
    // mark that result as unusable.
    EXPECT_EQ(r.has_solution, 1);
    EXPECT_EQ(r.multi, 0);
    EXPECT_DOUBLE_EQ(r.span, k.span);
    const std::vector<std::string>& log = reports().log->All();
    // Statistics, position, then satellites and span. The position line in the middle is counted
    // but not compared, since this test gives the table entries no positions.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], k.stats);
    EXPECT_EQ(log[2], k.used);
  }
}

}  // namespace
}  // namespace legacy_test
