// Base satellites: the points and the order of base candidates, the choice
// of each baseline's base and the status of its other satellites, the
// elevation rate, the reset request, and the epoch set-up on a simulated
// set. Hand-built baselines place satellites at chosen elevations and
// azimuths on a spherical earth, so every scored value is known without the
// code.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/dataset/end_epoch.h"
#include "engine/epoch/epoch_lineup.h"
#include "engine/epoch/sat_compute.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/last_error.h"
#include "gnss/ephem/ephemeris_records.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"
#include "tools/simulator/sim_geodesy.h"

namespace {

std::vector<std::string> g_log;
void Record(double, const char* text) { g_log.emplace_back(text); }
void Quiet(double, const char*) {}

bool Logged(const std::string& text) {
  for (const std::string& s : g_log)
    if (s == text) return true;
  return false;
}
// The ranking's verbose line of a candidate, empty when it was not scored.
std::string CandidateLine(int prn) {
  char head[32];
  std::snprintf(head, sizeof head, "BasePrn: %2d,", prn);
  for (const std::string& s : g_log)
    if (s.rfind(head, 0) == 0) return s;
  return "";
}
int PointsOf(const std::string& line) {
  const std::size_t at = line.find("points=");
  return at == std::string::npos ? -99 : std::atoi(line.c_str() + at + 7);
}
double FieldOf(const std::string& line, const char* key) {
  const std::size_t at = line.find(key);
  return at == std::string::npos ? -999.0 : std::atof(line.c_str() + at + std::strlen(key));
}

constexpr double kDeg = 0.017453292519943295;  // rad per degree
constexpr double kEarthRadius = 6371000.0;     // m, a spherical earth: up is the radial
constexpr double kSatRange = 2.0e7;            // m, station to satellite
constexpr double kSatSpeed = 1000.0;           // m/s across the line of sight

// The simulator's vectors, scaled from the left as in the formulas.
using V3 = sim::Vec3;
using sim::Norm;
V3 operator*(double s, const V3& a) { return a * s; }
double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Up(double lat, double lon) {
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}
V3 East(double lon) { return {-std::sin(lon), std::cos(lon), 0.0}; }
V3 North(double lat, double lon) {
  return {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
}

constexpr double kLat = 47.0 * kDeg, kLon = 8.0 * kDeg;  // the master's mark

// One baseline (master, remote 3 km east), filter allocated, mask 10
// degrees, data every second, verbose logging.
class BaseFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    filter_.Reset();
    const std::uint32_t pairing = 0;
    ASSERT_EQ(AllocDataArrays(data_, 1, 1, 1, &pairing), 0);
    filter_.SetData(&data_);
    filter_.SetMessageFunc(Record);
    ASSERT_EQ(filter_.Allocate(), 0);
    filter_.InitCovariance(10000.0, 100.0, 1e6, 1e10);
    settings_.elevMask = 10.0 * kDeg;
    settings_.dataInterval = 1.0;  // s
    settings_.verbose = 1;
    settings_.baseSat = 99;
    data_.epochTime = 5000.0;
    data_.epochsProcessed = 5;
    Place(M(), kEarthRadius * Up(kLat, kLon));
    Place(R(), kEarthRadius * Up(kLat, kLon) + 3000.0 * East(kLon));
    for (StationData* s : {&M(), &R()}) s->epochPresent = 1;
    eph_.prn = 1;
  }
  void TearDown() override {
    filter_.Free();
    FreeDataArrays(data_);
  }
  // A new set for the next case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }
  StationData& M() { return data_.masters[0]; }
  StationData& R() { return data_.remotes[0]; }
  BaselineData& B() { return data_.baselines[0]; }

  static void Place(StationData& s, V3 x) {
    s.pos->positionSet = 1;
    s.pos->ecef[0] = x.x, s.pos->ecef[1] = x.y, s.pos->ecef[2] = x.z;
    const double r = Norm(x);
    s.pos->latitude = std::asin(x.z / r) / kDeg;
    s.pos->longitude = std::atan2(x.y, x.x) / kDeg;
  }

  // A GPS satellite (with ephemeris, unless `glonassLike`) seen at `elev`
  // degrees by the master (and `elevRemote` by the remote, NaN: the same),
  // azimuth `az`, moving across the line of sight upwards (`rising`) or
  // downwards; lock time `lock` s at both stations.
  void AddSat(int prn, double elev, double az, bool rising, double lock = 300.0,
              double elevRemote = NAN) {
    const double e = elev * kDeg, a = az * kDeg;
    const V3 horiz = std::sin(a) * East(kLon) + std::cos(a) * North(kLat, kLon);
    const V3 dir = std::cos(e) * horiz + std::sin(e) * Up(kLat, kLon);
    const V3 grow = std::cos(e) * Up(kLat, kLon) - std::sin(e) * horiz;  // d(dir)/dE
    const V3 master = {M().pos->ecef[0], M().pos->ecef[1], M().pos->ecef[2]};
    const V3 pos = master + kSatRange * dir;
    const V3 vel = (rising ? kSatSpeed : -kSatSpeed) * grow;
    for (StationData* s : {&M(), &R()}) {
      int n = 0;
      while (s->prnList[n] != 0 && s->prnList[n] != prn) ++n;
      s->prnList[n] = prn;
      SatComp& c = s->comp[prn];
      c.prn = prn;
      c.computed = 1;
      c.elevation = (s == &R() && !std::isnan(elevRemote) ? elevRemote : elev) * kDeg;
      c.position[0] = pos.x, c.position[1] = pos.y, c.position[2] = pos.z;
      c.velocity[0] = vel.x, c.velocity[1] = vel.y, c.velocity[2] = vel.z;
      s->obs[prn].prn = prn;
      s->obs[prn].gpsEph = prn <= 32 ? &eph_ : nullptr;
      s->obs[prn].l1LockTime = lock;
    }
  }
  void DropSat(StationData& s, int prn) {
    int n = 0;
    while (s.prnList[n] != prn) ++n;
    for (; s.prnList[n] != 0; ++n) s.prnList[n] = s.prnList[n + 1];
  }
  // Last epoch's record: base first, then the others, `age` s before now.
  void Previous(const std::vector<int>& prns, double age = 1.0) {
    B().prevValid = 1;
    B().prevTime = data_.epochTime - age;
    B().prevSatCount = static_cast<int>(prns.size());
    for (std::size_t i = 0; i < prns.size(); ++i) B().prevPrns[i] = prns[i];
  }
  // A kept state of `prn` against `base` with variance `var` (m^2).
  void Kept(int state, int prn, int base, double var) {
    StateInfo& s = B().keptStateInfo[state];
    s.isAmbiguity = 1;
    s.baseline = 0;
    s.prn = prn;
    s.basePrn = base;
    (*B().keptCov)(state, state) = var;
  }
  std::vector<int> Rank(int excluded = 0) {
    std::int32_t list[kMaxChannels] = {};
    const int n = filter_.RankBaseCandidates(B(), list, excluded, 1);
    return std::vector<int>(list, list + n);
  }

