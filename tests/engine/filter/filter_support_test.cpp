// Filter support services: states and their covariances, PRN lists, the
// continuing-ambiguity and loss-of-lock checks and the ambiguity age, on
// small hand-built data sets whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "engine/context/engine_context.h"
#include "engine/dataset/data_set.h"
#include "engine/filter/filter_support.h"
#include "engine/filter/filter_tuning.h"
#include "engine/filter/kalman_filter.h"
#include "gnss/core/constants.h"
#include "tests/support/filter_test_access.h"

namespace {

// Checks the filter's support services by setting up small data sets, calling one service and
// comparing exact answers. SetBaseline writes a satellite list whose slip counts and last
// ambiguities decide what continues; the filter, bound to that data set, then reads it through its
// own pointer, so tests change the data or settings between calls and call again. Messages from
// the filter go through Record into g_messages, which is shared by the whole file and emptied by
// the fixture's constructor. Table tests that reuse a baseline have to clear its slots before
// filling them again.
std::vector<std::string> g_messages;
// The text is copied into a string, so the recorded message does not depend on how long the sender
// keeps its buffer. The first argument is ignored.
void Record(double, const char* text) { g_messages.emplace_back(text); }

// One satellite of a baseline: PRN and whether its ambiguity continues from
// the last epoch (same L1 slip count, last ambiguity value non-zero).
struct Sat {
  // Also the index into the dd and ddLast slots, not the position in the list.
  int prn;
  bool continuing;
};

// SetBaseline writes a few fields, and those for the listed satellites alone. Without this, L2
// slip counts, ages and stamps of one table case would leak into the next. The sizeof expressions
// cover the whole tables only as long as dd and ddLast are arrays inside BaselineData; as pointers
// they would clear a few bytes.
void ClearSlots(BaselineData& bl) {
  std::memset(bl.dd, 0, sizeof bl.dd);
  std::memset(bl.ddLast, 0, sizeof bl.ddLast);
}

// The baseline's list: the base first, then the others.
void SetBaseline(BaselineData& bl, const std::vector<Sat>& sats) {
  bl.valid = 1;
  bl.satCount = static_cast<std::int32_t>(sats.size());
  // The list position k and the slot index prn differ: with {3, 5, 40}, PRN 40 stands at prns[2]
  // but its data is in dd[40].
  for (std::size_t k = 0; k < sats.size(); ++k) {
    const int prn = sats[k].prn;
    bl.prns[k] = prn;
    // A last ambiguity of 0 means there was none, so the base never counts as continuing even
    // though its slip counts agree. The 2.5 stands for any non-zero value.
    bl.ddLast[prn].ambiguity = k == 0 ? 0.0 : 2.5;
    bl.ddLast[prn].l1SlipCount = 4;
    // Last epoch's count is 4: a 4 now means no slip in between, a 5 means one slip and so a new
    // ambiguity.
    bl.dd[prn].l1SlipCount = sats[k].continuing ? 4 : 5;
  }
}

class FilterSupport : public testing::Test {
 protected:
  // EXPECT rather than ASSERT, because googletest's fatal assertions cannot be used in a
  // constructor. Two masters and one remote give the two baselines that the tests index as 0 and
  // 1, both belonging to remote 0.
  FilterSupport() {
    g_messages.clear();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(2, 1, words);
    EXPECT_EQ(AllocDataArrays(*data_, 2, 1, count, words), 0);
    filter_->SetData(data_.get());
    filter_->SetMessageFunc(Record);
    settings_.dataInterval = 1.0;
  }
  // The arrays are released here in the destructor body, while data_ still exists; the members are
  // destroyed after it.
  ~FilterSupport() override { FreeDataArrays(*data_); }

