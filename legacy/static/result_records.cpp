/*
 * Turns a finished fixed static solution into one result record and passes it to the engine's
 * result callback. The record lives on the stack and starts as zeros. It is filled from the
 * solution, the run's settings and the running sums in the epoch lists, with the position part
 * written by fill_result_position. For a multi-satellite solution the track records are first
 * copied into a temporary table, which the record points to during the callback.
 */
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

// The dual flag is tested before l2_main, so a dual solution is named L1L2 even with L2 as the
// main frequency. For example dual = 1 without the IONO noise model and multi = 1 picks row 1,
// column 1: "L1L2-NewFixed".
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
  // rms[0] is read only when the table exists and holds a result; otherwise firstRms keeps what
  // the entry already held.
  if (track.rms != nullptr && track.intersections > 0)
    entry.firstRms = static_cast<double>(track.rms[0]);
  entry.numRms = track.rms_count;
  entry.numEpochs = track.epochs;
  entry.rejected = track.status != kTrackUsed ? 1u : 0u;
}

}  // namespace

void send_fixed_result(LegacyContext& context, std::int32_t dual,
                       const fixed_solution_rec* solution, double start, const track_list* tracks) {
  LegacyContext& c = context;
  const ResultFuncType result_func = c.engine_config.ResultFunc;
  if (result_func == nullptr || solution == nullptr) return;

  talvo_result_struct record;
  // Fields left unset below stay zero: a record without tracks has numSats 0 and a null sats, and
  // failedTests starts empty for the bits added next.
  std::memset(&record, 0, sizeof record);
  record.size = TALVO_RESULT_STRUCT_SIZE;
  record.type = TALVO_RESULT_FIXED_STATIC;
  record.validMask = kFixedStaticMask;
  if (solution->rms_pass == 0) record.failedTests |= TALVO_TEST_RMS;
  if (solution->rel_pass == 0) record.failedTests |= TALVO_TEST_RELIABILITY;
  record.frequencies = dual != 0 ? 2u : 1u;
  record.week = result_base_week(c, c.tables.remote_meas.get());
  // And 7.
  record.startTime = start;
  record.endTime = c.lists.epoch_time;
  record.span = std::fabs(solution->span);
  fill_result_position(c, &record);
  record.rms = solution->rms;
  // A reliability that is zero, negative or NaN is sent as -1.0.
  record.reliability = solution->reliability > 0.0 ? solution->reliability : -1.0;
  record.fixedWord1 = 1;
  record.fixedWord2 = 1;
  const epoch_lists& l = c.lists;
  // Sums become means here, so 35 satellites summed over 5 epochs give 7.0. With no epochs the
  // averages stay zero.
  if (l.avg_count != 0) {
    const double n = static_cast<double>(l.avg_count);
    record.avgSats = l.avg_sats / n;
    record.avgPdop = l.avg_pdop / n;
    record.avgDdDop = l.avg_dd_dop / n;
  }
  std::snprintf(record.typeName, sizeof record.typeName, "%s", TypeName(c, dual, *solution));
  // The earlier time first in either direction.
  const bool reverse = c.settings.reverse != 0;
  record.firstTime = reverse ? solution->last_time : solution->first_time;
  record.lastTime = reverse ? solution->first_time : solution->last_time;

  // Only a multi-satellite solution carries its tracks, even when the
  // caller hands a list with a continuous one. The entries live only until
  // the callback returns; a refused or failed allocation sends the record
  // without them.
  owned_table<talvo_result_sat_struct> entries;
  if (solution->multi != 0 && tracks != nullptr && tracks->tracks != nullptr && tracks->count > 0) {
    // The count is capped at the list's capacity so that the copy cannot read past its storage.
    const std::int32_t count = std::min(tracks->count, tracks->capacity);
    if (count > 0 && take_table(c, entries, count)) {
      talvo_result_sat_struct* entry = entries.get();
      for (std::int32_t i = 0; i < count; ++i) FillSatEntry(tracks->tracks[i], entry[i]);
      record.numSats = count;
      record.sats = entries.get();
    }
  }
  result_func(&record);
}
