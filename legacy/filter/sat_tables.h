// The routines of the station, satellite and channel tables: their
// allocation at start-up, the common-satellite test of the first epoch, the
// end-of-epoch copies and the start of a new pass over the data.
#pragma once

#include <cstdint>

#include "gnss/core/last_error.h"
#include "legacy/context/legacy_alloc.h"
#include "legacy/context/legacy_context.h"

// The failure text of a table, with the item name.
constexpr const char* kTableNoMemory = "Error: Too many %ss for allocation (not enough memory)";

// `count` zeroed records into `table`, or null: at once when an earlier
// table of this start-up failed (context.tables.alloc_failed, cleared by the
// start-up before its first call); on a failure the text names the item and
// the failure is remembered.
template <typename T>
T* alloc_sat_table(LegacyContext& context, owned_table<T>& table, std::int32_t count,
                   const char* item_name) {
  if (context.tables.alloc_failed) return nullptr;
  if (!take_table(context, table, count)) {
    SetLastError(kTableNoMemory, item_name);
    context.tables.alloc_failed = true;
    return nullptr;
  }
  return table.get();
}

// 1 when the master and remote PRN lists share fewer than 4 PRNs (each
// master entry counted once per equal remote entry), else 0. Each list ends
// at its 24th entry or its first zero.
std::int32_t few_common_sats(const LegacyContext& context);

// End of an epoch: static time += the larger absolute INTERVAL value;
// previous epoch time = current; current measurement tables copied to the
// previous ones; master and remote PRN lists cleared; current channel table
// copied to the saved one; the two read counters cleared.
void end_epoch_state(LegacyContext& context);

// A skipped or reset epoch keeps the lock continuity: every satellite's
// receiver lock indicator of the current measurement tables of both
// stations copied into the previous ones, so that the next slip test
// compares with the last epoch that had data.
void copy_lock_indicators(LegacyContext& context);

// A new pass over the data from `time` (s of week): both readers to the end
// (direction 1) or the beginning (0); current and previous epoch time =
// time, last master and remote times 0; previous measurement tables, PRN
// lists, static time and epochs-processed counter cleared; every state-list
// entry i >= 1 gets the start variance of an ambiguity in its channel's
// carried variance and in P[6 + i][6 + i]; every channel's fine repair
// cleared and its double-difference time -1000.0; channels copied to the
// saved table; in a reverse run every lock indicator of the four
// measurement tables 255.
void rewind_pass(LegacyContext& context, double time, std::int32_t direction);

// The quick-static pass's first epoch time becomes -1.0 (unset).
void reset_qs_first_time(LegacyContext& context);
