// GPS broadcast clock and position from the Kepler elements of a GpsEph
// record, after the user algorithm of IS-GPS-200 (table 20-IV), with the
// choices of this library: five fixed-point passes of Kepler's equation, the
// frame turned to the time of reception, and up to four light-time passes.
#include <cmath>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"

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

// The quantities of one light-time pass that the velocity is formed from
// once the passes have ended.
struct PassTerms {
  double v;       // true anomaly, rad
  double s2, c2;  // sine and cosine of twice the argument of latitude
  double cos_u, sin_u, cos_i, sin_i, cos_n, sin_n;
  double x, y;  // position in the orbital plane, m
};

}  // namespace

void FormRecordTerms(const GpsEphRecord& r, GpsOrbitTerms* terms) {
  terms->a = r.sqrt_a * r.sqrt_a;
  terms->n = std::sqrt(kGmEarth / (terms->a * terms->a * terms->a)) + r.delta_n;
  terms->one_minus_e2 = 1.0 - r.e * r.e;
  terms->sqrt_1me2 = std::sqrt(terms->one_minus_e2);
  terms->v_rate_denom = terms->one_minus_e2 * terms->sqrt_1me2;
  terms->radius_rate_scale = terms->a * r.e * terms->n;
  terms->relativity_scale = kGpsRelativityF * r.e * r.sqrt_a;
  terms->node_rate = r.omega_dot - kOmegaEarth;
}

std::int32_t CEphemeris::GpsSatClock(std::int32_t prn, double time, std::int32_t week,
                                     double* clock) {
  if (prn < 1 || prn > kMaxGpsPrn) {
    SetText("%s", kInvalidGpsPrn);
    return 1;
  }
  if (!std::isfinite(time)) return InvalidInput(prn);
  const GpsEphNode* node = FindGpsNode(prn, time, week);
  if (node == nullptr) return 1;
  const GpsEphRecord* r = &node->record;
  // The clock is wanted at transmission, about 0.075 s before reception.
  const double tk = FoldHalfWeek(time - r->toe - kGpsNominalTravelTime);
  const double dt = FoldHalfWeek(time - r->toc - kGpsNominalTravelTime);
  const GpsOrbitTerms& k = node->terms;
  const double ecc = EccentricAnomaly(r->m0 + k.n * tk, r->e);
  relativistic_term_ = k.relativity_scale * std::sin(ecc);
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
  const GpsEphNode* node = FindGpsNode(prn, time, week);
  if (node == nullptr) return 1;
  const GpsEphRecord* r = &node->record;
  double t = time;
  if (clock_applied == 0) {
    double clock = 0.0;
    if (GpsSatClock(prn, time, week, &clock) != 0) return 1;
    t -= clock;
  }

  const GpsOrbitTerms& k = node->terms;
  double tau = range_guess / kSpeedOfLight;
  PassTerms p{};
  for (int pass = 0; pass < kLightTimePasses; ++pass) {
    const double tk = FoldHalfWeek(t - tau - r->toe);
    const double ecc = EccentricAnomaly(r->m0 + k.n * tk, r->e);
    double sin_e = 0.0;
    double cos_e = 0.0;
    SinCos(ecc, &sin_e, &cos_e);
    p.v = std::atan2(k.sqrt_1me2 * sin_e, cos_e - r->e);  // true anomaly
    const double phi = p.v + r->omega;                    // argument of latitude
    SinCos(2.0 * phi, &p.s2, &p.c2);

    const double u = phi + r->cus * p.s2 + r->cuc * p.c2;
    const double radius = k.a * (1.0 - r->e * cos_e) + r->crs * p.s2 + r->crc * p.c2;
    const double incl = r->i0 + r->idot * tk + r->cis * p.s2 + r->cic * p.c2;
    // The node in the earth-fixed frame of the reception time: the earth
    // turns on during the signal's travel time tau as well.
    const double node_angle =
        r->omega0 + k.node_rate * tk - kOmegaEarth * (static_cast<double>(r->toe) + tau);

    SinCos(u, &p.sin_u, &p.cos_u);
    SinCos(incl, &p.sin_i, &p.cos_i);
    SinCos(node_angle, &p.sin_n, &p.cos_n);
    p.x = radius * p.cos_u;  // in the orbital plane
    p.y = radius * p.sin_u;
    position[0] = p.x * p.cos_n - p.y * p.cos_i * p.sin_n;
    position[1] = p.x * p.sin_n + p.y * p.cos_i * p.cos_n;
    position[2] = p.y * p.sin_i;

    const double rho = EcefDistance(position, receiver);
    if (std::fabs(tau - rho / kSpeedOfLight) < kLightTimeTol) break;
    tau = rho / kSpeedOfLight;
  }

  // Rates of the same quantities at the last pass: true anomaly, radius,
  // argument of latitude, inclination and node. Only the last pass's
  // velocity is returned, so the earlier passes leave it out.
  double sin_v = 0.0;
  double cos_v = 0.0;
  SinCos(p.v, &sin_v, &cos_v);
  const double v_dot = k.n * (1.0 + r->e * cos_v) * (1.0 + r->e * cos_v) / k.v_rate_denom;
  const double radius_dot =
      2.0 * v_dot * (r->crs * p.c2 - r->crc * p.s2) + k.radius_rate_scale * sin_v / k.sqrt_1me2;
  const double u_dot = v_dot * (1.0 + 2.0 * (r->cus * p.c2 - r->cuc * p.s2));
  const double incl_dot = 2.0 * v_dot * (r->cis * p.c2 - r->cic * p.s2) + r->idot;
  const double x_dot = radius_dot * p.cos_u - p.y * u_dot;
  const double y_dot = radius_dot * p.sin_u + p.x * u_dot;
  velocity[0] = x_dot * p.cos_n - y_dot * p.cos_i * p.sin_n + p.y * p.sin_i * p.sin_n * incl_dot -
                k.node_rate * position[1];
  velocity[1] = x_dot * p.sin_n + y_dot * p.cos_i * p.cos_n - p.y * p.sin_i * p.cos_n * incl_dot +
                k.node_rate * position[0];
  velocity[2] = y_dot * p.sin_i + p.y * p.cos_i * incl_dot;
  transmit_time_ = t - tau;
  return 0;
}
