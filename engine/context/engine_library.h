// The current engine library's one instance: what lives as long as the
// library is loaded. Only the exports' workers
// (engine/session/library_workers.cpp) and the plain callbacks handed out
// without a context argument (the message sink WriteMessage) reach it;
// everything else receives the run context.
#pragma once

#include "engine/context/engine_context.h"
#include "session_common/export_services.h"

struct EngineLibrary {
  EngineLibrary() : context(&exports.stopCount, &legacy) {}

  // Outside the start's reset: the host's thread may raise a counter while
  // InitializeGps runs, and CloseGps reads the last result.
  ExportRunWords exports{};
  // The legacy library and its entry points: loaded by the first start with
  // fixed static and kept across CloseGps (never released: not by a run,
  // not by a static destructor at exit).
  EngineDllImports legacy;
  // Reset in place by every start, released by the close.
  EngineContext context;
};

EngineLibrary& TheEngineLibrary();
