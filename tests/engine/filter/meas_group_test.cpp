// Measurement groups: the cached DD weight matrices against their closed-form
// inverse, a group's records and covariance against D S Dt of undifferenced
// receiver noise built here, the consistency errors, and the residual limits
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"
#include "tests/support/allocation_count.h"
#include "tests/support/filter_test_access.h"

namespace {

std::vector<std::string> g_messages;
std::vector<double> g_times;
void Record(double time, const char* text) {
  g_messages.emplace_back(text);
  g_times.push_back(time);
}

// Baseline epoch lists: base PRN and the non-base PRNs of the epoch.
struct Epoch {
  int base;
  std::vector<int> prns;
};

// Two masters with the one remote: two baselines, 2 x 24 ambiguities.
class MeasGroups : public testing::Test {
 protected:
  MeasGroups() {
    g_messages.clear();
    g_times.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(2, 1, words);
    EXPECT_EQ(AllocDataArrays(*data_, 2, 1, count, words), 0);
    data_->epochTime = 345600.5;
    data_->activeStates = 13;
    filter_->SetData(data_.get());
    filter_->SetMessageFunc(Record);
    EXPECT_EQ(filter_->Allocate(), 0) << filter_->failure.text;
  }
  ~MeasGroups() override {
    filter_->Free();
    FreeDataArrays(*data_);
  }

  // Sets the baselines' epoch lists and forms one C/A row per satellite
  // with `variance`, all used.
  void FormRows(const std::vector<Epoch>& epochs, double variance) {
    CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
    g.Reset(*filter_);
    std::int32_t row = 0;
    for (std::size_t b = 0; b < epochs.size(); ++b) {
      BaselineData& bl = data_->baselines[b];
      bl.prns[0] = epochs[b].base;
      bl.usedCount = static_cast<std::int32_t>(epochs[b].prns.size());
      for (std::size_t i = 0; i < epochs[b].prns.size(); ++i) {
        bl.usedPrns[i] = epochs[b].prns[i];
        bl.prns[i + 1] = epochs[b].prns[i];
        g.use[row] = 1;
        g.variances[row] = variance;
        ++row;
      }
    }
    g.obsCount = row;
  }

  FailureRecord failure_;
  std::unique_ptr<CDataSet> data_ = std::make_unique<CDataSet>(failure_);
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
};

// Inverse of v (I + J) / 2 (variance v on the diagonal, v/2 off it) in closed
// form by Sherman-Morrison: (2 / v) (I - J / (n + 1)).
double ClosedFormInverse(double v, int n, int i, int j) {
  return 2.0 / v * ((i == j ? 1.0 : 0.0) - 1.0 / (n + 1.0));
}

TEST_F(MeasGroups, DDCorrelationTableAgainstClosedForm) {
  filter_->GetGroup(MEAS_CA)->variance = 9.0;
  filter_->GetGroup(MEAS_DOPPLER)->variance = 0.25;
  EXPECT_EQ(filter_->GetDDCorrelation(1), nullptr);
  EXPECT_EQ(filter_->GetDDCorrelation(24), nullptr);
  EXPECT_EQ(filter_->GetDDCorrelation(0), nullptr);
  EXPECT_EQ(filter_->GetDDCorrelation(-3), nullptr);

  // n = 2, C/A 9: inverse of [[9, 4.5], [4.5, 9]] = [[9, -4.5], [-4.5, 9]] / 60.75.
  const DDCorrEntry* two = filter_->GetDDCorrelation(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->n, 2);
  EXPECT_EQ(two->valid, 1);
  EXPECT_NEAR(two->ca(0, 0), 9.0 / 60.75, 1e-14);
  EXPECT_NEAR(two->ca(0, 1), -4.5 / 60.75, 1e-14);
  EXPECT_NEAR(two->ca(1, 0), -4.5 / 60.75, 1e-14);
  EXPECT_NEAR(two->ca(1, 1), 9.0 / 60.75, 1e-14);

  for (int n : {2, 23}) {
    const DDCorrEntry* e = filter_->GetDDCorrelation(n);
    ASSERT_NE(e, nullptr) << n;
    ASSERT_EQ(e->ca.Rows(), n);
    struct Matrix {
      const CMatrix& m;
      double variance;
    } const matrices[] = {{e->ca, 9.0}, {e->doppler, 0.25}, {e->unit, 1.0}};
    for (const Matrix& m : matrices) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          EXPECT_NEAR(m.m(i, j), ClosedFormInverse(m.variance, n, i, j), 1e-12)
              << "n " << n << " variance " << m.variance << " (" << i << ", " << j << ")";
        }
      }
    }
  }
}

