/*
 * Splitting works on the text alone, with FolderPart and FilePart both cutting at FilePartOffset
 * so that they agree on where the name starts. Only FindFileNoCase looks at the disk.
 */
#include "platform/path.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace {
// Bytes outside A-Z pass unchanged, so accented letters match only in the same case.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}
}  // namespace

std::size_t FilePartOffset(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i;
  return 0;
}

std::string_view FolderPart(std::string_view path) {
  const std::size_t offset = FilePartOffset(path);
  if (offset == 0) return {};
  // "/a" has offset 1, and dropping the separator would turn the root into "no folder"; "a/b" has
  // offset 2 and gives "a".
  if (offset == 1) return path.substr(0, 1);
  return path.substr(0, offset - 1);
}

std::string_view FilePart(std::string_view path) { return path.substr(FilePartOffset(path)); }

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !IsPathSeparator(out.back())) out += '/';
  out += name;
  return out;
}

std::string FindFileNoCase(std::string_view folder, std::string_view name) {
  const std::string exact = JoinPath(folder, name);
  std::error_code ec;
  if (std::filesystem::exists(exact, ec)) return exact;
  const std::filesystem::path dir =
      folder.empty() ? std::filesystem::path(".") : std::filesystem::path(std::string(folder));
  // An unreadable folder ends the loop through ec instead of throwing. Among several matches the
  // first in directory order wins, and that order is unspecified.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (EqualNoCase(entry, name)) return JoinPath(folder, entry);
  }
  return exact;
}

}  // namespace platform
