// GLONASS broadcast clock and position: the broadcast state vector integrated
// to the wanted time with the equations of motion of the GLONASS interface
// control document in the rotating PZ-90 frame (central term, J2 and the
// frame's centrifugal and Coriolis terms, the broadcast luni-solar
// acceleration held constant), by classical fourth-order Runge-Kutta steps.
#include <cmath>

#include "gnss/core/error_text.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/time/gps_time.h"

namespace {

// Messages of this file.
constexpr const char* kInvalidGlnPrn = "Invalid GLONASS PRN number";
constexpr const char* kLongDt = "Long DT on PRN %d";
constexpr const char* kTooFarOut = "Cannot compute orbit for Glonass PRN %d, time too far out";
constexpr const char* kRungeKuttaFailed = "Error: Runge-kutta failed for Glonass prn %d";

constexpr double kMaxIntegration = 3600.0;  // s, farthest a record is integrated
constexpr double kClockWarnDt = 5000.0;     // s, a clock this far from its record is reported
constexpr double kClockFoldDt = 400000.0;   // s, a clock difference beyond this crossed the week
constexpr double kReachTolerance = 1e-6;    // s, the steps must end this close to the target
constexpr double kLightTimeTol = 1e-12;     // s, change of the travel time that ends the loop
constexpr int kLightTimePasses = 10;        // passes of the travel-time loop at most

// state + h k into `out` (six components).
void Advance(const double state[6], const double k[6], double h, double out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = state[i] + h * k[i];
}

}  // namespace

void GlnDerivatives(const double state[6], const double acc[3], double deriv[6]) {
  const double x = state[0];
  const double y = state[1];
  const double z = state[2];
  const double r2 = x * x + y * y + z * z;
  const double r = std::sqrt(r2);
  const double r3 = r2 * r;
  const double r5 = r3 * r2;
  const double z2_r2 = z * z / r2;
  const double j2 = kGlonassJ2Term / r5;
  const double central = kGlonassGm / r3;
  // The centrifugal term omega^2 joins the x and y accelerations, the
  // Coriolis term 2 omega v crosses them over.
  const double common = -j2 * (1.0 - 5.0 * z2_r2) - central + kGlonassOmega2;
  deriv[0] = state[3];
  deriv[1] = state[4];
  deriv[2] = state[5];
  deriv[3] = common * x + kGlonassTwoOmega * state[4] + acc[0];
  deriv[4] = common * y - kGlonassTwoOmega * state[3] + acc[1];
  deriv[5] = (-j2 * (3.0 - 5.0 * z2_r2) - central) * z + acc[2];
}

