// Start-up least squares, DOP and prediction on a hand-built geometry:
// satellites on circular orbits turning about the earth's axis, stations at
// known positions, and the double differences formed in the test from that
// truth (with seeded noise where a case asks for it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/last_error.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

constexpr double kLambda = 0.190293672798;  // m, primary (L1) wavelength the DDs are held in
constexpr double kOrbitRate = 1.4585e-4;    // rad/s, a GPS-like half-sidereal-day turn
constexpr double kOrbitRadius = 26560e3;    // m

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Norm(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Unit(Vec a) { return (1.0 / Norm(a)) * a; }
Vec FromArray(const double* v) { return {v[0], v[1], v[2]}; }

// Master near 47 N 8 E on a 6371 km sphere; the remote a few km away.
const Vec kMaster = {4317694.0, 606807.0, 4647150.0};
const Vec kMaster2 = {4315200.0, 612900.0, 4648100.0};
const Vec kRemote = kMaster + Vec{2500.0, -1800.0, 1200.0};

// Satellite of a PRN at time t (s): a start direction from the master
// chosen per PRN, turned about z by kOrbitRate t.
void Satellite(std::int32_t prn, double t, Vec* pos, Vec* vel) {
  const double az = 2.4 * prn, el = 0.25 + 0.13 * (prn % 10);  // rad
  const Vec up = Unit(kMaster);
  const Vec east = Unit(Vec{-up.y, up.x, 0.0});
  const Vec north = {up.y * east.z - up.z * east.y, up.z * east.x - up.x * east.z,
                     up.x * east.y - up.y * east.x};
  const Vec dir = std::cos(el) * (std::sin(az) * east + std::cos(az) * north) + std::sin(el) * up;
  // Place the satellite on the orbit sphere along dir from the master.
  const double b = Dot(kMaster, dir);
  const double s = -b + std::sqrt(b * b - Dot(kMaster, kMaster) + kOrbitRadius * kOrbitRadius);
  const Vec p0 = kMaster + s * dir;
  const double a = kOrbitRate * t, c = std::cos(a), sn = std::sin(a);
  *pos = {c * p0.x - sn * p0.y, sn * p0.x + c * p0.y, p0.z};
  *vel = {-kOrbitRate * pos->y, kOrbitRate * pos->x, 0.0};
}

double RangeRate(Vec x, Vec v, Vec s, Vec sv) { return Dot(Unit(x - s), v - sv); }

class Geometry : public testing::Test {
 protected:
  void Build(std::int32_t masters, std::int32_t remotes = 1) {
    g_messages.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(masters, remotes, words);
    ASSERT_EQ(AllocDataArrays(*data_, masters, remotes, count, words), 0);
    filter_->SetData(data_);
    filter_->SetMessageFunc(Record);
    ASSERT_EQ(filter_->Allocate(), 0);
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    filter_->SetMeasurementVariances(0.02, 4 * 0.09, 2.0, 4 * 0.0025);
    ctx_->settings.rmsTol[kRmsTolCa] = 10.0f;  // m, the default RMS_TOL C/A value
    for (std::int32_t m = 0; m < masters; ++m)
      Place(data_->masters[m], m == 0 ? kMaster : kMaster2);
    for (std::int32_t r = 0; r < remotes; ++r) Place(data_->remotes[r], kRemote);
  }
  ~Geometry() override { FreeDataArrays(*data_); }

  static void Place(StationData& s, Vec x) {
    s.pos->positionSet = 1;
    s.pos->ecef[0] = x.x;
    s.pos->ecef[1] = x.y;
    s.pos->ecef[2] = x.z;
  }
  // The baseline's satellites, base first.
  void SetSats(std::int32_t b, const std::vector<std::int32_t>& prns) {
    BaselineData& bl = data_->baselines[b];
    bl.valid = 1;
    bl.satCount = static_cast<std::int32_t>(prns.size());
    for (std::size_t i = 0; i < prns.size(); ++i) bl.prns[i] = prns[i];
  }
  // The epoch at time t with the remote at x moving at v: every station's
  // satellite blocks of the listed PRNs and every baseline's code DD (m)
  // and Doppler DD (primary cycles/s), each undifferenced code and Doppler
  // with its own noise (sd in m and Hz).
  void Epoch(double t, Vec x, Vec v, double codeSd, double dopplerSd) {
    std::normal_distribution<double> code(0.0, codeSd > 0 ? codeSd : 1.0),
        doppler(0.0, dopplerSd > 0 ? dopplerSd : 1.0);
    data_->epochTime = t;
    for (std::int32_t b = 0; b < data_->baselineCount; ++b) {
      BaselineData& bl = data_->baselines[b];
      if (bl.valid == 0) continue;
      const Vec xm = FromArray(bl.master->pos->ecef);
      const std::int32_t base = bl.prns[0];
      // Undifferenced code (m) and Doppler (Hz) of station 0 master, 1 remote.
      const auto obs = [&](std::int32_t prn, int st, double* c, double* d) {
        Vec s, sv;
        Satellite(prn, t, &s, &sv);
        StationData& station = st == 0 ? *bl.master : *bl.remote;
        SatComp& comp = station.comp[prn];
        comp.computed = 1;
        comp.position[0] = s.x, comp.position[1] = s.y, comp.position[2] = s.z;
        comp.velocity[0] = sv.x, comp.velocity[1] = sv.y, comp.velocity[2] = sv.z;
        const Vec xs = st == 0 ? xm : x;
        const Vec vs = st == 0 ? Vec{0, 0, 0} : v;
        *c = Norm(xs - s) + (codeSd > 0 ? code(rng_) : 0.0);
        *d = -RangeRate(xs, vs, s, sv) / kLambda + (dopplerSd > 0 ? doppler(rng_) : 0.0);
      };
      double cmb, dmb, crb, drb;
      obs(base, 0, &cmb, &dmb);
      obs(base, 1, &crb, &drb);
      for (std::int32_t i = 1; i < bl.satCount; ++i) {
        double cms, dms, crs, drs;
        obs(bl.prns[i], 0, &cms, &dms);
        obs(bl.prns[i], 1, &crs, &drs);
        DDSlot& slot = bl.dd[bl.prns[i]];
        // Formed at the epoch: the least squares keep these.
        slot.formTime = slot.formTime2 = t;
        slot.codeDd = (cmb - crb) - (cms - crs);
        slot.dopplerDd = (dmb - drb) - (dms - drs);
      }
    }
  }
  double PosError(const double* p, Vec truth) const { return Norm(FromArray(p) - truth); }
  // One satellite's computed blocks at the first master and the remote: the
  // same position, each station's own satellite velocity.
  void Block(std::int32_t prn, Vec pos, Vec masterSatVel, Vec remoteSatVel) {
    for (StationData* st : {&data_->masters[0], &data_->remotes[0]}) {
      SatComp& comp = st->comp[prn];
      const Vec v = st == &data_->masters[0] ? masterSatVel : remoteSatVel;
      comp.computed = 1;
      comp.position[0] = pos.x, comp.position[1] = pos.y, comp.position[2] = pos.z;
      comp.velocity[0] = v.x, comp.velocity[1] = v.y, comp.velocity[2] = v.z;
    }
  }
  // The first baseline's DDs of a PRN as formed at time t.
  void Formed(std::int32_t prn, double t, double codeDd, double dopplerDd) {
    DDSlot& slot = data_->baselines[0].dd[prn];
    slot.formTime = slot.formTime2 = t;
    slot.codeDd = codeDd;
    slot.dopplerDd = dopplerDd;
  }

  std::mt19937 rng_{20260419u};
  // The run context's data set and filter.
  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(nullptr);
  CDataSet* data_ = &ctx_->dataSet;
  CKalmanFilter* filter_ = &ctx_->filter;
};

// 30 minutes at 1 Hz, 10 GPS satellites, code noise 0.3 m and Doppler noise
// 0.05 Hz per observation: the code position's 3D RMS error stays below
// 1.5 m (about 0.7 m expected from the DD noise and the geometry) and the
// static remote's Doppler velocity below 0.05 m/s RMS (about 0.02 m/s).
TEST_F(Geometry, CodeAndDopplerOverHalfAnHour) {
  Build(1);
  SetSats(0, {2, 4, 6, 8, 10, 11, 13, 15, 17, 19});
  double posSq = 0.0, velSq = 0.0;
  const int epochs = 1800;
  for (int k = 0; k < epochs; ++k) {
    Epoch(100000.0 + k, kRemote, {0, 0, 0}, 0.3, 0.05);
    Place(data_->remotes[0], kRemote + Vec{40.0, -25.0, 30.0});
    double pos[3], vel[3], rms = 0.0, vrms = 0.0;
    ASSERT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr), 0) << filter_->failure.text;
    ASSERT_EQ(filter_->DopplerLsq(0, nullptr, &vrms, vel, nullptr), 0) << filter_->failure.text;
    posSq += std::pow(PosError(pos, kRemote), 2);
    velSq += Dot(FromArray(vel), FromArray(vel));
  }
  EXPECT_LT(std::sqrt(posSq / epochs), 1.5);
  EXPECT_LT(std::sqrt(velSq / epochs), 0.05);
}

