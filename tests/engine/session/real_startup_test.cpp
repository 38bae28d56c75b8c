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

#include "engine/session/engine_library.h"
#include "engine/session/engine_operations.h"
#include "gnss/core/last_error.h"
#include "gnss/math/geodesy.h"
#include "platform/ticks.h"
#include "session_common/export_calls.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

const std::string kReal = std::string(TALVO_DATA_DIR) + "/real";

// Published antenna reference points (m), the data set's README.
constexpr double kDelf[3] = {3924687.7327, 301132.7684, 5001910.8144};
constexpr double kZegv[3] = {3908910.3663, 330932.7742, 5012262.5786};

constexpr double kToDeg = 57.29577951308232;  // degrees per rad
constexpr int kSearchedEpochs = 100;
constexpr double kMask = 10.0 / 57.29577951308232;  // rad, the .cfg's ELEV_MASK          // epochs
                                                    // judged before the start is let through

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

std::int32_t KarReady(EngineContext&) { return 0; }

// Judges the epoch's computations, then refuses it so that the search goes
// on, until enough epochs are seen.
std::int32_t JudgeEpoch(EngineContext& ctx, std::int32_t, std::int32_t) {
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
    SetLastErrorText("scripted set-up: epoch judged");
    return 1;
  }
  return 0;
}
std::int32_t LsqReady(EngineContext&, double* caRms) {
  *caRms = 0.0;
  return 0;
}

// "d m s" of an angle in degrees (positive here).
std::string Dms(double degrees) {
  const int d = static_cast<int>(degrees);
  const double minutes = (degrees - d) * 60.0;
  const int m = static_cast<int>(minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%d %d %.7f", d, m, (minutes - m) * 60.0);
  return text;
}

TEST(RealStartup, DelfZegvComputationsAgreeWithThePublishedPositions) {
  if (!std::filesystem::exists(kReal + "/nl_delf.rvx")) {
    GTEST_SKIP() << "real data not found in " << kReal;
  }
  // Both stations at their published positions (WGS84: a = 6378137 m,
  // b = 6356752.314245179 m), antenna height 0.
  const auto position = [](const char* keyword, const double(&arp)[3]) {
    double lat = 0.0, lon = 0.0, h = 0.0;
    EXPECT_EQ(EcefToGeodetic(arp[0], arp[1], arp[2], 6378137.0, 6356752.314245179, &lat, &lon, &h),
              0);
    char line[160];
    std::snprintf(line, sizeof line, "%s = %s %s %.4f\n", keyword, Dms(lat * kToDeg).c_str(),
                  Dms(lon * kToDeg).c_str(), h);
    return std::string(line);
  };
  const std::string cfg = "MASTER_FILE = " + kReal + "/nl_delf.rvx\n" +
                          position("MASTER_POS", kDelf) + "REMOTE_FILE = " + kReal +
                          "/nl_zegv.rvx\n" + position("REMOTE_POS", kZegv) + "EPH_FILE = " + kReal +
                          "/nl2021.epp\nDATUM = WGS84\nELEV_MASK = 10\nINTERVAL = 30\n"
                          "TROPO_MODEL = SAAS\nDUAL_FREQUENCY = ON ON RELATIVE\n";

  test_support::TempDir out("talvo_real_startup");
  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  config.cfgText = cfg.c_str();
  std::snprintf(config.programDir, sizeof config.programDir, "%s",
                test_support::ExampleFolder().c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", out.File("nl").c_str());
  config.processingMode = 2;
  config.karMode = 1;
  config.glonassMode = 1;

  EngineContext& ctx = TheEngineLibrary().context;
  ctx.ops = DefaultEngineOperations();
  ctx.ops.KarSetup = KarReady;
  ctx.ops.SetupEpoch = JudgeEpoch;
  ctx.ops.InitializeFromLsq = LsqReady;
  platform::SetSleepHook([](std::uint32_t) {});
  g_res = {};
  const std::int32_t result = ExportInitialize(LibraryExportWorkers(), &config);
  const std::string error = GetLastErrorText();
  ExportClose(LibraryExportWorkers());
  ctx.ops = DefaultEngineOperations();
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
