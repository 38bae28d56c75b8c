#include "legacy/filter/atmos_correction.h"

#include <cmath>

#include "gnss/antenna/antenna_carrier.h"
#include "gnss/core/constants.h"
#include "gnss/time/calendar.h"
#include "gnss/tropo/saastamoinen.h"
#include "gnss/tropo/tropo_model.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

// TROPO_MODEL words (1, Saastamoinen, is every word not named here).
constexpr std::int32_t kTropoBlack = 0;
constexpr std::int32_t kTropoNiell = 2;
constexpr std::int32_t kTropoOff = 3;
// DUAL_FREQUENCY: the C/A code's ionosphere and the iono-free model.
constexpr std::int32_t kCaIonoCode = 1;
constexpr std::int32_t kCaIonoSmoothed = 2;

constexpr double kMaxStationHeight = 35000.0;  // m, above it no correction is made
constexpr double kMinP2 = 1000.0;              // m, a smaller P2 code counts as absent
constexpr double kMaxIono = 500.0;             // m, a larger ionosphere is dropped
constexpr double kMinL2Phase = 0.01;           // cycles, a smaller L2 phase counts as absent
constexpr double kStandardLapse = 6.5;         // degrees per km
constexpr double kHalfYear = 182.625;          // days, the southern seasons' shift
constexpr double kDaysPerYear = 365.25;

// The continued fraction of the Niell mappings at s = sin E.
double NiellMap(double s, double a, double b, double c) {
  return (1.0 + a / (1.0 + b / (1.0 + c))) / (s + a / (s + b / (s + c)));
}

// A Niell table at |latitude| (degrees): the 15 and 75 degree rows outside,
// linear between the bracketing rows inside.
double NiellRow(const double (&table)[kNiellRows], double lat) {
  if (lat <= kNiellLatitudes[0]) return table[0];
  if (lat >= kNiellLatitudes[kNiellRows - 1]) return table[kNiellRows - 1];
  int i = 0;
  while (lat > kNiellLatitudes[i + 1]) ++i;
  return LinearInterpolate(lat, kNiellLatitudes[i], kNiellLatitudes[i + 1], table[i], table[i + 1]);
}

// Whole degrees; an exact half rounds toward zero.
double RoundHalfTowardZero(double degrees) {
  const double r = std::ceil(std::fabs(degrees) - 0.5);
  return degrees < 0.0 ? -r : r;
}

// Pressure (mbar), temperature (K) and water-vapour pressure (mbar) at the
// station height: from its records, else the standard atmosphere of the
// latitude (rad) and season carried from sea level.
void StationMeteo(const LegacyContext& c, double latitude, double height,
                  const TropoRecord* records, std::int32_t count, double* p, double* tk,
                  double* e) {
  if (records != nullptr && count > 0) {
    MeteoAtHeight(height, p, tk, e, count, records);
    return;
  }
  std::int32_t mjd = 0;
  double fraction = 0.0;
  GpsToMjd(c.lists.eph_week, c.lists.epoch_time, &mjd, &fraction);
  TropoRecord standard{};
  StandardAtmosphere(&standard.temperature, &standard.pressure, &standard.humidity, latitude, 0.0,
                     mjd, fraction);
  standard.height = 0.0;
  standard.gps_time = c.lists.epoch_time;
  standard.gradient = kStandardLapse;
  standard.flag = kTropoRecordAlwaysUse;
  MeteoAtHeight(height, p, tk, e, 1, &standard);
}

// Black's model with its elevation-dependent layer height (lc) and the
// curvature term k; E in rad.
double BlackDelay(double elevation, double p, double tk, double e) {
  const double lc = 0.833 + (0.076 + 0.00015 * (tk - 273.0)) * std::exp(-17.188733854 * elevation);
  const double k = (elevation * elevation + 0.00018277045186) * 0.00058486544597;
  const double cos_e = std::cos(elevation);
  const double u1 = cos_e / (1.0 + (1.0 - lc) * 0.006766661434625647);
  const double u2 = cos_e / (1.0 + (1.0 - lc) * 0.0017266363208287552);
  return (0.669073408 * p / tk) * (1.0 / std::sqrt(1.0 - u1 * u1) - k) +
         (821.15 * e / (tk * tk)) * (1.0 / std::sqrt(1.0 - u2 * u2) - k);
}

