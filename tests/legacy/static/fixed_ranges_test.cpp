// The fixed-static data set on hand-made tracks: the common range of two
// tracks (across the week end too), the choice of the static data set from
// a track list, the L2 noise model of the run and the data set's log line.
// Every expected number is worked out by hand from the tracks given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gnss/core/last_error.h"
#include "legacy/static/fixed_init.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/session/legacy_session_support.h"

namespace {

using legacy_test::MessageCapture;
using legacy_test::NewContext;

// A stored track of `prn` against `base` over first..last (processing
// order) with one epoch per second.
track_rec Track(int prn, int base, double first, double last) {
  track_rec t{};
  t.prn = static_cast<std::int8_t>(prn);
  t.base = static_cast<std::int8_t>(base);
  t.status = kTrackUsed;
  t.first_time = first;
  t.last_time = last;
  t.earlier = first < last ? first : last;
  t.later = first < last ? last : first;
  double span = t.later - t.earlier;
  if (span > 300000.0) {
    // Across the week end the later end in time is the one in the new week.
    std::swap(t.earlier, t.later);
    span = 604800.0 - span;
    t.week_cross = 1;
  }
  t.span = span;
  t.epochs = static_cast<std::int32_t>(span) + 1;
  return t;
}

struct OverlapCase {
  const char* name;
  track_rec a, b;
  std::int32_t overlaps;
  double start, end, span;  // s
  std::int32_t epochs;
};

TEST(TrackOverlap, CommonRangesOfTrackPairs) {
  // Epoch counts: span x epochs(a) / span(a), truncated (1001 epochs over
  // 1000 s, 201 over 200 s).
  const OverlapCase cases[] = {
      {"forward", Track(3, 5, 1000, 2000), Track(7, 5, 1500, 3000), 1, 1500, 2000, 500, 500},
      {"inside", Track(3, 5, 1000, 2000), Track(7, 5, 1200, 1300), 1, 1200, 1300, 100, 100},
      {"apart", Track(3, 5, 1000, 2000), Track(7, 5, 2001, 3000), 0, 0, 0, 0, 0},
      {"touching", Track(3, 5, 1000, 2000), Track(7, 5, 2000, 3000), 1, 2000, 2000, 0, 0},
      // Reverse processing: the range in processing order, later end first.
      {"reverse", Track(3, 5, 2000, 1000), Track(7, 5, 3000, 1500), 1, 2000, 1500, 500, 500},
      // 604700 s to 100 s of the next week: 200 s long.
      {"crossing, new week", Track(3, 5, 604700, 100), Track(7, 5, 50, 500), 1, 50, 100, 50, 50},
      {"crossing, old week", Track(3, 5, 604700, 100), Track(7, 5, 604600, 604750), 1, 604700,
       604750, 50, 50},
      {"both crossing", Track(3, 5, 604700, 100), Track(7, 5, 604750, 300), 1, 604750, 100, 150,
       150},
      {"reverse crossing", Track(3, 5, 100, 604700), Track(7, 5, 300, 604750), 1, 100, 604750, 150,
       150},
      // Old week's end and new week's start, no crossing track: no overlap.
      {"two weeks", Track(3, 5, 604000, 604700), Track(7, 5, 10, 500), 0, 0, 0, 0, 0},
  };
  for (const OverlapCase& k : cases) {
    SCOPED_TRACE(k.name);
    static_data_set range{};
    ASSERT_EQ(track_overlap(&k.a, &k.b, &range), k.overlaps);
    if (k.overlaps == 0) continue;
    EXPECT_EQ(range.has_data, 1);
    EXPECT_DOUBLE_EQ(range.start, k.start);
    EXPECT_DOUBLE_EQ(range.end, k.end);
    EXPECT_DOUBLE_EQ(range.span, k.span);
    EXPECT_EQ(range.epoch_count, k.epochs);
  }
}

// A context with a summary file to read back.
class SegmentsTest : public ::testing::Test {
 protected:
  SegmentsTest() : owned_(NewContext()), c(*owned_), messages_(c) {
    c.summary.file.reset(std::tmpfile());
    c.settings.interval[0] = c.settings.interval[1] = 1.0f;
    c.lists.epoch_time = 1000.0;  // messages of an epoch pass
  }