  // The declaration order matters: members are initialised from top to bottom, so failure_ has to
  // stand before data_, and settings_ and failure_ before filter_, which are built from them.
  // Tests change settings_ after construction and expect the filter to follow.
  FailureRecord failure_;
  std::unique_ptr<CDataSet> data_ = std::make_unique<CDataSet>(failure_);
  ProcSettings settings_{};
  std::unique_ptr<CKalmanFilter> filter_ = std::make_unique<CKalmanFilter>(settings_, failure_);
};

// States 0-6 fixed; 7: baseline 0 PRN 5 against 3; 8: baseline 1 PRN 5
// against 3; 9: baseline 0 PRN 9 against 3; 10: a non-ambiguity entry that
// would otherwise match baseline 0 PRN 12 against 3.
std::vector<StateInfo> StateList() {
  std::vector<StateInfo> s(11, StateInfo{});
  // As the list above tells, the fourth value is the ambiguity flag, followed by the baseline, the
  // PRN and the base PRN. Entry 10 differs from a match in its flag alone, so it shows that the
  // flag is tested.
  s[7] = {0, 0, 0, 1, 0, 5, 3, 0};
  s[8] = {0, 0, 0, 1, 1, 5, 3, 0};
  s[9] = {0, 0, 0, 1, 0, 9, 3, 0};
  s[10] = {0, 0, 0, 0, 0, 12, 3, 0};
  return s;
}

// A baseline of 0 or more asks for the ambiguity with that PRN, base and baseline; a baseline of
// -1 makes the PRN argument itself the index of a fixed state, 0 to 6. The answer -1 means not
// found. The count limits the search: with 9 states, entry 9 is out of reach although the list
// holds it.
TEST(FindState, Table) {
  const std::vector<StateInfo> s = StateList();
  struct Case {
    const char* what;
    int count, prn, base, baseline, expected;
  } cases[] = {
      {"ambiguity of baseline 0", 11, 5, 3, 0, 7},
      {"same PRN and base on baseline 1", 11, 5, 3, 1, 8},
      {"later ambiguity", 11, 9, 3, 0, 9},
      {"other base PRN", 11, 5, 4, 0, -1},
      {"entry without the ambiguity flag", 11, 12, 3, 0, -1},
      {"beyond the state count", 9, 9, 3, 0, -1},
      {"fewer than 8 states", 7, 5, 3, 0, -1},
      {"fixed index 0", 11, 0, 0, -1, 0},
      {"fixed index 6", 11, 6, 0, -1, 6},
      {"fixed index 7 is not fixed", 11, 7, 0, -1, -1},
      {"negative fixed index", 11, -1, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindState(s.data(), c.count, c.prn, c.base, c.baseline), c.expected);
  }
}

// Correlation is the covariance over the root of the product of both variances: 3 / sqrt(4 x 9) =
// 0.5 for x-y and -1 / sqrt(16 x 4) = -0.125 for ambiguity 7 and x.
TEST_F(FilterSupport, StateCovarianceAndCorrelation) {
  const std::vector<StateInfo> s = StateList();
  CMatrix cov(11, 11);
  cov.SetDiagonal(4.0, 0.0, 0, -1, -1);
  cov(0, 1) = cov(1, 0) = 3.0;  // x-y: variances 4 and 9 give correlation 0.5
  cov(1, 1) = 9.0;
  cov(7, 0) = cov(0, 7) = -1.0;  // ambiguity 7 - x: variances 16 and 4: -0.125
  cov(7, 7) = 16.0;
  cov(2, 2) = 0.0;  // z perfectly known
  data_->activeStates = 11;
  // With the whole second triple at -1 the variance of the first state is asked for. A PRN of -1
  // alone is not enough: with a base and a baseline given it is a second state that cannot be
  // found, and the covariance is 0, not the variance 4. A missing first state has the large
  // variance 1e10 but no covariance with others. A zero variance gives correlation 0, even with
  // itself, in place of 0 / 0.
  struct Case {
    const char* what;
    int prn1, base1, bl1, prn2, base2, bl2;
    std::uint32_t corr;
    double expected;
  } cases[] = {
      {"variance of x", 0, 0, -1, -1, -1, -1, 0, 4.0},
      {"x-y covariance", 0, 0, -1, 1, 0, -1, 0, 3.0},
      {"x-y correlation", 0, 0, -1, 1, 0, -1, 1, 0.5},
      {"ambiguity variance", 5, 3, 0, -1, -1, -1, 0, 16.0},
      {"ambiguity-x correlation", 5, 3, 0, 0, 0, -1, 1, -0.125},
      {"self-correlation", 5, 3, 0, 5, 3, 0, 1, 1.0},
      {"ambiguity without a state: unconstrained", 5, 4, 0, -1, -1, -1, 0, 1e10},
      {"and its covariance with x", 5, 4, 0, 0, 0, -1, 0, 0.0},
      {"second ambiguity missing", 0, 0, -1, 7, 3, 0, 0, 0.0},
      {"second asked for by its baseline alone", 0, 0, -1, -1, 3, 0, 0, 0.0},
      {"correlation with a zero variance", 0, 0, -1, 2, 0, -1, 1, 0.0},
      {"zero variance with itself", 2, 0, -1, 2, 0, -1, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(filter_->GetStateCovariance(cov, s.data(), c.prn1, c.base1, c.bl1, c.prn2,
                                                 c.base2, c.bl2, c.corr),
                     c.expected);
  }
  // Only the active states are searched: state 7 is then gone.
  data_->activeStates = 7;
  EXPECT_EQ(filter_->GetStateCovariance(cov, s.data(), 5, 3, 0, -1, -1, -1, 0), 1e10);
  // Nor can a state beyond the matrix be read.
  data_->activeStates = 11;
  // The search still finds PRN 9 at state 9, but an 8 x 8 matrix ends at index 7, so the state
  // counts as missing.
  CMatrix small(8, 8);
  EXPECT_EQ(filter_->GetStateCovariance(small, s.data(), 9, 3, 0, -1, -1, -1, 0), 1e10);
}

TEST(PrnList, FindAndContainTable) {
  std::int32_t list[kMaxChannels] = {5, 12, 40, 0, 7};
  // The filler has to be non-zero, since a 0 entry ends the scan; with zeros here the 30 in the
  // last slot could not be reached.
  for (std::int32_t i = 5; i < kMaxChannels; ++i) list[i] = 9;
  list[kMaxChannels - 1] = 30;
  struct Case {
    const char* what;
    int prn, length, start, position;
  } cases[] = {
      {"first", 5, 3, 0, 0},
      {"relative to the start", 40, 3, 1, 1},
      {"before the start", 5, 3, 1, -1},
      {"beyond the length", 40, 2, 0, -1},
      {"after the 0 entry", 7, 24, 0, -1},
      {"scan from past the 0 entry", 7, 24, 4, 0},
      {"negative length scans 24", 30, -1, 4, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindPrnInList(c.prn, list, c.length, c.start), c.position);
    EXPECT_EQ(IsPrnInList(c.prn, list, c.length, c.start), c.position >= 0 ? 1 : 0);
  }
}

TEST_F(FilterSupport, BaselinePrnsAndTheirUnion) {
  // Baseline 1 lists 5, 40, 12 after its base 3; baseline 2 lists 12, 7
  // after its base 3.
  SetBaseline(data_->baselines[0], {{3, true}, {5, true}, {40, true}, {12, true}});
  SetBaseline(data_->baselines[1], {{3, true}, {12, true}, {7, true}});
  // The union over baselines can be longer than one baseline's list, so this has a slot for each
  // PRN, while positions needs no more than one baseline's channels.
  std::int32_t list[kPrnSlots] = {};
  std::int32_t positions[kMaxChannels] = {};
  // The last two arguments are a PRN to leave out (0 for none) and whether GLONASS satellites are
  // wanted. PRN 40 counts as GLONASS and is skipped here, but it keeps its place in the numbering:
  // 5, 40, 12 are positions 0, 1, 2, so 12 is reported at 2, not 1.
  ASSERT_EQ(GetBaselinePrns(data_->baselines[0], list, positions, 0, 0), 2);
  EXPECT_EQ(std::vector<int>(list, list + 2), (std::vector<int>{5, 12}));
  EXPECT_EQ(std::vector<int>(positions, positions + 2), (std::vector<int>{0, 2}));
  // The positions are optional: null leaves them out.
  ASSERT_EQ(GetBaselinePrns(data_->baselines[0], list, nullptr, 5, 1), 2);
  EXPECT_EQ(std::vector<int>(list, list + 2), (std::vector<int>{40, 12}));

  struct Case {
    const char* what;
    int leaveOut;
    std::uint32_t glonass;
    std::vector<int> expected;
  } cases[] = {
      {"GPS only, first-seen order", 0, 0, {5, 12, 7}},
      {"with GLONASS", 0, 1, {5, 40, 12, 7}},
      {"12 left out", 12, 0, {5, 7}},
  };
  // PRN 12 is on both baselines but appears once, at the place where baseline 1 first brings it; 7
  // follows from baseline 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t n = filter_->GetAllPrns(list, c.leaveOut, c.glonass);
    EXPECT_EQ(std::vector<int>(list, list + n), c.expected);
  }
  // A baseline with only its base satellite adds nothing.
  data_->baselines[0].satCount = 1;
  EXPECT_EQ(GetBaselinePrns(data_->baselines[0], list, nullptr, 0, 1), 0);
  const std::int32_t n = filter_->GetAllPrns(list, 0, 1);
  EXPECT_EQ(std::vector<int>(list, list + n), (std::vector<int>{12, 7}));
}

// Each valid baseline gives one double difference per satellite besides its base: 4 - 1 = 3 and 3
// - 1 = 2, together 5. The GLONASS satellite 40 is counted here.
TEST_F(FilterSupport, DoubleDifferencesOfTheValidBaselines) {
  EXPECT_EQ(filter_->CountDDObservations(), 0);
  SetBaseline(data_->baselines[0], {{3, true}, {5, true}, {40, true}, {12, true}});
  SetBaseline(data_->baselines[1], {{3, true}, {12, true}, {7, true}});
  EXPECT_EQ(filter_->CountDDObservations(), 5);
  data_->baselines[1].valid = 0;
  EXPECT_EQ(filter_->CountDDObservations(), 3);
}

TEST(SortPrnsByValue, ExchangeSortWithTies) {
  // Worked by hand through the exchange sort: ascending, i = 0 swaps with
  // j = 1 (1 < 3), i = 1 swaps with j = 3 (1 < 3); the tie of 3s ends up
  // reversed (3 before 1), which a stable sort would not do.
  struct Case {
    const char* what;
    std::uint32_t descending;
    std::vector<int> prns;
    std::vector<double> values;
  } cases[] = {
      {"ascending", 0, {2, 4, 3, 1}, {1, 1, 3, 3}},
      {"descending", 1, {1, 3, 2, 4}, {3, 3, 1, 1}},
  };
  // Descending, from values 3, 1, 3, 1: i = 0 finds nothing larger, i = 1 swaps with j = 2, and
  // the last two are equal and stay, giving 1, 3, 2, 4. Equal values must not be exchanged, or the
  // order of the ties would differ from the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t prns[4] = {1, 2, 3, 4};
    double values[4] = {3, 1, 3, 1};
    SortPrnsByValue(prns, values, 4, c.descending);
    EXPECT_EQ(std::vector<int>(prns, prns + 4), c.prns);
    EXPECT_EQ(std::vector<double>(values, values + 4), c.values);
  }
  std::int32_t prns[3] = {7, 8, 9};
  double values[3] = {0.5, 2.25, -1.0};
  SortPrnsByValue(prns, values, 3, 1);
  EXPECT_EQ(std::vector<int>(prns, prns + 3), (std::vector<int>{8, 7, 9}));
}