// Saastamoinen's delay with its tabulated B and delta R; E and phi in rad.
double SaasDelay(double elevation, double latitude, double h, double p, double tk, double e) {
  const double z = kPi / 2.0 - elevation;
  const double tan_z = std::tan(z);
  return 0.002277 / std::cos(z) * (1.0 + 0.0026 * std::cos(2.0 * latitude) + 2.8e-7 * h) *
             (p + (1255.0 / tk + 0.05) * e - SaastamoinenB(h) * tan_z * tan_z) +
         SaastamoinenDeltaR(h, elevation);
}

}  // namespace

void carrier_frequencies(const LegacyContext& context, std::int32_t prn, double* f1, double* f2) {
  const GlnEphRecord* gln =
      prn > kMaxGpsPrn && prn < kSatSlots ? context.tables.master_meas.get()[prn].gln_eph : nullptr;
  if (gln != nullptr) {
    *f1 = gln->l1_freq;
    *f2 = gln->l2_freq;
    return;
  }
  *f1 = context.settings.l2_main != 0 ? kGpsL2Freq : kGpsL1Freq;
  *f2 = kGpsL2Freq;
}

void atmos_correction(LegacyContext& context, std::int32_t prn, std::int32_t master,
                      double latitude, double longitude) {
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  const pos_rec& station = master != 0 ? c.master : c.remote;
  // No correction without a station position or with the model off.
  if ((latitude == 0.0 && longitude == 0.0) || station.height > kMaxStationHeight ||
      s.tropo_model == kTropoOff) {
    return;
  }
  sat_meas_rec& meas = (master != 0 ? c.tables.master_meas : c.tables.remote_meas).get()[prn];
  const pos_rec& sat = (master != 0 ? c.tables.master_sats : c.tables.remote_sats).get()[prn];
  const TropoRecord* records =
      master != 0 ? c.files.master_tropo.get() : c.files.remote_tropo.get();
  const std::int32_t count = master != 0 ? c.files.master_tropo_count : c.files.remote_tropo_count;
  const double h = station.height;

  // Both models divide by the sine of the elevation, and the Niell
  // mapping has a pole just below the horizon: no delay there.
  double t = 0.0;
  if (sat.elevation > 0.0) {
    if (s.tropo_model == kTropoNiell) {
      niell_tropo_delay(c, meas, sat, station, latitude, longitude, h, records, count, &t);
    } else {
      // The station's satellites of one epoch share its meteorology.
      station_frame& f = master != 0 ? c.master_frame : c.remote_frame;
      const double key[3] = {h, latitude, c.lists.epoch_time};
      if (f.meteo_set == 0 || f.meteo_key[0] != key[0] || f.meteo_key[1] != key[1] ||
          f.meteo_key[2] != key[2]) {
        StationMeteo(c, latitude, h, records, count, &f.pressure, &f.temperature, &f.vapour);
        for (int i = 0; i < 3; ++i) f.meteo_key[i] = key[i];
        f.meteo_set = 1;
      }
      const double p = f.pressure;
      const double tk = f.temperature;
      const double e = f.vapour;
      t = s.tropo_model == kTropoBlack ? BlackDelay(sat.elevation, p, tk, e)
                                       : SaasDelay(sat.elevation, latitude, h, p, tk, e);
    }
  }

  // Ionosphere: scaled by the carrier frequencies of this satellite.
  double f1 = 0.0;
  double f2 = 0.0;
  carrier_frequencies(c, prn, &f1, &f2);
  meas.ca_range -= t;
  if (std::fabs(meas.p2_range) > kMinP2) {
    meas.p2_range -= t;
    double iono = 0.0;
    if (s.ca_iono_corr == kCaIonoCode) {
      iono = (meas.ca_range - meas.p2_range) * f2 * f2 / (f1 * f1 - f2 * f2);
    } else if (s.ca_iono_corr == kCaIonoSmoothed) {
      RvxClass& rvx = master != 0 ? c.master_rvx : c.remote_rvx;
      const auto ms = static_cast<std::uint32_t>((c.lists.epoch_time + 0.0005) * 1000.0);
      iono = rvx.GetIonoCorrection(prn, ms, s.reverse, kIonoModeLevelled);
    }
    if (std::fabs(iono) < kMaxIono) meas.ca_range += iono;
  }

  // A delay lengthens the code and shortens the phase.
  const double l1 = kSpeedOfLight / f1;
  const double l2 = kSpeedOfLight / f2;
  meas.phase += t / l1;
  if (std::fabs(meas.l2_phase) > kMinL2Phase) meas.l2_phase += t / l2;
  if (meas.iono_free_ok != 0) meas.iono_free_phase += t / l1;
}

