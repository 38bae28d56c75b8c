// What KAR writes, against texts written out here from the record layouts:
// the "Kar {" record (one and two baselines, success and failure, with and
// without VERBOSE), the intersection dump, the ambiguity kinds, and the
// result report to the host (text, heading, flags and the type-2 result
// record's fields). The records are written under a decimal-comma locale.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/kar/kar.h"
#include "engine/kar/kar_records.h"
#include "engine/kar/kar_tuning.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/filter_test_access.h"
#include "tests/support/kar_test_access.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

using readout_test::Vec3;

constexpr double kT0 = 345600.0;  // s of week: 2026-01-08 00:00:00 GPS in week 2400
constexpr std::int32_t kWeek = 2400;

// The host's callbacks of the report.
std::string g_title;
std::string g_text;
std::uint32_t g_flags = 99;
int g_showCalls = 0;
talvo_result_struct g_result;
int g_resultCalls = 0;
void TALVO_CALL ShowText(const char* title, const char* text, std::uint32_t flags) {
  g_title = title;
  g_text = text;
  g_flags = flags;
  ++g_showCalls;
}
void TALVO_CALL Result(const talvo_result_struct* r) {
  std::memcpy(&g_result, r, sizeof g_result);
  ++g_resultCalls;
}

// Earth-centred position of a WGS84 point (degrees, m), the closed form.
Vec3 Wgs84(double latDeg, double lonDeg, double h) {
  const double f = 1.0 / kWgs84InvF;
  const double e2 = f * (2.0 - f);
  const double p = latDeg * kDegreesToRadians, l = lonDeg * kDegreesToRadians;
  const double n = kWgs84A / std::sqrt(1.0 - e2 * std::sin(p) * std::sin(p));
  return {(n + h) * std::cos(p) * std::cos(l), (n + h) * std::cos(p) * std::sin(l),
          (n * (1.0 - e2) + h) * std::sin(p)};
}

class KarRecords : public readout_test::Sky {
 public:
  using Sky::ctx_;
  // The sky of `masters` baselines, built again on a second call.
  void Make(std::int32_t masters) {
    if (built_) {
      ForgetIntersections();
      FreeDataArrays(*data_);
    }
    built_ = true;
    Build(masters);
    KarTestAccess::Data(kar_) = data_;
    KarTestAccess::Filter(kar_) = filter_;
    ctx_->settings.Clear();
    ellipse_.a = kWgs84A;
    ellipse_.b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
    datum_.ellipse = &ellipse_;
    ctx_->settings.datum = &datum_;
    data_->week = kWeek;
    data_->epochTime = kT0 + 180.0;
    g_showCalls = g_resultCalls = 0;
    g_flags = 99;
  }

  // A tested and restored L2 attempt in the block of the baseline `b`.
  KarBaseline& Success(std::int32_t b) {
    KarBaseline& k = KarTestAccess::Baselines(kar_)[b];
    k.baseline = &data_->baselines[b];
    k.dualFlag = 1;
    k.engageTime = kT0;
    k.engageWeek = kWeek;
    k.restoreTime = kT0 + 50.0;
    k.restoreWeek = kWeek;
    k.searchTime = kT0 + 180.0;
    k.searchWeek = kWeek;
    k.tested = 1;
    k.restored = 1;
    k.timeSkipped = 50.0;
    k.timeUsed = 130.0;
    k.timeSinceEngaged = 180.0;
    k.timeTest = k.rmsTest = k.reliabilityTest = k.separationTest = 1;
    k.bestRms = 0.0123;
    std::snprintf(k.reliabilityText, sizeof k.reliabilityText, "%s", "4.2");
    k.reliability = 4.2;
    k.separation = 0.457;
    k.searchDistance = 3.14159;
    k.avgDistance = 3.1;
    k.avgSatellites = 7.3;
    k.basePrn = 12;
    k.prnCount = 3;
    k.prns[0] = 3;
    k.prns[1] = 5;
    k.prns[2] = 7;
    k.restorePrnCount = 2;
    k.restorePrns[0] = 3;
    k.restorePrns[1] = 5;
    k.restoreDdDop = 2.46;
    return k;
  }
  // A tested L1 attempt whose time and separation tests failed.
  KarBaseline& Failure() {
    KarBaseline& k = Success(0);
    k.dualFlag = 0;
    k.restored = 0;
    k.timeTest = 0;
    k.separationTest = 0;
    return k;
  }

