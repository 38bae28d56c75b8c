// Ambiguity states: the state list over two baselines, the start covariance
// carried from a hand-made last-epoch covariance into a new layout (each
// expected value worked here from the last-epoch correlations), the
// conversion to a new base against B C Bt multiplied out here with plain
// loops, the base change after a base slip, the error texts, and no
// allocation per call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

std::vector<std::string> g_messages;
void Record(double, const char* text) { g_messages.emplace_back(text); }

bool Logged(const std::string& text) {
  return std::find(g_messages.begin(), g_messages.end(), text) != g_messages.end();
}

// A dense row-major matrix of the test's own.
class Matrix {
 public:
  Matrix(int rows, int cols)
      : cols_(cols), v_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0) {}
  double& operator()(int i, int j) { return v_[Index(i, j)]; }
  double operator()(int i, int j) const { return v_[Index(i, j)]; }
  int Rows() const { return static_cast<int>(v_.size()) / cols_; }

 private:
  std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i * cols_ + j); }
  int cols_;
  std::vector<double> v_;
};

// An ambiguity of a state list: baseline, PRN, base PRN.
struct Amb {
  int baseline;
  int prn;
  int base;
};

// A symmetric positive-definite m x m matrix G Gt, G lower triangular with
// varied entries, scaled so that the remote's variances are some cm^2 to
// dm^2 and the ambiguities' some cm^2: a covariance with correlations of
// every sign and size.
Matrix MakeCovariance(int m, int seed) {
  Matrix g(m, m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j <= i; ++j)
      g(i, j) = i == j ? 0.2 + 0.01 * i : 0.05 * (((i * 7 + j * 3 + seed) % 11) - 5) / 5.0;
  // G is lower triangular: the sum ends at the smaller index.
  Matrix c(m, m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j <= i; ++j) {
      for (int k = 0; k <= j; ++k) c(i, j) += g(i, k) * g(j, k);
      c(j, i) = c(i, j);
    }
  }
  return c;
}

double Rho(const Matrix& c, int i, int j) { return c(i, j) / std::sqrt(c(i, i) * c(j, j)); }

// Two masters with the one remote: two baselines (BL1, BL2), 55 states.
class AmbiguityStates : public testing::Test {
 protected:
  AmbiguityStates() {
    g_messages.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(2, 1, words);
    EXPECT_EQ(AllocDataArrays(*data_, 2, 1, count, words), 0);
    data_->epochTime = 345600.0;
    filter_->SetData(data_.get());
    filter_->SetMessageFunc(Record);
    EXPECT_EQ(filter_->Allocate(), 0) << filter_->failure.text;
    filter_->InitCovariance(kStartPositionVariance, kStartVelocityVariance,
                            kStartTimeOffsetVariance, kStartAmbiguityVariance);
    // The remote's block of the start covariance, its upper triangle
    // differing from the lower so that the symmetric copy shows which one
    // was taken.
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j)
        FilterTestAccess::CxStartAt(*filter_, i, j) =
            i == j ? 0.5 + 0.1 * i : (i < j ? 0.01 * (i + j) : 99.0);
  }
  ~AmbiguityStates() override {
    filter_->Free();
    FreeDataArrays(*data_);
  }

  BaselineData& Bl(int b) { return data_->baselines[b]; }

  // This epoch's list of a baseline (base first), all valid.
  void SetList(int b, const std::vector<int>& prns) {
    BaselineData& bl = Bl(b);
    bl.valid = 1;
    bl.satCount = static_cast<std::int32_t>(prns.size());
    for (std::size_t k = 0; k < prns.size(); ++k) bl.prns[k] = prns[k];
  }

  // The last epoch of a baseline: its record (base first) and its kept copy
  // of the state list (7 fixed states, then `ambs`) and covariance.
  void SetLast(int b, const std::vector<int>& prns, const std::vector<Amb>& ambs, const Matrix& c) {
    BaselineData& bl = Bl(b);
    bl.prevValid = 1;
    bl.prevTime = data_->epochTime - 1.0;
    bl.prevSatCount = static_cast<std::int32_t>(prns.size());
    for (std::size_t k = 0; k < prns.size(); ++k) bl.prevPrns[k] = prns[k];
    for (int s = 0; s < 7; ++s) bl.keptStateInfo[s] = StateInfo{};
    for (std::size_t k = 0; k < ambs.size(); ++k)
      bl.keptStateInfo[7 + k] = {0, 0, 0, 1, ambs[k].baseline, ambs[k].prn, ambs[k].base, 0};
    const std::int32_t m = c.Rows();
    bl.keptCov = &bl.keptCovStore;
    ASSERT_EQ(bl.keptCov->Resize(m, m), 0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) (*bl.keptCov)(i, j) = c(i, j);
  }

  // The remote's block as the rebuild must leave it: symmetric from the
  // upper triangle set by the fixture.
  double Fixed(int i, int j) const {
    if (i == j) return 0.5 + 0.1 * i;
    return 0.01 * (i + j);
  }

  FailureRecord failure_;
  std::unique_ptr<CDataSet> data_ = std::make_unique<CDataSet>(failure_);
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
};

