// The filter's measurement update on hand-built baselines: satellites held
// at fixed points 20200 km above the masters, the remote at a known
// position, and every double difference made in the test from that truth
// (ranges of a closed-form model, integer ambiguities, a GLONASS code
// bias), so that each misclosure, gain and correction has a value known
// without the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/constants.h"
#include "tests/engine/epoch/sim_run.h"
#include "tests/engine/filter/readout_sky.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"
#include "tools/simulator/simulator.h"

namespace {

constexpr double kLambda = 0.190293672798;  // m, GPS L1 c / 1575.42 MHz: the DDs' wavelength
constexpr double kEpoch = 1000.0;           // s of week of the test epoch
constexpr std::uint32_t kCarrierMask = MEAS_CA | MEAS_PHASE | MEAS_DOPPLER;

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }
bool Logged(const std::string& text) {
  return std::find(g_messages.begin(), g_messages.end(), text) != g_messages.end();
}

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Norm(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Unit(V3 a) { return (1.0 / Norm(a)) * a; }
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 FromArray(const double* v) { return {v[0], v[1], v[2]}; }
std::size_t U(std::int32_t i) { return static_cast<std::size_t>(i); }

// Masters near 45 N 10 E, the remote some km away.
const V3 kMasters[3] = {{4449000.0, 784500.0, 4487300.0},
                        {4452100.0, 779800.0, 4484900.0},
                        {4446300.0, 789900.0, 4489100.0}};
const V3 kTruth = kMasters[0] + V3{1800.0, -2400.0, 900.0};
const V3 kTruthVel = {0.4, -0.3, 0.2};

// The satellite of a PRN: 20200 km from the first master in a direction
// spread over the sky by the PRN, moving at 3 km/s across that direction.
V3 SatPos(std::int32_t prn) {
  const double az = 2.1 * prn, el = 0.35 + 0.11 * (prn % 9);  // rad
  const V3 up = Unit(kMasters[0]);
  const V3 east = Unit(V3{-up.y, up.x, 0.0});
  const V3 north = Cross(up, east);
  const V3 dir = std::cos(el) * (std::sin(az) * east + std::cos(az) * north) + std::sin(el) * up;
  return kMasters[0] + 2.02e7 * dir;
}
V3 SatVel(std::int32_t prn) { return 3000.0 * Unit(Cross(SatPos(prn), V3{0.0, 0.0, 1.0})); }

// Double-differenced range (m) and range rate (m/s) of station pair (m, r),
// base b, satellite p, the master at rest.
double RhoDd(V3 xm, V3 xr, std::int32_t b, std::int32_t p) {
  const auto rho = [](V3 x, std::int32_t s) { return Norm(x - SatPos(s)); };
  return (rho(xr, p) - rho(xm, p)) - (rho(xr, b) - rho(xm, b));
}
double RateDd(V3 xm, V3 xr, V3 vr, std::int32_t b, std::int32_t p) {
  const auto rate = [](V3 x, V3 v, std::int32_t s) {
    return Dot(Unit(x - SatPos(s)), v - SatVel(s));
  };
  const V3 still = {0.0, 0.0, 0.0};
  return (rate(xr, vr, p) - rate(xm, still, p)) - (rate(xr, vr, b) - rate(xm, still, b));
}

// The true DD ambiguity (m) of a satellite on a baseline: a whole number
// of cycles.
double TrueAmbiguity(std::int32_t b, std::int32_t prn) { return kLambda * (7 * prn + 3 * b - 40); }

void Place(StationPosRecord& r, V3 x, V3 v = {0.0, 0.0, 0.0}) {
  r.positionSet = 1;
  r.ecef[0] = x.x, r.ecef[1] = x.y, r.ecef[2] = x.z;
  r.velocity[0] = v.x, r.velocity[1] = v.y, r.velocity[2] = v.z;
}

class Update : public testing::Test {
 protected:
  // Masters with the remote, each baseline's satellites base first; the
  // states laid out baseline after baseline from 7; the remote at the
  // truth and moving with it; the DDs of the truth formed at the epoch and
  // the prediction Cx(-) = Cx(start).
  void Build(const std::vector<std::vector<std::int32_t>>& lists) {
    g_messages.clear();
    const auto masters = static_cast<std::int32_t>(lists.size());
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(masters, 1, words);
    ASSERT_EQ(AllocDataArrays(*data_, masters, 1, count, words), 0);
    filter_->SetData(data_);
    filter_->SetMessageFunc(Record);
    ASSERT_EQ(filter_->Allocate(), 0) << filter_->failure.text;
    filter_->InitCovariance(10000.0, 100.0, 1e6, 1e10);
    // Phase 1 cm, C/A 0.5 m, P 0.5 m, Doppler 0.1 m/s.
    filter_->SetMeasurementVariances(1e-4, 0.25, 0.25, 0.01);
    data_->epochTime = data_->correctedTime = kEpoch;
    for (std::int32_t m = 0; m < masters; ++m) Place(data_->masters[m], kMasters[m], {0, 0, 0});
    Place(data_->remotes[0], kTruth, kTruthVel);
    std::int32_t state = kFirstAmbiguityState;
    for (std::int32_t b = 0; b < masters; ++b) {
      BaselineData& bl = data_->baselines[b];
      bl.valid = 1;
      const std::vector<std::int32_t>& list = lists[U(b)];
      bl.satCount = static_cast<std::int32_t>(list.size());
      for (std::int32_t i = 0; i < bl.satCount; ++i) bl.prns[i] = list[U(i)];
      bl.firstAmbState = state;
      state += bl.satCount - 1;
      for (std::int32_t i = 1; i < bl.satCount; ++i)
        bl.dd[bl.prns[i]].ambiguity = TrueAmbiguity(b, bl.prns[i]);
    }
    data_->activeStates = state;
    Observe(0.0);
    filter_->PredictFromStart();
  }
  static void Place(StationData& s, V3 x, V3 v) { ::Place(*s.pos, x, v); }
  // Satellite blocks and the truth's DDs: code (m, GLONASS with `bias` m
  // more), carrier with its integer and Doppler (primary cycles, cycles/s).
  void Observe(double bias) {
    for (std::int32_t b = 0; b < data_->baselineCount; ++b) {
      BaselineData& bl = data_->baselines[b];
      const V3 xm = FromArray(bl.master->pos->ecef);
      for (std::int32_t i = 0; i < bl.satCount; ++i) {
        const std::int32_t prn = bl.prns[i];
        for (StationData* st : {bl.master, bl.remote}) {
          SatComp& c = st->comp[prn];
          c.computed = 1;
          const V3 s = SatPos(prn), v = SatVel(prn);
          c.position[0] = s.x, c.position[1] = s.y, c.position[2] = s.z;
          c.velocity[0] = v.x, c.velocity[1] = v.y, c.velocity[2] = v.z;
        }
        if (i == 0) continue;
        DDSlot& slot = bl.dd[prn];
        const double rho = RhoDd(xm, kTruth, bl.prns[0], prn);
        slot.formTime = slot.formTime2 = kEpoch;  // formed: the update keeps these
        slot.codeDd = rho + (prn > kMaxGpsPrn ? bias : 0.0);
        slot.pcodeDd = slot.codeDd;
        slot.primaryDd = -(rho + TrueAmbiguity(b, prn)) / kLambda;
        slot.dopplerDd = -RateDd(xm, kTruth, kTruthVel, bl.prns[0], prn) / kLambda;
      }
    }
  }
  V3 Remote() const { return FromArray(data_->remotes[0].pos->ecef); }
  // A new context for the next case of a table.
  void Restart() {
    FreeDataArrays(*data_);
    ctx_ = std::make_unique<EngineContext>(nullptr);
    data_ = &ctx_->dataSet;
    filter_ = &ctx_->filter;
  }
  // The records' PRNs of a group.
  static std::vector<std::int32_t> RecordPrns(const CMeasGroup& g) {
    std::vector<std::int32_t> prns;
    for (std::int32_t i = 0; i < g.residCount; ++i) prns.push_back(g.resid[i].prn);
    return prns;
  }

  std::unique_ptr<EngineContext> ctx_ = std::make_unique<EngineContext>(nullptr);
  CDataSet* data_ = &ctx_->dataSet;
  CKalmanFilter* filter_ = &ctx_->filter;
  ~Update() override { FreeDataArrays(*data_); }
};

const std::vector<std::int32_t> kGps6 = {2, 5, 7, 9, 12, 15};
const std::vector<std::int32_t> kMixed18 = {2,  5,  7,  9,  12, 15, 18, 21, 24,
                                            27, 34, 36, 38, 41, 44, 47, 50, 53};

// One group of rows written directly: design rows over the active states,
// misclosures, their covariance (t x t).
void SetGroup(CMeasGroup& g, const CKalmanFilter& f, const std::vector<std::vector<double>>& rows,
              const std::vector<double>& w, const std::vector<std::vector<double>>& r) {
  g.Reset(f);
  const auto t = static_cast<std::int32_t>(rows.size());
  g.design.Resize(t, g.design.Cols());
  for (std::int32_t i = 0; i < t; ++i) {
    g.design.ZeroRow(i, 0, -1);
    if (g.rowWrites != nullptr) g.rowWrites[i].count = -1;  // written here, not by a builder
    for (std::size_t c = 0; c < rows[U(i)].size(); ++c)
      g.design(i, static_cast<std::int32_t>(c)) = rows[U(i)][c];
    g.misclosures[i] = w[U(i)];
    g.use[i] = 1;
  }
  g.obsCount = g.trueObsCount = t;
  g.covariance.Resize(t, t);
  for (std::int32_t i = 0; i < t; ++i)
    for (std::int32_t j = 0; j < t; ++j) g.covariance(i, j) = r[U(i)][U(j)];
}

using Dense = std::vector<std::vector<double>>;
Dense Mul(const Dense& a, const Dense& b) {
  Dense c(a.size(), std::vector<double>(b[0].size(), 0.0));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < b.size(); ++k)
      for (std::size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}
Dense Transpose(const Dense& a) {
  Dense t(a[0].size(), std::vector<double>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[0].size(); ++j) t[j][i] = a[i][j];
  return t;
}
// The gain step against the Kalman equations. First by hand: states 0 and
// 1 with Cx = [[4, 2], [2, 3]], one row a = (1, 1), R = 1, w = 3:
// S = a Cx at + R = 12, Cx at = (6, 5), K = (1/2, 5/12), dx = K w =
// (1.5, 1.25), Cx(+) = Cx - (6, 5)t (6, 5) / 12 = [[1, -1/2], [-1/2, 11/12]].
TEST_F(Update, GainStepByHand) {
  Build({{2, 5}});
  CMatrix& cx = FilterTestAccess::CxMinus(*filter_);
  cx.Zero();
  for (std::int32_t k = 0; k < 8; ++k) cx(k, k) = 1.0;
  cx(0, 0) = 4.0, cx(0, 1) = cx(1, 0) = 2.0, cx(1, 1) = 3.0;
  SetGroup(*filter_->GetGroup(MEAS_CA), *filter_, {{1.0, 1.0}}, {3.0}, {{1.0}});
  CMeasGroup* groups[] = {filter_->GetGroup(MEAS_CA)};
  ASSERT_EQ(filter_->ComputeGainAndUpdate(1, groups), 0) << filter_->failure.text;
  const V3 x = Remote();
  EXPECT_NEAR(x.x, kTruth.x - 1.5, 1e-9);
  EXPECT_NEAR(x.y, kTruth.y - 1.25, 1e-9);
  EXPECT_NEAR(x.z, kTruth.z, 1e-9);
  const CMatrix& p = filter_->CxPlus();
  EXPECT_NEAR(p(0, 0), 1.0, 1e-12);
  EXPECT_NEAR(p(0, 1), -0.5, 1e-12);
  EXPECT_NEAR(p(1, 0), -0.5, 1e-12);
  EXPECT_NEAR(p(1, 1), 11.0 / 12.0, 1e-12);
  EXPECT_EQ(p(2, 2), 1.0);
  EXPECT_EQ(filter_->Validity() & (kCxPlusValid | kCxUnrepaired), kCxPlusValid);
  EXPECT_STREQ(filter_->failure.text, "");
}

// Two groups applied one after the other give the stacked Kalman update
// (K = Cx At (A Cx At + R)^-1, dx = K w, Cx(+) = (I - K A) Cx) computed
// densely here, with a full prior covariance L Lt. The first group is a
// correlated pair of rows on position, velocity and the ambiguity; the
// second a Doppler-like row on position and velocity, or five code-like
// rows on position and the time offset only (more rows than the states
// they read) with the double differences' correlation of one half.
TEST_F(Update, GroupByGroupEqualsTheStackedUpdate) {
  struct Second {
    const char* name;
    std::uint32_t type;  // the group's MeasType bit
    Dense rows, r;
    std::vector<double> w;
  };
  const Second cases[] = {
      {"Doppler row", MEAS_DOPPLER, {{0.01, 0.02, -0.01, 0.5, -0.6, 0.6, 0, 0}}, {{0.04}}, {0.25}},
      {"five code rows",
       MEAS_CA,
       {{0.6, -0.3, 0.7, 0, 0, 0, 0, 0},
        {-0.2, 0.8, 0.5, 0, 0, 0, 1.0, 0},
        {0.4, 0.4, 0.8, 0, 0, 0, 1.0, 0},
        {-0.7, -0.1, 0.6, 0, 0, 0, 0, 0},
        {0.1, -0.9, 0.4, 0, 0, 0, 1.0, 0}},
       {{0.09, 0.045, 0.045, 0.045, 0.045},
        {0.045, 0.09, 0.045, 0.045, 0.045},
        {0.045, 0.045, 0.09, 0.045, 0.045},
        {0.045, 0.045, 0.045, 0.09, 0.045},
        {0.045, 0.045, 0.045, 0.045, 0.09}},
       {1.5, -0.7, 0.4, 2.2, -1.3}},
  };
  for (const Second& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Build({{2, 5}});
    ctx_->settings.useGlonass = 1;
    const std::size_t m = 8;
    const auto at = [](std::size_t i) { return static_cast<std::int32_t>(i); };
    Dense l(m, std::vector<double>(m, 0.0));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j <= i; ++j)
        l[i][j] = i == j ? 2.0 + 0.5 * at(i) : 0.3 * at(i + 1) - 0.2 * at(j);
    const Dense prior = Mul(l, Transpose(l));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j)
        FilterTestAccess::CxMinusAt(*filter_, at(i), at(j)) = prior[i][j];
    const Dense rows1 = {{0.6, -0.3, 0.7, 0, 0, 0, 0, 1.0}, {-0.2, 0.8, 0.5, 0, 0, 0, 1.0, 1.0}};
    const std::vector<double> w1 = {0.8, -1.1};
    const Dense r1 = {{0.02, 0.01}, {0.01, 0.02}};
    SetGroup(*filter_->GetGroup(MEAS_PHASE), *filter_, rows1, w1, r1);
    CMeasGroup& second = *filter_->GetGroup(c.type);
    SetGroup(second, *filter_, c.rows, c.w, c.r);
    CMeasGroup* groups[] = {filter_->GetGroup(MEAS_PHASE), &second};
    const double ambiguity = data_->baselines[0].dd[5].ambiguity;
    ASSERT_EQ(filter_->ComputeGainAndUpdate(2, groups), 0) << filter_->failure.text;

    // The stacked rows, misclosures and block-diagonal covariance.
    Dense a = rows1, w = {{w1[0]}, {w1[1]}};
    for (std::size_t i = 0; i < c.rows.size(); ++i) a.push_back(c.rows[i]), w.push_back({c.w[i]});
    const std::size_t n = a.size();
    Dense r(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        if (i < 2 && j < 2) r[i][j] = r1[i][j];
        if (i >= 2 && j >= 2) r[i][j] = c.r[i - 2][j - 2];
      }
    const Dense pat = Mul(prior, Transpose(a));
    Dense s = Mul(a, pat);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) s[i][j] += r[i][j];
    const Dense k = Mul(pat, readout_test::Inverse(s));
    const Dense dx = Mul(k, w);
    const Dense ka = Mul(k, a);
    Dense ikat(m, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) ikat[i][j] = (i == j ? 1.0 : 0.0) - ka[i][j];
    // (I - K A) Cx taken from its upper triangle.
    const Dense post = Mul(ikat, prior);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j)
        EXPECT_NEAR(filter_->CxPlus()(at(i), at(j)), post[std::min(i, j)][std::max(i, j)], 1e-10)
            << i << "," << j;
    const StationPosRecord& rec = *data_->remotes[0].pos;
    const double before[6] = {kTruth.x, kTruth.y, kTruth.z, kTruthVel.x, kTruthVel.y, kTruthVel.z};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(rec.ecef[i], before[i] - dx[i][0], 1e-9);
      EXPECT_NEAR(rec.velocity[i], before[3 + i] - dx[3 + i][0], 1e-9);
    }
    EXPECT_NEAR(filter_->TimeOffset(), -dx[6][0], 1e-9);
    EXPECT_NEAR(data_->baselines[0].dd[5].ambiguity, ambiguity - dx[7][0], 1e-9);
  }
}

