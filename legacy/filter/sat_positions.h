// Satellite positions of an epoch and the station and satellite position
// records: per satellite and station the clock, the position and velocity at
// transmission, elevation and azimuth, and the corrections of the
// measurements (legacy/filter/atmos_correction.h).
#pragma once

#include <cstdint>

#include "legacy/context/legacy_context.h"

// For the master list, then the remote list (at most 24 PRNs, up to the
// first zero), every PRN whose ephemeris record is set (GPS: its GPS record;
// GLONASS: its GLONASS record) gets compute_sat_record. A failure goes to the
// log and clears that station's ephemeris records of the PRN: the satellite
// takes no further part in this epoch.
void calc_sat_positions(LegacyContext& context);

// One PRN of one station (master 1: the master's tables, 0: the remote's):
//   clock at the measurement's corrected time t (s of week, the receive time
//   corrected for the receiver clock) into the measurement record;
//   receiver = station's saved position + dt x saved velocity when the record
//   is valid and |dt| < 60 s and |dt| < 3 x the larger INTERVAL (dt = t -
//   record time), else its current position;
//   range guess (m) = the satellite's saved state carried to t (both records
//   valid, both steps below 5 s), else the corrected code of the raw epoch,
//   else 22484434.35 m (0.075 s of travel);
//   position and velocity (m, m/s, earth-fixed at reception) of the signal
//   received at t; the datum conversion of the position when the datum is
//   not WGS84; elevation and azimuth (rad) from the receiver on the
//   processing datum; the .EPH row; then atmos_correction and
//   apply_antenna_corrections.
// 0, or 1 with "PRN %d out of range", "Ephemeris not available for PRN %d",
// "Unable to compute satellite clock correction for PRN %d", "Unable to
// compute orbit position for PRN %d" or "Failure to apply datum correction
// '%s' to satellite position on PRN %d" in the last-error text.
std::int32_t compute_sat_record(LegacyContext& context, std::int32_t prn, std::int32_t master);

// Elevation rate (rad/s) of the satellite seen from the station at geodetic
// latitude and longitude (rad): with d = satellite - station, r = |d| and up
// the station's vertical, sin E = up.d / r and the rate = (up . satellite
// velocity) / sqrt(1 - sin^2 E) / r. The station's own motion is left out.
double elevation_rate(const pos_rec& satellite, const pos_rec& station, double latitude,
                      double longitude);

// Marks `record` valid and stamps it with the current epoch time (not with
// t); the saved position comes from `position` when one is given and t >= 0,
// else from the record's own position; the saved velocity likewise.
void set_pos_record(LegacyContext& context, pos_rec& record, double t, const double* position,
                    const double* velocity);

// Puts the position records back to a buffered KAR epoch: set_pos_record
// with the record's time for the master station (its position; the
// velocity stays the record's own), the remote station (position and
// velocity) and, for each of the record's satellites, the satellite as
// seen from the master and from the remote (position and velocity each).
// The records are stamped with the current epoch time, as set_pos_record
// stamps them. A null record changes nothing.
void restore_epoch_positions(LegacyContext& context, const otf_epoch_rec* epoch);