TEST_F(AmbiguityStates, FillStateInfoListsTwoBaselines) {
  SetList(0, {5, 7, 12});
  SetList(1, {9, 5, 7, 20});
  std::vector<StateInfo> infoArray(static_cast<std::size_t>(filter_->StateCapacity()));
  StateInfo* info = infoArray.data();
  ASSERT_EQ(filter_->FillStateInfo(info), 12);
  for (int s = 0; s < 7; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(info[s].isPosition, s < 3 ? 1u : 0u);
    EXPECT_EQ(info[s].isVelocity, s >= 3 && s < 6 ? 1u : 0u);
    EXPECT_EQ(info[s].isTimeOffset, s == 6 ? 1u : 0u);
    EXPECT_EQ(info[s].isAmbiguity, 0u);
  }
  const Amb expected[] = {{0, 7, 5}, {0, 12, 5}, {1, 5, 9}, {1, 7, 9}, {1, 20, 9}};
  for (int k = 0; k < 5; ++k) {
    const StateInfo& s = info[7 + k];
    SCOPED_TRACE(7 + k);
    EXPECT_EQ(s.isPosition + s.isVelocity + s.isTimeOffset, 0u);
    EXPECT_EQ(s.isAmbiguity, 1u);
    EXPECT_EQ(s.baseline, expected[k].baseline);
    EXPECT_EQ(s.prn, expected[k].prn);
    EXPECT_EQ(s.basePrn, expected[k].base);
  }

  // A baseline with its base alone has no ambiguity state.
  SetList(0, {5});
  EXPECT_EQ(filter_->FillStateInfo(info), 10);
  EXPECT_EQ(info[7].baseline, 1);

  EXPECT_EQ(filter_->FillStateInfo(nullptr), 0);
  EXPECT_TRUE(Logged("NULL StateInfoArray in FillStateInfo()"));
}

// Last epoch: BL1 base 5 with 7, 12; BL2 base 9 with 5, 7 (states 7-10 of
// an 11-state covariance, the same copy kept by both baselines). Now BL1
// lists 12, 7 (swapped) and a new 30; BL2 lists 7, 5.
TEST_F(AmbiguityStates, RebuildCarriesVariancesAndCorrelations) {
  const Matrix c = MakeCovariance(11, 0);
  const std::vector<Amb> last = {{0, 7, 5}, {0, 12, 5}, {1, 5, 9}, {1, 7, 9}};
  SetLast(0, {5, 7, 12}, last, c);
  SetLast(1, {9, 5, 7}, last, c);
  SetList(0, {5, 12, 7, 30});
  SetList(1, {9, 7, 5});
  Bl(0).dd[30].status = kAmbReset;

  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  const CMatrix& x = filter_->CxStart();
  ASSERT_EQ(data_->activeStates, 12);
  ASSERT_EQ(x.Rows(), 12);
  ASSERT_EQ(x.Cols(), 12);
  EXPECT_EQ(Bl(0).firstAmbState, 7);
  EXPECT_EQ(Bl(1).firstAmbState, 10);
  EXPECT_EQ(Bl(0).spareState, 3);
  EXPECT_EQ(Bl(1).spareState, 2);
  EXPECT_EQ(filter_->Validity(), kCxStartValid);
  EXPECT_TRUE(Logged("This feature not yet tested--Copy cx start cross correlations"));

  // New state -> its last-epoch state (-1: none): 7 <- 8 (BL1 12),
  // 8 <- 7 (BL1 7), 9 new (BL1 30), 10 <- 10 (BL2 7), 11 <- 9 (BL2 5).
  const int from[12] = {0, 1, 2, 3, 4, 5, 6, 8, 7, -1, 10, 9};
  double var[12];
  for (int s = 0; s < 12; ++s)
    var[s] = s < 7 ? Fixed(s, s) : (from[s] < 0 ? 1e10 : c(from[s], from[s]));
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      double expected = 0.0;
      if (i < 7 && j < 7) {
        expected = Fixed(i, j);
      } else if (i == j) {
        expected = var[i];
      } else if (from[i] >= 0 && from[j] >= 0) {
        // Each pair keeps its last-epoch correlation on this epoch's
        // variances: remote-ambiguity, within a baseline and across the two.
        expected = Rho(c, from[i], from[j]) * std::sqrt(var[i] * var[j]);
      }
      EXPECT_NEAR(x(i, j), expected, 1e-12 * std::max(1.0, std::fabs(expected)))
          << "(" << i << ", " << j << ")";
    }
  }
}

