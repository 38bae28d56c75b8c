/*
 * Wraps the dlopen calls: a library is opened, its symbols are looked up by given or plain name,
 * and an explicit close releases it. Opening again first closes the library held before.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

std::string_view PlainSymbolName(std::string_view decorated) {
  std::string_view name = decorated;
  const std::size_t at = name.rfind('@');
  // An '@' counts as decoration only with digits alone behind it, so "name@" and "f@v2" keep
  // theirs.
  if (at != std::string_view::npos && at + 1 < name.size()) {
    bool digits = true;
    for (std::size_t i = at + 1; i < name.size(); ++i)
      if (name[i] < '0' || name[i] > '9') digits = false;
    if (digits) name = name.substr(0, at);
  }
  if (!name.empty() && name.front() == '_') name.remove_prefix(1);
  return name;
}

bool DynLib::Open(const char* path) {
  Close();
  error_.clear();
  // Drops any older loader message.
  dlerror();
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* text = dlerror();
    error_ = text != nullptr ? text : "cannot load library";
    return false;
  }
  return true;
}

void* DynLib::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  void* address = dlsym(handle_, name);
  if (address != nullptr) return address;
  const std::string plain(PlainSymbolName(name));
  return dlsym(handle_, plain.c_str());
}

void DynLib::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
