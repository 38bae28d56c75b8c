// The nine exported functions of an engine library, each a guarded call
// (export_guard.h: "C" locale, no exception leaves the library) of the shared
// export on the library's own workers. Compiled into each shared library as
// an object library, so each resolves LibraryExportWorkers() to its engine.
#include <cstdint>

#include "interface/talvo.h"
#include "session_common/export_calls.h"
#include "session_common/export_guard.h"
#include "session_common/export_services.h"

TALVO_EXTERN_C TALVO_EXPORT std::int32_t TALVO_CALL
InitializeGps(const talvo_config_struct* config) {
  return GuardedExport([config] { return ExportInitialize(LibraryExportWorkers(), config); });
}

TALVO_EXTERN_C TALVO_EXPORT std::int32_t TALVO_CALL
ProcessNextEpoch(talvo_solution_struct* solution) {
  return GuardedExport([solution] { return ExportNextEpoch(LibraryExportWorkers(), solution); });
}

TALVO_EXTERN_C TALVO_EXPORT std::int32_t TALVO_CALL ProcessAllEpochs(void) {
  return GuardedExport([] { return ExportAllEpochs(LibraryExportWorkers()); });
}

TALVO_EXTERN_C TALVO_EXPORT std::int32_t TALVO_CALL CloseGps(void) {
  return GuardedExport([] { return ExportClose(LibraryExportWorkers()); });
}

TALVO_EXTERN_C TALVO_EXPORT std::int32_t TALVO_CALL GetDllVersion(void) {
  return GuardedExport([] { return TALVO_DLL_VERSION; });
}

TALVO_EXTERN_C TALVO_EXPORT std::uint32_t TALVO_CALL GetLastErrorString(char* buffer) {
  std::uint32_t copied = 0;
  GuardedExport([&copied, buffer] {
    copied = CopyLastErrorInto(buffer);
    return TALVO_OK;
  });
  return copied;
}

TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL PauseProcessing(void) {
  GuardedExport([] {
    ExportPause(LibraryExportWorkers());
    return TALVO_OK;
  });
}

TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL ContinueProcessing(void) {
  GuardedExport([] {
    ExportContinue(LibraryExportWorkers());
    return TALVO_OK;
  });
}

TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL StopProcessing(void) {
  GuardedExport([] {
    ExportStop(LibraryExportWorkers());
    return TALVO_OK;
  });
}