  // What the writer puts into a fresh file.
  template <typename F>
  std::string Written(F write) {
    const std::string path = dir_.File("out.txt");
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    {
      test_support::DecimalCommaLocale comma;
      write(f);
    }
    std::fclose(f);
    return test_support::ReadTextFile(path);
  }

  // The tests lend the blocks lists of their own, which the object must
  // not free.
  void ForgetIntersections() {
    for (KarBaseline& k : KarTestAccess::Baselines(kar_)) k.intersections = nullptr;
  }
  void TearDown() override { ForgetIntersections(); }

  bool built_ = false;
  CKar kar_{ctx_->settings, ctx_->failure};
  EllipseRecord ellipse_{};
  DatumRecord datum_{};
  test_support::TempDir dir_{"kar_records"};
};

TEST_F(KarRecords, KarRecordOfASuccessOnTheSecondOfTwoBaselines) {
  Make(2);
  const KarBaseline& k = Success(1);
  const std::string text =
      Written([&](std::FILE* f) { kar_.WriteKarRecord(f, k, "  KAR success!", 2, 1); });
  EXPECT_EQ(text,
            "; --------------- KAR Results (SUCCESS) ----------------------\n"
            "Kar {\n"
            "\tBaseline:    1  \"BL2\"\n"
            "\tEngageTime:  345600.00 2400  00:00:00.0 01/08/2026\n"
            "\tRestoreTime: 345650.00 2400  00:00:50.0 01/08/2026\n"
            "\tSearchTime:  345780.00 2400  00:03:00.0 01/08/2026\n"
            "\tTimeSkipped: 50.0   s  \n"
            "\tTimeUsed:    130.0  s   PASS\n"
            "\tRMS:         0.012  cyc PASS\n"
            "\tReliability: 4.2        PASS\n"
            "\tFloatFixSep: 0.46   m   PASS\n"
            "\tSearchDist:  3.14   km  \"HIGH L2 noise model\"\n"
            "\tAvgDist:     3.10   km \n"
            "\tAvgSats:     7.3   \n"
            "\tSearchSats:  4          \"12 3 5 7\"\n"
            "\tRestoreSats: 3          \"12 3 5\"\n"
            "\tRestoreDop:  2.5   \n"
            "\tMessage:     \"  KAR success!\"\n"
            "}\n");
  // With VERBOSE a searched and restored attempt also gets both Yes lines.
  ctx_->settings.verbose = 1;
  EXPECT_TRUE(test_support::ContainsInOrder(
      Written([&](std::FILE* f) { kar_.WriteKarRecord(f, k, "  KAR success!", 2, 1); }),
      {"\tTimeUsed:    130.0  s   PASS\n\tSearched:    Yes\n\tRestored:    Yes\n\tRMS:  "}));
}

TEST_F(KarRecords, KarRecordOfFailuresOnOneBaseline) {
  Make(1);
  // Tested, not restored, single frequency, no message, no banner.
  KarBaseline& failed = Failure();
  EXPECT_EQ(Written([&](std::FILE* f) { kar_.WriteKarRecord(f, failed, nullptr, 2, 0); }),
            "Kar {\n"
            "\tEngageTime:  345600.00 2400  00:00:00.0 01/08/2026\n"
            "\tSearchTime:  345780.00 2400  00:03:00.0 01/08/2026\n"
            "\tTimeUsed:    130.0  s   FAIL\n"
            "\tRestored:    No\n"
            "\tRMS:         0.012  cyc PASS\n"
            "\tReliability: 4.2        PASS\n"
            "\tFloatFixSep: 0.46   m   FAIL\n"
            "\tSearchDist:  3.14   km  \"single frequency fix\"\n"
            "\tAvgDist:     3.10   km \n"
            "\tAvgSats:     7.3   \n"
            "\tSearchSats:  4          \"12 3 5 7\"\n"
            "\tMessage:     \"No Message\"\n"
            "}\n");

  // Not searched, with VERBOSE: both Yes/No lines, no test lines; an old
  // ten-bit week counts 1024 more; an empty message is "No Message".
  KarBaseline& untested = failed;
  untested.tested = 0;
  untested.engageWeek = untested.searchWeek = kWeek - 2048;  // 352 -> 1376
  ctx_->settings.verbose = 1;
  EXPECT_EQ(Written([&](std::FILE* f) { kar_.WriteKarRecord(f, untested, "", 0, 1); }),
            "; --------------- KAR Results (FAIL) ----------------------\n"
            "Kar {\n"
            "\tEngageTime:  345600.00 1376  00:00:00.0 05/25/2006\n"
            "\tSearchTime:  345780.00 1376  00:03:00.0 05/25/2006\n"
            "\tSearched:    No\n"
            "\tRestored:    No\n"
            "\tMessage:     \"No Message\"\n"
            "}\n");

  // Without a file nothing happens.
  kar_.WriteKarRecord(nullptr, failed, nullptr, 2, 1);
}

