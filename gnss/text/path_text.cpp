/*
 * Edits paths held in caller buffers. The extension functions build their result in a string of
 * their own and hand it to StorePath, the one place that checks the size and writes. Because the
 * buffer is both source and destination, this order keeps the old path intact when the new one
 * does not fit.
 */
#include "gnss/text/path_text.h"

#include <cstring>
#include <string>
#include <string_view>

#include "gnss/core/last_error.h"
#include "platform/path.h"

namespace {

// Copies `text` into the caller's buffer when it fits; else result 1 with
// the reason in the last-error text and the buffer untouched.
int StorePath(std::string_view text, char* out, std::size_t size) {
  // Equality is refused too, since the terminating zero needs a byte: 8 bytes hold at most 7
  // characters.
  if (size == 0 || text.size() >= size) {
    SetLastError("Path %.*s is longer than %zu characters", static_cast<int>(text.size()),
                 text.data(), size > 0 ? size - 1 : 0);
    return 1;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return 0;
}

std::string_view WithoutLeadingBlanks(const char* path) {
  while (*path == ' ') ++path;
  return path;
}

// Offset of the last '.' of the file part, npos when there is none.
std::size_t ExtensionOffset(std::string_view path) {
  const std::size_t file = platform::FilePartOffset(path);
  const std::size_t dot = path.rfind('.');
  // A dot before the file part belongs to a folder: in "run.1/data" the dot is at 3 and the file
  // part starts at 6, so there is no extension.
  return (dot != std::string_view::npos && dot >= file) ? dot : std::string_view::npos;
}

}  // namespace

int AddExtension(char* path, std::size_t size, const char* extension) {
  std::string result(WithoutLeadingBlanks(path));
  if (ExtensionOffset(result) == std::string::npos) result += extension;
  return StorePath(result, path, size);
}

int ChangeExtension(char* path, std::size_t size, const char* extension) {
  std::string result(WithoutLeadingBlanks(path));
  const std::size_t dot = ExtensionOffset(result);
  // The dot goes too, so `extension` must bring its own: "a.obs" is cut to "a" before ".nav" is
  // added.
  if (dot != std::string::npos) result.resize(dot);
  result += extension;
  return StorePath(result, path, size);
}

int SplitPath(const char* path, char* directory, std::size_t directory_size, char* file,
              std::size_t file_size) {
  const std::string_view whole(path);
  const std::size_t offset = platform::FilePartOffset(whole);
  const std::string_view folder = whole.substr(0, offset);
  const std::string_view name = whole.substr(offset);
  // Both parts are checked before either is written, so a failure leaves both buffers untouched
  // and the two StorePath calls below cannot fail.
  if (folder.size() >= directory_size || name.size() >= file_size) {
    SetLastError("Path %s does not fit its directory and file buffers (%zu and %zu characters)",
                 path, directory_size > 0 ? directory_size - 1 : 0,
                 file_size > 0 ? file_size - 1 : 0);
    return 1;
  }
  StorePath(folder, directory, directory_size);
  StorePath(name, file, file_size);
  return 0;
}

int JoinPath(const char* directory, const char* file, char* out, std::size_t size) {
  return StorePath(platform::JoinPath(directory, file), out, size);
}
