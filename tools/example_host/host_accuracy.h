/* The solved epochs against the truth: errors in local east, north and up
 * at the true mark, their RMS and the largest error, of all solved epochs
 * and of the fixed ones. */
#ifndef TALVO_HOST_ACCURACY_H
#define TALVO_HOST_ACCURACY_H

#include <stddef.h>
#include <stdint.h>

#include "tools/example_host/host_epochs.h"
#include "tools/example_host/host_truth.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostAccuracy {
  size_t count;         /* epochs compared */
  double horizontalRms; /* sqrt(mean(e^2 + n^2)), m */
  double verticalRms;   /* sqrt(mean(u^2)), m */
  double largest;       /* largest sqrt(e^2 + n^2 + u^2), m */
  int32_t largestWeek;  /* the epoch of the largest error */
  double largestTime;   /* s of week */
} HostAccuracy;

typedef struct HostTruthComparison {
  size_t unmatched;    /* solved epochs that have no true position */
  HostAccuracy solved; /* every matched epoch */
  HostAccuracy fixed;  /* the matched epochs whose last solution was fixed */
} HostTruthComparison;

/* The east, north, up components (m) of `delta` (earth-centred, m) at the
 * earth-centred point `at` (m), on the WGS84 ellipsoid's normal. */
void HostEcefToEnu(const double at[3], const double delta[3], double enu[3]);

/* Compares every epoch of `table` with the truth's mark at its time. */
HostTruthComparison CompareWithTruth(const HostEpochTable* table, const HostTruth* truth);

#ifdef __cplusplus
}
#endif

#endif
