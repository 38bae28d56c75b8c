#include "engine/epoch/startup_files.h"

int ScanFilesAndOpenOutput(EngineContext& ctx, std::uint32_t writeOutput, const char* base,
                           const char* programDir) {
  (void)ctx;
  (void)writeOutput;
  (void)base;
  (void)programDir;
  return 1;
}
int LoadEphemerisFiles(EngineContext& ctx) {
  (void)ctx;
  return 1;
}
void LoadTropoFiles(EngineContext& ctx) { (void)ctx; }