TEST_F(MeasGroups, DDCorrelationKeepsFirstVariancesUntilCleared) {
  filter_->GetGroup(MEAS_CA)->variance = 9.0;
  ASSERT_NE(filter_->GetDDCorrelation(3), nullptr);
  filter_->GetGroup(MEAS_CA)->variance = 4.0;
  EXPECT_NEAR(filter_->GetDDCorrelation(3)->ca(0, 0), ClosedFormInverse(9.0, 3, 0, 0), 1e-14);
  filter_->ClearDDCorrelationCache();
  EXPECT_NEAR(filter_->GetDDCorrelation(3)->ca(0, 0), ClosedFormInverse(4.0, 3, 0, 0), 1e-14);

  // A variance that is no variance leaves the entry invalid and gives null;
  // a sound one builds it again.
  filter_->ClearDDCorrelationCache();
  filter_->GetGroup(MEAS_DOPPLER)->variance = -1.0;
  EXPECT_EQ(filter_->GetDDCorrelation(4), nullptr);
  filter_->GetGroup(MEAS_DOPPLER)->variance = 1.0;
  const DDCorrEntry* rebuilt = filter_->GetDDCorrelation(4);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NEAR(rebuilt->doppler(0, 0), ClosedFormInverse(1.0, 4, 0, 0), 1e-14);

  // Without the filter's storage nothing is built (and nothing allocated).
  filter_->Free();
  EXPECT_EQ(filter_->GetDDCorrelation(5), nullptr);
}

// The covariance of the records against D S Dt: every master and the remote
// observe each satellite with independent noise of variance s^2 / 4 (so a
// single difference has s^2 / 2 and a double difference s^2), D takes the
// undifferenced observations to (M_b - R)(prn) - (M_b - R)(base).
TEST_F(MeasGroups, CrossBaselineCovarianceIsDSigmaDt) {
  const std::vector<Epoch> epochs = {{12, {5, 7, 20}}, {5, {12, 7, 17}}};
  const double variance = 9.0;
  FormRows(epochs, variance);
  CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
  ASSERT_EQ(filter_->CheckObservationCount(nullptr, g, 1), 0) << filter_->failure.text;
  ASSERT_EQ(g.trueObsCount, 6);
  ASSERT_EQ(g.residCount, 6);
  ASSERT_EQ(g.covariance.Rows(), 6);
  ASSERT_EQ(g.covariance.Cols(), 6);

  // Undifferenced observation index: receiver (0, 1 masters, 2 remote) x PRN.
  const auto column = [](int receiver, int prn) { return receiver * kPrnSlots + prn; };
  std::vector<std::vector<double>> d;
  for (std::size_t b = 0; b < epochs.size(); ++b) {
    for (int prn : epochs[b].prns) {
      std::vector<double> row(3 * kPrnSlots, 0.0);
      const int master = static_cast<int>(b);
      row[static_cast<std::size_t>(column(master, prn))] += 1.0;
      row[static_cast<std::size_t>(column(2, prn))] -= 1.0;
      row[static_cast<std::size_t>(column(master, epochs[b].base))] -= 1.0;
      row[static_cast<std::size_t>(column(2, epochs[b].base))] += 1.0;
      d.push_back(row);
    }
  }
  const double receiver_variance = variance / 4.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    for (std::size_t j = 0; j < d.size(); ++j) {
      double expected = 0.0;
      for (std::size_t k = 0; k < d[i].size(); ++k)
        expected += d[i][k] * receiver_variance * d[j][k];
      EXPECT_NEAR(g.covariance(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)),
                  expected, 1e-12)
          << i << ", " << j;
    }
  }
  // The named cases: (5, 12) against (12, 5) -0.5 s^2; (7, 12) against
  // (7, 5) +0.25 s^2; (5, 12) against (7, 5) -0.25 s^2; (20, 12) against
  // (17, 5) nothing.
  EXPECT_DOUBLE_EQ(g.covariance(0, 3), -4.5);
  EXPECT_DOUBLE_EQ(g.covariance(1, 4), 2.25);
  EXPECT_DOUBLE_EQ(g.covariance(0, 4), -2.25);
  EXPECT_DOUBLE_EQ(g.covariance(2, 5), 0.0);

  // The records, in row order.
  const ResidEntry& r = g.resid[4];
  EXPECT_EQ(r.baseline, 1);
  EXPECT_EQ(r.prn, 7);
  EXPECT_EQ(r.basePrn, 5);
  EXPECT_EQ(r.baselineRecord, &data_->baselines[1]);
  EXPECT_EQ(r.remote, data_->baselines[1].remote);
  EXPECT_EQ(r.residual, 0.0);
  EXPECT_EQ(r.variance, 9.0);
  EXPECT_EQ(r.sd, 3.0);
}