  FailureRecord failure_;
  CDataSet data_{failure_};
  ProcSettings settings_{};
  CKalmanFilter filter_{settings_, failure_};
  GpsEphRecord eph_{};
};

// --- Ranking ---

// The points of single candidates. The remote has no position, so every DD
// DOP fails and counts as 8.0 (-3 points); the other terms are the table's:
// elevation 10/15/25/35/40/50/60 degree bands, rising +1 / setting -1, lock
// time forward 31/61 s and reverse 254 s, ambiguity SD against the
// previous base 0.005/0.03/0.05/0.1/0.5 m, -3 when its state is missing.
TEST_F(BaseFixture, PointsOfHandMadeCandidates) {
  enum Amb { kNoPrev, kIsPrevBase, kMissing, kSd };
  struct Case {
    double elev;
    bool rising;
    double lock;
    bool reverse;
    Amb amb;
    double sd;  // m
    int points;
    double ambStd;  // printed
  } cases[] = {
      {45.0, true, 300.0, false, kNoPrev, 0, -3 + 1 + 1 + 0, 0.0},
      {20.5, true, 300.0, false, kNoPrev, 0, -3 - 2 + 1, 0.0},
      {25.0 + 1e-9, false, 300.0, false, kNoPrev, 0, -3 - 1 - 1, 0.0},
      {34.9, true, 300.0, false, kNoPrev, 0, -3 - 1 + 1, 0.0},
      {35.0 + 1e-9, true, 300.0, false, kNoPrev, 0, -3 + 0 + 1, 0.0},
      {50.0 + 1e-9, true, 300.0, false, kNoPrev, 0, -3 + 2 + 1, 0.0},
      {60.0 + 1e-9, false, 300.0, false, kNoPrev, 0, -3 + 3 - 1, 0.0},
      {89.0, true, 300.0, false, kNoPrev, 0, -3 + 3 + 1, 0.0},
      {45.0, true, 30.0, false, kNoPrev, 0, -3 + 1 + 1 - 2, 0.0},
      {45.0, true, 31.0, false, kNoPrev, 0, -3 + 1 + 1 - 1, 0.0},
      {45.0, true, 60.9, false, kNoPrev, 0, -3 + 1 + 1 - 1, 0.0},
      {45.0, true, 61.0, false, kNoPrev, 0, -3 + 1 + 1, 0.0},
      {45.0, true, 253.0, true, kNoPrev, 0, -3 + 1 + 1 - 2, 0.0},
      {45.0, true, 254.0, true, kNoPrev, 0, -3 + 1 + 1, 0.0},
      {45.0, true, 300.0, false, kIsPrevBase, 0, -3 + 1 + 1, 0.0},
      {45.0, true, 300.0, false, kMissing, 0, -3 + 1 + 1 - 3, -1.0},
      {45.0, true, 300.0, false, kSd, 0.004, -3 + 1 + 1 + 3, 0.004},
      {45.0, true, 300.0, false, kSd, 0.005, -3 + 1 + 1 + 2, 0.005},
      {45.0, true, 300.0, false, kSd, 0.04, -3 + 1 + 1 + 1, 0.04},
      {45.0, true, 300.0, false, kSd, 0.05, -3 + 1 + 1 + 0, 0.05},
      {45.0, true, 300.0, false, kSd, 0.2, -3 + 1 + 1 - 1, 0.2},
      {45.0, true, 300.0, false, kSd, 0.5, -3 + 1 + 1 - 2, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.elev << " deg, lock " << c.lock << ", amb " << c.amb << " sd " << c.sd);
    Fresh();
    R().pos->positionSet = 0;
    settings_.direction = c.reverse ? 1u : 0u;
    AddSat(5, c.elev, 120.0, c.rising, c.lock);
    AddSat(9, 40.0, 250.0, true);
    if (c.amb != kNoPrev) Previous({c.amb == kIsPrevBase ? 5 : 9, c.amb == kIsPrevBase ? 9 : 5});
    if (c.amb == kSd) Kept(7, 5, 9, c.sd * c.sd);
    if (c.amb == kMissing) Kept(7, 5, 12, 0.0001);  // against another base: not the one
    Rank();
    const std::string line = CandidateLine(5);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(PointsOf(line), c.points) << line;
    EXPECT_NEAR(FieldOf(line, "AmbStd="), c.ambStd, 5e-5) << line;
    EXPECT_NEAR(FieldOf(line, "dd_dop="), 8.0, 1e-9);
    EXPECT_NEAR(FieldOf(line, "elev="), c.elev, 1e-5);
    EXPECT_NEAR(FieldOf(line, "locktime="), c.lock, 0.5);
    // The master's rate: kSatSpeed / kSatRange rad/s across the sight line.
    EXPECT_NEAR(std::fabs(FieldOf(line, "elev_rate=")), kSatSpeed / kSatRange / kDeg, 2e-5);
  }
}

// A candidate must average θm + 10 degrees: 10.5 degrees scores -3 for its
// elevation with a mask of 0 and is dropped with a mask of 1 degree; the
// excluded PRN, GLONASS and a satellite without GPS ephemeris or not at the
// remote are never candidates; the mean of both stations counts.
TEST_F(BaseFixture, WhoIsACandidate) {
  R().pos->positionSet = 0;
  settings_.elevMask = 0.0;
  AddSat(5, 10.5, 10.0, true);
  AddSat(6, 30.0, 90.0, true);
  AddSat(40, 60.0, 200.0, true);           // GLONASS
  AddSat(8, 50.0, 300.0, true);            // no GPS ephemeris below
  AddSat(11, 70.0, 150.0, true);           // not at the remote below
  AddSat(14, 25.0, 40.0, true, 300, 0.0);  // mean of 25 and 0: 12.5 degrees
  M().obs[8].gpsEph = nullptr;
  DropSat(R(), 11);
  EXPECT_EQ(Rank(6), (std::vector<int>{14, 5}));
  EXPECT_EQ(PointsOf(CandidateLine(5)), -3 - 3 + 1);
  EXPECT_EQ(PointsOf(CandidateLine(14)), -3 - 3 + 1);
  EXPECT_TRUE(CandidateLine(6).empty());
  EXPECT_TRUE(Logged("Best base on BL1 is PRN 14 with -5 points and elevation of 12.5 degrees"));
  EXPECT_TRUE(Logged("Second best on BL1 is PRN 5 with -5 points and elevation of 10.5 degrees"));
  g_log.clear();
  settings_.elevMask = 1.0 * kDeg;
  EXPECT_EQ(Rank(6), (std::vector<int>{14}));
  EXPECT_TRUE(CandidateLine(5).empty());
  EXPECT_FALSE(CandidateLine(14).empty());
}

