#include "gnss/tropo/tropo_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gnss/core/constants.h"
#include "gnss/tropo/saastamoinen.h"
#include "gnss/tropo/tropo_record.h"

namespace {

// Saturation fit of the model at 293.0 K, evaluated by hand:
// exp(-37.2565 + 0.213166 * 293 - 0.0002569 * 293^2) = 23.255226 mbar
// (the Magnus formula gives 23.11 mbar at 19.85 C: the fit is within 1 %).
constexpr double kSaturation293 = 23.255226442570542;

TropoRecord Record(double p, double t, double rh, double h, double gradient, std::int32_t flag) {
  TropoRecord r;
  SetDefaultTropo(&r);
  r.pressure = p;
  r.temperature = t;
  r.humidity = rh;
  r.height = h;
  r.gradient = gradient;
  r.flag = flag;
  return r;
}

TEST(TropoRecord, DefaultsAndSelection) {
  TropoRecord d;
  SetDefaultTropo(&d);
  EXPECT_EQ(d.pressure, 1013.25);
  EXPECT_EQ(d.temperature, 20.0);
  EXPECT_EQ(d.humidity, 60.0);
  EXPECT_EQ(d.height, 0.0);
  EXPECT_EQ(d.gps_time, -1.0);
  EXPECT_EQ(d.gradient, 6.5);
  EXPECT_EQ(d.flag, 0);

  struct Case {
    std::int32_t count;
    std::int32_t flag;
    bool first_used;
  };
  const Case cases[] = {
      {0, kTropoRecordAlwaysUse, true},  // flag 3: whatever the count
      {0, 0, false},
      {1, 5, true},  // one record: used whatever its flag
      {2, 0, true},
      {2, 1, false},  // several: only a first record of flag 0
      {-1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " flag " << c.flag);
    const TropoRecord recs[2] = {Record(900.0, 5.0, 40.0, 100.0, 6.0, c.flag),
                                 Record(800.0, 1.0, 30.0, 0.0, 6.5, 0)};
    TropoRecord chosen;
    SelectTropoRecord(c.count, recs, &chosen);
    EXPECT_EQ(chosen.pressure, c.first_used ? 900.0 : 1013.25);
  }
  TropoRecord chosen = Record(1.0, 1.0, 1.0, 1.0, 1.0, 3);
  SelectTropoRecord(1, nullptr, &chosen);
  EXPECT_EQ(chosen.pressure, 1013.25);
}

TEST(MeteoAtHeight, DefaultRecordAtSeaLevel) {
  double p = 0.0, t = 0.0, e = 0.0;
  EXPECT_EQ(MeteoAtHeight(0.0, &p, &t, &e, 0, nullptr), 0);
  EXPECT_DOUBLE_EQ(p, 1013.25);
  EXPECT_DOUBLE_EQ(t, 293.0);
  EXPECT_NEAR(e, 0.60 * kSaturation293, 1e-9);
}

TEST(MeteoAtHeight, StandardAtmosphereAt1000Metres) {
  // US Standard Atmosphere 1976 at 1000 m: 898.76 mbar, 281.65 K, from
  // 1013.25 mbar and 288.15 K at sea level with 6.5 K/km (a record of
  // 15.15 C, since the model adds 273.0). Tolerance 0.05 mbar: the table is
  // on geopotential height and rounds its exponent.
  const TropoRecord rec = Record(1013.25, 15.15, 0.0, 0.0, 6.5, 0);
  double p = 0.0, t = 0.0, e = 1.0;
  EXPECT_EQ(MeteoAtHeight(1000.0, &p, &t, &e, 1, &rec), 0);
  EXPECT_NEAR(p, 898.76, 0.05);
  EXPECT_NEAR(t, 281.65, 1e-9);
  EXPECT_EQ(e, 0.0);  // dry record

  // Carried from a record at 1000 m back down to sea level.
  const TropoRecord high = Record(898.7457073449724, 8.65, 0.0, 1000.0, 6.5, 0);
  EXPECT_EQ(MeteoAtHeight(0.0, &p, &t, &e, 1, &high), 0);
  EXPECT_NEAR(t, 288.15, 1e-9);
  EXPECT_GT(p, 898.75);  // the pressure rises going down
}

TEST(MeteoAtHeight, DropReachingSurfaceTemperatureGivesDefaults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    TropoRecord rec;
    double height;
    const char* why;
  };
  const Case cases[] = {
      {Record(1000.0, 20.0, 50.0, 0.0, 100.0, 0), 10000.0, "1000 K drop from 293 K"},
      {Record(1000.0, 20.0, 50.0, 0.0, 29.3, 0), 10000.0, "drop equal to T0"},
      {Record(0.0, 20.0, 50.0, 0.0, 6.5, 0), 0.0, "no pressure"},
      {Record(1000.0, -300.0, 50.0, 0.0, 6.5, 0), 0.0, "below absolute zero"},
      {Record(1000.0, 20.0, 50.0, 0.0, 6.5, 0), nan, "height not a number"},
      {Record(1000.0, 20.0, nan, 0.0, 6.5, 0), 0.0, "humidity not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    double p = 0.0, t = 0.0, e = 0.0;
    EXPECT_EQ(MeteoAtHeight(c.height, &p, &t, &e, 1, &c.rec), 1);
    EXPECT_DOUBLE_EQ(p, 1013.25);
    EXPECT_DOUBLE_EQ(t, 293.0);
    EXPECT_NEAR(e, 0.60 * kSaturation293, 1e-9);
  }
}

TEST(StandardAtmosphere, LatitudeHeightAndSeason) {
  // Hand evaluation of the model. At the equator the season terms vanish:
  // T = 48.4 - 3.1 hk - 20.5. At the pole T = -14.3 cos s - 4.7 sin s - 20.5
  // at sea level, with s = 0 at MJD 51545.0, pi/2 a quarter of 365.242191
  // days later and pi half a year earlier (a date in 1999).
  struct Case {
    double lat_deg, height;
    std::int32_t mjd;
    double fraction, t, p;
  };
  const Case cases[] = {
      {0.0, 0.0, 61000, 0.5, 27.9, 1013.25},
      {0.0, 2000.0, 51545, 0.0, 21.7, 807.5224343907304},
      {90.0, 0.0, 51545, 0.0, -34.8, 1013.25},
      {90.0, 0.0, 51636, 0.31054775, -25.2, 1013.25},  // 51545 + 91.31054775
      {90.0, 0.0, 51362, 0.3789045, -6.2, 1013.25},    // 51545 - 182.6210955
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat_deg << " deg, " << c.height << " m, MJD " << c.mjd);
    double t = 0.0, p = 0.0, rh = 0.0;
    StandardAtmosphere(&t, &p, &rh, c.lat_deg * kDegreesToRadians, c.height, c.mjd, c.fraction);
    EXPECT_NEAR(t, c.t, 1e-6);
    EXPECT_NEAR(p, c.p, 1e-6);
    EXPECT_EQ(rh, 60.0);
  }
}

