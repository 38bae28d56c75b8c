// KAR on the epoch step's road through the library's export workers (KAR
// word 1, DO_KAR_L1 ON, KAR_CUBE = 0.8 1.6, ProcessNextEpoch) on the seed
// table's sets with the remote on the 30 m circle: what the host receives
// (solutions, messages, the report text, result records), the best
// candidate at the first restore, and the checks of a run against the
// simulator's truth.
//
// With DO_KAR_L1 ON every success moves the engine back to the buffer's
// first searched epoch and KAR engages again at the next one, so a run is
// driven only to its first restore and a stretch of fixed epochs after it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gnss/core/last_error.h"
#include "interface/talvo.h"
#include "legacy/session/legacy_library.h"
#include "session_common/export_calls.h"
#include "tests/legacy/kar/seed_float_run.h"
#include "tools/simulator/sim_geodesy.h"
#include "tools/simulator/sim_truth.h"

namespace kar_road {

constexpr char kRestored[] = "  Successfully restored KAR, skipped ";
constexpr char kKarSetup[] = "KAR_CUBE = 0.8 1.6\nDO_KAR_L1 = ON\n";

// One solution as SolutionFunc received it.
struct RoadEpoch {
  double time = 0.0;  // GPS s of week
  sim::Vec3 mark;     // m, earth-centred
  std::uint32_t fixed = 0;
  std::int32_t sats = 0;
  std::int32_t prns[TALVO_MAX_SOLUTION_SATS] = {};  // the base first
  double amb[TALVO_MAX_SOLUTION_SATS] = {};         // L1 cycles, against the base
};

struct RoadLog {
  std::vector<RoadEpoch> solutions;
  // Each message with the count of solutions received before it.
  std::vector<std::pair<std::size_t, std::string>> messages;
  std::vector<std::pair<std::string, std::uint32_t>> shown;      // ShowTextFunc title, flags
  std::vector<std::pair<std::uint32_t, std::uint32_t>> results;  // ResultFunc type, failed tests
  // The best candidate right after the epoch of the first restore.
  std::int32_t base = 0;
  std::vector<std::int32_t> searched, best_l1, best_l2;
  std::int32_t use_l2 = 0;
  std::int32_t code = 0;  // the last ProcessNextEpoch result
  std::string last_error;