// The cross-baseline correlation comes from the first baseline's copy when
// it holds both states, else from the second's; neither: 0. BL2's copy is
// older: it holds BL1's ambiguity of PRN 3, not that of 7.
TEST_F(AmbiguityStates, RebuildTakesCrossCorrelationsFromEitherCopy) {
  const Matrix c0 = MakeCovariance(10, 0);
  const Matrix c1 = MakeCovariance(10, 4);
  SetLast(0, {5, 7}, {{0, 7, 5}, {1, 7, 9}, {1, 5, 9}}, c0);
  SetLast(1, {9, 7, 5}, {{0, 3, 5}, {1, 7, 9}, {1, 5, 9}}, c1);
  SetList(0, {5, 7, 30});
  SetList(1, {9, 7, 5});
  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  const CMatrix& x = filter_->CxStart();
  // States: 7 BL1 7, 8 BL1 30 (in neither copy), 9 BL2 7, 10 BL2 5.
  ASSERT_EQ(x.Rows(), 11);
  EXPECT_NEAR(x(7, 7), c0(7, 7), 1e-15);
  EXPECT_NEAR(x(9, 9), c1(8, 8), 1e-15);
  EXPECT_NEAR(x(10, 10), c1(9, 9), 1e-15);
  // BL2's copy lacks BL1's 7 in both orders of the pair: BL1's copy gives it.
  EXPECT_NEAR(x(7, 9), Rho(c0, 7, 8) * std::sqrt(x(7, 7) * x(9, 9)), 1e-15);
  EXPECT_NEAR(x(9, 7), x(7, 9), 1e-15);
  EXPECT_NEAR(x(7, 10), Rho(c0, 7, 9) * std::sqrt(x(7, 7) * x(10, 10)), 1e-15);
  EXPECT_NE(x(7, 9), 0.0);
  EXPECT_EQ(x(8, 9), 0.0);
  EXPECT_EQ(x(8, 10), 0.0);
  // Within BL2, its own copy.
  EXPECT_NEAR(x(9, 10), Rho(c1, 8, 9) * std::sqrt(x(9, 9) * x(10, 10)), 1e-15);

  // BL2 not valid at the last epoch: no cross-baseline covariance.
  Bl(1).prevValid = 0;
  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  EXPECT_EQ(filter_->CxStart()(7, 9), 0.0);
  EXPECT_EQ(filter_->CxStart()(7, 10), 0.0);
}

// The layout of last epoch again (BL1 base 5 with 7, 12; BL2 base 9 with
// 5, 7), each baseline with its own copy: every state is carried to
// itself. Each baseline's variances and inner correlations come from its
// own copy, the pairs across from BL2's copy (the later of the pair) on
// those variances.
TEST_F(AmbiguityStates, RebuildOfAnUnchangedLayout) {
  const Matrix c0 = MakeCovariance(11, 0);
  const Matrix c1 = MakeCovariance(11, 3);
  const std::vector<Amb> last = {{0, 7, 5}, {0, 12, 5}, {1, 5, 9}, {1, 7, 9}};
  SetLast(0, {5, 7, 12}, last, c0);
  SetLast(1, {9, 5, 7}, last, c1);
  SetList(0, {5, 7, 12});
  SetList(1, {9, 5, 7});
  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  const CMatrix& x = filter_->CxStart();
  ASSERT_EQ(x.Rows(), 11);
  const auto own = [&](int s) -> const Matrix& { return s < 9 ? c0 : c1; };
  for (int i = 7; i < 11; ++i) {
    EXPECT_EQ(x(i, i), own(i)(i, i)) << i;
    for (int j = 7; j < 11; ++j) {
      if (i == j) continue;
      // Within a baseline its own copy; across the two BL2's.
      const Matrix& c = (i < 9) == (j < 9) ? own(i) : c1;
      const double expected = Rho(c, i, j) * std::sqrt(x(i, i) * x(j, j));
      EXPECT_NEAR(x(i, j), expected, 1e-14) << "(" << i << ", " << j << ")";
    }
  }
}

