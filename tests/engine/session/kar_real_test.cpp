// Automatic KAR on real receivers through the exports (host KAR word 1,
// KAR_CUBE = 0.8 1.6), forward and reverse: DELF-ZEGV (35 km, both
// stations static, 24 hours at 30 s, KAR_STATIC = ON) against the
// stations' published positions, and the car set (5.3 km, 1 Hz, moving for
// 6 minutes), whose forward and reverse fixes are held against each other
// (it has no published track). A wrong fix is a fixed epoch more than
// 10 cm off horizontally (DELF-ZEGV: from the published position; the car:
// from the other direction's fix of the same epoch). The figures are
// printed: the fixed share, the time to the first fix, the fixed epochs'
// RMS and every wrong fix with its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/data_skip.h"
#include "tests/support/real_config.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr double kWgs84A = 6378137.0;          // m
constexpr double kWgs84B = 6356752.314245179;  // m
constexpr double kWrongFix = 0.10;             // m, horizontal
// The published positions' quality (the set's README): horizontal to
// 2 cm, vertical to 8 cm (phase-centre offsets not in the files).
constexpr double kDelfHorizontalRms = 0.02;  // m
constexpr double kDelfVerticalRms = 0.08;    // m
constexpr const char kKarLines[] = "KAR_CUBE = 0.8 1.6\n";
constexpr const char kPassed[] = "  KAR passed all tests, going back to engage fix";
constexpr const char kSuccess[] = "  KAR success!";

struct Epoch {
  double time = 0.0;  // s of week
  std::int32_t code = 0;
  bool fixed = false;
  std::int32_t quality = 0;
  double ecef[3] = {};  // m, the remote mark of the solution
};

struct RealKarRun {
  std::int32_t end = 0;
  std::string error;
  std::map<long, Epoch> epochs;  // by whole second: the last solution of each epoch
  double firstTime = 0.0;        // s of week of the first solution
  bool haveFirst = false;
  std::vector<double> successes;  // s of week of each search whose result was restored (the
                                  // tests passed there; "KAR success!" follows at the
                                  // restore epoch)
  double passed = 0.0;            // s of week of the latest search that passed the tests
};

RealKarRun* g_run = nullptr;

void TALVO_CALL KeepMessage(double time, const char* text) {
  if (g_run == nullptr) return;
  if (std::strncmp(text, kPassed, sizeof kPassed - 1) == 0) g_run->passed = time;
  if (std::strncmp(text, kSuccess, sizeof kSuccess - 1) == 0)
    g_run->successes.push_back(g_run->passed);
}

RealKarRun RunReal(const std::string& cfgText) {
  RealKarRun run;
  test_support::TempDir out("talvo_real_kar");
  talvo_config_struct config{};
  real_test::FillHostConfig(config, cfgText.c_str(), out.File("run"));
  config.karMode = 1;
  config.MessageFunc = KeepMessage;
  g_run = &run;
  platform::SetSleepHook([](std::uint32_t) {});
  run.end = ExportInitialize(LibraryExportWorkers(), &config);
  while (run.end == 0) {
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const std::int32_t code = ExportNextEpoch(LibraryExportWorkers(), &solution);
    if (code < 0) {
      run.end = code;
      break;
    }
    if (code != TALVO_OK && code != TALVO_RESET_SOLUTION) continue;
    Epoch e;
    e.time = solution.epochTime;
    e.code = code;
    e.fixed = solution.fixed != 0;
    e.quality = solution.quality;
    for (int i = 0; i < 3; ++i) e.ecef[i] = solution.remoteEcef[i];
    if (!run.haveFirst) {
      run.haveFirst = true;
      run.firstTime = e.time;
    }
    run.epochs[std::lround(e.time)] = e;
  }
  run.error = GetLastErrorText();
  ExportClose(LibraryExportWorkers());
  g_run = nullptr;
  platform::SetSleepHook(nullptr);
  return run;
}

// East, north, up of a - b at b's latitude and longitude.
void Enu(const double (&a)[3], const double (&b)[3], double (&enu)[3]) {
  double lat = 0.0, lon = 0.0, h = 0.0;
  EcefToGeodetic(b[0], b[1], b[2], kWgs84A, kWgs84B, &lat, &lon, &h);
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  EcefToLocal(d, enu, lat, lon);
}

int FixedCount(const RealKarRun& run) {
  int n = 0;
  for (const auto& entry : run.epochs) n += entry.second.fixed ? 1 : 0;
  return n;
}

