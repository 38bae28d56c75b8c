// The close's records on the bundled example set: a start whose KAR set-up
// fails (an epoch filter of 0) returns 1, and the close writes "Finish {"
// with that code into the summary file as a non-fatal error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/context/engine_library.h"
#include "gnss/core/last_error.h"
#include "session_common/export_calls.h"
#include "tests/support/example_set.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace {

TEST(CloseRecords, FinishRecordOfAStartStoppedAtTheKarSetUp) {
  test_support::TempDir output("talvo_close_records");
  const std::string cfg = test_support::ExampleCfgText("KAR_EPOCH_FILTER = 0\n");
  const talvo_config_struct config = test_support::ExampleHostConfig(cfg, output.File("example"));

  ASSERT_EQ(ExportInitialize(LibraryExportWorkers(), &config), 1);
  const std::string reason = GetLastErrorText();
  EXPECT_EQ(reason, "KAR kar_epoch_filter cannot be zero!");
  ExportClose(LibraryExportWorkers());

  const std::string summary = test_support::ReadTextFile(output.File("example.fss"));
  EXPECT_TRUE(test_support::ContainsInOrder(
      summary,
      {"$SUMREC Ver7.00 TALVO32 Forward Summary\n", ";    Program finished, return status\n",
       "Finish {\n\tStatus:    \"NON FATAL ERROR\"\n",
       "\tRetValue:  1 \"Error description not found--program may have been prematurely "
       "properly stopped\"\n",
       ("\tErrMsg:    \"" + reason + "\"\n").c_str(),
       "\tNumEpochs: 0\n\tUsageTime: ", " s\n}\n; end-of-file\n"}))
      << summary;
  EXPECT_EQ(summary.find("Static {"), std::string::npos);
  // The record ends the file.
  const std::string tail = "}\n; end-of-file\n";
  ASSERT_GE(summary.size(), tail.size());
  EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);
  EXPECT_EQ(TheEngineLibrary().context.lastBannerKind, 0);  // cleared with the objects
}

}  // namespace
