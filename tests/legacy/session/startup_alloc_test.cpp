// Every start-up allocation refused in turn: the start fails with the first
// failure's code and text, asks for nothing more, and the close frees what
// was taken (the sanitizer build sees no leak). The summary's table comes
// last, with output files.
#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"
#include "legacy/session/legacy_lifecycle.h"
#include "tests/legacy/session/legacy_session_support.h"
#include "tests/support/example_set.h"

namespace {

int g_asked = 0;
int g_refused = 0;  // the allocation to refuse, counted from 1; 0 none

bool CountingGrant() { return ++g_asked != g_refused; }

constexpr const char* kSatellites = "Error: Too many satellites for allocation (not enough memory)";
constexpr const char* kIntersections =
    "Error: Too many quick static intersections for allocation (not enough memory)";
constexpr const char* kNoMemory = "Error: Not enough memory";

// The start-up's allocations in order, with the code and text of each.
struct Expected {
  std::int32_t code;
  const char* text;
};
Expected Allocation(int n) {
  if (n <= 8) return {-2, kSatellites};  // eight satellite tables
  if (n == 9) return {-2, kIntersections};
  if (n <= 21) return {-2, kNoMemory};  // twelve filter matrices
  if (n <= 29) return {-2, kNoMemory};  // eight work matrices
  if (n == 30) return {-2, kNoMemory};  // the least squares' correlation inverse
  if (n <= 35) return {-2, kNoMemory};  // five of the measurement update
  if (n == 36) return {-2, "Error: Not enough memory in mirror1 "};
  if (n == 37) return {-2, "Error: Not enough memory in mirror2 "};
  if (n == 38) return {-2, "Error: Not enough memory in mirror3 "};
  // The single-point design and normal matrices.
  if (n <= 40) return {-2, kNoMemory};
  // The code and carrier least squares' four matrices.
  if (n == 41) return {-2, "Error: Not enough memory for ARANGE"};
  if (n == 42) return {-2, "Error: Not enough memory for CLINV"};
  if (n == 43) return {-2, "Error: Not enough memory in CXAT"};
  if (n == 44) return {-2, "Error: Not enough memory in ACXAT"};
  // The ambiguity search's operator, work matrices and correlation inverse.
  if (n <= 50) return {-2, kNoMemory};
  // The KAR widelane conversion's work area.
  if (n == 51) return {-2, "Error: Not enough memory to convert widelanes to narrow lanes in OTF"};
  // The KAR driver's weight inverse and its two DD_DOP work matrices.
  if (n <= 54) return {-2, kNoMemory};
  if (n <= 56) return {-2, kNoMemory};  // the position observation's H and R
  if (n <= 58) return {-2, kNoMemory};  // the position fix's two epoch records
  return {-4, kNoMemory};               // the DD_DOP history and four matrices
}
constexpr int kAllocations = 63;

TEST(LegacyStartupMemory, EachAllocationRefusedInTurn) {
  legacy_test::Folders folders;
  const std::string text = legacy_test::kStations;
  const talvo_config_struct config =
      legacy_test::TextConfig(text, folders.program.Path(), folders.output.File("job"), false);
  auto context = legacy_test::NewContext();
  context->seams.grant_allocation = CountingGrant;

  // Every allocation granted: the start reaches the session's files.
  g_asked = 0;
  g_refused = 0;
  ASSERT_EQ(init_processing(*context, &config), -5) << GetLastErrorText();
  ASSERT_EQ(g_asked, kAllocations);
  close_processing(*context, 2);

  for (int n = 1; n <= kAllocations; ++n) {
    SCOPED_TRACE(n);
    g_asked = 0;
    g_refused = n;
    const Expected expected = Allocation(n);
    EXPECT_EQ(init_processing(*context, &config), expected.code);
    EXPECT_STREQ(GetLastErrorText(), expected.text);
    EXPECT_EQ(g_asked, n);  // nothing after the failure
    close_processing(*context, 2);
    EXPECT_EQ(context->tables.master_meas, nullptr);
    EXPECT_EQ(context->matrices.P.get(), nullptr);
    EXPECT_EQ(context->kalman_scratch.P_trial.get(), nullptr);
    EXPECT_EQ(context->dd_dop.history, nullptr);
    EXPECT_EQ(context->single_point.design.get(), nullptr);
    EXPECT_EQ(context->ccl.ARANGE.get(), nullptr);
    EXPECT_EQ(context->ccl.ACXAT.get(), nullptr);
    EXPECT_EQ(context->otf_work.W.get(), nullptr);
    EXPECT_EQ(context->position_obs.H.get(), nullptr);
    EXPECT_EQ(context->fix_store.snap_record.get(), nullptr);
  }
}

// With output files the summary's summing table follows, at step 9; the
// start then completes on the example set.
TEST(LegacyStartupMemory, SummaryTableWithOutputFiles) {
  legacy_test::Folders folders;
  const std::string text = test_support::ExampleLegacyCfgText("WRITE_RESIDUALS = ON\n");
  const talvo_config_struct config = legacy_test::TextConfig(
      text, test_support::ExampleFolder(), folders.output.File("job"), true, TALVO_MODE_DF_CARRIER);
  auto context = legacy_test::NewContext();
  context->seams.grant_allocation = CountingGrant;
  g_asked = 0;
  g_refused = 0;
  ASSERT_EQ(init_processing(*context, &config), 0) << GetLastErrorText();
  EXPECT_EQ(g_asked, kAllocations + 1);
  close_processing(*context, 2);

  g_asked = 0;
  g_refused = kAllocations + 1;
  EXPECT_EQ(init_processing(*context, &config), -5);
  EXPECT_STREQ(GetLastErrorText(), "Error: Not enough memory for summing");
  close_processing(*context, 2);
  EXPECT_EQ(context->summary.slots, nullptr);
  EXPECT_EQ(context->summary.file, nullptr);
}

}  // namespace
