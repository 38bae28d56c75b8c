// The clock and position of any satellite: GLONASS slots from their broadcast
// state vectors, GPS satellites from their broadcast elements, replaced by
// the precise arcs where those are loaded and cover the time.
#include <cmath>

#include "gnss/ephem/ephemeris_store.h"
#include "gnss/ephem/orbit_common.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"
#include "gnss/time/gps_time.h"

namespace {
constexpr const char* kInvalidInput = "Invalid time or position for PRN %d";
}  // namespace

std::int32_t CEphemeris::InvalidInput(std::int32_t prn) {
  SetText(kInvalidInput, prn);
  return 1;
}

std::int32_t CEphemeris::GetSatClockWk(std::int32_t prn, double time, std::int32_t week,
                                       double* clock) {
  if (prn > kMaxGpsPrn) {
    // A GLONASS record's clock terms give the amount added to the
    // satellite's time to reach system time; the satellite clock offset
    // that every caller takes out of the code and the transmit time, as for
    // GPS, is its negative.
    if (GlnSatClock(prn, time, week, clock) != 0) return 1;
    *clock = -*clock;
    return 0;
  }
  if (GpsSatClock(prn, time, week, clock) != 0) return 1;
  if (precise_loaded_ != 0) {
    const GpsEphRecord* r = FindGpsEph(prn, time, week);
    double precise = 0.0;
    if (r != nullptr &&
        GetPreciseClock(prn, GpsSecondsNearRef(time, r->week, static_cast<double>(r->toe)),
                        &precise) == 0) {
      // The precise clocks leave out the periodic relativistic term, which
      // the broadcast clock just computed carries.
      *clock = precise + relativistic_term_;
    }
  }
  return 0;
}

std::int32_t CEphemeris::GetSatClock(std::int32_t prn, double time, double* clock) {
  return GetSatClockWk(prn, time, -1, clock);
}

std::int32_t CEphemeris::GetSatPosWk(std::int32_t prn, double time, std::int32_t week,
                                     std::int32_t clock_applied, double range_guess,
                                     const double receiver[3], double position[3],
                                     double velocity[3]) {
  if (prn > kMaxGpsPrn)
    return GlnSatPos(prn, time, week, clock_applied, range_guess, receiver, position, velocity);
  if (GpsSatPos(prn, time, week, clock_applied, range_guess, receiver, position, velocity) != 0)
    return 1;
  if (precise_loaded_ != 0) {
    const GpsEphRecord* r = FindGpsEph(prn, time, week);
    double p[3];
    double v[3];
    if (r != nullptr &&
        GetPrecisePosVel(prn,
                         GpsSecondsNearRef(transmit_time_, r->week, static_cast<double>(r->toe)), p,
                         v) == 0) {
      // The precise position is earth-fixed at transmission: turn it to the
      // frame of the reception time as the broadcast one is.
      TurnToReceptionFrame(p, EcefDistance(p, receiver), position);
      for (int i = 0; i < 3; ++i) velocity[i] = v[i];
    }
  }
  return 0;
}

std::int32_t CEphemeris::GetSatPos(std::int32_t prn, double time, std::int32_t clock_applied,
                                   double range_guess, const double receiver[3], double position[3],
                                   double velocity[3]) {
  return GetSatPosWk(prn, time, -1, clock_applied, range_guess, receiver, position, velocity);
}

std::int32_t CEphemeris::GetSatPos(std::int32_t prn, double transmit_time,
                                   std::int32_t rotation_option, double range_guess,
                                   const double receiver[3], const double receiver_velocity[3],
                                   double position[3], double velocity[3]) {
  // The caller's time is already corrected for the satellite clock; the
  // frame is always turned for the travel time, and the receiver's own
  // motion during it is not modelled.
  (void)rotation_option;
  (void)receiver_velocity;
  return GetSatPosWk(prn, transmit_time, -1, 1, range_guess, receiver, position, velocity);
}
