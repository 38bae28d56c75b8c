// Quick static on twenty simulated seeds with dual frequency (the widelane
// search and its conversion to L1): a program of its own beside the
// single-frequency run.
#include <gtest/gtest.h>

#include "tests/legacy/static/quick_static_run.h"

namespace legacy_test {
namespace {

TEST(QuickStaticSim, DualFrequencyTwentySeeds) { RunSeeds(true); }

}  // namespace
}  // namespace legacy_test