// Inverse of a small matrix by Gauss-Jordan elimination with partial
// pivoting, in extended precision.
using LDense = std::vector<std::vector<long double>>;
LDense InverseL(LDense a) {
  const std::size_t n = a.size();
  LDense inv(n, std::vector<long double>(n, 0.0L));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0L;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    std::swap(inv[c], inv[piv]);
    const long double d = a[c][c];
    for (std::size_t j = 0; j < n; ++j) a[c][j] /= d, inv[c][j] /= d;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const long double f = a[r][c];
      for (std::size_t j = 0; j < n; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return inv;
}

// The update of one group in information form, in extended precision:
// Cx(+) = (Cx^-1 + At R^-1 A)^-1, dx = Cx(+) At R^-1 w (R positive
// definite), free of the cancellation of (I - K A) Cx when Cx is large.
struct DenseUpdate {
  Dense post;
  std::vector<double> dx;
};
DenseUpdate InformationUpdate(const Dense& prior, const Dense& a, const Dense& r,
                              const std::vector<double>& w) {
  const auto widen = [](const Dense& d) {
    LDense l(d.size(), std::vector<long double>(d[0].size()));
    for (std::size_t i = 0; i < d.size(); ++i)
      for (std::size_t j = 0; j < d[0].size(); ++j) l[i][j] = d[i][j];
    return l;
  };
  const std::size_t m = prior.size(), t = a.size();
  const LDense info = InverseL(widen(prior)), ri = InverseL(widen(r)), al = widen(a);
  LDense n = info;
  std::vector<long double> b(m, 0.0L);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < t; ++k)
      for (std::size_t l = 0; l < t; ++l) {
        const long double f = al[k][i] * ri[k][l];
        b[i] += f * w[l];
        for (std::size_t j = 0; j < m; ++j) n[i][j] += f * al[l][j];
      }
  const LDense post = InverseL(n);
  DenseUpdate out{Dense(m, std::vector<double>(m)), std::vector<double>(m, 0.0)};
  for (std::size_t i = 0; i < m; ++i) {
    long double d = 0.0L;
    for (std::size_t j = 0; j < m; ++j) {
      out.post[i][j] = static_cast<double>(post[i][j]);
      d += post[i][j] * b[j];
    }
    out.dx[i] = static_cast<double>(d);
  }
  return out;
}