TEST_F(KarRecords, FieldWritersUnitsCommentsAndListBounds) {
  Make(1);
  const std::int32_t prns[kMaxChannels + 5] = {1, 2, 3};
  EXPECT_EQ(Written([&](std::FILE* f) {
              WriteValueField(f, "A:", 1.25, 3, nullptr, "note", 1);
              WriteValueField(f, "B:", -2.0, 0, nullptr, "bare", 0);
              WriteValueField(f, "C:", 12345678.9, 1, "m", nullptr, 0);
              WriteIntField(f, "D:", 9, 0, prns);
              WriteIntField(f, "E:", 9, -4, prns);
            }),
            "\tA:           1.250      \"note\"\n"
            "\tB:           -2         bare\n"
            "\tC:           12345678.9 m  \n"
            "\tD:           1          \"9\"\n"
            "\tE:           1          \"9\"\n");
  // A count beyond the list prints the list's 23 entries after the base.
  const std::string many =
      Written([&](std::FILE* f) { WriteIntField(f, "F:", 9, kMaxChannels + 5, prns); });
  EXPECT_EQ(many.substr(0, 25), "\tF:           24         ");
  EXPECT_EQ(many.substr(25), "\"9 1 2 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\"\n");
}

TEST_F(KarRecords, AmbiguityKinds) {
  struct Case {
    std::int32_t dual, model, converted, kind;
  } const cases[] = {
      {0, kCfgKarL2NoiseIono, 1, kKarAmbL1},        // no L2: L1 integers
      {1, kCfgKarL2NoiseHigh, 0, kKarAmbWidelane},  // before the conversion
      {1, kCfgKarL2NoiseLow, 1, kKarAmbWidelane},   // LOW never converts
      {1, kCfgKarL2NoiseHigh, 1, kKarAmbL1},        // HIGH converts to L1
      {1, kCfgKarL2NoiseMedium, 1, kKarAmbL1},
      {1, kCfgKarL2NoiseIono, 1, kKarAmbL1L2},  // IONO to L1 and L2
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetAmbFreqCode(c.dual, c.model, c.converted), c.kind)
        << c.dual << " " << c.model << " " << c.converted;
}

