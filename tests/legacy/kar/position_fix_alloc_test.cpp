// The position fix allocates nothing while it runs: the epochs that apply
// a dual-frequency snap, an ionospheric snap and an ambiguity fix through
// the legacy exports, counted by the replaced operator new.
#include <gtest/gtest.h>

#include <string>

#include "interface/talvo.h"
#include "tests/legacy/kar/position_fix_run.h"
#include "tests/support/allocation_count.h"

namespace {

TEST(PositionFixAlloc, EpochsApplyingAFixAllocateNothing) {
  struct Case {
    const char* what;
    double km;
    const char* ionosphere;
    const char* cfg;
    const char* method;
    double sd;  // m
    const char* kind;
  };
  const Case cases[] = {
      {"dual snap", 3.0, "", "DUAL_FREQUENCY = ON ON OFF\n", "AUTO", 0.05, "Snap:\tDual frequency"},
      {"iono snap", 20.0, "ionosphere = 20 2 2\n", "DUAL_FREQUENCY = ON ON RELATIVE\n", "SNAP",
       0.05, "Snap:\tDual frequency"},
      {"ambiguity fix", 3.0, "", "DUAL_FREQUENCY = ON ON OFF\n", "AUTO", 0.005,
       "Snap:\tAmbiguity fix"},
  };
  const fix_sim::EpochCounter counter{test_support::StartCountingAllocations,
                                      test_support::StopCountingAllocations};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fix_sim::FixRun r;
    fix_sim::RunFix(fix_sim::Scenario(1, k.km, k.ionosphere), k.cfg, TALVO_MODE_DF_CARRIER,
                    k.method, k.sd, &r, {counter});
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(r.epoch, 1);
    EXPECT_NE(r.report.text.find(k.kind), std::string::npos) << r.report.text;
    EXPECT_EQ(r.allocations, 0);
  }
}

}  // namespace