// A random symmetric positive definite n x n matrix L Lt + d I (entries
// of L in [-1, 1], its diagonal raised by 1).
Dense RandomSpd(std::mt19937& gen, std::size_t n, double scale, double d) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) l[i][j] = scale * (u(gen) + (i == j ? 2.0 : 0.0));
  Dense spd = Mul(l, Transpose(l));
  for (std::size_t i = 0; i < n; ++i) spd[i][i] += d;
  return spd;
}

// A group of more rows than the few states it reads goes through the
// factor of its R (kept while R is kept) and a small system of those
// states: on random positive definite priors and R, random rows and
// misclosures, the result equals the dense Kalman update to rounding,
// also when the factor of an earlier update is reused. R that is not
// positive definite leaves the verdict to S as before: S positive
// definite still updates, S not positive definite fails as "Failure
// inverting Matrix in KF" with the state unchanged.
TEST_F(Update, NarrowGroupThroughTheFactorOfR) {
  std::mt19937 gen(20261226);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const std::size_t m = 8;
  const auto at = [](std::size_t i) { return static_cast<std::int32_t>(i); };
  struct Case {
    const char* name;
    std::size_t rows;
    std::vector<std::size_t> states;  // the columns the rows read
    double priorScale;                // prior standard deviation scale
    int rKind;                        // 0 random SPD, 1 rank one, 2 negative diagonal
    bool fails;
  };
  const Case cases[] = {
      {"code-like, 4 states, 12 rows", 12, {0, 1, 2, 6}, 1.0, 0, false},
      {"Doppler-like, 6 states, 9 rows", 9, {0, 1, 2, 3, 4, 5}, 0.01, 0, false},
      {"all 7 remote states, 8 rows, large prior", 8, {0, 1, 2, 3, 4, 5, 6}, 1e3, 0, false},
      {"R of rank one, S positive definite", 3, {0, 1}, 1.0, 1, false},
      {"R with a negative diagonal", 4, {0, 1, 2}, 0.01, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Build({{2, 5}});
    ctx_->settings.useGlonass = 1;
    const std::size_t t = c.rows;
    Dense r = RandomSpd(gen, t, 0.2, 0.01);
    if (c.rKind == 1) r = Dense(t, std::vector<double>(t, 0.04));
    if (c.rKind == 2) r[1][1] = -0.5;
    CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
    // Two updates from the same prior: the second with the factor of the
    // first kept, new misclosures and new rows.
    for (int pass = 0; pass < 2; ++pass) {
      const Dense prior = RandomSpd(gen, m, c.priorScale, 0.0);
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
          FilterTestAccess::CxMinusAt(*filter_, at(i), at(j)) = prior[i][j];
      Dense a(t, std::vector<double>(m, 0.0));
      std::vector<double> w(t);
      for (std::size_t i = 0; i < t; ++i) {
        for (std::size_t k : c.states) a[i][k] = u(gen);
        w[i] = 3.0 * u(gen);
      }
      SetGroup(g, *filter_, a, w, r);
      g.covarianceKept = pass;  // as the records' check marks an unchanged R
      Place(data_->remotes[0], kTruth, kTruthVel);
      CMeasGroup* groups[] = {&g};
      const std::int32_t status = filter_->ComputeGainAndUpdate(1, groups);
      if (c.fails) {
        EXPECT_EQ(status, 1);
        EXPECT_STREQ(filter_->failure.text, "Failure inverting Matrix in KF");
        EXPECT_EQ(Norm(Remote() - kTruth), 0.0);
        continue;
      }
      ASSERT_EQ(status, 0) << filter_->failure.text;
      EXPECT_EQ(g.covFactorState, c.rKind == 0 ? kCovFactorReady : kCovFactorFailed);
      const DenseUpdate ref = c.rKind == 0 ? InformationUpdate(prior, a, r, w)
                                           : DenseUpdate{Dense(m, std::vector<double>(m)), {}};
      if (c.rKind != 0) continue;  // R has no inverse: the earlier test's dense form holds
      double scale = 0.0;
      for (std::size_t i = 0; i < m; ++i) scale = std::max(scale, std::fabs(ref.post[i][i]));
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
          EXPECT_NEAR(filter_->CxPlus()(at(i), at(j)), ref.post[i][j], 1e-11 * scale)
              << pass << ": " << i << "," << j;
      // The position moves by dx (m), within the rounding of an earth-
      // centred coordinate (1 ulp is 0.9 nm there).
      const StationPosRecord& rec = *data_->remotes[0].pos;
      const double truth[3] = {kTruth.x, kTruth.y, kTruth.z};
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(rec.ecef[i], truth[i] - ref.dx[i], 1e-9 * std::fabs(ref.dx[i]) + 2e-9) << pass;
    }
  }
}

// Where each correction lands: with Cx(-) = I, one row per state
// (identity design), R = I and w_k = 2 (k + 1), the gain is I / 2 and
// dx_k = k + 1 exactly. Two baselines (states 7-8 of PRNs 5, 7 against 2;
// 9-11 of PRNs 12, 2, 15 against 9): position and velocity less 1-6, the
// time offset less 7 only with GLONASS, each ambiguity less its state's
// number in baseline and list order, its bookkeeping restarted against the
// baseline's base; the record's time the corrected epoch time and its
// geodetic position that of the new point (WGS84, NIMA TR8350.2).
TEST_F(Update, CorrectionsWrittenBackOverTwoBaselines) {
  for (const std::uint32_t glonass : {0u, 1u}) {
    FreeDataArrays(*data_);
    filter_->Free();
    Build({{2, 5, 7}, {9, 12, 2, 15}});
    ASSERT_EQ(data_->activeStates, 12);
    ctx_->settings.useGlonass = glonass;
    FilterTestAccess::TimeOffset(*filter_) = 4.0;
    data_->correctedTime = kEpoch + 0.25;
    StationPosRecord& rec = *data_->remotes[0].pos;
    rec.positionSet = 0;
    rec.time = 0.0;
    rec.latitude = rec.longitude = 0.0;
    rec.height = 0.0f;
    const std::int32_t lists[2][3] = {{5, 7, 0}, {12, 2, 15}};
    for (std::int32_t b = 0; b < 2; ++b)
      for (std::int32_t prn : lists[b]) {
        if (prn == 0) continue;
        DDSlot& slot = data_->baselines[b].dd[prn];
        slot.baseMark = 1;
        slot.ambBasePrn = 40;
        slot.status = kAmbReset;
        data_->baselines[b].lockRejects[prn] = 3;
      }
    const std::size_t m = 12;
    Dense eye(m, std::vector<double>(m, 0.0));
    std::vector<double> w(m);
    for (std::size_t k = 0; k < m; ++k) {
      eye[k][k] = 1.0;
      w[k] = 2.0 * static_cast<double>(k + 1);
    }
    FilterTestAccess::CxMinus(*filter_).SetDiagonal(1.0, 0.0, 12, -1, -1);
    SetGroup(*filter_->GetGroup(MEAS_PHASE), *filter_, eye, w, eye);
    CMeasGroup* groups[] = {filter_->GetGroup(MEAS_PHASE)};
    ASSERT_EQ(filter_->ComputeGainAndUpdate(1, groups), 0) << filter_->failure.text;

    const V3 x = kTruth - V3{1.0, 2.0, 3.0};
    const V3 v = kTruthVel - V3{4.0, 5.0, 6.0};
    EXPECT_NEAR(Norm(Remote() - x), 0.0, 1e-9);
    EXPECT_NEAR(Norm(FromArray(rec.velocity) - v), 0.0, 1e-12);
    EXPECT_NEAR(filter_->TimeOffset(), glonass != 0 ? -3.0 : 4.0, 1e-12);
    EXPECT_EQ(rec.positionSet, 1u);
    EXPECT_EQ(rec.time, kEpoch + 0.25);
    double state = 8.0;  // k + 1 of the first ambiguity state
    for (std::int32_t b = 0; b < 2; ++b)
      for (std::int32_t prn : lists[b]) {
        if (prn == 0) continue;
        const BaselineData& bl = data_->baselines[b];
        const DDSlot& slot = bl.dd[prn];
        EXPECT_NEAR(slot.ambiguity, TrueAmbiguity(b, prn) - state, 1e-9) << b << " " << prn;
        EXPECT_EQ(slot.baseMark, 0) << prn;
        EXPECT_EQ(slot.ambBasePrn, bl.prns[0]) << prn;
        EXPECT_EQ(slot.status, kAmbContinuing) << prn;
        EXPECT_EQ(bl.lockRejects[prn], 0) << prn;
        state += 1.0;
      }
    for (std::int32_t k = 0; k < 12; ++k) EXPECT_NEAR(filter_->CxPlus()(k, k), 0.5, 1e-15);
    // The geodetic point back to earth-centred by N = a / sqrt(1 - e2
    // sin^2 phi) meets the new position (the height is single precision).
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double phi = rec.latitude * kPi / 180.0, lam = rec.longitude * kPi / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double h = static_cast<double>(rec.height);
    const V3 back = {(n + h) * std::cos(phi) * std::cos(lam),
                     (n + h) * std::cos(phi) * std::sin(lam), (n * (1.0 - e2) + h) * std::sin(phi)};
    EXPECT_LT(Norm(back - x), 2e-3);  // m
  }
}

// Update(mask, b, p) builds the rejection list: baseline b alone, without
// PRN p (0: nothing), every other baseline left out; -1 takes them all.
TEST_F(Update, RejectionListsOfThreeBaselines) {
  struct Case {
    std::int32_t baseline, value;
    std::vector<std::int32_t> list;
    std::vector<std::int32_t> recordPrns;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {1,
       7,
       {-1, 7, -1},
       {2, 9, 12, 15},
       {"    Rejecting entire baseline BL1 in Kalman Filter",
        "Rejecting PRN 7 on baseline BL2 in Kalman Filter",
        "    Rejecting entire baseline BL3 in Kalman Filter"}},
      {2,
       0,
       {-1, -1, 0},
       {2, 7, 9, 12, 15},
       {"    Rejecting entire baseline BL1 in Kalman Filter",
        "    Rejecting entire baseline BL2 in Kalman Filter"}},
      {-1, -3, {0, 0, 0}, {7, 9, 12, 15, 2, 7, 9, 12, 15, 2, 7, 9, 12, 15}, {}},
  };
  Build({{5, 7, 9, 12, 15}, {5, 2, 7, 9, 12, 15}, {5, 2, 7, 9, 12, 15}});
  ctx_->settings.verbose = 1;
  for (const Case& c : cases) {
    g_messages.clear();
    ASSERT_EQ(filter_->Update(MEAS_CA, c.baseline, c.value), 0) << filter_->failure.text;
    for (std::int32_t b = 0; b < 3; ++b)
      EXPECT_EQ(FilterTestAccess::BaselineReject(*filter_)[b], c.list[U(b)]);
    EXPECT_EQ(RecordPrns(filter_->CaGroup()), c.recordPrns) << c.baseline;
    for (const std::string& text : c.messages) EXPECT_TRUE(Logged(text)) << text;
    EXPECT_EQ(g_messages.size(), c.messages.size());
    EXPECT_EQ(FilterTestAccess::BaselineWeight(*filter_)[0], 1.0);
  }
}

// A new estimate -(lambda carrier + DD range) replaces the ambiguity value
// only for a predicted variance of 9e9 m^2 or more and a difference above
// 50 m. The remote stands at the master (DD range exactly 0) and the
// carrier is 1024 cycles, so the estimate is exactly -1024 lambda.
TEST_F(Update, NewAmbiguityRules) {
  struct Case {
    double variance;  // m^2, predicted
    double offset;    // m, estimate - ambiguity value
    std::int32_t listPrn;
    bool replaced;
  };
  const Case cases[] = {
      {1e10, 60.0, 0, true},  {9e9, 60.0, 0, true},    {8.99e9, 60.0, 0, false},
      {1e10, 50.0, 0, false}, {1e10, -50.0, 0, false}, {1e10, 50.0001, 0, true},
      {1e10, 60.0, 5, false},
  };
  Build({{2, 5}});
  ctx_->settings.verbose = 1;
  Place(data_->remotes[0], kMasters[0], {0, 0, 0});
  const double estimate = -(kLambda * 1024.0 + 0.0);
  for (const Case& c : cases) {
    g_messages.clear();
    DDSlot& slot = data_->baselines[0].dd[5];
    slot.primaryDd = 1024.0;
    slot.ambiguity = estimate - c.offset;
    slot.fixedAge = 30.0;
    slot.l1SlipCount = 4;
    ASSERT_EQ(std::fabs(estimate - slot.ambiguity), std::fabs(c.offset));
    FilterTestAccess::CxMinusAt(*filter_, 7, 7) = c.variance;
    const std::int32_t list[1] = {c.listPrn};
    filter_->EstimateNewAmbiguities(list);
    if (c.replaced) {
      EXPECT_EQ(slot.ambiguity, estimate);
      EXPECT_EQ(slot.fixedAge, 0.0);
      EXPECT_EQ(slot.l1SlipCount, 5);
      EXPECT_TRUE(Logged("Prn 5 on baseline BL1 estimated new ambiguity to be -1024.0 cycles"));
    } else {
      EXPECT_EQ(slot.ambiguity, estimate - c.offset) << c.variance << " " << c.offset;
      EXPECT_EQ(slot.l1SlipCount, 4);
      EXPECT_EQ(slot.fixedAge, 30.0);
      EXPECT_TRUE(g_messages.empty());
    }
  }
}

// Ionosphere-free processing: a satellite without a usable term loses its
// carrier row (formed, not used, reported), keeps its C/A and Doppler rows.
TEST_F(Update, IonoFreeSkipsOnlyTheCarrierRow) {
  Build({kGps6});
  ctx_->settings.ionoModel = kCfgIonoFree;
  for (std::int32_t prn : {5, 7, 9, 12, 15}) {
    DDSlot& slot = data_->baselines[0].dd[prn];
    slot.ionoTermValid = prn != 9;
    slot.ionoTermDd = slot.primaryDd;
  }
  ASSERT_EQ(filter_->Update(kCarrierMask, -1, -1), 0) << filter_->failure.text;
  EXPECT_TRUE(Logged("Iono-free carrier meas skipped for PRN 9"));
  EXPECT_EQ(filter_->PhaseGroup().obsCount, 5);
  EXPECT_EQ(RecordPrns(filter_->PhaseGroup()), (std::vector<std::int32_t>{5, 7, 12, 15}));
  EXPECT_EQ(RecordPrns(filter_->CaGroup()), (std::vector<std::int32_t>{5, 7, 9, 12, 15}));
  EXPECT_EQ(RecordPrns(filter_->DopplerGroup()), (std::vector<std::int32_t>{5, 7, 9, 12, 15}));
  // The data are the truth's: the remote stays within a millimetre.
  EXPECT_LT(Norm(Remote() - kTruth), 1e-3);
}

// A satellite whose P2 code a receiver did not give (read as 0): its P2 DD
// holds a station's range difference (65.7 km on DELF-ZEGV) and gets no
// row; its C/A and carrier rows and the other P2 rows stay, and the remote
// stays at the truth (with the row it moves by kilometres).
TEST_F(Update, NoP2RowWithoutAllFourP2Codes) {
  Build({kGps6});
  DDSlot& slot = data_->baselines[0].dd[9];
  slot.pcodeMissing = 1;
  slot.pcodeDd = 65718.4;
  ASSERT_EQ(filter_->Update(kCarrierMask | MEAS_P2, -1, -1), 0) << filter_->failure.text;
  EXPECT_EQ(filter_->P2Group().obsCount, 5);
  EXPECT_EQ(RecordPrns(filter_->P2Group()), (std::vector<std::int32_t>{5, 7, 12, 15}));
  EXPECT_EQ(RecordPrns(filter_->CaGroup()), (std::vector<std::int32_t>{5, 7, 9, 12, 15}));
  EXPECT_EQ(RecordPrns(filter_->PhaseGroup()), (std::vector<std::int32_t>{5, 7, 9, 12, 15}));
  EXPECT_LT(Norm(Remote() - kTruth), 1e-3);
}

// GLONASS on: a GLONASS code row carries 1.0 in state 6 and the time-offset
// estimate in its misclosure, a carrier row neither; one update from an
// estimate of 0 finds the 12.5 m bias of the GLONASS code DDs.
TEST_F(Update, GlonassCodeRowsCarryTheTimeOffset) {
  Build({{2, 5, 7, 40, 45, 9}});
  ctx_->settings.useGlonass = 1;
  Observe(12.5);
  ASSERT_EQ(filter_->Update(MEAS_CA | MEAS_PHASE, -1, -1), 0) << filter_->failure.text;
  const CMeasGroup& ca = filter_->CaGroup();
  const CMeasGroup& phase = filter_->PhaseGroup();
  ASSERT_EQ(ca.obsCount, 5);
  for (std::int32_t r = 0; r < 5; ++r) {
    const bool glonass = data_->baselines[0].usedPrns[r] > kMaxGpsPrn;
    EXPECT_EQ(ca.design(r, kTimeOffsetState), glonass ? 1.0 : 0.0) << r;
    EXPECT_NEAR(ca.misclosures[r], glonass ? -12.5 : 0.0, 1e-6) << r;
    EXPECT_EQ(phase.design(r, kTimeOffsetState), 0.0) << r;
    EXPECT_NEAR(phase.misclosures[r], 0.0, 1e-6) << r;
  }
  const double estimate = filter_->TimeOffset();
  EXPECT_NEAR(estimate, 12.5, 1e-3);
  // The next pass starts from the estimate: the GLONASS code misclosures
  // hold only what is left of the bias.
  ASSERT_EQ(filter_->Update(MEAS_CA | MEAS_PHASE, -1, -1), 0) << filter_->failure.text;
  EXPECT_NEAR(ca.misclosures[2], estimate - 12.5, 1e-5);  // m: the position moved by microns too
  EXPECT_NEAR(ca.resid[2].residual, 0.0, 1e-3);
}

// The dynamics constraint needs 0 < |T| < 3 |interval| (T = epoch time -
// the previous time, not folded) and a previous position; its rows tie the
// position to x_prev + T v.
TEST_F(Update, DynamicsRowsOnlyForAShortNonZeroStep) {
  struct Case {
    double step;      // s, T
    double interval;  // s, negative in a reverse run
    bool previous;
    bool rows;
  };
  const Case cases[] = {{1.0, 1.0, true, true},   {0.0, 1.0, true, false},
                        {3.0, 1.0, true, false},  {2.999, 1.0, true, true},
                        {-1.0, -1.0, true, true}, {-3.0, -1.0, true, false},
                        {1.0, 1.0, false, false}, {-604799.0, 1.0, true, false}};
  Build({kGps6});
  const V3 prev = kTruth - V3{0.5, 0.25, -0.125};
  for (const Case& c : cases) {
    ctx_->settings.dataInterval = c.interval;
    FilterTestAccess::PrevRemote(*filter_).positionSet = c.previous ? 1 : 0;
    FilterTestAccess::PrevRemote(*filter_).time = kEpoch - c.step;
    FilterTestAccess::PrevRemote(*filter_).ecef[0] = prev.x,
    FilterTestAccess::PrevRemote(*filter_).ecef[1] = prev.y;
    FilterTestAccess::PrevRemote(*filter_).ecef[2] = prev.z;
    CMeasGroup& g = FilterTestAccess::DynamicGroup(*filter_);
    g.Reset(*filter_);
    filter_->FormConstraintRows(data_->remotes[0], MEAS_DYNAMIC);
    ASSERT_EQ(g.obsCount, c.rows ? 3 : 0) << c.step;
    if (!c.rows) continue;
    EXPECT_EQ(g.trueObsCount, 3);
    EXPECT_EQ(g.residCount, 3);
    const double T = kEpoch - (kEpoch - c.step);  // the step as the times give it
    const double miscl[3] = {prev.x + T * kTruthVel.x - kTruth.x,
                             prev.y + T * kTruthVel.y - kTruth.y,
                             prev.z + T * kTruthVel.z - kTruth.z};
    for (std::int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g.design(i, i), -1.0);
      EXPECT_EQ(g.design(i, 3 + i), T);
      EXPECT_EQ(g.design(i, (i + 1) % 3), 0.0);
      EXPECT_NEAR(g.misclosures[i], miscl[i], 1e-9);
    }
  }
  // Without the mask bit nothing is formed.
  FilterTestAccess::DynamicGroup(*filter_).Reset(*filter_);
  filter_->FormConstraintRows(data_->remotes[0], MEAS_CA);
  EXPECT_EQ(FilterTestAccess::DynamicGroup(*filter_).obsCount, 0);
}

