// The first pass and the RMS pass of the fixed-static solution on
// simulated static sets (fixed_sim_session.h), single and dual frequency,
// 3 seeds each. After the integer search at the first usable epoch (on
// dual frequency the widelane search and its conversion to L1 over the
// epochs after it) and the least squares over every static epoch, the
// truth's integers are among the candidates and their candidate stands
// within two millimetres of the remote's true antenna point; the RMS pass
// then gives it the RMS of a double difference of the carrier noise.
// Also: an L2 slip that restarts the conversion, epochs without L2 before
// the search, no L2 at all, and where the rewind stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "legacy/static/fixed_solution.h"
#include "tests/legacy/filter/message_capture.h"
#include "tests/legacy/static/fixed_sim_session.h"

namespace legacy_test {
namespace {

constexpr int kSeeds = 3;
constexpr double kPositionTol = 0.002;  // m, 2 mm carrier over 20 minutes
// A double difference of four 2 mm carriers has a sigma of 4 mm, and the
// RMS of some 8000 of them, less three unknowns, is that to within a few
// per cent.
constexpr double kDdSigma = 0.004;  // m
constexpr double kRmsTol = 0.0004;  // m

void RunSeed(int seed, std::int32_t dual) {
  FixedSimSession session(seed, dual != 0);
  ASSERT_EQ(session.error, "");
  EXPECT_GE(session.epochs, 1190);
  LegacyContext& c = session.c();
  const static_data_set& data_set = c.fixed.data_set;
  ASSERT_EQ(data_set.has_data, 1);
  EXPECT_EQ(data_set.sat_count, static_cast<std::int32_t>(otf_sim::kGps));
  MessageCapture log(c);

  ASSERT_EQ(session.StandAtTheFirstStaticEpoch(), 0) << GetLastErrorText();
  ASSERT_EQ(fixed_first_pass(c, dual), 0) << GetLastErrorText();
  EXPECT_EQ(c.fixed.first_pass, 1);
  EXPECT_GT(c.fixed.continuous.last_time, c.fixed.continuous.first_time);
  EXPECT_EQ(c.otf.searched_count, static_cast<std::int32_t>(otf_sim::kGps) - 1);
  if (dual != 0) {
    EXPECT_EQ(c.settings.l2_noise, 0);  // 3 km: the normal model
    // Every epoch from the search's on went into the means: the range's
    // epochs (its end excluded) but the first, which only stands the files
    // at the data set.
    char found_text[128];
    std::snprintf(found_text, sizeof found_text,
                  "  Found %d out of %d epochs for converting dual frequency ambiguities",
                  data_set.epoch_count - 1, data_set.epoch_count);
    EXPECT_EQ(log.Count(found_text), 1);
  }
  const int found = session.TruthEntry();
  ASSERT_GE(found, 0) << c.tables.qs_count << " candidates";
  EXPECT_LT(session.Error(c.tables.qs_table.get()[found].pos), kPositionTol);

  ASSERT_EQ(fixed_rms_pass(c, dual), 0) << GetLastErrorText();
  EXPECT_NEAR(c.tables.qs_table.get()[found].rms, kDdSigma, kRmsTol);
}

TEST(FixedPassesSim, TheTruthsCandidateStandsAtTheTruthAfterTheFirstPass) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    RunSeed(seed, 0);
  }
}

// Dual frequency at 3 km keeps the normal L2 noise model.
TEST(FixedPassesSim, TheWidelaneConversionGivesTheTruthsL1Integers) {
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    RunSeed(seed, 1);
  }
}

// An L2 slip of 3 cycles on a searched satellite 100 s into the set: the
// conversion has averaged too few epochs to stop there, so it starts again
// with a new widelane search at that epoch and averages from there on;
// FIX_REFINE ranks the new candidates by distance again.
TEST(FixedPassesSim, AnEarlyL2SlipRestartsTheConversion) {
  FixedSimSession session(1, true, [](const std::vector<int>& kept) {
    return "slip = r " + std::to_string(kept.back()) + " L2 100 3 keep\n";
  });
  ASSERT_EQ(session.error, "");
  LegacyContext& c = session.c();
  c.settings.verbose = 1;
  c.settings.fix_refine = 1;
  MessageCapture log(c);
  ASSERT_EQ(session.StandAtTheFirstStaticEpoch(), 0) << GetLastErrorText();
  ASSERT_EQ(fixed_first_pass(c, 1), 0) << GetLastErrorText();
  EXPECT_EQ(log.Count("  Restarting DF->SF conversion"), 1);
  // Averaged from the slip's epoch to the end of the range (end excluded).
  const static_data_set& data_set = c.fixed.data_set;
  const std::int64_t start =
      std::llround(data_set.start - session.set.result.truth.first_epoch.sow);
  char found_text[128];
  std::snprintf(found_text, sizeof found_text,
                "  Found %d out of %d epochs for converting dual frequency ambiguities",
                static_cast<int>(start + data_set.epoch_count - 100), data_set.epoch_count);
  EXPECT_EQ(log.Count(found_text), 1);
  const int found = session.TruthEntry();
  ASSERT_GE(found, 0) << c.tables.qs_count << " candidates";
  EXPECT_LT(session.Error(c.tables.qs_table.get()[found].pos), kPositionTol);
}

