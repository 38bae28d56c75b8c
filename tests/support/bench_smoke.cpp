#include "tests/support/bench_smoke.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace test_support {
namespace {

bool BenchSmoke() {
  // Read once: the benchmarks' registrations ask before main runs.
  static const bool smoke = [] {
    const char* value = std::getenv("TALVO_BENCH_SMOKE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
  }();
  return smoke;
}

}  // namespace

int BenchSetSeconds(int seconds) {
  return BenchSmoke() ? std::min(seconds, kSmokeSetSeconds) : seconds;
}

std::string BenchDurationLine(int seconds) {
  // The last epoch of a 1 Hz set of n epochs is n - 1 s after its first.
  return "duration = " + std::to_string(BenchSetSeconds(seconds) - 1) + "\n";
}

int BenchCount(int count) { return BenchSmoke() ? 1 : count; }

}  // namespace test_support
