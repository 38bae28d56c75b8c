// Automatic KAR end to end through the exports (InitializeGps,
// ProcessNextEpoch, CloseGps; host KAR word 1), held against the
// simulator's truth: a remote driving from its first epoch on a 30 m circle
// 3.2 km from the master, 10 GPS and 8 GLONASS satellites, carrier noise
// 2 mm, code 0.3 m, KAR_CUBE = 0.8 1.6, 20 seeds. Dual frequency fixes
// within 4 minutes and single frequency within 10, the restored integers
// are the truth's and the fixed epochs lie within a centimetre or two.
// Traps (noisy carriers; 12 km single frequency under a differential
// ionosphere) may fail their tests or not fix at all, but restore no wrong
// integer. With KAR engaged the epochs allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "gnss/core/last_error.h"
#include "tests/engine/session/kar_export_run.h"
#include "tools/simulator/sim_truth.h"

namespace {

using kar_test::KarRun;
using kar_test::KarSet;

constexpr const char kEngaged[] = "*** KAR engaged due to total loss of lock";
// The texts of a search that passed the driver's gates (verbose).
constexpr const char kDualSearch[] = "  Using HIGH L2 noise model at a distance of ";
constexpr const char kSingleSearch[] = "  Distance is ";
constexpr const char kPassed[] = "  KAR passed all tests, going back to engage fix";
constexpr const char kSuccess[] = "  KAR success!";
// The cube of the runs; VERBOSE for the restore's lines with the integers.
constexpr const char kKarLines[] = "KAR_CUBE = 0.8 1.6\nVERBOSE = ON\n";
// Every seed in an optimised build; the first five in Debug and sanitizer
// builds, which run the same checks some ten times slower.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr int kSeeds = 20;
#else
constexpr int kSeeds = 5;
#endif

constexpr std::int64_t kQualitySettling = 10;  // s after the first fixed epoch

// What a run shows of its KAR attempt, epochs counted from the set's first.
struct Outcome {
  std::vector<std::int64_t> engaged;  // "total loss of lock"
  std::int64_t firstSearch = -1;
  std::int64_t success = -1;  // the search epoch of the first success (its tests passed there;
                              // "KAR success!" itself comes at the re-read restore epoch)
  int successes = 0;
  std::string truth;                        // "" when every success restored the truth's integers
  int restored = 0;                         // integers restored by the first success
  int fixed = 0;                            // epochs whose last solution is fixed
  double horizontal = 0.0, vertical = 0.0;  // m, RMS over the fixed epochs
  double worstHorizontal = 0.0;             // m
  int offBy10cm = 0;                        // fixed epochs more than 10 cm off horizontally
  std::int32_t worstQuality = 0;       // largest quality code of the fixed epochs from 10 s after
                                       // the first (the drift of the first few is not yet known)
  int settling = 0;                    // fixed epochs before those with another quality than 1
  int firstGps = 0, firstGlonass = 0;  // satellites of the first solution
};

Outcome Evaluate(const sat_test::SimRun& set, const KarRun& run) {
  Outcome o;
  o.engaged = run.Times(kEngaged);
  std::vector<std::int64_t> searches = run.Times(kDualSearch);
  for (const std::int64_t k : run.Times(kSingleSearch)) searches.push_back(k);
  if (!searches.empty()) o.firstSearch = *std::min_element(searches.begin(), searches.end());
  // Each success against the truth, with the restore lines before it.
  const std::vector<std::int64_t> passed = run.Times(kPassed);
  const std::vector<std::int64_t> restoredAt = run.Times(kSuccess);
  for (const std::vector<kar_test::Restored>& integers : kar_test::RestoredBySuccess(run)) {
    const std::int64_t at = restoredAt[static_cast<std::size_t>(o.successes)];
    if (o.successes++ == 0) {
      // The passed tests of this success: the last before it in the log.
      for (const kar_test::Message& m : run.messages) {
        if (std::strncmp(m.text, kPassed, sizeof kPassed - 1) == 0) o.success = m.epoch;
        if (std::strncmp(m.text, kSuccess, sizeof kSuccess - 1) == 0) break;
      }
      o.restored = static_cast<int>(integers.size());
    }
    const std::string wrong = kar_test::CheckAgainstTruth(set, at, integers);
    if (wrong.empty()) continue;
    char item[32];
    std::snprintf(item, sizeof item, "at %ld: ", static_cast<long>(at));
    o.truth += item + wrong + "; ";
  }
  double h2 = 0.0, v2 = 0.0;
  std::int64_t firstFixed = -1;
  for (std::size_t k = 0; k < run.epochs.size(); ++k) {
    const kar_test::EpochSolution& e = run.epochs[k];
    if (!e.solved || !e.fixed) continue;
    ++o.fixed;
    const double h = e.east * e.east + e.north * e.north;
    h2 += h;
    v2 += e.up * e.up;
    o.worstHorizontal = std::max(o.worstHorizontal, std::sqrt(h));
    o.offBy10cm += std::sqrt(h) > 0.10 ? 1 : 0;
    if (firstFixed < 0) firstFixed = static_cast<std::int64_t>(k);
    if (static_cast<std::int64_t>(k) >= firstFixed + kQualitySettling)
      o.worstQuality = std::max(o.worstQuality, e.quality);
    else if (e.quality != 1)
      ++o.settling;
  }
  if (o.fixed > 0) {
    o.horizontal = std::sqrt(h2 / o.fixed);
    o.vertical = std::sqrt(v2 / o.fixed);
  }
  if (run.firstSolved >= 0) {
    const kar_test::EpochSolution& e = run.epochs[static_cast<std::size_t>(run.firstSolved)];
    o.firstGps = e.gps;
    o.firstGlonass = e.glonass;
  }
  return o;
}

void PrintOutcome(const char* title, int seed, const KarRun& run, const Outcome& o) {
  std::printf(
      "[ kar ] %s seed %2d: start %d end %d; engaged at %ld, first search %ld, success at %ld "
      "(%d), %d integers %s; %d fixed, RMS %.4f m horizontal %.4f m vertical, worst %.4f m "
      "(%d beyond 10 cm), "
      "quality <= %d (%d settling); first solution %d GPS %d GLONASS\n",
      title, seed, run.start, run.end, o.engaged.empty() ? -1L : static_cast<long>(o.engaged[0]),
      static_cast<long>(o.firstSearch), static_cast<long>(o.success), o.successes, o.restored,
      o.success < 0 ? "-" : (o.truth.empty() ? "true" : o.truth.c_str()), o.fixed, o.horizontal,
      o.vertical, o.worstHorizontal, o.offBy10cm, o.worstQuality, o.settling, o.firstGps,
      o.firstGlonass);
}

// A run of a set with automatic KAR and the cube line, evaluated and
// printed.
Outcome RunSeed(const sat_test::SimRun& set, bool dual, const char* name, int seed, KarRun* run) {
  kar_test::RunOptions options;
  options.dual = dual;
  options.cfgExtra = kKarLines;
  *run = kar_test::RunKar(set, options);
  const Outcome o = Evaluate(set, *run);
  PrintOutcome(name, seed, *run, o);
  return o;
}

// --- The float runs the KAR cases stand on (KAR off) ---

// The harness against the truth with KAR off: the first solution's sky is
// the one chosen for the seed, every epoch solves, the float comes within
// 10 cm after 3 minutes, and the truth forms a DD integer for every GPS
// satellite of the solution.
TEST(KarHarness, FloatRunsOfTheSetsSolveEveryEpochNearTheTruth) {
  for (const bool dual : {true, false}) {
    SCOPED_TRACE(dual ? "dual" : "single");
    auto set = std::make_unique<sat_test::SimRun>();
    ASSERT_EQ(kar_test::MakeSet(kar_test::SeedSet(1, 300), set.get()), "");
    kar_test::RunOptions options;
    options.dual = dual;
    options.karMode = 0;
    const KarRun run = kar_test::RunKar(*set, options);
    ASSERT_EQ(run.start, 0) << run.error;
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
    EXPECT_TRUE(run.Times(kEngaged).empty());
    const Outcome o = Evaluate(*set, run);
    EXPECT_EQ(o.firstGps, 10);
    EXPECT_EQ(o.firstGlonass, 8);
    int solved = 0;
    double worst = 0.0;
    for (std::size_t k = 0; k < run.epochs.size(); ++k) {
      const kar_test::EpochSolution& e = run.epochs[k];
      if (!e.solved) continue;
      ++solved;
      EXPECT_FALSE(e.fixed) << k;
      if (k >= 180)
        worst = std::max(worst, std::sqrt(e.east * e.east + e.north * e.north + e.up * e.up));
    }
    EXPECT_EQ(solved, 300);  // every epoch after the first
    EXPECT_LT(worst, 0.10);
    const kar_test::EpochSolution& last = run.epochs.back();
    int formed = 0;
    for (int prn = 1; prn <= 32; ++prn) {
      std::int64_t sd = 0;
      formed += kar_test::TruthSd(*set, prn, 299, &sd) ? 1 : 0;
    }
    EXPECT_GE(formed, last.gps);
    std::printf("[ kar ] float %s: %d solved, largest 3D error after 3 min %.4f m\n",
                dual ? "dual" : "single", solved, worst);
  }
}

// --- Automatic KAR on the 3 km sets ---

constexpr double kHorizontalRms = 0.01;  // m, fixed epochs
constexpr double kVerticalRms = 0.02;    // m, fixed epochs

// Each case runs once per seed, one test each, so that ctest spreads the
// seeds over its jobs; the test's name is the case's id and the seed.
template <typename Case>
std::string CaseAndSeed(const testing::TestParamInfo<std::tuple<Case, int>>& info) {
  return std::string(std::get<0>(info.param).id) + "_Seed" +
         std::to_string(std::get<1>(info.param));
}

struct FixCase {
  const char* id;    // the test's name
  const char* name;  // the printed title
  bool dual;
  int seconds;               // s of the set: a minute or more past the latest success allowed
  std::int64_t firstSearch;  // s after the engagement: KAR_MIN_TIME + 2 x 6 s per km at
                             // 3.2 km (39 s), on the search interval (5 s dual, 30 s single)
  std::int64_t successBy;    // s after the engagement
};
void PrintTo(const FixCase& c, std::ostream* os) { *os << c.id; }

constexpr FixCase kFixCases[] = {{"Dual", "dual", true, 300, 160, 240},
                                 {"Single", "single", false, 660, 540, 600}};

class KarFix : public testing::TestWithParam<std::tuple<FixCase, int>> {};

TEST_P(KarFix, FixesWithTheTruthsIntegers) {
  const auto& [c, seed] = GetParam();
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(kar_test::MakeSet(kar_test::SeedSet(seed, c.seconds), set.get()), "");
  KarRun run;
  const Outcome o = RunSeed(*set, c.dual, c.name, seed, &run);
  ASSERT_EQ(run.start, 0) << run.error;
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
  EXPECT_EQ(o.firstGps, 10);
  EXPECT_EQ(o.firstGlonass, 8);
  // Engaged at the first epoch processed, once.
  EXPECT_EQ(o.engaged, std::vector<std::int64_t>{run.firstSolved});
  ASSERT_TRUE(!o.engaged.empty() && o.success >= 0) << "no engagement or no success";
  const std::int64_t engaged = o.engaged.front();
  EXPECT_EQ(o.firstSearch - engaged, c.firstSearch);
  EXPECT_LE(o.success - engaged, c.successBy);
  EXPECT_GE(o.restored, 4);
  EXPECT_EQ(o.truth, "");
  EXPECT_GT(o.fixed, 0);
  EXPECT_LE(o.horizontal, kHorizontalRms);
  EXPECT_LE(o.vertical, kVerticalRms);
  EXPECT_EQ(o.worstQuality, 1);
  std::printf("[ kar ] %s seed %d: success after %ld s of engagement\n", c.name, seed,
              static_cast<long>(o.success - engaged));
}

INSTANTIATE_TEST_SUITE_P(EverySeed, KarFix,
                         testing::Combine(testing::ValuesIn(kFixCases),
                                          testing::Range(1, kSeeds + 1)),
                         CaseAndSeed<FixCase>);

// --- Traps: no wrong integer restored ---

struct TrapCase {
  const char* id;    // the test's name
  const char* name;  // the printed title
  bool dual;
  double carrierNoise;     // cycles
  const char* remoteMark;  // empty: the 3 km remote
  const char* ionosphere;  // empty: none
  int seconds;
  std::vector<int> knownWrong;  // seeds that restore a wrong integer today
};
void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.id; }