  std::int32_t Find(std::vector<track_rec> tracks) {
    tracks_ = std::move(tracks);
    list_.count = static_cast<std::int32_t>(tracks_.size());
    list_.capacity = list_.count;
    list_.tracks = tracks_.data();
    set = static_data_set{};
    return find_static_segments(c, &list_, &set, c.summary.file.get());
  }

  std::string Summary() const {
    std::FILE* f = c.summary.file.get();
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
  }

  void ExpectSet(std::int32_t sats, double start, double end, double span,
                 const std::vector<std::uint32_t>& prns) const {
    EXPECT_EQ(set.has_data, 1);
    EXPECT_EQ(set.sat_count, sats);
    EXPECT_DOUBLE_EQ(set.start, start);
    EXPECT_DOUBLE_EQ(set.end, end);
    EXPECT_DOUBLE_EQ(set.span, span);
    std::vector<std::uint32_t> got;
    for (int i = 0; i < kListEntries && set.prns[i] != 0; ++i) got.push_back(set.prns[i]);
    EXPECT_EQ(got, prns);
  }

  std::unique_ptr<LegacyContext> owned_;
  LegacyContext& c;
  MessageCapture messages_;
  static_data_set set{};

 private:
  std::vector<track_rec> tracks_;
  track_list list_{};
};

constexpr const char* kHeader =
    "\n\nLIST OF CONTINUOUS SEGMENTS WITH NO LOSS OF LOCK\nNSATS  SPAN     START      END BASE "
    "SATELLITES...\n";

TEST_F(SegmentsTest, SevenOverTheWholeSpanOutweighEightOverPartOfIt) {
  // Base 5; six satellites 1003-2199 s, one that sets at 1719 s. Seven over
  // 1196 s weigh 5 x 1196 / 2 = 2990, all eight over 716 s 6 x 716 / 2 =
  // 2148. The set loses 2 s at its start and 1 s at its end: 1005-2198 s,
  // 1193 s, 1193 epochs (1193 x 1197 / 1196 truncated).
  std::vector<track_rec> tracks;
  for (int prn : {1, 2, 3, 4, 6, 7}) tracks.push_back(Track(prn, 5, 1003, 2199));
  tracks.push_back(Track(8, 5, 1003, 1719));
  ASSERT_EQ(Find(tracks), 0);
  ExpectSet(7, 1005, 2198, 1193, {5, 1, 2, 3, 4, 6, 7});
  EXPECT_DOUBLE_EQ(set.weight, 2990.0);
  EXPECT_EQ(set.epoch_count, 1193);
  EXPECT_EQ(Summary(), std::string(kHeader) +
                           "\nBEST:\n7    1193.0    1005.0   2198.0  5    1  2  3  4  6  7\n");
}

TEST_F(SegmentsTest, ReverseRunTrimsOneAtItsStartAndTwoAtItsEnd) {
  c.settings.reverse = 1;
  c.settings.interval[0] = c.settings.interval[1] = -1.0f;
  std::vector<track_rec> tracks;
  for (int prn : {1, 2, 3, 4}) tracks.push_back(Track(prn, 5, 2199, 1003));
  ASSERT_EQ(Find(tracks), 0);
  // Earlier end 1003 + 2 s, later end 2199 - 1 s, in processing order.
  ExpectSet(5, 2198, 1005, 1193, {5, 1, 2, 3, 4});
}

struct WalkCase {
  const char* name;
  double long_span, short_span;  // s: three tracks over the first, two over the second
  std::int32_t sats;             // the chosen set
  double end;                    // s, after the trimming
};

TEST_F(SegmentsTest, HeavierRangesTakeOverByTheLengthRules) {
  // Base 5; PRNs 1-3 from 1000 s over the long span, PRNs 4 and 6 over the
  // short one. Four satellites weigh 2 x long / 2, six 4 x short / 2: six
  // take over when heavier and the four span at most 900 s or the six at
  // least 600 s.
  const WalkCase cases[] = {
      {"1000 s stays against 599 s", 1000, 599, 4, 1999},
      {"600 s takes over from 1000 s", 1000, 600, 6, 1599},
      {"anything heavier takes over from 900 s", 900, 500, 6, 1499},
  };
  for (const WalkCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<track_rec> tracks;
    for (int prn : {1, 2, 3}) tracks.push_back(Track(prn, 5, 1000, 1000 + k.long_span));
    for (int prn : {4, 6}) tracks.push_back(Track(prn, 5, 1000, 1000 + k.short_span));
    ASSERT_EQ(Find(tracks), 0);
    EXPECT_EQ(set.sat_count, k.sats);
    EXPECT_DOUBLE_EQ(set.start, 1002.0);
    EXPECT_DOUBLE_EQ(set.end, k.end);
  }
}

TEST_F(SegmentsTest, BelowOneHundredSecondsARangeWeighsItsSpan) {
  // Four and five satellites over the same span: below 100 s both weigh the
  // span and the first stays; at 100 s five weigh 150 against 100. Neither
  // is trimmed (at most 300 s).
  for (const double span : {99.0, 100.0}) {
    SCOPED_TRACE(span);
    std::vector<track_rec> tracks;
    for (int prn : {1, 2, 3, 4}) tracks.push_back(Track(prn, 5, 1000, 1000 + span));
    ASSERT_EQ(Find(tracks), 0);
    EXPECT_EQ(set.sat_count, span < 100.0 ? 4 : 5);
    EXPECT_DOUBLE_EQ(set.weight, span < 100.0 ? span : 150.0);
    EXPECT_DOUBLE_EQ(set.start, 1000.0);
    EXPECT_DOUBLE_EQ(set.end, 1000.0 + span);
  }
}

TEST_F(SegmentsTest, AtMostEightSatellitesAndTheirMessage) {
  std::vector<track_rec> tracks;
  for (int prn : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11}) tracks.push_back(Track(prn, 5, 1000, 2000));
  ASSERT_EQ(Find(tracks), 0);
  ExpectSet(8, 1002, 1999, 997, {5, 1, 2, 3, 4, 6, 7, 8});
  EXPECT_EQ(
      messages_.Count("  Only 8 satellites used for continuous solution--this improves speed"), 1);
}

