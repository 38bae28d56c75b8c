/*
 * Checks the splitting and joining of paths as pure text, with slash and backslash both accepted
 * on any platform, and then a file lookup that ignores case against real files in a temporary
 * folder.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

struct SplitCase {
  const char* path;
  const char* folder;
  const char* file;
};

TEST(Path, SplitsOnBothSeparators) {
  // The last separator of either kind splits the path and belongs to neither part:
  // "mixed/dir\x.epp" is cut at the backslash. The root is the exception, since "/root.cfg" keeps
  // "/" as its folder.
  const SplitCase cases[] = {
      {"C:\\data\\base.rvx", "C:\\data", "base.rvx"},
      {"/home/u/rover.rvx", "/home/u", "rover.rvx"},
      {"mixed/dir\\x.epp", "mixed/dir", "x.epp"},
      {"plain.cfg", "", "plain.cfg"},
      {"/root.cfg", "/", "root.cfg"},
      {"folder/", "folder", ""},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(platform::FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(platform::FilePart(c.path), c.file) << c.path;
  }
}

TEST(Path, JoinsWithASingleSlash) {
  EXPECT_EQ(platform::JoinPath("/opt/talvo", "USER.ADF"), "/opt/talvo/USER.ADF");
  EXPECT_EQ(platform::JoinPath("/opt/talvo/", "USER.ADF"), "/opt/talvo/USER.ADF");
  // A trailing backslash already counts as a separator, so no slash is added after it.
  EXPECT_EQ(platform::JoinPath("C:\\talvo\\", "USER.ADF"), "C:\\talvo\\USER.ADF");
  EXPECT_EQ(platform::JoinPath("", "USER.ADF"), "USER.ADF");
}

TEST(Path, FixedNamesFoundWithoutRegardToCase) {
  const test_support::TempDir temp("talvo_path_test");
  const std::filesystem::path dir = temp.Path();
  // The unnamed stream closes at the end of its statement, so the file is on disk before the
  // lookup.
  std::ofstream(dir / "manufact.adf") << "x";
  std::ofstream(dir / "User.dtm") << "x";
  const std::string folder = dir.string();
  EXPECT_EQ(platform::FindFileNoCase(folder, "MANUFACT.ADF"), (dir / "manufact.adf").string());
  EXPECT_EQ(platform::FindFileNoCase(folder, "User.dtm"), (dir / "User.dtm").string());
  // Absent: the name as given, so that opening it fails in the ordinary way.
  EXPECT_EQ(platform::FindFileNoCase(folder, "Manufact.dtm"), (dir / "Manufact.dtm").string());
  EXPECT_EQ(platform::FindFileNoCase("/nonexistent", "A.B"), "/nonexistent/A.B");
}

}  // namespace
