// The broadcast ionospheric delay on L1 of the single-frequency model of
// IS-GPS-200 (20.3.3.5.2.5, Klobuchar): a cosine of local time at the pierce
// point whose amplitude and period are cubic in the geomagnetic latitude, a
// constant 5 ns at night, scaled by the obliquity of the ray.
#include <cmath>

#include "gnss/ephem/ephemeris_store.h"

namespace {

constexpr const char* kMissingTerms = "Missing broadcast GPS ephemeris ionospheric terms";

constexpr double kNightDelay = 5e-9;               // s, the model's constant night-time delay
constexpr double kMaxPierceLatitude = 0.416;       // semicircles
constexpr double kPoleLatitude = 0.064;            // semicircles, geomagnetic pole offset
constexpr double kPoleLongitude = 1.617;           // semicircles, geomagnetic pole longitude
constexpr double kPeakLocalTime = 50400.0;         // s, 14:00 local time
constexpr double kMinPeriod = 72000.0;             // s
constexpr double kNightPhase = 1.57;               // |x| from here on is night
constexpr double kSecondsPerSemicircle = 43200.0;  // local time per semicircle of longitude

}  // namespace

std::int32_t CEphemeris::KlobucharDelay(double latitude, double longitude, double gps_time,
                                        double elevation, double azimuth, double* correction,
                                        const GpsIonTerms* terms) {
  const GpsIonTerms& t = terms != nullptr ? *terms : ion_;
  *correction = 0.0;
  if ((t.flags & kIonHasAlpha) == 0 || (t.flags & kIonHasBeta) == 0) {
    SetText("%s", kMissingTerms);
    return 1;
  }
  const double phi_u = latitude / 180.0;  // semicircles
  const double lambda_u = longitude / 180.0;
  const double e = elevation / kPi;                // semicircles
  const double psi = 0.0137 / (e + 0.11) - 0.022;  // earth angle to the pierce point
  double phi_i = phi_u + psi * std::cos(azimuth);
  if (phi_i > kMaxPierceLatitude) phi_i = kMaxPierceLatitude;
  if (phi_i < -kMaxPierceLatitude) phi_i = -kMaxPierceLatitude;
  const double lambda_i = lambda_u + psi * std::sin(azimuth) / std::cos(phi_i * kPi);
  const double phi_m = phi_i + kPoleLatitude * std::cos((lambda_i - kPoleLongitude) * kPi);
  double local = kSecondsPerSemicircle * lambda_i + gps_time;
  local -= std::floor(local / kSecondsPerDay) * kSecondsPerDay;

  double amplitude = t.alpha[0] + phi_m * (t.alpha[1] + phi_m * (t.alpha[2] + phi_m * t.alpha[3]));
  if (amplitude < 0.0) amplitude = 0.0;
  double period = t.beta[0] + phi_m * (t.beta[1] + phi_m * (t.beta[2] + phi_m * t.beta[3]));
  if (period < kMinPeriod) period = kMinPeriod;
  const double x = 2.0 * kPi * (local - kPeakLocalTime) / period;
  const double obliquity = 1.0 + 16.0 * (0.53 - e) * (0.53 - e) * (0.53 - e);
  double delay = obliquity * kNightDelay;
  if (std::fabs(x) < kNightPhase) {
    const double x2 = x * x;
    delay = obliquity * (kNightDelay + amplitude * (1.0 - x2 / 2.0 + x2 * x2 / 24.0));
  }
  // Negative: the amount to add to a measured code range.
  *correction = -delay * kSpeedOfLight;
  return 0;
}
