#include "engine/context/run_release.h"

#include <cstdio>

#include "engine/context/engine_context.h"

namespace {

void CloseFile(std::FILE*& file) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

}  // namespace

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
  context.settings.staticSessCount = 0;
  context.filter.Free();
  context.kar.Free();
  context.karFix.Free();
  FreeDataArrays(data);
  data.datums.Free();
  data.ephemeris.FreeAll();
  data.antennas.Clear();
  delete data.ionex;
  data.ionex = nullptr;
}

void ReleaseRun(EngineContext& context) {
  CloseAllFiles(context);
  FreeEngine(context);
}
