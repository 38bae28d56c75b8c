// The float filter end to end on real receivers, through the exports
// (InitializeGps, ProcessNextEpoch, CloseGps), KAR off, forward and
// reverse. DELF-ZEGV (35 km, static, 30 s): its first three hours against
// the stations' published positions, single frequency and iono-free with
// and without GLONASS, and the set's relative ionospheric model with P2.
// The car set jp (5.3 km, 1 Hz, moving): no published
// track, so its forward and reverse runs are held against each other.
// Bounds: at least 95 % of the epochs after a run's first minute solved
// (0, or 8 after a position-check reset), DELF-ZEGV none beyond 5 m of the
// published position, the car's two tracks within 1 m RMS where both
// solved. The figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

using real_test::kZegv;

constexpr double kWgs84A = 6378137.0;          // m
constexpr double kWgs84B = 6356752.314245179;  // m
constexpr double kFirstMinute = 60.0;          // s of each run left out of the bounds
constexpr double kDelfStart = 432000.0;        // s of week, the set's first epoch
constexpr double kHour = 3600.0;               // s
constexpr int kDelfHours = 3;
constexpr double kSolvedShare = 0.95;    // of the epochs after the first minute
constexpr double kStaticLimit = 5.0;     // m, 3D, from the published position
constexpr double kTrackAgreement = 1.0;  // m, 3D RMS of forward minus reverse
constexpr double kSameEpoch = 0.01;      // s
constexpr const char* kIonoFree = "DUAL_FREQUENCY = ON ON FREE\n";

struct Epoch {
  double time;  // s of week
  std::int32_t code;
  double ecef[3];  // m, the remote mark of the solution
};

struct RealRun {
  std::vector<Epoch> epochs;          // every epoch call up to the end, in processing order
  std::map<std::int32_t, int> codes;  // result -> epochs
  int resets = 0;
  std::int32_t end = 0;  // the start's result when it failed, else the last call's
  std::string error;     // last-error text at the end
};

bool Solved(std::int32_t code) { return code == TALVO_OK || code == TALVO_RESET_SOLUTION; }
bool AfterFirstMinute(const RealRun& run, const Epoch& e) {
  return std::fabs(e.time - run.epochs.front().time) >= kFirstMinute - kSameEpoch;
}

// One run of a real set through the exports, KAR off; a reset is counted
// at each epoch that carries out a pending request.
RealRun RunSet(const std::string& cfgText, std::uint32_t mode, std::uint32_t glonass) {
  RealRun run;
  test_support::TempDir out("talvo_real_float");
  talvo_config_struct config{};
  real_test::FillHostConfig(config, cfgText.c_str(), out.File("run"));
  config.processingMode = mode;
  config.karMode = 0;
  config.glonassMode = glonass;
  EngineContext& ctx = TheEngineLibrary().context;
  platform::SetSleepHook([](std::uint32_t) {});
  run.end = ExportInitialize(LibraryExportWorkers(), &config);
  while (run.end == 0) {
    talvo_solution_struct solution{};
    solution.size = TALVO_SOLUTION_STRUCT_SIZE;
    const bool pending = ctx.dataSet.resetPending != 0;
    const std::int32_t code = ExportNextEpoch(LibraryExportWorkers(), &solution);
    if (pending && ctx.dataSet.resetPending == 0) ++run.resets;
    if (code < 0) {
      run.end = code;
      break;
    }
    ++run.codes[code];
    run.epochs.push_back(
        {ctx.dataSet.epochTime,
         code,
         {solution.remoteEcef[0], solution.remoteEcef[1], solution.remoteEcef[2]}});
  }
  run.error = GetLastErrorText();
  ExportClose(LibraryExportWorkers());
  platform::SetSleepHook(nullptr);
  return run;
}

// Epochs after the first minute, and how many of them solved.
struct Share {
  int counted = 0, solved = 0;
};
Share SolvedAfterFirstMinute(const RealRun& run) {
  Share s;
  for (const Epoch& e : run.epochs) {
    if (!AfterFirstMinute(run, e)) continue;
    ++s.counted;
    if (Solved(e.code)) ++s.solved;
  }
  return s;
}

// "[code]xN ...; resets; unsolved epochs with their codes".
void PrintRun(const char* title, const RealRun& run) {
  const Share s = SolvedAfterFirstMinute(run);
  std::printf("[ real ] %s: %zu epochs, solved %d of %d after the first minute; codes", title,
              run.epochs.size(), s.solved, s.counted);
  for (const auto& [code, n] : run.codes) std::printf(" [%d]x%d", code, n);
  std::printf("; resets %d; ended %d\n[ real ]   unsolved:", run.resets, run.end);
  for (const Epoch& e : run.epochs)
    if (!Solved(e.code)) std::printf(" %.0f [%d]", e.time, e.code);
  std::printf("\n");
}

void ExpectBounds(const RealRun& run) {
  EXPECT_EQ(run.end, TALVO_END_OF_FILE) << run.error;
  ASSERT_FALSE(run.epochs.empty());
  const Share s = SolvedAfterFirstMinute(run);
  EXPECT_GE(s.solved, kSolvedShare * s.counted);
}

struct StaticCase {
  const char* name;
  std::uint32_t mode;
  const char* dualFrequency;  // .cfg line replacing the set's DUAL_FREQUENCY
  std::uint32_t glonass;
};

