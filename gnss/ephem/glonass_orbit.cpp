// GLONASS broadcast clock and position: the broadcast state vector integrated
// to the wanted time with the equations of motion of the GLONASS interface
// control document in the rotating PZ-90 frame (central term, J2 and the
// frame's centrifugal and Coriolis terms, the broadcast luni-solar
// acceleration held constant), by classical fourth-order Runge-Kutta steps.
#include <cmath>

#include "gnss/core/error_text.h"
#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/glonass_steps.h"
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

constexpr double kClockWarnDt = 5000.0;    // s, a clock this far from its record is reported
constexpr double kClockFoldDt = 400000.0;  // s, a clock difference beyond this crossed the week

// The record's clock terms at `time`: bias + offset - drift dt (s), with
// dt = time - reference (s, *dt) folded by a week.
double ClockTerms(const GlnEphRecord& r, double time, double* dt) {
  double d = time - r.gps_ref_time;
  if (d < -kClockFoldDt) d += kSecondsPerWeek;
  if (d > kClockFoldDt) d -= kSecondsPerWeek;
  *dt = d;
  return r.bias + r.clock_offset - r.drift * d;
}

}  // namespace

using glonass_steps::Acceleration;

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
  using namespace glonass_steps;
  Plan plan{};
  const PlanResult planned = PlanIntegration(record, target, max_step, &plan);
  if (planned != PlanResult::kOk) {
    SetText(planned == PlanResult::kTooFar ? kTooFarOut : kRungeKuttaFailed, record.slot);
    return 1;
  }
  Lane lane = StartLane(record, start, plan);
  for (int s = 0; s < plan.steps; ++s) Advance(lane, s);
  if (!FinishLane(lane, plan, position, velocity)) {
    SetText(kRungeKuttaFailed, record.slot);
    return 1;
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
  double dt = 0.0;
  *clock = ClockTerms(*r, time, &dt);
  if (std::fabs(dt) > kClockWarnDt) {
    // Computed all the same; the message only tells that the record is old.
    char text[kEphemerisTextSize];
    FormatErrorText(text, kLongDt, prn);
    if (message_func_ != nullptr) message_func_(time, text);
  }
  return 0;
}

bool CEphemeris::PeekGlnClock(std::int32_t slot, double time, double* clock) const {
  if (!std::isfinite(time)) return false;
  const GlnEphNode* node = PeekGlnNode(slot, time, -1);
  if (node == nullptr) return false;
  double dt = 0.0;
  const double terms = ClockTerms(node->record, time, &dt);
  if (std::fabs(dt) > kClockWarnDt) return false;
  *clock = -terms;  // as GetSatClockWk gives it
  return true;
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
  // A solution prepared with others for exactly these inputs is the one
  // the loop below would find.
  if (clock_applied != 0 &&
      TakePreparedGln(prn, node, time, range_guess, receiver, position, velocity))
    return 0;
  const GlnEphRecord& r = node->record;
  double t = time;
  if (clock_applied == 0) {
    double clock = 0.0;
    if (GlnSatClock(prn, time, week, &clock) != 0) return 1;
    t += clock;
  }
  glonass_steps::LightTime loop{&r, receiver, t, range_guess / kSpeedOfLight,
                                node->key < kPz9002StartGpsSeconds};
  for (int pass = 0; pass < glonass_steps::kLightTimePasses; ++pass) {
    double p[3];
    if (GlnIntegrateFrom(r, node->terms, glonass_steps::PassTarget(loop), kGlonassMaxStep, p,
                         velocity) != 0)
      return 1;
    if (glonass_steps::SettlePass(loop, p, position)) return 0;
  }
  SetText(kRungeKuttaFailed, prn);
  return 1;
}