TEST_F(MeasGroups, CovarianceWithoutCrossFlagAndUnusedRows) {
  // Same pair in both baselines (5 against base 12): +0.5 s^2 with the flag.
  FormRows({{12, {5, 7}}, {12, {5, 17}}}, 4.0);
  CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
  g.use[1] = 0;  // (7, 12) formed but not used
  ASSERT_EQ(filter_->CheckObservationCount(nullptr, g, 1), 0) << filter_->failure.text;
  ASSERT_EQ(g.residCount, 3);
  EXPECT_EQ(g.resid[1].prn, 5);
  EXPECT_EQ(g.resid[1].baseline, 1);
  EXPECT_EQ(g.resid[2].prn, 17);
  EXPECT_DOUBLE_EQ(g.covariance(0, 1), 2.0);  // (5, 12) both baselines
  EXPECT_DOUBLE_EQ(g.covariance(0, 2), 1.0);  // base 12 shared
  EXPECT_DOUBLE_EQ(g.covariance(1, 2), 2.0);  // same baseline

  ASSERT_EQ(filter_->CheckObservationCount(nullptr, g, 0), 0);
  EXPECT_EQ(g.covariance(0, 1), 0.0);
  EXPECT_EQ(g.covariance(0, 2), 0.0);
  EXPECT_DOUBLE_EQ(g.covariance(1, 2), 2.0);
  EXPECT_DOUBLE_EQ(g.covariance(1, 1), 4.0);
}