// A failed update leaves the remote, the time offset, every ambiguity and
// status, Cx(+) and the validity as they were, and counts the failure.
TEST_F(Update, FailuresLeaveTheStateUntouched) {
  struct Case {
    const char* name;
    void (*spoil)(CKalmanFilter&, CDataSet&);
    const char* text;
  };
  const Case cases[] = {
      {"singular",
       [](CKalmanFilter& f, CDataSet&) {
         f.SetMeasurementVariances(0.0, 0.0, 0.0, 0.0);
         FilterTestAccess::CxMinus(f).Zero();
       },
       "Failure inverting Matrix in KF"},
      {"NaN code",
       [](CKalmanFilter&, CDataSet& d) {
         d.baselines[0].dd[9].codeDd = std::numeric_limits<double>::quiet_NaN();
       },
       "Matrix/vector mulitplication failure (XPlus)"},
      {"infinite carrier",
       [](CKalmanFilter&, CDataSet& d) {
         d.baselines[0].dd[12].primaryDd = std::numeric_limits<double>::infinity();
       },
       "Matrix/vector mulitplication failure (XPlus)"},
      {"no prediction",
       [](CKalmanFilter& f, CDataSet&) { FilterTestAccess::Validity(f) = kCxStartValid; },
       "Internal error: m_CxMinus not available"},
  };
  for (const Case& c : cases) {
    FreeDataArrays(*data_);
    filter_->Free();
    Build({kGps6});
    Place(data_->remotes[0], kTruth + V3{3.0, -2.0, 1.0}, kTruthVel);
    ctx_->settings.useGlonass = 1;
    FilterTestAccess::TimeOffset(*filter_) = 4.0;
    filter_->SetFailureCount(1);
    FilterTestAccess::CxPlusAt(*filter_, 0, 0) = 123.0;
    for (std::int32_t prn : {5, 7, 9, 12, 15}) data_->baselines[0].dd[prn].status = kAmbReset;
    c.spoil(*filter_, *data_);
    const StationPosRecord before = *data_->remotes[0].pos;
    const std::uint32_t validity = filter_->Validity();
    EXPECT_EQ(filter_->Update(kCarrierMask, -1, -1), 1) << c.name;
    EXPECT_STREQ(filter_->failure.text, c.text) << c.name;
    EXPECT_EQ(filter_->Failures(), 2) << c.name;
    const StationPosRecord& after = *data_->remotes[0].pos;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(after.ecef[k], before.ecef[k]) << c.name;
      EXPECT_EQ(after.velocity[k], before.velocity[k]) << c.name;
    }
    EXPECT_EQ(after.time, before.time);
    EXPECT_EQ(filter_->TimeOffset(), 4.0);
    for (std::int32_t prn : {5, 7, 9, 12, 15}) {
      EXPECT_EQ(data_->baselines[0].dd[prn].ambiguity, TrueAmbiguity(0, prn)) << c.name;
      EXPECT_EQ(data_->baselines[0].dd[prn].status, kAmbReset) << c.name;
    }
    EXPECT_EQ(filter_->CxPlus()(0, 0), 123.0) << c.name;
    EXPECT_EQ(filter_->Validity(), validity) << c.name;
  }
}

