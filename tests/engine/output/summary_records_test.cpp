// The summary file's records: the return-code table and its lookup, the
// "Finish {" record, the "Static {" record from the accumulator (times in
// both directions, marks, covariance scale, distances and azimuths against
// a published geodesic) and from a fixed-static result, the banners, the
// satellite usage table and the static-mode messages.
#include "engine/output/summary_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "platform/number_text.h"
#include "tests/engine/output/output_test_context.h"
#include "tests/support/allocation_count.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/filter_test_access.h"

namespace {

using test_support::ContainsInOrder;

constexpr const char* kHyphens =
    "; -------------------------------------------------------------------------\n";

std::vector<std::string> g_messages;
void TALVO_CALL CaptureMessage(double, const char* text) { g_messages.emplace_back(text); }

// The value behind `key` in the record's text ("\t<key> <value>...").
std::string FieldOf(const std::string& text, const std::string& key) {
  const std::string tag = "\t" + key;
  const std::size_t at = text.find(tag);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('\n', at);
  std::string rest = text.substr(at + tag.size(), end - at - tag.size());
  return rest.substr(rest.find_first_not_of(' '));
}
double NumberOf(const std::string& text, const std::string& key) {
  return std::strtod(FieldOf(text, key).c_str(), nullptr);
}
// "d mm ss.sssss" (FormatDms) as degrees.
double DmsOf(const std::string& text, const std::string& key) {
  std::istringstream in(FieldOf(text, key));
  double d = 0.0, m = 0.0, s = 0.0;
  in >> d >> m >> s;
  return d + m / 60.0 + s / 3600.0;
}
double Dms(double d, double m, double s) { return d + m / 60.0 + s / 3600.0; }

class SummaryRecords : public output_test::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    g_messages.clear();
  }
  // A run of one master and the remote, the messages captured.
  void ApplyRun(const std::string& extra = "") {
    ASSERT_EQ(Apply(std::string("MASTER_FILE=base.rvx\nMASTER_POS=45 0 0 7 0 0 100\n"
                                "MASTER_ANT=1.5\nREMOTE_FILE=rover.rvx\nREMOTE_ANT=1.8\n") +
                    extra),
              0)
        << GetLastErrorText();
    Context().config.MessageFunc = CaptureMessage;
  }
  // What `write` puts into the summary file.
  template <typename Write>
  std::string Summary(Write write) {
    return Capture([&](std::FILE* f) {
      Context().dataSet.summaryFile = f;
      write(Context());
      Context().dataSet.summaryFile = nullptr;
    });
  }
};

// ---------------------------------------------------------------------------
// Return codes