// Two masters, GLONASS satellites on the first baseline (the code solution
// is GPS only, the Doppler one takes them with GLONASS on) and PRN 9 left
// out of the second: 3 + 3 code rows and 5 + 3 Doppler rows against 9 DDs
// in all. Weights sized by all DDs would not match the design; sized by the
// rows formed, the noise-free solution is the truth.
TEST_F(Geometry, TwoBaselinesWithGlonassAndALeftOutPrn) {
  Build(2);
  ctx_->settings.useGlonass = 1;
  SetSats(0, {3, 5, 7, 40, 44, 9});
  SetSats(1, {5, 3, 7, 9, 12});
  const Vec v = {3.0, -4.0, 0.5};
  Epoch(200000.0, kRemote, v, 0.0, 0.0);
  data_->remotes[0].pos->velocity[0] = 0.7;
  data_->correctedTime = 200000.0;
  Place(data_->remotes[0], kRemote + Vec{300.0, 200.0, -100.0});
  const std::int32_t list[2] = {0, 9};
  double rms = -1.0;
  CMatrix cov;
  cov.Resize(3, 3);
  ASSERT_EQ(filter_->CodeOnlyLSQ(kCxStartValid, list, &rms, nullptr, &cov), 0)
      << filter_->failure.text;
  const StationPosRecord& rec = *data_->remotes[0].pos;
  EXPECT_LT(PosError(rec.ecef, kRemote), 1e-3);
  EXPECT_LT(rms, 1e-3);
  EXPECT_EQ(rec.time, 200000.0);
  // Geodetic latitude: the geocentric one plus up to 0.2 degrees.
  const double geocentric =
      std::atan2(kRemote.z, std::hypot(kRemote.x, kRemote.y)) * 57.29577951308232;
  EXPECT_NEAR(rec.latitude, geocentric + 0.1, 0.1);
  // The normal inverse is the start covariance's position block alone.
  EXPECT_EQ(filter_->Validity(), kCxStartValid);
  EXPECT_EQ(filter_->CxStart()(1, 2), cov(1, 2));
  EXPECT_GT(cov(0, 0), 0.0);
  EXPECT_EQ(filter_->CxStart()(0, 7), 0.0);

  double vel[3];
  ASSERT_EQ(filter_->DopplerLsq(kCxMinusValid, list, &rms, vel, nullptr), 0)
      << filter_->failure.text;
  EXPECT_LT(Norm(FromArray(vel) - v), 1e-4);
  EXPECT_NE(filter_->Validity() & kCxMinusValid, 0u);
  EXPECT_EQ(filter_->CxMinus()(3, 4), FilterTestAccess::Lsq(*filter_).inverse(0, 1));

  // The first baseline left out: the second's four DDs alone.
  const std::int32_t second[2] = {-1, 0};
  double pos[3];
  ASSERT_EQ(filter_->CodeOnlyLSQ(0, second, &rms, pos, nullptr), 0) << filter_->failure.text;
  EXPECT_LT(PosError(pos, kRemote), 1e-3);
}

