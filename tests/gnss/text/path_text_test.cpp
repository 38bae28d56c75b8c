/*
 * Edits and splits path text and checks the results for both kinds of separator. AddExtension and
 * ChangeExtension work in place on the caller's buffer and drop leading blanks; SplitPath and
 * JoinPath write to separate buffers. Each function takes the buffer sizes and returns 1 when a
 * result doesn't fit, 0 otherwise.
 */
#include "gnss/text/path_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gnss/core/last_error.h"

namespace {

struct ExtCase {
  const char* path;
  const char* extension;
  const char* added;    // AddExtension
  const char* changed;  // ChangeExtension
};

TEST(Extension, LooksOnlyAtTheFilePart) {
  // A dot in a folder name is no extension, so "dir.v1/file" still gets one. AddExtension leaves a
  // file that has an extension as it is; ChangeExtension replaces from the last dot, turning
  // x.tar.gz into x.tar.fwd, and an empty extension removes the old one.
  const ExtCase cases[] = {
      {"  dir.v1/file", ".cfg", "dir.v1/file.cfg", "dir.v1/file.cfg"},
      {"C:\\data.2026\\file", ".cfg", "C:\\data.2026\\file.cfg", "C:\\data.2026\\file.cfg"},
      {"dir.v1\\file.rvx", ".cfg", "dir.v1\\file.rvx", "dir.v1\\file.cfg"},
      {"a/b.c\\d", ".fwd", "a/b.c\\d.fwd", "a/b.c\\d.fwd"},
      {"x.tar.gz", ".fwd", "x.tar.gz", "x.tar.fwd"},
      {"name.rvx", "", "name.rvx", "name"},
      {"name", "", "name", "name"},
      {"dir/", ".sum", "dir/.sum", "dir/.sum"},
  };
  for (const ExtCase& c : cases) {
    SCOPED_TRACE(c.path);
    char path[64];
    std::snprintf(path, sizeof path, "%s", c.path);
    ASSERT_EQ(AddExtension(path, sizeof path, c.extension), 0);
    EXPECT_STREQ(path, c.added);
    // The first call may have changed the path, so the second starts from a new copy.
    std::snprintf(path, sizeof path, "%s", c.path);
    ASSERT_EQ(ChangeExtension(path, sizeof path, c.extension), 0);
    EXPECT_STREQ(path, c.changed);
  }
}

TEST(Extension, RefusesWhatDoesNotFit) {
  char path[12] = "  file.rvx";
  ClearLastError();
  EXPECT_EQ(AddExtension(path, sizeof path, ".cfg"), 0);  // has one already
  EXPECT_STREQ(path, "file.rvx");
  EXPECT_EQ(ChangeExtension(path, sizeof path, ".summary"), 1);  // 12 characters
  EXPECT_STREQ(path, "file.rvx");
  // The refusal must leave some message; its wording isn't fixed here.
  EXPECT_STRNE(GetLastErrorText(), "");
  EXPECT_EQ(ChangeExtension(path, sizeof path, ".summar"), 0);  // 11 characters fit
  EXPECT_STREQ(path, "file.summar");
  char bare[10] = "abcdefgh";
  // "abcdefgh.x" has 10 characters and needs 11 bytes, one more than bare holds.
  EXPECT_EQ(AddExtension(bare, sizeof bare, ".x"), 1);
  EXPECT_STREQ(bare, "abcdefgh");
}

TEST(SplitPath, SplitsAtTheLastSeparatorOfEitherKind) {
  const struct {
    const char* path;
    const char* directory;
    const char* file;
  } cases[] = {
      {"C:\\data\\file.rvx", "C:\\data\\", "file.rvx"},
      {"dir/sub/f", "dir/sub/", "f"},
      {"a\\b/c", "a\\b/", "c"},
      {"a/b\\c", "a/b\\", "c"},
      {"f.rvx", "", "f.rvx"},
      {"dir/", "dir/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Junk in both buffers shows that an empty part is really written, as for "f.rvx" without a
    // folder and "dir/" without a file.
    char dir[32] = "junk";
    char file[32] = "junk";
    ASSERT_EQ(SplitPath(c.path, dir, sizeof dir, file, sizeof file), 0);
    EXPECT_STREQ(dir, c.directory);
    EXPECT_STREQ(file, c.file);
  }
  char dir[4];
  char file[32];
  // The folder part "long/" needs 6 bytes and dir has 4.
  EXPECT_EQ(SplitPath("long/f", dir, sizeof dir, file, sizeof file), 1);
}

TEST(JoinPath, AddsOneSlashUnlessTheFolderEndsInASeparator) {
  // An empty folder gets no slash, as that would turn a relative name into a path from the root. A
  // closing backslash counts as a separator too.
  const struct {
    const char* directory;
    const char* file;
    const char* joined;
  } cases[] = {
      {"C:", "f.adf", "C:/f.adf"},
      {"", "f.adf", "f.adf"},
      {"/opt/talvo", "MANUFACT.ADF", "/opt/talvo/MANUFACT.ADF"},
      {"C:\\talvo\\", "USER.ADF", "C:\\talvo\\USER.ADF"},
      {"dir/", "f", "dir/f"},
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_EQ(JoinPath(c.directory, c.file, out, sizeof out), 0);
    EXPECT_STREQ(out, c.joined);
  }
  char out[6] = "keep";
  EXPECT_EQ(JoinPath("dir", "fi", out, sizeof out), 1);  // "dir/fi" needs 7 bytes
  EXPECT_STREQ(out, "keep");
  // Five characters and the terminator use all 6 bytes.
  EXPECT_EQ(JoinPath("dir", "f", out, sizeof out), 0);
  EXPECT_STREQ(out, "dir/f");
}

}  // namespace
