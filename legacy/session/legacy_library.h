// The legacy engine library's one instance: what lives as long as the
// library is loaded. Only the exports (legacy_library.cpp) reach it;
// everything else receives the run context.
#pragma once

#include "legacy/context/legacy_context.h"
#include "session_common/export_services.h"

struct LegacyLibrary {
  LegacyLibrary() : context(&exports.stopCount) {}

  // Outside the start's reset: the caller's thread may raise a counter while
  // InitializeGps runs, and CloseGps reads the last result.
  ExportRunWords exports{};
  LegacyContext context;
};

LegacyLibrary& TheLegacyLibrary();
