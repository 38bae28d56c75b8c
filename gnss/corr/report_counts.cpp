/*
 * Sets two library-wide failure counts back to zero for a new start.
 */
#include "gnss/corr/report_counts.h"

#include "gnss/corr/precise_clock.h"
#include "gnss/ionex/ionex.h"

void ResetReaderReportCounts() {
  ResetClockHeaderFailures();
  ResetSlantDelayFailures();
}