  // The first message starting with `prefix`; -1 none.
  int Find(const std::string& prefix) const {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].second.rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& m : messages) n += m.second.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

inline RoadLog*& road_log() {
  static RoadLog* log = nullptr;
  return log;
}

inline void TALVO_CALL RecordRoadSolution(const talvo_solution_struct* s) {
  RoadEpoch e;
  e.time = s->epochTime;
  e.mark = {s->remoteEcef[0], s->remoteEcef[1], s->remoteEcef[2]};
  e.fixed = s->fixed;
  e.sats = std::clamp(s->numSats, 0, static_cast<std::int32_t>(TALVO_MAX_SOLUTION_SATS));
  for (std::int32_t i = 0; i < e.sats; ++i) {
    e.prns[i] = s->sats[i].prn;
    e.amb[i] = s->sats[i].ambiguity;
  }
  road_log()->solutions.push_back(e);
}

inline void TALVO_CALL RecordRoadMessage(double, const char* text) {
  road_log()->messages.emplace_back(road_log()->solutions.size(), text);
}

inline void TALVO_CALL RecordRoadText(const char* title, const char*, std::uint32_t flags) {
  road_log()->shown.emplace_back(title, flags);
}

inline void TALVO_CALL RecordRoadResult(const talvo_result_struct* r) {
  road_log()->results.emplace_back(r->type, r->failedTests);
}

// Runs `text` (a seed set) with `extra` after the KAR set-up on `mode`'s
// carriers until `after` solutions followed the first restore, a negative
// code, or `last` epochs.
inline void DriveRoad(const std::string& text, const std::string& extra, std::uint32_t mode,
                      std::size_t after, std::size_t last, otf_sim::SeedFloatRun* run,
                      RoadLog* out) {
  otf_sim::MakeSetFloatRun(text, kKarSetup + extra, "kar", run, mode);
  if (::testing::Test::HasFatalFailure()) return;
  run->config.karMode = 1;
  run->config.SolutionFunc = RecordRoadSolution;
  run->config.MessageFunc = RecordRoadMessage;
  run->config.ShowTextFunc = RecordRoadText;
  run->config.ResultFunc = RecordRoadResult;
  road_log() = out;
  const ExportWorkers& workers = LibraryExportWorkers();
  ASSERT_EQ(ExportInitialize(workers, &run->config), 0) << GetLastErrorText();
  const LegacyContext& c = TheLegacyLibrary().context;
  out->use_l2 = c.settings.use_l2;
  talvo_solution_struct solution{};
  std::size_t restored_at = 0;  // solutions when the first restore was logged
  for (std::size_t epoch = 0; epoch < last; ++epoch) {
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    out->code = ExportNextEpoch(workers, &solution);
    if (out->code < 0) break;
    if (restored_at == 0 && out->Find(kRestored) >= 0) {
      restored_at = out->messages[static_cast<std::size_t>(out->Find(kRestored))].first;
      out->base = c.otf.base_prn;
      out->searched.assign(c.otf.searched, c.otf.searched + c.otf.searched_count);
      const qs_intersection& best = c.tables.qs_table[0];
      out->best_l1.assign(best.amb, best.amb + c.otf.searched_count);
      out->best_l2.assign(best.amb_l2, best.amb_l2 + c.otf.searched_count);
    }
    if (restored_at > 0 && out->solutions.size() >= restored_at + after) break;
  }
  out->last_error = GetLastErrorText();
  EXPECT_EQ(ExportClose(workers), 0);
  road_log() = nullptr;
}

inline std::int64_t TruthEpoch(const sim::SimTruth& truth, double time) {
  return (std::llround(time * 1000.0) - std::llround(truth.first_epoch.sow * 1000.0)) /
         truth.interval_ms;
}

// The truth's integers (search sign) of `prns` against `base` at `epoch`.
inline std::vector<std::int32_t> TruthOf(const sim::SimTruth& truth, std::int32_t base,
                                         const std::vector<std::int32_t>& prns, std::int64_t epoch,
                                         bool l2) {
  return otf_sim::Truth(truth, base, prns, epoch, l2);
}

// The worst errors of a run's fixed epochs.
struct FixedErrors {
  double horizontal = 0.0;  // m
  double vertical = 0.0;    // m
  int fixed = 0;            // fixed epochs after the restore
  int float_after = 0;      // epochs after the restore not fixed
  int wrong_integers = 0;   // GPS ambiguities more than 0.05 cycles off the truth's integer
  int integers = 0;         // GPS ambiguities compared
};

// The solutions after the first restore against the truth: each epoch's
// remote mark in the truth's local frame, and each GPS double difference's
// ambiguity against the truth's integer (search sign: the solutions carry
// the filter's N lambda / lambda as the search solved it).
inline FixedErrors AfterRestore(const RoadLog& log, const sim::SimTruth& truth) {
  FixedErrors out;
  const int r = log.Find(kRestored);
  if (r < 0) return out;
  for (std::size_t i = log.messages[static_cast<std::size_t>(r)].first; i < log.solutions.size();
       ++i) {
    const RoadEpoch& e = log.solutions[i];
    const std::int64_t k = TruthEpoch(truth, e.time);
    const sim::TruthMotion* m = truth.MotionAt(k, 1);
    EXPECT_NE(m, nullptr) << e.time;
    if (m == nullptr) continue;
    if (e.fixed == 0) {
      ++out.float_after;
      continue;
    }
    ++out.fixed;
    const sim::Geodetic at = sim::EcefToGeodetic(m->mark);
    const sim::Vec3 d = e.mark - m->mark;
    auto along = [&](const sim::Vec3& enu) {
      const sim::Vec3 u = sim::EnuToEcefVector(at, enu);
      return d.x * u.x + d.y * u.y + d.z * u.z;
    };
    out.horizontal = std::max(out.horizontal, std::hypot(along({1, 0, 0}), along({0, 1, 0})));
    out.vertical = std::max(out.vertical, std::fabs(along({0, 0, 1})));
    if (e.sats < 2 || e.prns[0] > kMaxGpsPrn) continue;
    std::vector<std::int32_t> gps;
    std::vector<double> amb;
    for (std::int32_t s = 1; s < e.sats; ++s) {
      if (e.prns[s] > kMaxGpsPrn) continue;
      gps.push_back(e.prns[s]);
      amb.push_back(e.amb[s]);
    }
    const std::vector<std::int32_t> n = TruthOf(truth, e.prns[0], gps, k, false);
    for (std::size_t s = 0; s < gps.size(); ++s) {
      ++out.integers;
      out.wrong_integers += std::fabs(amb[s] - n[s]) > 0.05 ? 1 : 0;
    }
  }
  return out;
}

// The restore's skipped seconds; -1.0 without one.
inline double Skipped(const RoadLog& log) {
  const int r = log.Find(kRestored);
  double s = -1.0;
  if (r >= 0) {
    const std::string& text = log.messages[static_cast<std::size_t>(r)].second;
    if (std::sscanf(text.c_str() + sizeof kRestored - 1, "%lf", &s) != 1) s = -1.0;
  }
  return s;
}

// Every check of a run that passed its first search at `search` s after
// the first epoch, restored and went on fixed: the message with the
// seconds from the engagement to the epoch restored, the report "KAR Ambiguity
// Tests" with every test passed, a type-2 record with no failed test, the
// best candidate (L1, and L2 when `l2`) the truth's, and every epoch after
// the restore fixed within 1 cm horizontally and 2 cm vertically with the
// truth's integers; `noise` scales those limits (a model that takes the
// ionosphere out of the carriers leaves about 3.2 times their noise).
inline void ExpectRestoredOnTruth(const RoadLog& log, const sim::SimTruth& truth, double search,
                                  std::size_t after, bool l2, double noise = 1.0) {
  EXPECT_GE(log.code, 0) << log.last_error;
  ASSERT_EQ(log.Count(kRestored), 1) << log.last_error;
  // The buffer starts at the engagement on the first epoch; the restore
  // goes back at most m - 1 records: to the epoch after the first. The
  // seconds are those from the engagement to the epoch restored (the epoch
  // time once the engine is back there): 1 s.
  EXPECT_EQ(Skipped(log), 1.0);
  const std::size_t at = log.messages[static_cast<std::size_t>(log.Find(kRestored))].first;
  ASSERT_GT(at, 0u);
  EXPECT_EQ(log.solutions[at - 1].time - log.solutions[0].time, search - 1.0);
  ASSERT_LT(at, log.solutions.size());
  EXPECT_EQ(log.solutions[at].time - log.solutions[0].time, 1.0);

  EXPECT_EQ(std::count(log.shown.begin(), log.shown.end(),
                       std::pair<std::string, std::uint32_t>("KAR Ambiguity Tests", 1u)),
            1);
  EXPECT_EQ(std::count(log.results.begin(), log.results.end(),
                       std::pair<std::uint32_t, std::uint32_t>(TALVO_RESULT_KAR, 0u)),
            1);

  EXPECT_GE(log.searched.size(), otf_sim::kGps - 1);
  const std::int64_t k = std::llround(search);
  EXPECT_EQ(log.best_l1, TruthOf(truth, log.base, log.searched, k, false));
  if (l2) {
    EXPECT_EQ(log.best_l2, TruthOf(truth, log.base, log.searched, k, true));
  }

  const FixedErrors e = AfterRestore(log, truth);
  EXPECT_EQ(e.fixed, static_cast<int>(after));
  EXPECT_EQ(e.float_after, 0);
  EXPECT_LT(e.horizontal, 0.01 * noise);
  EXPECT_LT(e.vertical, 0.02 * noise);
  EXPECT_EQ(e.wrong_integers, 0);
  EXPECT_GE(e.integers, static_cast<int>(after * (otf_sim::kGps - 1)));
  std::printf(
      "[ road ] restored at %.1f s; %d fixed epochs, worst %.1f mm horizontal, %.1f mm "
      "vertical\n",
      Skipped(log), e.fixed, e.horizontal * 1e3, e.vertical * 1e3);
}

constexpr std::size_t kAfter = 60;  // fixed epochs checked after the restore

// The seed's set on the circle cut to `seconds` (the seed table's start and
// sky kept: the satellites in view throughout the set stay so).
inline std::string ShortMovingSet(int seed, int seconds) {
  std::string text = otf_sim::MovingSeedSet(seed);
  const std::size_t at = text.find("duration = 620\n");
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return "";
  text.replace(at, 14, "duration = " + std::to_string(seconds));
  return text;
}

// ExpectRestoredOnTruth on every seed's set `set_of(seed)` with `extra`,
// run on `mode`'s carriers for at most `last` epochs; `also(log)` adds the
// checks of one kind of set.
template <typename SetOf, typename Also>
void ExpectEverySeedRestored(SetOf set_of, const std::string& extra, std::uint32_t mode,
                             double search, std::size_t last, bool l2, Also also,
                             double noise = 1.0) {
  for (int seed = 1; seed <= otf_sim::kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    otf_sim::SeedFloatRun run;
    RoadLog log;
    DriveRoad(set_of(seed), extra, mode, kAfter, last, &run, &log);
    if (::testing::Test::HasFatalFailure()) return;
    also(log);
    ExpectRestoredOnTruth(log, run.set.result.truth, search, kAfter, l2, noise);
  }
}

}  // namespace kar_road
