// The fixed-static solution on the real 35 km pair (DELF-ZEGV, 30 s)
// through the legacy exports, skipped when the data folder is absent: a
// three-hour static window, dual frequency, FIX_L2_NOISE AUTO (the IONO
// model at this distance), BUFFERING on, the remote's start estimated from
// code. Its record passes both tests and its mark (antenna height 0: the
// published antenna reference point) lies within 2 cm horizontally and 8 cm
// vertically of ZEGV's published position, the data's truth quality.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/legacy/static/fixed_static_run.h"
#include "tests/support/data_skip.h"
#include "tests/support/example_set.h"
#include "tests/support/real_config.h"

namespace legacy_test {
namespace {

constexpr double kPairStart = 432000.0;  // s of week: the pair's first epoch
constexpr double kThreeHours = 10800.0;  // s

bool HaveRealData() {
  return std::filesystem::exists(real_test::RealFolder() + "/nl_delf.rvx") &&
         std::filesystem::exists(real_test::RealFolder() + "/nl_zegv.rvx");
}

struct WindowOutcome {
  RunLog log;
  SentResult sent{};
  bool has_result = false;
  LocalError error{};
  double seconds = 0.0;  // wall time of the run
};

// The window from `start` (s of week) three hours on; in reverse its later
// end is the start of the processing.
WindowOutcome RunWindow(const Folders& folders, double start, std::uint32_t mode,
                        bool reverse = false) {
  const double first = reverse ? start + kThreeHours : start;
  const double last = reverse ? start : start + kThreeHours;
  const std::string text =
      Without(real_test::DelfZegvCfg(), "REMOTE_POS") + kSlipTests +
      "FIX_L2_NOISE = AUTO\nBUFFERING = ON\nSTART_TIME = " + std::to_string(first) +
      "\nEND_TIME = " + std::to_string(last) + "\n" + (reverse ? "PROCESS_DIR = REVERSE\n" : "");
  WindowOutcome w;
  const auto t0 = std::chrono::steady_clock::now();
  w.log = RunFixed(text, folders, folders.output.File("pair"), mode, false,
                   test_support::ExampleFolder());
  w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (fixed_log().results.size() == 1u) {
    w.has_result = true;
    w.sent = fixed_log().results[0];
    const sim::Vec3 zegv{real_test::kZegv[0], real_test::kZegv[1], real_test::kZegv[2]};
    w.error = RecordError(w.sent.record, zegv);
  }
  return w;
}

void Print(double start, const WindowOutcome& w) {
  const talvo_result_struct& r = w.sent.record;
  std::printf(
      "window %.0f-%.0f: result %d, %s (%s), failed 0x%02x, RMS %.4f m, reliability %.2f, "
      "error %.3f m H %.3f m V, %.2f s\n",
      start, start + kThreeHours, w.log.result, w.has_result ? r.typeName : "no record",
      w.sent.multi != 0 ? "multi-satellite" : "continuous", r.failedTests, r.rms, r.reliability,
      w.error.horizontal, w.error.vertical, w.seconds);
}

class FixedStaticReal : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveRealData())
      GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() +
                                                    "/nl_delf.rvx or jp_sept.rvx");
  }
  Folders folders_;
};

TEST_F(FixedStaticReal, PairThreeHoursDualIono) {
  const WindowOutcome w = RunWindow(folders_, kPairStart, TALVO_MODE_DF_CARRIER);
  Print(kPairStart, w);
  EXPECT_EQ(w.log.result, TALVO_END_TIME) << w.log.last_error;
  ASSERT_TRUE(w.has_result) << w.log.last_error;
  const talvo_result_struct& r = w.sent.record;
  EXPECT_EQ(r.failedTests, 0u);
  EXPECT_EQ(r.frequencies, 2u);
  const std::string type(r.typeName, strnlen(r.typeName, sizeof r.typeName));
  EXPECT_TRUE(type == "L1L2-IonoFixed" || type == "L1L2-IonoNewFixed") << type;
  EXPECT_LE(w.error.horizontal, 0.02);  // m
  EXPECT_LE(w.error.vertical, 0.08);
}

// The figures of four windows of the day, a single-frequency run and the
// four windows in reverse, for the notes (run with
// --gtest_also_run_disabled_tests).
TEST_F(FixedStaticReal, DISABLED_FourWindowsBothWaysAndSingleFrequency) {
  for (int i = 0; i < 4; ++i) {
    const double start = kPairStart + i * 6.0 * 3600.0;
    Print(start, RunWindow(folders_, start, TALVO_MODE_DF_CARRIER));
  }
  std::printf("single frequency:\n");
  Print(kPairStart, RunWindow(folders_, kPairStart, TALVO_MODE_SF_CARRIER));
  std::printf("reverse:\n");
  for (int i = 0; i < 4; ++i) {
    const double start = kPairStart + i * 6.0 * 3600.0;
    Print(start, RunWindow(folders_, start, TALVO_MODE_DF_CARRIER, true));
  }
}

}  // namespace
}  // namespace legacy_test
