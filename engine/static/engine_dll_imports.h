// The legacy engine library as the fixed-static sessions use it: the loaded
// module and its nine entry points, resolved by their decorated names.
//
// The table lives as long as the current engine library (beside its export
// words), outside every run's reset, so the legacy library loaded by the
// first start with fixed static is kept across CloseGps and reused.
#pragma once

#include <cstdint>

#include "interface/talvo.h"
#include "platform/dynlib.h"

using LegacyInitializeGps = std::int32_t(TALVO_CALL*)(const talvo_config_struct*);
using LegacyGetLastErrorString = std::uint32_t(TALVO_CALL*)(char*);
using LegacyProcessAllEpochs = std::int32_t(TALVO_CALL*)();
using LegacyProcessNextEpoch = std::int32_t(TALVO_CALL*)(talvo_solution_struct*);
using LegacyStopProcessing = void(TALVO_CALL*)();
using LegacyCloseGps = std::int32_t(TALVO_CALL*)();
using LegacyGetDllVersion = std::int32_t(TALVO_CALL*)();
using LegacyPauseProcessing = void(TALVO_CALL*)();
using LegacyContinueProcessing = void(TALVO_CALL*)();

struct EngineDllImports {
  platform::DynLib module;
  LegacyInitializeGps InitializeGps = nullptr;
  LegacyGetLastErrorString GetLastErrorString = nullptr;
  LegacyProcessAllEpochs ProcessAllEpochs = nullptr;
  LegacyProcessNextEpoch ProcessNextEpoch = nullptr;
  LegacyStopProcessing StopProcessing = nullptr;
  LegacyCloseGps CloseGps = nullptr;
  LegacyGetDllVersion GetDllVersion = nullptr;
  LegacyPauseProcessing PauseProcessing = nullptr;
  LegacyContinueProcessing ContinueProcessing = nullptr;

  bool IsLoaded() const { return module.IsOpen(); }
  // Every entry point null; the module is left as it is.
  void ClearEntries();
};

// What LoadEngineLibrary answers besides 1..9, the position of the first
// name the library lacks.
constexpr std::int32_t kLegacyLoaded = 0;
constexpr std::int32_t kLegacyNotLoaded = -1;

// Loads `path` and resolves "_InitializeGps@4", "_GetLastErrorString@4",
// "_ProcessAllEpochs@0", "_ProcessNextEpoch@4", "_StopProcessing@0",
// "_CloseGps@0", "_GetDllVersion@0", "_PauseProcessing@0" and
// "_ContinueProcessing@0" in this order into `imports`. A missing name
// releases the library (once, here) and answers its position 1..9 with the
// table cleared; a library that does not load answers kLegacyNotLoaded.
std::int32_t LoadEngineLibrary(const char* path, EngineDllImports& imports);