// RMS = sqrt(sum of squares / max(count - 3, 1)), over the group and per
// baseline: residuals placed in the C/A DDs against the truth.
TEST_F(Update, ResidualRmsOverCountLessThree) {
  struct Case {
    std::vector<double> residuals0, residuals1;  // m, per baseline
  };
  const Case cases[] = {
      {{0.1, -0.2, 0.3, 0.4}, {}},          // 4 records: sqrt(0.30 / 1)
      {{0.3, 0.4}, {}},                     // 2 records: sqrt(0.25 / 1)
      {{0.1, -0.2, 0.3, 0.4}, {0.5, 0.6}},  // 6 records: sqrt(0.91 / 3)
  };
  const auto rms = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    const auto n = static_cast<double>(v.size());
    return std::sqrt(s / std::max(n - 3.0, 1.0));
  };
  Build({{2, 5, 7, 9, 12}, {2, 5, 7}});
  for (const Case& c : cases) {
    CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
    g.Reset(*filter_);
    std::vector<double> all;
    for (std::int32_t b = 0; b < 2; ++b) {
      const std::vector<double>& e = b == 0 ? c.residuals0 : c.residuals1;
      BaselineData& bl = data_->baselines[b];
      for (std::size_t i = 0; i < e.size(); ++i) {
        const std::int32_t prn = bl.prns[i + 1];
        const double rho = RhoDd(kMasters[b], kTruth, bl.prns[0], prn);
        bl.dd[prn].codeDd = rho - e[i];
        ResidEntry& r = g.resid[g.residCount++];
        r = ResidEntry{b, prn, bl.prns[0], &bl, bl.remote, 0.0, 0.25, 0.5};
        all.push_back(e[i]);
      }
    }
    ASSERT_EQ(filter_->ComputeMisclosures(g), 0) << filter_->failure.text;
    EXPECT_NEAR(g.rms, rms(all), 1e-7);
    EXPECT_NEAR(g.baselineRms[0], rms(c.residuals0), 1e-7);
    EXPECT_EQ(g.baselineCount[1], static_cast<std::int32_t>(c.residuals1.size()));
    EXPECT_NEAR(g.baselineRms[1], c.residuals1.empty() ? 0.0 : rms(c.residuals1), 1e-7);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(g.resid[i].residual, all[i], 1e-7);
  }
}