// Last epoch base 5 with 7, 12, 20 (states 7-9). The base set, so 12 is the
// new base: 7 and 20 are against the previous base (status 4), 5 is listed
// as a new ambiguity, 30 is new.
TEST_F(AmbiguityStates, RebuildConvertsToTheNewBase) {
  const Matrix c = MakeCovariance(10, 2);
  SetLast(0, {5, 7, 12, 20}, {{0, 7, 5}, {0, 12, 5}, {0, 20, 5}}, c);
  SetList(0, {12, 7, 20, 5, 30});
  Bl(1).valid = 0;
  for (int prn : {7, 20}) Bl(0).dd[prn].status = kAmbOldBase;
  Bl(0).dd[5].status = kAmbReset;
  Bl(0).dd[30].status = kAmbReset;
  Bl(0).dd[5].l1SlipCount = 3;
  Bl(0).dd[5].corrActive = 1;

  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  const CMatrix& x = filter_->CxStart();
  ASSERT_EQ(x.Rows(), 11);

  // B (11 x 10): the remote's states kept; N(7,12) = N(7,5) - N(12,5) and
  // N(20,12) = N(20,5) - N(12,5); the rows of 5 and 30 zero.
  Matrix b(11, 10);
  for (int j = 0; j < 7; ++j) b(j, j) = 1.0;
  b(7, 7) = 1.0;
  b(7, 8) = -1.0;
  b(8, 9) = 1.0;
  b(8, 8) = -1.0;
  Matrix t(11, 11);
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 11; ++j)
      for (int k = 0; k < 10; ++k)
        for (int l = 0; l < 10; ++l) t(i, j) += b(i, k) * c(k, l) * b(j, l);

  for (int i = 0; i < 11; ++i) {
    for (int j = 0; j < 11; ++j) {
      double expected = 0.0;
      if (i < 7 && j < 7) {
        expected = Fixed(i, j);
      } else if (i == j) {
        // The converted ones stay free until the slip check puts their
        // saved variance in; the others start unconstrained.
        expected = i <= 8 ? t(i, i) + 1e10 : 1e10;
      } else if (i <= 8 || j <= 8) {
        expected = t(i, j);
      }
      EXPECT_NEAR(x(i, j), expected, 1e-12 * std::max(1.0, std::fabs(expected)))
          << "(" << i << ", " << j << ")";
    }
  }
  EXPECT_NEAR(Bl(0).dd[7].savedAmbVariance, t(7, 7), 1e-15);
  EXPECT_NEAR(Bl(0).dd[20].savedAmbVariance, t(8, 8), 1e-15);
  EXPECT_EQ(Bl(0).dd[5].savedAmbVariance, 1e10);
  EXPECT_EQ(Bl(0).dd[30].savedAmbVariance, 1e10);
  // The previous base starts its ambiguity against the new base anew.
  EXPECT_EQ(Bl(0).dd[5].l1SlipCount, 4);
  EXPECT_EQ(Bl(0).dd[5].corrActive, 0);
}

// Without the new base's ambiguity in the last list the baseline stays as
// it is: its old-base ambiguities free.
TEST_F(AmbiguityStates, RebuildWithoutTheBaseLocationLeavesTheBaselineFree) {
  const Matrix c = MakeCovariance(9, 1);
  SetLast(0, {5, 7, 20}, {{0, 7, 5}, {0, 20, 5}}, c);
  SetList(0, {12, 7, 20});
  Bl(1).valid = 0;
  for (int prn : {7, 20}) Bl(0).dd[prn].status = kAmbOldBase;
  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  EXPECT_TRUE(
      Logged("Error: Could not perform base-change cx operation due to missing base "
             "location on BL1"));
  EXPECT_EQ(filter_->CxStart()(7, 7), 2e10);
  EXPECT_EQ(filter_->CxStart()(8, 8), 2e10);
  EXPECT_EQ(filter_->CxStart()(7, 8), 0.0);
  EXPECT_EQ(filter_->CxStart()(7, 0), 0.0);
  EXPECT_EQ(Bl(0).dd[7].savedAmbVariance, 1e10);
}

