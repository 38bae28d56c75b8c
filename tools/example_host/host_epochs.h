/* The example host's table of solved epochs: the last solution the engine
 * sent for each epoch, and the counts of the closing summary. A KAR restore
 * sends the buffered epochs again, fixed; the later solution of an epoch
 * supersedes the earlier, so each epoch counts once, as it ended. */
#ifndef TALVO_HOST_EPOCHS_H
#define TALVO_HOST_EPOCHS_H

#include <stddef.h>
#include <stdint.h>

#include "interface/talvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One epoch's last solution. */
typedef struct HostEpoch {
  int64_t key;          /* GPS time of the epoch, ms since week 0 (the table's order) */
  int32_t week;         /* GPS week */
  double time;          /* GPS seconds of week */
  double remoteEcef[3]; /* remote mark, earth-centred, m */
  int fixed;            /* the solution's fixed flag */
} HostEpoch;

typedef struct HostEpochTable {
  HostEpoch* epochs; /* ascending by key */
  size_t count;
  size_t capacity;
  int failed; /* an allocation failed: later epochs were not recorded */
} HostEpochTable;

/* What the summary reports of the table. */
typedef struct HostEpochCounts {
  size_t solved;          /* epochs with a solution */
  size_t fixed;           /* of those, epochs whose last solution was fixed */
  int32_t firstFixedWeek; /* earliest fixed epoch; -1 when none */
  double firstFixedTime;
} HostEpochCounts;

void HostEpochTableInit(HostEpochTable* table);
void HostEpochTableFree(HostEpochTable* table);

/* Records a solution, replacing the earlier one of the same epoch (times
 * equal to the millisecond). Returns 0, or 1 when the table could not grow
 * (the flag `failed` is set and the solution is dropped). */
int HostEpochRecord(HostEpochTable* table, const talvo_solution_struct* solution);

/* The counts of the table's epochs. */
HostEpochCounts HostEpochCount(const HostEpochTable* table);

/* The key of a GPS week and seconds of week: milliseconds since week 0,
 * rounded to the nearest millisecond. */
int64_t HostEpochKey(int32_t week, double secondsOfWeek);

#ifdef __cplusplus
}
#endif

#endif
