// What the least-squares tests and benchmark on simulated data share: the
// filter's storage of a started run and the epoch's state list, formed here
// as the base-satellite choice would (the highest GPS satellite that both
// stations have, then the others).
#pragma once

#include <cstdint>

#include "gnss/core/constants.h"
#include "legacy/filter/code_lsq.h"
#include "legacy/filter/epoch_reading.h"
#include "legacy/filter/float_filter.h"

namespace legacy_test {

// The filter's matrices and the least squares' storage, with the code and
// Doppler variances given (m, m/s); false when one could not be taken.
inline bool TakeLsqStorage(LegacyContext& c, double code_sd, double doppler_sd) {
  c.filter.var_range = code_sd * code_sd;
  c.filter.var_doppler = doppler_sd * doppler_sd;
  c.settings.doppler_tol = 25.0f;
  return alloc_filter_matrices(c) == 0 && alloc_gain_matrices(c) == 0 && alloc_lsq_matrices(c) == 0;
}

// The PRNs of both stations' lists with an ephemeris at both, the GPS one
// highest at the master first; the state count. 0 when there is no GPS one.
inline std::int32_t FillStateList(LegacyContext& c) {
  const std::uint32_t* ml = c.lists.master_prns;
  const std::uint32_t* rl = c.lists.remote_prns;
  auto usable = [&](std::uint32_t prn) {
    bool in_remote = false;
    for (int j = 0; j < kListEntries && rl[j] != 0; ++j) in_remote |= rl[j] == prn;
    const sat_meas_rec& m = c.tables.master_meas[prn];
    const sat_meas_rec& r = c.tables.remote_meas[prn];
    const bool eph = prn <= static_cast<std::uint32_t>(kMaxGpsPrn)
                         ? m.gps_eph != nullptr && r.gps_eph != nullptr
                         : m.gln_eph != nullptr;
    return in_remote && eph;
  };
  std::uint32_t base = 0;
  for (int j = 0; j < kListEntries && ml[j] != 0; ++j) {
    const std::uint32_t prn = ml[j];
    if (prn > static_cast<std::uint32_t>(kMaxGpsPrn) || !usable(prn)) continue;
    if (base == 0 || c.tables.master_sats[prn].elevation > c.tables.master_sats[base].elevation)
      base = prn;
  }
  std::int32_t count = 0;
  if (base != 0) {
    c.lists.dd_prn_list[count++] = base;
    for (int j = 0; j < kListEntries && ml[j] != 0; ++j)
      if (ml[j] != base && usable(ml[j])) c.lists.dd_prn_list[count++] = ml[j];
  }
  c.lists.dd_prn_list[count] = 0;
  c.lists.state_count = count;
  return count;
}

// The next common epoch of both stations read and lined up; false at the
// end of the data.
inline bool NextLsqEpoch(LegacyContext& c) {
  std::int32_t r = kLineupAgain;
  while (r == kLineupAgain) r = read_next_epoch(c, 0.0, 1.0, 0);
  return r != kLineupEnd;
}

}  // namespace legacy_test
