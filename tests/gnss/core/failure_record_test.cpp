/*
 * Checks that a failure record keeps its code and its reason text independently, and that long
 * reasons are cut.
 */
#include "gnss/core/failure_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FailureRecord, KeepsItsCodeWhileTheReasonChanges) {
  FailureRecord record;
  EXPECT_EQ(record.code, 0);
  EXPECT_STREQ(record.text, "");
  record.code = -15;
  record.Format("Prn %d missing on baseline %s", 7, "B1");
  EXPECT_STREQ(record.text, "Prn 7 missing on baseline B1");
  record.SetText(nullptr);
  EXPECT_STREQ(record.text, "");
  record.SetText("Kalman filter failed");
  // The source is the record's own buffer here, and the text must survive being copied onto
  // itself.
  record.SetText(record.text);
  EXPECT_STREQ(record.text, "Kalman filter failed");
  EXPECT_EQ(record.code, -15);
  record.Clear();
  EXPECT_EQ(record.code, 0);
  EXPECT_STREQ(record.text, "");
}

TEST(FailureRecord, CutsALongReasonToTheLastErrorSize) {
  // A reason taken whole by the 512-byte last-error text.
  const std::string name(2000, 'n');
  FailureRecord record;
  record.Format("Unable to open %s", name.c_str());
  // A formatted reason is limited by the last-error size, while SetText below may fill the
  // record's whole field.
  EXPECT_EQ(std::string(record.text).size(), kLastErrorSize - 1);
  record.SetText(name.c_str());
  EXPECT_EQ(std::string(record.text).size(), kFailureTextSize - 1);
}

}  // namespace