// Equal points go by elevation, higher first, compared in single
// precision: 45 and 45 + 1e-7 degrees are equal and keep the master's
// order.
TEST_F(BaseFixture, TiesByElevationThenMasterOrder) {
  R().pos->positionSet = 0;
  AddSat(7, 41.0, 10.0, true);
  AddSat(9, 45.0, 80.0, true);
  AddSat(5, 45.0 + 1e-7, 160.0, true);
  AddSat(3, 49.0, 240.0, true);
  AddSat(2, 65.0, 300.0, false);  // +3 - 1: the same 2 points as +1 + 1
  EXPECT_EQ(Rank(), (std::vector<int>{2, 3, 9, 5, 7}));
}

// The DD DOP's points: below 1 +2, 1-2 +1, 2-3 0, 3-5 -1, 5-7 -2, 7-12 -3,
// else (and below 0) -5.
int DopPoints(double d) {
  const double below[] = {0.0, 1.0, 2.0, 3.0, 5.0, 7.0, 12.0};
  const int points[] = {-5, 2, 1, 0, -1, -2, -3};
  for (int k = 0; k < 7; ++k)
    if (d < below[k]) return points[k];
  return -5;
}

// Model of the correlated DD DOP: A rows u(r, s) - u(r, b) at the remote,
// weight the inverse of (I + J) / 2, i.e. 2 (I - J / (n + 1)); DOP = trace
// of the inverse normal matrix.
double IndependentDop(const StationData& remote, int base, const std::vector<int>& others) {
  const V3 x = {remote.pos->ecef[0], remote.pos->ecef[1], remote.pos->ecef[2]};
  const auto unit = [&](int prn) {
    const SatComp& c = remote.comp[prn];
    const V3 d = V3{c.position[0], c.position[1], c.position[2]} - x;
    return (1.0 / Norm(d)) * d;
  };
  const double n = static_cast<double>(others.size());
  double ata[3][3] = {}, sum[3] = {};
  for (int prn : others) {
    const V3 u = unit(prn) - unit(base);
    const double r[3] = {u.x, u.y, u.z};
    for (int i = 0; i < 3; ++i) {
      sum[i] += r[i];
      for (int j = 0; j < 3; ++j) ata[i][j] += r[i] * r[j];
    }
  }
  double N[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) N[i][j] = 2.0 * (ata[i][j] - sum[i] * sum[j] / (n + 1.0));
  const double det = N[0][0] * (N[1][1] * N[2][2] - N[1][2] * N[2][1]) -
                     N[0][1] * (N[1][0] * N[2][2] - N[1][2] * N[2][0]) +
                     N[0][2] * (N[1][0] * N[2][1] - N[1][1] * N[2][0]);
  const double c00 = N[1][1] * N[2][2] - N[1][2] * N[2][1];
  const double c11 = N[0][0] * N[2][2] - N[0][2] * N[2][0];
  const double c22 = N[0][0] * N[1][1] - N[0][1] * N[1][0];
  return (c00 + c11 + c22) / det;
}

// With the remote placed, the DD DOP of each candidate is the correlated
// DOP of the other satellites against it (the same for every base: the
// correlated DDs hold one geometry) and scores its band. Geometries from
// wide to clustered skies reach several bands.
TEST_F(BaseFixture, DdDopOfEachCandidate) {
  struct Sky {
    std::vector<int> prns;
    std::vector<double> elev, az;  // degrees
  } skies[] = {
      {{3, 6, 9, 12, 17, 22}, {70, 35, 25, 50, 30, 20.5}, {0, 60, 130, 200, 270, 330}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {85, 22, 30, 41, 55, 21, 33, 47, 62, 26, 38, 70},
       {0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330}},
      {{4, 8, 15, 16, 23}, {70, 25, 30, 45, 25}, {0, 60, 150, 220, 300}},
      {{4, 8, 15, 16, 23}, {65, 25, 30, 45, 35}, {0, 60, 150, 220, 300}},
      {{4, 8, 15, 16, 23}, {62, 28, 33, 47, 41}, {0, 60, 150, 220, 300}},
      {{4, 8, 15, 16}, {61, 56, 51, 57}, {10, 25, 15, 30}},
  };
  const auto elevPoints = [](double e) {
    return e < 25.0 ? -2 : e < 35.0 ? -1 : e < 40.0 ? 0 : e < 50.0 ? 1 : e < 60.0 ? 2 : 3;
  };
  std::vector<int> bands;
  for (const Sky& sky : skies) {
    Fresh();
    for (std::size_t i = 0; i < sky.prns.size(); ++i)
      AddSat(sky.prns[i], sky.elev[i], sky.az[i], true);
    Rank();
    for (std::size_t i = 0; i < sky.prns.size(); ++i) {
      std::vector<int> others;
      for (int p : sky.prns)
        if (p != sky.prns[i]) others.push_back(p);
      const double dop = IndependentDop(R(), sky.prns[i], others);
      const std::string line = CandidateLine(sky.prns[i]);
      SCOPED_TRACE(line);
      EXPECT_NEAR(FieldOf(line, "dd_dop="), dop, 1e-5 * dop + 1e-5);
      EXPECT_EQ(PointsOf(line), DopPoints(dop) + elevPoints(sky.elev[i]) + 1);
      if (i == 0) bands.push_back(DopPoints(dop));
    }
  }
  EXPECT_EQ(bands, (std::vector<int>{0, 1, -1, -2, -3, -5}));  // DOP 2.65 1.30 3.26 5.21 8.64 5e4
}

// --- Base selection ---

