// The fixed-static result record and the position part that every legacy
// writer shares, on hand-made solution records and track lists. Positions
// come from geodetic coordinates through the closed WGS84 formula written
// here; covariances are local diagonals turned to earth-centred axes by the
// east, north, up rotation written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "legacy/static/result_records.h"
#include "tests/legacy/filter/filter_fixture.h"

namespace {

using legacy_test::FilterContext;

constexpr double kDeg = 0.017453292519943295;  // rad per degree
constexpr double kWeekSeconds = 604800.0;

// What the result callback received: its calls, a copy of the last record
// and of its satellite entries (valid only during the call).
struct ResultSink {
  int calls = 0;
  alignas(8) talvo_result_struct record{};  // its doubles read in place
  std::vector<talvo_result_sat_struct> sats;
};

ResultSink& sink() {
  static ResultSink s;
  return s;
}

void TALVO_CALL RecordResult(const talvo_result_struct* r) {
  ResultSink& s = sink();
  ++s.calls;
  std::memcpy(&s.record, r, sizeof s.record);
  s.sats.clear();
  if (r->sats != nullptr) s.sats.assign(r->sats, r->sats + r->numSats);
}

// The allocation seam: counts what is asked and grants or refuses it.
struct Grants {
  int asked = 0;
  bool grant = true;
};
Grants& grants() {
  static Grants g;
  return g;
}
bool CountingGrant() {
  ++grants().asked;
  return grants().grant;
}

// Earth-centred position of a geodetic point on WGS84 (rad, rad, m).
void Wgs84Ecef(double lat, double lon, double h, double xyz[3]) {
  const double f = 1.0 / kWgs84InvF;
  const double e2 = f * (2.0 - f);
  const double n = kWgs84A / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
  xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
  xyz[2] = (n * (1.0 - e2) + h) * std::sin(lat);
}

// C = Rt D R with the rows of R east, north and up at (lat, lon) and D the
// local diagonal (m^2), row by row.
void LocalDiagonalToEcef(double lat, double lon, const double d[3], double c[9]) {
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  const double r[3][3] = {{-so, co, 0.0}, {-sl * co, -sl * so, cl}, {cl * co, cl * so, sl}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      c[3 * i + j] = 0.0;
      for (int k = 0; k < 3; ++k) c[3 * i + j] += r[k][i] * d[k] * r[k][j];
    }
  }
}

// Remote 47.3 N 8.5 E, antenna 501.5 m above the ellipsoid on a 1.5 m
// pole; master 47.2 N 8.4 E, antenna 452.0 m on 2.0 m.
constexpr double kRemoteLat = 47.3, kRemoteLon = 8.5, kRemoteH = 501.5;
constexpr float kRemoteAnt = 1.5f;
constexpr double kMasterLat = 47.2, kMasterLon = 8.4, kMasterH = 452.0;
constexpr float kMasterAnt = 2.0f;

class ResultRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = FilterContext();
    c_->lists.ellipsoid_a = kWgs84A;
    c_->lists.ellipsoid_b = kWgs84A * (1.0 - 1.0 / kWgs84InvF);
    Wgs84Ecef(kRemoteLat * kDeg, kRemoteLon * kDeg, kRemoteH, c_->remote.pos);
    c_->remote.antenna_height = kRemoteAnt;
    Wgs84Ecef(kMasterLat * kDeg, kMasterLon * kDeg, kMasterH, c_->master.pos);
    c_->master.antenna_height = kMasterAnt;
    c_->engine_config.ResultFunc = RecordResult;
    c_->seams.grant_allocation = CountingGrant;
    grants() = Grants{};
    sink() = ResultSink{};
    solution_.rms_pass = 1;
    solution_.rel_pass = 1;
    solution_.rms = 0.004;
    solution_.reliability = 3.5;
    solution_.span = 1200.0;
    solution_.first_time = 2400 * kWeekSeconds + 3600.0;
    solution_.last_time = 2400 * kWeekSeconds + 4800.0;
  }

  void SetPositionCovariance(const double c[9]) {
    double** p = c_->matrices.P_post.get();
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) p[i][j] = c[3 * i + j];
    }
  }

  // A list of three tracks: used, rejected by the multi-satellite search,
  // used (it began later: the entries keep the processing order's times);
  // the first holds RMS values per intersection.
  void MakeTracks() {
    tracks_[0] = Track(5, 12, kTrackUsed, 3600.0, 4800.0, 1201);
    tracks_[0].intersections = 2;
    tracks_[0].rms = rms_;
    tracks_[0].rms_count = 1201;
    tracks_[0].best_rms = 0.25f;
    tracks_[0].best_index = 1;
    tracks_[1] = Track(17, 12, kTrackRejected, 3600.0, 4800.0, 1201);
    tracks_[2] = Track(29, 2, kTrackUsed, 4800.0, 4200.0, 601);
    list_.count = 3;
    list_.capacity = 3;
    list_.tracks = tracks_;
  }

  static track_rec Track(std::int8_t prn, std::int8_t base, std::uint8_t status, double first,
                         double last, std::int32_t epochs) {
    track_rec t{};
    t.prn = prn;
    t.base = base;
    t.status = status;
    t.first_time = first;
    t.last_time = last;
    t.span = std::fabs(last - first);
    t.epochs = epochs;
    return t;
  }

  void Send(std::int32_t dual, const track_list* tracks = nullptr) {
    send_fixed_result(*c_, dual, &solution_, 3500.0, tracks);
  }

  std::unique_ptr<LegacyContext> c_;
  fixed_solution_rec solution_{};
  track_rec tracks_[3]{};
  float rms_[2] = {0.5f, 0.25f};
  track_list list_{};
};

