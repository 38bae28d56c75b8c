// A stand-in for the legacy engine library that the fixed-static tests load
// in its place: it answers the nine functions from a script and makes the
// callbacks a legacy run makes, with what a test asks for.
//
// The script is the file named by TALVO_FAKE_LEGACY_SCRIPT, read at every
// start; each line is a key and its values:
//   init c1 c2 ...   InitializeGps's code at the 1st, 2nd, ... start (else 0)
//   run c1 c2 ...    ProcessAllEpochs's code at the 1st, 2nd, ... run (else -101)
//   failed b1 b2 ... the result's failed-test bits at the 1st, 2nd, ... run (else 0)
//   mark lat lon h   the result's mark (degrees, m)
//   sats n           the result's entry count (2 entries are sent whatever n says)
//   week w           the GPS week of the result's data times
// A run sends one message (time 1.0, "fake legacy run"), stops there with
// -99 when StopProcessing was called, else sends a solution, a residual
// value and its row end, and the type-4 result, whose entries it frees right
// after the callback. Every release of the library appends a line to the
// file named by TALVO_FAKE_LEGACY_UNLOADS.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/talvo.h"

namespace {

constexpr int kMaxScripted = 16;

struct Script {
  int init[kMaxScripted];
  int initCount;
  int run[kMaxScripted];
  int runCount;
  unsigned failed[kMaxScripted];
  int failedCount;
  double mark[3];
  int sats;
  int week;
};

Script g_script;
talvo_config_struct g_config;
int g_starts = 0;
int g_runs = 0;
std::atomic<int> g_stop{0};
char g_error[TALVO_LAST_ERROR_SIZE] = "fake legacy error";

int ReadList(const char* values, int* out) {
  int n = 0;
  const char* p = values;
  char* end = nullptr;
  while (n < kMaxScripted) {
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out[n++] = static_cast<int>(v);
    p = end;
  }
  return n;
}

void ReadScript() {
  g_script = Script{};
  g_script.sats = 2;
  g_script.week = 2414;
  const char* path = std::getenv("TALVO_FAKE_LEGACY_SCRIPT");
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char key[32] = {};
    int at = 0;
    if (std::sscanf(line, "%31s %n", key, &at) != 1) continue;
    const char* values = line + at;
    if (std::strcmp(key, "init") == 0) g_script.initCount = ReadList(values, g_script.init);
    if (std::strcmp(key, "run") == 0) g_script.runCount = ReadList(values, g_script.run);
    if (std::strcmp(key, "failed") == 0) {
      int bits[kMaxScripted];
      g_script.failedCount = ReadList(values, bits);
      for (int i = 0; i < g_script.failedCount; ++i)
        g_script.failed[i] = static_cast<unsigned>(bits[i]);
    }
    if (std::strcmp(key, "mark") == 0)
      std::sscanf(values, "%lf %lf %lf", &g_script.mark[0], &g_script.mark[1], &g_script.mark[2]);
    if (std::strcmp(key, "sats") == 0) g_script.sats = std::atoi(values);
    if (std::strcmp(key, "week") == 0) g_script.week = std::atoi(values);
  }
  std::fclose(file);
}

// The session's span from its TIMERANGE line (s of week).
void SessionSpan(double* start, double* end) {
  *start = 0.0;
  *end = 0.0;
  if (g_config.cfgText == nullptr) return;
  const char* line = std::strstr(g_config.cfgText, "TIMERANGE   = RANGE ");
  if (line != nullptr) std::sscanf(line, "TIMERANGE   = RANGE %lf %lf", start, end);
}

__attribute__((destructor)) void CountUnload() {
  const char* path = std::getenv("TALVO_FAKE_LEGACY_UNLOADS");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a"); file != nullptr) {
    std::fputs("unload\n", file);
    std::fclose(file);
  }
}

}  // namespace

TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL InitializeGps(const talvo_config_struct* config) {
  ReadScript();
  g_stop = 0;
  std::memcpy(&g_config, config, sizeof g_config);
  const int n = g_starts++;
  return n < g_script.initCount ? g_script.init[n] : 0;
}

#ifndef FAKE_LEGACY_WITHOUT_NEXT_EPOCH
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL ProcessNextEpoch(talvo_solution_struct*) {
  return TALVO_ERR_STATE;
}
#endif

TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL ProcessAllEpochs(void) {
  const int n = g_runs++;
  if (g_config.MessageFunc != nullptr) g_config.MessageFunc(1.0, "fake legacy run");
  if (g_stop != 0) {
    std::snprintf(g_error, sizeof g_error, "User Quit");
    return TALVO_USER_QUIT;
  }
  double start = 0.0;
  double end = 0.0;
  SessionSpan(&start, &end);

  talvo_solution_struct solution{};
  solution.size = TALVO_SOLUTION_STRUCT_SIZE;
  solution.week = g_script.week;
  solution.epochTime = end;
  solution.latitude = g_script.mark[0];
  solution.longitude = g_script.mark[1];
  solution.height = g_script.mark[2];
  solution.filterValid = 1;
  if (g_config.SolutionFunc != nullptr) g_config.SolutionFunc(&solution);
  if (g_config.ResidValueFunc != nullptr) {
    g_config.ResidValueFunc(0, 14, 1, 0.25);
    g_config.ResidValueFunc(0, -1, static_cast<uint32_t>(g_script.week), end);
  }

  auto* entries = new talvo_result_sat_struct[2]();
  entries[0].prn = 5;
  entries[1].prn = 12;
  talvo_result_struct result{};
  result.size = TALVO_RESULT_STRUCT_SIZE;
  result.type = TALVO_RESULT_FIXED_STATIC;
  result.failedTests = n < g_script.failedCount ? g_script.failed[n] : 0u;
  result.frequencies = g_config.processingMode == TALVO_MODE_DF_CARRIER ? 2u : 1u;
  result.week = static_cast<uint32_t>(g_script.week);
  result.startTime = start;
  result.endTime = end;
  result.span = end - start;
  result.latitude = g_script.mark[0];
  result.longitude = g_script.mark[1];
  result.height = g_script.mark[2];
  result.sdEast = 0.001;
  result.sdNorth = 0.001;
  result.sdUp = 0.002;
  result.rms = 0.004;
  result.reliability = 3.5;
  std::snprintf(result.typeName, sizeof result.typeName, "L1L2-Fixed");
  for (int i = 0; i < 3; ++i) result.covariance[4 * i] = 1e-6;
  result.avgSats = 7.0;
  result.avgPdop = 2.0;
  result.avgDdDop = 3.0;
  result.firstTime = g_script.week * 604800.0 + start;
  result.lastTime = g_script.week * 604800.0 + end;
  result.numSats = g_script.sats;
  result.sats = entries;
  if (g_config.ResultFunc != nullptr) g_config.ResultFunc(&result);
  delete[] entries;

  const int code = n < g_script.runCount ? g_script.run[n] : TALVO_END_TIME;
  std::snprintf(g_error, sizeof g_error, "fake legacy code %d", code);
  return code;
}

TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL CloseGps(void) { return 0; }
TALVO_EXTERN_C TALVO_EXPORT int32_t TALVO_CALL GetDllVersion(void) { return TALVO_DLL_VERSION; }

TALVO_EXTERN_C TALVO_EXPORT uint32_t TALVO_CALL GetLastErrorString(char* buffer) {
  const std::size_t n = std::strlen(g_error) + 1;
  std::memcpy(buffer, g_error, n);
  return static_cast<uint32_t>(n);
}

TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL PauseProcessing(void) {}
TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL ContinueProcessing(void) {}
TALVO_EXTERN_C TALVO_EXPORT void TALVO_CALL StopProcessing(void) { g_stop = 1; }
