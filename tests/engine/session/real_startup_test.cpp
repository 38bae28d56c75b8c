// The start-up on real receiver data: the Dutch baseline DELF-ZEGV (35 km,
// 30 s, GPS and GLONASS, receivers of two makers). Scripted filter and KAR
// operations stand in for the ones this build lacks; at every searched epoch
// the satellite computations are judged against the stations' published
// antenna positions: double-differenced C/A code minus the double-
// differenced geometric range leaves only noise, multipath and the
// differential atmosphere of 35 km.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/context/engine_library.h"
#include "engine/context/scripted_results.h"
#include "gnss/core/last_error.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/data_skip.h"
#include "tests/support/real_config.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

using real_test::kDelf;
using real_test::kZegv;

constexpr double kToDeg = 57.29577951308232;  // degrees per rad
constexpr int kSearchedEpochs = 100;          // epochs judged before the start is let through
constexpr double kMask = real_test::kElevMaskDegrees / kToDeg;  // rad, the .cfg's ELEV_MASK

struct Residuals {
  int epochs = 0;
  int gps = 0, glonass = 0;
  double gpsSum2 = 0.0, gpsMax = 0.0, glonassMax = 0.0;
  double maxElevationDiff = 0.0;  // rad, same satellite at the two stations
};
Residuals g_res;

double Range(const SatComp& c, const double (&arp)[3]) {
  const double dx = c.position[0] - arp[0];
  const double dy = c.position[1] - arp[1];
  const double dz = c.position[2] - arp[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Computed and above the 10 degree mask: the satellites the filter uses.
// (Near the horizon the troposphere model grows without bound, and 0.3
// degrees of elevation between the stations make metres to kilometres.)
bool Computed(const StationData& s, int prn) {
  return s.comp[prn].computed != 0 && s.comp[prn].elevation >= kMask;
}

// Code minus range of one satellite at one station, m.
double CodeMinusRange(const StationData& s, int prn, const double (&arp)[3]) {
  return s.obs[prn].caCode - Range(s.comp[prn], arp);
}

// Judges the epoch's computations, then refuses it so that the search goes
// on, until enough epochs are seen.
std::int32_t JudgeEpoch(EngineContext& ctx) {
  const StationData& m = ctx.dataSet.masters[0];
  const StationData& r = ctx.dataSet.remotes[0];
  // One base per system: the first satellite computed at both stations.
  int base[2] = {0, 0};
  for (int i = 0; i < kMaxChannels && r.prnList[i] != 0; ++i) {
    const int p = r.prnList[i];
    if (!Computed(r, p) || !Computed(m, p)) continue;
    const int sys = p > kMaxGpsPrn ? 1 : 0;
    if (base[sys] == 0) base[sys] = p;
    g_res.maxElevationDiff =
        std::max(g_res.maxElevationDiff, std::fabs(r.comp[p].elevation - m.comp[p].elevation));
  }
  for (int i = 0; i < kMaxChannels && r.prnList[i] != 0; ++i) {
    const int p = r.prnList[i];
    const int sys = p > kMaxGpsPrn ? 1 : 0;
    const int b = base[sys];
    if (p == b || b == 0 || !Computed(r, p) || !Computed(m, p)) continue;
    const double dd = (CodeMinusRange(r, p, kZegv) - CodeMinusRange(r, b, kZegv)) -
                      (CodeMinusRange(m, p, kDelf) - CodeMinusRange(m, b, kDelf));
    if (sys == 0) {
      ++g_res.gps;
      g_res.gpsSum2 += dd * dd;
      g_res.gpsMax = std::max(g_res.gpsMax, std::fabs(dd));
    } else {
      ++g_res.glonass;
      g_res.glonassMax = std::max(g_res.glonassMax, std::fabs(dd));
    }
  }
  if (++g_res.epochs < kSearchedEpochs) {
    ctx.failure.SetText("scripted set-up: epoch judged");
    return 1;
  }
  return 0;
}
std::int32_t LsqReady(EngineContext&, double* caRms) {
  *caRms = 0.0;
  return 0;
}

TEST(RealStartup, DelfZegvComputationsAgreeWithThePublishedPositions) {
  const std::string real = real_test::RealFolder();
  if (!std::filesystem::exists(real + "/nl_delf.rvx")) {
    GTEST_SKIP() << test_support::MissingDataText(real + "/nl_delf.rvx");
  }
  const std::string cfg = real_test::DelfZegvCfg();

  test_support::TempDir out("talvo_real_startup");
  talvo_config_struct config{};
  real_test::FillHostConfig(config, cfg.c_str(), out.File("nl"));

  EngineContext& ctx = TheEngineLibrary().context;
  ScriptedResults judge{};
  judge.setupStartEpoch = JudgeEpoch;
  judge.startFromLsq = LsqReady;
  ctx.scripted = &judge;
  platform::SetSleepHook([](std::uint32_t) {});
  g_res = {};
  const std::int32_t result = ExportInitialize(LibraryExportWorkers(), &config);
  const std::string error = GetLastErrorText();
  ExportClose(LibraryExportWorkers());
  ctx.scripted = nullptr;
  platform::SetSleepHook(nullptr);

  ASSERT_EQ(result, 0) << error;
  EXPECT_EQ(g_res.epochs, kSearchedEpochs);
  EXPECT_TRUE(test_support::ContainsInOrder(test_support::ReadTextFile(out.File("nl.fml")),
                                            {"Skipped 99 epochs at startup", "Startup complete"}));
  // About 8 GPS and 5 GLONASS double differences an epoch.
  ASSERT_GT(g_res.gps, 5 * kSearchedEpochs);
  ASSERT_GT(g_res.glonass, 2 * kSearchedEpochs);
  // Geodetic receivers: DD code noise and multipath of about a metre, a
  // few metres at low elevation. A wrong transmit time, clock sign or frame
  // turn gives tens of metres to kilometres.
  const double gpsRms = std::sqrt(g_res.gpsSum2 / g_res.gps);
  EXPECT_LT(gpsRms, 2.0) << "GPS DD code RMS, m";
  EXPECT_LT(g_res.gpsMax, 10.0) << "GPS DD code worst, m";
  // GLONASS between receivers of two makers carries inter-frequency code
  // biases of a few metres on top.
  EXPECT_LT(g_res.glonassMax, 25.0) << "GLONASS DD code worst, m";
  // 35 km apart: 0.32 deg of arc between the verticals, plus up to 0.1 deg
  // that the baseline subtends at a satellite 20000 km away.
  EXPECT_GT(g_res.maxElevationDiff * kToDeg, 0.1);
  EXPECT_LT(g_res.maxElevationDiff * kToDeg, 0.45);
  std::printf("DD code: GPS %d rms %.3f m max %.3f m; GLONASS %d max %.3f m; elev diff %.3f deg\n",
              g_res.gps, gpsRms, g_res.gpsMax, g_res.glonass, g_res.glonassMax,
              g_res.maxElevationDiff * kToDeg);
}

}  // namespace