// The rewind stands at the first epoch of the data set, or without one at
// the first static epoch of the files, its channels counted afresh.
TEST(FixedPassesSim, RewindStandsAtTheFirstStaticEpoch) {
  FixedSimSession session(1, false);
  ASSERT_EQ(session.error, "");
  LegacyContext& c = session.c();
  const static_data_set& data_set = c.fixed.data_set;
  const double t0 = session.set.result.truth.first_epoch.sow;
  ASSERT_GT(data_set.start, t0);  // the range lost two intervals at its start
  ASSERT_EQ(rewind_static_data(c, nullptr), 0) << GetLastErrorText();
  EXPECT_EQ(c.lists.epoch_time, t0);
  EXPECT_EQ(c.fixed.static_epochs, 1);
  EXPECT_GE(c.lists.state_count, 4);
  // The state lists as a pass without the set may leave them, another
  // satellite first: the rewind stands with the set's list and base.
  std::uint32_t* list = c.lists.dd_prn_list;
  const int other = list[0] == data_set.prns[0] ? 1 : 0;
  std::swap(list[0], list[other]);
  std::copy(list, list + kListSize, c.lists.prev_dd_prn_list);
  ASSERT_EQ(rewind_static_data(c, &data_set), 0) << GetLastErrorText();
  EXPECT_EQ(c.lists.epoch_time, data_set.start);
  EXPECT_EQ(c.fixed.static_epochs, 1);
  EXPECT_EQ(c.lists.state_count, data_set.sat_count);
  EXPECT_EQ(c.lists.dd_prn_list[0], data_set.prns[0]);
}

// No L2 at the remote on any satellite: every epoch's base lacks it, the
// dual-frequency search never runs and the first pass gives up.
TEST(FixedPassesSim, NoL2OnTheBaseEndsTheDualFrequencyFirstPass) {
  FixedSimSession session(1, true, [](const std::vector<int>& kept) {
    std::string lines;
    for (int prn : kept) lines += "nol2 = r " + std::to_string(prn) + " 0 1199\n";
    return lines;
  });
  ASSERT_EQ(session.error, "");
  LegacyContext& c = session.c();
  MessageCapture log(c);
  ASSERT_EQ(session.StandAtTheFirstStaticEpoch(), 0) << GetLastErrorText();
  EXPECT_EQ(fixed_first_pass(c, 1), 1);
  EXPECT_EQ(c.fixed.first_pass, 0);
  EXPECT_EQ(log.Count("  Not enough dual frequency data available.  Try single frequency"), 1);
  EXPECT_EQ(log.CountStarting("  Skipped "), 0);
}

// No L2 at the remote over the first minute: the epochs until it comes
// back are skipped and counted, then the search runs and finds the truth.
TEST(FixedPassesSim, EpochsWithoutL2OnTheBaseAreSkippedBeforeTheSearch) {
  FixedSimSession session(1, true, [](const std::vector<int>& kept) {
    std::string lines;
    for (int prn : kept) lines += "nol2 = r " + std::to_string(prn) + " 0 59\n";
    return lines;
  });
  ASSERT_EQ(session.error, "");
  LegacyContext& c = session.c();
  MessageCapture log(c);
  ASSERT_EQ(session.StandAtTheFirstStaticEpoch(), 0) << GetLastErrorText();
  ASSERT_EQ(fixed_first_pass(c, 1), 0) << GetLastErrorText();
  // From the second epoch of the range (the first only stands the files)
  // up to 59 s.
  const std::int64_t first =
      std::llround(c.fixed.data_set.start - session.set.result.truth.first_epoch.sow);
  char skipped[96];
  std::snprintf(skipped, sizeof skipped, "  Skipped %d epochs due to missing L2 phase values",
                static_cast<int>(59 - first));
  EXPECT_EQ(log.Count(skipped), 1);
  const int found = session.TruthEntry();
  ASSERT_GE(found, 0) << c.tables.qs_count << " candidates";
  EXPECT_LT(session.Error(c.tables.qs_table.get()[found].pos), kPositionTol);
}

}  // namespace
}  // namespace legacy_test
