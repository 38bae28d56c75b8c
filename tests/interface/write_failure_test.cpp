// The message log and the summary file of both engine libraries on a device
// that refuses writes, as a host sees it: a run on a short simulated set in
// a child process, the log or the summary either a link to /dev/full (the
// first write fails) or a regular file under a file-size limit (the writes
// fail part-way through the run). The child reports the codes of the start,
// the epochs and the close, and the last-error text after each, through a
// pipe.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "interface/talvo.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tools/simulator/simulator.h"

namespace {

// Five minutes of a static remote 3 km from its master, 1 Hz, GPS and
// GLONASS, with the WGS84 datum file both engines read.
constexpr const char* kScenario =
    "start = 2026-04-14 12:00:00\ninterval = 1\nduration = 299\n"
    "noise = 0.3 0.0131 0.05\nmask = 7\nglonass = on\ndatum_file = on\n"
    "station = m\nmark = 47.25 8.5 420\nantenna = 1.5\nreceiver = 6\n"
    "station = r\nrole = remote\nmark = 47.27 8.52 455.3\nantenna = 1.8\nreceiver = 1\n"
    "clock = -3.7e-4 1e-7\n";

// The simulated set, shared by the cases (its folder goes at exit).
struct SimSet {
  test_support::TempDir dir{"talvo_writes_sim"};
  sim::SimResult result;
  std::string cfg;         // the current engine's .cfg text
  std::string legacy_cfg;  // the legacy engine's
};

const SimSet& Set() {
  static SimSet set;
  static const bool made = [] {
    const sim::ScenarioParse parsed = sim::ParseScenario(kScenario);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    sim::SimOptions options;
    options.legacy_master = 0;
    set.result = sim::Simulate(parsed.scenario, set.dir.Path(), "s", options);
    EXPECT_TRUE(set.result.ok()) << set.result.error;
    set.cfg = test_support::ReadTextFile(set.result.files.cfg);
    set.legacy_cfg = test_support::ReadTextFile(set.result.files.legacy_cfg);
    return true;
  }();
  static_cast<void>(made);
  return set;
}

enum class Engine { kCurrent, kLegacy };

// What the child saw of one run.
struct Report {
  std::int32_t start = 0;
  std::int32_t epochs = 0;  // ProcessAllEpochs, when the start succeeded
  std::int32_t close = 0;
  char startText[TALVO_LAST_ERROR_SIZE] = {};
  char epochsText[TALVO_LAST_ERROR_SIZE] = {};
  char closeText[TALVO_LAST_ERROR_SIZE] = {};
  long sizeAfterStart = -1;  // bytes of the watched file, -1 no file
  long sizeAfterEpochs = -1;
  long sizeAfterClose = -1;
};

long FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

template <typename F>
F Symbol(void* handle, const char* name) {
  return reinterpret_cast<F>(dlsym(handle, name));
}

// In the child: the engine's library run on the set with output base
// `base`, the size of `watched` taken after each call. `limit` > 0: the
// file-size limit of the process, bytes, with SIGXFSZ ignored so that a
// write beyond it fails instead of ending the process.
Report RunChild(Engine engine, const std::string& base, const std::string& watched, long limit) {
  Report r;
  if (limit > 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return r;
  }
  const std::string path = std::string(TALVO_OUTPUT_DIR) + "/" +
                           (engine == Engine::kCurrent ? "libtalvo32.so" : "libtalvo32-605.so");
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return r;
  auto initialize = Symbol<decltype(&InitializeGps)>(lib, "InitializeGps");
  auto all = Symbol<decltype(&ProcessAllEpochs)>(lib, "ProcessAllEpochs");
  auto close = Symbol<decltype(&CloseGps)>(lib, "CloseGps");
  auto text = Symbol<decltype(&GetLastErrorString)>(lib, "GetLastErrorString");
  if (initialize == nullptr || all == nullptr || close == nullptr || text == nullptr) return r;

  const SimSet& set = Set();
  talvo_config_struct config;
  std::memset(&config, 0, sizeof config);
  config.size = TALVO_CONFIG_STRUCT_SIZE;
  config.version = TALVO_CONFIG_VERSION;
  config.flags = TALVO_FLAG_CFG_TEXT | TALVO_FLAG_WRITE_FILES;
  config.cfgText = engine == Engine::kCurrent ? set.cfg.c_str() : set.legacy_cfg.c_str();
  config.processingMode = TALVO_MODE_SF_CARRIER;
  config.glonassMode = 1;
  std::snprintf(config.programDir, sizeof config.programDir, "%s", set.dir.Path().c_str());
  std::snprintf(config.outputName, sizeof config.outputName, "%s", base.c_str());

  r.start = initialize(&config);
  text(r.startText);
  r.sizeAfterStart = FileSize(watched);
  if (r.start == TALVO_OK) {
    r.epochs = all();
    text(r.epochsText);
    r.sizeAfterEpochs = FileSize(watched);
  }
  r.close = close();
  text(r.closeText);
  r.sizeAfterClose = FileSize(watched);
  return r;
}

// RunChild in a child process; its report comes back through a pipe.
Report RunInChild(Engine engine, const std::string& base, const std::string& watched, long limit) {
  Set();  // simulated before the fork, once for every case
  Report report;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return report;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const Report r = RunChild(engine, base, watched, limit);
    const bool sent = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&report);
  while (got < sizeof report) {
    const ssize_t n = ::read(fds[0], bytes + got, sizeof report - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(got, sizeof report);
  return report;
}

// Where a case makes the watched file refuse writes.
enum class Where {
  kFirstWrite,  // a link to /dev/full
  kEpochs,      // a size limit between what the start-up and the epochs write
  kClose,       // a size limit between what the epochs and the close write
};

struct Case {
  Engine engine;
  const char* extension;  // of the watched file
  Where where;
};

std::string CaseName(const Case& c) {
  const char* where = c.where == Where::kFirstWrite ? "first write"
                      : c.where == Where::kEpochs   ? "epochs"
                                                    : "close";
  return std::string(c.engine == Engine::kCurrent ? "current " : "legacy ") + c.extension + " " +
         where;
}

// The run's outputs: the solution file, the message log, the summary.
constexpr const char* kOutputs[] = {".fwd", ".fml", ".fss"};

// Every output but the watched one a link to /dev/null, whose writes no
// size limit touches: only the watched file meets the limit.
void LinkOthersToNull(const std::string& base, const char* watched) {
  for (const char* extension : kOutputs) {
    if (std::strcmp(extension, watched) != 0)
      std::filesystem::create_symlink("/dev/null", base + extension);
  }
}

bool Names(const char* text, const std::string& file) {
  return std::string(text).find(file) != std::string::npos;
}

// One case: a run with room for everything (how the watched file grows),
// then the run whose watched file refuses writes where the case says.
void RunCase(const Case& c) {
  test_support::TempDir out("talvo_writes");
  const std::string base = out.File("job");
  const std::string watched = base + c.extension;

  const Report room = RunInChild(c.engine, base, watched, 0);
  ASSERT_EQ(room.start, TALVO_OK) << room.startText;
  ASSERT_TRUE(room.epochs == TALVO_END_OF_FILE || room.epochs == TALVO_END_TIME) << room.epochsText;
  ASSERT_EQ(room.close, TALVO_OK) << room.closeText;
  for (const char* extension : kOutputs) std::filesystem::remove(base + extension);

  long limit = 0;
  if (c.where == Where::kFirstWrite) {
    std::filesystem::create_symlink("/dev/full", watched);
  } else {
    // Halfway between what the calls before the failing one and the failing
    // call write.
    const long before = c.where == Where::kEpochs ? room.sizeAfterStart : room.sizeAfterEpochs;
    const long after = c.where == Where::kEpochs ? room.sizeAfterEpochs : room.sizeAfterClose;
    ASSERT_GE(before, 0);
    ASSERT_GT(after, before + 1);
    limit = (before + after) / 2;
    LinkOthersToNull(base, c.extension);
  }
  const Report r = RunInChild(c.engine, base, watched, limit);

  if (c.where == Where::kFirstWrite) {
    EXPECT_EQ(r.start, TALVO_ERR_WRITE) << r.startText;
    EXPECT_TRUE(Names(r.startText, watched)) << r.startText;
  } else {
    EXPECT_EQ(r.start, TALVO_OK) << r.startText;
    if (c.where == Where::kEpochs) {
      EXPECT_EQ(r.epochs, TALVO_ERR_WRITE) << r.epochsText;
      EXPECT_TRUE(Names(r.epochsText, watched)) << r.epochsText;
    } else {
      EXPECT_EQ(r.epochs, room.epochs) << r.epochsText;
    }
    EXPECT_EQ(r.sizeAfterClose, limit);  // filled up to the limit, nothing beyond
  }
  EXPECT_EQ(r.close, TALVO_ERR_WRITE) << r.closeText;
  EXPECT_TRUE(Names(r.closeText, watched)) << r.closeText;
}

// A write that fails ends the call that found it with -18 and a text that
// names the file; the close finds it again (the file stays short) and says
// so the same way. The calls before the failing one go as in a run with
// room. The legacy engine writes nothing into its log at the close. The
// solution file is fully buffered: its last records go out at the close.
TEST(WriteFailures, OutputFilesOfBothEngines) {
  const Case cases[] = {
      {Engine::kCurrent, ".fml", Where::kFirstWrite},
      {Engine::kCurrent, ".fss", Where::kFirstWrite},
      {Engine::kLegacy, ".fml", Where::kFirstWrite},
      {Engine::kLegacy, ".fss", Where::kFirstWrite},
      {Engine::kCurrent, ".fml", Where::kEpochs},
      {Engine::kCurrent, ".fss", Where::kEpochs},
      {Engine::kLegacy, ".fml", Where::kEpochs},
      {Engine::kLegacy, ".fss", Where::kEpochs},
      {Engine::kCurrent, ".fml", Where::kClose},
      {Engine::kCurrent, ".fss", Where::kClose},
      {Engine::kLegacy, ".fss", Where::kClose},
      {Engine::kCurrent, ".fwd", Where::kClose},
      {Engine::kLegacy, ".fwd", Where::kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CaseName(c));
    RunCase(c);
  }
}

}  // namespace
