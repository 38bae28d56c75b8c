#include "engine/static/engine_dll_imports.h"

namespace {

// The entry points in the order of the table; a name's position in this
// list (from 1) is what a library that lacks it answers.
constexpr const char* kEntryNames[] = {
    "_InitializeGps@4",    "_GetLastErrorString@4", "_ProcessAllEpochs@0",
    "_ProcessNextEpoch@4", "_StopProcessing@0",     "_CloseGps@0",
    "_GetDllVersion@0",    "_PauseProcessing@0",    "_ContinueProcessing@0"};

// A symbol's address as the function type of its slot.
template <typename Function>
bool Resolve(const platform::DynLib& module, const char* name, Function& slot) {
  void* address = module.Symbol(name);
  // Converting an object pointer to a function pointer is the one way
  // dlsym's answer can be called; POSIX guarantees it works.
  slot = reinterpret_cast<Function>(address);
  return address != nullptr;
}

}  // namespace

void EngineDllImports::ClearEntries() {
  InitializeGps = nullptr;
  GetLastErrorString = nullptr;
  ProcessAllEpochs = nullptr;
  ProcessNextEpoch = nullptr;
  StopProcessing = nullptr;
  CloseGps = nullptr;
  GetDllVersion = nullptr;
  PauseProcessing = nullptr;
  ContinueProcessing = nullptr;
}

std::int32_t LoadEngineLibrary(const char* path, EngineDllImports& imports) {
  imports.ClearEntries();
  if (!imports.module.Open(path)) return kLegacyNotLoaded;
  const platform::DynLib& m = imports.module;
  const bool found[] = {Resolve(m, kEntryNames[0], imports.InitializeGps),
                        Resolve(m, kEntryNames[1], imports.GetLastErrorString),
                        Resolve(m, kEntryNames[2], imports.ProcessAllEpochs),
                        Resolve(m, kEntryNames[3], imports.ProcessNextEpoch),
                        Resolve(m, kEntryNames[4], imports.StopProcessing),
                        Resolve(m, kEntryNames[5], imports.CloseGps),
                        Resolve(m, kEntryNames[6], imports.GetDllVersion),
                        Resolve(m, kEntryNames[7], imports.PauseProcessing),
                        Resolve(m, kEntryNames[8], imports.ContinueProcessing)};
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(sizeof found / sizeof found[0]); ++i) {
    if (found[i]) continue;
    imports.ClearEntries();
    imports.module.Close();
    return i + 1;
  }
  return kLegacyLoaded;
}
