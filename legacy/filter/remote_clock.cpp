/*
 * Estimates a clock correction in nanoseconds from code ranges, averaged over the usable
 * satellites of the state list. For each one the master's term is subtracted from the remote's;
 * the mean difference, with the receivers' own clock parts taken out again, gives the correction,
 * and the scatter gives the rms. The sd comes instead from the position covariance, the baseline
 * length and the range variance. Refused settings or no usable satellite return 1 with a
 * last-error text and leave the three outputs unwritten.
 */
#include "legacy/filter/remote_clock.h"

#include <algorithm>
#include <cmath>

#include "gnss/core/constants.h"
#include "gnss/core/last_error.h"
#include "gnss/math/vec3.h"

namespace {

constexpr const char* kCarrierModel = "Carrier Clock Correction does not work--Use Code model";
constexpr const char* kGlonass = "Clock modelling not supported under glonass processing";
constexpr const char* kNoData = "No data for clock correction computation";

constexpr double kNanoseconds = 1e9;  // ns per s

// The receiver clock part of a measurement, s.
double ClockPart(const sat_meas_rec& m) { return m.receiver_time - m.corrected_time; }

// (time tag - GPS time) c + rho - C of one station's measurement, m.
double StationTerm(const pos_rec& station, const pos_rec& sat, const sat_meas_rec& m) {
  return ClockPart(m) * kSpeedOfLight + EcefDistance(station.pos, sat.pos) - m.ca_range;
}

}  // namespace

double station_distance(const pos_rec* a, const pos_rec* b) { return EcefDistance(a->pos, b->pos); }

std::int32_t remote_clock_correction(LegacyContext& context, std::int32_t carrier_model, double ppm,
                                     double* clock, double* rms, double* sd) {
  const LegacyContext& c = context;
  const proc_settings& s = c.settings;
  // A carrier model is let through when code_only is set; the computation below is then the same
  // code one.
  if (carrier_model != 0 && s.code_only == 0) {
    SetLastErrorText(kCarrierModel);
    return 1;
  }
  if (s.glonass != 0) {
    SetLastErrorText(kGlonass);
    return 1;
  }
  const sat_tables& t = c.tables;
  const epoch_lists& l = c.lists;
  double values[kListEntries];
  std::int32_t n = 0;
  std::uint32_t last = 0;
  const std::int32_t count = std::min(l.state_count, static_cast<std::int32_t>(kListEntries));
  for (std::int32_t j = 0; j < count; ++j) {
    const std::uint32_t prn = l.dd_prn_list[j];
    if (prn == 0 || prn >= static_cast<std::uint32_t>(kSatSlots)) continue;
    const double master = StationTerm(c.master, t.master_sats[prn], t.master_meas[prn]);
    const double remote = StationTerm(c.remote, t.remote_sats[prn], t.remote_meas[prn]);
    // Metres become nanoseconds through the speed of light: a difference of 3 m is about 10 ns.
    values[n++] = (remote - master) / kSpeedOfLight * kNanoseconds;
    last = prn;
  }
  // Also protects the divisions by n below.
  if (n == 0) {
    SetLastErrorText(kNoData);
    return 1;
  }
  double mean = 0.0;
  for (std::int32_t j = 0; j < n; ++j) mean += values[j];
  mean /= n;
  double spread = 0.0;
  for (std::int32_t j = 0; j < n; ++j) spread += (values[j] - mean) * (values[j] - mean);
  *rms = std::sqrt(spread / n);
  // The receivers' own clock parts are the same for every satellite of an
  // epoch; the last one's records give them.
  *clock = mean + (ClockPart(t.master_meas[last]) - ClockPart(t.remote_meas[last])) * kNanoseconds;
  double** Pp = c.matrices.P_post.get();
  const double position_sd = std::sqrt(std::max(Pp[0][0] + Pp[1][1] + Pp[2][2], 0.0));
  const double distance_part =
      station_distance(&c.master, &c.remote) * ppm * kPartsPerMillion + position_sd;
  // Averaging shrinks only the range part: a var_range of 4 over 4 satellites adds 1, while the
  // distance part stays whole however many there are.
  const double variance = distance_part * distance_part + c.filter.var_range / n;
  *sd = std::sqrt(std::max(variance, 0.0)) / kSpeedOfLight * kNanoseconds;
  return 0;
}