// Seconds from the first solution to the search of the first success, -1
// without one.
double TimeToFirstFix(const RealKarRun& run) {
  if (run.successes.empty() || !run.haveFirst) return -1.0;
  return std::fabs(run.successes.front() - run.firstTime);
}

TEST(RealKar, DelfZegvStaticDayForwardAndReverse) {
  if (!std::filesystem::exists(real_test::RealFolder() + "/nl_zegv.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() + "/nl_zegv.rvx");
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const RealKarRun run = RunReal(real_test::DelfZegvCfg() + kKarLines + "KAR_STATIC = ON\n" +
                                   (reverse ? "PROCESS_DIR = REVERSE\n" : ""));
    EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
    int fixed = 0, wrong = 0;
    double h2 = 0.0, v2 = 0.0;
    std::string wrongTimes;
    for (const auto& [t, e] : run.epochs) {
      if (!e.fixed) continue;
      double enu[3];
      Enu(e.ecef, real_test::kZegv, enu);
      const double h = std::hypot(enu[0], enu[1]);
      ++fixed;
      h2 += h * h;
      v2 += enu[2] * enu[2];
      if (h > kWrongFix) {
        ++wrong;
        char item[48];
        std::snprintf(item, sizeof item, " %ld (%.3f m)", t, h);
        if (wrong <= 40) wrongTimes += item;
      }
    }
    const int solved = static_cast<int>(run.epochs.size());
    std::printf(
        "[ real kar ] DELF-ZEGV %s: %d epochs solved, %d fixed (%.1f %%), first fix after %.0f s, "
        "%zu successes; fixed RMS %.4f m horizontal, %.4f m vertical; %d wrong fixes:%s\n",
        reverse ? "reverse" : "forward", solved, fixed, solved > 0 ? 100.0 * fixed / solved : 0.0,
        TimeToFirstFix(run), run.successes.size(), fixed > 0 ? std::sqrt(h2 / fixed) : 0.0,
        fixed > 0 ? std::sqrt(v2 / fixed) : 0.0, wrong, wrongTimes.c_str());
    EXPECT_GT(solved, 2800);
    EXPECT_GT(fixed, 0);
    EXPECT_EQ(wrong, 0);
    if (fixed > 0) {
      EXPECT_LE(std::sqrt(h2 / fixed), kDelfHorizontalRms);
      EXPECT_LE(std::sqrt(v2 / fixed), kDelfVerticalRms);
    }
  }
}

TEST(RealKar, CarForwardAndReverseFixesAgree) {
  if (!std::filesystem::exists(real_test::RealFolder() + "/jp_sept.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() + "/jp_sept.rvx");
  const RealKarRun forward = RunReal(real_test::CarCfg() + kKarLines);
  const RealKarRun reverse = RunReal(real_test::CarCfg() + kKarLines + "PROCESS_DIR = REVERSE\n");
  for (const RealKarRun* run : {&forward, &reverse}) {
    EXPECT_EQ(run->end, TALVO_END_OF_FILE) << run->error;
    const int solved = static_cast<int>(run->epochs.size());
    const int fixed = FixedCount(*run);
    EXPECT_GT(fixed, 0);
    std::printf(
        "[ real kar ] car %s: %d epochs solved, %d fixed (%.1f %%), first fix after %.0f s, "
        "%zu successes\n",
        run == &forward ? "forward" : "reverse", solved, fixed,
        solved > 0 ? 100.0 * fixed / solved : 0.0, TimeToFirstFix(*run), run->successes.size());
  }
  int both = 0, wrong = 0;
  double h2 = 0.0;
  std::string wrongTimes;
  for (const auto& [t, e] : forward.epochs) {
    const auto it = reverse.epochs.find(t);
    if (!e.fixed || it == reverse.epochs.end() || !it->second.fixed) continue;
    double enu[3];
    Enu(e.ecef, it->second.ecef, enu);
    const double h = std::hypot(enu[0], enu[1]);
    ++both;
    h2 += h * h;
    if (h > kWrongFix) {
      ++wrong;
      char item[24];
      std::snprintf(item, sizeof item, " %ld", t);
      if (wrong <= 40) wrongTimes += item;
    }
  }
  std::printf(
      "[ real kar ] car: %d epochs fixed in both directions, horizontal RMS of forward - "
      "reverse %.4f m; %d disagree by more than 10 cm:%s\n",
      both, both > 0 ? std::sqrt(h2 / both) : 0.0, wrong, wrongTimes.c_str());
  EXPECT_EQ(wrong, 0);
}

}  // namespace