TEST(ReturnCodes, TableAndLookup) {
  // The rows in their order, with the texts as the engine reports them.
  const struct {
    std::int32_t code;
    std::int32_t kind;
    const char* text;
  } rows[] = {
      {8192, 1, "Error description not found--program may have been prematurely properly stopped"},
      {-99, 3, "User prematurely stopped processing"},
      {0, 0, "Successful program completion"},
      {-100, 0, "Successful program completion--end of file reached"},
      {-101, 0, "Successful program completion--end time reached"},
      {-1, 2,
       "talvo_config_struct has wrong structure size--invalid version or compiled incorrectly"},
      {-2, 2, "Failure allocating startup arrays, buffers, structures and classe"},
      {-3, 2, "Failure processing configuration information (e.g. .cfg file)"},
      {-4, 2, "Failure to initialize processing engine--see last error string"},
      {-5, 2, "Failure opening files or starting certain classes"},
      {-6, 2, "Failure loading ephemerides"},
      {-7, 2, "Unable to line up data--no epochs processed"},
      {-8, 2, "Failure computing initial position"},
      {-9, 2, "Unable to find sufficient time for fixed solution"},
      {-10, 2, "Quick static failure"},
      {-12, 2, "Unable to line up common satellites"},
      {-13, 2, "Strip processing failure"},
      {-14, 2, "Invalid program usage"},
      {-16, 2, "Failure in KAR--could not continue"},
      {-17, 2, "Serously bad data--could not continue"},
      {-18, 2, "Write error--disk probably full"},
  };
  ASSERT_EQ(kReturnCodeRows, static_cast<std::int32_t>(std::size(rows)));
  for (std::int32_t i = 0; i < kReturnCodeRows; ++i) {
    SCOPED_TRACE(rows[i].code);
    EXPECT_EQ(ReturnCodeTable[i].code, rows[i].code);
    EXPECT_EQ(ReturnCodeTable[i].kind, rows[i].kind);
    EXPECT_STREQ(ReturnCodeTable[i].text, rows[i].text);
    char text[kReturnCodeTextSize];
    GetReturnCodeText(rows[i].code, text);
    EXPECT_STREQ(text, rows[i].text);
  }
  // Codes without a row of their own take the default row.
  for (std::int32_t code : {-15, -11, 1, 2, 6, 8, -19, 100}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(&LookUpReturnCode(code), &ReturnCodeTable[0]);
    char text[kReturnCodeTextSize];
    GetReturnCodeText(code, text);
    EXPECT_STREQ(text, ReturnCodeTable[0].text);
  }
  EXPECT_STREQ(GetReturnKindName(0), "SUCCESS");
  EXPECT_STREQ(GetReturnKindName(1), "NON FATAL ERROR");
  EXPECT_STREQ(GetReturnKindName(2), "FATAL ERROR");
  EXPECT_STREQ(GetReturnKindName(3), "USER QUIT");
  GetReturnCodeText(0, nullptr);  // no buffer: nothing written
}

// ---------------------------------------------------------------------------
// "Finish {"

