// talvo_engine_bench: wall time, epochs per second and peak memory of whole
// runs of the current engine through its exports, on simulated sets of 1 to
// 16 masters (bench_sets.h).
//
//   talvo_engine_bench [--quick] [--sets DIR] [--only NAME]
//   talvo_engine_bench --run CFG OUTPUT KAR
//
// The sets are simulated once into DIR (default: engine_bench beside the
// program's folder, in the build tree) and kept there with their scenario
// text; a later call simulates only the sets whose text changed. Each run
// is a process of its own (this program with --run), so that its peak
// resident memory (VmHWM, the high-water mark of its own address space) is
// the engine's alone. --run is also the way to profile one run:
//   perf record -g talvo_engine_bench --run DIR/m16_1h.cfg DIR/m16_1h 0
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/talvo.h"
#include "tools/engine_bench/bench_sets.h"
#include "tools/simulator/simulator.h"

namespace {

const char kUsage[] =
    "usage: talvo_engine_bench [--quick] [--sets DIR] [--only NAME]\n"
    "       talvo_engine_bench --run CFG OUTPUT KAR\n"
    "  Simulates the sets once into DIR (default: <build>/engine_bench), runs the\n"
    "  engine on each in a process of its own and prints a table. --quick: the\n"
    "  1- and 2-master 10-minute sets only. --run: one run of a .cfg (KAR 0 or 1;\n"
    "  1 adds KAR_STATIC = ON), printing solutions, end code, seconds, peak kB.\n";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string SelfFolder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  std::string path = self;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The high-water mark of this process's resident memory, kB.
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// ---- One run (the child) ----

long g_solutions = 0;
void TALVO_CALL CountSolution(const talvo_solution_struct*) { ++g_solutions; }

template <typename F>
bool Resolve(void* library, const char* name, F* function) {
  void* address = dlsym(library, name);
  if (address == nullptr) return false;
  std::memcpy(function, &address, sizeof *function);  // object to function pointer, as POSIX allows
  return true;
}

int RunOne(const std::string& cfgPath, const std::string& output, bool kar) {
  std::string cfg = ReadFile(cfgPath);
  if (cfg.empty()) return std::fprintf(stderr, "cannot read %s\n", cfgPath.c_str()), 1;
  if (kar) cfg += "KAR_STATIC = ON\n";
  const std::string libraryPath = SelfFolder() + "/libtalvo32.so";
  void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 1;
  std::int32_t(TALVO_CALL * initialize)(const talvo_config_struct*) = nullptr;
  std::int32_t(TALVO_CALL * allEpochs)() = nullptr;
  std::int32_t(TALVO_CALL * close)() = nullptr;
  std::uint32_t(TALVO_CALL * lastError)(char*) = nullptr;
  if (!Resolve(library, "InitializeGps", &initialize) ||
      !Resolve(library, "ProcessAllEpochs", &allEpochs) || !Resolve(library, "CloseGps", &close) ||
      !Resolve(library, "GetLastErrorString", &lastError))
    return std::fprintf(stderr, "%s lacks an export\n", libraryPath.c_str()), 1;

  talvo_config_struct config{};
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  config.cfgText = cfg.c_str();
  const std::size_t slash = cfgPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : cfgPath.substr(0, slash);
  std::snprintf(config.programDir, sizeof config.programDir, "%s", folder.c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", output.c_str());
  config.processingMode = TALVO_MODE_DF_CARRIER;
  config.karMode = kar ? 1u : 0u;
  config.glonassMode = 1;
  config.SolutionFunc = CountSolution;

  const auto start = std::chrono::steady_clock::now();
  std::int32_t code = initialize(&config);
  if (code == TALVO_OK) code = allEpochs();
  char error[TALVO_LAST_ERROR_SIZE] = {};
  lastError(error);
  close();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%ld %d %.3f %ld %s\n", g_solutions, static_cast<int>(code), took.count(),
              PeakKilobytes(), error);
  dlclose(library);
  return code == TALVO_OK || code == TALVO_END_OF_FILE || code == TALVO_END_TIME ? 0 : 1;
}

// ---- The table (the parent) ----

// Simulates a set in a child process, so that the simulator's memory never
// counts in this process and so in none of the runs it starts.
bool Simulate(const engine_bench::BenchSet& set, const std::string& dir) {
  const std::string text = engine_bench::ScenarioText(set);
  const std::string stamp = dir + "/" + set.data + ".scenario";
  if (ReadFile(stamp) == text && !ReadFile(dir + "/" + set.data + ".cfg").empty()) return true;
  std::fprintf(stderr, "simulating %s ...\n", set.data.c_str());
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const sim::ScenarioParse parsed = sim::ParseScenario(text);
    if (!parsed.ok()) {
      std::fprintf(stderr, "scenario of %s: %s\n", set.data.c_str(), parsed.error.c_str());
      _exit(1);
    }
    const sim::SimResult result = sim::Simulate(parsed.scenario, dir, set.data);
    if (!result.ok()) {
      std::fprintf(stderr, "simulating %s: %s\n", set.data.c_str(), result.error.c_str());
      _exit(1);
    }
    std::ofstream(stamp, std::ios::binary) << text;
    _exit(0);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct RunResult {
  bool ok = false;
  long solutions = 0;
  int code = 0;
  double seconds = 0.0;
  long peakKb = 0;
  std::string error;
};

RunResult Run(const engine_bench::BenchSet& set, const std::string& dir) {
  RunResult r;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return r;
  const std::string self = SelfFolder() + "/talvo_engine_bench";
  const std::string cfg = dir + "/" + set.data + ".cfg";
  const std::string output = dir + "/" + set.name;
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    execl(self.c_str(), self.c_str(), "--run", cfg.c_str(), output.c_str(), set.kar ? "1" : "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipeEnds[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  char error[TALVO_LAST_ERROR_SIZE] = {};
  const int fields = std::sscanf(line.c_str(), "%ld %d %lf %ld %511[^\n]", &r.solutions, &r.code,
                                 &r.seconds, &r.peakKb, error);
  r.error = error;
  r.ok = fields >= 4 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

int Table(bool quick, const std::string& dir, const std::string& only) {
  const std::vector<engine_bench::BenchSet> sets = engine_bench::BenchSets(quick);
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    return std::fprintf(stderr, "cannot make %s\n", dir.c_str()), 1;
  int failures = 0;
  std::printf("%-12s %7s %7s %9s %9s %8s %9s\n", "set", "masters", "epochs", "wall s", "epochs/s",
              "peak MB", "solutions");
  double oneMaster = 0.0, sixteen = 0.0;
  for (const engine_bench::BenchSet& set : sets) {
    if (!only.empty() && set.name != only) continue;
    if (!Simulate(set, dir)) {
      std::printf("%-12s simulation failed\n", set.name.c_str());
      ++failures;
      continue;
    }
    const RunResult r = Run(set, dir);
    const auto epochs = engine_bench::EpochCount(set);
    if (!r.ok) {
      std::printf("%-12s failed (end %d): %s\n", set.name.c_str(), r.code, r.error.c_str());
      ++failures;
      continue;
    }
    std::printf("%-12s %7d %7lld %9.2f %9.0f %8.1f %9ld\n", set.name.c_str(), set.masters,
                static_cast<long long>(epochs), r.seconds,
                r.seconds > 0.0 ? static_cast<double>(epochs) / r.seconds : 0.0,
                static_cast<double>(r.peakKb) / 1024.0, r.solutions);
    std::fflush(stdout);
    if (set.name == "m1_1h") oneMaster = r.seconds;
    if (set.name == "m16_1h") sixteen = r.seconds;
  }
  if (oneMaster > 0.0 && sixteen > 0.0)
    std::printf("16 masters / 1 master, 1 h, KAR off: %.0f\n", sixteen / oneMaster);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
    return RunOne(argv[2], argv[3], std::strcmp(argv[4], "1") == 0);
  bool quick = false;
  std::string dir = SelfFolder() + "/../engine_bench", only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if ((arg == "--sets" || arg == "--only") && i + 1 < argc) {
      (arg == "--sets" ? dir : only) = argv[++i];
    } else {
      std::fputs(kUsage, arg == "--help" || arg == "-h" ? stdout : stderr);
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  return Table(quick, dir, only);
}
