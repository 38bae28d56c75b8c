// What the close reports of a run through the exports, with files written:
// a simulated static pair (GPS and GLONASS, ten minutes) closes with
// success; the same pair with a 30 m offset on every GLONASS code of the
// remote, as between the GLONASS codes of two receiver makes, fails the
// C/A check at every epoch, gives no solution and closes with a non-fatal
// error naming that check; a C/A tolerance above the offset solves it again.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/session/rvx_rewrite.h"
#include "tests/legacy/session/epoch_run.h"
#include "tests/support/text_file.h"

namespace {

using legacy_test::RunLog;
using legacy_test::RunSetup;

constexpr int kMaxGpsPrn = 32;        // GLONASS PRNs are 32 + slot
constexpr double kCodeOffset = 30.0;  // m, on the remote's C/A and P2 codes

// The remote's raw file again with `offset` m on every GLONASS code.
std::string OffsetGlonassCodes(const legacy_test::LegacySimSet& set, double offset) {
  const std::string& path = set.result.files.rvx.at(1);  // the remote
  rvx_rewrite::RvxContent content;
  std::string error;
  if (!rvx_rewrite::ReadRvxContent(path, &content, &error)) return error;
  int changed = 0;
  for (RvxWriterEpoch& epoch : content.epochs) {
    for (RvxWriterChannel& channel : epoch.channels) {
      if (channel.prn <= kMaxGpsPrn) continue;
      channel.code += offset;
      if (channel.p2 != 0.0) channel.p2 += offset;
      ++changed;
    }
  }
  if (changed == 0) return "no GLONASS channel";
  if (!WriteRvxFile(path, content.header, content.epochs)) return "cannot write " + path;
  return "";
}

struct Closed {
  RunLog log;
  std::string status;  // the summary's status block from "STATUS:"
};

Closed RunAndClose(const std::string& text, const legacy_test::Folders& folders) {
  RunSetup setup;
  setup.write_files = true;
  setup.next_epoch = true;
  const std::string base = folders.output.File("outcome");
  Closed closed;
  closed.log = legacy_test::Run(text, folders, base, setup);
  const std::string summary = test_support::ReadTextFile(base + ".fss");
  const std::size_t at = summary.rfind("STATUS:");
  if (at != std::string::npos) closed.status = summary.substr(at);
  return closed;
}

TEST(LegacyRunOutcome, NoSolutionIsNoSuccess) {
  legacy_test::LegacySimSet clean, offset;
  const std::string scenario = legacy_test::StaticScenario(599.0);
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario, &clean), "");
  ASSERT_EQ(legacy_test::MakeLegacySimSet(scenario, &offset), "");
  ASSERT_EQ(OffsetGlonassCodes(offset, kCodeOffset), "");
  legacy_test::Folders folders;
  constexpr const char kSuccess[] = "STATUS:   SUCCESS\nMESSAGE:  Program Successful\n\n";

  // The clean pair: every epoch solved, a success.
  const Closed good = RunAndClose(clean.cfg + legacy_test::kSlipTests, folders);
  EXPECT_EQ(good.log.result, TALVO_END_TIME) << good.log.last_error;
  EXPECT_GT(good.log.solutions.size(), 590u);
  EXPECT_EQ(good.status, kSuccess);
  EXPECT_EQ(good.log.Count("No good solution"), 0);

  // The offset: the host still gets each epoch, every one turned down.
  const Closed bad = RunAndClose(offset.cfg + legacy_test::kSlipTests, folders);
  EXPECT_TRUE(bad.log.result == TALVO_END_TIME || bad.log.result == TALVO_END_OF_FILE)
      << bad.log.result << " " << bad.log.last_error;
  ASSERT_GT(bad.log.solutions.size(), 590u);
  EXPECT_GT(bad.log.Count("Output Warning: CA code RMS is "), 590);
  const std::string epochs = std::to_string(bad.log.solutions.size());
  const std::string message = "No good solution in " + epochs +
                              " epochs; most frequent rejection: C/A code RMS check (" + epochs +
                              " epochs)";
  EXPECT_EQ(bad.status, "STATUS:   NON FATAL ERROR\nMESSAGE:  " + message + "\n\n");
  EXPECT_EQ(bad.log.Count(message), 1);
  EXPECT_EQ(bad.log.messages.back(), message);

  // A C/A tolerance (RMS_TOL's second value, m) above the offset.
  const Closed wide =
      RunAndClose(offset.cfg + legacy_test::kSlipTests + "RMS_TOL = 0.1 40 10 0.5\n", folders);
  EXPECT_TRUE(wide.log.result == TALVO_END_TIME || wide.log.result == TALVO_END_OF_FILE)
      << wide.log.result << " " << wide.log.last_error;
  EXPECT_EQ(wide.status, kSuccess);
}

}  // namespace
