#include "legacy/kar/result_position.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/math/geodesy.h"
#include "gnss/time/gps_time.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

constexpr std::uint32_t kPositionMask = 0x18;  // the position filler's bits

double Root(double variance) { return std::sqrt(std::max(variance, 0.0)); }

// Geodetic position of a station's ground mark (rad, rad, m): the antenna
// position's height less the antenna height.
void MarkGeodetic(const LegacyContext& c, const pos_rec& station, double geo[3]) {
  ecef_to_geo(c, station.pos[0], station.pos[1], station.pos[2], &geo[0], &geo[1], &geo[2]);
  geo[2] -= static_cast<double>(station.antenna_height);
}

void MarkEcef(const LegacyContext& c, const double geo[3], double xyz[3]) {
  geo_to_ecef(c, geo[0], geo[1], geo[2], &xyz[0], &xyz[1], &xyz[2]);
}

}  // namespace

std::uint32_t result_base_week(const LegacyContext& c, const sat_meas_rec* meas) {
  const std::uint32_t base = c.lists.dd_prn_list[0];
  if (base == 0 || base > static_cast<std::uint32_t>(kMaxGpsPrn) || meas == nullptr) return 0;
  const GpsEphRecord* eph = meas[base].gps_eph;
  if (eph == nullptr) return 0;
  const std::int32_t week =
      AdjustGpsWeek(eph->week, static_cast<double>(eph->toe), c.lists.epoch_time);
  return week > 0 ? static_cast<std::uint32_t>(week) : 0u;
}

void fill_result_position(LegacyContext& context, talvo_result_struct* record) {
  const LegacyContext& c = context;
  if (record == nullptr) return;
  // The remote mark.
  double remote_geo[3];
  MarkGeodetic(c, c.remote, remote_geo);
  record->latitude = remote_geo[0] * kRadiansToDegrees;
  record->longitude = remote_geo[1] * kRadiansToDegrees;
  record->height = remote_geo[2];

  // The position block of P+, east, north and up at the remote.
  double** Pp = c.matrices.P_post.get();
  if (Pp != nullptr) {
    double block[9];
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) block[3 * r + k] = Pp[r][k];
    }
    double local[9];
    CovarianceToLocal(block, local, remote_geo[0], remote_geo[1]);
    // A rounding-negative variance gives 0, never a NaN deviation.
    record->sdEast = Root(local[0]);
    record->sdNorth = Root(local[4]);
    record->sdUp = Root(local[8]);
    record->validMask |= kPositionMask;
    std::memcpy(record->covariance, block, sizeof block);
  }

  // Mark to mark: both marks back to earth-centred coordinates.
  double master_geo[3];
  MarkGeodetic(c, c.master, master_geo);
  double remote_mark[3];
  double master_mark[3];
  MarkEcef(c, remote_geo, remote_mark);
  MarkEcef(c, master_geo, master_mark);
  for (int k = 0; k < 3; ++k) record->baseline[k] = remote_mark[k] - master_mark[k];
}
