// INITEX entries through the legacy exports (position_fix_run.h): the
// snaps' integers against the simulator's (as the search holds them: the
// negatives of its double-difference integers), the report against its
// format and the truth's position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gnss/math/dms.h"
#include "interface/talvo.h"
#include "tests/legacy/kar/position_fix_run.h"

namespace {

using fix_sim::FixRun;
using fix_sim::kIntegerTol;
using fix_sim::kMetresPerDegree;
using fix_sim::kSeeds;
using fix_sim::RunFix;
using fix_sim::Scenario;

// The truth's integers of the run's satellites at its report epoch, in the
// search's sign (L1, or L2).
std::vector<std::int64_t> Truth(const FixRun& r, bool l2 = false) {
  const std::vector<sim::DdInteger> dd =
      sim::DdIntegers(r.truth, 0, 1, static_cast<int>(r.base), r.epoch);
  std::vector<std::int64_t> n;
  for (std::uint32_t prn : r.prns) {
    std::int64_t value = 0;
    for (const sim::DdInteger& d : dd) {
      if (d.prn == static_cast<int>(prn)) value = l2 ? -d.l2 : -d.l1;
    }
    n.push_back(value);
  }
  return n;
}

int Count(const FixRun& r, const std::string& text) {
  int n = 0;
  for (const std::string& m : r.messages) n += m == text ? 1 : 0;
  return n;
}

// The report's fields; the text must be exactly the format filled with
// them ("" for a line left out) and the position within `position_tol`
// (m) of the truth: 3 cm for a position of one epoch's 2 mm carriers, a
// few times its noise.
struct ReportFields {
  std::string kind;
  double sd = -1.0;   // m, -1 left out
  double rms = -1.0;  // cycles, -1 left out
};
void ExpectReport(const FixRun& r, const ReportFields& want, double position_tol = 0.03) {
  ASSERT_EQ(r.epoch, 1) << "the entry was not applied at the first processed epoch";
  EXPECT_EQ(r.report.title, "Fixed Antenna Position");
  char lat[32] = "", lon[32] = "";
  double height = 0.0;
  const std::string& t = r.report.text;
  const std::size_t la = t.find("Latitude:\t"), lo = t.find("Longitude:\t"),
                    he = t.find("Height:\t");
  ASSERT_TRUE(la != std::string::npos && lo != std::string::npos && he != std::string::npos) << t;
  std::snprintf(lat, sizeof lat, "%s", t.substr(la + 10, lo - la - 11).c_str());
  std::snprintf(lon, sizeof lon, "%s", t.substr(lo + 11, he - lo - 12).c_str());
  height = std::atof(t.c_str() + he + 8);
  char sd_line[64] = "", rms_line[64] = "", text[1024];
  if (want.sd >= 0.0) std::snprintf(sd_line, sizeof sd_line, "Std. Dev.:\t%.4f m\n", want.sd);
  if (want.rms >= 0.0) std::snprintf(rms_line, sizeof rms_line, "RMS:\t%.3f cycles\n", want.rms);
  std::snprintf(text, sizeof text,
                "To:\tSTART\n\nTime:\t%.2f s\nLatitude:\t%s\nLongitude:\t%s\nHeight:\t%.3f m\n"
                "%sSnap:\t%s\n%s",
                r.truth.first_epoch.sow + 1.0, lat, lon, height, sd_line, want.kind.c_str(),
                rms_line);
  EXPECT_EQ(t, text);
  const double north = (ParseDms(lat) - r.arp.lat) * kMetresPerDegree;
  const double east =
      (ParseDms(lon) - r.arp.lon) * kMetresPerDegree * std::cos(r.arp.lat * 0.017453292519943295);
  EXPECT_LE(std::hypot(north, east, height - r.arp.height), position_tol) << t;
}

// The RMS the report gives, cycles; -1 without one.
double ReportRms(const FixRun& r) {
  const std::size_t at = r.report.text.find("RMS:\t");
  return at == std::string::npos ? -1.0 : std::atof(r.report.text.c_str() + at + 5);
}

// Every GPS satellite's ambiguity loaded as the truth's integer, tightly.
void ExpectTruthLoaded(const FixRun& r) {
  const std::vector<std::int64_t> n = Truth(r);
  ASSERT_GE(n.size(), 5u);
  for (std::size_t i = 0; i < n.size(); ++i) {
    SCOPED_TRACE(r.prns[i]);
    EXPECT_NEAR(r.ambiguities[i], static_cast<double>(n[i]), kIntegerTol);
    EXPECT_LE(r.variances[i], 1.0e-7);
  }
}

TEST(PositionFixSim, AutomaticDualSnapOn3km) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    FixRun r;
    RunFix(Scenario(seed, 3.0), "DUAL_FREQUENCY = ON ON OFF\n", TALVO_MODE_DF_CARRIER, "AUTO", 0.05,
           &r);
    if (::testing::Test::HasFatalFailure()) return;
    const double rms = ReportRms(r);
    EXPECT_GE(rms, 0.0);
    EXPECT_LE(rms, 0.08);
    ExpectReport(r, {"Dual frequency", -1.0, rms});
    ExpectTruthLoaded(r);
    EXPECT_EQ(Count(r, "Engaging position fix for START"), 1);
  }
}

