// Satellites above the elevation mask on a baseline and over the baselines:
// a table of station lists and elevations with the counts worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/kalman_filter.h"
#include "engine/settings/proc_settings.h"

namespace {

std::vector<std::string> g_messages;
std::vector<double> g_times;  // s of week, the message time of each message
void Record(double time, const char* text) {
  g_messages.emplace_back(text);
  g_times.push_back(time);
}

constexpr double kDeg = 0.017453292519943295;  // rad per degree

// One station's epoch: PRN and elevation (degrees) pairs.
struct Sat {
  int prn;
  double elevationDeg;
};

void SetEpoch(StationData& s, const std::vector<Sat>& sats) {
  int i = 0;
  for (const Sat& sat : sats) {
    s.prnList[i++] = sat.prn;
    s.comp[sat.prn].elevation = sat.elevationDeg * kDeg;
  }
  s.prnList[i] = 0;
  s.epochPresent = 1;
}

class SatSets : public testing::Test {
 protected:
  SatSets() {
    g_messages.clear();
    g_times.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(2, 1, words);
    EXPECT_EQ(AllocDataArrays(*data_, 2, 1, count, words), 0);
    filter_->SetData(data_.get());
    filter_->SetMessageFunc(Record);
    settings_.elevMask = 10.0 * kDeg;
  }
  ~SatSets() override { FreeDataArrays(*data_); }

  FailureRecord failure_;
  std::unique_ptr<CDataSet> data_ = std::make_unique<CDataSet>(failure_);
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
};

TEST_F(SatSets, OneBaselineTable) {
  // Master: 3 high, 5 low (5 deg), 7 high, 40 (GLONASS) high, 9 high, 3 again.
  // Remote: 3, 7 below the mask (8 deg), 40, 9, 12 (not at the master).
  SetEpoch(data_->masters[0], {{3, 45}, {5, 5}, {7, 30}, {40, 50}, {9, 20}, {3, 45}});
  SetEpoch(data_->remotes[0], {{3, 44}, {7, 8}, {40, 49}, {9, 21}, {12, 60}});
  const BaselineData& bl = data_->baselines[0];
  struct Case {
    const char* what;
    double maskDeg;
    int leaveOut, required;
    std::uint32_t glonass;
    std::vector<int> expected;
  } cases[] = {
      {"GPS only; 5 low at the master, 7 low at the remote, 3 once", 10, 0, 0, 0, {3, 9}},
      {"with GLONASS", 10, 0, 0, 1, {3, 40, 9}},
      {"9 left out", 10, 9, 0, 1, {3, 40}},
      {"required 3 present at both: left out itself", 10, 0, 3, 1, {40, 9}},
      {"required 12 missing at the master", 10, 0, 12, 1, {}},
      {"required 5 missing at the remote", 10, 0, 5, 1, {}},
      {"a lower mask takes 7", 7, 0, 0, 0, {3, 7, 9}},
      // A negative mask takes every master satellite; the remote's
      // elevation is still compared with it.
      {"negative mask", -1, 0, 0, 0, {3, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t list[kMaxChannels] = {};
    const std::int32_t n =
        filter_->GetSatsAboveMask(bl, c.maskDeg * kDeg, c.leaveOut, c.required, list, 0, c.glonass);
    EXPECT_EQ(std::vector<int>(list, list + n), c.expected);
  }
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(SatSets, BelowMaskReportedOncePerRunWithVerbose) {
  SetEpoch(data_->masters[0], {{3, 45}, {7, 30}});
  SetEpoch(data_->remotes[0], {{3, 44}, {7, 8}});
  std::int32_t list[kMaxChannels];
  filter_->GetSatsAboveMask(data_->baselines[0], 10 * kDeg, 0, 0, list, 1, 0);
  EXPECT_TRUE(g_messages.empty());  // not verbose
  settings_.verbose = 1;
  data_->epochTime = 345678.5;
  for (int i = 0; i < 3; ++i)
    filter_->GetSatsAboveMask(data_->baselines[0], 10 * kDeg, 0, 0, list, 1, 0);
  filter_->GetSatsAboveMask(data_->baselines[0], 10 * kDeg, 0, 0, list, 0, 0);
  EXPECT_EQ(g_messages, std::vector<std::string>{"Prn 7 is below mask angle of 10.0 degrees"});
  // The message is stamped with the epoch at which the satellite was low.
  EXPECT_EQ(g_times, std::vector<double>{345678.5});
  // Reset clears the counters: the next run reports it again.
  filter_->Reset();
  filter_->SetData(data_.get());
  filter_->SetMessageFunc(Record);
  filter_->GetSatsAboveMask(data_->baselines[0], 10 * kDeg, 0, 0, list, 1, 0);
  EXPECT_EQ(g_messages.size(), 2u);
}

TEST_F(SatSets, LargestAndMeanOverTheBaselinesHoldingTheEpoch) {
  // Baseline 1 (master 0): 3 satellites above 10 deg; baseline 2
  // (master 1): 5.
  SetEpoch(data_->remotes[0], {{1, 40}, {2, 40}, {3, 40}, {4, 40}, {5, 40}, {6, 40}});
  SetEpoch(data_->masters[0], {{1, 40}, {2, 40}, {3, 40}});
  SetEpoch(data_->masters[1], {{1, 40}, {2, 40}, {3, 40}, {4, 40}, {5, 40}, {33, 40}});
  EXPECT_EQ(filter_->GetMaxSatsAboveMask(), 5);
  EXPECT_DOUBLE_EQ(filter_->GetMeanSatsAboveMask(), 4.0);
  // The master without the epoch leaves its baseline out.
  data_->masters[1].epochPresent = 0;
  EXPECT_EQ(filter_->GetMaxSatsAboveMask(), 3);
  EXPECT_DOUBLE_EQ(filter_->GetMeanSatsAboveMask(), 3.0);
  data_->remotes[0].epochPresent = 0;
  EXPECT_EQ(filter_->GetMaxSatsAboveMask(), 0);
  EXPECT_EQ(filter_->GetMeanSatsAboveMask(), 0.0);
}

}  // namespace