// No previous base: BASE_SAT below 33 at both stations forces the first
// base; 33 and 99 never do, nor one missing at the remote: the ranking
// chooses. The other satellites above the mask follow, the base's slot
// marked.
TEST_F(BaseFixture, FirstBaseFromBaseSatOrRanking) {
  struct Case {
    int baseSat;
    bool atRemote;
    int base;
    bool message;
  } cases[] = {
      {12, true, 12, true}, {33, true, 3, false}, {99, true, 3, false}, {12, false, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseSat);
    Fresh();
    R().pos->positionSet = 0;
    settings_.baseSat = c.baseSat;
    AddSat(12, 30.0, 10.0, true);
    AddSat(3, 75.0, 100.0, true);
    AddSat(33, 60.0, 190.0, true);
    AddSat(20, 5.0, 280.0, true);  // below the mask: not listed
    settings_.useGlonass = 1;
    if (!c.atRemote) DropSat(R(), 12);
    EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 0);
    EXPECT_EQ(B().prns[0], c.base);
    EXPECT_EQ(B().valid, 1u);
    EXPECT_EQ(Logged("First base satellite on baseline BL1 will be 12"), c.message);
    EXPECT_EQ(Logged("New base satellite to be chosen for baseline BL1--The previous one has "
                     "dissapeared"),
              !c.message);
    const int others = c.atRemote ? 2 : 1;
    EXPECT_EQ(B().satCount, 1 + others);
    EXPECT_EQ(B().dd[c.base].baseMark, 1u);
    EXPECT_EQ(B().dd[c.base].wasBase, 1u);
    EXPECT_EQ(B().dd[c.base].status, 1u);
  }
}

// A previous base keeps its role down to exactly θm + 10 degrees at both
// stations; just below it (at either) a new base is ranked, with the
// messages. Missing at the master or the remote it is replaced too.
TEST_F(BaseFixture, PreviousBaseKeptOrReplaced) {
  const double theta = (10.0 * kDeg + 10.0 * kDeg) / kDeg;  // the code's θ, degrees
  struct Case {
    double master, remote;  // base elevation, degrees
    int drop;               // 0 none, 1 master, 2 remote
    int base;
    const char* message;
  } cases[] = {
      {theta, theta, 0, 12, nullptr},
      {std::nextafter(theta, 0.0), theta, 0, 3,
       "Base satellite 12 dropped below 20.0 degrees on baseline BL1"},
      {theta, std::nextafter(theta, 0.0), 0, 3,
       "Base satellite 12 dropped below 20.0 degrees on baseline BL1"},
      {45.0, 45.0, 1, 3, "Base PRN 12 dropped out on master in baseline BL1"},
      {45.0, 45.0, 2, 3, "Base PRN 12 dropped out on remote in baseline BL1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    Fresh();
    R().pos->positionSet = 0;
    settings_.searchForward = 1;
    AddSat(12, c.master, 10.0, false, 300.0, c.remote);
    AddSat(3, 75.0, 100.0, true);
    AddSat(7, 40.0, 200.0, true);
    if (c.drop == 1) DropSat(M(), 12);
    if (c.drop == 2) DropSat(R(), 12);
    Previous({12, 3, 7});
    B().dd[3].ambBasePrn = B().dd[7].ambBasePrn = 12;
    EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 0);
    EXPECT_EQ(B().prns[0], c.base);
    if (c.message == nullptr) {
      EXPECT_FALSE(Logged("SearchForward not implemented yet"));
      EXPECT_EQ(B().dd[3].status, 0u);
      continue;
    }
    EXPECT_TRUE(Logged(c.message));
    EXPECT_TRUE(Logged("SearchForward not implemented yet"));
    EXPECT_TRUE(
        Logged("Base satellite changed from PRN 12 to PRN 3 on baseline BL1 due to base "
               "drop-out"));
    EXPECT_EQ(B().dd[7].status, 4u);  // still held against PRN 12
  }
}

// A forced base at both stations wins over the previous one; missing, it is
// reported and a base ranked.
TEST_F(BaseFixture, ForcedBase) {
  R().pos->positionSet = 0;
  AddSat(12, 50.0, 10.0, true);
  AddSat(3, 75.0, 100.0, true);
  AddSat(7, 40.0, 200.0, true);
  Previous({12, 3, 7});
  EXPECT_EQ(filter_.SelectBaseSatellite(B(), 0, 7), 0);
  EXPECT_EQ(B().prns[0], 7);
  DropSat(R(), 7);
  EXPECT_EQ(filter_.SelectBaseSatellite(B(), 0, 7), 0);
  EXPECT_TRUE(Logged("Cannot find base satellite 7 on baseline BL1--will try to find a new one"));
  // Ranked: PRN 3 is higher, but its ambiguity against the previous base
  // has no kept state (-3); PRN 12, that base, is not looked up.
  EXPECT_EQ(B().prns[0], 12);
}

// The status of each listed satellite, with a recent drop-out under three
// data intervals (1 s data: below 3 s).
TEST_F(BaseFixture, StatusClasses) {
  struct Case {
    bool inPrevious;
    int ambBase;
    double formedAgo;  // s; -1: never formed
    int saveAmb;
    unsigned status;
    const char* message;  // with report and every message switch on
  } cases[] = {
      {true, 12, 1.0, 0, 0, nullptr},
      {true, 3, 1.0, 0, 4, "Resetting ambiguity due to base change on Prn 7 for baseline BL1"},
      {false, 12, 2.9, 1, 3,
       "Prn 7 dropped out for 2.9 s on baseline BL1--will try to save ambiguity"},
      {false, 12, 2.9, 0, 1, "Prn 7 dropped out for 2.9 s on baseline BL1--ambiguity reset"},
      {false, 12, 3.0, 1, 1, "Prn 7 disappeared for 3.0 seconds on baseline BL1"},
      {false, 3, 2.0, 1, 1, "Prn 7 disappeared for 2.0 seconds on baseline BL1"},
      {false, 0, -1.0, 1, 3, "Prn 7 is rising on baseline BL1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Fresh();
    settings_.saveAmb = c.saveAmb;
    settings_.writeSlipMsg = 1;
    AddSat(12, 50.0, 10.0, true);
    AddSat(7, 40.0, 200.0, true);
    AddSat(3, 75.0, 100.0, true);
    Previous(c.inPrevious ? std::vector<int>{12, 7, 3} : std::vector<int>{12, 3});
    DDSlot& slot = B().dd[7];
    slot.status = 2;
    slot.wasBase = 1;
    slot.ambBasePrn = c.ambBase;
    slot.formTime2 = c.formedAgo < 0 ? 0.0 : data_.epochTime - c.formedAgo;
    EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 0);
    ASSERT_EQ(B().prns[0], 12);
    EXPECT_EQ(slot.status, c.status == 0 ? 2u : c.status);  // unchanged stays 2
    EXPECT_EQ(slot.wasBase, 0u);
    if (c.message != nullptr) {
      EXPECT_TRUE(Logged(c.message));
    }
    // Without report nothing of it is said, the status is the same.
    g_log.clear();
    slot.status = 2;
    EXPECT_EQ(filter_.SelectBaseSatellite(B(), 0, -1), 0);
    EXPECT_EQ(slot.status, c.status == 0 ? 2u : c.status);
    if (c.message != nullptr) {
      EXPECT_FALSE(Logged(c.message));
    }
  }
}

