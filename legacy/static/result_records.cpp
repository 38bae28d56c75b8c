#include "legacy/static/result_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gnss/core/constants.h"
#include "gnss/ephem/ephemeris_records.h"
#include "gnss/math/geodesy.h"
#include "gnss/time/gps_time.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/filter/time_coord_helpers.h"

namespace {

// Solution type names: continuous (row 0) and multi-satellite (row 1);
// columns dual with the IONO model, dual otherwise, single on L2, single.
constexpr const char* kTypeNames[2][4] = {
    {"L1L2-IonoFixed", "L1L2-Fixed", "L2-Fixed", "L1-Fixed"},
    {"L1L2-IonoNewFixed", "L1L2-NewFixed", "L2-NewFixed", "L1-NewFixed"},
};

constexpr std::uint32_t kFixedStaticMask = 0x7F;
constexpr std::uint32_t kPositionMask = 0x18;  // the position filler's bits
constexpr std::int32_t kL2NoiseIono = 3;       // KAR_L2_NOISE IONO
constexpr std::uint32_t kMaxGpsPrn = 32;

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

// Week of the base satellite's GPS ephemeris, placed by the epoch time; 0
// without a base or without its record.
std::uint32_t BaseWeek(const LegacyContext& c) {
  const std::uint32_t base = c.lists.dd_prn_list[0];
  if (base == 0 || base > kMaxGpsPrn || c.tables.remote_meas == nullptr) return 0;
  const GpsEphRecord* eph = c.tables.remote_meas[base].gps_eph;
  if (eph == nullptr) return 0;
  const std::int32_t week =
      AdjustGpsWeek(eph->week, static_cast<double>(eph->toe), c.lists.epoch_time);
  return week > 0 ? static_cast<std::uint32_t>(week) : 0u;
}

const char* TypeName(const LegacyContext& c, std::int32_t dual,
                     const fixed_solution_rec& solution) {
  const proc_settings& s = c.settings;
  std::size_t column = 3;
  if (dual != 0) {
    column = s.l2_noise == kL2NoiseIono ? 0 : 1;
  } else if (s.l2_main != 0) {
    column = 2;
  }
  return kTypeNames[solution.multi != 0 ? 1 : 0][column];
}

void FillSatEntry(const track_rec& track, talvo_result_sat_struct& entry) {
  entry.prn = track.prn;
  entry.basePrn = track.base;
  entry.startTime = track.first_time;
  entry.endTime = track.last_time;
  entry.span = track.span;
  entry.bestRms = static_cast<double>(track.best_rms);
  entry.bestIndex = track.best_index;
  if (track.rms != nullptr && track.intersections > 0)
    entry.firstRms = static_cast<double>(track.rms[0]);
  entry.numRms = track.rms_count;
  entry.numEpochs = track.epochs;
  entry.rejected = track.status != kTrackUsed ? 1u : 0u;
}

}  // namespace

void fill_result_position(LegacyContext& context, talvo_result_struct* record) {
  const LegacyContext& c = context;
  if (record == nullptr) return;
  // 1. The remote mark.
  double remote_geo[3];
  MarkGeodetic(c, c.remote, remote_geo);
  record->latitude = remote_geo[0] * kRadiansToDegrees;
  record->longitude = remote_geo[1] * kRadiansToDegrees;
  record->height = remote_geo[2];

  // 2. and 3. The position block of P+, east, north and up at the remote.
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

  // 4. Mark to mark: both marks back to earth-centred coordinates.
  double master_geo[3];
  MarkGeodetic(c, c.master, master_geo);
  double remote_mark[3];
  double master_mark[3];
  MarkEcef(c, remote_geo, remote_mark);
  MarkEcef(c, master_geo, master_mark);
  for (int k = 0; k < 3; ++k) record->baseline[k] = remote_mark[k] - master_mark[k];
}

void send_fixed_result(LegacyContext& context, std::int32_t dual,
                       const fixed_solution_rec* solution, double start, const track_list* tracks) {
  LegacyContext& c = context;
  // 1.
  const ResultFuncType result_func = c.engine_config.ResultFunc;
  if (result_func == nullptr || solution == nullptr) return;

  // 2.
  talvo_result_struct record;
  std::memset(&record, 0, sizeof record);
  record.size = TALVO_RESULT_STRUCT_SIZE;
  record.type = TALVO_RESULT_FIXED_STATIC;
  record.validMask = kFixedStaticMask;
  // 3.
  if (solution->rms_pass == 0) record.failedTests |= TALVO_TEST_RMS;
  if (solution->rel_pass == 0) record.failedTests |= TALVO_TEST_RELIABILITY;
  // 4. and 5.
  record.frequencies = dual != 0 ? 2u : 1u;
  record.week = BaseWeek(c);
  // 6. and 7.
  record.startTime = start;
  record.endTime = c.lists.epoch_time;
  record.span = std::fabs(solution->span);
  fill_result_position(c, &record);
  // 8.
  record.rms = solution->rms;
  record.reliability = solution->reliability > 0.0 ? solution->reliability : -1.0;
  // 9.
  record.fixedWord1 = 1;
  record.fixedWord2 = 1;
  const epoch_lists& l = c.lists;
  if (l.avg_count != 0) {
    const double n = static_cast<double>(l.avg_count);
    record.avgSats = l.avg_sats / n;
    record.avgPdop = l.avg_pdop / n;
    record.avgDdDop = l.avg_dd_dop / n;
  }
  // 10.
  std::snprintf(record.typeName, sizeof record.typeName, "%s", TypeName(c, dual, *solution));
  // 11. The earlier time first in either direction.
  const bool reverse = c.settings.reverse != 0;
  record.firstTime = reverse ? solution->last_time : solution->first_time;
  record.lastTime = reverse ? solution->first_time : solution->last_time;

  // 12. Only a multi-satellite solution carries its tracks, even when the
  // caller hands a list with a continuous one. The entries live only until
  // the callback returns; a refused or failed allocation sends the record
  // without them.
  owned_table<talvo_result_sat_struct> entries;
  if (solution->multi != 0 && tracks != nullptr && tracks->tracks != nullptr && tracks->count > 0) {
    const std::int32_t count = std::min(tracks->count, tracks->capacity);
    if (count > 0 && take_table(c, entries, count)) {
      talvo_result_sat_struct* entry = entries.get();
      for (std::int32_t i = 0; i < count; ++i) FillSatEntry(tracks->tracks[i], entry[i]);
      record.numSats = count;
      record.sats = entries.get();
    }
  }
  // 13.
  result_func(&record);
}