TEST_F(AmbiguityStates, RebuildRefusesBadLayouts) {
  struct Case {
    const char* name;
    std::vector<int> bl1;
    std::vector<int> bl2;  // empty: BL2 not valid
    const char* text;
  } cases[] = {
      {"no ambiguity", {5}, {}, "No ambiguity states found for this epoch--no measurements"},
      {"duplicate PRN", {5, 7, 9, 7}, {}, "Error!!! Duplicate PRN in new sort index ..."},
      {"no satellite on a valid baseline",
       {5, 7},
       {9},
       "Error!!! Amb. state location not set properly"},
      {"not a satellite", {5, 7, 99}, {}, "Invalid state definition!!!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetList(0, k.bl1);
    Bl(1).valid = 0;
    Bl(1).satCount = 0;
    if (!k.bl2.empty()) SetList(1, k.bl2);
    EXPECT_EQ(filter_->RebuildAmbiguityStates(), 1);
    EXPECT_STREQ(filter_->failure.text, k.text);
  }
}

// A continuing ambiguity without a last epoch is reported and starts free.
TEST_F(AmbiguityStates, RebuildWithoutLastEpochStartsFree) {
  SetList(0, {5, 7});
  Bl(1).valid = 0;
  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  EXPECT_TRUE(Logged("Missing Last data, cannot initialize ambiguity state"));
  EXPECT_EQ(filter_->CxStart()(7, 7), 1e10);
  EXPECT_EQ(filter_->CxStart()(7, 0), 0.0);
}

TEST_F(AmbiguityStates, RebuildAllocatesNothing) {
  const Matrix c = MakeCovariance(11, 0);
  const std::vector<Amb> last = {{0, 7, 5}, {0, 12, 5}, {1, 5, 9}, {1, 7, 9}};
  SetLast(0, {5, 7, 12}, last, c);
  SetLast(1, {9, 5, 7}, last, c);
  SetList(0, {12, 7, 20, 5});
  SetList(1, {9, 7, 5});
  for (int prn : {7, 20}) Bl(0).dd[prn].status = kAmbOldBase;
  filter_->SetMessageFunc([](double, const char*) {});  // a sink that keeps nothing
  test_support::StartCountingAllocations();
  const std::int32_t result = filter_->RebuildAmbiguityStates();
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  EXPECT_EQ(result, 0) << filter_->failure.text;
}

// A base slip on BL1 (base 5; 7, 12, 20 at states 7-9) with one usable
// candidate, 12: only it has an ephemeris at the master. BL2 (base 9; 7, 5
// at states 10, 11) shares the covariance.
class BaseChange : public AmbiguityStates {
 protected:
  BaseChange() : c_(MakeCovariance(12, 3)) {
    SetList(0, {5, 7, 12, 20});
    SetList(1, {9, 7, 5});
    filter_->FillStateInfo(FilterTestAccess::StateInfoArray(*filter_));
    data_->activeStates = 12;
    Bl(0).firstAmbState = 7;
    Bl(1).firstAmbState = 10;
    CMatrix& x = FilterTestAccess::CxStart(*filter_);
    x.Resize(12, 12);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) x(i, j) = c_(i, j);
    BaselineData& bl = Bl(0);
    bl.dd[7] = DDSlot{};
    bl.dd[7].ambBasePrn = 5;
    bl.dd[7].ambiguity = 3.25;
    bl.dd[12].ambBasePrn = 5;
    bl.dd[12].ambiguity = -1.5;
    bl.dd[20].ambBasePrn = 9;  // held against another base: cannot be converted
    bl.dd[20].ambiguity = 10.0;
    bl.dd[5].l1SlipCount = 2;
    bl.dd[5].corrActive = 1;
    // Both stations see all four; the candidate stands high.
    for (StationData* st : {bl.master, bl.remote}) {
      const int prns[] = {5, 7, 12, 20, 0};
      for (int k = 0; k < 5; ++k) st->prnList[k] = prns[k];
      st->comp[12].elevation = 1.0;
    }
    bl.master->obs[12].gpsEph = &eph_;
    settings_.verbose = 1;
    settings_.writeSlipMsg = 1;
  }

  Matrix c_;
  GpsEphRecord eph_{};
};

