/*
 * Builds the .cfg texts of two real receiver sets and fills the host configuration to run them.
 * Each text joins file names under RealFolder, station positions converted from ECEF by
 * PositionLine, and the settings shared through SettingLines, where only the interval differs.
 */
#include "tests/support/real_config.h"

#include <cstdio>

#include "gnss/math/geodesy.h"
#include "tests/support/example_set.h"

namespace real_test {

namespace {

constexpr double kToDeg = 57.29577951308232;  // degrees per rad

// "d m s" of an angle in degrees (positive for both sets).
std::string Dms(double degrees) {
  // The casts cut towards zero: 52.5125 gives d = 52, minutes = 30.75, m = 30 and 45 seconds,
  // hence "52 30 45.0000000".
  const int d = static_cast<int>(degrees);
  const double minutes = (degrees - d) * 60.0;
  const int m = static_cast<int>(minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%d %d %.7f", d, m, (minutes - m) * 60.0);
  return text;
}

// "<keyword> = d m s d m s h\n": the point on WGS84 (a = 6378137 m,
// b = 6356752.314245179 m) as the .cfg takes a station position.
std::string PositionLine(const char* keyword, const double (&ecef)[3]) {
  double lat = 0.0, lon = 0.0, h = 0.0;
  // A failed conversion yields an empty string, so the .cfg simply lacks that position line.
  if (EcefToGeodetic(ecef[0], ecef[1], ecef[2], 6378137.0, 6356752.314245179, &lat, &lon, &h) != 0)
    return "";
  char line[160];
  // The angles come back in radians and are scaled to degrees for Dms; the height is written to
  // 0.1 mm.
  std::snprintf(line, sizeof line, "%s = %s %s %.4f\n", keyword, Dms(lat * kToDeg).c_str(),
                Dms(lon * kToDeg).c_str(), h);
  return line;
}

std::string SettingLines(int interval) {
  char text[160];
  std::snprintf(text, sizeof text,
                "DATUM = WGS84\nELEV_MASK = %d\nINTERVAL = %d\nTROPO_MODEL = SAAS\n"
                "DUAL_FREQUENCY = ON ON RELATIVE\n",
                kElevMaskDegrees, interval);
  return text;
}

}  // namespace

std::string RealFolder() { return std::string(TALVO_DATA_DIR) + "/real"; }

std::string DelfZegvCfg() {
  const std::string dir = RealFolder();
  return "MASTER_FILE = " + dir + "/nl_delf.rvx\n" + PositionLine("MASTER_POS", kDelf) +
         "REMOTE_FILE = " + dir + "/nl_zegv.rvx\n" + PositionLine("REMOTE_POS", kZegv) +
         "EPH_FILE = " + dir + "/nl2021.epp\n" + SettingLines(30);
}

// Only the master gets a position line here; the remote has none, and the interval is 1 instead of
// 30.
std::string CarCfg() {
  const std::string dir = RealFolder();
  return "MASTER_FILE = " + dir + "/jp_3034.rvx\n" + PositionLine("MASTER_POS", kJp3034) +
         "REMOTE_FILE = " + dir + "/jp_sept.rvx\nEPH_FILE = " + dir + "/jp2021.epp\n" +
         SettingLines(1);
}

// Fields not assigned here keep the caller's values, so `config` should arrive zeroed. `cfgText`
// is stored as a pointer and must stay alive as long as `config` is used.
void FillHostConfig(talvo_config_struct& config, const char* cfgText,
                    const std::string& outputName) {
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  config.cfgText = cfgText;
  std::snprintf(config.programDir, sizeof config.programDir, "%s",
                test_support::ExampleFolder().c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", outputName.c_str());
  config.processingMode = TALVO_MODE_DF_CARRIER;
  config.karMode = 1;
  config.glonassMode = 1;
}

}  // namespace real_test
