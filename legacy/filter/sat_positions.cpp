#include "legacy/filter/sat_positions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/datum/datum_geodetic.h"
#include "gnss/ephem/satellite_orbit.h"
#include "gnss/math/vec3.h"
#include "legacy/filter/atmos_correction.h"
#include "legacy/filter/message_log.h"

namespace {

// Texts of the satellite computations.
constexpr const char* kPrnOutOfRange = "PRN %d out of range";
constexpr const char* kNoEphemeris = "Ephemeris not available for PRN %d";
constexpr const char* kNoClock = "Unable to compute satellite clock correction for PRN %d";
constexpr const char* kNoOrbit = "Unable to compute orbit position for PRN %d";
constexpr const char* kDatumFailure =
    "Failure to apply datum correction '%s' to satellite position on PRN %d";
constexpr const char* kEphRow = "%.6lf,%d,%.1lf,%.3lf,%.3lf,%.3lf,%.3lf,%.3lf,%.3lf,%.8lf\n";

constexpr double kMaxCarry = 60.0;             // s, a station record carried at most this far
constexpr double kCarryIntervals = 3.0;        // and at most this many data intervals
constexpr double kMaxRangeCarry = 5.0;         // s, a satellite state carried for the range guess
constexpr double kDefaultRange = 22484434.35;  // m, 0.075 s of travel at the speed of light
constexpr std::int32_t kNoWeekWeek = 1100;     // datum week when no GPS record was ever seen
constexpr std::int32_t kEarthRotation = 1;     // the frame is turned for the travel time

bool HasEphemeris(const sat_meas_rec& m, std::int32_t prn) {
  return prn <= kMaxGpsPrn ? m.gps_eph != nullptr : m.gln_eph != nullptr;
}

// The GPS week of the datum conversion: the PRN's own GPS record; for
// GLONASS the GPS record of the state list's first PRN, else the week the
// epoch reader last took from a GPS record, else 1100.
std::int32_t ConversionWeek(const LegacyContext& c, const sat_meas_rec* meas, std::int32_t prn) {
  if (prn <= kMaxGpsPrn && meas[prn].gps_eph != nullptr) return meas[prn].gps_eph->week;
  const std::uint32_t first = c.lists.dd_prn_list[0];
  if (first >= 1 && first < static_cast<std::uint32_t>(kSatSlots) &&
      meas[first].gps_eph != nullptr) {
    return meas[first].gps_eph->week;
  }
  return c.lists.eph_week != 0 ? c.lists.eph_week : kNoWeekWeek;
}

void SweepList(LegacyContext& c, const std::uint32_t* list, sat_meas_rec* meas,
               std::int32_t master) {
  for (int i = 0; i < kListEntries && list[i] != 0; ++i) {
    const auto prn = static_cast<std::int32_t>(list[i]);
    if (prn >= kSatSlots || !HasEphemeris(meas[prn], prn)) continue;
    if (compute_sat_record(c, prn, master) == 0) continue;
    log_message(c, GetLastErrorText());
    meas[prn].gps_eph = nullptr;
    meas[prn].gln_eph = nullptr;
  }
}

}  // namespace

void calc_sat_positions(LegacyContext& context) {
  SweepList(context, context.lists.master_prns, context.tables.master_meas.get(), 1);
  SweepList(context, context.lists.remote_prns, context.tables.remote_meas.get(), 0);
}