TEST_F(BaseChange, ConvertsTheAmbiguitiesAndTheirCovariance) {
  ASSERT_EQ(filter_->ChangeBase(Bl(0), 1), 0) << filter_->failure.text;
  const BaselineData& bl = Bl(0);
  EXPECT_EQ(bl.prns[0], 12);
  EXPECT_EQ(bl.prns[1], 7);
  EXPECT_EQ(bl.prns[2], 5);  // the old base in the new base's place
  EXPECT_EQ(bl.prns[3], 20);
  EXPECT_EQ(bl.satCount, 4);
  EXPECT_DOUBLE_EQ(bl.dd[7].ambiguity, 3.25 - -1.5);
  EXPECT_EQ(bl.dd[7].ambBasePrn, 12);
  EXPECT_EQ(bl.dd[20].ambiguity, 10.0);
  EXPECT_EQ(bl.dd[20].status, kAmbReset);
  EXPECT_EQ(bl.dd[20].l1SlipCount, 1);
  EXPECT_EQ(bl.dd[5].status, kAmbReset);
  EXPECT_EQ(bl.dd[5].ambBasePrn, 12);
  EXPECT_EQ(bl.dd[5].l1SlipCount, 3);
  EXPECT_EQ(bl.dd[5].corrActive, 0);
  EXPECT_EQ(data_->activeStates, 12);
  const StateInfo& moved = FilterTestAccess::StateInfoArray(*filter_)[8];
  EXPECT_EQ(moved.prn, 5);
  EXPECT_EQ(moved.basePrn, 12);
  EXPECT_EQ(FilterTestAccess::StateInfoArray(*filter_)[10].basePrn, 9);
  EXPECT_TRUE(Logged("Converted ambiguity on PRN 7 for baseline BL1 from base 5 to 12"));
  EXPECT_TRUE(Logged("Resetting ambiguity on PRN 20 for baseline BL1"));
  EXPECT_TRUE(Logged("Base satellite changed from 5 to 12 on baseline BL1 due to base cycle slip"));

  // T = B C Bt with C the start covariance after 20's reset (1e10 on state
  // 9), B the identity but N(7,12) = N(7,5) - N(12,5) in row 7,
  // N(20,12) = N(20,9) - N(12,5) in row 9 and a zero row 8.
  Matrix c = c_;
  c(9, 9) += 1e10;
  Matrix b(12, 12);
  for (int j = 0; j < 12; ++j) b(j, j) = 1.0;
  b(7, 8) = -1.0;
  b(8, 8) = 0.0;
  b(9, 8) = -1.0;
  Matrix t(12, 12);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      for (int k = 0; k < 12; ++k)
        for (int l = 0; l < 12; ++l) t(i, j) += b(i, k) * c(k, l) * b(j, l);

  const CMatrix& x = filter_->CxStart();
  const auto converted = [](int s) { return s == 7 || s == 9; };
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      double expected = c(i, j);
      if (converted(i) || converted(j)) {
        const int s = converted(i) ? i : j;
        const int other = converted(i) ? j : i;
        // Kept with the remote's states and this baseline's ambiguities;
        // dropped with BL2's, which are still against 9.
        expected = other < 10 ? t(s, other) : 0.0;
      } else if (i == 8 && j == 8) {
        expected = 1e10;
      }
      EXPECT_NEAR(x(i, j), expected, 1e-12 * std::max(1.0, std::fabs(expected)))
          << "(" << i << ", " << j << ")";
    }
  }
  EXPECT_NEAR(bl.dd[7].savedAmbVariance, t(7, 7), 1e-15);
  EXPECT_NEAR(bl.dd[20].savedAmbVariance, t(9, 9), 1e-12 * t(9, 9));
  EXPECT_EQ(bl.dd[5].savedAmbVariance, 0.0);
}

// With the relative ionospheric model every converted correction moves to
// the new base with its ambiguity: C(s, 12) = C(s, 5) - C(12, 5) of the
// last epoch. A running one keeps running from the last DDs against 12; one
// that never ran (20: no L2 in either epoch, no correction, 0 m) holds
// -C(12, 5) from then on, also through the next model update, which a reset
// would have dropped to leave the row the whole 0.10 m.
TEST_F(BaseChange, RebasesTheRelativeCorrectionWithTheAmbiguity) {
  settings_.ionoModel = static_cast<std::uint32_t>(kCfgIonoRelative);
  settings_.dualFrequency = 1;
  BaselineData& bl = Bl(0);
  bl.relIonoEngaged = 1;
  bl.dd[7].corrActive = 1;
  bl.ddLast[7].corrActive = 1;
  bl.ddLast[7].relIonoCorr = 0.30;
  bl.ddLast[12].relIonoCorr = 0.10;
  bl.ddLast[7].formTime = data_->epochTime - 1.0;
  bl.ddLast[20].formTime = data_->epochTime - 1.0;
  bl.dd[20].ambBasePrn = 5;
  // Last-epoch carriers (cycles): DD of 7 against 12 = (100 - 40) - (70 -
  // 25) = 15 L1 cycles, and 2 L2 cycles from (30 - 10) - (28 - 10).
  bl.master->obsPrev[12].l1Carrier = 100.0;
  bl.remote->obsPrev[12].l1Carrier = 40.0;
  bl.master->obsPrev[7].l1Carrier = 70.0;
  bl.remote->obsPrev[7].l1Carrier = 25.0;
  bl.master->obsPrev[12].l2Carrier = 30.0;
  bl.remote->obsPrev[12].l2Carrier = 10.0;
  bl.master->obsPrev[7].l2Carrier = 28.0;
  bl.remote->obsPrev[7].l2Carrier = 10.0;

  ASSERT_EQ(filter_->ChangeBase(bl, 1), 0) << filter_->failure.text;
  for (const DDSlot* slot : {&bl.dd[7], &bl.ddLast[7]}) {
    EXPECT_NEAR(slot->refPrimaryDd, 15.0, 1e-9);
    EXPECT_NEAR(slot->refL2Dd, 2.0, 1e-9);
    EXPECT_NEAR(slot->corrBase, 0.20, 1e-15);
    EXPECT_EQ(slot->corrActive, 1);
  }
  for (const DDSlot* slot : {&bl.dd[20], &bl.ddLast[20]}) {
    EXPECT_NEAR(slot->relIonoCorr, -0.10, 1e-15);
    EXPECT_EQ(slot->corrActive, 1);
    EXPECT_GE(slot->epochsNoL2, 1u);
  }
  filter_->UpdateRelativeIonoModel(&bl);
  EXPECT_NEAR(bl.dd[20].relIonoCorr, -0.10, 1e-15);
  EXPECT_NEAR(bl.dd[20].ionoTermDd, -0.10 / kDdL1Wavelength + bl.dd[20].primaryDd, 1e-9);
  // 7 has no L2 now: its correction holds the re-based 0.20 m.
  EXPECT_NEAR(bl.dd[7].relIonoCorr, 0.20, 1e-15);
  EXPECT_FALSE(
      Logged("Resetting relative ionospheric correction on PRN 20 for baseline BL1 due "
             "to base change"));
}

