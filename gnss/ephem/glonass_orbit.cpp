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

// A state vector component by component: position (km) and velocity
// (km/s), or their derivatives.
struct Axes {
  double x, y, z;
};

// a + c b, component by component.
inline Axes AddScaled(const Axes& a, double c, const Axes& b) {
  return Axes{a.x + c * b.x, a.y + c * b.y, a.z + c * b.z};
}

// The velocity derivative at (p, v) (see Acceleration).
inline Axes AccelerationAt(const Axes& p, const Axes& v, const double acc[3]) {
  double out[3];
  Acceleration(p.x, p.y, p.z, v.x, v.y, acc, out);
  return Axes{out[0], out[1], out[2]};
}

// The weighted sum s (k1 + 2 k2 + 2 k3 + k4) of the four stages' slopes,
// summed left to right.
inline Axes Weighted(double s, const Axes& k1, const Axes& k2, const Axes& k3, const Axes& k4) {
  return Axes{s * (k1.x + 2.0 * k2.x + 2.0 * k3.x + k4.x),
              s * (k1.y + 2.0 * k2.y + 2.0 * k3.y + k4.y),
              s * (k1.z + 2.0 * k2.z + 2.0 * k3.z + k4.z)};
}

// One classical RK4 step of length h from (p, v), a1 being the velocity
// derivative at (p, v). The position derivative of each stage is the
// velocity the stage starts from, so only three accelerations are formed.
// The state stays in named values rather than arrays, so the compiler keeps
// it in registers between the stages; the operations and their order are
// the textbook step's.
inline void RungeKuttaStep(Axes& p, Axes& v, const Axes& a1, const double acc[3], double h) {
  const double half = 0.5 * h;
  const Axes p2 = AddScaled(p, half, v);
  const Axes v2 = AddScaled(v, half, a1);
  const Axes a2 = AccelerationAt(p2, v2, acc);
  const Axes p3 = AddScaled(p, half, v2);
  const Axes v3 = AddScaled(v, half, a2);
  const Axes a3 = AccelerationAt(p3, v3, acc);
  const Axes p4 = AddScaled(p, h, v3);
  const Axes v4 = AddScaled(v, h, a3);
  const Axes a4 = AccelerationAt(p4, v4, acc);
  const double sixth = h / 6.0;
  const Axes dp = Weighted(sixth, v, v2, v3, v4);
  const Axes dv = Weighted(sixth, a1, a2, a3, a4);
  p = Axes{p.x + dp.x, p.y + dp.y, p.z + dp.z};
  v = Axes{v.x + dv.x, v.y + dv.y, v.z + dv.z};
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

  Axes p{record.pos[0], record.pos[1], record.pos[2]};
  Axes v{record.vel[0], record.vel[1], record.vel[2]};
  // The first stage of the first step is the record's own derivative.
  Axes a1{start.acc[0], start.acc[1], start.acc[2]};
  double reached = 0.0;
  for (int s = 0; s < steps; ++s) {
    if (s > 0) a1 = AccelerationAt(p, v, record.acc);
    RungeKuttaStep(p, v, a1, record.acc, h);
    reached += h;
  }
  if (std::fabs(reached - span) > kReachTolerance) {
    SetText(kRungeKuttaFailed, record.slot);
    return 1;
  }
  position[0] = p.x * kMetresPerKilometre;
  position[1] = p.y * kMetresPerKilometre;
  position[2] = p.z * kMetresPerKilometre;
  velocity[0] = v.x * kMetresPerKilometre;
  velocity[1] = v.y * kMetresPerKilometre;
  velocity[2] = v.z * kMetresPerKilometre;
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
