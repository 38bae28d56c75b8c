// Free functions of the satellite computations: the GLONASS equations of
// motion, the receiver-clock-corrected code range, a range carried over a
// short time, elevation and azimuth. The
// clocks and positions themselves are members of CEphemeris
// (ephemeris_store.h; sources gps_orbit.cpp, glonass_orbit.cpp,
// satellite_position.cpp, klobuchar.cpp).
//
// Units: metres and m/s in the earth-centred, earth-fixed frame; seconds;
// angles in radians except geodetic latitude and longitude (degrees).
#pragma once

#include <cstdint>

#include "gnss/datum/datum_records.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/rvx/rvx_class.h"

// Derivatives of the GLONASS state (x, y, z, vx, vy, vz in km and km/s, the
// rotating PZ-90 frame) under the central field with J2, the frame's
// centrifugal and Coriolis terms and the luni-solar acceleration acc (km/s^2):
//   common = -1.5 J2 mu ae^2 / r^5 (1 - 5 z^2/r^2) - mu / r^3 + omega^2
//   ax = common x + 2 omega vy + acc_x;  ay = common y - 2 omega vx + acc_y
//   az = (-1.5 J2 mu ae^2 / r^5 (3 - 5 z^2/r^2) - mu / r^3) z + acc_z
void GlnDerivatives(const double state[6], const double acc[3], double deriv[6]);

// The time-independent terms of a record (ephemeris_records.h), formed when
// the store takes it.
void FormRecordTerms(const GpsEphRecord& record, GpsOrbitTerms* terms);
void FormRecordTerms(const GlnEphRecord& record, GlnStartTerms* terms);

// The code range of the PRN in the epoch (record and channels; null: the
// reader's own) less the receiver clock plus clock x c, clock being the
// satellite clock in seconds. The receiver clock is the record's offset in
// metres for receivers whose clock is not in the time tags, else
// (RcvTime - corrected time) x c. 0.0 ("unusable") for a PRN without channel,
// a channel without code, a code below 1 m or a result that is not finite.
double CorrectedPseudorange(RvxClass& rvx, std::int32_t prn, const RvxPositionRecord* record,
                            RvxChannel* channels, double clock);
// The same on a channel the caller has already found.
double CorrectedPseudorange(const RvxClass& rvx, const RvxPositionRecord& record,
                            const RvxChannel& channel, double clock);

// |satellite + velocity x step - receiver| for |step| <= 60 s; else, and for
// input that is not finite, 0.0.
double ExtrapolatedRange(double step, const double receiver[3], const double satellite[3],
                         const double velocity[3]);

// Elevation (-pi/2..pi/2) and azimuth (-pi..pi, from north through east) of
// the satellite seen from the receiver at geodetic latitude and longitude
// (degrees).
void ComputeElevAzimuth(const double receiver[3], double latitude, double longitude,
                        const double satellite[3], double* elevation, double* azimuth);
// The same with latitude and longitude from a geodetic point.
void ComputeElevAzimuth(const double receiver[3], const GeodeticPoint& point,
                        const double satellite[3], double* elevation, double* azimuth);
// The receiver's part of ComputeElevAzimuth: the sines and cosines of its
// latitude and longitude (degrees), formed once for the satellites seen from
// one point; and the angles from them, bit for bit those of the call above.
struct ElevAzimuthFrame {
  double sin_phi, cos_phi, sin_lambda, cos_lambda;
};
void SetElevAzimuthFrame(double latitude, double longitude, ElevAzimuthFrame* frame);
void ComputeElevAzimuth(const double receiver[3], const ElevAzimuthFrame& frame,
                        const double satellite[3], double* elevation, double* azimuth);
