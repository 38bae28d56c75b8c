/*
 * Ties a uniquely named folder's life to an object and fills it with test files.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/temp_file.h"

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
  const std::string pattern = (platform::TempDirectory() / (prefix + "_XXXXXX")).string();
  // mkdtemp replaces the six X in place, so it needs a writable copy ended by a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + pattern);
  }
  path_ = name.data();
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  // An existing file of that name is replaced.
  std::ofstream(File(name), std::ios::binary) << text;
}

void TempDir::WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) const {
  std::ofstream out(File(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