TEST_F(KarRecords, IntersectionDumpOfTwoBaselinesWithRangesAndL1L2Integers) {
  Make(2);
  KarBaseline& k = Success(1);
  KarIntersection inters[12] = {};
  k.intersections = inters;
  k.intersectionCount = 12;
  k.dof = 11;
  k.basePrn = 3;
  k.prnCount = 2;
  k.prns[0] = 5;
  k.prns[1] = 7;
  k.levelCount = 2;
  k.levels[0].prn = 5;
  k.levels[0].lowest = -3;
  k.levels[0].highest = 2;
  k.levels[0].floatAmbiguity = -0.4;
  k.levels[1].prn = 7;
  k.levels[1].lowest = 10;
  k.levels[1].highest = 14;
  k.levels[1].floatAmbiguity = 12.25;
  // 46 30 12.34567 N, 7 15 03.21000 E (the sixth decimal away from a tie).
  const double lat = 46.0 + 30.0 / 60.0 + 12.345672 / 3600.0;
  const double lon = 7.0 + 15.0 / 60.0 + 3.210004 / 3600.0;
  const Vec3 approx = Wgs84(lat, lon, 512.3456);
  for (int i = 0; i < 12; ++i) {
    const Vec3 p = Wgs84(lat, lon, 512.0 + i);
    for (int a = 0; a < 3; ++a) inters[i].position[a] = p[static_cast<std::size_t>(a)];
    inters[i].rms = 0.0123 + 0.001 * i;
    inters[i].separation = 0.46;
    inters[i].ionoRms = 1.23;
    inters[i].n1[0] = -1 - i;
    inters[i].n1[1] = 12;
    inters[i].n2[0] = -2;
    inters[i].n2[1] = 9 + i;
  }
  const std::string dump = Written([&](std::FILE* f) {
    kar_.WriteIntersections(f, k, kCfgKarL2NoiseIono, 1, kKarAmbL1L2, 1, approx.data(), 2);
  });
  EXPECT_EQ(dump,
            "\n; --------------- KAR Intersections ----------------------\n"
            "; Time:        345780.0\n"
            "; Baseline:    #2 (BL2)\n"
            "; AmbFreq:     L1/L2\n"
            "; NoiseModel:  IONO\n"
            "; AccumDoF:    11\n"
            "; ApproxPos:   46 30 12.34567, 7 15 03.21000, 512.3456\n"
            "; SatUsage:    All\n"
            "; NumSats:     3\n"
            "; Base:        3\n"
            "; PrnList:     5 7\n"
            "; AmbRange:    Prn  5  Min:         -3  Max:          2  fNn:        -0.40\n"
            "; AmbRange:    Prn  7  Min:         10  Max:         14  fNn:        12.25\n"
            ";\n; ***** List of intersections ****\n"
            "; i      Latitude         Longitude     Height  Rms   Sep iPPM iN1-SV05 iN1-SV07 "
            "iN2-SV05 iN2-SV07\n"
            "; 01  46 30 12.34567    7 15 03.21000  512.000 0.012  0.5  1.2       -1       12"
            "       -2        9\n"
            "; 02  46 30 12.34567    7 15 03.21000  513.000 0.013  0.5  1.2       -2       12"
            "       -2       10\n");

  // One baseline, widelane integers, partial use, no ranges or position:
  // the default row limit is 10 without VERBOSE and 30 with it.
  Make(1);
  KarBaseline& w = Success(0);
  w.intersections = inters;
  w.intersectionCount = 12;
  w.basePrn = 3;
  w.prnCount = 2;
  w.prns[0] = 5;
  w.prns[1] = 7;
  // Rows are the lines "; " and two digits.
  const auto rows = [](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t p = s.find("\n; "); p != std::string::npos; p = s.find("\n; ", p + 1))
      if (p + 5 < s.size() && std::isdigit(static_cast<unsigned char>(s[p + 3])) &&
          std::isdigit(static_cast<unsigned char>(s[p + 4])))
        ++n;
    return n;
  };
  const std::string quiet = Written([&](std::FILE* f) {
    kar_.WriteIntersections(f, w, kCfgKarL2NoiseLow, 0, kKarAmbWidelane, 0, nullptr, -1);
  });
  EXPECT_TRUE(test_support::ContainsInOrder(
      quiet, {"; AmbFreq:     LW\n; NoiseModel:  LOW\n; AccumDoF:    0\n; SatUsage:    Partial\n",
              "Sep iPPM iN1-SV05 iN1-SV07\n; 01 ", "\n; 10 "}));
  EXPECT_EQ(quiet.find("ApproxPos:"), std::string::npos);
  EXPECT_EQ(quiet.find("AmbRange:"), std::string::npos);
  EXPECT_EQ(quiet.find("\n; 11 "), std::string::npos);
  EXPECT_EQ(rows(quiet), 10u);
  ctx_->settings.verbose = 1;
  const std::string loud = Written([&](std::FILE* f) {
    kar_.WriteIntersections(f, w, kCfgKarL2NoiseLow, 0, kKarAmbWidelane, 0, nullptr, -1);
  });
  EXPECT_EQ(rows(loud), 12u);  // all 12, below the limit of 30
  EXPECT_NE(loud.find("\n; 12 "), std::string::npos);
}

