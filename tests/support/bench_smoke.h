// The smoke run of the benchmarks (tools/run_benchmarks.sh): with the
// environment variable TALVO_BENCH_SMOKE set to anything but "" or "0",
// every benchmark runs once and the day-long simulated sets shrink to ten
// minutes, so that CI sees each program start, run and finish within
// seconds. The figures of a smoke run mean nothing.
#pragma once

#include <string>

namespace test_support {

constexpr int kSmokeSetSeconds = 600;  // s: a long set's length in the smoke run

// The length of a simulated set, s: `seconds`, or at most kSmokeSetSeconds
// in the smoke run.
int BenchSetSeconds(int seconds);

// The simulator's scenario line "duration = ...\n" of a 1 Hz set of
// `seconds` epochs, shortened in the smoke run as BenchSetSeconds does.
std::string BenchDurationLine(int seconds);

// A benchmark's fixed count of iterations or repetitions: `count`, or 1 in
// the smoke run.
int BenchCount(int count);

}  // namespace test_support