TEST_F(ResultRecordTest, PositionFromGeodeticMarksAndLocalCovariance) {
  // Deviations 1, 2 and 5 cm east, north and up.
  const double local[3] = {0.01 * 0.01, 0.02 * 0.02, 0.05 * 0.05};
  double ecef[9];
  LocalDiagonalToEcef(kRemoteLat * kDeg, kRemoteLon * kDeg, local, ecef);
  SetPositionCovariance(ecef);
  talvo_result_struct r{};
  fill_result_position(*c_, &r);

  EXPECT_EQ(r.validMask, 0x18u);
  EXPECT_NEAR(r.latitude, kRemoteLat, 1e-10);  // degrees
  EXPECT_NEAR(r.longitude, kRemoteLon, 1e-10);
  EXPECT_NEAR(r.height, kRemoteH - 1.5, 1e-6);  // m, the ground mark
  EXPECT_NEAR(r.sdEast, 0.01, 1e-12);           // m
  EXPECT_NEAR(r.sdNorth, 0.02, 1e-12);
  EXPECT_NEAR(r.sdUp, 0.05, 1e-12);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(r.covariance[k], ecef[k]) << k;

  // The marks lie below the antennas along each ellipsoid normal.
  double remote_mark[3], master_mark[3];
  Wgs84Ecef(kRemoteLat * kDeg, kRemoteLon * kDeg, kRemoteH - 1.5, remote_mark);
  Wgs84Ecef(kMasterLat * kDeg, kMasterLon * kDeg, kMasterH - 2.0, master_mark);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.baseline[k], remote_mark[k] - master_mark[k], 1e-6);
  // Not the antenna-to-antenna vector: the poles differ by 0.5 m.
  const double antenna_dz = c_->remote.pos[2] - c_->master.pos[2];
  EXPECT_GT(std::fabs(r.baseline[2] - antenna_dz), 0.3);
}

TEST_F(ResultRecordTest, RoundingNegativeVarianceGivesZeroDeviation) {
  const double local[3] = {1e-4, 4e-4, -1e-12};
  double ecef[9];
  LocalDiagonalToEcef(kRemoteLat * kDeg, kRemoteLon * kDeg, local, ecef);
  SetPositionCovariance(ecef);
  talvo_result_struct r{};
  fill_result_position(*c_, &r);
  EXPECT_EQ(r.sdUp, 0.0);
  EXPECT_NEAR(r.sdNorth, 0.02, 1e-12);
}

TEST_F(ResultRecordTest, FixedStaticHeaderAndSolutionFields) {
  c_->lists.epoch_time = 4800.0;
  solution_.span = -1200.0;  // a reverse solution's span is sent as its size
  Send(1);
  ASSERT_EQ(sink().calls, 1);
  const talvo_result_struct& r = sink().record;
  EXPECT_EQ(r.size, TALVO_RESULT_STRUCT_SIZE);
  EXPECT_EQ(r.type, 4u);
  EXPECT_EQ(r.validMask, 0x7Fu);
  EXPECT_EQ(r.failedTests, 0u);
  EXPECT_EQ(r.frequencies, 2u);
  EXPECT_EQ(r.startTime, 3500.0);
  EXPECT_EQ(r.endTime, 4800.0);
  EXPECT_EQ(r.span, 1200.0);
  EXPECT_NEAR(r.latitude, kRemoteLat, 1e-10);
  EXPECT_EQ(r.rms, 0.004);
  EXPECT_EQ(r.reliability, 3.5);
  EXPECT_EQ(r.fixedWord1, 1u);
  EXPECT_EQ(r.fixedWord2, 1u);
  EXPECT_EQ(r.searchTime, 0.0);
  EXPECT_EQ(r.firstTime, 2400 * kWeekSeconds + 3600.0);
  EXPECT_EQ(r.lastTime, 2400 * kWeekSeconds + 4800.0);
  EXPECT_EQ(r.numSats, 0);
  EXPECT_EQ(r.sats, nullptr);
  const unsigned char zero[8] = {};
  EXPECT_EQ(std::memcmp(r.pad112, zero, sizeof zero), 0);

  sink() = ResultSink{};
  Send(0);
  EXPECT_EQ(sink().record.frequencies, 1u);
}