TEST(PositionFixSim, AutomaticSingleSnapOn3km) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    FixRun r;
    RunFix(Scenario(seed, 3.0), "", TALVO_MODE_SF_CARRIER, "AUTO", 0.05, &r);
    if (::testing::Test::HasFatalFailure()) return;
    const double rms = ReportRms(r);
    EXPECT_GE(rms, 0.0);
    EXPECT_LE(rms, 0.08);
    ExpectReport(r, {"Single frequency", -1.0, rms});
    ExpectTruthLoaded(r);
  }
}

// 0.005 m: the float ambiguities that K implies (the truth's integers
// within the double-difference carrier noise, about 0.02 cycles here),
// the remote at K; 0.11 m: the position alone.
TEST(PositionFixSim, AutomaticAmbiguityFixAndPositionOnly) {
  FixRun fix;
  RunFix(Scenario(7, 3.0), "DUAL_FREQUENCY = ON ON OFF\n", TALVO_MODE_DF_CARRIER, "AUTO", 0.005,
         &fix);
  if (::testing::Test::HasFatalFailure()) return;
  ExpectReport(fix, {"Ambiguity fix", 0.005, -1.0});
  EXPECT_EQ(Count(fix, "  Ambiguity fix used"), 1);
  const std::vector<std::int64_t> n = Truth(fix);
  ASSERT_GE(n.size(), 5u);
  for (std::size_t i = 0; i < n.size(); ++i) {
    EXPECT_NEAR(fix.ambiguities[i], static_cast<double>(n[i]), 0.1) << fix.prns[i];
    EXPECT_LE(fix.variances[i], 1.0e-7);
  }

  FixRun position;
  RunFix(Scenario(7, 3.0), "DUAL_FREQUENCY = ON ON OFF\n", TALVO_MODE_DF_CARRIER, "AUTO", 0.11,
         &position);
  if (::testing::Test::HasFatalFailure()) return;
  ExpectReport(position, {"None, Position fixed", 0.11, -1.0});
  EXPECT_EQ(Count(position, "  Standard deviation is 0.1100 m"), 1);
}

// Method SNAP on 20 km under the relative model, through an ionosphere of
// 20 TECU with 2 TECU per degree of latitude and of longitude: the
// ionospheric snap. Its L1 and L2 integers (listed with VERBOSE) are the
// truth's in every seed, and so are the L1 ambiguities loaded.
TEST(PositionFixSim, IonoSnapOn20km) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    FixRun r;
    RunFix(Scenario(seed, 20.0, "ionosphere = 20 2 2\n"),
           "DUAL_FREQUENCY = ON ON RELATIVE\nVERBOSE = ON\n", TALVO_MODE_DF_CARRIER, "SNAP", 0.05,
           &r);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(Count(r, "  Detected long baseline (20.0 km)--doing dual frequency iono snap"), 1);
    const double rms = ReportRms(r);
    EXPECT_GE(rms, 0.0);
    EXPECT_LE(rms, 0.1);
    ExpectReport(r, {"Dual frequency", -1.0, rms}, 0.05);
    const std::vector<std::int64_t> n1 = Truth(r), n2 = Truth(r, true);
    int listed = 0;
    for (const std::string& m : r.messages) {
      int prn = 0;
      long nw = 0, a = 0, b = 0;
      if (std::sscanf(m.c_str(), " PRN: %d, Nw=%ld, N1=%ld, N2=%ld", &prn, &nw, &a, &b) != 4) {
        continue;
      }
      ++listed;
      for (std::size_t i = 0; i < r.prns.size(); ++i) {
        if (r.prns[i] != static_cast<std::uint32_t>(prn)) continue;
        EXPECT_EQ(a, n1[i]) << prn;
        EXPECT_EQ(b, n2[i]) << prn;
        EXPECT_EQ(nw, n1[i] - n2[i]) << prn;
      }
    }
    EXPECT_GE(listed, 7);
    ExpectTruthLoaded(r);
  }
}