// A last-epoch record 61 s old is forgotten: the base is chosen afresh and
// a satellite of the old list is no longer in the previous list (its DDs
// 61 s old: status 1); 60 s old the record holds and the ambiguity
// continues.
TEST_F(BaseFixture, OldRecordForgotten) {
  for (double age : {60.0, 61.0}) {
    SCOPED_TRACE(age);
    Fresh();
    R().pos->positionSet = 0;
    AddSat(12, 75.0, 10.0, true);
    AddSat(3, 50.0, 100.0, true);
    Previous({12, 3}, age);
    B().dd[3].ambBasePrn = 12;
    B().dd[3].formTime2 = data_.epochTime - age;
    B().dd[3].status = kAmbContinuing;
    EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 0);
    const bool old = age > 60.0;
    EXPECT_EQ(B().prevValid, old ? 0u : 1u);
    EXPECT_EQ(B().prns[0], 12);
    EXPECT_EQ(B().dd[3].status, old ? kAmbReset : kAmbContinuing);
    EXPECT_EQ(Logged("New base satellite to be chosen for baseline BL1--The previous one has "
                     "dissapeared"),
              old);
    EXPECT_EQ(Logged("Prn 3 disappeared for 61.0 seconds on baseline BL1"), old);
  }
}

// Times of week differ across the week's end, forwards and in reverse
// processing: a record 1 s old is kept and a satellite whose DDs were formed
// 2 s ago counts as a short drop-out (2.0 s, not a week less 2 s).
TEST_F(BaseFixture, AgesFoldedAcrossTheWeek) {
  struct Case {
    double now, prevTime, formTime2;  // s of week
  } cases[] = {{0.5, 604799.5, 604798.5}, {604799.5, 0.5, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    Fresh();
    R().pos->positionSet = 0;
    settings_.saveAmb = 1;
    data_.epochTime = c.now;
    AddSat(12, 75.0, 10.0, true);
    AddSat(3, 50.0, 100.0, true);
    AddSat(7, 40.0, 200.0, true);
    Previous({12, 3});
    B().prevTime = c.prevTime;
    B().dd[3].ambBasePrn = B().dd[7].ambBasePrn = 12;
    B().dd[7].formTime2 = c.formTime2;
    EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 0);
    EXPECT_EQ(B().prevValid, 1u);
    EXPECT_EQ(B().prns[0], 12);
    EXPECT_EQ(B().dd[7].status, kAmbRising);
    EXPECT_TRUE(Logged("Prn 7 dropped out for 2.0 s on baseline BL1--will try to save ambiguity"));
  }
}

// A station without the epoch drops the baseline (3); a base alone gives 1.
TEST_F(BaseFixture, DroppedBaselineAndBaseAlone) {
  AddSat(12, 50.0, 10.0, true);
  R().epochPresent = 0;
  B().valid = 1;
  EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 3);
  EXPECT_EQ(B().valid, 0u);
  EXPECT_TRUE(Logged("Baseline BL1 dropped out"));
  R().epochPresent = 1;
  settings_.baseSat = 12;
  EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 1);
  EXPECT_STREQ(filter_.failure.text, "Zero satellites (other than base) found for baseline BL1");
  EXPECT_EQ(B().satCount, 1);
  R().pos->positionSet = 0;
  settings_.baseSat = 99;
  AddSat(5, 15.0, 90.0, true);  // too low for a base (20 degrees)
  DropSat(R(), 12);
  EXPECT_EQ(filter_.SelectBaseSatellite(B(), 1, -1), 2);
}

// --- Elevation rate ---

// A satellite on a circular orbit through a known path: the rate is the
// numerical derivative of the elevation (central difference over 0.2 s)
// along the pass, also near its culmination where the range change
// matters; 0 at the zenith and without a station latitude and longitude.
TEST_F(BaseFixture, ElevationRateAgainstNumericalDerivative) {
  const V3 x = {M().pos->ecef[0], M().pos->ecef[1], M().pos->ecef[2]};
  const double lat = M().pos->latitude * kDeg, lon = M().pos->longitude * kDeg;
  const V3 up = Up(lat, lon);
  // Orbit plane through the earth's centre, inclined to pass near the mark.
  const double radius = 26560e3, omega = 1.4585e-4;  // m, rad/s
  const V3 a = Up(lat - 0.3, lon + 0.2);
  const V3 t = East(lon + 0.2);
  const auto pos = [&](double s) {
    return radius * std::cos(omega * s) * a + radius * std::sin(omega * s) * t;
  };
  const auto vel = [&](double s) {
    return radius * omega * (-std::sin(omega * s) * a + std::cos(omega * s) * t);
  };
  const auto elevation = [&](double s) {
    const V3 d = pos(s) - x;
    return std::asin(Dot(up, d) / Norm(d));
  };
  double largestRangeTerm = 0.0;
  for (double s : {-3000.0, -1500.0, -400.0, -50.0, 0.0, 300.0, 1200.0, 2500.0}) {
    SCOPED_TRACE(s);
    SatComp c{};
    const V3 p = pos(s), v = vel(s);
    c.position[0] = p.x, c.position[1] = p.y, c.position[2] = p.z;
    c.velocity[0] = v.x, c.velocity[1] = v.y, c.velocity[2] = v.z;
    const double numeric = (elevation(s + 0.1) - elevation(s - 0.1)) / 0.2;
    EXPECT_NEAR(filter_.ComputeSatElevRate(c, *M().pos, lat, lon), numeric, 1e-10);  // rad/s
    const V3 d = p - x;
    const double e = elevation(s);
    largestRangeTerm = std::fmax(
        largestRangeTerm, std::fabs(std::sin(e) * Dot(d, v) / Norm(d) / (Norm(d) * std::cos(e))));
  }
  EXPECT_GT(largestRangeTerm, 1e-6);  // rad/s: the range change is far above the tolerance

  SatComp zenith{};
  const V3 over = x + 2.0e7 * up;
  zenith.position[0] = over.x, zenith.position[1] = over.y, zenith.position[2] = over.z;
  zenith.velocity[0] = 3000.0;
  EXPECT_EQ(filter_.ComputeSatElevRate(zenith, *M().pos, lat, lon), 0.0);
  EXPECT_EQ(filter_.ComputeSatElevRate(zenith, *M().pos, 0.0, 0.0), 0.0);
  EXPECT_TRUE(Logged("ZERO PHI AND LAMDA in ComputeSatElevRate()"));
}