// SubtractVector3 gives a - b twice, in the output array and as its return value, and both are
// checked. All numbers here are exact in binary, so plain equality is enough.
TEST(Vector3, SubtractSquareAndScaledDot) {
  const double a[3] = {1.5, -2.0, 4.0};
  const double b[3] = {0.5, 3.0, -1.0};
  double out[3];
  const std::array<double, 3> d = SubtractVector3(out, a, b);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{1.0, -5.0, 5.0}));
  EXPECT_EQ(d, (std::array<double, 3>{1.0, -5.0, 5.0}));
  SquareVector3(out, a);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{2.25, 4.0, 16.0}));
  // a . b = 0.75 - 6 - 4 = -9.25.
  EXPECT_EQ(ScaledDot3(a, 2.0, b), -18.5);
}

// The check answers 1 when the fixes are lost. A kinematic baseline needs three continuing
// ambiguities besides the base; the static cases answer 0 even with fewer. In ionosphere-free mode
// a slip on L2 ends an ambiguity as well, so the slip on PRN 9 leaves two of three.
TEST_F(FilterSupport, FixedAmbiguitiesTable) {
  BaselineData& bl = data_->baselines[0];
  struct Case {
    const char* what;
    std::vector<Sat> sats;
    std::uint32_t kinematic;
    bool ionoFree, l2SlipOn9;
    int expected;
  } cases[] = {
      {"three continue", {{3, true}, {5, true}, {7, true}, {9, true}}, 1, false, false, 0},
      {"two continue, kinematic",
       {{3, true}, {5, true}, {7, false}, {9, true}},
       1,
       false,
       false,
       1},
      {"two continue, static", {{3, true}, {5, true}, {7, false}, {9, true}}, 0, false, false, 0},
      {"a continuing base is no ambiguity",
       {{5, true}, {3, true}, {7, false}, {9, true}},
       1,
       false,
       false,
       1},
      {"an L2 slip does not count",
       {{3, true}, {5, true}, {7, true}, {9, true}},
       1,
       false,
       true,
       0},
      {"ionosphere-free: it does", {{3, true}, {5, true}, {7, true}, {9, true}}, 1, true, true, 1},
      {"base alone, kinematic", {{3, true}}, 1, false, false, 1},
      {"base alone, static", {{3, true}}, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSlots(bl);
    SetBaseline(bl, c.sats);
    // PRN 5 as the base was an ambiguity in the last epoch.
    bl.ddLast[5].ambiguity = 2.5;
    // This check reads the flag of the baseline, whereas the loss-of-lock tests set the flag of
    // the remote.
    bl.kinematic = c.kinematic;
    // Has to follow SetBaseline and ClearSlots, which would wipe the slip.
    if (c.l2SlipOn9) bl.dd[9].l2SlipCount = bl.ddLast[9].l2SlipCount + 1;
    // Written for every case, so the ionosphere-free setting does not carry over into the cases
    // after it.
    settings_.ionoModel = c.ionoFree ? static_cast<std::uint32_t>(kCfgIonoFree) : 0u;
    EXPECT_EQ(filter_->CheckFixedAmbiguities(&bl), c.expected);
  }
}

TEST_F(FilterSupport, FixedAmbiguitiesOfAllBaselines) {
  BaselineData& b1 = data_->baselines[0];
  BaselineData& b2 = data_->baselines[1];
  // No valid baseline: every one (none) has lost its ambiguities.
  EXPECT_EQ(filter_->CheckFixedAmbiguities(nullptr), 1);
  // Baseline 1 has no continuing ambiguity and baseline 2 has three. Over all baselines the answer
  // is 1 only if every valid one has lost its fixes, so the single good baseline holds it at 0.
  SetBaseline(b1, {{3, true}, {5, false}, {7, false}});
  SetBaseline(b2, {{3, true}, {5, true}, {7, true}, {9, true}});
  b1.kinematic = b2.kinematic = 1;
  EXPECT_EQ(filter_->CheckFixedAmbiguities(nullptr), 0);
  b2.valid = 0;  // only the valid baselines count
  EXPECT_EQ(filter_->CheckFixedAmbiguities(nullptr), 1);
}

// Two baselines of the remote, satellites and continuing flags per baseline.
struct LockCase {
  const char* what;
  std::vector<Sat> bl1, bl2;
  std::uint32_t remoteKinematic;
  std::int32_t kinematicEpochs;
  std::int32_t processed;
  double resetAgo;     // s before the epoch of the last filter reset
  double youngestAge;  // s, smallest ambiguity age of the non-base satellites
  int expected;
  int lossCount;  // raised or not
};

TEST_F(FilterSupport, LossOfLockTable) {
  // In each list the first satellite is the base; the names count the continuing ones among the
  // other four.
  const std::vector<Sat> four = {{3, true}, {5, true}, {7, true}, {9, true}, {11, true}};
  const std::vector<Sat> one = {{3, true}, {5, true}, {7, false}, {9, false}, {11, false}};
  const std::vector<Sat> three = {{3, true}, {5, true}, {7, true}, {9, true}, {11, false}};
  // Lock needs an average of three continuing satellites per baseline, in integer division: (4 +
  // 3) / 2 = 3 still holds. Both time limits are inclusive: a reset 4 intervals ago or an
  // ambiguity 3 intervals old gives 1, half an interval more gives 0. These answers, like the one
  // before the first processed epoch, leave the loss counter alone. A remote that was never
  // kinematic raises the counter but still answers 0, and a static one ignores a fresh reset or
  // young ambiguity.
  const LockCase cases[] = {
      // Average (4 + 1) / 2 = 2 in integers.
      {"kinematic 4 and 1", four, one, 1, 0, 5, 1000, 100, 1, 1},
      {"kinematic 4 and 3", four, three, 1, 0, 5, 1000, 100, 0, 0},
      {"before the first processed epoch", four, three, 1, 0, 0, 1000, 100, 1, 0},
      {"reset 4 intervals ago", four, three, 1, 0, 5, 4, 100, 1, 0},
      {"reset 4.5 intervals ago", four, three, 1, 0, 5, 4.5, 100, 0, 0},
      {"an ambiguity 3 intervals old", four, three, 1, 0, 5, 1000, 3, 1, 0},
      {"an ambiguity 3.5 intervals old", four, three, 1, 0, 5, 1000, 3.5, 0, 0},
      {"static, never kinematic", four, one, 0, 0, 5, 1000, 100, 0, 1},
      {"static after kinematic epochs", four, one, 0, 2, 5, 1000, 100, 1, 1},
      {"static after kinematic epochs, lock kept", four, three, 0, 2, 5, 1000, 100, 0, 0},
      {"static, reset just now", four, three, 0, 2, 5, 0, 0, 0, 0},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int b = 0; b < 2; ++b) {
      BaselineData& bl = data_->baselines[b];
      ClearSlots(bl);
      SetBaseline(bl, b == 0 ? c.bl1 : c.bl2);
      // Starts at 1 to leave the base at age 0: the base has no ambiguity, and its zero age must
      // not count as a young one.
      for (int k = 1; k < bl.satCount; ++k) bl.dd[bl.prns[k]].fixedAge = 100.0;
    }
    // After the loop, which would otherwise set it back to 100. PRN 9 of the second baseline is
    // the one satellite made young, so a single one is enough to trigger the age limit.
    data_->baselines[1].dd[9].fixedAge = c.youngestAge;
    data_->remotes[0].kinematic = c.remoteKinematic;
    data_->remotes[0].kinematicCount = c.kinematicEpochs;
    data_->epochsProcessed = c.processed;
    data_->epochTime = 200000.0;
    FilterTestAccess::Repair(*filter_).lastResetTime = 200000.0 - c.resetAgo;
    // A start other than 0 shows that the counter is added to and not overwritten.
    data_->lossOfLockEpochs = 7;
    EXPECT_EQ(filter_->CheckLossOfLock(0), c.expected);
    // Both baselines share the one remote: its count is added per baseline.
    EXPECT_EQ(data_->lossOfLockEpochs, 7 + c.lossCount);
  }
  EXPECT_TRUE(g_messages.empty());
}