// Method SNAP on 80 km: the widelane position observed with the entry's
// standard deviation (limit 0.15 cycles, kind 3).
TEST(PositionFixSim, PositionSnapOn80km) {
  FixRun r;
  RunFix(Scenario(3, 80.0), "DUAL_FREQUENCY = ON ON OFF\n", TALVO_MODE_DF_CARRIER, "SNAP", 0.05,
         &r);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(Count(r, "  Detected very long baseline (80.0 km)--doing position based snap"), 1);
  EXPECT_EQ(Count(r, "  Long baseline dual frequency snap succeeded"), 1);
  const double rms = ReportRms(r);
  EXPECT_GE(rms, 0.0);
  EXPECT_LT(rms, 0.15);
  ExpectReport(r, {"Long baseline (DF)", 0.05, rms}, 0.1);
}

// Method SNAP on 30 km without ionospheric processing, through an
// ionosphere of 20 TECU with 6 TECU per degree: the widelane misses its
// limit of 0.1 cycles, and a long baseline has no single-frequency snap.
TEST(PositionFixSim, LongBaselineWithoutIonosphericProcessing) {
  FixRun r;
  RunFix(Scenario(3, 30.0, "ionosphere = 20 6 6\n"), "DUAL_FREQUENCY = ON ON OFF\n",
         TALVO_MODE_DF_CARRIER, "SNAP", 0.05, &r);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(Count(r, "  Detected long baseline (30.0 km)--doing dual frequency iono snap"), 1);
  EXPECT_EQ(Count(r, "  Will try to fix position since ionospheric processing not engaged"), 1);
  EXPECT_EQ(Count(r, "  Cannot do a single frequency snap on long baseline"), 1);
  ExpectReport(r, {"Failed, Position fixed", 0.05, -1.0});
}

// Single frequency after a search whose degrees of freedom the search
// state still holds (400: 100 buffered epochs of 7 double differences), an
// entry 10 cm north of the truth. Where that shifts an integer, judged
// alone the L1 RMS fails the limit and the position fix takes over;
// pooled with the search's degrees of freedom it would shrink by
// sqrt((n - 3) / (400 + n - 3)) and pass. Where it shifts none, the snap
// loads the truth's integers. Wrong integers are never loaded.
TEST(PositionFixSim, SnapJudgesItsOwnResiduals) {
  int refused = 0;
  for (int seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    FixRun r;
    fix_sim::FixOptions options;
    options.north = 0.1;
    options.prepare = [](LegacyContext& c) { c.otf.dof = 400; };
    RunFix(Scenario(seed, 3.0), "", TALVO_MODE_SF_CARRIER, "AUTO", 0.05, &r, options);
    if (::testing::Test::HasFatalFailure()) return;
    if (r.report.text.find("Snap:\tSingle frequency") != std::string::npos) {
      ExpectTruthLoaded(r);
      continue;
    }
    ++refused;
    double rms = -1.0;
    for (const std::string& m : r.messages) {
      std::sscanf(m.c_str(), "  Single frequency snap has high L1 RMS (%lf cycles)", &rms);
    }
    const double n = static_cast<double>(r.prns.size());
    EXPECT_GT(rms, 0.08);
    EXPECT_LE(rms * std::sqrt((n - 3.0) / (400.0 + n - 3.0)), 0.08);
    ExpectReport(r, {"Failed, Position fixed", 0.05, -1.0}, 0.15);
  }
  EXPECT_GE(refused, 3);
}
}  // namespace