// Each failure with its text; the remote's record is left as it was.
TEST_F(Geometry, LeastSquaresFailures) {
  Build(1);
  struct Case {
    const char* what;
    std::vector<std::int32_t> sats;
    bool doppler;
    const char* text;
  } cases[] = {
      {"two satellites: one DD, no weight entry", {3, 5}, false, "NULL pCL"},
      {"three satellites",
       {3, 5, 7},
       false,
       "Too few observations to solve Least-squares solution"},
      {"three satellites, Doppler",
       {3, 5, 7},
       true,
       "Too few observations to solve Doppler Least-squares solution"},
      {"GLONASS alone: no code row",
       {3, 40, 41, 42},
       false,
       "Too few observations to solve Least-squares solution"},
  };
  for (const Case& c : cases) {
    SetSats(0, c.sats);
    Epoch(300000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
    double rms = 0.0;
    const std::int32_t r = c.doppler ? filter_->DopplerLsq(0, nullptr, &rms, nullptr, nullptr)
                                     : filter_->CodeOnlyLSQ(0, nullptr, &rms, nullptr, nullptr);
    EXPECT_EQ(r, 1) << c.what;
    EXPECT_STREQ(filter_->failure.text, c.text) << c.what;
  }

  SetSats(0, {3, 5, 7, 9, 11});
  Epoch(300000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  // A code DD that is not a number gives corrections that never converge.
  data_->baselines[0].dd[9].codeDd = std::nan("");
  const Vec start = FromArray(data_->remotes[0].pos->ecef);
  double rms = 0.0;
  EXPECT_EQ(filter_->CodeOnlyLSQ(1, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Code-only least-squares solution did not converge");
  EXPECT_EQ(PosError(data_->remotes[0].pos->ecef, start), 0.0);

  Epoch(300000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  data_->remotes[0].comp[11].computed = 0;
  EXPECT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Missing satellite position for PRN--Cannot form A matrix");

  data_->remotes[0].pos->positionSet = 0;
  EXPECT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Internal error: Missing coordiantes in CodeOnlyLSQ()");
  EXPECT_EQ(filter_->DopplerLsq(0, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text,
               "Internal error: MIssing approximate velocity values for DopplerLsq()");

  filter_->Free();
  filter_->SetData(data_);
  EXPECT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text,
               "Allocation did not succeed in filter class construction--not enough memory");
}

// The limits of the start and of the least squares, each on both sides.
TEST_F(Geometry, LimitsOfTheStartAndTheLeastSquares) {
  Build(1);
  // The start's remote farther than 1,000,000 m from the master takes the
  // master's position. Three satellites give two DDs, so the code solution
  // fails and leaves the record at the start that was chosen. The offsets
  // are along x from integral coordinates: the distances are exact.
  {
    SetSats(0, {3, 5, 7});
    Epoch(300000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
    const struct {
      double offset;  // m along x from the master
      bool replaced;
    } cases[] = {{1000000.0, false}, {1000001.0, true}, {std::nan(""), true}};
    for (const auto& c : cases) {
      const Vec start = kMaster + Vec{c.offset, 0.0, 0.0};
      Place(data_->remotes[0], start);
      EXPECT_EQ(filter_->InitializeFromLsq(nullptr), 1) << c.offset;
      EXPECT_STREQ(filter_->failure.text, "Too few observations to solve Least-squares solution");
      const double* at = data_->remotes[0].pos->ecef;
      if (c.replaced) {
        EXPECT_EQ(PosError(at, kMaster), 0.0) << c.offset;
      } else {
        EXPECT_EQ(PosError(at, start), 0.0) << c.offset;
      }
    }
  }

  // Pass counts of the code solution. The satellites lie in the remote's
  // horizontal plane (z = 0 of a small local frame; the master is off it),
  // so a height error h changes each range only by about h^2 / (2 r): every
  // DD range has a double root in h. With three DDs for three unknowns each
  // pass is Newton's method, which halves h on a double root (to 1 % here,
  // the h^4 / r^3 terms) and clears the horizontal error at once. Starting
  // h0 high, pass k corrects h0 / 2^k: from 0.8 m the 9th 1.56 mm and the
  // 10th 0.78 mm, the first below 1 mm, leaving 0.8 / 1024 m of height; from
  // 1.6 m the 10th still corrects 1.56 mm.
  {
    SetSats(0, {3, 5, 7, 9});
    const double t = 310000.0;
    data_->epochTime = t;
    Place(data_->masters[0], {400.0, 300.0, 200.0});
    const Vec truth = {0.0, 0.0, 0.0};
    const Vec sats[4] = {{10, 0, 0}, {0, 20, 0}, {-30, 0, 0}, {0, -40, 0}};  // m, base first
    const std::int32_t prns[4] = {3, 5, 7, 9};
    for (int i = 0; i < 4; ++i) Block(prns[i], sats[i], {0, 0, 0}, {0, 0, 0});
    const Vec xm = FromArray(data_->masters[0].pos->ecef);
    const auto single = [&](int i) { return Norm(truth - sats[i]) - Norm(xm - sats[i]); };
    for (int i = 1; i < 4; ++i) Formed(prns[i], t, single(i) - single(0), 0.0);
    const struct {
      double h0;  // m, start height above the truth
      bool converges;
    } cases[] = {{0.8, true}, {1.6, false}};
    for (const auto& c : cases) {
      const Vec start = truth + Vec{0.0, 0.0, c.h0};
      Place(data_->remotes[0], start);
      double pos[3] = {0.0, 0.0, 0.0}, rms = -1.0;
      const std::int32_t r = filter_->CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr);
      if (c.converges) {
        ASSERT_EQ(r, 0) << filter_->failure.text;
        EXPECT_NEAR(pos[2], c.h0 / 1024.0, 0.02 * c.h0 / 1024.0);
        EXPECT_NEAR(std::hypot(pos[0], pos[1]), 0.0, 1e-6);
      } else {
        EXPECT_EQ(r, 1);
        EXPECT_STREQ(filter_->failure.text, "Code-only least-squares solution did not converge");
        EXPECT_EQ(PosError(data_->remotes[0].pos->ecef, start), 0.0);
      }
    }
  }
}

// Two remotes: neither least squares nor the start runs, and the first
// remote's record stays as it was.
TEST_F(Geometry, TwoRemotesAreRefused) {
  Build(1, 2);
  SetSats(0, {2, 4, 6, 8, 10});
  Epoch(320000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  const Vec start = kRemote + Vec{50.0, 0.0, 0.0};
  Place(data_->remotes[0], start);
  double rms = 0.0;
  EXPECT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Only one remotes supported in LSQ");
  EXPECT_EQ(filter_->DopplerLsq(0, nullptr, &rms, nullptr, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Only one remotes supported in LSQ-VEL");
  EXPECT_EQ(filter_->InitializeFromLsq(nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Only one remotes supported in LSQ");
  EXPECT_EQ(PosError(data_->remotes[0].pos->ecef, start), 0.0);
}

// Two baselines of four and three code DDs: the normal inverse is that of
// the sum of each baseline's At W A, W = (2 / s2) (I - J / (n + 1)) the
// inverse of the DD covariance s2 (I + J) / 2 (C/A variance s2 = 0.36 m^2),
// with no weight between the baselines. A remote satellite position that
// is not a number on the second baseline fails the inversion.
TEST_F(Geometry, NormalOfTwoBaselineBlocks) {
  Build(2);
  SetSats(0, {3, 5, 7, 9, 11});
  SetSats(1, {5, 3, 7, 12});
  Epoch(210000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  Place(data_->remotes[0], kRemote + Vec{20.0, -10.0, 15.0});
  double rms = 0.0, pos[3];
  ASSERT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr), 0) << filter_->failure.text;
  double normal[3][3] = {};
  const double s2 = 4 * 0.09;
  const std::vector<std::vector<std::int32_t>> lists = {{3, 5, 7, 9, 11}, {5, 3, 7, 12}};
  for (const auto& list : lists) {
    const std::size_t n = list.size() - 1;
    std::vector<Vec> a(n);
    Vec sb, vb;
    Satellite(list[0], 210000.0, &sb, &vb);
    for (std::size_t i = 0; i < n; ++i) {
      Vec sp, vp;
      Satellite(list[i + 1], 210000.0, &sp, &vp);
      a[i] = Unit(kRemote - sp) - Unit(kRemote - sb);
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const double w = 2.0 / s2 * ((i == j ? 1.0 : 0.0) - 1.0 / static_cast<double>(n + 1));
        const double ai[3] = {a[i].x, a[i].y, a[i].z}, aj[3] = {a[j].x, a[j].y, a[j].z};
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) normal[r][c] += ai[r] * w * aj[c];
      }
  }
  // The inverse by cofactors.
  const auto m = [&](int r, int c) { return normal[r % 3][c % 3]; };
  const double det = normal[0][0] * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                     normal[0][1] * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                     normal[0][2] * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
  const CMatrix& inverse = FilterTestAccess::Lsq(*filter_).inverse;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double cofactor = m(c + 1, r + 1) * m(c + 2, r + 2) - m(c + 1, r + 2) * m(c + 2, r + 1);
      EXPECT_NEAR(inverse(r, c), cofactor / det, 1e-9 * std::fabs(inverse(r, r))) << r << c;
    }

  Epoch(210000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  data_->remotes[0].comp[12].position[1] = std::nan("");
  EXPECT_EQ(filter_->CodeOnlyLSQ(0, nullptr, &rms, pos, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text,
               "Failure to solve code-only lsq: Failure to invert normal matrix");
}

// The prediction's Doppler velocity counts up to an RMS of exactly 5.0 m/s.
// Lines of sight along the axes (base straight above) make every rate exact
// in binary: with the Doppler DDs 0, the misclosures at the true velocity
// are the chosen residuals r = 2.5 (1, -1, 1, -1) m/s, which satisfy At r = 0
// and sum(r) = 0, so At W r = 0 for the DD weight (a I + b J): the true
// velocity is the solution, its first pass converges and the RMS is
// sqrt(4 x 2.5^2 / (4 - 3)) = 5.0 exactly. The code DDs put the remote where
// its record is, and it moves at 30 m/s, beyond NAV_TOL 20 m in the 1 s step.
// A Doppler velocity that counts has not changed, so the remote moves by
// V T = 30 m; one that does not leaves the step to the code position, where
// the remote stays.
TEST_F(Geometry, DopplerRmsLimitOfThePrediction) {
  Build(1);
  SetSats(0, {3, 5, 7, 9, 11});
  ctx_->settings.useDoppler = 1;
  ctx_->settings.navTol = 20.0f;
  const double t = 330000.0, range = 2.0e7;  // s, m
  const Vec x = kRemote, v = {30.0, 0.0, 0.0};
  const std::int32_t prns[5] = {3, 5, 7, 9, 11};
  const Vec los[5] = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};  // from sat
  const double residual[5] = {0.0, 2.5, -2.5, 2.5, -2.5};                         // m/s
  const struct {
    double scale;  // of the residuals
    bool counts;
  } cases[] = {{1.0, true}, {1.00000002, false}};  // RMS 5.0 and 5.0000001 m/s
  for (const auto& c : cases) {
    g_messages.clear();
    data_->epochTime = data_->correctedTime = t;
    const Vec xm = FromArray(data_->masters[0].pos->ecef);
    double single[5];
    for (int i = 0; i < 5; ++i) {
      const Vec s = x - range * los[i];
      // The remote's link rate u . (v - V) is r: V = (u . v - r) u; the
      // master's blocks carry no satellite velocity, so its links add none.
      Block(prns[i], s, {0, 0, 0}, (Dot(los[i], v) - c.scale * residual[i]) * los[i]);
      single[i] = Norm(x - s) - Norm(xm - s);
    }
    for (int i = 1; i < 5; ++i) Formed(prns[i], t, single[i] - single[0], 0.0);
    StationPosRecord& rec = *data_->remotes[0].pos;
    Place(data_->remotes[0], x);
    rec.velocity[0] = v.x, rec.velocity[1] = v.y, rec.velocity[2] = v.z;
    rec.time = t - 1.0;
    double rms = 0.0, vel[3];
    ASSERT_EQ(filter_->DopplerLsq(0, nullptr, &rms, vel, nullptr), 0) << filter_->failure.text;
    if (c.counts) {
      EXPECT_EQ(rms, 5.0);
    } else {
      EXPECT_NEAR(rms, 5.0000001, 1e-12);
    }
    ASSERT_EQ(filter_->Predict(1.0, nullptr), 0) << filter_->failure.text;
    if (c.counts) {
      EXPECT_TRUE(g_messages.empty());
      EXPECT_LT(PosError(rec.ecef, x + v), 1e-6);
    } else {
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_EQ(g_messages[0],
                "Warning: Doppler LSQ solution has high RMS (RMS=5.0).  Measurements may have "
                "errors");
      EXPECT_LT(PosError(rec.ecef, x), 1e-6);
    }
    EXPECT_LT(Norm(FromArray(rec.velocity) - v), 1e-9);
  }
}

// 3 x 3 inverse by cofactors, for the independent DOP figures.
void Invert3(const double m[3][3], double inv[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
}

// DOP of 4 DDs: uncorrelated n / (n + 1) x trace((At A)^-1) = 0.8 x the
// trace; correlated trace((At W A)^-1) with W the inverse of the unit DD
// covariance (1 on the diagonal, 0.5 off it), which is 2 (I - J / (n + 1)).
TEST_F(Geometry, DopOfFourDoubleDifferences) {
  Build(1);
  const std::vector<std::int32_t> sats = {3, 5, 7, 9, 11};
  SetSats(0, sats);
  Epoch(400000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  double a[4][3];
  Vec s, sv;
  Satellite(3, 400000.0, &s, &sv);
  const Vec ub = Unit(kRemote - s);
  for (int i = 0; i < 4; ++i) {
    Satellite(sats[static_cast<std::size_t>(i) + 1], 400000.0, &s, &sv);
    const Vec u = Unit(kRemote - s) - ub;
    a[i][0] = u.x, a[i][1] = u.y, a[i][2] = u.z;
  }
  double ata[3][3] = {}, atwa[3][3] = {}, inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const double w = 2.0 * ((i == j ? 1.0 : 0.0) - 1.0 / 5.0);  // 2 (I - J / 5)
          if (i == j) ata[r][c] += a[i][r] * a[j][c];
          atwa[r][c] += a[i][r] * w * a[j][c];
        }
  Invert3(ata, inv);
  const double plain = inv[0][0] + inv[1][1] + inv[2][2];
  Invert3(atwa, inv);
  const double correlated = inv[0][0] + inv[1][1] + inv[2][2];
  const std::int32_t prns[4] = {5, 7, 9, 11};
  double dop = 0.0;
  CMatrix cov;
  cov.Resize(3, 3);
  ASSERT_EQ(filter_->ComputeDop(data_->baselines[0], 3, 4, prns, 0, &dop, &cov), 0);
  EXPECT_NEAR(dop, 0.8 * plain, 1e-9 * plain);
  EXPECT_NEAR(cov(0, 0) + cov(1, 1) + cov(2, 2), plain, 1e-9 * plain);
  ASSERT_EQ(filter_->ComputeBaselineDop(data_->baselines[0], 3, 0, 0, 1, &dop, nullptr), 0);
  EXPECT_NEAR(dop, correlated, 1e-9 * correlated);

  // Three satellites: two DDs.
  SetSats(0, {3, 5, 7});
  EXPECT_EQ(filter_->ComputeBaselineDop(data_->baselines[0], 3, 0, 0, 0, &dop, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text,
               "Less than 4 observations, cannot compute DOP for baseline BL1");
}

// m_CxMinus against F S Ft + Q formed here: F the identity with tau on the
// position-velocity blocks, tau = sign(T) min(|T|, 10 s); Q the position
// and velocity noises times |tau| and the time-offset noise unscaled. S
// holds position-velocity and ambiguity correlations (S = L Lt).
TEST_F(Geometry, PropagationAgainstTransitionProduct) {
  Build(1);
  constexpr int n = 10;  // 7 + 3 ambiguities in use
  data_->activeStates = n;
  FilterTestAccess::PosNoise(*filter_) = 2.0;
  FilterTestAccess::DynVelNoise(*filter_) =
      8.0;                                 // the velocity noise without the dynamics constraint
  ctx_->settings.timeOffset = {0.0, 0.5};  // m, m^2
  std::mt19937 rng(7u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double l[n][n] = {}, S[n][n] = {};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) l[i][j] = i == j ? 2.0 + u(rng) : u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) S[i][j] += l[i][k] * l[j][k];
  struct Case {
    double T, tau;
  } cases[] = {{1.0, 1.0}, {-1.0, -1.0}, {25.0, 10.0}};
  CMatrix none;
  for (const Case& c : cases) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) FilterTestAccess::CxStartAt(*filter_, i, j) = S[i][j];
    double F[n][n] = {}, FS[n][n] = {}, P[n][n] = {};
    for (int i = 0; i < n; ++i) F[i][i] = 1.0;
    for (int i = 0; i < 3; ++i) F[i][i + 3] = c.tau;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) FS[i][j] += F[i][k] * S[k][j];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) P[i][j] += FS[i][k] * F[j][k];
    const double at = std::fabs(c.tau);
    for (int i = 0; i < 3; ++i) P[i][i] += at * 2.0;
    for (int i = 3; i < 6; ++i) P[i][i] += at * 8.0;
    P[6][6] += 0.5;
    FilterTestAccess::Validity(*filter_) = kCxStartValid;
    filter_->PropagateCovariance(c.T, 0, none, none, 0);
    EXPECT_EQ(filter_->Validity(), kCxStartValid | kCxMinusValid);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_NEAR(filter_->CxMinus()(i, j), P[i][j], 1e-9 * (1.0 + std::fabs(P[i][j])))
            << "T " << c.T << " at " << i << "," << j;
  }
  // The code position replaces the transition: its covariance is added.
  CMatrix cp;
  cp.Resize(3, 3);
  cp.Zero();
  cp(0, 1) = 0.25;
  filter_->PropagateCovariance(1.0, 1, cp, none, 0);
  EXPECT_DOUBLE_EQ(filter_->CxMinus()(0, 1), S[0][1] + 0.25);
  EXPECT_DOUBLE_EQ(filter_->CxMinus()(0, 3), S[0][3]);
  EXPECT_DOUBLE_EQ(filter_->CxMinus()(4, 4), S[4][4] + 8.0);
  // Without a valid start the message is sent and nothing else changes.
  FilterTestAccess::Validity(*filter_) = 0;
  FilterTestAccess::CxMinusAt(*filter_, 0, 0) = -1.0;
  filter_->PropagateCovariance(1.0, 0, none, none, 0);
  EXPECT_EQ(filter_->CxMinus()(0, 0), -1.0);
  EXPECT_EQ(filter_->Validity(), 0u);
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), "Internal error: m_CxStart not valid");
}

// A remote driving at 5 m/s crosses the end of the week between two 1 Hz
// epochs, Doppler on: the predicted position is the truth within 0.2 m (the
// step is 1 s, not -604799 s) and the velocity the Doppler one; the next
// prediction of the same epoch allocates nothing. dt 0 keeps the position
// and makes m_CxMinus equal to m_CxStart.
TEST_F(Geometry, PredictionAcrossTheWeekRollover) {
  Build(1);
  SetSats(0, {2, 4, 6, 8, 10, 11, 13, 15});
  ctx_->settings.useDoppler = 1;
  ctx_->settings.navTol = 5.0f;
  const Vec v = {3.0, 4.0, 0.0};  // 5 m/s
  const Vec before = kRemote, after = kRemote + v;
  StationPosRecord& rec = *data_->remotes[0].pos;
  Place(data_->remotes[0], before);
  rec.time = 604799.5;
  rec.velocity[0] = v.x, rec.velocity[1] = v.y, rec.velocity[2] = v.z;
  data_->correctedTime = 0.5;  // the next week
  Epoch(604800.5, after, v, 0.0, 0.0);
  ASSERT_EQ(filter_->Predict(1.0, nullptr), 0) << filter_->failure.text;
  EXPECT_LT(PosError(rec.ecef, after), 0.2);
  EXPECT_LT(Norm(FromArray(rec.velocity) - v), 1e-3);
  EXPECT_NE(filter_->Validity() & kCxMinusValid, 0u);
  // Propagated over 1 s: the start position variance plus the velocity's
  // and the position noise.
  EXPECT_NEAR(filter_->CxMinus()(0, 0), 10000.0 + 100.0 + 1.0, 1e-9);

  Place(data_->remotes[0], before);
  test_support::StartCountingAllocations();
  const std::int32_t again = filter_->Predict(1.0, nullptr);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  EXPECT_EQ(again, 0);

  const Vec held = FromArray(rec.ecef);
  FilterTestAccess::CxStartAt(*filter_, 0, 1) = 3.0;
  ASSERT_EQ(filter_->Predict(0.0, nullptr), 0) << filter_->failure.text;
  EXPECT_EQ(PosError(rec.ecef, held), 0.0);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) EXPECT_EQ(filter_->CxMinus()(i, j), filter_->CxStart()(i, j));

  rec.positionSet = 0;
  EXPECT_EQ(filter_->Predict(1.0, nullptr), 1);
  EXPECT_STREQ(filter_->failure.text, "Position not valid, cannot predict");
}

// The GLONASS-GPS time offset under GLN_TOFF (first value the initial
// estimate, third the process noise): the start-up leaves the estimate at
// the first value with the start variance 1e6 m^2; a prediction over 1 s
// adds the third value to the variance once, the estimate unchanged; a
// reset (PerformReset, or CheckBadPos for a remote 1e7 m off) puts the
// estimate back at the first value and the start variance back at 1e6, and
// PerformReset's predicted covariance is that start covariance x 10. The
// first case is GLN_TOFF off (both values 0.0), which changes nothing.
TEST_F(Geometry, TimeOffsetFollowsGlnToff) {
  const struct {
    double initial;  // m
    double noise;    // m^2
  } cases[] = {{0.0, 0.0}, {5.0, 0.0}, {-12.5, 0.25}, {3.0, 4.0}};
  Build(1);
  SetSats(0, {2, 4, 6, 8, 10, 11, 13});
  double t0 = 400000.0;  // s of week
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial);
    t0 += 10.0;  // each case's epochs are new to the prediction
    Place(data_->remotes[0], kRemote);
    // Start-up: the configuration builds the settings and starts the
    // estimate, then the start covariance and the first epoch's least
    // squares.
    FilterTestAccess::TimeOffset(*filter_) = 99.0;  // whatever an earlier run left
    ctx_->settings.timeOffset = {c.initial, c.noise};
    filter_->StartTimeOffset();
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    data_->correctedTime = t0;
    Epoch(t0, kRemote, {0, 0, 0}, 0.0, 0.0);
    ASSERT_EQ(filter_->InitializeFromLsq(nullptr), 0) << filter_->failure.text;
    EXPECT_EQ(filter_->TimeOffset(), c.initial);
    EXPECT_EQ(filter_->GetTimeOffsetVariance(), 1e6);

    // One prediction over 1 s.
    data_->correctedTime = t0 + 1.0;
    Epoch(t0 + 1.0, kRemote, {0, 0, 0}, 0.0, 0.0);
    ASSERT_EQ(filter_->Predict(1.0, nullptr), 0) << filter_->failure.text;
    EXPECT_EQ(filter_->TimeOffset(), c.initial);
    EXPECT_EQ(filter_->GetTimeOffsetVariance(), 1e6 + c.noise);

    // The updates moved the estimate; the reset starts it again.
    FilterTestAccess::TimeOffset(*filter_) = 40.0;
    ASSERT_EQ(filter_->PerformReset(), 0) << filter_->failure.text;
    EXPECT_EQ(filter_->TimeOffset(), c.initial);
    EXPECT_EQ(filter_->CxStart()(6, 6), 1e6);
    EXPECT_EQ(filter_->GetTimeOffsetVariance(), 1e7);

    FilterTestAccess::TimeOffset(*filter_) = 40.0;
    Place(data_->remotes[0], kMaster + Vec{1e7, 0.0, 0.0});
    ASSERT_EQ(filter_->CheckBadPos(1e7, 1e6, nullptr, nullptr), 1) << filter_->failure.text;
    EXPECT_EQ(filter_->TimeOffset(), c.initial);
    EXPECT_EQ(filter_->GetTimeOffsetVariance(), 1e6);

    // And the next prediction adds the noise to the start variance again.
    data_->correctedTime = t0 + 2.0;
    Epoch(t0 + 2.0, kRemote, {0, 0, 0}, 0.0, 0.0);
    ASSERT_EQ(filter_->Predict(1.0, nullptr), 0) << filter_->failure.text;
    EXPECT_EQ(filter_->GetTimeOffsetVariance(), 1e6 + c.noise);
  }
}