// The argument of CheckLossOfLock switches the message on; the return value is the same with 0 and
// 1. One continuing satellite is below the three needed, and the invalid second baseline takes no
// part in the average.
TEST_F(FilterSupport, LossOfLockReportAndReverseInterval) {
  SetBaseline(data_->baselines[0], {{3, true}, {5, true}, {7, false}});
  data_->baselines[1].valid = 0;
  data_->baselines[0].dd[5].fixedAge = 100.0;
  data_->baselines[0].dd[7].fixedAge = 100.0;
  data_->remotes[0].kinematic = 1;
  data_->epochTime = 1000.0;
  // 7.5 s before the epoch: outside 4 intervals at 1 s, so the first losses come from the
  // satellites, but inside the 8 s that 2 s data allow further down.
  FilterTestAccess::Repair(*filter_).lastResetTime = 992.5;
  // Before the first processed epoch nothing is reported.
  EXPECT_EQ(filter_->CheckLossOfLock(1), 1);
  EXPECT_TRUE(g_messages.empty());
  data_->epochsProcessed = 3;
  EXPECT_EQ(filter_->CheckLossOfLock(0), 1);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(filter_->CheckLossOfLock(1), 1);
  EXPECT_EQ(g_messages,
            std::vector<std::string>{"Epoch with less than 4 good satellites--loss of lock"});
  // A reverse run's negative interval: its magnitude, 2 s: the reset 7.5 s
  // ago is within 4 intervals.
  settings_.dataInterval = -2.0;
  SetBaseline(data_->baselines[0], {{3, true}, {5, true}, {7, true}, {9, true}});
  // PRN 9 is new in the list and would have age 0, which is within 3 intervals and would give 1
  // whatever the reset time. At age 100 the reset decides alone: 7.5 s is inside 8 s, 8.5 s is
  // not.
  data_->baselines[0].dd[9].fixedAge = 100.0;
  EXPECT_EQ(filter_->CheckLossOfLock(0), 1);
  FilterTestAccess::Repair(*filter_).lastResetTime = 991.5;
  EXPECT_EQ(filter_->CheckLossOfLock(0), 0);
  // Across the week: a reset 2 s before its end is 3 s before 1.0 s.
  data_->epochTime = 1.0;
  // The difference has to be wrapped at 604800 s: 2 s to the end of the week and 1 s after it.
  // Unwrapped it would be 604797 s in size and the reset would seem long past.
  FilterTestAccess::Repair(*filter_).lastResetTime = 604798.0;
  EXPECT_EQ(filter_->CheckLossOfLock(0), 1);
}