// The covariance built from records equal to the last build's is kept;
// any change of a record's baseline, satellite, base or standard
// deviation, of the cross flag or of the count builds it again. Each build
// must equal one made with nothing kept, bit for bit.
TEST_F(MeasGroups, CovarianceKeptOnlyForTheSameRecords) {
  struct Case {
    const char* what;
    std::vector<Epoch> epochs;
    double variance;
    std::int32_t cross;
  };
  const std::vector<Epoch> first = {{12, {5, 7, 20}}, {5, {12, 7, 17}}};
  const Case cases[] = {
      {"nothing changed", first, 9.0, 1},
      {"standard deviation", first, 4.0, 1},
      {"a satellite", {{12, {5, 7, 21}}, {5, {12, 7, 17}}}, 9.0, 1},
      {"a base", {{12, {5, 7, 20}}, {7, {12, 5, 17}}}, 9.0, 1},
      {"a satellite leaves", {{12, {5, 7}}, {5, {12, 7, 17}}}, 9.0, 1},
      {"the cross flag", first, 9.0, 0},
  };
  CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
  for (const Case& c : cases) {
    FormRows(first, 9.0);
    ASSERT_EQ(filter_->CheckObservationCount(nullptr, g, 1), 0) << filter_->failure.text;
    FormRows(c.epochs, c.variance);
    ASSERT_EQ(filter_->CheckObservationCount(nullptr, g, c.cross), 0) << c.what;
    const std::int32_t n = g.trueObsCount;
    ASSERT_EQ(g.covariance.Rows(), n) << c.what;
    ASSERT_GT(n, 0) << c.what;
    EXPECT_EQ(g.covariance(0, 0), c.variance) << c.what;  // s^2 of the first record
    std::vector<double> kept;
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t j = 0; j < n; ++j) kept.push_back(g.covariance(i, j));
    // The same records once more with nothing known of an earlier build.
    g.covKeyCount = -1;
    ASSERT_EQ(filter_->CheckObservationCount(nullptr, g, c.cross), 0) << c.what;
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t j = 0; j < n; ++j)
        EXPECT_EQ(g.covariance(i, j), kept[static_cast<std::size_t>(i * n + j)])
            << c.what << " " << i << ", " << j;
  }
}

// A builder's written columns into its row's list: ascending, once, the
// non-zeros only (0.0 and -0.0 dropped, a NaN kept); more candidates than a
// list holds leave the row unlisted.
TEST(RowColumnLists, AscendingNonZerosOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double row[10] = {0.0, 2.0, -0.0, nan, 1.5, 0.0, -3.0, 0.0, 7.0, 1e-300};
  struct Case {
    std::vector<std::int32_t> candidates;
    std::vector<std::int32_t> listed;
    std::int32_t count;
  };
  const Case cases[] = {{{8, 1, 4}, {1, 4, 8}, 3},
                        {{6, 0, 6, 2, 1}, {1, 6}, 2},            // a repeat, 0.0 and -0.0
                        {{3, 9, 5}, {3, 9}, 2},                  // NaN and a tiny value kept
                        {{}, {}, 0},                             // nothing written
                        {{1, 3, 4, 6, 8, 9, 1, 3, 4}, {}, -1}};  // beyond a list's size
  for (const Case& c : cases) {
    RowColumns lists[2];
    ListRowColumns(lists, 1, row, c.candidates.data(),
                   static_cast<std::int32_t>(c.candidates.size()));
    EXPECT_EQ(lists[0].count, -1);
    ASSERT_EQ(lists[1].count, c.count);
    if (c.count < 0) continue;
    EXPECT_EQ(std::vector<std::int32_t>(lists[1].cols, lists[1].cols + c.count), c.listed);
  }
}