// --- Reset request ---

// Twice in one epoch: counted once, the notice once; the remote takes the
// first master's position (not where the master is at the second request)
// with no velocity.
TEST_F(BaseFixture, IssueResetOncePerEpoch) {
  StationPosRecord& m = *M().pos;
  StationPosRecord& r = *R().pos;
  m.latitude = 47.5, m.longitude = 8.25, m.height = 512.5f;
  r.velocity[0] = 3.0, r.velocity[1] = -2.0, r.velocity[2] = 1.0;
  r.positionSet = 0;
  const double first[3] = {m.ecef[0], m.ecef[1], m.ecef[2]};
  filter_.IssueReset(1);
  m.ecef[0] += 100.0;
  filter_.IssueReset(1);
  EXPECT_EQ(data_.resetPending, 1);
  EXPECT_EQ(g_log, std::vector<std::string>{"Serious problem occurred--Issuing filter reset"});
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.ecef[k], first[k]);
    EXPECT_EQ(r.velocity[k], 0.0);
  }
  EXPECT_EQ(r.latitude, 47.5);
  EXPECT_EQ(r.longitude, 8.25);
  EXPECT_EQ(r.height, 512.5f);
  EXPECT_EQ(r.positionSet, 1u);
  // Without report, nothing is said.
  g_log.clear();
  data_.resetPending = 0;
  filter_.IssueReset(0);
  EXPECT_EQ(data_.resetPending, 1);
  EXPECT_TRUE(g_log.empty());
}

// --- Epoch set-up ---

// Every baseline set up, its kinematic flag from either of the remote's two
// flags, the states rebuilt for the listed satellites.
TEST_F(BaseFixture, SetupEpochSetsUpAndRebuilds) {
  R().pos->positionSet = 0;
  AddSat(12, 50.0, 10.0, true);
  AddSat(3, 75.0, 100.0, true);
  AddSat(7, 40.0, 200.0, true);
  for (std::uint32_t prev : {1u, 0u}) {
    R().kinematicPrev = prev;
    EXPECT_EQ(filter_.SetupEpoch(1, -1), 0) << filter_.failure.text;
    EXPECT_EQ(B().valid, 1u);
    EXPECT_EQ(B().kinematic, prev);
    EXPECT_EQ(B().satCount, 3);
    EXPECT_EQ(data_.activeStates, 7 + 2);
    EXPECT_EQ(B().firstAmbState, 7);
  }
}

// Failures: no base anywhere asks for a reset (once) and says so; a
// baseline without a station leaves its kinematic flag and no usable
// baseline; neither touches the state list of the last set-up.
TEST_F(BaseFixture, SetupEpochFailures) {
  R().pos->positionSet = 0;
  data_.activeStates = 11;
  FilterTestAccess::StateInfoArray(filter_)[10].prn = 77;
  AddSat(5, 15.0, 90.0, true);  // too low for a base
  AddSat(6, 12.0, 190.0, true);
  EXPECT_EQ(filter_.SetupEpoch(1, -1), 1);
  EXPECT_STREQ(filter_.failure.text, "No base satellite found--issuing filter reset");
  EXPECT_EQ(data_.resetPending, 1);
  EXPECT_TRUE(Logged("Serious problem occurred--Issuing filter reset"));
  EXPECT_EQ(B().valid, 0u);
  EXPECT_EQ(data_.activeStates, 11);
  EXPECT_EQ(FilterTestAccess::StateInfoArray(filter_)[10].prn, 77);

  AddSat(12, 50.0, 10.0, true);
  R().epochPresent = 0;
  R().kinematic = 0;
  B().kinematic = 1;
  EXPECT_EQ(filter_.SetupEpoch(1, -1), 1);
  EXPECT_STREQ(filter_.failure.text, "No data to process at this epoch");
  EXPECT_EQ(B().kinematic, 1u);
  EXPECT_EQ(data_.activeStates, 11);
  EXPECT_EQ(FilterTestAccess::StateInfoArray(filter_)[10].prn, 77);
}

}  // namespace

// --- On the simulator ---

namespace {

// 3 km, 10 GPS and 6 GLONASS satellites, noise-free: the first epoch set up
// as the epoch road sets it up.
constexpr const char kScenario[] =
    "start = 2026-04-14 03:20:00\nduration = 9\ninterval = 1\nnoise = off\nmask = 10\n"
    "glonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

class SimBase : public testing::Test {
 protected:
  virtual std::string Scenario() const { return kScenario; }
  void SetUp() override {
    g_log.clear();
    set_ = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(sat_test::MakeSimRun(Scenario(), set_.get()), "");
    ctx_ = std::make_unique<EngineContext>(&stop_);
    ASSERT_EQ(sat_test::PrepareContext(*set_, *ctx_, Record, nullptr), "");
    CKalmanFilter& f = ctx_->filter;
    f.SetData(&ctx_->dataSet);
    f.SetMessageFunc(Record);
    ASSERT_EQ(f.Allocate(), 0);
    f.InitCovariance(10000.0, 100.0, 1e6, 1e10);
    for (int i = 0; i < 2; ++i) {
      StationData& s = i == 0 ? ctx_->dataSet.masters[0] : ctx_->dataSet.remotes[0];
      const sim::Geodetic& g = set_->result.truth.stations[static_cast<std::size_t>(i)].arp;
      s.pos->latitude = g.lat;
      s.pos->longitude = g.lon;
    }
    for (int call = 0; call < 10; ++call)
      if (LineUpEpoch(*ctx_, 0, 0) == kLineUpCommon) break;
    ComputeAllSatInfo(*ctx_);
    g_log.clear();
  }
  // The truth's elevation (rad) of a GPS PRN at station i, t s after the
  // epoch.
  double TruthElevation(int station, int prn, double t) const {
    const sim::SimTruth& truth = set_->result.truth;
    const sim::TruthStation& st = truth.stations[static_cast<std::size_t>(station)];
    const sim::GpsTime tag = truth.EpochTime(0);
    const sim::GpsTime rx{tag.week, tag.sow + t};
    const sim::SignalPath p = sim::TraceSignal(*set_->sky.gps.Nearest(prn, rx), rx, st.arp_ecef);
    return sim::Elevation(st.arp, st.arp_ecef, p.satellite);
  }