// The height constraint (switch on, mask bit 256): rows from the reference
// point's normal, the value the height above the reference height. The
// reference point's earth-centred position is worked here from the WGS84
// ellipse (NIMA TR8350.2): N = a / sqrt(1 - e2 sin^2 phi).
TEST_F(Update, HeightConstraintRows) {
  Build({kGps6});
  FilterTestAccess::SetHeightConstraint(*filter_, 45.0, 10.0, 100.0f);
  const double phi = 45.0 * kPi / 180.0, lam = 10.0 * kPi / 180.0;
  const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
  const double n = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
  const double h = 100.0;
  const V3 up = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
  const V3 ref = {(n + h) * up.x, (n + h) * up.y, (n * (1.0 - e2) + h) * up.z};
  const V3 east = {-std::sin(lam), std::cos(lam), 0.0};
  const V3 x = ref + 2.5 * up + 40.0 * east;
  const V3 v = 0.3 * up + 1.5 * east;
  double value = 0.0;
  filter_->LocalVerticalRow(&x.x, &value, nullptr, 0);
  EXPECT_NEAR(value, 2.5, 1e-3);  // m: the datum files carry b rounded to 0.1 mm
  filter_->LocalVerticalVelocityRow(&x.x, &v.x, &value, nullptr, 1);
  EXPECT_NEAR(value, 0.3, 1e-12);

  ASSERT_EQ(filter_->Update(MEAS_CA | MEAS_DEM_HEIGHT, -1, -1), 0) << filter_->failure.text;
  const CMeasGroup& g = FilterTestAccess::HeightGroup(*filter_);
  ASSERT_EQ(g.obsCount, 2);
  EXPECT_EQ(g.covariance(0, 0), 1.0);
  EXPECT_EQ(g.covariance(1, 1), 4.0);
  EXPECT_EQ(g.covariance(0, 1), 0.0);
  EXPECT_NEAR(g.design(0, 2), up.z, 1e-12);
  EXPECT_NEAR(g.design(1, 5), up.z, 1e-12);
  EXPECT_EQ(g.design(1, 2), 0.0);
  // After the update the records hold the values at the updated state.
  const StationPosRecord& rec = *data_->remotes[0].pos;
  filter_->LocalVerticalRow(rec.ecef, &value, nullptr, 0);
  EXPECT_EQ(g.resid[0].residual, value);
  EXPECT_EQ(g.rms, value);
}

