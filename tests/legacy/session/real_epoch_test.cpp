// The legacy engine's float solutions on the real sets through the
// exports, KAR off, both directions (skipped when the data folder is
// absent): the 35 km pair's first three hours single frequency and dual
// frequency without the ionospheric model, against the remote's published
// position (GPS; with GLONASS below, disabled); the car's forward and
// reverse tracks against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "gnss/math/geodesy.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/support/data_skip.h"
#include "tests/support/example_set.h"
#include "tests/support/real_config.h"

namespace {

using legacy_test::RunLog;
using legacy_test::RunSetup;

constexpr double kPairStart = 432000.0;  // s of week: the pair's first epoch
constexpr double kThreeHours = 10800.0;

bool HaveRealData() {
  return std::filesystem::exists(real_test::RealFolder() + "/nl_delf.rvx") &&
         std::filesystem::exists(real_test::RealFolder() + "/jp_sept.rvx");
}

// Share of the epochs after the first `skip` calls that were written (0,
// or 5 and 8 of the residual checks).
double WrittenShare(const RunLog& log, std::size_t skip) {
  int written = 0, epochs = 0;
  for (std::size_t i = skip; i + 1 < log.codes.size(); ++i) {
    const std::int32_t c = log.codes[i];
    ++epochs;
    written += c == 0 || c == 5 || c == 8 ? 1 : 0;
  }
  return epochs > 0 ? static_cast<double>(written) / epochs : 0.0;
}

class LegacyRealEpochs : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveRealData())
      GTEST_SKIP() << test_support::MissingDataText(real_test::RealFolder() +
                                                    "/nl_delf.rvx or jp_sept.rvx");
  }
  legacy_test::Folders folders_;
};

// GLONASS between the pair's two receiver makes: their code inter-frequency
// biases (about 28 m) exceed the default C/A RMS tolerance of 10 m at every
// epoch, where the C/A check finds no culprit and takes the update back, so
// such a pair is processed with a C/A tolerance above the biases.
constexpr const char kGlonassCodeTolerance[] = "RMS_TOL = 0.1 30 10 0.5\n";

// The pair's first three hours, both directions, single frequency and dual
// frequency without the ionospheric model, with or without GLONASS.
void RunPair(const legacy_test::Folders& folders, std::uint32_t glonass) {
  struct Variant {
    const char* name;
    std::uint32_t mode;
    const char* lines;
  };
  const Variant variants[] = {
      {"single frequency", TALVO_MODE_SF_CARRIER, ""},
      {"dual frequency, no ionospheric model", TALVO_MODE_DF_CARRIER,
       "DUAL_FREQUENCY = OFF OFF FREE\n"},
  };
  const sim::Vec3 zegv{real_test::kZegv[0], real_test::kZegv[1], real_test::kZegv[2]};
  for (const Variant& v : variants) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(v.name) + (reverse ? ", reverse" : ", forward"));
      const double start = reverse ? kPairStart + kThreeHours : kPairStart;
      const double end = reverse ? kPairStart + 30.0 : kPairStart + kThreeHours;
      const std::string text = real_test::DelfZegvCfg() + v.lines + legacy_test::kSlipTests +
                               (glonass != 0 ? kGlonassCodeTolerance : "") +
                               "START_TIME = " + std::to_string(start) +
                               "\nEND_TIME = " + std::to_string(end) +
                               "\nPROCESS_DIR = " + (reverse ? "REVERSE" : "FORWARD") + "\n";
      RunSetup setup;
      setup.mode = v.mode;
      setup.glonass = glonass;
      setup.next_epoch = true;
      setup.program_dir = test_support::ExampleFolder();
      const RunLog log = legacy_test::Run(text, folders, folders.output.File("pair"), setup);
      EXPECT_EQ(log.result, TALVO_END_TIME) << log.last_error;
      EXPECT_GT(log.codes.size(), 350u);
      EXPECT_GE(WrittenShare(log, 2), 0.95);
      // After the first minute.
      double worst = 0.0;
      for (const legacy_test::Solved& s : log.solutions) {
        if (std::fabs(s.time - start) <= 60.0) continue;
        worst = std::max(worst, legacy_test::Distance(s.mark, zegv));
      }
      EXPECT_LE(worst, 5.0);
    }
  }
}

TEST_F(LegacyRealEpochs, PairFirstThreeHoursGps) { RunPair(folders_, 0); }

TEST_F(LegacyRealEpochs, PairFirstThreeHoursGpsGlonass) { RunPair(folders_, 1); }

TEST_F(LegacyRealEpochs, CarTracksAgree) {
  std::map<double, legacy_test::Solved> forward;
  RunLog runs[2];
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    const std::string text = real_test::CarCfg() + legacy_test::kSlipTests +
                             "PROCESS_DIR = " + (reverse ? "REVERSE" : "FORWARD") + "\n";
    RunSetup setup;
    setup.mode = TALVO_MODE_DF_CARRIER;
    setup.next_epoch = true;
    setup.program_dir = test_support::ExampleFolder();
    runs[reverse] = legacy_test::Run(text, folders_, folders_.output.File("car"), setup);
    EXPECT_EQ(runs[reverse].result, TALVO_END_OF_FILE) << runs[reverse].last_error;
    EXPECT_GE(WrittenShare(runs[reverse], 60), 0.95);
  }
  for (const legacy_test::Solved& s : runs[0].solutions) forward[s.time] = s;
  double sum = 0.0;
  int both = 0;
  for (const legacy_test::Solved& s : runs[1].solutions) {
    const auto f = forward.find(s.time);
    if (f == forward.end()) continue;
    const double d = legacy_test::Distance(
        s.mark, sim::Vec3{f->second.mark[0], f->second.mark[1], f->second.mark[2]});
    sum += d * d;
    ++both;
  }
  ASSERT_GT(both, 300);
  EXPECT_LE(std::sqrt(sum / both), 1.0);
}

}  // namespace