// The start: an unset remote starts at the master and the code solution
// moves it to the truth; without Doppler the velocity is 0 with 100 (m/s)^2,
// the ambiguities 1e10 m^2, validity exactly 1. A C/A RMS above the
// tolerance puts the master's position back.
TEST_F(Geometry, StartFromLeastSquares) {
  Build(1);
  SetSats(0, {2, 4, 6, 8, 10, 11, 13});
  Epoch(500000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  StationPosRecord& rec = *data_->remotes[0].pos;
  rec.positionSet = 0;
  rec.velocity[0] = 9.0;
  double caRms = -1.0;
  ASSERT_EQ(filter_->InitializeFromLsq(&caRms), 0) << filter_->failure.text;
  EXPECT_LT(PosError(rec.ecef, kRemote), 1e-3);
  EXPECT_LT(caRms, 1e-3);
  EXPECT_EQ(rec.velocity[0], 0.0);
  EXPECT_EQ(filter_->CxStart()(3, 3), 100.0);
  EXPECT_EQ(filter_->CxStart()(8, 8), 1e10);
  EXPECT_EQ(filter_->Validity(), kCxStartValid);
  EXPECT_EQ(data_->restartCount, 1);

  // With Doppler on the start takes the Doppler velocity.
  ctx_->settings.useDoppler = 1;
  const Vec v = {1.0, -2.0, 0.5};
  Epoch(500000.0, kRemote, v, 0.0, 0.0);
  ASSERT_EQ(filter_->InitializeFromLsq(&caRms), 0) << filter_->failure.text;
  EXPECT_LT(Norm(FromArray(rec.velocity) - v), 1e-4);

  Epoch(500000.0, kRemote, {0, 0, 0}, 0.3, 0.0);
  ctx_->settings.rmsTol[kRmsTolCa] = 0.01f;
  EXPECT_EQ(filter_->InitializeFromLsq(&caRms), 1);
  EXPECT_GT(caRms, 0.01);
  char expected[128];
  std::snprintf(expected, sizeof expected, "Large C/A RMS at startup (%.1lf m)--try another epoch",
                caRms);
  EXPECT_STREQ(filter_->failure.text, expected);
  EXPECT_EQ(PosError(rec.ecef, kMaster), 0.0);
}

// The start from least squares and a prediction over no time, as the
// start-up and the road take them; a failed start leaves the filter's text
// for the start-up's log.
TEST_F(Geometry, StartAndPredictionOfTheRun) {
  Build(1);
  SetSats(0, {2, 4, 6, 8, 10, 11});
  Epoch(500000.0, kRemote, {0, 0, 0}, 0.0, 0.0);
  double caRms = -1.0;
  ASSERT_EQ(filter_->InitializeFromLsq(&caRms), 0) << filter_->failure.text;
  EXPECT_LT(PosError(data_->remotes[0].pos->ecef, kRemote), 1e-3);
  EXPECT_LT(caRms, 1e-3);
  ASSERT_EQ(filter_->Predict(0.0, nullptr), 0) << filter_->failure.text;
  EXPECT_EQ(filter_->Validity(), kCxStartValid | kCxMinusValid);

  SetSats(0, {2, 4});
  ClearLastError();
  EXPECT_EQ(filter_->InitializeFromLsq(&caRms), 1);
  EXPECT_STREQ(filter_->failure.text, "NULL pCL");
}

}  // namespace