// A refused change leaves the baseline as it was.
TEST_F(BaseChange, RefusesWithoutAListedCandidate) {
  SetList(0, {5, 7, 20});
  ASSERT_EQ(filter_->ChangeBase(Bl(0), 1), 1);
  EXPECT_STREQ(filter_->failure.text, "New base 12 not found in prn list BL1");
  EXPECT_EQ(Bl(0).prns[0], 5);
  EXPECT_EQ(Bl(0).dd[7].ambiguity, 3.25);
  EXPECT_EQ(Bl(0).dd[20].l1SlipCount, 0);
  EXPECT_NEAR(filter_->CxStart()(7, 8), c_(7, 8), 1e-15);

  Bl(0).master->obs[12].gpsEph = nullptr;
  ASSERT_EQ(filter_->ChangeBase(Bl(0), 1), 1);
  EXPECT_STREQ(filter_->failure.text, "No new base satellite found for baseline BL1");
}

TEST_F(BaseChange, AllocatesNothing) {
  filter_->SetMessageFunc([](double, const char*) {});  // a sink that keeps nothing
  test_support::StartCountingAllocations();
  const std::int32_t result = filter_->ChangeBase(Bl(0), 1);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0);
  EXPECT_EQ(result, 0) << filter_->failure.text;
}

}  // namespace

// Sixteen baselines (one master each, the one remote) with full lists: base
// PRN 1 and 23 others, 7 + 16 x 23 = 375 states, the last at the end of the
// state list.
class FullCapacity : public testing::Test {
 protected:
  static constexpr int kStates = 7 + kMaxBaselines * 23;

  FullCapacity() {
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(kMaxBaselines, 1, words);
    EXPECT_EQ(count, kMaxBaselines);
    EXPECT_EQ(AllocDataArrays(*data_, kMaxBaselines, 1, count, words), 0);
    data_->epochTime = 345600.0;
    filter_->SetData(data_.get());
    filter_->SetMessageFunc([](double, const char*) {});
    EXPECT_EQ(filter_->Allocate(), 0) << filter_->failure.text;
    filter_->InitCovariance(kStartPositionVariance, kStartVelocityVariance,
                            kStartTimeOffsetVariance, kStartAmbiguityVariance);
    for (int b = 0; b < kMaxBaselines; ++b) {
      BaselineData& bl = data_->baselines[b];
      bl.valid = 1;
      bl.satCount = 24;
      for (int k = 0; k < 24; ++k) bl.prns[k] = k + 1;
    }
  }
  ~FullCapacity() override {
    filter_->Free();
    FreeDataArrays(*data_);
  }
  // The state of PRN p (2..24) of baseline b in the full layout.
  static int State(int b, int p) { return 7 + b * 23 + p - 2; }

  FailureRecord failure_;
  std::unique_ptr<CDataSet> data_ = std::make_unique<CDataSet>(failure_);
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
};

