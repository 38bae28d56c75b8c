/* The closing summary of the example host: how many epochs were solved and
 * fixed (each epoch counted once, by its last solution), the first fixed
 * epoch, the files written, the return code, and with a truth file the
 * errors of the solved and of the fixed epochs. */
#ifndef TALVO_HOST_SUMMARY_H
#define TALVO_HOST_SUMMARY_H

#include <stdint.h>
#include <stdio.h>

#include "tools/example_host/host_accuracy.h"
#include "tools/example_host/host_epochs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostSummary {
  HostEpochCounts counts;
  const char* files;     /* the files written, ", "-separated; null: no -o given */
  int32_t code;          /* the run's last return code */
  const char* truthPath; /* null: no truth compared */
  HostTruthComparison truth;
} HostSummary;

/* Prints the summary block to `out`. */
void PrintHostSummary(FILE* out, const HostSummary* summary);

#ifdef __cplusplus
}
#endif

#endif