const TrapCase kTrapCases[] = {
    // 15 mm of carrier noise (0.0788 L1 cycles) on the 3 km set, dual
    // and single frequency.
    {"Dual15mmNoise", "carrier noise 15 mm, dual", true, 0.0788, "", "", 480, {}},
    {"Single15mmNoise", "carrier noise 15 mm, single", false, 0.0788, "", "", 720, {}},
    // 12 km (11.9) single frequency under a shell of 125 TECU with
    // gradients of 1.25 TECU per degree north and east: DD L1 delays of
    // about 10 ppm RMS over the seeds (each seed's printed), which
    // single-frequency processing leaves in the data.
    {"Single12kmIono10ppm",
     "12 km single frequency, 10 ppm ionosphere",
     false,
     0.0105,
     "47.33 8.605 455.3",
     "125 1.25 1.25",
     900,
     {}},
};

kar_test::KarSet TrapSet(const TrapCase& c, int seed) {
  KarSet s = kar_test::SeedSet(seed, c.seconds);
  s.carrierNoise = c.carrierNoise;
  s.remoteMark = c.remoteMark;
  s.ionosphere = c.ionosphere;
  return s;
}

class KarTrap : public testing::TestWithParam<std::tuple<TrapCase, int>> {};

TEST_P(KarTrap, RestoresNoWrongInteger) {
  const auto& [c, seed] = GetParam();
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(kar_test::MakeSet(TrapSet(c, seed), set.get()), "");
  KarRun run;
  const Outcome o = RunSeed(*set, c.dual, c.name, seed, &run);
  if (c.ionosphere[0] != '\0') {
    double rms = 0.0, worst = 0.0;
    kar_test::IonoPpm(*set, &rms, &worst);
    std::printf("[ kar ]   DD ionosphere %.1f ppm RMS, %.1f ppm largest\n", rms, worst);
  }
  ASSERT_EQ(run.start, 0) << run.error;
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
  const bool knownWrong =
      std::find(c.knownWrong.begin(), c.knownWrong.end(), seed) != c.knownWrong.end();
  EXPECT_EQ(o.truth.empty(), !knownWrong) << o.truth;
}