TEST_F(SegmentsTest, TheBaseWithTheBetterRangeGivesTheSet) {
  // Base 5 holds four satellites over 400 s, base 9 three over 1000 s:
  // 1000 s of four satellites weigh more than 400 s of five.
  std::vector<track_rec> tracks;
  for (int prn : {1, 2, 3, 4}) tracks.push_back(Track(prn, 5, 1000, 1400));
  for (int prn : {12, 13, 14}) tracks.push_back(Track(prn, 9, 1000, 2000));
  ASSERT_EQ(Find(tracks), 0);
  ExpectSet(4, 1002, 1999, 997, {9, 12, 13, 14});
}

TEST_F(SegmentsTest, NoSetWithoutBasesOrCommonRanges) {
  EXPECT_EQ(Find({}), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No base satellites found in fixed solution");

  std::vector<track_rec> rejected = {Track(1, 5, 1000, 2000)};
  rejected[0].status = kTrackRejected;
  EXPECT_EQ(Find(rejected), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No base satellites found in fixed solution");

  // Two satellites beside the base, or three that never meet.
  EXPECT_EQ(Find({Track(1, 5, 1000, 2000), Track(2, 5, 1000, 2000)}), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No valid time range found for Fixed Solution");
  EXPECT_EQ(Find({Track(1, 5, 1000, 1500), Track(2, 5, 1000, 1500), Track(3, 5, 1600, 2000)}), 1);
  EXPECT_STREQ(GetLastErrorText(), "Error: No valid time range found for Fixed Solution");
  EXPECT_EQ(set.has_data, 0);
  EXPECT_NE(Summary().find("\nWarning: No best range\n"), std::string::npos);
}

TEST_F(SegmentsTest, VerboseListsEachNewRangeOfFourHundredSecondsOrMore) {
  // t1 = 1 meets 2 (whole), 3 (1000-1500) and 4 (whole): sorted 2, 4, 3.
  // After 3: four satellites 1000-1500 s (500 s). After 4: four satellites
  // 1000-2000 s, then five 1000-1500 s. t1 = 2 meets 3 and 4 (sorted 4, 3):
  // four over 1000-1500 s, listed as it differs from the kept 1000 s one.
  c.settings.verbose = 1;
  ASSERT_EQ(Find({Track(1, 5, 1000, 2000), Track(2, 5, 1000, 2000), Track(3, 5, 1000, 1500),
                  Track(4, 5, 1000, 2000)}),
            0);
  const std::string ranges = Summary().substr(std::string(kHeader).size());
  EXPECT_EQ(ranges.substr(0, ranges.find("\nBEST:")),
            " 4    500.0    1000.0   1500.0  5    1  2  3\n"
            " 4   1000.0    1000.0   2000.0  5    1  2  4\n"
            " 5    500.0    1000.0   1500.0  5    1  2  4  3\n"
            " 4    500.0    1000.0   1500.0  5    2  4  3\n");
}

TEST(FixedNoiseModel, AutoSwitchesToIonoBeyondTheDistance) {
  struct Case {
    std::int32_t use_l2, fix_l2_noise;
    double distance;  // m
    std::int32_t model;
    const char* line;  // the distance line, or null
  };
  // FIX_IONO_DIST 20 km throughout.
  const Case cases[] = {
      {1, 4, 20000.0, 0, "  Distance is 20.000 km, tolerance is 20.000 km"},
      {1, 4, 20001.0, 3, "  Distance is 20.001 km, tolerance is 20.000 km"},
      {1, 3, 1000.0, 3, nullptr},
      {1, 0, 90000.0, 0, nullptr},
      {0, 3, 90000.0, 0, nullptr},
      {0, 4, 90000.0, 0, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.distance);
    auto owned = NewContext();
    LegacyContext& c = *owned;
    MessageCapture messages(c);
    c.lists.epoch_time = 1000.0;
    c.settings.use_l2 = k.use_l2;
    c.settings.fix_l2_noise = k.fix_l2_noise;
    c.settings.fix_iono_dist = 20000.0;
    c.settings.l2_noise = 2;  // the KAR driver's working value before
    c.master.pos[0] = 4000000.0;
    c.remote.pos[0] = 4000000.0;
    c.remote.pos[1] = k.distance;
    choose_fixed_l2_noise(c);
    EXPECT_EQ(c.settings.l2_noise, k.model);
    if (k.line == nullptr) {
      EXPECT_TRUE(messages.All().empty());
      continue;
    }
    const std::vector<std::string> expected = {
        "  Detected Automatic ionospheric noise model, checking distance...", k.line,
        k.model == 3 ? "    Using Ionospheric Noise Model" : "    Using Normal Noise Model"};
    EXPECT_EQ(messages.All(), expected);
  }
}

TEST(StaticDataSetText, LogsTheSetOrSaysThereIsNone) {
  auto owned = NewContext();
  LegacyContext& c = *owned;
  MessageCapture messages(c);
  c.lists.epoch_time = 1000.0;
  static_data_set set{};
  print_static_data_set(c, &set);
  print_static_data_set(c, nullptr);
  set.has_data = 1;
  set.sat_count = 5;
  set.span = 1193.0;
  const std::uint32_t prns[] = {5, 1, 2, 3, 4};
  std::copy(std::begin(prns), std::end(prns), set.prns);
  print_static_data_set(c, &set);
  // A full list of 24 has no zero after it.
  for (int i = 0; i < kListEntries; ++i) set.prns[i] = static_cast<std::uint32_t>(i + 1);
  set.sat_count = kListEntries;
  print_static_data_set(c, &set);
  std::string all24 = "  Found 1193.0 seconds of 24 satellite data SV:";
  for (int i = 1; i <= kListEntries; ++i) all24.append(" ").append(std::to_string(i));
  const std::vector<std::string> expected = {
      "cannot print data with no cur set", "cannot print data with no cur set",
      "  Found 1193.0 seconds of 5 satellite data SV: 5 1 2 3 4", all24};
  EXPECT_EQ(messages.All(), expected);
}

}  // namespace