TEST_F(MeasGroups, ObservationCountErrors) {
  CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
  const std::int32_t leaveOutSecond[2] = {0, -1};
  const std::int32_t keepBoth[2] = {7, 0};
  struct Case {
    const char* what;
    void (*arrange)(CDataSet& data, CMeasGroup& group);
    const std::int32_t* list;
    std::int32_t result;
    const char* text;
  } const cases[] = {
      {"rows of both baselines", [](CDataSet&, CMeasGroup&) {}, keepBoth, 0, ""},
      {"no rows", [](CDataSet&, CMeasGroup& group) { group.obsCount = 0; }, nullptr, 0, ""},
      {"the second baseline left out", [](CDataSet&, CMeasGroup&) {}, leaveOutSecond, 1,
       "Internal error: Invalid number of observations (NumObs=5, TestObs=3)"},
      {"a row too few", [](CDataSet&, CMeasGroup& group) { group.obsCount = 4; }, nullptr, 1,
       "Internal error: Invalid number of observations (NumObs=4, TestObs=5)"},
      {"a use flag beyond the rows",
       [](CDataSet&, CMeasGroup& group) { group.use[group.capacity - 1] = 1; }, nullptr, 1,
       "Internal Error: Mismatch in Index vs. NumTrueObs"},
      {"a baseline count beyond its list",
       [](CDataSet& data, CMeasGroup& group) {
         data.baselines[0].usedCount = 40;
         data.baselines[1].usedCount = -35;
         group.obsCount = 5;
       },
       nullptr, 1, "Internal error: Invalid number of observations (NumObs=5, TestObs=5)"},
  };
  for (const Case& c : cases) {
    FormRows({{12, {5, 7, 20}}, {5, {12, 7}}}, 9.0);
    c.arrange(*data_, g);
    filter_->failure.text[0] = '\0';
    EXPECT_EQ(filter_->CheckObservationCount(c.list, g, 1), c.result) << c.what;
    EXPECT_STREQ(filter_->failure.text, c.text) << c.what;
  }
}

TEST_F(MeasGroups, ResetAndConstraintEntries) {
  CMeasGroup& g = FilterTestAccess::DynamicGroup(*filter_);
  g.obsCount = 3;
  g.trueObsCount = 3;
  g.residCount = 2;
  g.failed = 1;
  g.use[5] = 1;
  g.Reset(*filter_);
  EXPECT_EQ(g.design.Rows(), 1);
  EXPECT_EQ(g.design.Cols(), 13);
  EXPECT_EQ(g.use[5], 0);
  EXPECT_EQ(g.obsCount + g.trueObsCount + g.residCount, 0);
  EXPECT_EQ(g.failed, 0u);

  g.variance = 10.0;
  g.obsCount = 3;
  StationData& remote = data_->remotes[0];
  g.PrepareConstraintEntries(&remote);
  ASSERT_EQ(g.residCount, 3);
  const double expected[3][2] = {{10.0, std::sqrt(10.0)}, {4.0, 2.0}, {4.0, 2.0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.resid[i].baseline, -1);
    EXPECT_EQ(g.resid[i].baselineRecord, nullptr);
    EXPECT_EQ(g.resid[i].remote, &remote);
    EXPECT_EQ(g.resid[i].residual, 0.0);
    EXPECT_EQ(g.resid[i].variance, expected[i][0]);
    EXPECT_EQ(g.resid[i].sd, expected[i][1]);
  }
}

TEST_F(MeasGroups, WorstResidual) {
  CMeasGroup& g = *filter_->GetGroup(MEAS_CA);
  struct Case {
    std::vector<double> residuals;
    int worst;  // -1: none
  } const cases[] = {
      {{}, -1},
      {{0.0, 0.0}, -1},
      {{0.5, -3.0, 3.0, 1.0}, 1},  // the first of equal magnitudes
      {{0.0, 0.0, -0.25}, 2},
  };
  for (const Case& c : cases) {
    g.residCount = static_cast<std::int32_t>(c.residuals.size());
    for (std::size_t i = 0; i < c.residuals.size(); ++i) g.resid[i].residual = c.residuals[i];
    const ResidEntry* worst = g.GetWorstResidual();
    EXPECT_EQ(worst, c.worst < 0 ? nullptr : &g.resid[c.worst]) << c.residuals.size();
  }
}

TEST_F(MeasGroups, GroupsByBit) {
  EXPECT_EQ(filter_->GetGroup(MEAS_CA), &filter_->CaGroup());
  EXPECT_EQ(filter_->GetGroup(MEAS_PHASE), &filter_->PhaseGroup());
  EXPECT_EQ(filter_->GetGroup(MEAS_DOPPLER), &filter_->DopplerGroup());
  EXPECT_EQ(filter_->GetGroup(MEAS_P1), &FilterTestAccess::P1Group(*filter_));
  EXPECT_EQ(filter_->GetGroup(MEAS_P2), &filter_->P2Group());
  for (std::uint32_t bit : {0u, 3u, 32u, 128u, 256u}) EXPECT_EQ(filter_->GetGroup(bit), nullptr);
}

