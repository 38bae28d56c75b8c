/*
 * Checks the life of a temporary file: two made with the same prefix and suffix get different
 * paths, the destructor removes the file unless it was released, and a failed creation leaves no
 * stream.
 */
#include "platform/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(TempFile, CreatedExclusivelyAndRemovedWhenDone) {
  std::string path;
  {
    platform::TempFile a;
    platform::TempFile b;
    ASSERT_TRUE(a.Create("talvo", ".sp3"));
    ASSERT_TRUE(b.Create("talvo", ".sp3"));
    EXPECT_NE(a.Path(), b.Path());
    // Copied out because the path is checked after the block has destroyed both objects.
    path = a.Path();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::path(path).extension(), ".sp3");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), platform::TempDirectory());
    ASSERT_NE(a.Stream(), nullptr);
    EXPECT_GT(std::fputs("data", a.Stream()), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempFile, ReleaseKeepsTheFile) {
  platform::TempFile t;
  ASSERT_TRUE(t.Create("keep", ""));
  const std::string path = t.Path();
  t.Release();
  EXPECT_TRUE(std::filesystem::exists(path));
  // After Release the destructor no longer removes the file, so the test must.
  std::filesystem::remove(path);
}

TEST(TempFile, UnwritableFolderFails) {
  platform::TempFile t;
  EXPECT_FALSE(t.Create("x", ".tmp", "/nonexistent/folder"));
  EXPECT_EQ(t.Stream(), nullptr);
}

}  // namespace