// Every row the builders form lists exactly the non-zero columns of its
// design row, ascending: GPS and GLONASS code rows (with and without the
// time offset), carrier rows with their ambiguity, Doppler rows, the
// dynamics, and height rows whose normal at longitude 0 has an exact 0.0
// in its y column (written, but not listed).
TEST_F(Update, RowsListTheirNonZeroColumns) {
  Build({kGps6, {5, 2, 7, 40, 45, 9, 12}});
  ctx_->settings.useGlonass = 1;
  ctx_->settings.dataInterval = 1.0;
  FilterTestAccess::SetHeightConstraint(*filter_, 45.0, 0.0, 100.0f);
  StationPosRecord& prev = FilterTestAccess::PrevRemote(*filter_);
  prev = *data_->remotes[0].pos;
  prev.time = kEpoch - 1.0;
  const std::uint32_t mask = kCarrierMask | MEAS_P2 | MEAS_DYNAMIC | MEAS_DEM_HEIGHT;
  ASSERT_EQ(filter_->Update(mask, -1, -1), 0) << filter_->failure.text;
  const CMeasGroup* groups[] = {&filter_->CaGroup(),
                                &filter_->PhaseGroup(),
                                &filter_->DopplerGroup(),
                                &filter_->P2Group(),
                                &FilterTestAccess::DynamicGroup(*filter_),
                                &FilterTestAccess::HeightGroup(*filter_)};
  const std::int32_t rows[] = {11, 11, 11, 11, 3, 2};
  for (std::size_t k = 0; k < std::size(groups); ++k) {
    const CMeasGroup& g = *groups[k];
    ASSERT_EQ(g.obsCount, rows[k]) << g.name;
    for (std::int32_t r = 0; r < g.obsCount; ++r) {
      std::vector<std::int32_t> nonZero;
      for (std::int32_t c = 0; c < g.design.Cols(); ++c)
        if (g.design(r, c) != 0.0) nonZero.push_back(c);
      const RowColumns& list = g.rowColumns[r];
      ASSERT_GE(list.count, 0) << g.name << " row " << r;
      EXPECT_EQ(std::vector<std::int32_t>(list.cols, list.cols + list.count), nonZero)
          << g.name << " row " << r;
    }
  }
  const CMeasGroup& height = FilterTestAccess::HeightGroup(*filter_);
  EXPECT_EQ(height.design(0, 1), 0.0);
  EXPECT_EQ(height.rowColumns[0].count, 2);
}

// Rows reused across updates whose layout changes (baselines dropped and
// back, the state count narrowed and widened, GLONASS on and off) are +0.0
// in every column outside their list and finite in the listed ones; the
// design's storage starts as NaN, so a row not
// cleared over its whole width at its first use shows it once the state
// count grows.
TEST_F(Update, ReusedRowsAreZeroOutsideTheirColumns) {
  Build({kGps6, {5, 2, 7, 40, 45, 9, 12}});
  const std::int32_t wide = data_->activeStates;
  const std::int32_t narrow = data_->baselines[1].firstAmbState;
  CMeasGroup* groups[] = {filter_->GetGroup(MEAS_CA), filter_->GetGroup(MEAS_PHASE),
                          filter_->GetGroup(MEAS_DOPPLER)};
  for (CMeasGroup* g : groups) {
    const std::int32_t rows = g->design.Rows(), cols = g->design.Cols();
    g->design.Resize(g->design.AllocatedRows(), g->design.AllocatedCols());
    for (std::int32_t r = 0; r < g->design.Rows(); ++r)
      std::fill_n(g->design.Row(r), g->design.Cols(), std::numeric_limits<double>::quiet_NaN());
    g->design.Resize(rows, cols);
  }
  struct Step {
    bool first, second, glonass;
    std::int32_t states;
  };
  const Step steps[] = {{true, false, true, narrow},  {true, true, true, wide},
                        {false, true, false, narrow}, {false, true, true, wide},
                        {true, true, false, wide},    {true, false, true, wide}};
  for (const Step& s : steps) {
    data_->baselines[0].valid = s.first ? 1 : 0;
    data_->baselines[1].valid = s.second ? 1 : 0;
    ctx_->settings.useGlonass = s.glonass ? 1 : 0;
    data_->activeStates = s.states;
    Place(data_->remotes[0], kTruth, kTruthVel);  // the rows do not follow the last update
    ASSERT_EQ(filter_->Update(kCarrierMask, -1, -1), 0) << filter_->failure.text;
    for (const CMeasGroup* g : groups) {
      ASSERT_GT(g->obsCount, 0) << g->name;
      ASSERT_EQ(g->design.Cols(), s.states) << g->name;
      for (std::int32_t r = 0; r < g->obsCount; ++r) {
        const RowColumns& list = g->rowColumns[r];
        ASSERT_GE(list.count, 0) << g->name << " row " << r;
        std::int32_t k = 0;
        for (std::int32_t c = 0; c < g->design.Cols(); ++c) {
          const double a = g->design(r, c);
          if (k < list.count && list.cols[k] == c) {
            EXPECT_TRUE(a != 0.0 && std::isfinite(a)) << g->name << " row " << r << " col " << c;
            ++k;
          } else {
            EXPECT_TRUE(a == 0.0 && !std::signbit(a)) << g->name << " row " << r << " col " << c;
          }
        }
      }
    }
  }
}