std::int32_t compute_sat_record(LegacyContext& context, std::int32_t prn, std::int32_t master) {
  if (prn < 0 || prn >= kSatSlots) {
    SetLastError(kPrnOutOfRange, prn);
    return 1;
  }
  LegacyContext& c = context;
  const proc_settings& s = c.settings;
  sat_meas_rec* table = master != 0 ? c.tables.master_meas.get() : c.tables.remote_meas.get();
  sat_meas_rec& meas = table[prn];
  pos_rec& sat = (master != 0 ? c.tables.master_sats.get() : c.tables.remote_sats.get())[prn];
  pos_rec& station = master != 0 ? c.master : c.remote;
  RvxClass& rvx = master != 0 ? c.master_rvx : c.remote_rvx;
  if (!HasEphemeris(meas, prn)) {
    SetLastError(kNoEphemeris, prn);
    return 1;
  }

  // Satellite clock at the corrected transmit time.
  const double t = meas.corrected_time;
  double clock = 0.0;
  if (c.ephemeris.GetSatClock(prn, t, &clock) != 0) {
    SetLastError(kNoClock, prn);
    return 1;
  }
  meas.sat_clock = clock;

  // The station carried to t while its record is recent.
  const double dt = t - station.time;
  const double interval = std::max(std::fabs(static_cast<double>(s.interval[0])),
                                   std::fabs(static_cast<double>(s.interval[1])));
  double receiver[3];
  const bool carry =
      station.valid != 0 && std::fabs(dt) < kMaxCarry && std::fabs(dt) < kCarryIntervals * interval;
  for (int i = 0; i < 3; ++i) {
    receiver[i] = carry ? station.saved_pos[i] + dt * station.saved_vel[i] : station.pos[i];
  }

  // The range only starts the light-time loop.
  double range = 0.0;
  if (sat.valid != 0 && station.valid != 0 && std::fabs(t - sat.time) < kMaxRangeCarry &&
      std::fabs(dt) < kMaxRangeCarry) {
    range = ExtrapolatedRange(t - sat.time, receiver, sat.saved_pos, sat.saved_vel);
  }
  if (range == 0.0) range = CorrectedPseudorange(rvx, prn, nullptr, nullptr, clock);
  if (range == 0.0) range = kDefaultRange;

  // t is the receive time in GPS time: the light-time loop goes back by
  // the travel time alone; the satellite clock dates the signal in the
  // satellite's own time and does not move the satellite.
  if (c.ephemeris.GetSatPos(prn, t, kEarthRotation, range, receiver, station.saved_vel,
                            sat.saved_pos, sat.saved_vel) != 0) {
    {
      SetLastError(kNoOrbit, prn);
      return 1;
    }
  }

  // Only the position goes to the processing datum.
  const ConvertRecord* conversion = s.conversion;
  if (s.datum_transform != 0 && conversion != nullptr) {
    double converted[3];
    if (c.datums.ConvertEcef(sat.saved_pos, converted, ConversionWeek(c, table, prn), conversion) !=
        0) {
      SetLastError(kDatumFailure,
                   conversion->direction != 0 ? conversion->reverse_name : conversion->forward_name,
                   prn);
      return 1;
    }
    for (int i = 0; i < 3; ++i) sat.saved_pos[i] = converted[i];
  }

  // The record takes the computed position and velocity.
  for (int i = 0; i < 3; ++i) {
    sat.pos[i] = sat.saved_pos[i];
    sat.vel[i] = sat.saved_vel[i];
  }
  sat.prn = static_cast<std::uint32_t>(prn);
  sat.time = t;
  sat.valid = 1;

  // The record's reference time (TOE, or the GLONASS time of day) stands
  // in the second column.
  if (master == 0 && prn == c.names.eph_prn && c.files.eph != nullptr) {
    const std::int32_t reference = prn <= kMaxGpsPrn ? meas.gps_eph->toe : meas.gln_eph->tod;
    std::fprintf(c.files.eph.get(), kEphRow, t - clock, reference, range, sat.pos[0], sat.pos[1],
                 sat.pos[2], sat.vel[0], sat.vel[1], sat.vel[2], clock);
  }

  // The satellites of one station epoch share the receiver point.
  station_frame& frame = master != 0 ? c.master_frame : c.remote_frame;
  if (frame.set == 0 || frame.receiver[0] != receiver[0] || frame.receiver[1] != receiver[1] ||
      frame.receiver[2] != receiver[2]) {
    const DatumRecord* datum = s.datum != nullptr ? s.datum : c.datums.GetWgs84Datum();
    frame.point = GeodeticPoint{0.0, 0.0, 0.0f};
    DatumEcefToGeodetic(receiver[0], receiver[1], receiver[2], &frame.point, datum);
    SetElevAzimuthFrame(frame.point.latitude, frame.point.longitude, &frame.look);
    for (int i = 0; i < 3; ++i) frame.receiver[i] = receiver[i];
    frame.set = 1;
  }
  const GeodeticPoint& point = frame.point;
  ComputeElevAzimuth(receiver, frame.look, sat.pos, &sat.elevation, &sat.azimuth);

  // Atmosphere and antenna corrections at the station's point.
  atmos_correction(c, prn, master, point.latitude * kDegreesToRadians,
                   point.longitude * kDegreesToRadians);
  apply_antenna_corrections(c, prn, station, meas, sat);
  return 0;
}

double elevation_rate(const pos_rec& satellite, const pos_rec& station, double latitude,
                      double longitude) {
  double d[3];
  Difference3(satellite.pos, station.pos, d);
  const double r = std::sqrt(Dot3(d, d));
  const double up[3] = {std::cos(latitude) * std::cos(longitude),
                        std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
  const double sin_e = Dot3(up, d) / r;
  const double up_rate = Dot3(up, satellite.vel);
  return up_rate / std::sqrt(1.0 - sin_e * sin_e) / r;
}

void set_pos_record(LegacyContext& context, pos_rec& record, double t, const double* position,
                    const double* velocity) {
  record.valid = 1;
  record.time = context.lists.epoch_time;
  const double* pos = position != nullptr && t >= 0.0 ? position : record.pos;
  const double* vel = velocity != nullptr && t >= 0.0 ? velocity : record.vel;
  for (int i = 0; i < 3; ++i) {
    record.saved_pos[i] = pos[i];
    record.saved_vel[i] = vel[i];
  }
}

void restore_epoch_positions(LegacyContext& context, const otf_epoch_rec* epoch) {
  if (epoch == nullptr) return;
  LegacyContext& c = context;
  const otf_epoch_rec& record = *epoch;
  const double t = record.time;
  set_pos_record(c, c.master, t, record.master_pos, nullptr);
  set_pos_record(c, c.remote, t, record.remote_pos, record.remote_vel);
  pos_rec* master_sats = c.tables.master_sats.get();
  pos_rec* remote_sats = c.tables.remote_sats.get();
  const std::int32_t n = std::clamp(record.num_sats, 0, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t i = 0; i < n; ++i) {
    const otf_list_rec& e = record.sats[i];
    // A record filled from a corrupt epoch must not reach outside the tables.
    if (e.prn < 1 || e.prn >= kSatSlots) continue;
    set_pos_record(c, master_sats[e.prn], t, e.master_pos, e.master_vel);
    set_pos_record(c, remote_sats[e.prn], t, e.remote_pos, e.remote_vel);
  }
}