// Residual limits: RMS_TOL 0.1, 10.0, 3.0 (single precision, as configured),
// Doppler 5.0 m/s or NSD_DOPPLER x its standard deviation, height 4 sd but
// at least 0.1 m. Each case gives one group an RMS and reads back its flag.
TEST_F(MeasGroups, ResidualLimits) {
  settings_.rmsTol[kRmsTolPhase] = 0.1f;
  settings_.rmsTol[kRmsTolCa] = 10.0f;
  settings_.rmsTol[kRmsTolPcode] = 3.0f;
  const std::uint32_t all =
      MEAS_CA | MEAS_PHASE | MEAS_DOPPLER | MEAS_P1 | MEAS_P2 | MEAS_DYNAMIC | MEAS_DEM_HEIGHT;
  const double above = std::numeric_limits<double>::epsilon() * 16.0;
  struct Case {
    const char* what;
    std::uint32_t type;
    double rms;
    double nsd;       // NSD_DOPPLER
    double variance;  // of the tested group
    std::uint32_t mask;
    std::uint32_t failed;  // the tested group's flag afterwards
    std::int32_t count;    // failed groups counted
  } const cases[] = {
      {"C/A at its limit", MEAS_CA, 10.0, -1.0, 9.0, all, 0, 0},
      {"C/A above", MEAS_CA, 10.0 + above * 10.0, -1.0, 9.0, all, 1, 1},
      // 0.1 in double lies below the promoted 0.1f (0.100000001490116...).
      {"carrier 0.1 under the float 0.1", MEAS_PHASE, 0.1, -1.0, 0.02, all, 0, 0},
      {"carrier at the promoted float", MEAS_PHASE, static_cast<double>(0.1f), -1.0, 0.02, all, 0,
       0},
      {"carrier above the promoted float", MEAS_PHASE, 0.1000000016, -1.0, 0.02, all, 1, 1},
      {"P1 by the P-code limit", MEAS_P1, 3.5, -1.0, 2.0, all, 1, 1},
      {"P2 at the P-code limit", MEAS_P2, 3.0, -1.0, 2.0, all, 0, 0},
      {"Doppler 5.0 without NSD", MEAS_DOPPLER, 5.0, -1.0, 1.0, all, 0, 0},
      {"Doppler above 5.0", MEAS_DOPPLER, 5.0001, -1.0, 1.0, all, 1, 1},
      {"NSD 0.1 keeps 5.0", MEAS_DOPPLER, 4.9, 0.1, 1.0, all, 0, 0},
      {"NSD 0.2, variance 1: 0.2 m/s", MEAS_DOPPLER, 0.21, 0.2, 1.0, all, 1, 1},
      {"NSD 0.2, variance 1: at 0.2", MEAS_DOPPLER, 0.2, 0.2, 1.0, all, 0, 0},
      {"NSD 3, variance 0.04: 0.6 m/s", MEAS_DOPPLER, 0.61, 3.0, 0.04, all, 1, 1},
      {"height sd 0.01: limit 0.1, not 0.04", MEAS_DEM_HEIGHT, 0.05, -1.0, 1e-4, all, 0, 0},
      {"height sd 0.01 above 0.1", MEAS_DEM_HEIGHT, 0.11, -1.0, 1e-4, all, 1, 1},
      {"height sd 0.5: limit 2.0", MEAS_DEM_HEIGHT, 2.1, -1.0, 0.25, all, 1, 1},
      // Not tested: the flag stays as it was, and is not counted.
      {"height without mask bit 256", MEAS_DEM_HEIGHT, 9.0, -1.0, 1e-4, all & ~256u, 1, 0},
      {"C/A outside the mask", MEAS_CA, 50.0, -1.0, 9.0, MEAS_PHASE, 0, 0},
      {"a non-finite RMS", MEAS_CA, std::numeric_limits<double>::quiet_NaN(), -1.0, 9.0, all, 1, 1},
  };
  CMeasGroup* const groups[] = {
      filter_->GetGroup(MEAS_CA),      filter_->GetGroup(MEAS_PHASE),
      filter_->GetGroup(MEAS_DOPPLER), filter_->GetGroup(MEAS_P1),
      filter_->GetGroup(MEAS_P2),      &FilterTestAccess::HeightGroup(*filter_)};
  for (const Case& c : cases) {
    for (CMeasGroup* g : groups) {
      g->rms = 0.0;
      g->residCount = 1;
      g->resid[0] =
          ResidEntry{0, 7, 12, &data_->baselines[0], data_->baselines[0].remote, 1.0, 1.0, 1.0};
      g->failed = 1;  // every test clears it first
    }
    CMeasGroup* tested = nullptr;
    for (CMeasGroup* g : groups) {
      if (g->type == c.type) tested = g;
    }
    ASSERT_NE(tested, nullptr);
    tested->rms = c.rms;
    tested->variance = c.variance;
    settings_.nsdDoppler = c.nsd;
    const std::int32_t count = filter_->TestResiduals(c.mask, c.mask, 0);
    EXPECT_EQ(tested->failed, c.failed) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
  }
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(MeasGroups, CountingAndReports) {
  settings_.rmsTol[kRmsTolCa] = 10.0f;
  settings_.rmsTol[kRmsTolPhase] = 0.1f;
  CMeasGroup& ca = *filter_->GetGroup(MEAS_CA);
  CMeasGroup& doppler = *filter_->GetGroup(MEAS_DOPPLER);
  ca.residCount = 2;
  ca.resid[0] =
      ResidEntry{0, 5, 12, &data_->baselines[0], data_->baselines[0].remote, 4.0, 9.0, 3.0};
  ca.resid[1] =
      ResidEntry{1, 7, 5, &data_->baselines[1], data_->baselines[1].remote, -20.0, 9.0, 3.0};
  ca.rms = 12.0;
  doppler.residCount = 1;
  doppler.resid[0] = ca.resid[0];
  doppler.resid[0].residual = 6.25;
  doppler.rms = 6.5;
  settings_.nsdDoppler = -1.0;
  const std::uint32_t mask = MEAS_CA | MEAS_DOPPLER | MEAS_PHASE;
  EXPECT_EQ(filter_->TestResiduals(mask, mask, 1), 2);
  EXPECT_EQ(filter_->TestResiduals(mask, MEAS_DOPPLER, 0), 1);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0],
            "Detected bad C/A Code measurement. Rms is 12.000 m (Worst Prn is 7 on B/L BL2 with "
            "residual of -20.000)");
  EXPECT_EQ(g_messages[1],
            "Detected bad Doppler measurement. Rms is 6.500 m/s (Worst Prn is 5 on B/L BL1 with "
            "residual of 6.250)");
  EXPECT_EQ(g_times[0], 345600.5);
  EXPECT_STREQ(filter_->failure.text, g_messages[1].c_str());

  // Constraints: the dynamics group reports in m/s and is never counted;
  // the height group reports in m.
  CMeasGroup& dyn = FilterTestAccess::DynamicGroup(*filter_);
  dyn.obsCount = 3;
  dyn.PrepareConstraintEntries(&data_->remotes[0]);
  dyn.resid[2].residual = 0.75;
  dyn.rms = 2.0;
  filter_->TestGroupResiduals(MEAS_DYNAMIC, dyn, 1.0, 1);
  EXPECT_EQ(dyn.failed, 1u);
  EXPECT_EQ(g_messages.back(), "Detected bad Dynamic constraint. Rms is 2.000 m/s");
  EXPECT_EQ(filter_->CountGroups(MEAS_DYNAMIC, MEAS_DYNAMIC), 0);

  CMeasGroup& height = FilterTestAccess::HeightGroup(*filter_);
  height.obsCount = 2;
  height.PrepareConstraintEntries(&data_->remotes[0]);
  height.resid[0].residual = 0.5;
  height.rms = 0.5;
  filter_->TestGroupResiduals(MEAS_DEM_HEIGHT, height, 0.1, 1);
  EXPECT_EQ(g_messages.back(), "Detected bad DEM/Height constraint. Rms is 0.500 m");
  EXPECT_EQ(filter_->CountGroups(MEAS_DEM_HEIGHT | MEAS_DYNAMIC, ~0u), 1);

  // A failing group whose residuals are all zero has no worst record: the
  // flag is set without a report.
  const std::size_t before = g_messages.size();
  ca.resid[0].residual = 0.0;
  ca.resid[1].residual = 0.0;
  filter_->TestGroupResiduals(MEAS_CA, ca, 1.0, 1);
  EXPECT_EQ(ca.failed, 1u);
  EXPECT_EQ(g_messages.size(), before);
}