std::int32_t CEphemeris::GlnIntegrate(const GlnEphRecord& record, double target, double max_step,
                                      double position[3], double velocity[3]) {
  // Records of the other week are handed out near the week start, so the
  // span is folded by one week.
  const double span = TimeDiffWeekWrap(target, record.gps_ref_time);
  if (!std::isfinite(span) || !std::isfinite(max_step) || !(max_step > 0.0)) {
    SetText(kRungeKuttaFailed, record.slot);
    return 1;
  }
  if (std::fabs(span) > kMaxIntegration) {
    SetText(kTooFarOut, record.slot);
    return 1;
  }
  // Steps of equal length, each between max_step and twice that once the
  // span reaches max_step.
  int steps = 1;
  if (std::fabs(span) >= max_step) steps = static_cast<int>(std::fabs(span) / max_step);
  if (steps < 1) steps = 1;
  const double h = span / steps;

  double state[6] = {record.pos[0], record.pos[1], record.pos[2],
                     record.vel[0], record.vel[1], record.vel[2]};
  double k1[6], k2[6], k3[6], k4[6], mid[6];
  double reached = 0.0;
  for (int s = 0; s < steps; ++s) {
    GlnDerivatives(state, record.acc, k1);
    Advance(state, k1, 0.5 * h, mid);
    GlnDerivatives(mid, record.acc, k2);
    Advance(state, k2, 0.5 * h, mid);
    GlnDerivatives(mid, record.acc, k3);
    Advance(state, k3, h, mid);
    GlnDerivatives(mid, record.acc, k4);
    for (int i = 0; i < 6; ++i) state[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    reached += h;
  }
  if (std::fabs(reached - span) > kReachTolerance) {
    SetText(kRungeKuttaFailed, record.slot);
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    position[i] = state[i] * kMetresPerKilometre;
    velocity[i] = state[3 + i] * kMetresPerKilometre;
  }
  return 0;
}

std::int32_t CEphemeris::GlnSatClock(std::int32_t prn, double time, std::int32_t week,
                                     double* clock) {
  if (prn < kFirstGlonassPrn || prn > kMaxPrn) {
    SetText("%s", kInvalidGlnPrn);
    return 1;
  }
  if (!std::isfinite(time)) return InvalidInput(prn);
  const GlnEphRecord* r = FindGlnEph(prn, time, week);
  if (r == nullptr) return 1;
  double dt = time - r->gps_ref_time;
  if (dt < -kClockFoldDt) dt += kSecondsPerWeek;
  if (dt > kClockFoldDt) dt -= kSecondsPerWeek;
  if (std::fabs(dt) > kClockWarnDt) {
    // Computed all the same; the message only tells that the record is old.
    char text[kEphemerisTextSize];
    FormatErrorText(text, kLongDt, prn);
    if (message_func_ != nullptr) message_func_(time, text);
  }
  *clock = r->bias + r->clock_offset - r->drift * dt;
  return 0;
}

std::int32_t CEphemeris::GlnSatPos(std::int32_t prn, double time, std::int32_t week,
                                   std::int32_t clock_applied, double range_guess,
                                   const double receiver[3], double position[3],
                                   double velocity[3]) {
  if (prn < kFirstGlonassPrn || prn > kMaxPrn) {
    SetText("%s", kInvalidGlnPrn);
    return 1;
  }
  if (!std::isfinite(time) || !std::isfinite(range_guess) || !IsFinite3(receiver))
    return InvalidInput(prn);
  const GlnEphNode* node = FindGlnNode(prn, time, week);
  if (node == nullptr) return 1;
  const GlnEphRecord& r = node->record;
  double t = time;
  if (clock_applied == 0) {
    double clock = 0.0;
    if (GlnSatClock(prn, time, week, &clock) != 0) return 1;
    t += clock;
  }
  // Broadcasts before the switch to PZ-90.02 need the old frame rotation;
  // later frames agree with WGS84 within decimetres.
  const bool old_frame = node->key < kPz9002StartGpsSeconds;

  double tau = range_guess / kSpeedOfLight;
  for (int pass = 0; pass < kLightTimePasses; ++pass) {
    const double target = t - tau - TimeDiffWeekWrap(t, r.gps_ref_time) * r.drift;
    double p[3];
    if (GlnIntegrate(r, target, kGlonassMaxStep, p, velocity) != 0) return 1;
    if (old_frame) {
      p[0] = p[0] - kPz90RotationZ * p[1];
      p[1] = p[1] + kPz90RotationZ * p[0];
    }
    const double rho = EcefDistance(p, receiver);
    if (std::fabs(rho / kSpeedOfLight - tau) <= kLightTimeTol) {
      // The frame turned to the time of reception; the velocity stays in the
      // frame of transmission.
      const double angle = rho * kOmegaEarthOverC;
      const double c = std::cos(angle);
      const double s = std::sin(angle);
      position[0] = p[0] * c + p[1] * s;
      position[1] = p[1] * c - p[0] * s;
      position[2] = p[2];
      return 0;
    }
    tau = rho / kSpeedOfLight;
  }
  SetText(kRungeKuttaFailed, prn);
  return 1;
}
