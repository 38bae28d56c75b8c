// Slips flagged from outside the slip detector: the slot's counts and fixed
// age, and the 1e10 m^2 on the ambiguity's diagonal of each covariance the
// mask names, for non-base satellites only, on a run of two masters and one
// remote whose state layout is worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "tests/support/filter_test_access.h"

namespace {

constexpr double kFree = 1e10;  // m^2, what a flagged slip adds to an ambiguity's variance

class SlipFlags : public testing::Test {
 protected:
  SlipFlags() {
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(2, 1, words);
    EXPECT_EQ(AllocDataArrays(*data_, 2, 1, count, words), 0);
    filter_->SetData(data_.get());
    EXPECT_EQ(filter_->Allocate(), 0) << filter_->failure.text;
    filter_->InitCovariance(4.0, 9.0, 16.0, 25.0);
    FilterTestAccess::CxMinus(*filter_).SetDiagonal(1.0, 0.5, 0, -1, -1);
    FilterTestAccess::CxPlus(*filter_).SetDiagonal(2.0, 0.25, 0, -1, -1);
    // Baseline 0: base 5, then 9 (state 7) and 12 (state 8). Baseline 1,
    // states from 9 on: base 9, then 5 (state 9) and 12 (state 10).
    SetBaseline(data_->baselines[0], 7, {5, 9, 12});
    SetBaseline(data_->baselines[1], 9, {9, 5, 12});
  }
  ~SlipFlags() override { FreeDataArrays(*data_); }

  static void SetBaseline(BaselineData& bl, std::int32_t first, const std::vector<int>& prns) {
    bl.firstAmbState = first;
    bl.satCount = static_cast<std::int32_t>(prns.size());
    for (std::size_t i = 0; i < prns.size(); ++i) {
      bl.prns[i] = prns[i];
      bl.dd[prns[i]].fixedAge = 12.5;
    }
  }

  // The three covariances as they stand.
  std::vector<std::vector<double>> Snapshot() const {
    std::vector<std::vector<double>> all;
    for (const CMatrix* m : {&filter_->CxStart(), &filter_->CxMinus(), &filter_->CxPlus()}) {
      std::vector<double> v;
      for (std::int32_t r = 0; r < m->Rows(); ++r)
        for (std::int32_t c = 0; c < m->Cols(); ++c) v.push_back((*m)(r, c));
      all.push_back(v);
    }
    return all;
  }

  // Every element unchanged but (state, state) of the matrices in `mask`,
  // which grew by exactly 1e10.
  void ExpectFreed(const std::vector<std::vector<double>>& before, std::vector<int> states,
                   std::uint32_t mask) const {
    const std::vector<std::vector<double>> after = Snapshot();
    for (std::size_t m = 0; m < 3; ++m) {
      const std::int32_t n = filter_->CxStart().Cols();
      for (std::size_t i = 0; i < after[m].size(); ++i) {
        const auto r = static_cast<std::int32_t>(i) / n;
        const auto c = static_cast<std::int32_t>(i) % n;
        bool freed = false;
        for (const int s : states) freed = freed || (r == s && c == s && (mask >> m & 1u) != 0);
        EXPECT_EQ(after[m][i], before[m][i] + (freed ? kFree : 0.0))
            << "matrix " << m << " (" << r << ", " << c << ")";
      }
    }
  }

  FailureRecord failure_;
  std::unique_ptr<CDataSet> data_ = std::make_unique<CDataSet>(failure_);
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
};

TEST_F(SlipFlags, CountsAgeAndMaskedDiagonals) {
  struct Case {
    const char* what;
    int baseline, prn, l1;
    std::uint32_t mask;
    std::vector<int> freed;  // states that get 1e10
  };
  const Case cases[] = {
      {"L1, no mask", 0, 9, 1, 0, {}},        {"L2, no mask", 0, 9, 0, 0, {}},
      {"start only", 0, 12, 1, 1, {8}},       {"predicted only", 0, 12, 0, 2, {8}},
      {"updated only", 0, 9, 0, 4, {7}},      {"all three", 0, 9, 1, 7, {7}},
      {"base satellite", 0, 5, 1, 7, {}},     {"not on the baseline", 0, 20, 1, 7, {}},
      {"second baseline", 1, 12, 1, 1, {10}}, {"second baseline, its base", 1, 9, 1, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BaselineData& bl = data_->baselines[c.baseline];
    const DDSlot slot = bl.dd[c.prn];
    const auto before = Snapshot();
    filter_->FlagCycleSlip(bl, c.prn, c.l1, c.mask);
    EXPECT_EQ(bl.dd[c.prn].l1SlipCount, slot.l1SlipCount + (c.l1 != 0 ? 1 : 0));
    EXPECT_EQ(bl.dd[c.prn].l2SlipCount, slot.l2SlipCount + (c.l1 != 0 ? 0 : 1));
    EXPECT_EQ(bl.dd[c.prn].fixedAge, c.l1 != 0 ? 0.0 : slot.fixedAge);
    ExpectFreed(before, c.freed, c.mask);
  }
}

// A baseline whose ambiguity states are not assigned yet keeps its
// covariances; its counts still move.
TEST_F(SlipFlags, UnassignedStatesLeaveCovariances) {
  BaselineData& bl = data_->baselines[1];
  bl.firstAmbState = -1;
  const auto before = Snapshot();
  filter_->FlagCycleSlip(bl, 5, 1, 7);
  EXPECT_EQ(bl.dd[5].l1SlipCount, 1);
  ExpectFreed(before, {}, 7);
}

// On a station: every baseline with the station as master or remote, with
// the mask passed on; the other master's baseline is left alone.
TEST_F(SlipFlags, OnStationTakesItsBaselines) {
  auto before = Snapshot();
  filter_->FlagCycleSlipOnStation(data_->masters[0], 12, 1, 0);
  EXPECT_EQ(data_->baselines[0].dd[12].l1SlipCount, 1);
  EXPECT_EQ(data_->baselines[1].dd[12].l1SlipCount, 0);
  ExpectFreed(before, {}, 0);

  before = Snapshot();
  filter_->FlagCycleSlipOnStation(data_->remotes[0], 12, 0, 1);
  EXPECT_EQ(data_->baselines[0].dd[12].l2SlipCount, 1);
  EXPECT_EQ(data_->baselines[1].dd[12].l2SlipCount, 1);
  ExpectFreed(before, {8, 10}, 1);
}

}  // namespace