// The filter reads RMS_TOL in the settings block's own layout (the carrier
// value twice, then C/A, P code and ppm, as the configuration builds it):
// each group passes at its own value and fails 0.1 % above it.
TEST_F(MeasGroups, LimitsFromTheSettingsLayout) {
  const float rmsTol[5] = {0.05f, 0.05f, 7.5f, 2.5f, 1.0f};  // RMS_TOL = 0.05 7.5 2.5 1.0
  for (int i = 0; i < 5; ++i) settings_.rmsTol[i] = rmsTol[i];
  settings_.nsdDoppler = -1.0;
  const struct {
    CMeasGroup* group;
    double limit;  // m
  } cases[] = {{filter_->GetGroup(MEAS_CA), 7.5},
               {filter_->GetGroup(MEAS_P1), 2.5},
               {filter_->GetGroup(MEAS_P2), 2.5},
               {filter_->GetGroup(MEAS_PHASE), static_cast<double>(0.05f)}};
  const std::uint32_t all = MEAS_CA | MEAS_PHASE | MEAS_P1 | MEAS_P2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group->name);
    for (const auto& other : cases) {
      other.group->rms = 0.0;
      other.group->residCount = 1;
      other.group->resid[0] =
          ResidEntry{0, 7, 12, &data_->baselines[0], data_->baselines[0].remote, 1.0, 1.0, 1.0};
    }
    c.group->rms = c.limit;
    EXPECT_EQ(filter_->TestResiduals(all, all, 0), 0);
    c.group->rms = c.limit * 1.001;
    EXPECT_EQ(filter_->TestResiduals(all, all, 0), 1);
    EXPECT_EQ(c.group->failed, 1u);
  }
}

TEST_F(MeasGroups, EpochPathAllocatesNothing) {
  settings_.rmsTol[kRmsTolCa] = 10.0f;
  const std::vector<Epoch> epochs = {{12, {5, 7, 20, 9, 11}}, {5, {12, 7, 17, 9}}};
  filter_->ClearDDCorrelationCache();
  test_support::StartCountingAllocations();
  FormRows(epochs, 9.0);  // resets the group first
  const std::int32_t checked =
      filter_->CheckObservationCount(nullptr, *filter_->GetGroup(MEAS_CA), 1);
  const DDCorrEntry* e5 = filter_->GetDDCorrelation(5);
  const DDCorrEntry* e23 = filter_->GetDDCorrelation(23);
  filter_->GetGroup(MEAS_CA)->rms = 20.0;
  const std::int32_t failed = filter_->TestResiduals(MEAS_CA, MEAS_CA, 0);
  const long allocations = test_support::StopCountingAllocations();
  EXPECT_EQ(checked, 0);
  EXPECT_NE(e5, nullptr);
  EXPECT_NE(e23, nullptr);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
