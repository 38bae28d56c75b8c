// Start-up steps on a loaded run: the single-frequency ionosphere model that
// the loaded maps and broadcast terms allow, with its message, and the
// baseline-length check with its two limits.
#include "engine/session/startup_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/baseline_list.h"
#include "gnss/core/constants.h"
#include "gnss/math/geodesy.h"
#include "tests/gnss/ionex/ionex_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Global because the callback gets no pointer of the caller's. All contexts of this file share it.
std::vector<std::string> g_messages;
void TALVO_CALL Record(double, const char* text) { g_messages.emplace_back(text); }

// Clears the recorded messages too, so a test must make its context before the step whose messages
// it checks, and must not make a second one in between.
std::unique_ptr<EngineContext> NewContext() {
  auto ctx = std::make_unique<EngineContext>(nullptr);
  ctx->config.MessageFunc = Record;
  g_messages.clear();
  return ctx;
}

// Each case sets up a fresh context and runs the choice once. The cases pin this order: dual
// frequency with ionosphere model 1 or 2 gives mode 0 and names what is ignored, maps before
// broadcast terms; otherwise loaded maps win over broadcast terms whichever was asked for, and a
// mode of 0 stays 0 without a message.
TEST(StartupSteps, IonosphereModelChoice) {
  test_support::TempDir dir("talvo_iono_choice");
  dir.Write("maps.ion", ionex_test::IonexText(ionex_test::IonexSpec{}));
  dir.Write("both.epp",
            "$EPHREC\nGpsIon {\n Utc: 18\n Cfa: 1.0e-8 2.0e-8 -3.0e-8 -4.0e-8\n"
            " Cfb: 8.0e4 9.0e4 -1.0e5 -2.0e5\n}\n");
  // Only the Cfa line, without Cfb: the cases expect such half-loaded terms to count as none.
  dir.Write("alpha.epp", "$EPHREC\nGpsIon {\n Utc: 18\n Cfa: 1.0e-8 2.0e-8 -3.0e-8 -4.0e-8\n}\n");

  constexpr const char* kNone = "";
  constexpr const char* kIonexIgnored =
      "IONEX model will be ignored for dual frequency ionospheric processing";
  constexpr const char* kBroadcastIgnored =
      "Broadcast ICD-200 ionospheric model will be ignored for dual frequency ionospheric "
      "processing";
  constexpr const char* kIonex = "Using IONEX model for ionospheric correction";
  constexpr const char* kBroadcast = "Using broadcast ICD-200 model for ionospheric correction";
  constexpr const char* kNoModel =
      "WARNING: No ionospheric model preset--SF ionospheric correction disabled";
  // kEmptyMapSet creates the cIonex object but adds no file to it. The cases expect the same
  // result as without maps, so the mere presence of the object must not decide.
  enum Maps { kNoMaps, kEmptyMapSet, kOneMap };
  const struct Case {
    const char* what;
    std::uint32_t dual;
    std::uint32_t ionoModel;  // 1 relative, 2 ionosphere-free
    std::int32_t sfIono;      // SF_IONO_MODE as the configuration left it
    Maps maps;
    const char* epp;  // broadcast terms loaded, or none
    // SF_IONO_MODE after the choice: 0 no correction, 1 broadcast model, 2 IONEX maps.
    std::int32_t expected;
    const char* message;
  } cases[] = {
      {"dual relative, maps and terms: maps named", 1, 1, -1, kOneMap, "both.epp", 0,
       kIonexIgnored},
      {"dual iono-free, terms only", 1, 2, 1, kNoMaps, "both.epp", 0, kBroadcastIgnored},
      {"dual, a map set without files, terms", 1, 1, 2, kEmptyMapSet, "both.epp", 0,
       kBroadcastIgnored},
      {"dual, alpha only: nothing to ignore", 1, 1, -1, kNoMaps, "alpha.epp", 0, kNone},
      {"dual without an ionosphere model: the SF choice", 1, 0, -1, kOneMap, "both.epp", 2, kIonex},
      {"single, broadcast asked, maps loaded", 0, 0, 1, kOneMap, "both.epp", 2, kIonex},
      {"single, IONEX asked, terms only", 0, 0, 2, kNoMaps, "both.epp", 1, kBroadcast},
      {"single, map set without files", 0, 0, -1, kEmptyMapSet, "both.epp", 1, kBroadcast},
      {"single, alpha only", 0, 0, -1, kNoMaps, "alpha.epp", 0, kNoModel},
      {"single, nothing loaded", 0, 0, 1, kNoMaps, nullptr, 0, kNoModel},
      {"single, model off", 0, 0, 0, kOneMap, "both.epp", 0, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = NewContext();
    ProcSettings& s = ctx->settings;
    s.dualFrequency = c.dual;
    s.ionoModel = c.ionoModel;
    s.sfIonoMode = c.sfIono;
    if (c.maps != kNoMaps) {
      ctx->dataSet.ionex = new cIonex();
      if (c.maps == kOneMap) {
        ASSERT_EQ(ctx->dataSet.ionex->iAddFile(dir.File("maps.ion").c_str()), 0);
      }
    }
    if (c.epp != nullptr) ctx->dataSet.ephemeris.ReadEppRecords(dir.File(c.epp).c_str());
    ChooseIonoModel(*ctx);
    EXPECT_EQ(s.sfIonoMode, c.expected);
    // The whole list is compared, so a second message fails the case as well; an empty text stands
    // for no message at all.
    EXPECT_EQ(g_messages, c.message[0] != '\0' ? std::vector<std::string>{c.message}
                                               : std::vector<std::string>{});
  }
}

// WGS84 as the processing datum's ellipsoid.
EllipsoidParams Wgs84() {
  // The other fields follow from the first two, so the order matters: b must be set before b2, and
  // both squares before ep2. The results are b = 6356752.314 m, e2 = 0.00669438 and ep2 =
  // 0.00673950.
  EllipsoidParams e{};
  e.a = 6378137.0;
  e.flattening = 1.0 / 298.257223563;
  e.b = e.a * (1.0 - e.flattening);
  e.a2 = e.a * e.a;
  e.b2 = e.b * e.b;
  e.e2 = 2.0 * e.flattening - e.flattening * e.flattening;
  e.ep2 = (e.a2 - e.b2) / e.b2;
  return e;
}

// Geodesic length (m) along the meridian of longitude 0 between two
// latitudes (degrees), as the check computes it.
double MeridianLength(const EllipsoidParams& e, double from, double to) {
  double azimuth12 = 0.0;
  double azimuth2 = 0.0;
  double distance = 0.0;
  // The azimuths are required outputs and are dropped.
  GeodeticInverse(e.b, e.flattening, e.ep2, from * kDegreesToRadians, 0.0, to * kDegreesToRadians,
                  0.0, &azimuth12, &azimuth2, &distance);
  return distance;
}

// Two latitudes (degrees) on one meridian whose geodesic is `distance` m to
// the last bit: the first starts at the equator and moves north in quarter
// degrees until some second latitude gives exactly that length (rounding
// skips some lengths). NaN when none is found.
struct MeridianPair {
  double from = std::numeric_limits<double>::quiet_NaN();
  double to = std::numeric_limits<double>::quiet_NaN();
};
MeridianPair ExactlyApart(const EllipsoidParams& e, double distance) {
  // The starts run from 0 to 9.75 degrees. Even from the last one, the arc up to 89 degrees is
  // over 8700 km, so the longest distance asked for here, 5000.5 km, always lies between low and
  // high.
  for (int k = 0; k < 40; ++k) {
    const double from = 0.25 * k;
    double low = from;
    double high = 89.0;
    // Bisection down to neighbouring doubles: it stops when the midpoint rounds onto one of the
    // ends. Low is then a latitude whose length still falls short of the distance, or the start
    // itself.
    for (;;) {
      const double mid = 0.5 * (low + high);
      if (mid <= low || mid >= high) break;
      (MeridianLength(e, from, mid) < distance ? low : high) = mid;
    }
    double to = low;
    // Steps north one double at a time, looking for an equal length. Near 45 degrees one such step
    // is about 8e-10 m, while doubles near 5,000,000 m lie about 9e-10 m apart, so rounding
    // decides which lengths come up, and a miss moves on to the next start.
    for (int step = 0; step < 64; ++step) {
      if (MeridianLength(e, from, to) == distance) return {from, to};
      to = std::nextafter(to, 90.0);
    }
  }
  return {};
}

// Both limits are exclusive: a baseline of exactly 1500 km or 5000 km does not yet exceed them.
// Testing that needs lengths equal to the last bit, hence the search in ExactlyApart; a pair of
// rounded latitudes could fall on either side.
TEST(StartupSteps, BaselineLengthLimits) {
  const EllipsoidParams wgs84 = Wgs84();
  constexpr const char* kVeryLong =
      "WARNING!!! Very long baseline detected on baseline North, check master and remote input "
      "coordinates if processing fails";
  constexpr const char* kExtremelyLong =
      "WARNING!!! Extrememly long baseline detected on baseline North, re-assigning remote "
      "position (to master pos.)";
  const struct Case {
    const char* what;
    double distance;  // m along a meridian
    const char* message;
  } cases[] = {
      {"short", 10000.0, nullptr},
      {"exactly 1500 km: no warning", 1500000.0, nullptr},
      {"1 m over 1500 km", 1500001.0, kVeryLong},
      {"exactly 5000 km: only the warning", 5000000.0, kVeryLong},
      {"5000.5 km: the remote starts at the master", 5000500.0, kExtremelyLong},
  };
  // The fixture's geodesics: the meridian arc from the equator to 45
  // degrees is 4984944.378 m on WGS84.
  ASSERT_NEAR(MeridianLength(wgs84, 0.0, 45.0), 4984944.378, 0.001) << "m";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = NewContext();
    std::uint32_t words[kMaxBaselines];
    const std::int32_t count = BuildBaselineList(1, 1, words);
    // One master and one remote give one baseline. The arrays must exist before the name and the
    // position records below are filled.
    ASSERT_EQ(AllocDataArrays(ctx->dataSet, 1, 1, count, words), 0);
    ctx->settings.ellipsoid = wgs84;
    // The expected messages contain this name.
    std::snprintf(ctx->dataSet.baselines[0].name, sizeof ctx->dataSet.baselines[0].name, "North");
    const MeridianPair pair = ExactlyApart(wgs84, c.distance);
    ASSERT_FALSE(std::isnan(pair.to)) << "no latitudes exactly " << c.distance << " m apart";
    StationPosRecord& master = *ctx->dataSet.masters[0].pos;
    master.latitude = pair.from;
    master.longitude = 0.0;
    master.height = 12.5f;
    // The other two components are not set here; the checks on a moved remote expect them to be 0.
    master.ecef[0] = wgs84.a + 12.5;
    StationPosRecord& remote = *ctx->dataSet.remotes[0].pos;
    remote.latitude = pair.to;
    remote.longitude = 0.0;
    remote.height = 250.0f;
    // Markers that do not match the latitude, so that both an untouched and an overwritten record
    // show up in the checks.
    remote.ecef[0] = 1.0;
    remote.ecef[1] = 2.0;
    remote.ecef[2] = 3.0;

    CheckBaselineLengths(*ctx);
    EXPECT_EQ(g_messages, c.message != nullptr ? std::vector<std::string>{c.message}
                                               : std::vector<std::string>{});
    // Compares pointers, not text. It works because the table stores this very constant; a case
    // that spelled the message out again might not match.
    const bool moved = c.message == kExtremelyLong;
    EXPECT_EQ(remote.latitude, moved ? pair.from : pair.to);
    EXPECT_EQ(remote.longitude, 0.0);
    EXPECT_EQ(remote.height, moved ? 12.5f : 250.0f);
    EXPECT_EQ(remote.ecef[0], moved ? wgs84.a + 12.5 : 1.0);
    EXPECT_EQ(remote.ecef[1], moved ? 0.0 : 2.0);
    EXPECT_EQ(remote.ecef[2], moved ? 0.0 : 3.0);
  }
}

}  // namespace