TEST_F(SummaryRecords, FinishRecordPerCode) {
  ApplyRun();
  Context().dataSet.epochsProcessed = 3600;
  const struct {
    std::int32_t code;
    const char* status;
    const char* retValue;
  } cases[] = {
      {0, "\"SUCCESS\"", "0 \"Successful program completion\""},
      {-100, "\"SUCCESS\"", "-100 \"Successful program completion--end of file reached\""},
      {-15, "\"NON FATAL ERROR\"",
       "-15 \"Error description not found--program may have been prematurely properly "
       "stopped\""},
      {-18, "\"FATAL ERROR\"", "-18 \"Write error--disk probably full\""},
      {-99, "\"USER QUIT\"", "-99 \"User prematurely stopped processing\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SetLastErrorText("Error: Unable to write (disk full)");
    Context().lastBannerKind = 2;
    const std::string text =
        Summary([&](EngineContext& ctx) { WriteFinishRecord(ctx, c.code, 1496); });
    EXPECT_EQ(text, std::string("\n") + kHyphens + ";    Program finished, return status\n" +
                        kHyphens + "Finish {\n\tStatus:    " + c.status +
                        "\n\tRetValue:  " + c.retValue +
                        "\n\tErrMsg:    \"Error: Unable to write (disk full)\"\n"
                        "\tNumEpochs: 3600\n\tUsageTime: 1.50 s\n}\n; end-of-file\n");
    EXPECT_EQ(Context().lastBannerKind, -1);
  }
  // The whole 511-character last-error text is written.
  const std::string longText(kLastErrorSize - 1, 'x');
  SetLastErrorText(longText.c_str());
  const std::string text = Summary([](EngineContext& ctx) { WriteFinishRecord(ctx, 0, 0); });
  EXPECT_NE(text.find("\tErrMsg:    \"" + longText + "\"\n"), std::string::npos);
  // No summary file: nothing happens.
  WriteFinishRecord(Context(), 0, 0);
}

// ---------------------------------------------------------------------------
// "Static {" records of fixed-static results

// A fixed-static result as the fixed-static sessions hand it on.
StaticSolutionRec FixedRecord() {
  StaticSolutionRec r{};
  r.present = 1;
  r.startWeek = 2400;
  r.startTime = 345600.0;
  r.endWeek = 2400;
  r.endTime = 349200.0;
  r.epochCount = -1;
  r.remoteLatitude = 45.5;
  r.remoteLongitude = -73.25;
  r.remoteHeight = 50.125f;
  r.masterLatitude = 45.5;
  r.masterLongitude = -73.25;
  r.masterHeight = 50.125f;
  r.averagesPending = 0;  // averages as delivered
  r.averageCount = 4;
  r.ddDop = 3.456;
  r.pdop = 1.234;
  r.satellites = 7.25;
  r.quality = 2;
  std::snprintf(r.solutionType, sizeof r.solutionType, "%s", "L1L2-NewFixed");
  r.fixed = 1;
  r.rms = 0.0123;
  r.rmsPassed = 1;
  r.reliability = 0.0;
  r.reliabilityPassed = 1;
  return r;
}

TEST_F(SummaryRecords, FixedRecordWithoutEpochCountAndReliability) {
  ApplyRun("STATICSESS=Pillar*7 1.5 0 345000 350000 0 1 1\n");
  StaticSolutionRec r = FixedRecord();
  r.session = &Context().settings.staticSess[0];
  const std::string text = Summary([&](EngineContext& ctx) { WriteExternalStatic(ctx, &r); });
  EXPECT_EQ(text.substr(0, text.find("\tLatitude:")),
            std::string("\n") + kHyphens +
                ";    Final FIXED static position for Station 'Pillar 7', AntHgt 1.500 m\n" +
                kHyphens +
                "\nStatic {\n"
                "\tStartTime:   345600.00 2400  00:00:00.0 01/08/2026\n"
                "\tEndTime:     349200.00 2400  01:00:00.0 01/08/2026\n"
                "\tTimeLen:     1 hours, 0 minutes\n"
                "\n");
  EXPECT_TRUE(ContainsInOrder(
      text, {"\tLatitude:      45 30 00.00000\n", "\tLongitude:    -73 15 00.00000\n",
             "\tEllHeight:   50.1250\n", "\tSolType:     L1L2-NewFixed\n", "\tIsFixed:     Yes\n",
             "\tRMS:         0.0123 PASS    ; m\n", "\tReliability: N/A    PASS    ; RMS ratio\n\n",
             "\tAvgDDDop:    3.46\n\tAvgPDop:     1.23\n\tAvgNumSats:  7.2\n",
             "\tQuality:     2\n\n", "\tSlopeDist:   0.000       ; m\n",
             "\tHorizDist:   0.000       ; m\n", "\tAzimuth12:     0 00 00.00000\n", "}\n"}));
  EXPECT_EQ(text.find("NumEpochs:"), std::string::npos);
  EXPECT_EQ(Context().staticRec.present, 0u);  // written and emptied

  // A reliability above 0 is printed; both tests by their flags.
  r.reliability = 2.54;
  r.reliabilityPassed = 0;
  r.rmsPassed = 0;
  const std::string failed = Summary([&](EngineContext& ctx) { WriteExternalStatic(ctx, &r); });
  EXPECT_TRUE(ContainsInOrder(failed, {"\tRMS:         0.0123 FAIL    ; m\n",
                                       "\tReliability: 2.5    FAIL    ; RMS ratio\n"}));
  // Without a summary file the record is emptied all the same.
  WriteExternalStatic(Context(), &r);
  EXPECT_EQ(Context().staticRec.present, 0u);
}

TEST_F(SummaryRecords, TimeLenForms) {
  ApplyRun();
  // Spans as end minus start, whole seconds, without sign; across a week end.
  const struct {
    std::uint32_t startWeek;
    double start;
    std::uint32_t endWeek;
    double end;
    const char* line;
  } cases[] = {
      {2400, 100.0, 2400, 159.0, "\tTimeLen:     0 minutes, 59 seconds\n"},
      {2400, 604790.0, 2401, 49.0, "\tTimeLen:     0 minutes, 59 seconds\n"},
      {2400, 100.0, 2400, 3700.0, "\tTimeLen:     1 hours, 0 minutes\n"},
      {2400, 100.0, 2400, 90100.0, "\tTimeLen:     1 days, 1 hours, 0 minutes\n"},
      {2400, 3700.9, 2400, 100.0, "\tTimeLen:     1 hours, 0 minutes\n"},  // 3600.9 s reversed
      {2400, 100.0, 2400, 3699.9, "\tTimeLen:     59 minutes, 59 seconds\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StaticSolutionRec r = FixedRecord();
    r.startWeek = c.startWeek;
    r.startTime = c.start;
    r.endWeek = c.endWeek;
    r.endTime = c.end;
    const std::string text = Summary([&](EngineContext& ctx) { WriteExternalStatic(ctx, &r); });
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

TEST_F(SummaryRecords, StaticBannerTitlesAndKarSharing) {
  ApplyRun("STANAME=Tower*North\nSTATICSESS=S1 2.25 0 0 1000 0 1 1\n");
  const StaticSessRec* session = &Context().settings.staticSess[0];
  const std::string text = Summary([&](EngineContext& ctx) {
    WriteStaticBanner(ctx, 1, 10.0, 20.0, 0, session);
    ctx.lastBannerKind = -1;
    WriteStaticBanner(ctx, 1, 10.0, 20.0, 1, nullptr);
    ctx.settings.staName[0] = '\0';
    ctx.lastBannerKind = -1;
    WriteStaticBanner(ctx, 1, 345600.0, 349199.5, 0, nullptr);
    WriteStaticBanner(ctx, 3, 0.0, 0.0, 0, nullptr);  // no such kind: nothing
    // Two KAR successes in a row share a banner; a static record between
    // them gives the next KAR record a banner of its own.
    WriteStaticBanner(ctx, 2, 0.0, 0.0, 0, nullptr);
    WriteStaticBanner(ctx, 2, 0.0, 0.0, 0, nullptr);
    StaticSolutionRec r = FixedRecord();
    WriteExternalStatic(ctx, &r);
    WriteStaticBanner(ctx, 2, 0.0, 0.0, 0, nullptr);
  });
  EXPECT_TRUE(ContainsInOrder(
      text, {";    Final FLOAT static position for Station 'S1', AntHgt 2.250 m\n",
             ";    Final FIXED static position for Station 'Tower North'\n",
             ";    Final FLOAT static position for period 345600.0 s to 349199.5 s\n",
             ";    KAR summary records for succeeded solutions\n",
             ";    Final FIXED static position for period 345600.0 s to 349200.0 s\n", "}\n",
             kHyphens, ";    KAR summary records for succeeded solutions\n"}));
  std::size_t banners = 0;
  for (std::size_t at = text.find(kHyphens); at != std::string::npos;
       at = text.find(kHyphens, at + 1)) {
    ++banners;
  }
  EXPECT_EQ(banners, 2u * 6u);  // three static titles, two KAR banners, one record's banner
  EXPECT_EQ(Context().lastBannerKind, 2);
  ClearStaticRec(Context());
  EXPECT_EQ(Context().lastBannerKind, 0);
}

TEST_F(SummaryRecords, SatUsageTable) {
  ApplyRun();
  talvo_result_sat_struct sats[2] = {};
  sats[0] = {5, 12, 345600.0, 349200.0, 3600.0, 0.0042, 17, 0.0123, 40, 3601, 0};
  sats[1] = {33, 12, 345630.4, 346000.0, 369.6, 1.5, 0, 2.25, 1, 12, 1};
  talvo_result_struct result{};
  result.numSats = 2;
  result.sats = sats;
  const std::string text = Summary([&](EngineContext& ctx) { WriteSatUsageTable(ctx, &result); });
  EXPECT_EQ(text,
            std::string("\n") + kHyphens +
                ";    Satelites used/rejected in New/multi-satellite fixed solution\n" + kHyphens +
                "\n"
                "; PRN  START    END DT(SEC) BASE BESTRMS INDEX RMS@0  NUMRMS NEPOCH STATUS\n"
                ";  5  345600 349200  3600.0   12   0.004   17   0.012     40   3601 OK\n"
                "; 33  345630 346000   369.6   12   1.500    0   2.250      1     12 Rejected\n");
  // No entries, or no entry pointer: nothing.
  result.sats = nullptr;
  EXPECT_EQ(Summary([&](EngineContext& ctx) { WriteSatUsageTable(ctx, &result); }), "");
  result.sats = sats;
  result.numSats = 0;
  EXPECT_EQ(Summary([&](EngineContext& ctx) { WriteSatUsageTable(ctx, &result); }), "");
}

// ---------------------------------------------------------------------------
// The accumulator

// Flinders Peak (master) and Buninyong (remote), the worked example of
// Vincenty's inverse published by Geoscience Australia: geodesic 54972.271 m,
// azimuth 306 52 05.37 at Flinders Peak, reverse azimuth 127 10 25.07 (GRS80;
// on WGS84, whose flattening differs by 5e-9 of itself, the distance moves by
// less than 0.1 mm).
const double kFlindersLat = -Dms(37, 57, 3.72030);
const double kFlindersLon = Dms(144, 25, 29.52440);
const double kBuninyongLat = -Dms(37, 39, 10.15610);
const double kBuninyongLon = Dms(143, 55, 35.38390);
constexpr double kPublishedDistance = 54972.271;  // m
const double kPublishedAzimuth12 = Dms(306, 52, 5.37);
const double kPublishedAzimuth21 = Dms(127, 10, 25.07);

// Earth-centred coordinates on WGS84 by the textbook formula.
void Wgs84Ecef(double latDeg, double lonDeg, double h, double xyz[3]) {
  const double f = 1.0 / 298.257223563;
  const double e2 = f * (2.0 - f);
  const double lat = latDeg * kPi / 180.0;
  const double lon = lonDeg * kPi / 180.0;
  const double n = 6378137.0 / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
  xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
  xyz[2] = (n * (1.0 - e2) + h) * std::sin(lat);
}

class StaticAccumulation : public SummaryRecords {
 protected:
  // Master mark at 900 m, remote mark at 1100 m (the stations' heights carry
  // their antennas); an a-posteriori covariance of `zVariance` on z only; a
  // phase SD of 0.01 m.
  void SetUpRun(const std::string& extra = "") {
    ApplyRun(extra);
    CDataSet& d = Context().dataSet;
    StationPosRecord& m = *d.masters[0].pos;
    m.latitude = kFlindersLat;
    m.longitude = kFlindersLon;
    m.height = 901.5f;
    d.masters[0].antennaHeight = 1.5;
    StationPosRecord& r = *d.remotes[0].pos;
    r.latitude = kBuninyongLat;
    r.longitude = kBuninyongLon;
    r.height = 1101.8f;
    d.remotes[0].antennaHeight = 1.8;
    CKalmanFilter& f = Context().filter;
    FilterTestAccess::Validity(f) = kCxPlusValid;
    ASSERT_EQ(FilterTestAccess::CxPlus(f).Resize(7, 7), 0);
    FilterTestAccess::CxPlus(f).Zero();
    FilterTestAccess::CxPlusAt(f, 2, 2) = zVariance;
    f.GetGroup(MEAS_PHASE)->variance = 1e-4;
  }
  // One epoch solved at `time` of week 2400, with a DOP block when `ddDop`
  // is above 0.
  void Epoch(double time, double ddDop, double pdop, std::int32_t quality = 3) {
    talvo_solution_struct s{};
    s.week = 2400;
    s.epochTime = time;
    s.quality = quality;
    CDataSet& d = Context().dataSet;
    d.dopCount = ddDop > 0.0 ? 1 : 0;
    d.dops[0] = ddDop;
    d.dops[1] = pdop;
    AccumulateStatic(Context(), &s);
  }
  // The baseline's length from the marks, independent of the engine.
  static double SlopeDistance() {
    double m[3], r[3];
    Wgs84Ecef(kFlindersLat, kFlindersLon, 900.0, m);
    Wgs84Ecef(kBuninyongLat, kBuninyongLon, 1100.0, r);
    return std::sqrt((r[0] - m[0]) * (r[0] - m[0]) + (r[1] - m[1]) * (r[1] - m[1]) +
                     (r[2] - m[2]) * (r[2] - m[2]));
  }
  static constexpr double zVariance = 4e-6;  // m^2
};

TEST_F(StaticAccumulation, RecordAgainstThePublishedGeodesic) {
  SetUpRun();
  test_support::StartCountingAllocations();
  Epoch(345600.0, 2.0, 1.5, 4);
  Epoch(345601.0, 0.0, 0.0, 4);  // no DOP block: not in the averages
  Epoch(345602.0, 3.0, 2.5, 2);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);  // the epochs allocate nothing
  const StaticSolutionRec& rec = Context().staticRec;
  EXPECT_EQ(rec.epochCount, 3);
  EXPECT_STREQ(rec.solutionType, "L1-Float");
  EXPECT_EQ(rec.quality, 2);
  const std::string text = Summary([](EngineContext& ctx) { WriteStaticRecord(ctx); });

  EXPECT_TRUE(ContainsInOrder(
      text,
      {";    Final FLOAT static position for period 345600.0 s to 345602.0 s\n",
       "\nStatic {\n\tStartTime:   345600.00 2400  00:00:00.0 01/08/2026\n",
       "\tEndTime:     345602.00 2400  00:00:02.0 01/08/2026\n",
       "\tTimeLen:     0 minutes, 2 seconds\n\tNumEpochs:   3\n\n",
       "\tLatitude:     -37 39 10.15610\n\tLongitude:    143 55 35.38390\n",
       "\tEllHeight:   1100.0000\n\tSolType:     L1-Float\n\tIsFixed:     No\n\n",
       "\tAvgDDDop:    2.50\n\tAvgPDop:     2.00\n\tAvgNumSats:  0.0\n", "\tQuality:     2\n\n"}))
      << text;
  EXPECT_EQ(text.find("\tRMS:"), std::string::npos);

  // The baseline and its distances: the slope from the textbook earth-centred
  // marks, the geodesic and its azimuths as published, the surface distance
  // carried to the mean height of 1000 m.
  const double slope = SlopeDistance();
  EXPECT_NEAR(NumberOf(text, "SlopeDist:"), slope, 0.0011);
  EXPECT_NEAR(NumberOf(text, "HorizDist:"), kPublishedDistance, 0.0011);
  EXPECT_NEAR(NumberOf(text, "SurfaceDist:"), kPublishedDistance * 6372000.0 / 6371000.0, 0.0015);
  EXPECT_NEAR(DmsOf(text, "Azimuth12:"), kPublishedAzimuth12, 0.006 / 3600.0);
  EXPECT_NEAR(DmsOf(text, "Azimuth21:"), kPublishedAzimuth21, 0.006 / 3600.0);
  double m[3], r[3];
  Wgs84Ecef(kFlindersLat, kFlindersLon, 900.0, m);
  Wgs84Ecef(kBuninyongLat, kBuninyongLon, 1100.0, r);
  std::istringstream vec(FieldOf(text, "EcefVec:"));
  for (int i = 0; i < 3; ++i) {
    double v = 0.0;
    vec >> v;
    EXPECT_NEAR(v, r[i] - m[i], 0.00051) << i;
  }

  // The covariance grows by s^2, s = 1 + 1.5 ppm x L / 0.01 m (single
  // frequency, broadcast orbits); a z-only variance shows in local north and
  // up by cos and sin of the latitude.
  const double s = 1.0 + 1.5e-6 * slope / 0.01;
  const double sd = std::sqrt(zVariance) * s;
  const double lat = kBuninyongLat * kPi / 180.0;
  std::istringstream sds(FieldOf(text, "StdDev:"));
  double e = -1.0, n = -1.0, u = -1.0;
  sds >> e >> n >> u;
  EXPECT_NEAR(e, 0.0, 0.00005);
  EXPECT_NEAR(n, sd * std::fabs(std::cos(lat)), 0.00005);
  EXPECT_NEAR(u, sd * std::fabs(std::sin(lat)), 0.00005);
  EXPECT_EQ(FieldOf(text, "EcefCov1:"), "0.00000000e+00");
  std::istringstream cov3(FieldOf(text, "EcefCov3:"));
  double c31 = -1.0, c32 = -1.0, c33 = -1.0;
  cov3 >> c31 >> c32 >> c33;
  EXPECT_EQ(c31, 0.0);
  EXPECT_NEAR(c33, zVariance * s * s, zVariance * s * s * 1e-7);

  EXPECT_EQ(Context().staticRec.present, 0u);
  // An empty accumulator writes nothing.
  EXPECT_EQ(Summary([](EngineContext& ctx) { WriteStaticRecord(ctx); }), "");
}

TEST_F(StaticAccumulation, ReverseRunMovesTheStart) {
  SetUpRun("PROCESS_DIR=REVERSE\n");
  Epoch(345602.0, 2.0, 1.0);
  Epoch(345601.0, 2.0, 1.0);
  Epoch(345600.0, 2.0, 1.0);
  const StaticSolutionRec& r = Context().staticRec;
  EXPECT_EQ(r.startTime, 345600.0);
  EXPECT_EQ(r.endTime, 345602.0);
  EXPECT_EQ(r.startWeek, 2400u);
  EXPECT_EQ(r.endWeek, 2400u);
  EXPECT_EQ(r.epochCount, 3);
  const std::string text = Summary([](EngineContext& ctx) { WriteStaticRecord(ctx); });
  EXPECT_TRUE(
      ContainsInOrder(text, {"\tStartTime:   345600.00 2400", "\tEndTime:     345602.00 2400",
                             "\tTimeLen:     0 minutes, 2 seconds\n"}));
}

TEST_F(StaticAccumulation, PpmFactorAndTypeNameByMode) {
  const struct {
    std::uint32_t dual, iono, codeOnly;
    bool sp3;
    double factor;  // ppm
    const char* type;
  } cases[] = {
      {0, 0, 0, false, 1.5, "L1-Float"},
      {0, 0, 0, true, 1.0, "L1-Float"},
      {1, 1, 0, false, 0.75, "L1L2-RelativeIono"},
      {1, 2, 0, true, 0.5, "L3-IonoFreeFloat"},
      {1, 0, 0, true, 1.0, "L1-Float"},
      {0, 0, 1, false, 1.5, "CaOnly-Average"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    SetUpRun(c.sp3 ? "ALT_FILE=orbits.sp3 SP3 ON\nALT_FILE=more.sp3 SP3 OFF\n"
                   : "ALT_FILE=more.sp3 SP3 OFF\n");
    ProcSettings& s = Context().settings;
    s.dualFrequency = c.dual;
    s.ionoModel = c.iono;
    s.codeOnly = c.codeOnly;
    Epoch(345600.0, 2.0, 1.0);
    const StaticSolutionRec& r = Context().staticRec;
    const double scale = 1.0 + c.factor * 1e-6 * SlopeDistance() / 0.01;
    EXPECT_NEAR(r.covariance[8], zVariance * scale * scale, 1e-12);
    EXPECT_STREQ(r.solutionType, c.type);
  }
}

TEST_F(StaticAccumulation, RefusedEpochs) {
  SetUpRun();
  // No valid a-posteriori covariance: nothing is taken.
  FilterTestAccess::Validity(Context().filter) = kCxMinusValid;
  Epoch(345600.0, 2.0, 1.0);
  EXPECT_EQ(Context().staticRec.present, 0u);
  EXPECT_EQ(Context().staticRec.epochCount, 0);
  FilterTestAccess::Validity(Context().filter) = kCxPlusValid;
  // More than one remote: the same.
  Context().dataSet.remoteCount = 2;
  Epoch(345600.0, 2.0, 1.0);
  Context().dataSet.remoteCount = 1;
  EXPECT_EQ(Context().staticRec.present, 0u);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "Could not register static solution");
  EXPECT_EQ(g_messages[1], "Could not register static solution");

  // A phase SD of 0: the times and count are taken, not the covariance.
  Epoch(345600.0, 2.0, 1.0);
  Context().filter.GetGroup(MEAS_PHASE)->variance = 0.0;
  Epoch(345601.0, 2.0, 1.0);
  ASSERT_EQ(g_messages.size(), 3u);
  EXPECT_EQ(g_messages[2], "Internal error: Cannot extract phase standard deviation");
  const StaticSolutionRec& r = Context().staticRec;
  EXPECT_EQ(r.present, 1u);
  EXPECT_EQ(r.epochCount, 2);
  EXPECT_EQ(r.endTime, 345601.0);
  EXPECT_EQ(r.averageCount, 1);
  const double scale = 1.0 + 1.5e-6 * SlopeDistance() / 0.01;
  EXPECT_NEAR(r.covariance[8], zVariance * scale * scale, 1e-12);
  Context().filter.GetGroup(MEAS_PHASE)->variance = -1e-4;
  Epoch(345602.0, 2.0, 1.0);
  EXPECT_EQ(g_messages.size(), 4u);
  AccumulateStatic(Context(), nullptr);  // no solution: nothing
  EXPECT_EQ(g_messages.size(), 4u);
}

TEST_F(StaticAccumulation, SessionAntennaHeightAndStaticModeMessages) {
  SetUpRun("STATICSESS=Pillar*A 2.0 0 345500 345700 0 1 1\n");
  CDataSet& d = Context().dataSet;
  d.week = 2400;
  // Outside the session: no station, no height.
  d.epochTime = 345400.0;
  LogStaticMode(Context(), 0, 1);
  LogStaticMode(Context(), 1, 0);
  EXPECT_EQ(d.remotes[0].antennaHeight, 1.8);
  // Within 0.01 s of its start.
  d.epochTime = 345499.995;
  LogStaticMode(Context(), 1, 1);
  EXPECT_EQ(d.remotes[0].antennaHeight, 2.0);
  // The same height again (within 1 mm): no message.
  d.remotes[0].antennaHeight = 2.0009;
  LogStaticMode(Context(), 0, 0);
  EXPECT_EQ(d.remotes[0].antennaHeight, 2.0009);
  const std::vector<std::string> expected = {
      "Starting STATIC mode",
      "Entering STATIC OCCUPATION mode",
      "Starting STATIC OCCUPATION mode on station 'Pillar A'",
      "  Antenna height changed from 1.800 m to 2.000 m",
      "Entering STATIC mode on station 'Pillar A'",
  };
  EXPECT_EQ(g_messages, expected);

  // The accumulator takes the session's antenna height for the remote mark.
  d.remotes[0].antennaHeight = 1.8;
  Epoch(345600.0, 2.0, 1.0);
  const StaticSolutionRec& r = Context().staticRec;
  ASSERT_NE(r.session, nullptr);
  EXPECT_STREQ(r.session->name, "Pillar A");
  EXPECT_NEAR(r.remoteHeight, 1099.8, 1e-4);
  EXPECT_NEAR(r.masterHeight, 900.0, 1e-4);
  const std::string text = Summary([](EngineContext& ctx) { WriteStaticRecord(ctx); });
  EXPECT_NE(text.find(";    Final FLOAT static position for Station 'Pillar A', AntHgt 2.000 m\n"),
            std::string::npos);
}

TEST_F(StaticAccumulation, NumbersIgnoreTheHostLocale) {
  SetUpRun();
  Epoch(345600.0, 2.0, 1.5);
  test_support::DecimalCommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text = Summary([](EngineContext& ctx) {
    WriteStaticRecord(ctx);
    WriteFinishRecord(ctx, 0, 2500);
  });
  comma.Restore();
  EXPECT_TRUE(ContainsInOrder(
      text, {"\tStartTime:   345600.00 2400  00:00:00.0", "\tEllHeight:   1100.0000\n",
             "\tAvgDDDop:    2.00\n", "\tUsageTime: 2.50 s\n"}));
}

}  // namespace
