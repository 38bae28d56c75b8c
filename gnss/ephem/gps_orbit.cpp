// GPS broadcast clock and position from the Kepler elements of a GpsEph
// record, after the user algorithm of IS-GPS-200 (table 20-IV), with the
// choices of this library: five fixed-point passes of Kepler's equation, the
// frame turned to the time of reception, and up to four light-time passes.
#include <cmath>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/ephem/satellite_orbit.h"

namespace {

// Messages of this file.
constexpr const char* kInvalidGpsPrn = "Invalid GPS PRN number";

constexpr int kKeplerPasses = 5;         // E = M + e sin E, started at M
constexpr int kLightTimePasses = 4;      // passes of the travel-time loop at most
constexpr double kLightTimeTol = 1e-10;  // s, change of the travel time that ends the loop
constexpr double kHalfWeek = 302400.0;   // s

// A time difference brought into -302400..302400 by one week at most: a
// record is never more than half a week from the time it is used for.
double FoldHalfWeek(double d) {
  if (d > kHalfWeek) return d - kSecondsPerWeek;
  if (d < -kHalfWeek) return d + kSecondsPerWeek;
  return d;
}

// The eccentric anomaly of mean anomaly m. The fixed-point iteration
// converges for every e < 1; five passes leave below 1e-9 rad for GPS orbits
// (e < 0.03), under a millimetre along the track.
double EccentricAnomaly(double m, double e) {
  double ecc = m;
  for (int i = 0; i < kKeplerPasses; ++i) ecc = m + e * std::sin(ecc);
  return ecc;
}

// Semi-major axis (m) and corrected mean motion (rad/s) of a record.
void MeanMotion(const GpsEphRecord& r, double* a, double* n) {
  *a = r.sqrt_a * r.sqrt_a;
  *n = std::sqrt(kGmEarth / (*a * *a * *a)) + r.delta_n;
}

}  // namespace

std::int32_t CEphemeris::GpsSatClock(std::int32_t prn, double time, std::int32_t week,
                                     double* clock) {
  if (prn < 1 || prn > kMaxGpsPrn) {
    SetText("%s", kInvalidGpsPrn);
    return 1;
  }
  if (!std::isfinite(time)) return InvalidInput(prn);
  const GpsEphRecord* r = FindGpsEph(prn, time, week);
  if (r == nullptr) return 1;
  // The clock is wanted at transmission, about 0.075 s before reception.
  const double tk = FoldHalfWeek(time - r->toe - kGpsNominalTravelTime);
  const double dt = FoldHalfWeek(time - r->toc - kGpsNominalTravelTime);
  double a = 0.0;
  double n = 0.0;
  MeanMotion(*r, &a, &n);
  const double ecc = EccentricAnomaly(r->m0 + n * tk, r->e);
  relativistic_term_ = kGpsRelativityF * r->e * r->sqrt_a * std::sin(ecc);
  // Horner form of af0 + af1 dt + af2 dt^2; no group delay enters.
  *clock = (r->af2 * dt + r->af1) * dt + r->af0 + relativistic_term_;
  return 0;
}

std::int32_t CEphemeris::GpsSatPos(std::int32_t prn, double time, std::int32_t week,
                                   std::int32_t clock_applied, double range_guess,
                                   const double receiver[3], double position[3],
                                   double velocity[3]) {
  if (prn < 1 || prn > kMaxGpsPrn) {
    SetText("%s", kInvalidGpsPrn);
    return 1;
  }
  if (!std::isfinite(time) || !std::isfinite(range_guess) || !IsFinite3(receiver))
    return InvalidInput(prn);
  const GpsEphRecord* r = FindGpsEph(prn, time, week);
  if (r == nullptr) return 1;
  double t = time;
  if (clock_applied == 0) {
    double clock = 0.0;
    if (GpsSatClock(prn, time, week, &clock) != 0) return 1;
    t -= clock;
  }

  double a = 0.0;
  double n = 0.0;
  MeanMotion(*r, &a, &n);
  const double one_minus_e2 = 1.0 - r->e * r->e;
  const double sqrt_1me2 = std::sqrt(one_minus_e2);

  double tau = range_guess / kSpeedOfLight;
  for (int pass = 0; pass < kLightTimePasses; ++pass) {
    const double tk = FoldHalfWeek(t - tau - r->toe);
    const double ecc = EccentricAnomaly(r->m0 + n * tk, r->e);
    const double sin_e = std::sin(ecc);
    const double cos_e = std::cos(ecc);
    const double v = std::atan2(sqrt_1me2 * sin_e, cos_e - r->e);  // true anomaly
    const double phi = v + r->omega;                               // argument of latitude
    const double s2 = std::sin(2.0 * phi);
    const double c2 = std::cos(2.0 * phi);

    const double u = phi + r->cus * s2 + r->cuc * c2;
    const double radius = a * (1.0 - r->e * cos_e) + r->crs * s2 + r->crc * c2;
    const double incl = r->i0 + r->idot * tk + r->cis * s2 + r->cic * c2;
    // The node in the earth-fixed frame of the reception time: the earth
    // turns on during the signal's travel time tau as well.
    const double node = r->omega0 + (r->omega_dot - kOmegaEarth) * tk -
                        kOmegaEarth * (static_cast<double>(r->toe) + tau);

    const double cos_u = std::cos(u);
    const double sin_u = std::sin(u);
    const double cos_i = std::cos(incl);
    const double sin_i = std::sin(incl);
    const double cos_n = std::cos(node);
    const double sin_n = std::sin(node);
    const double x = radius * cos_u;  // in the orbital plane
    const double y = radius * sin_u;
    position[0] = x * cos_n - y * cos_i * sin_n;
    position[1] = x * sin_n + y * cos_i * cos_n;
    position[2] = y * sin_i;

    // Rates of the same quantities: true anomaly, radius, argument of
    // latitude, inclination and node.
    const double cos_v = std::cos(v);
    const double v_dot =
        n * (1.0 + r->e * cos_v) * (1.0 + r->e * cos_v) / (one_minus_e2 * sqrt_1me2);
    const double radius_dot =
        2.0 * v_dot * (r->crs * c2 - r->crc * s2) + a * r->e * n * std::sin(v) / sqrt_1me2;
    const double u_dot = v_dot * (1.0 + 2.0 * (r->cus * c2 - r->cuc * s2));
    const double incl_dot = 2.0 * v_dot * (r->cis * c2 - r->cic * s2) + r->idot;
    const double node_dot = r->omega_dot - kOmegaEarth;
    const double x_dot = radius_dot * cos_u - y * u_dot;
    const double y_dot = radius_dot * sin_u + x * u_dot;
    velocity[0] = x_dot * cos_n - y_dot * cos_i * sin_n + y * sin_i * sin_n * incl_dot -
                  node_dot * position[1];
    velocity[1] = x_dot * sin_n + y_dot * cos_i * cos_n - y * sin_i * cos_n * incl_dot +
                  node_dot * position[0];
    velocity[2] = y_dot * sin_i + y * cos_i * incl_dot;

    const double rho = EcefDistance(position, receiver);
    if (std::fabs(tau - rho / kSpeedOfLight) < kLightTimeTol) break;
    tau = rho / kSpeedOfLight;
  }
  transmit_time_ = t - tau;
  return 0;
}
