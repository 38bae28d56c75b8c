/*
 * Flushes and closes the files of a run and frees its memory. The flush and the checked close
 * report a failed write through the context's failure record, while ReleaseRun closes and frees
 * without reporting. Slots and pointers are emptied as they are released, so a later release finds
 * nothing to do twice.
 */
#include "engine/context/run_release.h"

#include <cstdio>

#include "engine/context/engine_context.h"
#include "session_common/output_checks.h"
#include "session_common/session_texts.h"

namespace {

// The file `name` could not be written: its text to the host, -18.
std::int32_t WriteFailed(EngineContext& context, const char* name) {
  context.failure.Format(kCannotWriteOutput, name);
  return context.FailCall(TALVO_ERR_WRITE);
}

// Takes the slot by reference so that it is nulled for every other reader, the message sink
// included.
void CloseFile(std::FILE*& file) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

}  // namespace

std::int32_t FlushTextOutputs(EngineContext& context) {
  CDataSet& data = context.dataSet;
  // A failed log ends the call, so the summary file is then not checked.
  if (OutputWriteFailed(data.messageLog)) return WriteFailed(context, data.logName);
  if (OutputWriteFailed(data.summaryFile)) return WriteFailed(context, data.summaryName);
  return TALVO_OK;
}

std::int32_t CloseTextOutputs(EngineContext& context) {
  CDataSet& data = context.dataSet;
  // All are closed before any is reported. The solution file is fully
  // buffered: its last records meet a full device only here.
  const bool solutionFailed = CloseOutputFailed(data.solutionFile);
  // Each result is kept in its own flag; joining the calls with a short-circuit would leave later
  // files open after a first failure.
  const bool logFailed = CloseOutputFailed(data.messageLog);
  const bool summaryFailed = CloseOutputFailed(data.summaryFile);
  if (solutionFailed) return WriteFailed(context, data.solutionName);
  if (logFailed) return WriteFailed(context, data.logName);
  if (summaryFailed) return WriteFailed(context, data.summaryName);
  return TALVO_OK;
}

// Results of the closes are dropped here, so a caller that must report a full disk has to run
// CloseTextOutputs first.
void CloseAllFiles(EngineContext& context) {
  CDataSet& data = context.dataSet;
  CloseFile(data.solutionFile);
  CloseFile(data.messageLog);
  CloseFile(data.summaryFile);
  CloseFile(data.atmosFile);
  ForEachStation(data, [](StationData& s) { s.rvx.Close(); });
}

void FreeEngine(EngineContext& context) {
  CDataSet& data = context.dataSet;
  context.settings.staticSess.reset();
  // The count goes to zero with the array, so no loop over the sessions can reach freed records.
  context.settings.staticSessCount = 0;
  context.filter.Free();
  context.kar.Free();
  context.karFix.Free();
  FreeDataArrays(data);
  data.datums.Free();
  data.ephemeris.FreeAll();
  data.antennas.Clear();
  delete data.ionex;
  // Without the null a second release would delete the same object again.
  data.ionex = nullptr;
}

void ReleaseRun(EngineContext& context) {
  CloseAllFiles(context);
  FreeEngine(context);
}