// Every ambiguity continuing in the same layout, each baseline's kept copy
// the same covariance C and the remote's block C's own: the rebuilt start
// covariance is C itself, across every baseline up to the last state.
TEST_F(FullCapacity, RebuildCarriesTheWholeLayout) {
  const Matrix c = MakeCovariance(kStates, 5);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) FilterTestAccess::CxStartAt(*filter_, i, j) = c(i, j);
  for (int b = 0; b < kMaxBaselines; ++b) {
    BaselineData& bl = data_->baselines[b];
    bl.prevValid = 1;
    bl.prevTime = data_->epochTime - 1.0;
    bl.prevSatCount = 24;
    for (int k = 0; k < 24; ++k) bl.prevPrns[k] = k + 1;
    for (int s = 0; s < 7; ++s) bl.keptStateInfo[s] = StateInfo{};
    for (int a = 0; a < kMaxBaselines; ++a)
      for (int p = 2; p <= 24; ++p) bl.keptStateInfo[State(a, p)] = {0, 0, 0, 1, a, p, 1, 0};
    bl.keptCov = &bl.keptCovStore;
    ASSERT_EQ(bl.keptCov->Resize(kStates, kStates), 0);
    for (int i = 0; i < kStates; ++i)
      for (int j = 0; j < kStates; ++j) (*bl.keptCov)(i, j) = c(i, j);
  }
  ASSERT_EQ(filter_->RebuildAmbiguityStates(), 0) << filter_->failure.text;
  ASSERT_EQ(data_->activeStates, kStates);
  EXPECT_EQ(data_->baselines[kMaxBaselines - 1].firstAmbState, State(kMaxBaselines - 1, 2));
  const CMatrix& x = filter_->CxStart();
  ASSERT_EQ(x.Rows(), kStates);
  int wrong = 0;
  for (int i = 0; i < kStates; ++i)
    for (int j = 0; j < kStates; ++j)
      if (std::fabs(x(i, j) - c(i, j)) > 1e-12 && wrong++ < 5)
        ADD_FAILURE() << "(" << i << ", " << j << "): " << x(i, j) << " for " << c(i, j);
  EXPECT_EQ(wrong, 0);
}

// A base slip on the last baseline: PRN 2 becomes its base. Its
// ambiguities against PRN 1 become N(s, 2) = N(s, 1) - N(2, 1), one held
// against another base (24, the last state) is reset first; the old base
// takes state s2 of N(2, 1). Worked entry by entry from C: the converted
// rows keep the remote's states and this baseline's, lose every other
// baseline's (all below them here); the old base keeps its other entries.
TEST_F(FullCapacity, ChangeBaseOnTheLastBaseline) {
  Matrix c = MakeCovariance(kStates, 6);
  ASSERT_EQ(filter_->FillStateInfo(FilterTestAccess::StateInfoArray(*filter_)), kStates);
  data_->activeStates = kStates;
  for (int b = 0; b < kMaxBaselines; ++b) data_->baselines[b].firstAmbState = State(b, 2);
  CMatrix& x = FilterTestAccess::CxStart(*filter_);
  x.Resize(kStates, kStates);
  for (int i = 0; i < kStates; ++i)
    for (int j = 0; j < kStates; ++j) x(i, j) = c(i, j);
  const int last = kMaxBaselines - 1;
  BaselineData& bl = data_->baselines[last];
  for (int p = 2; p <= 24; ++p) bl.dd[p].ambBasePrn = p == 24 ? 9 : 1;
  for (StationData* st : {bl.master, bl.remote}) {
    for (int k = 0; k < 24; ++k) st->prnList[k] = k + 1;
    st->comp[2].elevation = 1.0;
  }
  GpsEphRecord eph{};
  bl.master->obs[2].gpsEph = &eph;

  ASSERT_EQ(filter_->ChangeBase(bl, 0), 0) << filter_->failure.text;
  EXPECT_EQ(bl.prns[0], 2);
  EXPECT_EQ(bl.prns[1], 1);
  const int s2 = State(last, 2), first = s2, end = State(last, 24) + 1;
  c(end - 1, end - 1) += 1e10;  // the reset before the conversion
  const auto converted = [&](int s) { return s > s2 && s < end; };
  // N(s, 2) in terms of C's states: s minus s2 (the remote's states alone).
  const auto cov = [&](int i, int j) {
    const double ci = converted(i) ? 1.0 : 0.0, cj = converted(j) ? 1.0 : 0.0;
    return c(i, j) - cj * c(i, s2) - ci * c(s2, j) + ci * cj * c(s2, s2);
  };
  int wrong = 0;
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) {
      double expected = c(i, j);
      if (converted(i) || converted(j)) {
        const int other = converted(i) ? j : i;
        const bool kept = other < 7 || (other >= first && other < end && other != s2);
        expected = kept ? cov(i, j) : 0.0;
      } else if (i == s2 && j == s2) {
        expected = 1e10;
      }
      if (std::fabs(x(i, j) - expected) > 1e-9 * std::max(1.0, std::fabs(expected)) && wrong++ < 5)
        ADD_FAILURE() << "(" << i << ", " << j << "): " << x(i, j) << " for " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_NEAR(bl.dd[3].savedAmbVariance, cov(State(last, 3), State(last, 3)), 1e-12);
}
