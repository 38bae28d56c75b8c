/*
 * Carries the satellite tables and PRN lists from one epoch or pass to the next. A finished epoch
 * becomes the previous one by whole-table copies, a skipped epoch hands on only its lock
 * indicators, and a new pass wipes this history and repositions both readers. A separate test
 * counts the satellites the two stations share.
 */
#include "legacy/filter/sat_tables.h"

#include <algorithm>
#include <cmath>

#include "legacy/filter/float_filter.h"

namespace {

constexpr std::uint32_t kNoLockGiven = 255;  // lock indicator of a reverse run
constexpr double kNoDdTime = -1000.0;        // s: no double difference yet

void CopyTable(const owned_table<sat_meas_rec>& from, owned_table<sat_meas_rec>& to) {
  std::copy(from.get(), from.get() + kSatSlots, to.get());
}

void ClearList(std::uint32_t* list) { std::fill(list, list + kListSize, 0u); }

void SetLocks(owned_table<sat_meas_rec>& table, std::uint32_t lock) {
  for (std::size_t slot = 0; slot < kSatSlots; ++slot) table[slot].lock = lock;
}

}  // namespace

std::int32_t few_common_sats(const LegacyContext& context) {
  const std::uint32_t* master = context.lists.master_prns;
  const std::uint32_t* remote = context.lists.remote_prns;
  int common = 0;
  for (int i = 0; i < kListEntries && master[i] != 0; ++i) {
    for (int j = 0; j < kListEntries && remote[j] != 0; ++j) {
      if (master[i] == remote[j]) ++common;
    }
  }
  return common < 4 ? 1 : 0;
}

void end_epoch_state(LegacyContext& context) {
  epoch_lists& l = context.lists;
  const proc_settings& s = context.settings;
  l.static_time += std::max(std::fabs(s.interval[0]), std::fabs(s.interval[1]));
  l.prev_epoch_time = l.epoch_time;
  sat_tables& t = context.tables;
  CopyTable(t.master_meas, t.prev_master_meas);
  CopyTable(t.remote_meas, t.prev_remote_meas);
  // Only the lists are emptied; the current measurement tables keep their records, so the lists
  // alone tell which satellites an epoch has.
  ClearList(l.master_prns);
  ClearList(l.remote_prns);
  std::copy(t.channels.get(), t.channels.get() + kSatSlots, t.saved_channels.get());
  l.kinematic_reads = 0;
  l.static_reads = 0;
}

void copy_lock_indicators(LegacyContext& context) {
  sat_tables& t = context.tables;
  for (std::size_t slot = 0; slot < kSatSlots; ++slot) {
    t.prev_master_meas[slot].lock = t.master_meas[slot].lock;
    t.prev_remote_meas[slot].lock = t.remote_meas[slot].lock;
  }
}

void rewind_pass(LegacyContext& context, double time, std::int32_t direction) {
  if (direction == 1) {
    context.master_rvx.GoToEnd();
    context.remote_rvx.GoToEnd();
  } else {
    context.master_rvx.Rewind();
    context.remote_rvx.Rewind();
  }
  epoch_lists& l = context.lists;
  sat_tables& t = context.tables;
  l.epoch_time = time;
  l.prev_epoch_time = time;
  l.master_time = 0.0;
  l.remote_time = 0.0;
  std::fill(t.prev_master_meas.get(), t.prev_master_meas.get() + kSatSlots, sat_meas_rec{});
  std::fill(t.prev_remote_meas.get(), t.prev_remote_meas.get() + kSatSlots, sat_meas_rec{});
  ClearList(l.master_prns);
  ClearList(l.remote_prns);
  l.static_time = 0.0f;
  l.epochs_processed = 0;
  // Entry 0 is the base and has no ambiguity of its own, so i = 1 belongs to P[7][7]. The state
  // list itself survives the rewind.
  for (int i = 1; i < kListEntries && l.dd_prn_list[i] != 0; ++i) {
    const std::uint32_t prn = l.dd_prn_list[i];
    if (prn < kSatSlots) t.channels[prn].carried_amb_var = kAmbiguityStartVariance;
    context.matrices.P[6 + i][6 + i] = kAmbiguityStartVariance;
  }
  for (std::size_t slot = 0; slot < kSatSlots; ++slot) {
    t.channels[slot].fine_repair = 0.0;
    t.channels[slot].dd_time = kNoDdTime;
  }
  // Copied after the loops above, so that the saved table holds the reset values and not those of
  // the last pass.
  std::copy(t.channels.get(), t.channels.get() + kSatSlots, t.saved_channels.get());
  // This has to follow the clearing of the previous tables, which would otherwise wipe the 255
  // again. The current tables are not cleared here, and only their lock field changes.
  if (context.settings.reverse != 0) {
    SetLocks(t.master_meas, kNoLockGiven);
    SetLocks(t.remote_meas, kNoLockGiven);
    SetLocks(t.prev_master_meas, kNoLockGiven);
    SetLocks(t.prev_remote_meas, kNoLockGiven);
  }
}

void reset_qs_first_time(LegacyContext& context) { context.run.qs_first_time = -1.0; }