TEST_F(FilterSupport, LossOfLockCountsContinuingAcrossL2Slips) {
  // Ionosphere-free mode: the L2 slips of 5 and 7 lose their fixes but not
  // the lock.
  settings_.ionoModel = static_cast<std::uint32_t>(kCfgIonoFree);
  BaselineData& bl = data_->baselines[0];
  // All three ambiguities continue on L1, which is what the lock is judged by; for the fixes PRN 9
  // alone is left, below the three a kinematic baseline needs.
  SetBaseline(bl, {{3, true}, {5, true}, {7, true}, {9, true}});
  data_->baselines[1].valid = 0;
  for (int prn : {5, 7, 9}) bl.dd[prn].fixedAge = 100.0;
  bl.dd[5].l2SlipCount = bl.dd[7].l2SlipCount = 1;
  // Both flags are needed: the fix check goes by the baseline's, the lock check by the remote's.
  bl.kinematic = 1;
  data_->remotes[0].kinematic = 1;
  data_->epochsProcessed = 3;
  data_->epochTime = 5000.0;
  EXPECT_EQ(filter_->CheckFixedAmbiguities(&bl), 1);
  EXPECT_EQ(filter_->CheckLossOfLock(0), 0);
}

// The age grows by the size of the time step, wrapped at the week, whichever way time runs: 604799
// to 1 and 1 to 604799 are both 2 s, so 10 becomes 12. A step of 45 s or more, or a slip, starts
// it again at 0; 44.5 s still adds up to 54.5.
TEST_F(FilterSupport, AmbiguityAgeTable) {
  BaselineData& bl = data_->baselines[0];
  struct Case {
    const char* what;
    double lastStamp, epochTime;
    bool continuing;
    double expected;  // s, age of PRN 5 (its last age 10 s)
  } cases[] = {
      {"one second on", 1000.0, 1001.0, true, 11.0},
      {"across the week end: 604799 to 1 is 2 s", 604799.0, 1.0, true, 12.0},
      {"back across the week in a reverse run", 1.0, 604799.0, true, 12.0},
      {"reverse run: |dt|", 1001.0, 1000.0, true, 11.0},
      {"a gap of 44.5 s", 1000.0, 1044.5, true, 54.5},
      {"a gap of 45 s restarts the age", 1000.0, 1045.0, true, 0.0},
      {"slipped", 1000.0, 1001.0, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSlots(bl);
    SetBaseline(bl, {{3, true}, {5, c.continuing}});
    // The base gets the same history as PRN 5, so its age of 0 comes from being the base. The 99
    // in the current epoch is an answer no case expects, so a slot left unwritten shows up.
    for (int prn : {3, 5}) {
      bl.ddLast[prn].ageStamp = c.lastStamp;
      bl.ddLast[prn].fixedAge = 10.0;
      bl.dd[prn].fixedAge = 99.0;
    }
    data_->epochTime = c.epochTime;
    filter_->UpdateAmbiguityAge(&bl);
    EXPECT_EQ(bl.dd[5].fixedAge, c.expected);
    EXPECT_EQ(bl.dd[5].ageStamp, c.epochTime);
    // The base holds no ambiguity: age 0, stamped all the same.
    EXPECT_EQ(bl.dd[3].fixedAge, 0.0);
    EXPECT_EQ(bl.dd[3].ageStamp, c.epochTime);
  }
}

TEST_F(FilterSupport, AmbiguityAgeOfEveryBaseline) {
  for (int b = 0; b < 2; ++b) {
    BaselineData& bl = data_->baselines[b];
    // PRN 7 continues on the first baseline and has slipped on the second, so the same satellite
    // must be aged separately for each: 20 + 5 = 25 on one, 0 on the other, with the stamp moved
    // to 305 on both.
    SetBaseline(bl, {{3, true}, {5, true}, {7, b == 0}});
    for (int prn : {3, 5, 7}) {
      bl.ddLast[prn].ageStamp = 300.0;
      bl.ddLast[prn].fixedAge = 20.0;
    }
  }
  data_->baselines[1].valid = 0;  // every baseline, valid or not
  data_->epochTime = 305.0;
  filter_->UpdateAmbiguityAge(nullptr);
  EXPECT_EQ(data_->baselines[0].dd[5].fixedAge, 25.0);
  EXPECT_EQ(data_->baselines[0].dd[7].fixedAge, 25.0);
  EXPECT_EQ(data_->baselines[1].dd[5].fixedAge, 25.0);
  EXPECT_EQ(data_->baselines[1].dd[7].fixedAge, 0.0);
  EXPECT_EQ(data_->baselines[1].dd[7].ageStamp, 305.0);
}

// Runs the checks on the filter and data set that an EngineContext owns, without the fixture, so
// the test binds the two itself and frees the arrays at its end while the context still lives.
TEST(FilterSupportOperations, OverEveryBaseline) {
  auto ctx = std::make_unique<EngineContext>(nullptr);
  std::uint32_t words[kMaxBaselines];
  const std::int32_t count = BuildBaselineList(2, 1, words);
  ASSERT_EQ(AllocDataArrays(ctx->dataSet, 2, 1, count, words), 0);
  ctx->settings.dataInterval = 1.0;  // s
  ctx->filter.SetData(&ctx->dataSet);
  BaselineData& b1 = ctx->dataSet.baselines[0];
  BaselineData& b2 = ctx->dataSet.baselines[1];
  SetBaseline(b1, {{3, true}, {5, false}, {7, false}});
  SetBaseline(b2, {{3, true}, {5, true}, {7, true}, {9, true}});
  b1.kinematic = b2.kinematic = 1;
  ctx->dataSet.remotes[0].kinematic = 1;
  ctx->dataSet.epochsProcessed = 2;
  ctx->dataSet.epochTime = 100.0;
  // Over all baselines: baseline 2 keeps its ambiguities.
  EXPECT_EQ(ctx->filter.CheckFixedAmbiguities(nullptr), 0);
  b2.valid = 0;
  EXPECT_EQ(ctx->filter.CheckFixedAmbiguities(nullptr), 1);
  // Baseline 1 alone: no continuing ambiguity, a loss of lock.
  EXPECT_EQ(ctx->filter.CheckLossOfLock(0), 1);
  // One call raises the counter by one, from the 0 of a new data set.
  EXPECT_EQ(ctx->dataSet.lossOfLockEpochs, 1);
  FreeDataArrays(ctx->dataSet);
}

}  // namespace