// Saastamoinen delay d = 0.002277 (1 + 0.0026 cos 2phi + 2.8e-7 h) / cos z
//   (P + (1255 / T + 0.05) e - B tan^2 z) + dR
// built from this library's pieces, against the same formula evaluated
// independently (Python, with B and dR read from the tables by hand).
// Tolerance 1e-9 m.
TEST(SaastamoinenDelay, ElevationsAgainstIndependentEvaluation) {
  struct Case {
    double height, lat_deg, elev_deg, expected_m;
  };
  const Case cases[] = {
      {0.0, 45.0, 90.0, 2.444844034344671},    {0.0, 45.0, 30.0, 4.87689479668934},
      {0.0, 45.0, 10.0, 13.712752473107296},   {0.0, 45.0, 5.0, 24.556764547502606},
      {1500.0, 60.0, 15.0, 7.658103870747973},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elev_deg);
    double p = 0.0, t = 0.0, e = 0.0;
    ASSERT_EQ(MeteoAtHeight(c.height, &p, &t, &e, 0, nullptr), 0);
    const double elev = c.elev_deg * kDegreesToRadians;
    const double z = kPi / 2.0 - elev;
    const double phi = c.lat_deg * kDegreesToRadians;
    const double tz = std::tan(z);
    const double d = 0.002277 * (1.0 + 0.0026 * std::cos(2.0 * phi) + 2.8e-07 * c.height) /
                         std::cos(z) *
                         (p + (1255.0 / t + 0.05) * e - SaastamoinenB(c.height) * tz * tz) +
                     SaastamoinenDeltaR(c.height, elev);
    EXPECT_NEAR(d, c.expected_m, 1e-9);
  }
}

}  // namespace
