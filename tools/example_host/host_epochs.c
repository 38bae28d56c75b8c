/*
 * Keeps one record per epoch in a growing array sorted by a millisecond key, so that a later
 * solution of the same epoch overwrites the earlier one. HostEpochTableInit must come first,
 * because recording, counting and freeing all read the table's fields. HostEpochRecord finds its
 * place with LowerBound, and HostEpochCount relies on the order that this keeps.
 */
#include "tools/example_host/host_epochs.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

static const int64_t kMsPerWeek = 604800000; /* ms in a GPS week */

/* Rounding can carry into the next week: week 1 at 604799.9996 s gives 604800000 + 604800000, the
   key of week 2 at 0 s. */
int64_t HostEpochKey(int32_t week, double secondsOfWeek) {
  return (int64_t)week * kMsPerWeek + llround(secondsOfWeek * 1000.0);
}

void HostEpochTableInit(HostEpochTable* table) { memset(table, 0, sizeof *table); }

void HostEpochTableFree(HostEpochTable* table) {
  free(table->epochs);
  HostEpochTableInit(table);
}

/* The index of the first epoch whose key is not below `key`. */
static size_t LowerBound(const HostEpochTable* table, int64_t key) {
  size_t low = 0, high = table->count;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (table->epochs[mid].key < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

int HostEpochRecord(HostEpochTable* table, const talvo_solution_struct* solution) {
  if (table->failed) return 1;
  HostEpoch epoch;
  epoch.key = HostEpochKey(solution->week, solution->epochTime);
  epoch.week = solution->week;
  epoch.time = solution->epochTime;
  memcpy(epoch.remoteEcef, solution->remoteEcef, sizeof epoch.remoteEcef);
  epoch.fixed = solution->fixed != 0;

  const size_t at = LowerBound(table, epoch.key);
  if (at < table->count && table->epochs[at].key == epoch.key) {
    table->epochs[at] = epoch;
    return 0;
  }
  if (table->count == table->capacity) {
    const size_t capacity = table->capacity == 0 ? 1024 : table->capacity * 2;
    HostEpoch* grown = realloc(table->epochs, capacity * sizeof *grown);
    if (grown == NULL) {
      /* The old array stays valid and owned by the table; the flag makes later calls return at
         once. */
      table->failed = 1;
      return 1;
    }
    table->epochs = grown;
    table->capacity = capacity;
  }
  /* A forward run appends; a reverse run inserts at the front. */
  memmove(&table->epochs[at + 1], &table->epochs[at], (table->count - at) * sizeof epoch);
  table->epochs[at] = epoch;
  table->count += 1;
  return 0;
}

HostEpochCounts HostEpochCount(const HostEpochTable* table) {
  HostEpochCounts counts;
  counts.solved = table->count;
  counts.fixed = 0;
  counts.firstFixedWeek = -1;
  counts.firstFixedTime = 0.0;
  for (size_t i = 0; i < table->count; ++i) {
    const HostEpoch* e = &table->epochs[i];
    if (!e->fixed) continue;
    /* The keys ascend, so the first fixed entry met is the earliest. */
    if (counts.fixed == 0) {
      counts.firstFixedWeek = e->week;
      counts.firstFixedTime = e->time;
    }
    counts.fixed += 1;
  }
  return counts;
}
