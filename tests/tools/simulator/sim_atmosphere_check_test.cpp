// The simulator's troposphere and antenna profile against the engine's own
// pieces: the Saastamoinen delay of the standard atmosphere composed from
// the engine's StandardAtmosphere, MeteoAtHeight, SaastamoinenB and
// SaastamoinenDeltaR, and the profile of the simulated MANUFACT.ADF as the
// engine's antenna database reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "gnss/antenna/antenna_profile.h"
#include "gnss/antenna/antenna_profiles.h"
#include "gnss/antenna/antenna_spec.h"
#include "gnss/time/calendar.h"
#include "gnss/tropo/saastamoinen.h"
#include "gnss/tropo/tropo_model.h"
#include "tests/support/temp_dir.h"
#include "tools/simulator/sim_constants.h"
#include "tools/simulator/sim_products.h"
#include "tools/simulator/simulator.h"

namespace sim {
namespace {

// The engine's TROPO_MODEL = SAAS delay with the standard atmosphere of the
// date, from its pieces: the standard atmosphere at the point, carried to
// the same height with the lapse rate 6.5 (the vapour pressure and K), then
// the Saastamoinen formula.
double EngineSaas(double lat_deg, double height, double elevation, std::int32_t week, double sow) {
  // GpsToMjd fills a whole day and its fraction, which is how the date reaches the standard
  // atmosphere below.
  std::int32_t mjd = 0;
  double fraction = 0.0;
  GpsToMjd(week, sow, &mjd, &fraction);
  const double lat = lat_deg * kDegree;
  TropoRecord rec;
  SetDefaultTropo(&rec);
  StandardAtmosphere(&rec.temperature, &rec.pressure, &rec.humidity, lat, height, mjd, fraction);
  // The record's own height equals the height asked of MeteoAtHeight, so the height difference is
  // zero and the 6.5 lapse rate has nothing to scale.
  rec.height = height;
  rec.gradient = 6.5;
  rec.flag = kTropoRecordAlwaysUse;
  double p = 0.0, t = 0.0, e = 0.0;
  MeteoAtHeight(height, &p, &t, &e, 1, &rec);
  // The formula works with the zenith distance, so cos(z) is the sine of the elevation. At
  // elevation 0 the division by cos(z) and tan(z) would blow up; callers have to stay above the
  // horizon.
  const double z = kPi / 2.0 - elevation;
  return 0.002277 * (1.0 + 0.0026 * std::cos(2.0 * lat) + 2.8e-7 * height) / std::cos(z) *
             (p + (1255.0 / t + 0.05) * e - SaastamoinenB(height) * std::tan(z) * std::tan(z)) +
         SaastamoinenDeltaR(height, elevation);
}

// The cases span both hemispheres, heights from -80 m to 12000 m, elevations from 3 to 89 degrees,
// and times close to both ends of a week (10 s and 604000 s of 604800).
TEST(SimTropoCheck, SaastamoinenEqualsTheEnginePieces) {
  struct Case {
    double lat, height, elevation_deg;
    std::int32_t week;
    double sow;
  } cases[] = {
      {47.25, 421.5, 10.0, 2414, 208800.0}, {47.25, 421.5, 89.0, 2414, 208800.0},
      {-33.5, 2600.0, 5.0, 1261, 604000.0}, {0.5, 0.0, 35.0, 2414, 43200.0},
      {65.0, 4999.0, 79.6, 1500, 10.0},     {-70.0, 12000.0, 20.0, 2000, 300000.0},
      {10.0, -80.0, 15.0, 2414, 86399.0},   {52.0, 1000.0, 3.0, 1800, 500000.0},
  };
  for (const Case& c : cases) {
    // ModelTropo takes one running count of seconds where EngineSaas takes week and seconds apart:
    // week 2414 with 208800 s becomes 1460196000.
    const double full = static_cast<double>(c.week) * 604800.0 + c.sow;
    EXPECT_NEAR(ModelTropo({c.lat, 0.0, c.height}, c.elevation_deg * kDegree, full),
                EngineSaas(c.lat, c.height, c.elevation_deg * kDegree, c.week, c.sow), 1e-4)
        << c.lat << " " << c.height << " m " << c.elevation_deg << " deg";
  }
}

// Rebuilds each tropospheric delay in the truth from the engine's formula. Only the remote sets a
// zenith residual in the scenario, so its delays exercise the added term.
TEST(SimTropoCheck, TruthDelaysAreTheEngineModelPlusTheMappedResidual) {
  test_support::TempDir dir("talvo_sim_tropo");
  const ScenarioParse parsed = ParseScenario(
      "duration = 20\ninterval = 10\nnoise = off\ntroposphere = saas\nglonass = on\n"
      "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\n"
      "station = r\nrole = remote\nmark = 47.27 8.52 1455.3\nzenith_residual = 0.035\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const SimResult result = Simulate(parsed.scenario, dir.Path(), "t");
  ASSERT_TRUE(result.ok()) << result.error;
  const SimSky sky = ScenarioSky(parsed.scenario);
  const SimTruth& truth = result.truth;
  double worst = 0.0;
  for (const TruthDelay& d : truth.delays) {
    const TruthStation& st = truth.stations[static_cast<std::size_t>(d.station)];
    const GpsTime tag = truth.EpochTime(d.epoch);
    // The atmosphere is evaluated at the reception time, the epoch's tag less the receiver clock
    // of that epoch and station. Only the seconds are adjusted; the week is taken over from the
    // tag.
    const GpsTime reception{
        tag.week,
        tag.sow -
            truth.clocks[static_cast<std::size_t>(d.epoch)][static_cast<std::size_t>(d.station)]};
    const ModelObservation m = ModelOf(sky, parsed.scenario, st,
                                       static_cast<std::size_t>(d.station), d.prn, reception, 0.0);
    const double residual =
        parsed.scenario.stations[static_cast<std::size_t>(d.station)].zenith_residual;
    const double engine =
        EngineSaas(st.arp.lat, st.arp.height, m.elevation, reception.week, reception.sow);
    // The residual is given at the zenith and grows with 1/sin(elevation): 0.035 m becomes 0.070 m
    // at 30 degrees.
    worst = std::max(worst, std::fabs(d.tropo - (engine + residual / std::sin(m.elevation))));
  }
  // With no delays the loop would leave worst at 0 and the limit below would pass, so a minimum
  // number of compared delays is required.
  EXPECT_GT(truth.delays.size(), 40u);
  EXPECT_LT(worst, 1e-4) << "m";
}

TEST(SimAntennaCheck, TheEngineReadsTheProfileAndTheAntLine) {
  test_support::TempDir dir("talvo_sim_ant");
  const ScenarioParse parsed = ParseScenario(
      "duration = 10\ninterval = 10\nnoise = off\nantenna_profile = on\n"
      "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nl2_offset = 0.0123\n"
      "station = r\nrole = remote\nmark = 47.27 8.52 455.3\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const SimResult result = Simulate(parsed.scenario, dir.Path(), "a");
  ASSERT_TRUE(result.ok()) << result.error;
  CAntennaProfiles profiles;
  profiles.SetDirectory(dir.Path().c_str());
  profiles.Load(1);
  const AntennaProfile* profile = profiles.Find(kProfileName);
  ASSERT_NE(profile, nullptr);
  // 2.5 is exact in binary, so the steps gather no rounding error and the loop covers 37
  // elevations including both 0 and 90 degrees.
  for (double e = 0.0; e <= 90.0; e += 2.5) {
    double l1 = 0.0, l2 = 0.0, s1 = 0.0, s2 = 0.0;
    GetAntennaElevCorrection(profile, e, &l1, &l2);
    ProfileCorrection(e, &s1, &s2);
    EXPECT_NEAR(l1, s1, 1e-12) << e;
    EXPECT_NEAR(l2, s2, 1e-12) << e;
  }
  // The master's ANT line: height, the L2 offset as second value, the
  // profile requested by name.
  std::ifstream cfg(result.files.cfg);
  std::string line;
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // loop ends with the matching line still in the variable.
  while (std::getline(cfg, line) && line.rfind("MASTER_ANT = ", 0) != 0) {
  }
  std::vector<std::string> words;
  // 13 is the length of "MASTER_ANT = ". A value "1.5" there ends at 16 and the next word starts
  // at 17; the last word has no blank after it, so its end is clamped to the line's size.
  for (std::size_t at = 13; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  // The pointers refer to the buffers inside words, so they are taken only once that vector is
  // complete; a later push_back could move the strings and leave them dangling.
  std::vector<char*> values;
  for (std::string& w : words) values.push_back(w.data());
  AntennaSpec spec;
  ParseAntennaSpec(static_cast<std::int32_t>(values.size()), values.data(), &spec);
  // Exact comparison is intended: the heights and offsets must survive being written as text and
  // parsed again.
  EXPECT_EQ(spec.antenna_height, 1.5);
  EXPECT_EQ(spec.second_flag, 1u);
  EXPECT_EQ(spec.second_value, 0.0123);
  EXPECT_STREQ(spec.profile_name, kProfileName);
  EXPECT_EQ(spec.profile_requested, 1u);
}

}  // namespace
}  // namespace sim