std::int32_t niell_tropo_delay(const LegacyContext& context, const sat_meas_rec& meas,
                               const pos_rec& satellite, const pos_rec& station, double latitude,
                               double longitude, double height, const TropoRecord* records,
                               std::int32_t count, double* delay) {
  (void)meas;
  (void)station;
  (void)longitude;
  // Pressure and temperature; the wet part takes 60 % humidity.
  double p = 0.0;
  double tk = 0.0;
  double e = 0.0;
  MeteoAtHeight(height, &p, &tk, &e, count, records);

  // Day of year of the master epoch; south of the equator the seasons
  // are half a year apart.
  std::int32_t year = 0;
  std::int32_t doy = 0;
  std::int32_t hours = 0;
  std::int32_t minutes = 0;
  double seconds = 0.0;
  gps_to_year_doy(context.lists.eph_week, context.lists.master_time, &year, &doy, &hours, &minutes,
                  &seconds);
  double day = doy + (hours * 3600.0 + minutes * 60.0 + seconds) / kSecondsPerDay;
  if (latitude < 0.0) day += kHalfYear;

  const double lat = std::fabs(RoundHalfTowardZero(latitude * kRadiansToDegrees));
  const double g = 1.0 - 0.00266 * std::cos(2.0 * latitude) - 2.8e-7 * height;
  const double zhd = 0.0022768 * p / g;
  const double es = 6.11 * std::pow(tk / 273.15, -5.3) * std::exp(25.2 * (tk - 273.15) / tk);
  const double zwd = 0.0022768 * 0.6 * (1255.0 / tk + 0.05) * es / g;

  // Niell hydrostatic coefficients for the season.
  const double season = std::cos(2.0 * kPi * (day - kNiellDayOffset) / kDaysPerYear);
  const double ha = NiellRow(kNiellHydroAvgA, lat) - NiellRow(kNiellHydroAmpA, lat) * season;
  const double hb = NiellRow(kNiellHydroAvgB, lat) - NiellRow(kNiellHydroAmpB, lat) * season;
  const double hc = NiellRow(kNiellHydroAvgC, lat) - NiellRow(kNiellHydroAmpC, lat) * season;
  const double wa = NiellRow(kNiellWetA, lat);
  const double wb = NiellRow(kNiellWetB, lat);
  const double wc = NiellRow(kNiellWetC, lat);

  // Slant delays from the zenith delays and the mapping functions.
  const double s = std::sin(satellite.elevation);
  const double hydro =
      NiellMap(s, ha, hb, hc) +
      (1.0 / s - NiellMap(s, kNiellHeightA, kNiellHeightB, kNiellHeightC)) * height / 1000.0;
  *delay = zhd * hydro + zwd * NiellMap(s, wa, wb, wc);
  return 0;
}

void apply_antenna_corrections(LegacyContext& context, std::int32_t prn, const pos_rec& station,
                               sat_meas_rec& meas, const pos_rec& satellite) {
  const proc_settings& s = context.settings;
  double f1 = 0.0;
  double f2 = 0.0;
  carrier_frequencies(context, prn, &f1, &f2);
  const double l1 = kSpeedOfLight / f1;
  const double l2 = kSpeedOfLight / f2;
  // Code-only processing leaves the antenna's pattern alone.
  const CarrierAntenna antenna{station.profile, station.l2_offset,
                               s.code_only == 0 ? s.apply_ant : 0};
  CorrectCarriersForAntenna(antenna, satellite.elevation, l1, l2, &meas.phase, &meas.l2_phase);
  if (meas.iono_free_ok != 0)
    meas.iono_free_phase = iono_free_phase(meas.phase, meas.l2_phase, f1, f2);
}

double iono_free_phase(double l1, double l2, double f1, double f2) {
  return (f1 * f1 / (f1 * f1 - f2 * f2)) * (l1 - (f2 / f1) * l2);
}