  std::atomic<std::uint32_t> stop_{0};
  std::unique_ptr<sat_test::SimRun> set_;
  std::unique_ptr<EngineContext> ctx_;
};

// BASE_SAT names the first base; the other satellites above the mask at
// both stations (GPS and GLONASS) follow it, each with its ambiguity state.
TEST_F(SimBase, FirstBaseFromBaseSat) {
  const StationData& m = ctx_->dataSet.masters[0];
  int wanted = 0, gps = 0, glonass = 0;
  for (int i = 0; m.prnList[i] != 0; ++i) {
    const int p = m.prnList[i];
    (p <= 32 ? gps : glonass) += 1;
    if (p <= 32 && wanted == 0 && TruthElevation(0, p, 0.0) < 40.0 * kDeg) wanted = p;
  }
  ASSERT_EQ(gps, 10);
  ASSERT_EQ(glonass, 6);
  ASSERT_NE(wanted, 0);
  ctx_->settings.baseSat = wanted;
  ASSERT_EQ(ctx_->filter.SetupEpoch(1, 0), 0) << ctx_->failure.text;
  const BaselineData& b = ctx_->dataSet.baselines[0];
  EXPECT_EQ(b.prns[0], wanted);
  char text[96];
  std::snprintf(text, sizeof text, "First base satellite on baseline BL1 will be %d", wanted);
  EXPECT_TRUE(Logged(text));
  EXPECT_EQ(b.satCount, 16);  // the simulator's mask is the engine's: every satellite
  EXPECT_EQ(ctx_->dataSet.activeStates, 7 + 15);
}

// Without BASE_SAT the ranking chooses. DD DOP is the same for every base
// and no previous list exists, so the best candidate is the one with most
// elevation, rate and lock-time points, ties to the higher: worked out here
// from the truth's elevations (rising from their change over 1 s).
TEST_F(SimBase, FirstBaseByRanking) {
  const StationData& m = ctx_->dataSet.masters[0];
  const StationData& r = ctx_->dataSet.remotes[0];
  int best = 0, bestPoints = -100;
  double bestElevation = 0.0;
  for (int i = 0; m.prnList[i] != 0; ++i) {
    const int p = m.prnList[i];
    if (p > 32) continue;
    const double e = 0.5 * (TruthElevation(0, p, 0.0) + TruthElevation(1, p, 0.0)) / kDeg;
    const double change = TruthElevation(0, p, 0.5) + TruthElevation(1, p, 0.5) -
                          TruthElevation(0, p, -0.5) - TruthElevation(1, p, -0.5);
    if (e < 20.0) continue;
    const double lock = std::fmin(m.obs[p].l1LockTime, r.obs[p].l1LockTime);
    const int points = (e < 25   ? -2
                        : e < 35 ? -1
                        : e < 40 ? 0
                        : e < 50 ? 1
                        : e < 60 ? 2
                                 : 3) +
                       (change >= 0.0 ? 1 : -1) +
                       (lock < 31   ? -2
                        : lock < 61 ? -1
                                    : 0);
    if (points > bestPoints || (points == bestPoints && e > bestElevation)) {
      best = p;
      bestPoints = points;
      bestElevation = e;
    }
  }
  ctx_->settings.baseSat = 99;
  ctx_->settings.verbose = 1;
  ASSERT_EQ(ctx_->filter.SetupEpoch(1, 0), 0) << ctx_->failure.text;
  EXPECT_EQ(ctx_->dataSet.baselines[0].prns[0], best);
  const std::string line = CandidateLine(best);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(PointsOf(line), bestPoints + DopPoints(FieldOf(line, "dd_dop=")));
  char text[128];
  std::snprintf(text, sizeof text,
                "Best base on BL1 is PRN %d with %d points and elevation of %.1lf degrees", best,
                PointsOf(line), bestElevation);
  EXPECT_TRUE(Logged(text));

  // Set up again (ranked again: no epoch was ended) without allocating.
  ctx_->filter.SetMessageFunc(Quiet);
  test_support::StartCountingAllocations();
  const std::int32_t again = ctx_->filter.SetupEpoch(1, 0);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(ctx_->dataSet.baselines[0].prns[0], best);
}

// A failed set-up leaves its text in the filter for the start-up; a reset
// request is counted once an epoch.
TEST_F(SimBase, FailureAndReset) {
  ctx_->dataSet.remotes[0].epochPresent = 0;
  EXPECT_EQ(ctx_->filter.SetupEpoch(1, 0), 1);
  EXPECT_STREQ(ctx_->failure.text, "No data to process at this epoch");
  ctx_->filter.IssueReset(0);
  ctx_->filter.IssueReset(0);
  EXPECT_EQ(ctx_->dataSet.resetPending, 1);
}

// The same sky from 6 minutes earlier for 5 minutes, with noise: BASE_SAT
// names a GPS satellite setting through the mask + 10 degrees (20), and
// every GPS ambiguity is set from the simulator's integers against it at
// each epoch (the state a fixed solution leaves). Where the base drops below 20 degrees at
// either station, the set-up ranks a new base with its text; every other
// satellite of the last list waits (status 4) and the slip check converts
// it: nothing is reset, each GPS ambiguity equals the one the truth gives
// against the new base, and the start covariance of the converted
// ambiguities is B C Bt of the last epoch's, worked out here entry by entry.
class SimBaseSets : public SimBase {
 protected:
  std::string Scenario() const override {
    std::string s = kScenario;
    s.replace(s.find("03:20:00"), 8, "03:14:00");
    s.replace(s.find("duration = 9"), 12, "duration = 300");
    s.replace(s.find("noise = off"), 11, "noise = 0.3 0.003 0.05");
    return s;
  }
};

TEST_F(SimBaseSets, ABaseThatSetsIsReplacedAndItsAmbiguitiesConverted) {
  // A GPS satellite between 20.5 and 25 degrees at both stations and
  // falling, still above 12 degrees at the end.
  const StationData& m = ctx_->dataSet.masters[0];
  int setting = 0;
  for (int i = 0; m.prnList[i] != 0 && setting == 0; ++i) {
    const int p = m.prnList[i];
    if (p > kMaxGpsPrn) continue;
    bool fits = true;
    for (int st = 0; st < 2; ++st) {
      const double e0 = TruthElevation(st, p, 0.0) / kDeg;
      fits = fits && e0 > 20.5 && e0 < 25.0 && TruthElevation(st, p, 300.0) / kDeg > 12.0 &&
             TruthElevation(st, p, 60.0) < TruthElevation(st, p, 0.0);
    }
    if (fits) setting = p;
  }
  ASSERT_NE(setting, 0);
  CKalmanFilter& f = ctx_->filter;
  ctx_->settings.baseSat = setting;
  BaselineData& b = ctx_->dataSet.baselines[0];
  const sim::SimTruth& truth = set_->result.truth;
  const double lp = f.PrimaryWavelength();
  const std::int32_t first = kFirstAmbiguityState;
  char text[kLastErrorSize];

  // Hand-made last-epoch covariance of the ambiguities: variances 0.01 +
  // 0.001 k m^2, correlations 0.3 between ambiguities and 0.1 with the
  // remote's states.
  const auto setCovariance = [&]() {
    const std::int32_t n = ctx_->dataSet.activeStates;
    for (std::int32_t i = first; i < n; ++i) {
      const double vi = 0.01 + 0.001 * (i - first);
      for (std::int32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double vj = j < first ? f.CxStart()(j, j) : 0.01 + 0.001 * (j - first);
        const double c = (j < first ? 0.1 : 0.3) * std::sqrt(vi * vj);
        FilterTestAccess::CxStartAt(f, i, j) = FilterTestAccess::CxStartAt(f, j, i) = c;
      }
      FilterTestAccess::CxStartAt(f, i, i) = vi;
    }
  };

  int switchEpoch = -1;
  for (int epoch = 0;; ++epoch) {
    if (epoch > 0) {
      ASSERT_TRUE(sat_test::NextComputedEpoch(*ctx_)) << "the base never set";
    }
    SCOPED_TRACE(epoch);
    g_log.clear();
    ASSERT_EQ(f.SetupEpoch(1, 0), 0) << f.failure.text;
    if (b.prns[0] != setting) {
      switchEpoch = epoch;
      break;
    }
    ASSERT_EQ(f.ProcessSlipsAndBase(1, 0), 0) << f.failure.text;
    // The integers against the base, as a fixed solution restores them.
    for (const sim::DdInteger& n : sim::DdIntegers(truth, 0, 1, setting, epoch)) {
      if (n.prn > kMaxGpsPrn || b.dd[n.prn].status == kAmbReset) continue;
      ASSERT_EQ(f.RestorePrnAmbiguity(b, n.prn, setting, static_cast<double>(n.l1),
                                      static_cast<double>(n.l2), 1, 0, text),
                0)
          << text;
    }
    // What the update leaves for every listed satellite (GLONASS too).
    for (std::int32_t k = 1; k < b.satCount; ++k) {
      b.dd[b.prns[k]].status = kAmbContinuing;
      b.dd[b.prns[k]].ambBasePrn = setting;
    }
    setCovariance();
    f.EndEpoch(ctx_->dataSet, kEpochSkipped);
  }
  ASSERT_GT(switchEpoch, 0);
  // The switch comes at the first epoch below 20 degrees at either station.
  const StationData& r = ctx_->dataSet.remotes[0];
  EXPECT_LT(std::fmin(m.comp[setting].elevation, r.comp[setting].elevation), 20.0 * kDeg);
  const double seconds = static_cast<double>(switchEpoch);
  EXPECT_GE(std::fmin(TruthElevation(0, setting, seconds - 1.0),
                      TruthElevation(1, setting, seconds - 1.0)),
            20.0 * kDeg - 1e-4);
  EXPECT_LT(std::fmin(TruthElevation(0, setting, seconds), TruthElevation(1, setting, seconds)),
            20.0 * kDeg + 1e-4);
  std::snprintf(text, sizeof text, "Base satellite %d dropped below 20.0 degrees on baseline BL1",
                setting);
  EXPECT_TRUE(Logged(text));
  const int base = b.prns[0];
  std::snprintf(text, sizeof text,
                "Base satellite changed from PRN %d to PRN %d on baseline BL1 due to base "
                "drop-out",
                setting, base);
  EXPECT_TRUE(Logged(text));

  // The last epoch's layout: its list and states, read before the slip
  // check runs.
  std::vector<int> lastPrns(b.prevPrns, b.prevPrns + b.prevSatCount);
  const auto lastState = [&](int prn) {
    for (std::size_t k = 1; k < lastPrns.size(); ++k)
      if (lastPrns[k] == prn) return first + static_cast<int>(k) - 1;
    return -1;
  };
  const KeptCovStore& C = *b.keptCov;
  std::vector<int> converted;
  for (std::int32_t k = 1; k < b.satCount; ++k) {
    const int p = b.prns[k];
    if (p == setting) continue;
    EXPECT_EQ(b.dd[p].status, kAmbOldBase) << p;
    if (lastState(p) >= 0) converted.push_back(p);
  }
  ASSERT_GE(converted.size(), 12u);

  g_log.clear();
  ASSERT_EQ(f.ProcessSlipsAndBase(1, 0), 0) << f.failure.text;
  for (const std::string& line : g_log)
    EXPECT_EQ(line.find("Resetting"), std::string::npos) << line;

  // B C Bt: N(s, new) = N(s, old) - N(new, old); the remote's states stay.
  const int nb = lastState(base);
  ASSERT_GE(nb, 0);
  const auto stateOf = [&](int prn) {
    for (std::int32_t k = 1; k < b.satCount; ++k)
      if (b.prns[k] == prn) return first + k - 1;
    return -1;
  };
  int gpsChecked = 0;
  for (int p : converted) {
    SCOPED_TRACE(p);
    const DDSlot& slot = b.dd[p];
    EXPECT_EQ(slot.status, kAmbContinuing);
    const int s = stateOf(p), ls = lastState(p);
    for (int q : converted) {
      const int t = stateOf(q), lt = lastState(q);
      const double expected = C(ls, lt) - C(ls, nb) - C(nb, lt) + C(nb, nb);
      EXPECT_NEAR(f.CxStart()(s, t), expected, 1e-12) << q;
    }
    for (int j = 0; j < first; ++j) EXPECT_NEAR(f.CxStart()(s, j), C(ls, j) - C(nb, j), 1e-12);
    if (p > kMaxGpsPrn) continue;
    // The truth's integer against the new base, restored on the slot.
    const double held = slot.ambiguity;
    bool restored = false;
    for (const sim::DdInteger& n : sim::DdIntegers(truth, 0, 1, base, switchEpoch)) {
      if (n.prn != p) continue;
      ASSERT_EQ(f.RestorePrnAmbiguity(b, p, base, static_cast<double>(n.l1),
                                      static_cast<double>(n.l2), 1, 0, text),
                0);
      restored = true;
    }
    ASSERT_TRUE(restored);
    EXPECT_NEAR(held, b.dd[p].ambiguity, 1e-6);  // m
    EXPECT_NEAR(held / lp, std::round(held / lp), 1e-6);
    ++gpsChecked;
  }
  EXPECT_GE(gpsChecked, 7);
}

}  // namespace
