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
#include "gnss/math/vec3.h"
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

// The velocity derivative (km/s^2) of the equations of motion at position
// (x, y, z) km and velocity (vx, vy) km/s; the position derivative is the
// velocity itself. Inlined into every Runge-Kutta stage, so the stage keeps
// the state in registers; the expressions are those of GlnDerivatives.
inline void Acceleration(double x, double y, double z, double vx, double vy, const double acc[3],
                         double out[3]) {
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
  out[0] = common * x + kGlonassTwoOmega * vy + acc[0];
  out[1] = common * y - kGlonassTwoOmega * vx + acc[1];
  out[2] = (-j2 * (3.0 - 5.0 * z2_r2) - central) * z + acc[2];
}

// One classical RK4 step of length h from (p, v), a1 being the velocity
// derivative at (p, v). The position derivative of each stage is the
// velocity the stage starts from, so only three accelerations are formed.
void RungeKuttaStep(double p[3], double v[3], const double a1[3], const double acc[3], double h) {
  const double half = 0.5 * h;
  double p2[3], v2[3], a2[3], p3[3], v3[3], a3[3], p4[3], v4[3], a4[3];
  for (int i = 0; i < 3; ++i) {
    p2[i] = p[i] + half * v[i];
    v2[i] = v[i] + half * a1[i];
  }
  Acceleration(p2[0], p2[1], p2[2], v2[0], v2[1], acc, a2);
  for (int i = 0; i < 3; ++i) {
    p3[i] = p[i] + half * v2[i];
    v3[i] = v[i] + half * a2[i];
  }
  Acceleration(p3[0], p3[1], p3[2], v3[0], v3[1], acc, a3);
  for (int i = 0; i < 3; ++i) {
    p4[i] = p[i] + h * v3[i];
    v4[i] = v[i] + h * a3[i];
  }
  Acceleration(p4[0], p4[1], p4[2], v4[0], v4[1], acc, a4);
  const double sixth = h / 6.0;
  for (int i = 0; i < 3; ++i) {
    p[i] += sixth * (v[i] + 2.0 * v2[i] + 2.0 * v3[i] + v4[i]);
    v[i] += sixth * (a1[i] + 2.0 * a2[i] + 2.0 * a3[i] + a4[i]);
  }
}

}  // namespace

void GlnDerivatives(const double state[6], const double acc[3], double deriv[6]) {
  deriv[0] = state[3];
  deriv[1] = state[4];
  deriv[2] = state[5];
  Acceleration(state[0], state[1], state[2], state[3], state[4], acc, deriv + 3);
}

void FormRecordTerms(const GlnEphRecord& r, GlnStartTerms* terms) {
  Acceleration(r.pos[0], r.pos[1], r.pos[2], r.vel[0], r.vel[1], r.acc, terms->acc);
}

std::int32_t CEphemeris::GlnIntegrate(const GlnEphRecord& record, double target, double max_step,
                                      double position[3], double velocity[3]) {
  GlnStartTerms start;
  FormRecordTerms(record, &start);
  return GlnIntegrateFrom(record, start, target, max_step, position, velocity);
}

std::int32_t CEphemeris::GlnIntegrateFrom(const GlnEphRecord& record, const GlnStartTerms& start,
                                          double target, double max_step, double position[3],
                                          double velocity[3]) {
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

  double p[3] = {record.pos[0], record.pos[1], record.pos[2]};
  double v[3] = {record.vel[0], record.vel[1], record.vel[2]};
  // The first stage of the first step is the record's own derivative.
  double a1[3] = {start.acc[0], start.acc[1], start.acc[2]};
  double reached = 0.0;
  for (int s = 0; s < steps; ++s) {
    if (s > 0) Acceleration(p[0], p[1], p[2], v[0], v[1], record.acc, a1);
    RungeKuttaStep(p, v, a1, record.acc, h);
    reached += h;
  }
  if (std::fabs(reached - span) > kReachTolerance) {
    SetText(kRungeKuttaFailed, record.slot);
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    position[i] = p[i] * kMetresPerKilometre;
    velocity[i] = v[i] * kMetresPerKilometre;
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
    if (GlnIntegrateFrom(r, node->terms, target, kGlonassMaxStep, p, velocity) != 0) return 1;
    if (old_frame) {
      p[0] = p[0] - kPz90RotationZ * p[1];
      p[1] = p[1] + kPz90RotationZ * p[0];
    }
    const double rho = EcefDistance(p, receiver);
    if (std::fabs(rho / kSpeedOfLight - tau) <= kLightTimeTol) {
      // The frame turned to the time of reception; the velocity stays in the
      // frame of transmission.
      const double angle = rho * kOmegaEarthOverC;
      double s = 0.0;
      double c = 0.0;
      SinCos(angle, &s, &c);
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