TEST_F(KarRecords, ReportTextHeadingAndTheTypeTwoResult) {
  Make(1);
  kar_.SetHostReports(ShowText, Result);
  StationData& remote = data_->remotes[0];
  remote.pos->height = 500.0f;
  remote.antennaHeight = 1.5;
  // Cx(+) of the remote: 2 cm east, 3 cm north, 5 cm up at its point.
  const Vec3 e = readout_test::East(), n = readout_test::North(), u = readout_test::Up();
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      FilterTestAccess::CxPlusAt(*filter_, static_cast<std::int32_t>(i),
                                 static_cast<std::int32_t>(j)) =
          4e-4 * e[i] * e[j] + 9e-4 * n[i] * n[j] + 25e-4 * u[i] * u[j];
  data_->baselines[0].remoteFirstState = 0;

  KarBaseline& k = Success(0);
  k.timeSkipped = 59.0;  // below a minute: in seconds
  k.timeUsed = 121.0;
  {
    test_support::DecimalCommaLocale comma;
    kar_.ReportResult(k, kCfgKarL2NoiseHigh);
  }
  ASSERT_EQ(g_showCalls, 1);
  EXPECT_EQ(g_title, "KAR PASSED on BL1");
  EXPECT_EQ(g_flags, 1u);
  EXPECT_EQ(g_text,
            "Time since engaged:\t3.00 minutes\nTime skipped:   \t59.00 seconds\n"
            "Minutes used:   \t2.02 PASS\nSearch distance:\t3.1 km\nAverage num sats:\t7.3\n"
            "L2 Noise model:\tHIGH\nRMS:\t0.012\tPASS\nReliability:\t4.2\tPASS\n"
            "Flt/Fix sep:\t0.457 m \tPASS");
  ASSERT_EQ(g_resultCalls, 1);
  const talvo_result_struct& r = g_result;
  EXPECT_EQ(r.size, TALVO_RESULT_STRUCT_SIZE);
  EXPECT_EQ(r.type, 2u);
  EXPECT_EQ(r.validMask, 0xFFu);
  EXPECT_EQ(r.failedTests, 0u);
  EXPECT_EQ(r.frequencies, 2u);
  EXPECT_EQ(r.week, 2400u);
  EXPECT_EQ(r.startTime, kT0);
  EXPECT_EQ(r.endTime, kT0 + 180.0);
  EXPECT_EQ(r.span, 121.0);
  EXPECT_EQ(r.latitude, readout_test::kLat);
  EXPECT_EQ(r.longitude, readout_test::kLon);
  EXPECT_DOUBLE_EQ(r.height, 498.5);
  EXPECT_NEAR(r.sdEast, 0.02, 1e-12);  // m
  EXPECT_NEAR(r.sdNorth, 0.03, 1e-12);
  EXPECT_NEAR(r.sdUp, 0.05, 1e-12);
  EXPECT_EQ(r.rms, 0.0123);
  EXPECT_EQ(r.reliability, 4.2);
  EXPECT_EQ(r.searchTime, kT0 + 180.0);
  EXPECT_EQ(r.numSats, 0);
  EXPECT_EQ(r.sats, nullptr);
  // Every other field is 0.
  talvo_result_struct rest = r;
  rest.size = rest.type = rest.validMask = rest.frequencies = rest.week = 0;
  rest.startTime = rest.endTime = rest.span = rest.latitude = rest.longitude = rest.height = 0.0;
  rest.sdEast = rest.sdNorth = rest.sdUp = rest.rms = rest.reliability = rest.searchTime = 0.0;
  const talvo_result_struct zero{};
  EXPECT_EQ(std::memcmp(&rest, &zero, sizeof zero), 0);

  // A failure: 90 s skipped in minutes, failed-test bits of the time and
  // separation tests, one frequency, flags 0; a slightly negative variance
  // gives a deviation of 0, not a NaN.
  KarBaseline& f = Failure();
  f.timeSkipped = 90.0;
  f.reliability = -1.0;
  for (std::int32_t i = 0; i < 3; ++i)
    for (std::int32_t j = 0; j < 3; ++j)
      FilterTestAccess::CxPlusAt(*filter_, i, j) = i == j ? -1e-12 : 0.0;
  kar_.ReportResult(f, kCfgKarL2NoiseHigh);
  EXPECT_EQ(g_title, "KAR FAILED on BL1");
  EXPECT_EQ(g_flags, 0u);
  EXPECT_TRUE(test_support::ContainsInOrder(
      g_text, {"Time skipped:   \t1.50 minutes\nMinutes used:   \t2.17 FAIL\n",
               "L2 Noise model:\t(none)\n", "Flt/Fix sep:\t0.457 m \tFAIL"}));
  EXPECT_EQ(g_result.failedTests, 0x09u);
  EXPECT_EQ(g_result.frequencies, 1u);
  EXPECT_EQ(g_result.reliability, -1.0);
  EXPECT_EQ(g_result.sdEast, 0.0);
  EXPECT_EQ(g_result.sdUp, 0.0);
  // A whole minute is already in minutes.
  f.timeSkipped = 60.0;
  kar_.ReportResult(f, kCfgKarL2NoiseHigh);
  EXPECT_TRUE(test_support::ContainsInOrder(g_text, {"Time skipped:   \t1.00 minutes\n"}));

  // Without the host's callbacks nothing is sent.
  kar_.SetHostReports(nullptr, nullptr);
  kar_.ReportResult(f, kCfgKarL2NoiseHigh);
  EXPECT_EQ(g_showCalls, 3);
  EXPECT_EQ(g_resultCalls, 3);
}

}  // namespace