TEST_F(ResultRecordTest, TypeNameByMultiDualModelAndPrimary) {
  struct Case {
    std::int32_t multi, dual, l2_noise, l2_main;
    const char* name;
  };
  const Case cases[] = {
      {0, 1, 3, 0, "L1L2-IonoFixed"},    {0, 1, 2, 0, "L1L2-Fixed"},
      {0, 0, 3, 1, "L2-Fixed"},          {0, 0, 3, 0, "L1-Fixed"},
      {1, 1, 3, 1, "L1L2-IonoNewFixed"}, {1, 1, 0, 1, "L1L2-NewFixed"},
      {1, 0, 0, 1, "L2-NewFixed"},       {1, 0, 0, 0, "L1-NewFixed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    solution_.multi = k.multi;
    c_->settings.l2_noise = k.l2_noise;
    c_->settings.l2_main = k.l2_main;
    Send(k.dual);
    EXPECT_STREQ(sink().record.typeName, k.name);
    // The name is zero-filled to its 32 bytes.
    const std::size_t length = std::strlen(k.name);
    for (std::size_t i = length; i < sizeof sink().record.typeName; ++i)
      EXPECT_EQ(sink().record.typeName[i], '\0');
  }
}

TEST_F(ResultRecordTest, FailedBitsAndReliability) {
  struct Case {
    std::int32_t rms_pass, rel_pass;
    double reliability;
    std::uint32_t bits;
    double sent;
  };
  // The last two: one candidate (no second RMS), and a value not above 0.
  const Case cases[] = {
      {1, 1, 2.8, 0x00u, 2.8}, {0, 1, 2.8, 0x02u, 2.8},  {1, 0, 1.1, 0x04u, 1.1},
      {0, 0, 1.1, 0x06u, 1.1}, {1, 0, 0.0, 0x04u, -1.0}, {1, 0, -2.0, 0x04u, -1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rms_pass << k.rel_pass << " " << k.reliability);
    solution_.rms_pass = k.rms_pass;
    solution_.rel_pass = k.rel_pass;
    solution_.reliability = k.reliability;
    Send(0);
    EXPECT_EQ(sink().record.failedTests, k.bits);
    EXPECT_EQ(sink().record.reliability, k.sent);
  }
}

TEST_F(ResultRecordTest, WeekFromTheBaseSatellitesEphemeris) {
  GpsEphRecord eph{};
  struct Case {
    const char* what;
    std::uint32_t base;
    bool with_eph;
    std::int32_t eph_week, toe;
    double epoch;
    std::uint32_t week;
  };
  const Case cases[] = {
      {"same week", 12, true, 2400, 7200, 4800.0, 2400},
      // A record of late week 2399 used 800 s into week 2400.
      {"record of the previous week", 12, true, 2399, 604000, 800.0, 2400},
      {"record of the next week", 12, true, 2401, 3600, 604000.0, 2400},
      {"no base", 0, true, 2400, 7200, 4800.0, 0},
      {"base without a record", 12, false, 2400, 7200, 4800.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    eph.week = k.eph_week;
    eph.toe = k.toe;
    c_->tables.remote_meas[12].gps_eph = k.with_eph ? &eph : nullptr;
    c_->lists.dd_prn_list[0] = k.base;
    c_->lists.epoch_time = k.epoch;
    Send(0);
    EXPECT_EQ(sink().record.week, k.week);
  }
  c_->tables.remote_meas[12].gps_eph = nullptr;
}

TEST_F(ResultRecordTest, TimeRangeEarlierFirstInBothDirections) {
  // Reverse processing: the solution's first epoch is the later one.
  c_->settings.reverse = 1;
  solution_.first_time = 2400 * kWeekSeconds + 4800.0;
  solution_.last_time = 2400 * kWeekSeconds + 3600.0;
  Send(0);
  EXPECT_EQ(sink().record.firstTime, 2400 * kWeekSeconds + 3600.0);
  EXPECT_EQ(sink().record.lastTime, 2400 * kWeekSeconds + 4800.0);
  EXPECT_LT(sink().record.firstTime, sink().record.lastTime);
}

TEST_F(ResultRecordTest, AveragesOfTheSolutionWritersEpochSums) {
  Send(0);  // no epoch summed
  EXPECT_EQ(sink().record.avgSats, 0.0);
  EXPECT_EQ(sink().record.avgPdop, 0.0);
  EXPECT_EQ(sink().record.avgDdDop, 0.0);

  epoch_lists& l = c_->lists;
  l.avg_count = 4;
  l.avg_sats = 30.0;  // 8 + 8 + 7 + 7
  l.avg_pdop = 7.0;
  l.avg_dd_dop = 10.0;
  Send(0);
  EXPECT_EQ(sink().record.avgSats, 7.5);
  EXPECT_EQ(sink().record.avgPdop, 1.75);
  EXPECT_EQ(sink().record.avgDdDop, 2.5);
}

TEST_F(ResultRecordTest, MultiSatelliteSolutionCarriesEveryTrack) {
  MakeTracks();
  solution_.multi = 1;
  Send(0, &list_);
  ASSERT_EQ(sink().calls, 1);
  EXPECT_EQ(sink().record.numSats, 3);
  ASSERT_EQ(sink().sats.size(), 3u);
  const talvo_result_sat_struct& a = sink().sats[0];
  EXPECT_EQ(a.prn, 5);
  EXPECT_EQ(a.basePrn, 12);
  EXPECT_EQ(a.startTime, 3600.0);
  EXPECT_EQ(a.endTime, 4800.0);
  EXPECT_EQ(a.span, 1200.0);
  EXPECT_EQ(a.bestRms, 0.25);
  EXPECT_EQ(a.bestIndex, 1);
  EXPECT_EQ(+a.firstRms, 0.5);  // a copy: the field is 4-byte aligned
  EXPECT_EQ(a.numRms, 1201);
  EXPECT_EQ(a.numEpochs, 1201);
  EXPECT_EQ(a.rejected, 0u);
  EXPECT_EQ(sink().sats[1].prn, 17);
  EXPECT_EQ(sink().sats[1].rejected, 1u);
  EXPECT_EQ(+sink().sats[1].firstRms, 0.0);  // no RMS array
  EXPECT_EQ(sink().sats[2].prn, 29);
  EXPECT_EQ(sink().sats[2].basePrn, 2);
  EXPECT_EQ(sink().sats[2].startTime, 4800.0);
  EXPECT_EQ(sink().sats[2].endTime, 4200.0);
  EXPECT_EQ(sink().sats[2].span, 600.0);
  EXPECT_EQ(sink().sats[2].numEpochs, 601);
  EXPECT_EQ(sink().sats[2].rejected, 0u);
  EXPECT_EQ(grants().asked, 1);
}

TEST_F(ResultRecordTest, ContinuousSolutionSentWithoutEntriesEvenWithAList) {
  MakeTracks();
  solution_.multi = 0;
  Send(0, &list_);
  ASSERT_EQ(sink().calls, 1);
  EXPECT_EQ(sink().record.numSats, 0);
  EXPECT_EQ(sink().record.sats, nullptr);
  EXPECT_EQ(grants().asked, 0);
}

TEST_F(ResultRecordTest, RefusedAllocationSendsWithoutEntries) {
  MakeTracks();
  solution_.multi = 1;
  grants().grant = false;
  Send(1, &list_);
  ASSERT_EQ(sink().calls, 1);
  EXPECT_EQ(grants().asked, 1);
  EXPECT_EQ(sink().record.numSats, 0);
  EXPECT_EQ(sink().record.sats, nullptr);
  EXPECT_STREQ(sink().record.typeName, "L1L2-NewFixed");
  EXPECT_EQ(sink().record.validMask, 0x7Fu);
}

TEST_F(ResultRecordTest, NothingBuiltWithoutACallback) {
  MakeTracks();
  solution_.multi = 1;
  c_->engine_config.ResultFunc = nullptr;
  Send(1, &list_);
  EXPECT_EQ(sink().calls, 0);
  EXPECT_EQ(grants().asked, 0);
}

}  // namespace
