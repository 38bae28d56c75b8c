/*
 * Assembles the day's scenario text by plain concatenation, common settings first and stations
 * last.
 */
#include "tests/support/sim_day.h"

#include "tests/support/bench_smoke.h"

namespace test_support {

std::string SimDayScenario(const char* extra) {
  // `extra` must end in a newline, or its last line runs into "station = m".
  return BenchDurationLine(kSimDaySeconds) +
         "start = 2026-04-14 00:00:00\ninterval = 1\nnoise = off\nmask = 5\n"
         "glonass = on\ntroposphere = saas\n" +
         extra +
         "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\nclock = 2.5e-4 1e-9\n"
         "station = r\nrole = remote\nmark = 47.31 8.62 455.3\nantenna = 1.8\nreceiver = 1\n"
         "clock = -3.7e-4 -2e-9\n";
}

}  // namespace test_support
