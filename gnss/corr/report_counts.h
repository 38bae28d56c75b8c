// The counts of reported reader failures that live as long as the library:
// the RINEX clock header check's and the IONEX slant delay's. Each limits
// how many failures reach a message function, so a start that did not clear
// them would report fewer failures than the first start of the process.
#pragma once

// Both counts back to 0 (ResetClockHeaderFailures, ResetSlantDelayFailures);
// every engine's start-up calls it before it reads a correction file.
void ResetReaderReportCounts();