// One baseline of 10 GPS and 8 GLONASS satellites with C/A, carrier,
// Doppler and dynamics: repeated updates allocate nothing.
TEST_F(Update, NoAllocationPerUpdate) {
  Build({kMixed18});
  ctx_->settings.useGlonass = 1;
  ctx_->settings.dataInterval = 1.0;  // s: the previous epoch is one interval back
  FilterTestAccess::PrevRemote(*filter_).positionSet = 1;
  FilterTestAccess::PrevRemote(*filter_).time = kEpoch - 1.0;
  const V3 prev = kTruth - kTruthVel;
  FilterTestAccess::PrevRemote(*filter_).ecef[0] = prev.x,
  FilterTestAccess::PrevRemote(*filter_).ecef[1] = prev.y;
  FilterTestAccess::PrevRemote(*filter_).ecef[2] = prev.z;
  const std::uint32_t mask = kCarrierMask | MEAS_DYNAMIC;
  ASSERT_EQ(filter_->Update(mask, -1, -1), 0) << filter_->failure.text;
  EXPECT_EQ(FilterTestAccess::DynamicGroup(*filter_).obsCount, 3);
  test_support::StartCountingAllocations();
  for (int pass = 0; pass < 5; ++pass) filter_->Update(mask, -1, -1);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  EXPECT_LT(Norm(Remote() - kTruth), 1e-3);
}

// One pass over every baseline, as the epoch road takes it: from 3 m off,
// the truth's code, carrier and Doppler move the remote to within the
// code's reach and leave Cx(+) valid.
TEST_F(Update, OnePassOverEveryBaseline) {
  Build({kGps6});
  Place(data_->remotes[0], kTruth + V3{2.0, -2.0, 1.0}, kTruthVel);
  ASSERT_EQ(filter_->Update(kCarrierMask, -1, -1), 0) << filter_->failure.text;
  EXPECT_NE(filter_->Validity() & kCxPlusValid, 0u);
  EXPECT_LT(Norm(Remote() - kTruth), 0.5);
  EXPECT_EQ(filter_->CaGroup().residCount, 5);
}

}  // namespace

// --- Against the simulator's truth ---

namespace {

void Quiet(double, const char*) {}

// 10 minutes of a static 3 km baseline at 1 Hz, GPS and GLONASS, no
// atmosphere (a zero ionosphere map), white noise of 0.3 m (code), 0.013 cycles (2.5 mm, carrier)
// and 0.05 Hz (Doppler).
constexpr const char kStaticScenario[] =
    "start = 2026-04-14 10:25:00\nduration = 600\ninterval = 1\nnoise = 0.3 0.013 0.05\n"
    "mask = 10\nglonass = on\nionosphere = 0 0 0\nantenna_profile = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
    "station = r\nrole = remote\nmark = 47.27 8.53 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

// The epochs stepped with the satellite computations. The baseline's base
// (the first GPS satellite of the first epoch) and its list (the satellites
// seen at every epoch, found in a first pass) are set here, so the state
// layout stays; each epoch starts from the last one's Cx(+) (a static
// remote: no prediction step).
TEST(SimulatedUpdate, StaticFloatConvergesOnTheTruth) {
  std::atomic<std::uint32_t> stop{0};
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(sat_test::MakeSimRun(kStaticScenario, set.get()), "");
  std::unique_ptr<EngineContext> ctx;
  const auto prepare = [&]() {
    ctx = std::make_unique<EngineContext>(&stop);
    const std::string failed = sat_test::PrepareContext(*set, *ctx, Quiet, nullptr);
    ctx->filter.SetData(&ctx->dataSet);
    return failed;
  };
  ASSERT_EQ(prepare(), "");
  std::int32_t base = 0;
  std::vector<std::int32_t> common;
  while (sat_test::NextComputedEpoch(*ctx)) {
    const StationData& m = ctx->dataSet.masters[0];
    for (int i = 0; base == 0 && m.prnList[i] != 0; ++i)
      if (m.prnList[i] <= kMaxGpsPrn) base = m.prnList[i];
    std::int32_t list[kMaxChannels] = {};
    const std::int32_t n =
        ctx->filter.GetSatsAboveMask(ctx->dataSet.baselines[0], -1.0, 0, base, list, 0, 1);
    ASSERT_GT(n, 0);
    if (common.empty()) {
      common.assign(list, list + n);
    } else {
      std::erase_if(common,
                    [&](std::int32_t p) { return std::find(list, list + n, p) == list + n; });
    }
  }
  ASSERT_GE(common.size(), 10u);

  ASSERT_EQ(prepare(), "");
  CDataSet& d = ctx->dataSet;
  CKalmanFilter& f = ctx->filter;
  ASSERT_EQ(f.Allocate(), 0) << f.failure.text;
  f.InitCovariance(10000.0, 100.0, 1e6, 1e10);
  const sim::Vec3& arp = set->result.truth.stations[1].arp_ecef;
  const V3 truth = {arp.x, arp.y, arp.z};
  BaselineData& bl = d.baselines[0];
  bl.valid = 1;
  bl.prns[0] = base;
  std::copy(common.begin(), common.end(), bl.prns + 1);
  bl.satCount = static_cast<std::int32_t>(common.size()) + 1;
  bl.firstAmbState = kFirstAmbiguityState;
  d.activeStates = kFirstAmbiguityState + bl.satCount - 1;
  double errorAt1Min = 0.0, errorAt10Min = 0.0;
  int epochs = 0;
  while (sat_test::NextComputedEpoch(*ctx)) {
    if (epochs == 0) {
      // Start 5 m off: the code solution brings the remote in.
      Place(*d.remotes[0].pos, truth + V3{4.0, -3.0, 2.0});
      double rms = 0.0;
      ASSERT_EQ(f.InitializeFromLsq(&rms), 0) << f.failure.text;
    }
    ASSERT_EQ(f.Predict(0.0, nullptr), 0) << f.failure.text;
    ASSERT_EQ(f.Update(kCarrierMask, -1, -1), 0) << f.failure.text;
    FilterTestAccess::CxStart(f).Assign(f.CxPlus());
    FilterTestAccess::Validity(f) = kCxStartValid;
    ++epochs;
    const double error = Norm(FromArray(d.remotes[0].pos->ecef) - truth);
    if (epochs == 60) errorAt1Min = error;
    if (epochs == 601) errorAt10Min = error;
  }
  ASSERT_EQ(epochs, 601);
  // About 0.5 cm is expected from the carrier noise and a few degrees of
  // satellite motion; the code alone gives decimetres.
  EXPECT_LT(errorAt10Min, 0.02);
  EXPECT_LT(errorAt10Min, errorAt1Min);
  // The carrier residuals of the last epoch are the noise's: 5 mm per DD.
  EXPECT_LT(f.PhaseGroup().rms, 0.01);
  EXPECT_GT(f.PhaseGroup().rms, 0.001);
}

}  // namespace