INSTANTIATE_TEST_SUITE_P(EverySeed, KarTrap,
                         testing::Combine(testing::ValuesIn(kTrapCases),
                                          testing::Range(1, kSeeds + 1)),
                         CaseAndSeed<TrapCase>);

// The ionosphere traps are ones: about 10 ppm over the seeds.
TEST(KarTrapSets, IonosphereOfAboutTenPpmOverTheSeeds) {
  for (const TrapCase& c : kTrapCases) {
    if (c.ionosphere[0] == '\0') continue;
    SCOPED_TRACE(c.name);
    double ppmSum = 0.0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
      auto set = std::make_unique<sat_test::SimRun>();
      ASSERT_EQ(kar_test::MakeSet(TrapSet(c, seed), set.get()), "") << "seed " << seed;
      double rms = 0.0, worst = 0.0;
      kar_test::IonoPpm(*set, &rms, &worst);
      ppmSum += rms;
    }
    EXPECT_GE(ppmSum / kSeeds, 8.0);
  }
}

// --- Memory ---

TEST(KarEndToEnd, NothingIsAllocatedPerEpochWithKarEngaged) {
  auto set = std::make_unique<sat_test::SimRun>();
  ASSERT_EQ(kar_test::MakeSet(kar_test::SeedSet(1, 300), set.get()), "");
  kar_test::RunOptions options;
  options.cfgExtra = kKarLines;
  options.countAllocations = true;
  const KarRun run = kar_test::RunKar(*set, options);
  ASSERT_EQ(run.start, 0) << run.error;
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
  // Engaged, searched, restored and fixed within the counted calls.
  EXPECT_FALSE(run.Times(kEngaged).empty());
  EXPECT_FALSE(run.Times(kSuccess).empty());
  EXPECT_EQ(run.allocations, 0);
  std::printf("[ kar ] allocations from the second call to the close: %ld over %ld calls\n",
              run.allocations, run.calls);
}

}  // namespace
