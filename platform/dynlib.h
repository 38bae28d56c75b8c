// Run-time loading of shared libraries (the Windows LoadLibrary services).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Library file names of the platform the libraries are built for.
#if defined(_WIN32)
inline constexpr const char* kLegacyEngineFile = "talvo32-605.dll";
inline constexpr const char* kOrtheonFile = "ortheon.dll";
#else
inline constexpr const char* kLegacyEngineFile = "libtalvo32-605.so";
inline constexpr const char* kOrtheonFile = "libortheon.so";
#endif

// "_InitializeGps@4" -> "InitializeGps"; a name without decoration comes back
// unchanged.
std::string_view PlainSymbolName(std::string_view decorated);

// One loaded library. There is deliberately no closing destructor: a library
// is released exactly once by an explicit Close(), never by a static
// destructor while the process exits.
class DynLib {
 public:
  DynLib() = default;
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;

  // Loads with every symbol resolved now and kept local. Returns false and
  // keeps the loader's text (Error()) when the file cannot be loaded.
  bool Open(const char* path);
  // The address of `name`, looked up as given and then by its plain C name.
  // nullptr when neither exists or nothing is open.
  void* Symbol(const char* name) const;
  // Releases the library; a second call does nothing.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
