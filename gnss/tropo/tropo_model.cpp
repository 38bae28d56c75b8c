#include "gnss/tropo/tropo_model.h"

#include <cmath>

#include "gnss/core/constants.h"

namespace {

// Day count origin of the season angle (modified Julian day).
constexpr double kSeasonOriginMjd = 51545.0;
// Exponent of the standard atmosphere's pressure-height law.
constexpr double kStandardPressureExponent = 5.26;
// The lapse-rate model takes 273.0 (not 273.15) as 0 C in kelvin; its
// saturation-pressure fit was made with that offset.
constexpr double kLapseModelKelvin = 273.0;
// g M / (R L) of the barometric formula for a lapse rate of 6.5 K/km.
constexpr double kBarometricExponent = 5.255876;
// Water vapour falls off faster with height than the dry pressure.
constexpr double kVapourPressureExponent = 3.5;

struct Meteo {
  double pressure;
  double temperature;
  double water_vapour;
};

// The record carried to the height; false when the result is not physical.
bool CarryToHeight(const TropoRecord& rec, double station_height, Meteo* out) {
  const double t0 = rec.temperature + kLapseModelKelvin;
  const double drop = (station_height * 0.001 - rec.height * 0.001) * rec.gradient;
  if (!(t0 > 0.0) || !(rec.pressure > 0.0) || !std::isfinite(rec.pressure)) return false;
  const double ratio = 1.0 - drop / t0;
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return false;  // the drop reaches T0
  const double pressure = rec.pressure * std::pow(ratio, kBarometricExponent);
  const double saturation = std::exp(-37.2565 + 0.213166 * t0 - 0.0002569 * t0 * t0);
  const double vapour =
      rec.humidity * 0.01 * saturation * std::pow(pressure / rec.pressure, kVapourPressureExponent);
  out->pressure = pressure;
  out->temperature = t0 - drop;
  out->water_vapour = vapour;
  return std::isfinite(pressure) && std::isfinite(out->temperature) && std::isfinite(vapour);
}

}  // namespace

double LinearInterpolate(double x, double x0, double x1, double y0, double y1) {
  return y0 + (y1 - y0) / (x1 - x0) * (x - x0);
}

void StandardAtmosphere(double* temperature, double* pressure, double* humidity, double latitude,
                        double height, std::int32_t mjd, double day_fraction) {
  // Fraction of the tropical year since the origin; sin and cos of the angle
  // do not care whether a negative fraction is taken up or down.
  const double years =
      (static_cast<double>(mjd) - kSeasonOriginMjd + day_fraction) * (1.0 / kTropicalYearDays);
  const double season = 2.0 * kPi * (years - std::floor(years));
  const double hk = height * 0.001;
  const double sin_lat = std::sin(latitude);
  const double t =
      48.4 * std::cos(latitude) - 3.1 * hk +
      sin_lat * ((3.3 * hk - 14.3) * std::cos(season) + (1.1 * hk - 4.7) * std::sin(season)) - 20.5;
  const double tk = t + kZeroCelsiusKelvin;
  const double ratio = tk / (tk + kDefaultTropoGradient * hk);
  *temperature = t;
  *pressure = (ratio > 0.0 && std::isfinite(ratio))
                  ? kDefaultTropoPressure * std::pow(ratio, kStandardPressureExponent)
                  : 0.0;
  *humidity = kDefaultTropoHumidity;
}

std::int32_t MeteoAtHeight(double station_height, double* pressure, double* temperature,
                           double* water_vapour, std::int32_t count, const TropoRecord* records) {
  TropoRecord rec;
  SelectTropoRecord(count, records, &rec);
  Meteo m{};
  std::int32_t status = 0;
  if (!CarryToHeight(rec, station_height, &m)) {
    // The defaults at their own height always carry.
    SetDefaultTropo(&rec);
    CarryToHeight(rec, rec.height, &m);
    status = 1;
  }
  *pressure = m.pressure;
  *temperature = m.temperature;
  *water_vapour = m.water_vapour;
  return status;
}