TEST(RealFloat, DelfZegvFirstThreeHoursStayAtThePublishedPosition) {
  if (!std::filesystem::exists(real_test::RealFolder() + "/nl_zegv.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() + "/nl_zegv.rvx");
  const StaticCase cases[] = {
      {"single frequency, GPS+GLONASS", TALVO_MODE_SF_CARRIER, "", 1},
      {"single frequency, GPS", TALVO_MODE_SF_CARRIER, "", 0},
      {"iono-free, GPS+GLONASS", TALVO_MODE_DF_CARRIER, kIonoFree, 1},
      {"iono-free, GPS", TALVO_MODE_DF_CARRIER, kIonoFree, 0},
      // The set's own .cfg: the relative ionospheric model with P2.
      {"relative model, GPS+GLONASS", TALVO_MODE_DF_CARRIER, "", 1},
  };
  double lat = 0.0, lon = 0.0, h = 0.0;
  ASSERT_EQ(EcefToGeodetic(kZegv[0], kZegv[1], kZegv[2], kWgs84A, kWgs84B, &lat, &lon, &h), 0);
  for (const StaticCase& c : cases) {
    for (const bool reverse : {false, true}) {
      char lines[160];
      std::snprintf(lines, sizeof lines, "TIMERANGE = RANGE %.0f %.0f 1\nPROCESS_DIR = %s\n%s",
                    kDelfStart, kDelfStart + kDelfHours * kHour, reverse ? "REVERSE" : "FORWARD",
                    c.dualFrequency);
      const std::string title =
          std::string("DELF-ZEGV ") + c.name + (reverse ? ", reverse" : ", forward");
      SCOPED_TRACE(title);
      const RealRun run = RunSet(real_test::DelfZegvCfg() + lines, c.mode, c.glonass);
      PrintRun(title.c_str(), run);
      ExpectBounds(run);

      // East, north, up from the published antenna reference point (the
      // .cfg gives no antenna height: mark and antenna coincide).
      int beyond = 0, n[kDelfHours] = {};
      double worst = 0.0, h2[kDelfHours] = {}, v2[kDelfHours] = {};  // m, m^2
      for (const Epoch& e : run.epochs) {
        if (!AfterFirstMinute(run, e) || !Solved(e.code)) continue;
        const double d[3] = {e.ecef[0] - kZegv[0], e.ecef[1] - kZegv[1], e.ecef[2] - kZegv[2]};
        double enu[3];
        EcefToLocal(d, enu, lat, lon);
        const double r = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1] + enu[2] * enu[2]);
        worst = std::max(worst, r);
        if (!(r <= kStaticLimit)) ++beyond;
        const int hour =
            std::clamp(static_cast<int>((e.time - kDelfStart) / kHour), 0, kDelfHours - 1);
        h2[hour] += enu[0] * enu[0] + enu[1] * enu[1];
        v2[hour] += enu[2] * enu[2];
        ++n[hour];
      }
      std::printf("[ real ]   worst %.3f m, %d beyond %.0f m\n", worst, beyond, kStaticLimit);
      for (int hour = 0; hour < kDelfHours; ++hour)
        std::printf("[ real ]   hour %d: %d epochs, horizontal RMS %.3f m, vertical RMS %.3f m\n",
                    hour + 1, n[hour], n[hour] > 0 ? std::sqrt(h2[hour] / n[hour]) : 0.0,
                    n[hour] > 0 ? std::sqrt(v2[hour] / n[hour]) : 0.0);
      EXPECT_EQ(beyond, 0);
    }
  }
}

double Distance(const double (&a)[3], const double (&b)[3]) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

TEST(RealFloat, CarForwardAndReverseTracksAgree) {
  if (!std::filesystem::exists(real_test::RealFolder() + "/jp_sept.rvx"))
    GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() + "/jp_sept.rvx");
  struct CarCase {
    const char* name;
    std::uint32_t mode;
  };
  // The set's .cfg: dual frequency with the relative ionospheric model.
  const CarCase cases[] = {{"single frequency", TALVO_MODE_SF_CARRIER},
                           {"dual frequency, relative ionosphere", TALVO_MODE_DF_CARRIER}};
  for (const CarCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RealRun forward = RunSet(real_test::CarCfg(), c.mode, 1);
    const RealRun reverse = RunSet(real_test::CarCfg() + "PROCESS_DIR = REVERSE\n", c.mode, 1);
    PrintRun((std::string("car ") + c.name + ", forward").c_str(), forward);
    PrintRun((std::string("car ") + c.name + ", reverse").c_str(), reverse);
    ExpectBounds(forward);
    ExpectBounds(reverse);

    std::map<long, const Epoch*> back;  // by whole second
    for (const Epoch& e : reverse.epochs)
      if (AfterFirstMinute(reverse, e) && Solved(e.code)) back[std::lround(e.time)] = &e;
    int both = 0;
    double sum2 = 0.0, largest = 0.0, largestAt = 0.0;
    for (const Epoch& e : forward.epochs) {
      if (!AfterFirstMinute(forward, e) || !Solved(e.code)) continue;
      const auto it = back.find(std::lround(e.time));
      if (it == back.end()) continue;
      const double d = Distance(e.ecef, it->second->ecef);
      ++both;
      sum2 += d * d;
      if (d > largest) {
        largest = d;
        largestAt = e.time;
      }
    }
    const double rms = both > 0 ? std::sqrt(sum2 / both) : 0.0;
    std::printf(
        "[ real ] car %s: %d epochs solved in both, forward - reverse RMS %.3f m, largest %.3f m "
        "at %.0f s\n",
        c.name, both, rms, largest, largestAt);
    // The runs overlap outside their first minutes: 6 minutes less two.
    EXPECT_GT(both, 200);
    EXPECT_LT(rms, kTrackAgreement);
  }
}

}  // namespace
